#include "quimbrelbase.h"
#include "pending.h"

STDMETHODIMP CQuimbrelBase::Clear(long Color)
{
    // The whole buffer, whatever the clip rectangle.
    QUIMBRELCOLOR c = (QUIMBRELCOLOR)Color;
    for (LONG i = 0; i < m_nPixels; ++i)
        m_pBits[i] = c;
    return S_OK;
}

QUIMBREL_NOT_BUILT(CQuimbrelBase, ColorKeyToAlpha, ())
QUIMBREL_NOT_BUILT(CQuimbrelBase, SetPixel, (long x, long y, long Color))
QUIMBREL_NOT_BUILT(CQuimbrelBase, GetPixel, (long x, long y, long *Color))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Draw, (LONG_PTR hDC))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Rectangle, (long x, long y, long Width, long Height, long Color))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Line, (long x0, long y0, long x1, long y1, long Color))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Ellipse, (long x0, long y0, long rx, long ry, long Color))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Nega, (long x, long y, long Width, long Height))
QUIMBREL_NOT_BUILT(CQuimbrelBase, Mosaic, (long x, long y, long Width, long Height, long BlockWidth, long BlockHeight))
