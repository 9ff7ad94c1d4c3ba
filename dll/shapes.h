// The drivers of the methods that change a buffer in place without a
// source: the blended rectangles, lines and ellipses on the shapes of the
// plain primitives, and the colour filters. Kernels is X86Kernels or
// MmxKernels (colorops.h, colorops_mmx.h).
#ifndef QUIMBREL_SHAPES_H
#define QUIMBREL_SHAPES_H

#include <cstddef>

#include "geometry.h"
#include "quimbrelbase.h"
#include "rulescan.h"
#include "walks.h"

// The rectangle with plain counters, a row at a time. The colour test
// comes before the clip.
template <class Op, class Kernels>
HRESULT BlendRectangle(CQuimbrelBase *b, long x, long y, long nWidth, long nHeight, QUIMBRELCOLOR c)
{
    if (Op::LeavesAll(c))
        return S_OK;
    if (!b->ClipRect(x, y, nWidth, nHeight))
        return QUIMBRELS_INVALIDPOSITION;
    const Op op(c);
    for (long r = 0; r < nHeight; ++r)
        op.Run(b->m_ppLines[y + r] + x, nWidth);
    Kernels::Done();
    return S_OK;
}

template <class Op, class Kernels>
HRESULT BlendLine(CQuimbrelBase *b, long x0, long y0, long x1, long y1, QUIMBRELCOLOR c)
{
    if (Op::LeavesAll(c))
        return S_OK;
    const Op op(c);
    geometry::WalkLine(x0, y0, x1, y1, b->m_rcClip, [&](LONG x, LONG y) { op(b->m_ppLines[y] + x); });
    Kernels::Done();
    return S_OK;
}

// No colour test here: every colour walks the spans.
template <class Op, class Kernels>
HRESULT BlendEllipse(CQuimbrelBase *b, long x0, long y0, long rx, long ry, QUIMBRELCOLOR c)
{
    const Op op(c);
    geometry::WalkEllipse(x0, y0, rx, ry, b->m_rcClip, [&](LONG x, LONG y, LONG n) { op.Run(b->m_ppLines[y] + x, n); });
    Kernels::Done();
    return S_OK;
}

// One row of (x0, y0, x1, y1), (x, y, Width, Height) or (x0, y0, rx, ry)
// per shape method: its driver and its operation.
#define QUIMBREL_SHAPE_TABLE(X)                  \
    X(RectangleAlpha, BlendRectangle, AlphaOp) \
    X(RectangleAdd, BlendRectangle, AddOp)     \
    X(RectangleSub, BlendRectangle, SubOp)     \
    X(LineAlpha, BlendLine, AlphaOp)           \
    X(LineAdd, BlendLine, AddOp)               \
    X(LineSub, BlendLine, SubOp)               \
    X(EllipseAlpha, BlendEllipse, AlphaOp)     \
    X(EllipseAdd, BlendEllipse, AddOp)         \
    X(EllipseSub, BlendEllipse, SubOp)

#define QUIMBREL_DEFINE_SHAPE(Class, Kernels, name, driver, op)            \
    STDMETHODIMP Class::name(long a, long b, long c, long d, long Color) \
    {                                                                    \
        return driver<Kernels::op, Kernels>(this, a, b, c, d, (QUIMBRELCOLOR)Color); \
    }

// The filters walk the clipped rectangle in place with the packed counter.
template <class Op>
struct InPlaceWalker
{
    QUIMBRELCOLOR *t;
    ptrdiff_t skip;
    const Op &op;

    void Pixel()
    {
        op(t);
        ++t;
    }
    void NextRow() { t += skip; }
};

template <class Kernels>
struct Filters
{
    template <class Op>
    static void Walk(CQuimbrelBase *b, long x, long y, long nWidth, long nHeight, const Op &op)
    {
        InPlaceWalker<Op> w = { b->m_ppLines[y] + x, (ptrdiff_t)b->m_nWidth - nWidth, op };
        WalkRect(w, nWidth, nHeight);
        Kernels::Done();
    }

    static HRESULT Mono(CQuimbrelBase *b, long x, long y, long nWidth, long nHeight, BYTE Strength)
    {
        if (!Strength)
            return S_OK;
        if (!b->ClipRect(x, y, nWidth, nHeight))
            return QUIMBRELS_INVALIDPOSITION;
        Walk(b, x, y, nWidth, nHeight, typename Kernels::ToneOp(g_GrayTable, Weight(Strength)));
        return S_OK;
    }

    static HRESULT Sepia(CQuimbrelBase *b, long x, long y, long nWidth, long nHeight, BYTE Strength,
                         QUIMBRELCOLOR c)
    {
        if (!Strength)
            return S_OK;
        if (!b->ClipRect(x, y, nWidth, nHeight))
            return QUIMBRELS_INVALIDPOSITION;
        QUIMBRELCOLOR tint[256];
        Kernels::MakeTint(tint, c);
        Walk(b, x, y, nWidth, nHeight, typename Kernels::ToneOp(tint, Weight(Strength)));
        return S_OK;
    }

    // Only the remainder by 256 counts, with the sign of the amount.
    static HRESULT Bright(CQuimbrelBase *b, long x, long y, long nWidth, long nHeight, long nBright)
    {
        if (!nBright)
            return S_OK;
        if (!b->ClipRect(x, y, nWidth, nHeight))
            return QUIMBRELS_INVALIDPOSITION;
        Walk(b, x, y, nWidth, nHeight, typename Kernels::BrightOp(nBright % 256));
        return S_OK;
    }
};

#define QUIMBREL_DEFINE_FILTERS(Class, Kernels)                                                           \
    STDMETHODIMP Class::Mono(long x, long y, long Width, long Height, BYTE Strength)                      \
    {                                                                                                     \
        return Filters<Kernels>::Mono(this, x, y, Width, Height, Strength);                               \
    }                                                                                                     \
    STDMETHODIMP Class::Sepia(long x, long y, long Width, long Height, BYTE Strength, long Color)         \
    {                                                                                                     \
        return Filters<Kernels>::Sepia(this, x, y, Width, Height, Strength, (QUIMBRELCOLOR)Color);         \
    }                                                                                                     \
    STDMETHODIMP Class::Bright(long x, long y, long Width, long Height, long Bright)                      \
    {                                                                                                     \
        return Filters<Kernels>::Bright(this, x, y, Width, Height, Bright);                               \
    }

#endif
