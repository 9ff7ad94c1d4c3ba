#include "quimbrelx86.h"

#include "debug.h"
#include "pending.h"
#include "pixelops.h"
#include "rotatewalk.h"
#include "walks.h"

CQuimbrelX86::CQuimbrelX86()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelX86::~CQuimbrelX86() {}

namespace {
// A blend takes its source only from a buffer of its own class.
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

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelX86::name params { return E_NOTIMPL; }
QUIMBREL_KERNEL_METHODS(QUIMBREL_PENDING)
