// The clipper of every non-rotating blit and the buffer's own plain blits.
#include "quimbrelbase.h"

#include <climits>

#include "bltops.h"
#include "bltstate.h"
#include "clip.h"
#include "debug.h"

namespace {
// The request is clipped in 64 bits: a sum of two legal 32-bit arguments
// may not fit in 32.
typedef LONGLONG Wide;

// One axis of the set-up. The leading clip edge cuts the start: a plain walk
// passes the cut pixels one by one, a stretched walk advances its error term
// over them with the full source size and takes whole pixels out, which
// leaves it where walking the cut would have. The trailing edge cuts only
// the count. False when nothing is left.
bool ClipAxis(Wide &pos, Wide &count, Wide &srcPos, Wide &err, Wide lo, Wide hi, Wide srcSize, Wide dstSize,
              bool mirror, bool stretch)
{
    if (pos >= hi)
        return false;
    if (mirror)
        srcPos += srcSize - 1;
    if (pos < lo) {
        const Wide d = lo - pos;
        if (d >= count)
            return false;
        Wide k = d;
        if (stretch) {
            err += d * srcSize;
            k = 0;
            if (err >= 0) {
                k = err / dstSize + 1;
                err -= k * dstSize;
            }
        }
        srcPos += mirror ? -k : k;
        count -= d;
        pos = lo;
    }
    if (count > hi - pos)
        count = hi - pos;
    return true;
}

// Stores a value of the set-up in its 32-bit field; false when it does not
// fit, which no buffer the library builds can bring about.
bool Store(LONG &field, Wide v)
{
    field = (LONG)v;
    return v >= LONG_MIN && v <= LONG_MAX;
}

// The copies that hand whole rows to their Span.
static_assert(OpsWithSpan<CopyOp, ColorKeyCopyOp, ColorKeyToColorOp>::kChecked, "the copies with a Span");

// A worker's refusal of a missing source, reported from this file.
bool SourceGiven(const CQuimbrelBase *lpSrcQUIMBREL)
{
    QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);
    return lpSrcQUIMBREL != NULL;
}
}

bool CQuimbrelBase::ClipBlt(CQuimbrelBase *lpSrc, BLTSTATE &st, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize) const
{
    BltRequest rq;
    if (!TakeRequestSizes(*this, *lpSrc, DstSize, SrcSize, rq))
        return false;
    if (SrcPt) {
        st.nSrcX = SrcPt->x;
        st.nSrcY = SrcPt->y;
        QUIMBREL_ASSERT(st.nSrcX>=0);
        QUIMBREL_ASSERT(st.nSrcY>=0);
        QUIMBREL_ASSERT(st.nSrcX<lpSrc->m_nWidth && st.nSrcY<lpSrc->m_nHeight);
        if (!TakeSourcePoint(*SrcPt, *lpSrc, rq))
            return false;
    }

    const Wide dstW = rq.nDstW, dstH = rq.nDstH, srcW = rq.nSrcW, srcH = rq.nSrcH;
    const bool stretch = dstW != srcW || dstH != srcH;
    Wide x = st.nDstX, y = st.nDstY, w = dstW, h = dstH, sx = rq.nSrcX, sy = rq.nSrcY, errX = -dstW, errY = -dstH;
    if (!ClipAxis(x, w, sx, errX, m_rcClip.left, m_rcClip.right, srcW, dstW, rq.bMirrorX, stretch))
        return false;
    if (!ClipAxis(y, h, sy, errY, m_rcClip.top, m_rcClip.bottom, srcH, dstH, rq.bMirrorY, stretch))
        return false;

    st.nDstX = (LONG)x;
    st.nDstY = (LONG)y;
    st.nSrcX = (LONG)sx;
    st.nSrcY = (LONG)sy;
    st.nWidth = (LONG)w;
    st.nHeight = (LONG)h;
    st.nSrcStep = rq.bMirrorX ? -4 : 4;
    st.nDstSkip = (m_nWidth - st.nWidth) * 4;
    const Wide row = rq.bMirrorY ? -(Wide)lpSrc->m_nWidth : (Wide)lpSrc->m_nWidth;
    if (!stretch) {
        st.bStretch = 0;
        // Back over the row just walked, then one source row on. A skip too
        // large for its field only arises for a one-row source, whose walk
        // never takes it.
        if (!Store(st.nSrcSkip, (row + (rq.bMirrorX ? w : -w)) * 4) && st.nHeight > 1)
            return false;
        return true;
    }

    const Wide qx = srcW / dstW, qy = srcH / dstH;
    st.bStretch = 1;
    st.nErrX = (LONG)errX;
    st.nErrY = (LONG)errY;
    st.nDstW = (LONG)dstW;
    st.nDstH = (LONG)dstH;
    st.nRemX = (LONG)(srcW - qx * dstW);
    st.nRemY = (LONG)(srcH - qy * dstH);
    return Store(st.nIntStepX, (rq.bMirrorX ? -qx : qx) * 4) && Store(st.nSrcSkip, row * 4) &&
           Store(st.nIntStepY, qy * row * 4);
}

STDMETHODIMP CQuimbrelBase::Blt(QUIMBREL_BLT_PARAMS)
{
    return BltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::BltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, CopyOp());
}

STDMETHODIMP CQuimbrelBase::ColorKeyBlt(QUIMBREL_BLT_PARAMS)
{
    return ColorKeyBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::ColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,
                          ColorKeyCopyOp(lpSrcQUIMBREL->m_ColorKey));
}

STDMETHODIMP CQuimbrelBase::RGBToAlphaBlt(QUIMBREL_BLT_PARAMS)
{
    return RGBToAlphaBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::RGBToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, RGBToAlphaOp());
}

STDMETHODIMP CQuimbrelBase::RToAlphaBlt(QUIMBREL_BLT_PARAMS)
{
    return RToAlphaBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::RToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, RToAlphaOp());
}

STDMETHODIMP CQuimbrelBase::GToAlphaBlt(QUIMBREL_BLT_PARAMS)
{
    return GToAlphaBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::GToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, GToAlphaOp());
}

STDMETHODIMP CQuimbrelBase::BToAlphaBlt(QUIMBREL_BLT_PARAMS)
{
    return BToAlphaBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::BToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, BToAlphaOp());
}

STDMETHODIMP CQuimbrelBase::AlphaToAlphaBlt(QUIMBREL_BLT_PARAMS)
{
    return AlphaToAlphaBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

HRESULT CQuimbrelBase::AlphaToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, AlphaToAlphaOp());
}

STDMETHODIMP CQuimbrelBase::ColorKeyToColorBlt(QUIMBREL_BLT_PARAMS, long Color)
{
    return ColorKeyToColorBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Color);
}

HRESULT CQuimbrelBase::ColorKeyToColorBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long Color)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkBlt(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,
                          ColorKeyToColorOp(lpSrcQUIMBREL->m_ColorKey, (QUIMBRELCOLOR)Color));
}
