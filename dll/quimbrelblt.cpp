// The clipper of every non-rotating blit and the buffer's own plain blits.
#include "quimbrelbase.h"

#include <climits>

#include "bltstate.h"
#include "debug.h"
#include "pixelops.h"
#include "clipsteps.h"
#include "walks.h"

namespace {
// The request is prepared in 64 bits: a sum of two legal 32-bit arguments
// may not fit in 32.
typedef LONGLONG Wide;

Wide Magnitude(LONG v)
{
    return v < 0 ? -(Wide)v : (Wide)v;
}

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
}

bool CQuimbrelBase::ClipBlt(CQuimbrelBase *lpSrc, BLTSTATE &st, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize) const
{
    Wide dstW = m_nWidth, dstH = m_nHeight;
    bool mirrorX = false, mirrorY = false;
    if (DstSize) {
        if (!DstSize->cx || !DstSize->cy)
            return false;
        // 2^31 columns or rows would not fit the record's fields.
        if (DstSize->cx == LONG_MIN || DstSize->cy == LONG_MIN)
            return false;
        mirrorX = DstSize->cx < 0;
        mirrorY = DstSize->cy < 0;
        dstW = Magnitude(DstSize->cx);
        dstH = Magnitude(DstSize->cy);
    }

    const Wide S = lpSrc->m_nWidth, H = lpSrc->m_nHeight;
    Wide srcW = S, srcH = H;
    if (SrcSize) {
        // The sign of a source size never mirrors. -2^31, without a
        // magnitude in 32 bits, is refused like a zero size.
        if (SrcSize->cx == LONG_MIN || SrcSize->cy == LONG_MIN)
            return false;
        if (!TakeSourceSize(Magnitude(SrcSize->cx), S, srcW, dstW))
            return false;
        if (!TakeSourceSize(Magnitude(SrcSize->cy), H, srcH, dstH))
            return false;
    }

    Wide x0 = 0, y0 = 0;
    if (SrcPt) {
        st.nSrcX = SrcPt->x;
        st.nSrcY = SrcPt->y;
        QUIMBREL_ASSERT(st.nSrcX>=0);
        QUIMBREL_ASSERT(st.nSrcY>=0);
        QUIMBREL_ASSERT(st.nSrcX<lpSrc->m_nWidth && st.nSrcY<lpSrc->m_nHeight);
        // A point outside the source would read outside it: nothing drawn.
        if (st.nSrcX < 0 || st.nSrcY < 0 || st.nSrcX >= lpSrc->m_nWidth || st.nSrcY >= lpSrc->m_nHeight)
            return false;
        x0 = st.nSrcX;
        y0 = st.nSrcY;
        CutSourceSize(x0, S, srcW, dstW);
        CutSourceSize(y0, H, srcH, dstH);
    }

    const bool stretch = dstW != srcW || dstH != srcH;
    Wide x = st.nDstX, y = st.nDstY, w = dstW, h = dstH, sx = x0, sy = y0, errX = -dstW, errY = -dstH;
    if (!ClipAxis(x, w, sx, errX, m_rcClip.left, m_rcClip.right, srcW, dstW, mirrorX, stretch))
        return false;
    if (!ClipAxis(y, h, sy, errY, m_rcClip.top, m_rcClip.bottom, srcH, dstH, mirrorY, stretch))
        return false;

    st.nDstX = (LONG)x;
    st.nDstY = (LONG)y;
    st.nSrcX = (LONG)sx;
    st.nSrcY = (LONG)sy;
    st.nWidth = (LONG)w;
    st.nHeight = (LONG)h;
    st.nSrcStep = mirrorX ? -4 : 4;
    st.nDstSkip = (m_nWidth - st.nWidth) * 4;
    const Wide row = mirrorY ? -S : S;
    if (!stretch) {
        st.bStretch = 0;
        // Back over the row just walked, then one source row on. A skip too
        // large for its field only arises for a one-row source, whose walk
        // never takes it.
        if (!Store(st.nSrcSkip, (row + (mirrorX ? w : -w)) * 4) && st.nHeight > 1)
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
    return Store(st.nIntStepX, (mirrorX ? -qx : qx) * 4) && Store(st.nSrcSkip, row * 4) &&
           Store(st.nIntStepY, qy * row * 4);
}

namespace {
CQuimbrelBase *SourceOf(const CQuimbrelBase *, IQuimbrel *p)
{
    return CQuimbrelBase::FromInterface(p);
}
}

#define QUIMBREL_BASE_BLT(name, shape, op, make) QUIMBREL_DEFINE_BLT(CQuimbrelBase, , ClipAndWalkBlt, name, shape, op, make)
QUIMBREL_PLAIN_BLITS(QUIMBREL_BASE_BLT)
