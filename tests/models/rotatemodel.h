// A reference model of the rotating blits, from the set-up's formulas in
// 64 bits, and the helpers of the rotation tests: pictures read from and
// written to buffers; pixels between guard pages come from guardpages.h.
#ifndef QUIMBREL_TESTS_ROTATEMODEL_H
#define QUIMBREL_TESTS_ROTATEMODEL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "guardpages.h"
#include "quimbrelbase.h"
#include "support.h"

typedef std::vector<QUIMBRELCOLOR> Image;

// The 16.16 sine of the 512-step angle, from the definition.
inline long long TestSin(long long angle)
{
    long long i = angle & 511;
    return (long long)(std::sin(i * 3.141592653589793 / 256) * 65536);
}

inline long long TestCos(long long angle)
{
    return TestSin(angle + 128);
}

// One call's arguments; the optional ones are absent unless set.
struct Request
{
    long x = 0, y = 0;
    bool hasDstSize = false, hasSrcPt = false, hasSrcSize = false, hasCenter = false;
    SIZE dstSize = {};
    POINT srcPt = {};
    SIZE srcSize = {};
    long angle = 0;
    POINT center = {};

    SIZE *DstSize() { return hasDstSize ? &dstSize : nullptr; }
    POINT *SrcPt() { return hasSrcPt ? &srcPt : nullptr; }
    SIZE *SrcSize() { return hasSrcSize ? &srcSize : nullptr; }
    POINT *Center() { return hasCenter ? &center : nullptr; }

    std::string Text() const
    {
        std::ostringstream os;
        os << "at (" << x << ", " << y << ")";
        if (hasDstSize)
            os << " DstSize {" << dstSize.cx << ", " << dstSize.cy << "}";
        if (hasSrcPt)
            os << " SrcPt (" << srcPt.x << ", " << srcPt.y << ")";
        if (hasSrcSize)
            os << " SrcSize {" << srcSize.cx << ", " << srcSize.cy << "}";
        os << " angle " << angle;
        if (hasCenter)
            os << " CenterPt (" << center.x << ", " << center.y << ")";
        return os.str();
    }
};

struct Picture
{
    long w, h;
    Image px;
    QUIMBRELCOLOR At(long x, long y) const { return px[(size_t)y * w + x]; }
};

inline Picture Read(CQuimbrelBase *b)
{
    Picture p = { b->m_nWidth, b->m_nHeight, {} };
    for (long y = 0; y < b->m_nHeight; ++y)
        p.px.insert(p.px.end(), b->m_ppLines[y], b->m_ppLines[y] + b->m_nWidth);
    return p;
}

inline void Write(CQuimbrelBase *b, const Picture &p)
{
    for (long y = 0; y < p.h; ++y)
        for (long x = 0; x < p.w; ++x)
            b->m_ppLines[y][x] = p.At(x, y);
}

inline long long FloorDiv65536(long long v)
{
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

// The rotation as the formulas state it, evaluated pixel by pixel in 64
// bits: the box, its placement and clipping, then for each pixel of the box
// the source position of its offset from the box's centre. Scaled requests
// start at the first drawn pixel and add the truncated steps per column
// and row, as the library's record does.
struct ModelResult
{
    HRESULT hr;
    Picture out;
    long long boxX, boxY, boxW, boxH; // the unclipped box
};

// Each sampled pixel s goes through op(s, d) onto the destination pixel d
// in the walk's order, rows top to bottom and left to right. A null source
// is the destination itself, read as the call has left it so far.
template <class Op>
ModelResult RotateModelWith(const Picture &dst, const RECT &clip, const Picture *pSrc, Request r, Op op)
{
    ModelResult res = { QUIMBRELS_INVALIDPOSITION, dst, 0, 0, 0, 0 };
    const Picture &src = pSrc ? *pSrc : res.out;
    long long dstW = dst.w, dstH = dst.h, srcW = src.w, srcH = src.h;
    bool mx = false, my = false;
    if (r.hasDstSize) {
        if (!r.dstSize.cx || !r.dstSize.cy)
            return res;
        mx = r.dstSize.cx < 0;
        my = r.dstSize.cy < 0;
        dstW = llabs(r.dstSize.cx);
        dstH = llabs(r.dstSize.cy);
    }
    if (r.hasSrcSize) {
        long long v[2] = { llabs(r.srcSize.cx), llabs(r.srcSize.cy) };
        long long ext[2] = { src.w, src.h };
        long long *s[2] = { &srcW, &srcH }, *d[2] = { &dstW, &dstH };
        for (int a = 0; a < 2; ++a) {
            if (v[a] > ext[a]) {
                *s[a] = ext[a];
                if (v[a] == *d[a])
                    *d[a] = ext[a];
            } else if (!v[a]) {
                return res;
            } else {
                *s[a] = v[a];
            }
        }
    }
    long long sx = 0, sy = 0;
    if (r.hasSrcPt) {
        sx = r.srcPt.x;
        sy = r.srcPt.y;
        long long pt[2] = { sx, sy }, ext[2] = { src.w, src.h };
        long long *s[2] = { &srcW, &srcH }, *d[2] = { &dstW, &dstH };
        for (int a = 0; a < 2; ++a)
            if (pt[a] + *s[a] > ext[a]) {
                if (*s[a] == *d[a])
                    *d[a] = ext[a] - pt[a];
                *s[a] = ext[a] - pt[a];
            }
    }
    const long long c = TestCos(r.angle), s = TestSin(r.angle);
    const long long W = (llabs(c * dstW) + llabs(s * dstH) + 0x10000) >> 16;
    const long long H = (llabs(s * dstW) + llabs(c * dstH) + 0x10000) >> 16;
    const long long hw = W / 2, hh = H / 2;
    res.boxW = W, res.boxH = H;
    long long X, Y;
    if (!r.hasCenter) {
        X = r.x + dstW / 2 - hw;
        Y = r.y + dstH / 2 - hh;
    } else {
        long long g = r.x + dstW / 2 - r.center.x, h = r.y + dstH / 2 - r.center.y;
        X = FloorDiv65536(c * g + s * h) + r.center.x - hw;
        Y = FloorDiv65536(c * h - s * g) + r.center.y - hh;
    }
    res.boxX = X, res.boxY = Y;
    // The box cut to the clip rectangle.
    long long x0 = std::max<long long>(X, clip.left), y0 = std::max<long long>(Y, clip.top);
    long long x1 = std::min<long long>(X + W, clip.right), y1 = std::min<long long>(Y + H, clip.bottom);
    if (x0 >= x1 || y0 >= y1)
        return res;
    const bool scaled = !(dstW == srcW && dstH == srcH);
    const long long px0 = x0 - X - hw, py0 = y0 - Y - hh;
    const long long nU0 = c * px0 - s * py0, nV0 = s * px0 + c * py0;
    const long long U0 = (nU0 < 0 ? -1 : 1) * (long long)((unsigned long long)llabs(nU0) * srcW / dstW);
    const long long V0 = (nV0 < 0 ? -1 : 1) * (long long)((unsigned long long)llabs(nV0) * srcH / dstH);
    const long long dudx = c * srcW / dstW, dvdx = s * srcH / dstH;
    const long long dudy = -s * srcW / dstW, dvdy = c * srcH / dstH;
    res.hr = S_OK;
    if (scaled) {
        auto fits = [](long long v) { return v >= LONG_MIN && v <= LONG_MAX; };
        long long w = x1 - x0, h = y1 - y0;
        if ((((unsigned long long)llabs(U0)) >> 32) || (((unsigned long long)llabs(V0)) >> 32) || !fits(dudx * w) ||
            !fits(dvdx * w) || !fits(dudy * h) || !fits(dvdy * h))
            res.hr = QUIMBRELS_ROTATEBLT64BIT;
    }
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            long long u, v;
            if (!scaled) {
                long long px = x - X - hw, py = y - Y - hh;
                u = c * px - s * py;
                v = s * px + c * py;
            } else {
                u = U0 + (x - x0) * dudx + (y - y0) * dudy;
                v = V0 + (x - x0) * dvdx + (y - y0) * dvdy;
            }
            if (mx)
                u = -u;
            if (my)
                v = -v;
            long long col = FloorDiv65536(u + sx * 65536 + srcW * 32768);
            long long row = FloorDiv65536(v + sy * 65536 + srcH * 32768);
            if (col < sx || col >= sx + srcW || row < sy || row >= sy + srcH)
                continue;
            QUIMBRELCOLOR &d = res.out.px[(size_t)y * dst.w + x];
            d = op(src.At((long)col, (long)row), d);
        }
    return res;
}

// RotateBlt, or with bKeyed RotateColorKeyBlt with the source's key.
inline ModelResult RotateModel(const Picture &dst, const RECT &clip, const Picture &src, Request r, bool bKeyed,
                               QUIMBRELCOLOR key)
{
    return RotateModelWith(dst, clip, &src, r, [=](QUIMBRELCOLOR s, QUIMBRELCOLOR d) {
        return bKeyed && s == key ? d : s;
    });
}

// Compares pictures and names the first pixels that differ; false when any
// did.
inline bool SamePicture(const Picture &want, const Picture &got, const std::string &what)
{
    int shown = 0;
    for (long y = 0; y < want.h && shown < 6; ++y)
        for (long x = 0; x < want.w && shown < 6; ++x)
            if (want.At(x, y) != got.At(x, y)) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") expected " << HrText(want.At(x, y))
                              << " got " << HrText(got.At(x, y));
                ++shown;
            }
    return shown == 0;
}

#endif
