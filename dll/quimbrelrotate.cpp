// The clipper of every rotating blit and the buffer's own plain rotations.
#include "quimbrelbase.h"

#include <climits>

#include "bltops.h"
#include "clip.h"
#include "debug.h"
#include "rotatestate.h"
#include "sintable.h"

namespace {
const LONGLONG kWrap = 0x100000000LL;

LONGLONG Abs64(LONGLONG v)
{
    return v < 0 ? -v : v;
}

bool FitsLong(LONGLONG v)
{
    return v >= LONG_MIN && v <= LONG_MAX;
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

// A position or step into its fields: for the 16.16 walk the low half, the
// high field staying 0; for the 32.32 walk shifted from 16.16 to 32.32
// (modulo 2^64, like the walk's sums) and split into both.
void PutFixed(LONGLONG v, bool bWide, LONG &nLo, LONG &nHi)
{
    if (!bWide) {
        nLo = Low32(v);
        return;
    }
    const ULONGLONG w = (ULONGLONG)v << 16;
    nLo = Low32((LONGLONG)w);
    nHi = High32(w);
}
}

// The set-up follows the 32-bit formulas, computed in 64 bits: within the
// sizes and offsets where 32 bits suffice the results are the same, and
// beyond them they stay exact instead of wrapping. A 16.16 walk that could
// not represent its window or positions becomes a 32.32 walk.
bool CQuimbrelBase::ClipRotateBlt(CQuimbrelBase *lpSrc, ROTATEBLTSTATE &rst, SIZE *DstSize, POINT *SrcPt,
                                  SIZE *SrcSize, POINT *CenterPt)
{
    BltRequest rq;
    if (!TakeRequestSizes(*this, *lpSrc, DstSize, SrcSize, rq))
        return false;
    if (SrcPt) {
        rst.nSrcX = SrcPt->x;
        rst.nSrcY = SrcPt->y;
        QUIMBREL_ASSERT(rst.nSrcX>=0);
        QUIMBREL_ASSERT(rst.nSrcY>=0);
        QUIMBREL_ASSERT(rst.nSrcX<lpSrc->m_nWidth && rst.nSrcY<lpSrc->m_nHeight);
        if (!TakeSourcePoint(*SrcPt, *lpSrc, rq))
            return false;
    }
    const LONG dstW = rq.nDstW, dstH = rq.nDstH, srcW = rq.nSrcW, srcH = rq.nSrcH;
    const bool bMirrorX = rq.bMirrorX, bMirrorY = rq.bMirrorY;
    rst.nSrcX = rq.nSrcX;
    rst.nSrcY = rq.nSrcY;

    const LONGLONG c = Cos512(rst.nAngle), s = Sin512(rst.nAngle);

    // The box that bounds the turned destination rectangle, centred on the
    // rectangle's centre or on that centre turned about CenterPt. It may not
    // exceed the bound of the walks; no request whose set-up fits in 32 bits
    // comes near it, and below it no 64-bit term of the set-up can overflow.
    const LONGLONG boxW = (Abs64(c * dstW) + Abs64(s * dstH) + 0x10000) >> 16;
    const LONGLONG boxH = (Abs64(s * dstW) + Abs64(c * dstH) + 0x10000) >> 16;
    if (boxW > kWalkMaxColumns || boxH > kWalkMaxRows)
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
    PutFixed(u, bWide, rst.nU, rst.nUHi);
    PutFixed(v, bWide, rst.nV, rst.nVHi);
    PutFixed(dudx, bWide, rst.nDuDx, rst.nDuDxHi);
    PutFixed(dvdx, bWide, rst.nDvDx, rst.nDvDxHi);
    PutFixed(dudy, bWide, rst.nDuDy, rst.nDuDyHi);
    PutFixed(dvdy, bWide, rst.nDvDy, rst.nDvDyHi);
    // The window in 16.16, or in whole pixels for the 32.32 walk.
    const LONGLONG unit = bWide ? 1 : 65536;
    rst.nMinU = (LONG)(minU * unit);
    rst.nMinV = (LONG)(minV * unit);
    rst.nMaxU = (LONG)(maxU * unit);
    rst.nMaxV = (LONG)(maxV * unit);
    rst.nDstX = (LONG)x;
    rst.nDstY = (LONG)y;
    rst.nWidth = (LONG)w;
    rst.nHeight = (LONG)h;
    rst.nDstSkip = (m_nWidth - rst.nWidth) * 4;
    return true;
}

namespace {
// A worker's refusal of a missing source, reported from this file.
bool SourceGiven(const CQuimbrelBase *lpSrcQUIMBREL)
{
    QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);
    return lpSrcQUIMBREL != NULL;
}
}

STDMETHODIMP CQuimbrelBase::RotateBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

HRESULT CQuimbrelBase::RotateBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkRotate(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt, CopyOp());
}

STDMETHODIMP CQuimbrelBase::RotateColorKeyBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateColorKeyBltImpl(FromInterface(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

HRESULT CQuimbrelBase::RotateColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle,
                                             POINT *CenterPt)
{
    if (!SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return ClipAndWalkRotate(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                             ColorKeyCopyOp(lpSrcQUIMBREL->m_ColorKey));
}
