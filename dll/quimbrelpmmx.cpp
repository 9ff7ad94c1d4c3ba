#include "quimbrelpmmx.h"

#include "colorops_mmx.h"
#include "debug.h"
#include "pending.h"
#include "pixelops_mmx.h"
#include "shapes.h"
#include "transwalk.h"
#include "walks.h"

CQuimbrelPMMX::CQuimbrelPMMX()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelPMMX::~CQuimbrelPMMX() {}

namespace {
// A blend or a transition takes its source (and rule) only from a buffer
// of its own class.
CQuimbrelPMMX *SourceOf(const CQuimbrelPMMX *pDst, IQuimbrel *p)
{
    return pDst->IsSameClass(p) ? static_cast<CQuimbrelPMMX *>(p) : 0;
}

// Only the walk uses MMX; a request clipped to nothing returns before it.
template <class Op>
HRESULT MmxWalk(CQuimbrelPMMX *pDst, CQuimbrelPMMX *pSrc, QUIMBREL_PARAMS_PLAIN, const Op &op)
{
    const HRESULT hr = ClipAndWalkBlt(pDst, pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, op);
    if (hr == S_OK)
        _mm_empty();
    return hr;
}
}

#define QUIMBREL_MMX_BLEND(name, shape, op, make) QUIMBREL_DEFINE_BLT(CQuimbrelPMMX, Mmx, MmxWalk, name, shape, op, make)
QUIMBREL_BLENDS(QUIMBREL_MMX_BLEND)

#define QUIMBREL_MMX_TRANS(name, kind) QUIMBREL_DEFINE_TRANS(CQuimbrelPMMX, MmxKernels, name, kind)
QUIMBREL_TRANSITION_TABLE(QUIMBREL_MMX_TRANS)

#define QUIMBREL_MMX_SHAPE(name, driver, op) QUIMBREL_DEFINE_SHAPE(CQuimbrelPMMX, MmxKernels, name, driver, op)
QUIMBREL_SHAPE_TABLE(QUIMBREL_MMX_SHAPE)

QUIMBREL_DEFINE_FILTERS(CQuimbrelPMMX, MmxKernels)

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelPMMX::name params { return E_NOTIMPL; }
QUIMBREL_ROTATED_BLENDS(QUIMBREL_PENDING)
