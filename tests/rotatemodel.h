// A reference model of the rotating blits: the set-up's formulas worked in
// 64 bits and each destination pixel mapped back into the source directly,
// by multiplication rather than by stepping along the rows.
#ifndef QUIMBREL_TESTS_ROTATEMODEL_H
#define QUIMBREL_TESTS_ROTATEMODEL_H

#include <climits>
#include <cmath>

#include "bltmodel.h"

// sin(i * pi / 256) in 16.16, truncated toward zero, for any integer angle.
inline long long ModelSin(long angle)
{
    const long i = (long)((unsigned long)angle & 511);
    return (long long)(std::sin(i * 3.141592653589793 / 256) * 65536);
}

inline long long ModelCos(long angle)
{
    return ModelSin((long)(((unsigned long)angle + 128) & 511));
}

// The arguments of one rotating call and the two buffers' sizes; a flag
// per optional argument says whether it is passed.
struct RotateRequest
{
    long srcW, srcH; // the source buffer
    long dstW, dstH; // the destination buffer
    RECT clip;
    long x, y;
    bool hasDstSize;
    SIZE dstSize;
    bool hasSrcPt;
    POINT srcPt;
    bool hasSrcSize;
    SIZE srcSize;
    long angle;
    bool hasCenter;
    POINT center;

    SIZE *DstSize() { return hasDstSize ? &dstSize : nullptr; }
    POINT *SrcPt() { return hasSrcPt ? &srcPt : nullptr; }
    SIZE *SrcSize() { return hasSrcSize ? &srcSize : nullptr; }
    POINT *CenterPt() { return hasCenter ? &center : nullptr; }
};

// Where a request draws: the clipped box and the source position of its
// first pixel with the steps along a row and down the box, all 16.16.
struct RotatePlan
{
    bool drawn = false;
    bool wide = false; // the 32.32 walk
    long long boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    long long u = 0, v = 0, dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
    long long minU = 0, minV = 0, maxU = 0, maxV = 0; // whole pixels

    // The source pixel that destination pixel (X, Y) shows.
    bool Sample(long X, long Y, long *sx, long *sy) const
    {
        if (!drawn || X < boxX || Y < boxY || X >= boxX + boxW || Y >= boxY + boxH)
            return false;
        const long long i = X - boxX, j = Y - boxY;
        const long long pu = u + i * dudx + j * dudy, pv = v + i * dvdx + j * dvdy;
        if (pu < minU * 65536 || pu >= maxU * 65536 || pv < minV * 65536 || pv >= maxV * 65536)
            return false;
        *sx = (long)(pu >> 16);
        *sy = (long)(pv >> 16);
        return true;
    }

    HRESULT Result() const
    {
        return !drawn ? (HRESULT)QUIMBRELS_INVALIDPOSITION : wide ? (HRESULT)QUIMBRELS_ROTATEBLT64BIT : S_OK;
    }
};

inline RotatePlan PlanRotation(const RotateRequest &r)
{
    RotatePlan p;
    // The sizes and the source point, settled as for every blit.
    long long dstW = r.dstW, dstH = r.dstH;
    bool mirrorX = false, mirrorY = false;
    if (r.hasDstSize) {
        if (!r.dstSize.cx || !r.dstSize.cy)
            return p;
        mirrorX = r.dstSize.cx < 0;
        mirrorY = r.dstSize.cy < 0;
        dstW = std::llabs(r.dstSize.cx);
        dstH = std::llabs(r.dstSize.cy);
    }
    long long srcW = r.srcW, srcH = r.srcH;
    const auto settle = [](long long v, long long extent, long long &src, long long &dst) {
        if (v > extent) {
            if (v == dst)
                dst = extent;
            src = extent;
            return true;
        }
        src = v;
        return v != 0;
    };
    if (r.hasSrcSize && (!settle(std::llabs(r.srcSize.cx), r.srcW, srcW, dstW) ||
                         !settle(std::llabs(r.srcSize.cy), r.srcH, srcH, dstH)))
        return p;
    long long srcX = 0, srcY = 0;
    if (r.hasSrcPt) {
        srcX = r.srcPt.x;
        srcY = r.srcPt.y;
        if (srcX < 0 || srcY < 0 || srcX >= r.srcW || srcY >= r.srcH)
            return p;
        const auto cut = [](long long point, long long extent, long long &src, long long &dst) {
            if (point + src > extent) {
                if (src == dst)
                    dst = extent - point;
                src = extent - point;
            }
        };
        cut(srcX, r.srcW, srcW, dstW);
        cut(srcY, r.srcH, srcH, dstH);
    }

    // The box that bounds the turned rectangle, and where it goes.
    const long long c = ModelCos(r.angle), s = ModelSin(r.angle);
    const long long W = (std::llabs(c * dstW) + std::llabs(s * dstH) + 0x10000) >> 16;
    const long long H = (std::llabs(s * dstW) + std::llabs(c * dstH) + 0x10000) >> 16;
    const long long hw = W >> 1, hh = H >> 1;
    long long x = r.x + (dstW >> 1) - hw, y = r.y + (dstH >> 1) - hh;
    if (r.hasCenter) {
        const long long g = r.x + (dstW >> 1) - r.center.x, h = r.y + (dstH >> 1) - r.center.y;
        x = ((c * g + s * h) >> 16) + r.center.x - hw;
        y = ((c * h - s * g) >> 16) + r.center.y - hh;
    }

    // Clipping; the cut columns and rows move the first drawn pixel.
    const RECT &k = r.clip;
    if (x >= k.right || y >= k.bottom)
        return p;
    const long long cutX = x < k.left ? k.left - x : 0, cutY = y < k.top ? k.top - y : 0;
    long long w = W - cutX, h = H - cutY;
    x += cutX;
    y += cutY;
    if (w < 1 || h < 1)
        return p;
    w = std::min(w, k.right - x);
    h = std::min(h, k.bottom - y);

    const long long px = cutX - hw, py = cutY - hh;
    const long long nU = c * px - s * py, nV = s * px + c * py;
    long long U = nU, V = nV, dudx = c, dvdx = s, rowU = -s, rowV = c;
    if (dstW != srcW || dstH != srcH) {
        dudx = c * srcW / dstW;
        dvdx = s * srcH / dstH;
        rowU = -s * srcW / dstW;
        rowV = c * srcH / dstH;
        const unsigned long long mu = (unsigned long long)std::llabs(nU) * srcW / dstW;
        const unsigned long long mv = (unsigned long long)std::llabs(nV) * srcH / dstH;
        U = nU < 0 ? -(long long)mu : (long long)mu;
        V = nV < 0 ? -(long long)mv : (long long)mv;
        const auto outside32 = [](long long v) { return v < INT_MIN || v > INT_MAX; };
        p.wide = (mu >> 32) || (mv >> 32) || outside32(dudx * w) || outside32(dvdx * w) || outside32(rowU * h) ||
                 outside32(rowV * h);
    }
    if (mirrorX) {
        U = -U;
        dudx = -dudx;
        rowU = -rowU;
    }
    if (mirrorY) {
        V = -V;
        dvdx = -dvdx;
        rowV = -rowV;
    }
    p.drawn = true;
    p.boxX = x;
    p.boxY = y;
    p.boxW = w;
    p.boxH = h;
    p.u = U + srcX * 65536 + srcW * 32768;
    p.v = V + srcY * 65536 + srcH * 32768;
    p.dudx = dudx;
    p.dvdx = dvdx;
    p.dudy = rowU;
    p.dvdy = rowV;
    p.minU = srcX;
    p.minV = srcY;
    p.maxU = srcX + srcW;
    p.maxV = srcY + srcH;
    return p;
}

// The destination after a call: every pixel the plan samples goes through
// op(sample, destination pixel), in the walk's order (rows top to bottom,
// left to right), so that a buffer drawn onto itself reads what the call
// has already written. src null: the destination is its own source.
template <class Op>
std::vector<QUIMBRELCOLOR> ModelRotation(const RotatePlan &plan, const std::vector<QUIMBRELCOLOR> *src, long srcW,
                                         std::vector<QUIMBRELCOLOR> dst, long dstW, Op op)
{
    const long dstH = (long)(dst.size() / dstW);
    for (long Y = 0; Y < dstH; ++Y)
        for (long X = 0; X < dstW; ++X) {
            long sx, sy;
            if (plan.Sample(X, Y, &sx, &sy)) {
                const std::vector<QUIMBRELCOLOR> &from = src ? *src : dst;
                const QUIMBRELCOLOR s = from[(size_t)sy * (src ? srcW : dstW) + sx];
                dst[(size_t)Y * dstW + X] = op(s, dst[(size_t)Y * dstW + X]);
            }
        }
    return dst;
}

#endif
