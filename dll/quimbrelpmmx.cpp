#include "quimbrelpmmx.h"

#include "debug.h"
#include "pending.h"
#include "pixelops_mmx.h"
#include "rotatewalk.h"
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
inline HRESULT EmptyAfterWalk(HRESULT hr)
{
    if (hr != QUIMBRELS_INVALIDPOSITION)
        _mm_empty();
    return hr;
}

template <class Op>
HRESULT MmxWalk(CQuimbrelPMMX *pDst, CQuimbrelPMMX *pSrc, QUIMBREL_PARAMS_PLAIN, const Op &op)
{
    return EmptyAfterWalk(ClipAndWalkBlt(pDst, pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, op));
}

template <class Op>
HRESULT MmxRotateWalk(CQuimbrelPMMX *pDst, CQuimbrelPMMX *pSrc, QUIMBREL_PARAMS_PLAIN, long angle, POINT *CenterPt,
                      const Op &op)
{
    return EmptyAfterWalk(
        ClipAndWalkRotate(pDst, pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt, op));
}
}

#define QUIMBREL_MMX_BLEND(name, shape, op, make) QUIMBREL_DEFINE_BLT(CQuimbrelPMMX, Mmx, MmxWalk, name, shape, op, make)
QUIMBREL_BLENDS(QUIMBREL_MMX_BLEND)

#define QUIMBREL_MMX_ROTATE_BLEND(name, shape, op, make) \
    QUIMBREL_DEFINE_BLT(CQuimbrelPMMX, Mmx, MmxRotateWalk, name, shape, op, make)
#define QUIMBREL_MMX_ROTATED(name, shape, op, make) QUIMBREL_ROTATED(QUIMBREL_MMX_ROTATE_BLEND, name, shape, op, make)
QUIMBREL_BLENDS(QUIMBREL_MMX_ROTATED)

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelPMMX::name params { return E_NOTIMPL; }
QUIMBREL_KERNEL_METHODS(QUIMBREL_PENDING)
