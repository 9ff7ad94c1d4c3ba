// Reference models for the blit tests, written from the rules of the blits
// rather than from the walks: where each destination pixel samples the
// source, and what each blend makes of one pixel pair.
#ifndef QUIMBREL_TESTS_BLTMODEL_H
#define QUIMBREL_TESTS_BLTMODEL_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quimbrelbase.h"

// A request after its sizes and source point are settled: the destination
// rectangle of dstW x dstH at (x, y) samples the source rectangle of
// srcW x srcH at (x0, y0), nearest neighbour by truncation.
struct Geometry
{
    long long x, y, dstW, dstH;
    long long x0, y0, srcW, srcH;
    bool mirrorX, mirrorY;

    // The source pixel that destination pixel (X, Y) shows, before clipping.
    bool Sample(long long X, long long Y, long long *sx, long long *sy) const
    {
        const long long i = X - x, j = Y - y;
        if (i < 0 || j < 0 || i >= dstW || j >= dstH)
            return false;
        const long long di = i * srcW / dstW, dj = j * srcH / dstH;
        *sx = mirrorX ? x0 + srcW - 1 - di : x0 + di;
        *sy = mirrorY ? y0 + srcH - 1 - dj : y0 + dj;
        return true;
    }
};

// An optional argument of a request: a point or a size, or none.
struct Opt
{
    bool set;
    long a, b;
};
constexpr Opt kNone = { false, 0, 0 };
constexpr Opt Of(long a, long b)
{
    return { true, a, b };
}

inline CQuimbrelBase *Buf(IQuimbrel *p)
{
    return CQuimbrelBase::FromInterface(p);
}

inline QUIMBRELCOLOR &At(IQuimbrel *p, long x, long y)
{
    return Buf(p)->m_ppLines[y][x];
}

template <class F>
inline void FillWith(IQuimbrel *p, F f)
{
    CQuimbrelBase *b = Buf(p);
    for (long y = 0; y < b->m_nHeight; ++y)
        for (long x = 0; x < b->m_nWidth; ++x)
            b->m_ppLines[y][x] = f(x, y);
}

inline std::vector<QUIMBRELCOLOR> Pixels(IQuimbrel *p)
{
    CQuimbrelBase *b = Buf(p);
    return std::vector<QUIMBRELCOLOR>(b->m_pBits, b->m_pBits + b->m_nPixels);
}

inline std::string Hex(QUIMBRELCOLOR c)
{
    char sz[12];
    snprintf(sz, sizeof(sz), "%08lX", (unsigned long)c);
    return sz;
}

// The blends, in the order of the interface.
enum BlendKind
{
    kAlphaBlend,
    kColorKeyAlphaBlend,
    kAddBlend,
    kAddAlphaBlend,
    kSubBlend,
    kSubAlphaBlend,
    kAlphaChannel,
    kAlphaChannelAlphaBlend,
    kAlphaChannelMask,
    kAlphaChannelMaskAlphaBlend,
};

typedef HRESULT (*BlendCall)(IQuimbrel *dst, IQuimbrel *src, long x, long y, SIZE *dstSize, POINT *srcPt,
                             SIZE *srcSize, BYTE alpha);

struct BlendMethod
{
    BlendKind kind;
    const char *name;
    BlendCall call;
};

#define QUIMBREL_TEST_BLEND(kind, name)                                                       \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, long x, long y, SIZE *ds, POINT *sp, SIZE *ss, \
                      BYTE) { return d->name(s, x, y, ds, sp, ss); } }
#define QUIMBREL_TEST_ALPHA_BLEND(kind, name)                                                 \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, long x, long y, SIZE *ds, POINT *sp, SIZE *ss, \
                      BYTE a) { return d->name(s, x, y, ds, sp, ss, a); } }

inline const BlendMethod kBlendMethods[] = {
    QUIMBREL_TEST_ALPHA_BLEND(kAlphaBlend, AlphaBlendBlt),
    QUIMBREL_TEST_ALPHA_BLEND(kColorKeyAlphaBlend, ColorKeyAlphaBlendBlt),
    QUIMBREL_TEST_BLEND(kAddBlend, AddBlendBlt),
    QUIMBREL_TEST_ALPHA_BLEND(kAddAlphaBlend, AddAlphaBlendBlt),
    QUIMBREL_TEST_BLEND(kSubBlend, SubBlendBlt),
    QUIMBREL_TEST_ALPHA_BLEND(kSubAlphaBlend, SubAlphaBlendBlt),
    QUIMBREL_TEST_BLEND(kAlphaChannel, AlphaChannelBlt),
    QUIMBREL_TEST_ALPHA_BLEND(kAlphaChannelAlphaBlend, AlphaChannelAlphaBlendBlt),
    QUIMBREL_TEST_BLEND(kAlphaChannelMask, AlphaChannelMaskBlt),
    QUIMBREL_TEST_ALPHA_BLEND(kAlphaChannelMaskAlphaBlend, AlphaChannelMaskAlphaBlendBlt),
};

// One pixel of a blend, byte by byte as the tables state it: the colour
// bytes alike in both classes, the alpha byte by the class's own table.
inline QUIMBRELCOLOR ModelBlend(BlendKind kind, bool mmx, QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR key,
                                BYTE alpha)
{
    auto byte = [](QUIMBRELCOLOR v, int i) -> int { return (v >> (8 * i)) & 0xFF; };
    auto weight = [](int v) { return v + (v >> 7); };
    auto mix = [](int sv, int dv, int x) { return (sv * x + dv * (256 - x)) >> 8; };
    const int c = weight(alpha), sA = byte(s, 3), dA = byte(d, 3), a = weight(sA), w = (a * c) >> 8;

    int weightUsed = -1; // the weighted blend's weight, or -1 for add and subtract
    switch (kind) {
    case kAlphaBlend:
        weightUsed = c;
        break;
    case kColorKeyAlphaBlend:
        if (s == key)
            return d;
        weightUsed = c;
        break;
    case kAlphaChannel:
        weightUsed = a;
        break;
    case kAlphaChannelAlphaBlend:
        weightUsed = w;
        break;
    case kAlphaChannelMask:
        if (sA == 255)
            return s;
        if (sA == 0)
            return d;
        weightUsed = a;
        break;
    case kAlphaChannelMaskAlphaBlend:
        if (w == 256)
            return s;
        if (w == 0)
            return d;
        weightUsed = w;
        break;
    default:
        break;
    }

    QUIMBRELCOLOR out = 0;
    for (int i = 0; i < 4; ++i) {
        const int sv = byte(s, i), dv = byte(d, i), k = (sv * c) >> 8;
        int v = 0;
        if (weightUsed >= 0) {
            v = (i < 3 || mmx) ? mix(sv, dv, weightUsed) : 0;
        } else if (i < 3 || mmx) {
            switch (kind) {
            case kAddBlend: v = std::min(dv + sv, 255); break;
            case kAddAlphaBlend: v = std::min(dv + k, 255); break;
            case kSubBlend: v = std::max(dv - sv, 0); break;
            default: v = std::max(dv - k, 0); break;
            }
        } else {
            switch (kind) {
            case kAddBlend: v = (dA + sA) & 0xFF; break;
            case kSubBlend: v = (dA - sA) & 0xFF; break;
            default: v = dA; break;
            }
        }
        out |= (QUIMBRELCOLOR)v << (8 * i);
    }
    return out;
}

#endif
