// The steps every clipper takes, the rectangle clipper, and where a rule
// transition reads its rule and with what weights.
#include "clip.h"

#include "bltstate.h"
#include "rulescan.h"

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

// The mirrors are taken within the drawn rectangle, not the whole rule.
void CQuimbrelBase::SetupRuleScan(RULESCAN &rs, const BLTSTATE &st, LONG RuleFlags) const
{
    const bool mirrorX = (RuleFlags & QUIMBRELRULE_MIRRORLEFTRIGHT) != 0;
    const bool mirrorY = (RuleFlags & QUIMBRELRULE_MIRRORUPDOWN) != 0;
    rs.nX = mirrorX ? st.nDstX + st.nWidth - 1 : st.nDstX;
    rs.nY = mirrorY ? st.nDstY + st.nHeight - 1 : st.nDstY;
    rs.nStep = mirrorX ? -4 : 4;
    // One rule row on or back, less the row just walked. A walk of one row
    // never takes the skip, and only such a walk can be wide enough for it
    // to leave 32 bits.
    const LONGLONG W = m_nWidth, w = st.nWidth;
    rs.nSkip = (LONG)(((mirrorY ? -W : W) - (mirrorX ? -w : w)) * 4);
}

void CQuimbrelBase::MakeTransTable(TRANSTABLE &tt, WORD Phase, BYTE Vague)
{
    const LONG v = Vague ? Vague : 1;
    const DWORD p = (DWORD)Phase + ((DWORD)Phase >> 15);
    // The front on the scale of weighted levels, 0 to v + 256.
    const LONG t = (LONG)((p * (DWORD)(v + 256)) >> 16);
    for (LONG i = 0; i < 256; ++i) {
        const LONG e = t - (i + (i >> 7));
        if (e <= 0)
            tt.dwWeight[i] = 256;
        else if (e >= v)
            tt.dwWeight[i] = 0;
        else
            tt.dwWeight[i] = (DWORD)(256 - e * 256 / v);
    }
}
