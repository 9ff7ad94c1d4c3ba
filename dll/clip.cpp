// The steps every clipper takes, and the rectangle clipper.
#include "clip.h"

namespace {
// A source size beyond the buffer becomes the buffer's extent; the
// destination size follows while the two were equal. False for a zero size.
bool TakeSourceSize(LONG v, LONG extent, LONG &src, LONG &dst)
{
    if (v > extent) {
        if (v == dst)
            dst = extent;
        src = extent;
        return true;
    }
    if (!v)
        return false;
    src = v;
    return true;
}

// The part of the source size past the buffer's edge, seen from a point
// inside it, is cut, and again the destination follows while equal.
void CutSourceSize(LONG point, LONG extent, LONG &src, LONG &dst)
{
    if (src > extent - point) {
        if (src == dst)
            dst = extent - point;
        src = extent - point;
    }
}
}

bool TakeRequestSizes(const CQuimbrelBase &dst, const CQuimbrelBase &src, const SIZE *DstSize, const SIZE *SrcSize,
                      BltRequest &rq)
{
    rq.nDstW = dst.m_nWidth;
    rq.nDstH = dst.m_nHeight;
    rq.bMirrorX = rq.bMirrorY = false;
    if (DstSize) {
        rq.nDstW = SizeMagnitude(DstSize->cx);
        rq.nDstH = SizeMagnitude(DstSize->cy);
        if (!rq.nDstW || !rq.nDstH)
            return false;
        rq.bMirrorX = DstSize->cx < 0;
        rq.bMirrorY = DstSize->cy < 0;
    }
    rq.nSrcX = rq.nSrcY = 0;
    rq.nSrcW = src.m_nWidth;
    rq.nSrcH = src.m_nHeight;
    return !SrcSize || (TakeSourceSize(SizeMagnitude(SrcSize->cx), src.m_nWidth, rq.nSrcW, rq.nDstW) &&
                        TakeSourceSize(SizeMagnitude(SrcSize->cy), src.m_nHeight, rq.nSrcH, rq.nDstH));
}

bool TakeSourcePoint(const POINT &pt, const CQuimbrelBase &src, BltRequest &rq)
{
    if (pt.x < 0 || pt.y < 0 || pt.x >= src.m_nWidth || pt.y >= src.m_nHeight)
        return false;
    rq.nSrcX = pt.x;
    rq.nSrcY = pt.y;
    CutSourceSize(rq.nSrcX, src.m_nWidth, rq.nSrcW, rq.nDstW);
    CutSourceSize(rq.nSrcY, src.m_nHeight, rq.nSrcH, rq.nDstH);
    return true;
}

// Clipped in 64 bits: no width near 2^31 or position far outside wraps into
// the clip rectangle. The corner never moves by the sign of a size.
bool CQuimbrelBase::ClipRect(long &x, long &y, long &nWidth, long &nHeight) const
{
    LONGLONG px = x, py = y, w = SizeMagnitude(nWidth), h = SizeMagnitude(nHeight), cut;
    if (!w || !h)
        return false;
    if (!CutToRange(px, w, m_rcClip.left, m_rcClip.right, cut) ||
        !CutToRange(py, h, m_rcClip.top, m_rcClip.bottom, cut))
        return false;
    x = (long)px;
    y = (long)py;
    nWidth = (long)w;
    nHeight = (long)h;
    return true;
}
