#include "quimbrelbase.h"

#include <climits>

#include "debug.h"
#include "pixelops.h"
#include "rotatestate.h"
#include "rotatewalk.h"
#include "sintable.h"
#include "clipsteps.h"

namespace {
// The box that bounds the turned rectangle may not exceed the bound of the
// drawn rectangle that every walk shares. No request whose set-up fits in
// 32 bits comes near it, and below it no 64-bit term of the set-up can
// overflow.
const LONGLONG kMaxBoxWidth = 32769;
const LONGLONG kMaxBoxHeight = 65536;
const LONGLONG kWrap = 0x100000000LL;

LONGLONG Abs64(LONGLONG v)
{
    return v < 0 ? -v : v;
}

bool FitsLong(LONGLONG v)
{
    return v >= LONG_MIN && v <= LONG_MAX;
}

// A size component's magnitude; -2^31, which has none in 32 bits, counts
// as 0 and so refuses the request.
LONG SizeMagnitude(LONG v)
{
    if (v == LONG_MIN)
        return 0;
    return v < 0 ? -v : v;
}

// The walks step positions modulo 2^32 (16.16 values, or the integer
// halves of 32.32 values). Positions from lo to hi give the same window
// test wrapped as unwrapped when none of them wraps into [nMin, nMax).
bool WrapsOutsideWindow(LONGLONG lo, LONGLONG hi, LONGLONG nMin, LONGLONG nMax)
{
    return lo >= nMax - kWrap && hi < nMin + kWrap;
}

// The smallest and largest position over the four corners of the box.
void CornerRange(LONGLONG p, LONGLONG nPerPixel, LONGLONG nPerRow, LONGLONG w, LONGLONG h, LONGLONG &lo, LONGLONG &hi)
{
    LONGLONG a = nPerPixel * (w - 1), b = nPerRow * (h - 1);
    lo = p + (a < 0 ? a : 0) + (b < 0 ? b : 0);
    hi = p + (a > 0 ? a : 0) + (b > 0 ? b : 0);
}

LONG Low32(LONGLONG v)
{
    return (LONG)(DWORD)(ULONGLONG)v;
}

LONG High32(ULONGLONG v)
{
    return (LONG)(DWORD)(v >> 32);
}
}

// The set-up follows the 32-bit formulas, computed in 64 bits: within the
// sizes and offsets where 32 bits suffice the results are the same, and
// beyond them they stay exact instead of wrapping. A 16.16 walk that could
// not represent its window or positions becomes a 32.32 walk.
bool CQuimbrelBase::ClipRotateBlt(CQuimbrelBase *lpSrc, ROTATEBLTSTATE &rst, SIZE *DstSize, POINT *SrcPt,
                                  SIZE *SrcSize, POINT *CenterPt)
{
    LONG dstW = m_nWidth, dstH = m_nHeight;
    bool bMirrorX = false, bMirrorY = false;
    if (DstSize) {
        if (DstSize->cx == 0 || DstSize->cy == 0)
            return false;
        bMirrorX = DstSize->cx < 0;
        bMirrorY = DstSize->cy < 0;
        dstW = SizeMagnitude(DstSize->cx);
        dstH = SizeMagnitude(DstSize->cy);
    }
    if (dstW < 1 || dstH < 1)
        return false;

    LONG srcW = lpSrc->m_nWidth, srcH = lpSrc->m_nHeight;
    if (SrcSize) {
        if (!TakeSourceSize(SizeMagnitude(SrcSize->cx), lpSrc->m_nWidth, srcW, dstW))
            return false;
        if (!TakeSourceSize(SizeMagnitude(SrcSize->cy), lpSrc->m_nHeight, srcH, dstH))
            return false;
    }
    if (SrcPt) {
        rst.nSrcX = SrcPt->x;
        rst.nSrcY = SrcPt->y;
        QUIMBREL_ASSERT(rst.nSrcX>=0);
        QUIMBREL_ASSERT(rst.nSrcY>=0);
        QUIMBREL_ASSERT(rst.nSrcX<lpSrc->m_nWidth && rst.nSrcY<lpSrc->m_nHeight);
        // Nothing of the source lies there to be read.
        if (rst.nSrcX < 0 || rst.nSrcY < 0 || rst.nSrcX >= lpSrc->m_nWidth || rst.nSrcY >= lpSrc->m_nHeight)
            return false;
        CutSourceSize(rst.nSrcX, lpSrc->m_nWidth, srcW, dstW);
        CutSourceSize(rst.nSrcY, lpSrc->m_nHeight, srcH, dstH);
    }
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1)
        return false;

    const LONGLONG c = Cos512(rst.nAngle), s = Sin512(rst.nAngle);

    // The box that bounds the turned destination rectangle, centred on the
    // rectangle's centre or on that centre turned about CenterPt.
    const LONGLONG boxW = (Abs64(c * dstW) + Abs64(s * dstH) + 0x10000) >> 16;
    const LONGLONG boxH = (Abs64(s * dstW) + Abs64(c * dstH) + 0x10000) >> 16;
    if (boxW > kMaxBoxWidth || boxH > kMaxBoxHeight)
        return false;
    const LONGLONG hw = boxW >> 1, hh = boxH >> 1;
    LONGLONG x, y;
    if (!CenterPt) {
        x = (LONGLONG)rst.nDstX + (dstW >> 1) - hw;
        y = (LONGLONG)rst.nDstY + (dstH >> 1) - hh;
    } else {
        LONGLONG g = (LONGLONG)rst.nDstX + (dstW >> 1) - CenterPt->x;
        LONGLONG h = (LONGLONG)rst.nDstY + (dstH >> 1) - CenterPt->y;
        x = ((c * g + s * h) >> 16) + CenterPt->x - hw;
        y = ((c * h - s * g) >> 16) + CenterPt->y - hh;
    }

    LONGLONG w = boxW, h = boxH, cutX, cutY;
    if (!CutToRange(x, w, m_rcClip.left, m_rcClip.right, cutX) ||
        !CutToRange(y, h, m_rcClip.top, m_rcClip.bottom, cutY))
        return false;

    // The first drawn pixel's offset from the unclipped box's centre, turned.
    const LONGLONG px = cutX - hw, py = cutY - hh;
    const LONGLONG nU = c * px - s * py, nV = s * px + c * py;

    LONGLONG u, v, dudx, dvdx, dudy, dvdy, rowU, rowV;
    bool bWide = false;
    if (dstW == srcW && dstH == srcH) {
        u = nU;
        v = nV;
        dudx = c;
        dvdx = s;
        rowU = -s;
        rowV = c;
    } else {
        dudx = c * srcW / dstW;
        dvdx = s * srcH / dstH;
        rowU = -s * srcW / dstW;
        rowV = c * srcH / dstH;
        const ULONGLONG mu = (ULONGLONG)Abs64(nU) * (ULONGLONG)srcW / (ULONGLONG)dstW;
        const ULONGLONG mv = (ULONGLONG)Abs64(nV) * (ULONGLONG)srcH / (ULONGLONG)dstH;
        bWide = (mu >> 32) || (mv >> 32) || !FitsLong(dudx * w) || !FitsLong(dvdx * w) || !FitsLong(rowU * h) ||
                !FitsLong(rowV * h);
        u = nU < 0 ? -(LONGLONG)mu : (LONGLONG)mu;
        v = nV < 0 ? -(LONGLONG)mv : (LONGLONG)mv;
    }
    if (bMirrorX) {
        u = -u;
        dudx = -dudx;
        rowU = -rowU;
    }
    if (bMirrorY) {
        v = -v;
        dvdx = -dvdx;
        rowV = -rowV;
    }
    dudy = rowU - dudx * w;
    dvdy = rowV - dvdx * w;
    u += (LONGLONG)rst.nSrcX * 65536 + (LONGLONG)srcW * 32768;
    v += (LONGLONG)rst.nSrcY * 65536 + (LONGLONG)srcH * 32768;

    LONGLONG loU, hiU, loV, hiV;
    CornerRange(u, dudx, rowU, w, h, loU, hiU);
    CornerRange(v, dvdx, rowV, w, h, loV, hiV);
    const LONGLONG minU = rst.nSrcX, maxU = (LONGLONG)rst.nSrcX + srcW;
    const LONGLONG minV = rst.nSrcY, maxV = (LONGLONG)rst.nSrcY + srcH;
    if (!bWide)
        bWide = !FitsLong(maxU * 65536) || !FitsLong(maxV * 65536) ||
                !WrapsOutsideWindow(loU, hiU, minU * 65536, maxU * 65536) ||
                !WrapsOutsideWindow(loV, hiV, minV * 65536, maxV * 65536);
    if (bWide && (!WrapsOutsideWindow(loU >> 16, hiU >> 16, minU, maxU) ||
                  !WrapsOutsideWindow(loV >> 16, hiV >> 16, minV, maxV)))
        return false;

    rst.b64Bit = bWide ? 1 : 0;
    if (!bWide) {
        rst.nU = Low32(u);
        rst.nV = Low32(v);
        rst.nDuDx = Low32(dudx);
        rst.nDvDx = Low32(dvdx);
        rst.nDuDy = Low32(dudy);
        rst.nDvDy = Low32(dvdy);
        rst.nMinU = (LONG)(minU * 65536);
        rst.nMinV = (LONG)(minV * 65536);
        rst.nMaxU = (LONG)(maxU * 65536);
        rst.nMaxV = (LONG)(maxV * 65536);
    } else {
        // 16.16 to 32.32; the shift is taken modulo 2^64 like the walk's sums.
        const ULONGLONG wu = (ULONGLONG)u << 16, wv = (ULONGLONG)v << 16;
        const ULONGLONG wdudx = (ULONGLONG)dudx << 16, wdvdx = (ULONGLONG)dvdx << 16;
        const ULONGLONG wdudy = (ULONGLONG)dudy << 16, wdvdy = (ULONGLONG)dvdy << 16;
        rst.nU = Low32(wu);
        rst.nUHi = High32(wu);
        rst.nV = Low32(wv);
        rst.nVHi = High32(wv);
        rst.nDuDx = Low32(wdudx);
        rst.nDuDxHi = High32(wdudx);
        rst.nDvDx = Low32(wdvdx);
        rst.nDvDxHi = High32(wdvdx);
        rst.nDuDy = Low32(wdudy);
        rst.nDuDyHi = High32(wdudy);
        rst.nDvDy = Low32(wdvdy);
        rst.nDvDyHi = High32(wdvdy);
        rst.nMinU = (LONG)minU;
        rst.nMinV = (LONG)minV;
        rst.nMaxU = (LONG)maxU;
        rst.nMaxV = (LONG)maxV;
    }
    rst.nDstX = (LONG)x;
    rst.nDstY = (LONG)y;
    rst.nWidth = (LONG)w;
    rst.nHeight = (LONG)h;
    rst.nDstSkip = (m_nWidth - rst.nWidth) * 4;
    return true;
}

HRESULT CQuimbrelBase::RotateBltImpl(CQuimbrelBase *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,
                                     SIZE *SrcSize, long angle, POINT *CenterPt)
{
    QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);
    if (!lpSrcQUIMBREL)
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkRotate(this, lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt, CopyOp());
}

HRESULT CQuimbrelBase::RotateColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize,
                                             POINT *SrcPt, SIZE *SrcSize, long angle, POINT *CenterPt)
{
    QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);
    if (!lpSrcQUIMBREL)
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkRotate(this, lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                             ColorKeyCopyOp(lpSrcQUIMBREL->m_ColorKey));
}

STDMETHODIMP CQuimbrelBase::RotateBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

STDMETHODIMP CQuimbrelBase::RotateColorKeyBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateColorKeyBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}
