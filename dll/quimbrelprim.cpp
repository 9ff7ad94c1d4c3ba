// The buffer's pixel access, its plain primitives and its effects.
#include "quimbrelbase.h"

#include "clip.h"
#include "geometry.h"

STDMETHODIMP CQuimbrelBase::SetPixel(long x, long y, long Color)
{
    // The test is half-open on each side, so a clip rectangle with right 640 rejects x = 640; a
    // pixel outside the clip is refused even when it lies inside the buffer.
    if (x < m_rcClip.left || x >= m_rcClip.right || y < m_rcClip.top || y >= m_rcClip.bottom)
        return QUIMBRELS_INVALIDPOSITION;
    // The whole 32-bit value is stored, alpha byte included.
    m_ppLines[y][x] = (QUIMBRELCOLOR)Color;
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::GetPixel(long x, long y, long *Color)
{
    if (!Color)
        return E_POINTER;
    if (x < m_rcClip.left || x >= m_rcClip.right || y < m_rcClip.top || y >= m_rcClip.bottom)
        return QUIMBRELS_INVALIDPOSITION;
    *Color = (long)m_ppLines[y][x];
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Draw(LONG_PTR hDC)
{
    // The whole buffer goes to the device context at its origin, whatever the clip rectangle; a
    // failed BitBlt gives S_FALSE, not an error code.
    return BitBlt((HDC)hDC, 0, 0, m_nWidth, m_nHeight, m_hMemDC, 0, 0, SRCCOPY) ? S_OK : S_FALSE;
}

// Both walk the whole buffer, whatever the clip rectangle. The fields are
// read once: a store to a pixel could otherwise alias them.
STDMETHODIMP CQuimbrelBase::Clear(long Color)
{
    const QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    QUIMBRELCOLOR *p = m_pBits;
    for (LONG i = 0, n = m_nPixels; i < n; ++i)
        p[i] = c;
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::ColorKeyToAlpha()
{
    QUIMBRELCOLOR *p = m_pBits;
    const QUIMBRELCOLOR key = m_ColorKey;
    for (LONG i = 0, n = m_nPixels; i < n; ++i)
        p[i] = p[i] == key ? (p[i] & 0x00FFFFFFu) : (p[i] | 0xFF000000u);
    return S_OK;
}

namespace {
// Operations of the in-place walk, a row of n pixels at a time.
struct FillRow
{
    QUIMBRELCOLOR m_Color;
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        for (LONG i = 0; i < n; ++i)
            p[i] = m_Color;
    }
};

struct NegaRow
{
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        for (LONG i = 0; i < n; ++i)
            p[i] ^= 0x00FFFFFFu;
    }
};

// Blue, green and red of the colour, each pixel's own alpha.
struct ColorUnderAlphaRow
{
    QUIMBRELCOLOR m_Rgb;
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        for (LONG i = 0; i < n; ++i)
            p[i] = (p[i] & 0xFF000000u) | m_Rgb;
    }
};
}

STDMETHODIMP CQuimbrelBase::Rectangle(long x, long y, long Width, long Height, long Color)
{
    return ClipAndWalkInPlace(x, y, Width, Height, FillRow{ (QUIMBRELCOLOR)Color });
}

STDMETHODIMP CQuimbrelBase::Nega(long x, long y, long Width, long Height)
{
    return ClipAndWalkInPlace(x, y, Width, Height, NegaRow());
}

STDMETHODIMP CQuimbrelBase::Mosaic(long x, long y, long Width, long Height, long BlockWidth, long BlockHeight)
{
    // A zero block size draws nothing yet succeeds; negative sizes count by their absolute value.
    if (BlockWidth == 0 || BlockHeight == 0)
        return S_OK;
    // From here x, y, Width and Height are used as the clipped rectangle.
    if (!ClipRect(x, y, Width, Height))
        return QUIMBRELS_INVALIDPOSITION;
    // Widened: a block of 2^31 is one block over the whole rectangle.
    const LONGLONG bw = geometry::Abs64(BlockWidth), bh = geometry::Abs64(BlockHeight);
    const LONGLONG right = (LONGLONG)x + Width, bottom = (LONGLONG)y + Height;
    for (LONGLONG by = y; by < bottom; by += bh) {
        // The last block in a row or column is cut short: a height of 10 with blocks of 4 gives
        // rows of 4, 4 and 2.
        const long nRows = (long)(by + bh < bottom ? bh : bottom - by);
        for (LONGLONG bx = x; bx < right; bx += bw) {
            const long nCols = (long)(bx + bw < right ? bw : right - bx);
            // Each block takes the colour of its top-left pixel, with alpha stripped, and every
            // pixel in it keeps its own alpha.
            QUIMBRELCOLOR *p = m_ppLines[by] + bx;
            WalkInPlace(p, m_nWidth, nCols, nRows, ColorUnderAlphaRow{ *p & 0x00FFFFFFu });
        }
    }
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Line(long x0, long y0, long x1, long y1, long Color)
{
    const QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    // The callback stores the colour at each point it is given, with no bounds test of its own, so
    // it depends on the walk keeping to m_rcClip.
    geometry::WalkLine(x0, y0, x1, y1, m_rcClip, [&](LONG x, LONG y) { m_ppLines[y][x] = c; });
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Ellipse(long x0, long y0, long rx, long ry, long Color)
{
    const FillRow fill = { (QUIMBRELCOLOR)Color };
    // Each call fills a span of n pixels on row y, starting at x.
    geometry::WalkEllipse(x0, y0, rx, ry, m_rcClip, [&](LONG x, LONG y, LONG n) { fill.Row(m_ppLines[y] + x, n); });
    return S_OK;
}
