// The two walks of a BLTSTATE, with the per-pixel operation plugged in: any
// callable op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const.
#ifndef QUIMBREL_WALKS_H
#define QUIMBREL_WALKS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "bltstate.h"
#include "quimbrelbase.h"

// The packed counter reaches this far; larger rectangles are walked in
// pieces that keep the order of the visits.
const LONG kWalkMaxColumns = 32769;
const LONG kWalkMaxRows = 65536;

// Columns less one in the high half, rows less one in the low half. A pixel
// takes 0x10000 off and the row ends when the counter goes negative; the row
// end takes 0xFFFF0001 off, leaving the rows still to go less one. The walker
// skips to the next row only between rows, never after the last one.
template <class Walker>
inline void PackedWalk(Walker &w, LONG nColumns, LONG nRows)
{
    const DWORD columns = (DWORD)(nColumns - 1) << 16;
    DWORD n = columns | (DWORD)(nRows - 1);
    for (;;) {
        do {
            w.Pixel();
            n -= 0x10000;
        } while ((LONG)n >= 0);
        n -= 0xFFFF0001u;
        if ((LONG)n < 0)
            return;
        w.NextRow();
        n |= columns;
    }
}

template <class Walker>
inline void WalkRect(Walker &w, LONG nWidth, LONG nHeight)
{
    if (nWidth <= kWalkMaxColumns) {
        for (;;) {
            LONG n = nHeight < kWalkMaxRows ? nHeight : kWalkMaxRows;
            PackedWalk(w, nWidth, n);
            nHeight -= n;
            if (!nHeight)
                return;
            w.NextRow();
        }
    }
    // Rows too long for the counter: one row at a time, in pieces.
    for (;;) {
        for (LONG left = nWidth; left > 0; left -= kWalkMaxColumns)
            PackedWalk(w, left < kWalkMaxColumns ? left : kWalkMaxColumns, 1);
        if (!--nHeight)
            return;
        w.NextRow();
    }
}

// The direction of the source is fixed at compile time, so that the
// compiler sees the rows as runs.
template <class Op, int Step>
struct PlainWalker
{
    const QUIMBRELCOLOR *s;
    QUIMBRELCOLOR *t;
    ptrdiff_t srcSkip, dstSkip;
    const Op op;

    void Pixel()
    {
        op(t, *s);
        s += Step;
        ++t;
    }
    void NextRow()
    {
        s += srcSkip;
        t += dstSkip;
    }
};

// Nearest neighbour by error terms: whole pixels per step, one more each
// time the error turns non-negative.
template <class Op>
struct StretchWalker
{
    const QUIMBRELCOLOR *s, *r;
    QUIMBRELCOLOR *t;
    ptrdiff_t step, intStepX, intStepY, srcSkip, dstSkip;
    LONG ex, ey, errX, remX, remY, dstW, dstH;
    const Op op;

    void Pixel()
    {
        op(t, *s);
        s += intStepX;
        ex += remX;
        if (ex >= 0) {
            s += step;
            ex -= dstW;
        }
        ++t;
    }
    void NextRow()
    {
        s = r + intStepY;
        ey += remY;
        if (ey >= 0) {
            s += srcSkip;
            ey -= dstH;
        }
        r = s;
        ex = errX;
        t += dstSkip;
    }
};

// An operation may offer Span(pDst, pSrc, n): n pixels left to right from a
// source run that does not overlap the destination run, with the result of
// n single steps. The plain walk hands it such rows whole.
template <class Op, class = void>
struct HasSpan : std::false_type
{
};
template <class Op>
struct HasSpan<Op, std::void_t<decltype(std::declval<const Op &>().Span((QUIMBRELCOLOR *)0,
                                                                        (const QUIMBRELCOLOR *)0, (LONG)0))>>
    : std::true_type
{
};

template <class Op>
inline void WalkSpans(PlainWalker<Op, 1> &w, LONG nWidth, LONG nHeight)
{
    for (;;) {
        const uintptr_t s = (uintptr_t)w.s, t = (uintptr_t)w.t, bytes = (uintptr_t)nWidth * sizeof(QUIMBRELCOLOR);
        if (s + bytes <= t || t + bytes <= s) {
            w.op.Span(w.t, w.s, nWidth);
            w.s += nWidth;
            w.t += nWidth;
        } else {
            // A buffer drawn onto itself within one row: pixel by pixel.
            WalkRect(w, nWidth, 1);
        }
        if (!--nHeight)
            return;
        w.NextRow();
    }
}

// Walks a state that ClipBlt has filled from pSrc onto pDst.
template <class Op>
inline void WalkBlt(const BLTSTATE &st, const CQuimbrelBase *pSrc, CQuimbrelBase *pDst, const Op &op)
{
    const QUIMBRELCOLOR *s = pSrc->m_ppLines[st.nSrcY] + st.nSrcX;
    QUIMBRELCOLOR *t = pDst->m_ppLines[st.nDstY] + st.nDstX;
    const ptrdiff_t px = sizeof(QUIMBRELCOLOR);
    if (!st.bStretch) {
        if (st.nSrcStep > 0) {
            PlainWalker<Op, 1> w = { s, t, st.nSrcSkip / px, st.nDstSkip / px, op };
            if constexpr (HasSpan<Op>::value)
                WalkSpans(w, st.nWidth, st.nHeight);
            else
                WalkRect(w, st.nWidth, st.nHeight);
        } else {
            PlainWalker<Op, -1> w = { s, t, st.nSrcSkip / px, st.nDstSkip / px, op };
            WalkRect(w, st.nWidth, st.nHeight);
        }
    } else {
        StretchWalker<Op> w = { s, s, t, st.nSrcStep / px, st.nIntStepX / px, st.nIntStepY / px,
                                st.nSrcSkip / px, st.nDstSkip / px, st.nErrX, st.nErrY, st.nErrX,
                                st.nRemX, st.nRemY, st.nDstW, st.nDstH, op };
        WalkRect(w, st.nWidth, st.nHeight);
    }
}

// The record a worker hands to ClipBlt: the position, every other field 0.
inline BLTSTATE StartBlt(LONG nDstX, LONG nDstY)
{
    BLTSTATE st = {};
    st.nDstX = nDstX;
    st.nDstY = nDstY;
    return st;
}

// Clips one request and walks it: S_OK, or QUIMBRELS_INVALIDPOSITION when
// nothing was left to draw.
template <class Op>
inline HRESULT ClipAndWalkBlt(CQuimbrelBase *pDst, CQuimbrelBase *pSrc, LONG nDstX, LONG nDstY,
                              SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize, const Op &op)
{
    BLTSTATE st = StartBlt(nDstX, nDstY);
    if (!pDst->ClipBlt(pSrc, st, DstSize, SrcPt, SrcSize))
        return QUIMBRELS_INVALIDPOSITION;
    WalkBlt(st, pSrc, pDst, op);
    return S_OK;
}

#endif
