#include "quimbrelpmmx.h"

#include "debug.h"
#include "pending.h"
#include "bltstate.h"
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

// Only this function uses MMX, and it empties the state before it returns.
// Kept out of line so that no MMX instruction can move ahead of the clip.
template <class Op>
__attribute__((noinline)) void MmxWalkBlt(const BLTSTATE &st, CQuimbrelPMMX *pSrc, CQuimbrelPMMX *pDst,
                                          const Op &op)
{
    WalkBlt(st, pSrc, pDst, op);
    _mm_empty();
}

template <class Op>
HRESULT MmxWalk(CQuimbrelPMMX *pDst, CQuimbrelPMMX *pSrc, QUIMBREL_PARAMS_PLAIN, const Op &op)
{
    BLTSTATE st = StartBlt(nDstX, nDstY);
    if (!pDst->ClipBlt(pSrc, st, DstSize, SrcPt, SrcSize))
        return QUIMBRELS_INVALIDPOSITION;
    MmxWalkBlt(st, pSrc, pDst, op);
    return S_OK;
}

// The rotated walk, out of line for the same reason; emms is harmless when
// the clip left nothing to draw.
template <class Op>
__attribute__((noinline)) HRESULT MmxRotateWalk(CQuimbrelPMMX *pDst, CQuimbrelPMMX *pSrc, QUIMBREL_PARAMS_PLAIN,
                                                long angle, POINT *CenterPt, const Op &op)
{
    HRESULT hr = ClipAndWalkRotate(pDst, pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt, op);
    _mm_empty();
    return hr;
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
