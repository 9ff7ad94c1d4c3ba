#include "quimbrelpmmx.h"

#include "debug.h"
#include "pending.h"
#include "pixelops_mmx.h"
#include "walks.h"

CQuimbrelPMMX::CQuimbrelPMMX()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelPMMX::~CQuimbrelPMMX() {}

namespace {
// A blend takes its source only from a buffer of its own class.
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

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelPMMX::name params { return E_NOTIMPL; }
QUIMBREL_KERNEL_METHODS(QUIMBREL_PENDING)
