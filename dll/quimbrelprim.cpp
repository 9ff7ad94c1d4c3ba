#include "quimbrelbase.h"

#include <climits>

#include "clipsteps.h"
#include "geometry.h"

// Clipped in 64 bits: no width near 2^31 or position far outside wraps into
// the clip rectangle.
bool CQuimbrelBase::ClipRect(long &x, long &y, long &nWidth, long &nHeight) const
{
    // -2^31 has no magnitude in 32 bits; such a rectangle is refused.
    if (nWidth == 0 || nWidth == LONG_MIN)
        return false;
    if (nWidth < 0)
        nWidth = -nWidth;
    if (nHeight == 0 || nHeight == LONG_MIN)
        return false;
    if (nHeight < 0)
        nHeight = -nHeight;
    LONGLONG px = x, py = y, w = nWidth, h = nHeight, cut;
    if (!CutToRange(px, w, m_rcClip.left, m_rcClip.right, cut) ||
        !CutToRange(py, h, m_rcClip.top, m_rcClip.bottom, cut))
        return false;
    x = (long)px;
    y = (long)py;
    nWidth = (long)w;
    nHeight = (long)h;
    return true;
}

STDMETHODIMP CQuimbrelBase::SetPixel(long x, long y, long Color)
{
    if (x < m_rcClip.left || x >= m_rcClip.right || y < m_rcClip.top || y >= m_rcClip.bottom)
        return QUIMBRELS_INVALIDPOSITION;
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
// Every pixel of a clipped rectangle, row by row.
template <class Op>
void ForEachInRect(LPQUIMBRELCOLOR *ppLines, long x, long y, long w, long h, Op op)
{
    for (long r = y; r < y + h; ++r) {
        QUIMBRELCOLOR *p = ppLines[r] + x;
        for (long i = 0; i < w; ++i)
            op(p[i]);
    }
}
}

STDMETHODIMP CQuimbrelBase::Rectangle(long x, long y, long Width, long Height, long Color)
{
    if (!ClipRect(x, y, Width, Height))
        return QUIMBRELS_INVALIDPOSITION;
    const QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    ForEachInRect(m_ppLines, x, y, Width, Height, [c](QUIMBRELCOLOR &p) { p = c; });
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Nega(long x, long y, long Width, long Height)
{
    if (!ClipRect(x, y, Width, Height))
        return QUIMBRELS_INVALIDPOSITION;
    ForEachInRect(m_ppLines, x, y, Width, Height, [](QUIMBRELCOLOR &p) { p ^= 0x00FFFFFFu; });
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Mosaic(long x, long y, long Width, long Height, long BlockWidth, long BlockHeight)
{
    if (BlockWidth == 0 || BlockHeight == 0)
        return S_OK;
    if (!ClipRect(x, y, Width, Height))
        return QUIMBRELS_INVALIDPOSITION;
    // Widened: a block of 2^31 is one block over the whole rectangle.
    const LONGLONG bw = geometry::Abs64(BlockWidth), bh = geometry::Abs64(BlockHeight);
    const LONGLONG right = (LONGLONG)x + Width, bottom = (LONGLONG)y + Height;
    for (LONGLONG by = y; by < bottom; by += bh) {
        const long nRows = (long)(by + bh < bottom ? bh : bottom - by);
        for (LONGLONG bx = x; bx < right; bx += bw) {
            const long nCols = (long)(bx + bw < right ? bw : right - bx);
            const QUIMBRELCOLOR rgb = m_ppLines[by][bx] & 0x00FFFFFFu;
            ForEachInRect(m_ppLines, (long)bx, (long)by, nCols, nRows,
                          [rgb](QUIMBRELCOLOR &p) { p = (p & 0xFF000000u) | rgb; });
        }
    }
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Line(long x0, long y0, long x1, long y1, long Color)
{
    const QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    geometry::WalkLine(x0, y0, x1, y1, m_rcClip, [&](LONG x, LONG y) { m_ppLines[y][x] = c; });
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::Ellipse(long x0, long y0, long rx, long ry, long Color)
{
    const QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    geometry::WalkEllipse(x0, y0, rx, ry, m_rcClip, [&](LONG x, LONG y, LONG n) {
        QUIMBRELCOLOR *p = m_ppLines[y] + x;
        for (LONG i = 0; i < n; ++i)
            p[i] = c;
    });
    return S_OK;
}
