// The walks of the library. Each visits the pixels of a drawn rectangle that
// a clipper has settled, given the row tables, positions, steps and counts,
// and hands them to the per-pixel operation plugged in:
// - the blit walks of a BLTSTATE, plain and stretched:
//   op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const; the plain walk hands
//   whole rows to an operation that offers Span(pDst, pSrc, n), mirrored
//   and stretched rows reach it through a buffer;
// - the rule walk, a blit walk with the level of the rule pixel under each
//   destination pixel (its blue byte) beside it: op(pDst, src, level) const;
// - the rotated walks of a ROTATEBLTSTATE, 16.16 and 32.32, which hand over
//   the samples that lie inside the source window: op(pDst, src) const;
// - the in-place walk of a rectangle: op.Row(p, n) for each row.
// They know nothing of buffers: the classes clip a request and then walk.
#ifndef QUIMBREL_WALKS_H
#define QUIMBREL_WALKS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "bltstate.h"
#include "quimbrel.h"
#include "rotatestate.h"
#include "rulescan.h"

// The walks are always inlined into their callers, so that the operations of
// an MMX kernel stay inside the kernel's own function, which empties the MMX
// state.
#define QUIMBREL_WALK __attribute__((always_inline)) inline

// The bound of every drawn rectangle, set by the packed counter; the blit
// walks take larger ones in pieces that keep the order of the visits, and
// the rotation clipper refuses turned boxes past it.
const LONG kWalkMaxColumns = 32769;
const LONG kWalkMaxRows = 65536;

// One piece within the bound of the packed counter: columns less one in the
// high half, rows less one in the low half. A pixel takes 0x10000 off and
// the row ends when the counter goes negative; the row end takes 0xFFFF0001
// off, leaving the rows still to go less one. The walker skips to the next
// row only between rows, never after the last one.
template <class Walker>
QUIMBREL_WALK void WalkPackedPiece(Walker &w, LONG nColumns, LONG nRows)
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

// Any rectangle with the packed counter: in pieces of its bound.
template <class Walker>
QUIMBREL_WALK void WalkPacked(Walker &w, LONG nWidth, LONG nHeight)
{
    if (nWidth <= kWalkMaxColumns) {
        for (;;) {
            LONG n = nHeight < kWalkMaxRows ? nHeight : kWalkMaxRows;
            WalkPackedPiece(w, nWidth, n);
            nHeight -= n;
            if (!nHeight)
                return;
            w.NextRow();
        }
    }
    // Rows too long for the counter: one row at a time, in pieces.
    for (;;) {
        for (LONG left = nWidth; left > 0; left -= kWalkMaxColumns)
            WalkPackedPiece(w, left < kWalkMaxColumns ? left : kWalkMaxColumns, 1);
        if (!--nHeight)
            return;
        w.NextRow();
    }
}

// An operation may keep a position of its own that moves at every row end
// of the destination: NextRow() const.
template <class Op, class = void>
struct HasNextRow : std::false_type
{
};
template <class Op>
struct HasNextRow<Op, std::void_t<decltype(std::declval<const Op &>().NextRow())>> : std::true_type
{
};

// The direction of the source is fixed at compile time, so that the
// compiler sees the rows as runs.
template <class Op, int Step>
struct PlainWalker
{
    const QUIMBRELCOLOR *pSrc;
    QUIMBRELCOLOR *pDst;
    ptrdiff_t srcSkip, dstSkip;
    const Op op;

    void Pixel()
    {
        op(pDst, *pSrc);
        pSrc += Step;
        ++pDst;
    }
    void NextRow()
    {
        pSrc += srcSkip;
        pDst += dstSkip;
        if constexpr (HasNextRow<Op>::value)
            op.NextRow();
    }
};

// Nearest neighbour by error terms: whole pixels per step, one more each
// time the error turns non-negative. pSrcRow is the first source pixel of
// the row being walked.
template <class Op>
struct StretchWalker
{
    const QUIMBRELCOLOR *pSrc, *pSrcRow;
    QUIMBRELCOLOR *pDst;
    ptrdiff_t step, intStepX, intStepY, srcSkip, dstSkip;
    LONG ex, ey, errX, remX, remY, dstW, dstH;
    const Op op;

    void Pixel()
    {
        op(pDst, *pSrc);
        pSrc += intStepX;
        ex += remX;
        if (ex >= 0) {
            pSrc += step;
            ex -= dstW;
        }
        ++pDst;
    }
    void NextRow()
    {
        pSrc = pSrcRow + intStepY;
        ey += remY;
        if (ey >= 0) {
            pSrc += srcSkip;
            ey -= dstH;
        }
        pSrcRow = pSrc;
        ex = errX;
        pDst += dstSkip;
        if constexpr (HasNextRow<Op>::value)
            op.NextRow();
    }
};

// An operation may offer Span(pDst, pSrc, n): n pixels left to right from a
// source span that does not overlap the destination span, with the result
// of n single steps. The blit walks hand it such rows whole, mirrored and
// stretched ones through a buffer.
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

// Whether the operation has a member named Span at all, callable or not.
template <class Op, class = void>
struct NamesSpan : std::false_type
{
};
template <class Op>
struct NamesSpan<Op, std::void_t<decltype(&Op::Span)>> : std::true_type
{
};

// The traits fail silently: an operation whose Span no longer fits the call
// above loses its rows to the pixel-by-pixel loop without a word. So a
// policy lists the operations that must have a Span, OpsWithSpan<...>, and
// checks kChecked at compile time. None of them may keep a position of its
// own besides (NextRow): the forward rows choose their loop by HasSpan, the
// mirrored and stretched ones by HasNextRow, so it would be walked two ways.
template <class Op>
constexpr bool CheckSpanOp()
{
    static_assert(HasSpan<Op>::value,
                  "this operation must have Span(QUIMBRELCOLOR *, const QUIMBRELCOLOR *, LONG) const");
    static_assert(!HasNextRow<Op>::value, "an operation with a Span must not have a NextRow");
    return true;
}

template <class... Ops>
struct OpsWithSpan
{
    static constexpr bool kChecked = (CheckSpanOp<Ops>() && ...);
};

// An operation whose result is the source pixel alone may say so with
// kCopiesSource: its gathered rows go straight into the destination, and a
// stretched row that repeats the row above it is copied from there.
template <class Op, class = void>
struct CopiesSource : std::false_type
{
};
template <class Op>
struct CopiesSource<Op, std::enable_if_t<Op::kCopiesSource>> : std::true_type
{
};

// A mirrored row is gathered into a buffer on the stack chunk by chunk,
// which then goes to the operation as a forward span: its Span where it has
// one.
const LONG kWalkChunk = 512;

// A stretched row steps through the same source columns as every other
// row, so the walk keeps their offsets in a table on the stack, beside the
// whole row gathered by it; wider rows take the walk pixel by pixel.
const LONG kWalkTableColumns = 2048;

// True when the source pixels in [lo, hi) and the destination span from
// pDst of the given bytes lie apart: only then may a row be read before it
// is drawn.
inline bool SpansApart(const QUIMBRELCOLOR *lo, const QUIMBRELCOLOR *hi, const QUIMBRELCOLOR *pDst, uintptr_t bytes)
{
    return (uintptr_t)hi <= (uintptr_t)pDst || (uintptr_t)pDst + bytes <= (uintptr_t)lo;
}

// n pixels from the span pSrc that lies apart from pDst, left to right: the
// operation's Span, or its single steps where it has none.
template <class Op>
QUIMBREL_WALK void CallSpan(const Op &op, QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n)
{
    if constexpr (HasSpan<Op>::value) {
        op.Span(pDst, pSrc, n);
    } else {
        for (LONG i = 0; i < n; ++i)
            op(pDst + i, pSrc[i]);
    }
}

// One row of n pixels onto pDst whose source pixel i is read by fill:
// fill(p, i, k) puts the source pixels i .. i + k - 1 at p.
template <class Op, class Fill>
QUIMBREL_WALK void WalkGathered(const Op &op, QUIMBRELCOLOR *pDst, LONG n, const Fill &fill)
{
    if constexpr (CopiesSource<Op>::value) {
        fill(pDst, 0, n);
    } else {
        QUIMBRELCOLOR chunk[kWalkChunk];
        for (LONG i = 0; i < n; i += kWalkChunk) {
            const LONG k = n - i < kWalkChunk ? n - i : kWalkChunk;
            fill(chunk, i, k);
            CallSpan(op, pDst + i, chunk, k);
        }
    }
}

// A source row read from pSrc leftwards.
struct MirroredFill
{
    const QUIMBRELCOLOR *pSrc;
    QUIMBREL_WALK void operator()(QUIMBRELCOLOR *p, LONG i, LONG k) const
    {
        const QUIMBRELCOLOR *from = pSrc - i;
        for (LONG j = 0; j < k; ++j)
            p[j] = from[-j];
    }
};

// A source row read from pRow at the offsets of the column table.
struct TableFill
{
    const QUIMBRELCOLOR *pRow;
    const LONG *pOffsets;
    QUIMBREL_WALK void operator()(QUIMBRELCOLOR *p, LONG i, LONG k) const
    {
        const LONG *c = pOffsets + i;
        for (LONG j = 0; j < k; ++j)
            p[j] = pRow[c[j]];
    }
};

// The rows of a plain walk as spans: forward rows straight to the
// operation's Span, mirrored ones gathered first. A buffer drawn onto itself
// where a row's source and destination overlap goes pixel by pixel.
template <class Op, int Step>
QUIMBREL_WALK void WalkSpans(PlainWalker<Op, Step> &w, LONG nWidth, LONG nHeight)
{
    const uintptr_t bytes = (uintptr_t)nWidth * sizeof(QUIMBRELCOLOR);
    for (;;) {
        const QUIMBRELCOLOR *lo = Step > 0 ? w.pSrc : w.pSrc - (nWidth - 1);
        if (SpansApart(lo, lo + nWidth, w.pDst, bytes)) {
            if constexpr (Step > 0)
                w.op.Span(w.pDst, w.pSrc, nWidth);
            else
                WalkGathered(w.op, w.pDst, nWidth, MirroredFill{ w.pSrc });
            w.pSrc += Step * nWidth;
            w.pDst += nWidth;
        } else {
            WalkPacked(w, nWidth, 1);
        }
        if (!--nHeight)
            return;
        w.NextRow();
    }
}

template <class Op>
QUIMBREL_WALK void WalkStretched(StretchWalker<Op> &w, LONG nWidth, LONG nHeight)
{
    // The offsets the error term steps every row through, from its start.
    LONG offsets[kWalkTableColumns];
    {
        ptrdiff_t o = 0;
        LONG ex = w.errX;
        for (LONG i = 0; i < nWidth; ++i) {
            offsets[i] = (LONG)o;
            o += w.intStepX;
            ex += w.remX;
            if (ex >= 0) {
                o += w.step;
                ex -= w.dstW;
            }
        }
    }
    const LONG last = offsets[nWidth - 1], lo = last < 0 ? last : 0, hi = (last < 0 ? 0 : last) + 1;
    const uintptr_t bytes = (uintptr_t)nWidth * sizeof(QUIMBRELCOLOR);
    // A row gathered whole, and its source row while the source holds it
    // still: a row that repeats the row above takes it again. An operation
    // that copies the source gathers into the destination, which holds it.
    QUIMBRELCOLOR gathered[CopiesSource<Op>::value ? 1 : kWalkTableColumns];
    const QUIMBRELCOLOR *above = 0;
    for (;;) {
        if (SpansApart(w.pSrcRow + lo, w.pSrcRow + hi, w.pDst, bytes)) {
            if constexpr (CopiesSource<Op>::value) {
                if (w.pSrcRow == above)
                    CallSpan(w.op, w.pDst, w.pDst - (nWidth + w.dstSkip), nWidth);
                else
                    TableFill{ w.pSrcRow, offsets }(w.pDst, 0, nWidth);
            } else {
                if (w.pSrcRow != above)
                    TableFill{ w.pSrcRow, offsets }(gathered, 0, nWidth);
                CallSpan(w.op, w.pDst, gathered, nWidth);
            }
            above = w.pSrcRow;
            w.pDst += nWidth;
        } else {
            above = 0;
            WalkPacked(w, nWidth, 1);
        }
        if (!--nHeight)
            return;
        w.NextRow();
    }
}

// The blit walk of a state that ClipBlt has filled, from the source rows
// ppSrc onto the destination rows ppDst. An operation that keeps a position
// of its own takes every row pixel by pixel. An MMX operation's Span must be
// inlined (QUIMBREL_WALK) wherever the walks call it, so that it stays
// inside the kernel's function, which empties the MMX state.
template <class Op>
QUIMBREL_WALK void WalkBlt(const BLTSTATE &st, const LPQUIMBRELCOLOR *ppSrc, const LPQUIMBRELCOLOR *ppDst,
                           const Op &op)
{
    const QUIMBRELCOLOR *pSrc = ppSrc[st.nSrcY] + st.nSrcX;
    QUIMBRELCOLOR *pDst = ppDst[st.nDstY] + st.nDstX;
    static_assert(HasSpan<Op>::value || !NamesSpan<Op>::value,
                  "the operation's Span has a signature the walks cannot call");
    static_assert(!HasSpan<Op>::value || !HasNextRow<Op>::value, "an operation with a Span must not have a NextRow");
    const ptrdiff_t px = sizeof(QUIMBRELCOLOR);
    constexpr bool gather = !HasNextRow<Op>::value;
    if (!st.bStretch) {
        if (st.nSrcStep > 0) {
            PlainWalker<Op, 1> w = { pSrc, pDst, st.nSrcSkip / px, st.nDstSkip / px, op };
            if constexpr (HasSpan<Op>::value)
                WalkSpans(w, st.nWidth, st.nHeight);
            else
                WalkPacked(w, st.nWidth, st.nHeight);
        } else {
            PlainWalker<Op, -1> w = { pSrc, pDst, st.nSrcSkip / px, st.nDstSkip / px, op };
            if constexpr (gather)
                WalkSpans(w, st.nWidth, st.nHeight);
            else
                WalkPacked(w, st.nWidth, st.nHeight);
        }
    } else {
        StretchWalker<Op> w = { pSrc, pSrc, pDst, st.nSrcStep / px, st.nIntStepX / px, st.nIntStepY / px,
                                st.nSrcSkip / px, st.nDstSkip / px, st.nErrX, st.nErrY, st.nErrX,
                                st.nRemX, st.nRemY, st.nDstW, st.nDstH, op };
        if constexpr (gather) {
            if (st.nWidth <= kWalkTableColumns) {
                WalkStretched(w, st.nWidth, st.nHeight);
                return;
            }
        }
        WalkPacked(w, st.nWidth, st.nHeight);
    }
}

// The rule position moves with the destination, whatever the operation does
// with the pixel; the walkers hold their operation const, so it is mutable.
template <class Op>
struct RuleCursor
{
    mutable const QUIMBRELCOLOR *m_pRule;
    ptrdiff_t m_nStep, m_nSkip;
    const Op m_Op;

    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD level = *m_pRule & 0xFF;
        m_pRule += m_nStep;
        m_Op(pDst, src, level);
    }
    void NextRow() const { m_pRule += m_nSkip; }
};

// The rule walk: the blit walk of st, with the rule read from the rows
// ppRule where SetupRuleScan put it.
template <class Op>
QUIMBREL_WALK void WalkRule(const BLTSTATE &st, const RULESCAN &rs, const LPQUIMBRELCOLOR *ppSrc,
                            const LPQUIMBRELCOLOR *ppRule, const LPQUIMBRELCOLOR *ppDst, const Op &op)
{
    const ptrdiff_t px = sizeof(QUIMBRELCOLOR);
    const RuleCursor<Op> rule = { ppRule[rs.nY] + rs.nX, rs.nStep / px, rs.nSkip / px, op };
    WalkBlt(st, ppSrc, ppDst, rule);
}

// The rotated walks. Each visits the clipped box row by row, maps every
// destination pixel back into the source by adding the steps of the record,
// and hands the pixels whose sample lies inside the source window to the
// operation. Only the window test guards the source reads, so ClipRotateBlt
// keeps the window inside the source; positions are stepped unsigned, so a
// position far outside the window wraps without undefined behaviour.

// lo <= v < hi for signed values, in one unsigned comparison.
inline bool InWindow(DWORD v, LONG lo, LONG hi)
{
    return v - (DWORD)lo < (DWORD)hi - (DWORD)lo;
}

// The record's window and row skip, copied out: the operation's stores to
// 32-bit pixels could otherwise alias the record's 32-bit fields.
struct RotateWindow
{
    LONG nMinU, nMaxU, nMinV, nMaxV;
    ptrdiff_t nDstSkip;

    explicit RotateWindow(const ROTATEBLTSTATE &rst)
        : nMinU(rst.nMinU), nMaxU(rst.nMaxU), nMinV(rst.nMinV), nMaxV(rst.nMaxV),
          nDstSkip(rst.nDstSkip / (LONG)sizeof(QUIMBRELCOLOR))
    {
    }
};

inline ULONGLONG Join32(LONG nHi, LONG nLo)
{
    return ((ULONGLONG)(DWORD)nHi << 32) | (DWORD)nLo;
}

// The two forms of a position. 16.16 in one 32-bit value, compared whole
// with a 16.16 window; 32.32 in 64 bits, whose integer half is compared
// with a window in whole pixels and indexes the source directly.
struct Fixed1616
{
    typedef DWORD Value;
    static DWORD Window(DWORD p) { return p; }
    static DWORD Index(DWORD p) { return (DWORD)((LONG)p >> 16); }
};

struct Fixed3232
{
    typedef ULONGLONG Value;
    static DWORD Window(ULONGLONG p) { return (DWORD)(p >> 32); }
    static DWORD Index(ULONGLONG p) { return (DWORD)(p >> 32); }
};

template <class Fixed, class Op>
struct RotateWalker
{
    typedef typename Fixed::Value Value;
    const LPQUIMBRELCOLOR *ppSrc;
    QUIMBRELCOLOR *pDst;
    Value u, v;
    const Value dudx, dvdx, dudy, dvdy;
    const RotateWindow win;
    const Op op;

    QUIMBREL_WALK void Pixel()
    {
        if (InWindow(Fixed::Window(u), win.nMinU, win.nMaxU) && InWindow(Fixed::Window(v), win.nMinV, win.nMaxV))
            op(pDst, ppSrc[Fixed::Index(v)][Fixed::Index(u)]);
        u += dudx;
        v += dvdx;
        ++pDst;
    }
    QUIMBREL_WALK void NextRow()
    {
        u += dudy;
        v += dvdy;
        pDst += win.nDstSkip;
    }
};

// Both count with the packed counter that every walk shares; pDst is the
// first drawn pixel.
template <class Op>
QUIMBREL_WALK void RotateWalk16(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst,
                                const Op &op)
{
    RotateWalker<Fixed1616, Op> w = { ppSrc, pDst, (DWORD)rst.nU, (DWORD)rst.nV, (DWORD)rst.nDuDx, (DWORD)rst.nDvDx,
                                      (DWORD)rst.nDuDy, (DWORD)rst.nDvDy, RotateWindow(rst), op };
    WalkPacked(w, rst.nWidth, rst.nHeight);
}

template <class Op>
QUIMBREL_WALK void RotateWalk32(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst,
                                const Op &op)
{
    RotateWalker<Fixed3232, Op> w = { ppSrc, pDst, Join32(rst.nUHi, rst.nU), Join32(rst.nVHi, rst.nV),
                                      Join32(rst.nDuDxHi, rst.nDuDx), Join32(rst.nDvDxHi, rst.nDvDx),
                                      Join32(rst.nDuDyHi, rst.nDuDy), Join32(rst.nDvDyHi, rst.nDvDy),
                                      RotateWindow(rst), op };
    WalkPacked(w, rst.nWidth, rst.nHeight);
}

// The rotated walk of a record that ClipRotateBlt has filled, in the mode it
// chose, from the source rows ppSrc onto the destination rows ppDst.
template <class Op>
QUIMBREL_WALK void RotateWalk(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, const LPQUIMBRELCOLOR *ppDst,
                              const Op &op)
{
    QUIMBRELCOLOR *pDst = ppDst[rst.nDstY] + rst.nDstX;
    if (rst.b64Bit)
        RotateWalk32(rst, ppSrc, pDst, op);
    else
        RotateWalk16(rst, ppSrc, pDst, op);
}

// The in-place walk of a rectangle from its first pixel p: op.Row(row, n)
// for each of its rows, top down; stride is the buffer's width in pixels.
// Like the walkers of the other walks it holds a copy of the operation:
// the stores to the pixels could otherwise alias the constants of one the
// caller keeps, which would then be read again for every row.
template <class Op>
QUIMBREL_WALK void WalkInPlace(QUIMBRELCOLOR *p, ptrdiff_t stride, LONG nWidth, LONG nHeight, const Op &op)
{
    const Op own = op;
    for (; nHeight > 0; --nHeight, p += stride)
        own.Row(p, nWidth);
}

#endif
