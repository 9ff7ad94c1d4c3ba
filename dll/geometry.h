// The pixel sets of the line and the filled ellipse, clipped to a rectangle
// and handed to a callable, so that every way of writing a pixel draws the
// same shape. Coordinates are widened to 64 bits: any pair of 32-bit end
// points or radii is drawn without wrapping, and no walk runs longer than
// the clip rectangle is wide or high.
#ifndef QUIMBREL_GEOMETRY_H
#define QUIMBREL_GEOMETRY_H

#include <windows.h>

#include "walks.h"

namespace geometry {

inline LONGLONG Abs64(LONGLONG v)
{
    return v < 0 ? -v : v;
}

// One axis of a line: start, direction and length, with the clip's
// inclusive range on that axis.
struct LineAxis
{
    LONGLONG a0;
    LONGLONG step;
    LONGLONG len;
    LONGLONG lo;
    LONGLONG hi;
};

// Walks the major axis from pixel to pixel; the minor axis moves when the
// error becomes non-negative (an error of exactly 0 moves it, so the pixels
// depend on the direction the line is given in). The walk starts at the
// first pixel inside the clip on the major axis, with the error that the
// whole walk would have reached there.
template <class Plot>
QUIMBREL_WALK void WalkMajor(const LineAxis &major, const LineAxis &minor, Plot &&plot)
{
    LONGLONG kLo, kHi;
    if (major.step > 0) {
        kLo = major.lo - major.a0;
        kHi = major.hi - major.a0;
    } else {
        kLo = major.a0 - major.hi;
        kHi = major.a0 - major.lo;
    }
    if (kLo < 0)
        kLo = 0;
    if (kHi > major.len)
        kHi = major.len;
    if (kLo > kHi)
        return;

    // After k steps the minor axis has moved m = floor((2·minor·k + major)
    // / (2·major)) times; minor·k fits in 64 bits unsigned.
    LONGLONG m = 0, err = 0;
    if (major.len > 0) {
        ULONGLONG p = (ULONGLONG)minor.len * (ULONGLONG)kLo;
        LONGLONG q = (LONGLONG)(p / (ULONGLONG)major.len);
        LONGLONG r = (LONGLONG)(p % (ULONGLONG)major.len);
        if (2 * r >= major.len) {
            m = q + 1;
            err = 2 * r - 3 * major.len;
        } else {
            m = q;
            err = 2 * r - major.len;
        }
    }
    for (LONGLONG k = kLo; k <= kHi; ++k) {
        LONGLONG b = minor.a0 + minor.step * m;
        if (b >= minor.lo && b <= minor.hi)
            plot(major.a0 + major.step * k, b);
        err += 2 * minor.len;
        if (err >= 0) {
            ++m;
            err -= 2 * major.len;
        }
    }
}

// The line from (x0, y0) to (x1, y1), both ends included: fn(x, y) for
// each of its pixels inside rcClip, in the order of the line.
template <class Fn>
QUIMBREL_WALK void WalkLine(LONG x0, LONG y0, LONG x1, LONG y1, const RECT &rcClip, Fn &&fn)
{
    if (rcClip.left >= rcClip.right || rcClip.top >= rcClip.bottom)
        return;
    LineAxis ax = { x0, x0 < x1 ? 1 : -1, Abs64((LONGLONG)x0 - x1), rcClip.left, (LONGLONG)rcClip.right - 1 };
    LineAxis ay = { y0, y0 < y1 ? 1 : -1, Abs64((LONGLONG)y0 - y1), rcClip.top, (LONGLONG)rcClip.bottom - 1 };
    if (ax.len > ay.len)
        WalkMajor(ax, ay, [&](LONGLONG x, LONGLONG y) { fn((LONG)x, (LONG)y); });
    else
        WalkMajor(ay, ax, [&](LONGLONG y, LONGLONG x) { fn((LONG)x, (LONG)y); });
}

// Radii up to this take the span walk with its decision terms in 64 bits,
// where they cannot overflow; it never takes more than 2·65535 steps.
const LONGLONG kEllipseWalkRadius = 65535;

// a·b in full, as two 64-bit halves, from 32-bit pieces: i686 has no
// 128-bit type.
struct Product128
{
    ULONGLONG hi;
    ULONGLONG lo;
};

inline Product128 Multiply128(ULONGLONG a, ULONGLONG b)
{
    const ULONGLONG a0 = (DWORD)a, a1 = a >> 32, b0 = (DWORD)b, b1 = b >> 32;
    const ULONGLONG p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
    const ULONGLONG mid = (p00 >> 32) + (DWORD)p01 + (DWORD)p10;
    Product128 r = { a1 * b1 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (DWORD)p00 };
    return r;
}

inline bool NotAbove(const Product128 &a, const Product128 &b)
{
    return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo);
}

// The half-width of row dy of the ellipse, |dy| <= ry: the largest h with
// h²·ry² <= rx²·(ry² - dy²), in integers alone, since the MMX walks call
// it between their spans where the x87 is unusable. Both sides need up to
// 124 bits; h·ry and rx² take at most 62.
inline LONGLONG EllipseHalfWidth(LONGLONG rx, LONGLONG ry, LONGLONG dy)
{
    const Product128 limit = Multiply128(rx * rx, (ry - dy) * (ry + dy));
    LONGLONG lo = 0, hi = rx;
    while (lo < hi) {
        const LONGLONG h = lo + (hi - lo + 1) / 2;
        const ULONGLONG w = h * ry;
        if (NotAbove(Multiply128(w, w), limit))
            lo = h;
        else
            hi = h - 1;
    }
    return lo;
}

// The filled ellipse centred on (x0, y0): fn(x, y, n) for each horizontal
// span of n pixels from (x, y), cut to rcClip. Each row is handed over at
// most once: the centre row first, then the rows y0 + y and y0 - y for
// growing y.
template <class Fn>
QUIMBREL_WALK void WalkEllipse(LONG x0, LONG y0, LONG nRx, LONG nRy, const RECT &rcClip, Fn &&fn)
{
    if (!nRx || !nRy || rcClip.left >= rcClip.right || rcClip.top >= rcClip.bottom)
        return;
    const LONGLONG rx = Abs64(nRx), ry = Abs64(nRy);

    // False ends the whole call: the spans only narrow as rows move away
    // from the centre, so once one lies right of the clip, or ends left of
    // it, so does every later one.
    auto span = [&](LONGLONG h, LONGLONG row) -> bool {
        LONGLONG s = x0 - h, n = 2 * h + 1;
        if (s >= rcClip.right)
            return false;
        if (s < rcClip.left) {
            n -= rcClip.left - s;
            s = rcClip.left;
            if (n <= 0)
                return false;
        }
        if (s + n > rcClip.right)
            n = rcClip.right - s;
        if (row >= rcClip.top && row < rcClip.bottom)
            fn((LONG)s, (LONG)row, (LONG)n);
        return true;
    };

    if (rx > kEllipseWalkRadius || ry > kEllipseWalkRadius) {
        // Far beyond any buffer's reach the walk would take billions of
        // steps: take the exact half-width of each row that the clip shows.
        LONGLONG top = (LONGLONG)y0 - ry, bottom = (LONGLONG)y0 + ry;
        if (top < rcClip.top)
            top = rcClip.top;
        if (bottom > (LONGLONG)rcClip.bottom - 1)
            bottom = (LONGLONG)rcClip.bottom - 1;
        for (LONGLONG row = top; row <= bottom; ++row)
            span(EllipseHalfWidth(rx, ry, row - y0), row);
        return;
    }

    const LONGLONG a2 = rx * rx, b2 = ry * ry;
    LONGLONG d1 = 2 * a2 + b2 - 2 * rx * b2;
    LONGLONG d2 = a2 + 2 * b2 - 4 * rx * b2;
    LONGLONG x = rx, y = 0;
    if (!span(rx, y0))
        return;
    bool bPending = false;
    do {
        if (bPending) {
            if (!span(x, (LONGLONG)y0 + y) || !span(x, (LONGLONG)y0 - y))
                return;
            bPending = false;
        }
        // Every row still to come lies above and below the clip.
        if ((LONGLONG)y0 + y >= rcClip.bottom && (LONGLONG)y0 - y < rcClip.top)
            return;
        LONGLONG t;
        if (d1 < 0) {
            ++y;
            t = 4 * a2 * y;
            d1 += t + 2 * a2;
            d2 += t;
            bPending = true;
        } else if (d2 >= 0) {
            --x;
            t = 4 * b2 * x;
            d1 += 2 * b2 - t;
            d2 -= t;
        } else {
            --x;
            ++y;
            t = 4 * a2 * y - 4 * b2 * x;
            d1 += t + 2 * a2;
            d2 += t + 2 * b2;
            bPending = true;
        }
    } while (x >= 0);
}

} // namespace geometry

#endif
