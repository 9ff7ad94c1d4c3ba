// The steps the clippers share (clip.cpp), and the drivers of the buffer's
// classes that clip a request and then walk it. The blit clipper ClipBlt is
// in quimbrelblt.cpp and the rotation clipper ClipRotateBlt in
// quimbrelrotate.cpp, beside the methods they serve; ClipRect is in
// clip.cpp, and the rule transitions' set-up in rulescan.cpp.
#ifndef QUIMBREL_CLIP_H
#define QUIMBREL_CLIP_H

#include <climits>

#include "quimbrelbase.h"
#include "walks.h"

// The magnitude of a size argument. -2^31 has none in 32 bits: it counts as
// 0, so that every clipper refuses it as it refuses a zero size.
inline LONG SizeMagnitude(LONG v)
{
    if (v == LONG_MIN)
        return 0;
    return v < 0 ? -v : v;
}

// One axis of a rectangle cut to [lo, hi), in 64 bits: the start moves up
// to lo, the count loses what that passed (cut) and then what lies past
// hi. False when nothing is left.
inline bool CutToRange(LONGLONG &pos, LONGLONG &count, LONGLONG lo, LONGLONG hi, LONGLONG &cut)
{
    cut = 0;
    if (pos >= hi)
        return false;
    if (pos < lo) {
        cut = lo - pos;
        count -= cut;
        pos = lo;
    }
    if (pos + count > hi)
        count = hi - pos;
    return count >= 1;
}

// A blit's or a rotation's request after the steps both clippers take
// first: the destination size with its mirrors, and the source rectangle.
// The destination size follows the cuts of the source size only while the
// two are equal; sizes that differ afterwards on either axis stretch.
struct BltRequest
{
    LONG nDstW, nDstH;
    bool bMirrorX, bMirrorY;
    LONG nSrcX, nSrcY, nSrcW, nSrcH;
};

// The sizes. Without DstSize the destination buffer's, without SrcSize the
// source buffer's; a negative destination size mirrors its axis, while the
// sign of a source size never mirrors; a source size past the source
// becomes the source's extent. False for a zero or -2^31 component. The
// source point is (0, 0).
bool TakeRequestSizes(const CQuimbrelBase &dst, const CQuimbrelBase &src, const SIZE *DstSize, const SIZE *SrcSize,
                      BltRequest &rq);

// The source point, which must lie inside the source; the source size is
// cut at the source's far edge. False for a point outside, where nothing is
// there to be read: the clipper reports it in the debug build first.
bool TakeSourcePoint(const POINT &pt, const CQuimbrelBase &src, BltRequest &rq);

// The record a blit hands to ClipBlt: the position, every other field 0.
inline BLTSTATE StartBlt(LONG nDstX, LONG nDstY)
{
    BLTSTATE st = {};
    st.nDstX = nDstX;
    st.nDstY = nDstY;
    return st;
}

// What a driver holds around its walk where no kernel policy gives a scope.
struct NoWalkScope
{
    NoWalkScope() {}
};

// The drivers: each clips a request and then walks it with the operation,
// inside Scope: the MMX kernels give one that empties the MMX state. The
// walks are always inlined into the function that holds the scope, so that
// an MMX walk and the emms after it stay in one function wherever that
// function is placed.

// The blit walk in a function of its own, inside the scope: its loops get
// every register.
template <class Scope, class Op>
__attribute__((noinline)) void ScopedWalkBlt(const BLTSTATE &st, const LPQUIMBRELCOLOR *ppSrc,
                                             const LPQUIMBRELCOLOR *ppDst, const Op &op)
{
    const Scope scope;
    WalkBlt(st, ppSrc, ppDst, op);
}

// S_OK, or QUIMBRELS_INVALIDPOSITION when nothing was left to draw.
template <class Scope, class Op>
inline HRESULT CQuimbrelBase::ClipAndWalkBlt(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, const Op &op)
{
    BLTSTATE st = StartBlt(nDstX, nDstY);
    if (!ClipBlt(pSrc, st, DstSize, SrcPt, SrcSize))
        return QUIMBRELS_INVALIDPOSITION;
    ScopedWalkBlt<Scope>(st, pSrc->m_ppLines, m_ppLines, op);
    return S_OK;
}

// S_OK or QUIMBRELS_ROTATEBLT64BIT by the walk taken, QUIMBRELS_INVALIDPOSITION
// when nothing was left to draw. Inlined into the worker like its walk.
template <class Scope, class Op>
QUIMBREL_WALK HRESULT CQuimbrelBase::ClipAndWalkRotate(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, long angle,
                                                        POINT *CenterPt, const Op &op)
{
    ROTATEBLTSTATE rst = {};
    rst.nDstX = nDstX;
    rst.nDstY = nDstY;
    rst.nAngle = angle;
    if (!ClipRotateBlt(pSrc, rst, DstSize, SrcPt, SrcSize, CenterPt))
        return QUIMBRELS_INVALIDPOSITION;
    const HRESULT hr = rst.b64Bit ? (HRESULT)QUIMBRELS_ROTATEBLT64BIT : S_OK;
    const Scope scope;
    RotateWalk(rst, pSrc->m_ppLines, m_ppLines, op);
    return hr;
}

// S_OK, or QUIMBRELS_INVALIDPOSITION when ClipRect left nothing.
template <class Scope, class Op>
inline HRESULT CQuimbrelBase::ClipAndWalkInPlace(long x, long y, long nWidth, long nHeight, const Op &op)
{
    if (!ClipRect(x, y, nWidth, nHeight))
        return QUIMBRELS_INVALIDPOSITION;
    const Scope scope;
    WalkInPlace(m_ppLines[y] + x, m_nWidth, nWidth, nHeight, op);
    return S_OK;
}

#endif
