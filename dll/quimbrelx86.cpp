#include "quimbrelx86.h"

#include "colorops.h"
#include "debug.h"
#include "pixelops.h"
#include "rotatewalk.h"
#include "shapes.h"
#include "transwalk.h"
#include "walks.h"

CQuimbrelX86::CQuimbrelX86()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelX86::~CQuimbrelX86() {}

namespace {
// A blend or a transition takes its source (and rule) only from a buffer
// of its own class.
CQuimbrelX86 *SourceOf(const CQuimbrelX86 *pDst, IQuimbrel *p)
{
    return pDst->IsSameClass(p) ? static_cast<CQuimbrelX86 *>(p) : 0;
}
}

#define QUIMBREL_X86_BLEND(name, shape, op, make) QUIMBREL_DEFINE_BLT(CQuimbrelX86, X86, ClipAndWalkBlt, name, shape, op, make)
QUIMBREL_BLENDS(QUIMBREL_X86_BLEND)

#define QUIMBREL_X86_ROTATE_BLEND(name, shape, op, make) \
    QUIMBREL_DEFINE_BLT(CQuimbrelX86, X86, ClipAndWalkRotate, name, shape, op, make)
#define QUIMBREL_X86_ROTATED(name, shape, op, make) QUIMBREL_ROTATED(QUIMBREL_X86_ROTATE_BLEND, name, shape, op, make)
QUIMBREL_BLENDS(QUIMBREL_X86_ROTATED)

#define QUIMBREL_X86_TRANS(name, kind) QUIMBREL_DEFINE_TRANS(CQuimbrelX86, X86Kernels, name, kind)
QUIMBREL_TRANSITION_TABLE(QUIMBREL_X86_TRANS)

#define QUIMBREL_X86_SHAPE(name, driver, op) QUIMBREL_DEFINE_SHAPE(CQuimbrelX86, X86Kernels, name, driver, op)
QUIMBREL_SHAPE_TABLE(QUIMBREL_X86_SHAPE)

QUIMBREL_DEFINE_FILTERS(CQuimbrelX86, X86Kernels)
