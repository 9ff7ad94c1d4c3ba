// Reference models for the blit tests, written from the rules of the blits
// rather than from the walks: where each destination pixel samples the
// source, and what each blend makes of one pixel pair.
#ifndef QUIMBREL_TESTS_BLTMODEL_H
#define QUIMBREL_TESTS_BLTMODEL_H

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <random>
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

// Compares a whole buffer with the image expected and names the first
// pixels that differ; the number that did.
inline int ExpectPixels(IQuimbrel *p, const std::vector<QUIMBRELCOLOR> &expected, const std::string &what)
{
    const std::vector<QUIMBRELCOLOR> got = Pixels(p);
    const long w = Buf(p)->m_nWidth;
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i] && ++wrong <= 3)
            ADD_FAILURE() << what << ": pixel (" << (long)i % w << "," << (long)i / w << ") expected "
                          << Hex(expected[i]) << " got " << Hex(got[i]);
    return wrong;
}

inline std::string ClipText(const RECT &clip)
{
    std::ostringstream os;
    os << " clip " << clip.left << "," << clip.top << "-" << clip.right << "," << clip.bottom;
    return os.str();
}

inline long RandomIn(std::mt19937 &rng, long lo, long hi)
{
    return lo + (long)(rng() % (unsigned)(hi - lo + 1));
}

// A clip rectangle somewhere inside a buffer of w x h.
inline RECT RandomClip(std::mt19937 &rng, long w, long h)
{
    const long left = RandomIn(rng, 0, w - 1), top = RandomIn(rng, 0, h - 1);
    const long right = left + RandomIn(rng, 1, w - left);
    return { left, top, right, top + RandomIn(rng, 1, h - top) };
}

// A random request that needs no settling, since its source rectangle lies
// inside the source: sizes, mirrors, stretches, and a position partly or
// wholly outside the destination.
struct RandomRequest
{
    long sw, sh, dw, dh, x0, y0, srcW, srcH, dstW, dstH, x, y;
    bool mirrorX, mirrorY;

    explicit RandomRequest(std::mt19937 &rng)
    {
        auto in = [&rng](long lo, long hi) { return RandomIn(rng, lo, hi); };
        sw = in(1, 24);
        sh = in(1, 24);
        dw = in(1, 32);
        dh = in(1, 32);
        x0 = in(0, sw - 1);
        y0 = in(0, sh - 1);
        srcW = in(1, sw - x0);
        srcH = in(1, sh - y0);
        const bool stretch = rng() % 2;
        dstW = stretch ? in(1, 40) : srcW;
        dstH = stretch ? in(1, 40) : srcH;
        mirrorX = rng() % 2;
        mirrorY = rng() % 2;
        x = in(-dstW - 2, dw + 1);
        y = in(-dstH - 2, dh + 1);
    }
    SIZE DstSize() const { return { mirrorX ? -dstW : dstW, mirrorY ? -dstH : dstH }; }
    SIZE SrcSize() const { return { srcW, srcH }; }
    POINT SrcPt() const { return { x0, y0 }; }
    Geometry Geo() const { return { x, y, dstW, dstH, x0, y0, srcW, srcH, mirrorX, mirrorY }; }
    std::string Text(const RECT &clip) const
    {
        const SIZE ds = DstSize();
        std::ostringstream os;
        os << sw << "x" << sh << " (" << x0 << "," << y0 << " " << srcW << "x" << srcH << ") to " << dw << "x" << dh
           << " at " << x << "," << y << " " << ds.cx << "x" << ds.cy << ClipText(clip);
        return os.str();
    }
};

// Bytes that matter to the weights and the saturations come often.
inline BYTE RandomByte(std::mt19937 &rng)
{
    static const BYTE kEdges[] = { 0, 1, 2, 126, 127, 128, 129, 200, 253, 254, 255 };
    return rng() % 3 ? (BYTE)rng() : kEdges[rng() % sizeof(kEdges)];
}

inline QUIMBRELCOLOR RandomPixel(std::mt19937 &rng)
{
    return (QUIMBRELCOLOR)RandomByte(rng) << 24 | (QUIMBRELCOLOR)RandomByte(rng) << 16 |
           (QUIMBRELCOLOR)RandomByte(rng) << 8 | RandomByte(rng);
}

// A weighted blend with any weight w of 0..256: (s * w + d * (256 - w)) >> 8
// in blue, green and red; the alpha byte likewise in the MMX class and 0 in
// the portable one.
inline QUIMBRELCOLOR ModelWeighted(QUIMBRELCOLOR s, QUIMBRELCOLOR d, int w, bool mmx)
{
    QUIMBRELCOLOR out = 0;
    for (int i = 0; i < (mmx ? 4 : 3); ++i) {
        const int sv = (s >> (8 * i)) & 0xFF, dv = (d >> (8 * i)) & 0xFF;
        out |= (QUIMBRELCOLOR)((sv * w + dv * (256 - w)) >> 8) << (8 * i);
    }
    return out;
}

// Checks a method that changes pixels in place against the plain primitive
// of the same shape, on two buffers of one size under the same random clip:
// the pixels plainCall(plain, ink) inks become model(before) in p, no other
// pixel changes, and the two results agree unless the method skips the call.
template <class PlainCall, class Call, class Model>
void ExpectOnThePlainShape(IQuimbrel *plain, IQuimbrel *p, std::mt19937 &rng, PlainCall plainCall, Call call,
                           Model model, bool skipped, const std::string &what)
{
    const QUIMBRELCOLOR kBack = 0x5A5A5A5Au, kInk = 0xA5A5A5A5u;
    FillWith(plain, [](long, long) { return kBack; });
    FillWith(p, [&rng](long, long) { return RandomPixel(rng); });
    RECT clip = RandomClip(rng, Buf(p)->m_nWidth, Buf(p)->m_nHeight);
    ASSERT_EQ(S_OK, plain->SetClipRect(&clip));
    ASSERT_EQ(S_OK, p->SetClipRect(&clip));
    const std::vector<QUIMBRELCOLOR> before = Pixels(p);
    const HRESULT plainHr = plainCall(plain, (long)kInk);
    const HRESULT hr = call(p);
    const std::string text = what + ClipText(clip);
    EXPECT_EQ(Hex(skipped ? S_OK : plainHr), Hex(hr)) << text;
    const std::vector<QUIMBRELCOLOR> inked = Pixels(plain);
    std::vector<QUIMBRELCOLOR> expected(before);
    for (size_t i = 0; i < expected.size(); ++i)
        if (inked[i] == kInk && !skipped)
            expected[i] = model(before[i]);
    ExpectPixels(p, expected, text);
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

// Pixels worked out from the tables by hand, with a source key of
// 0xFF000000.
struct HandWorkedBlend
{
    const char *what;
    BlendKind kind;
    QUIMBRELCOLOR s, d;
    BYTE alpha;
    QUIMBRELCOLOR x86, mmx;
};

inline const HandWorkedBlend kHandWorkedBlends[] = {
    { "alpha 0 keeps the colour", kAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x00102030u, 0x80102030u },
    { "alpha 255 gives the source", kAlphaBlend, 0x7F405060u, 0x80102030u, 255, 0x00405060u, 0x7F405060u },
    { "alpha 128 weighs 129", kAlphaBlend, 0xFFFFFFFFu, 0x00000000u, 128, 0x00808080u, 0x80808080u },
    { "alpha 127 weighs 127", kAlphaBlend, 0xFFFFFFFFu, 0x00000000u, 127, 0x007E7E7Eu, 0x7E7E7E7Eu },
    { "the key is left", kColorKeyAlphaBlend, 0xFF000000u, 0x44332211u, 200, 0x44332211u, 0x44332211u },
    { "the key's colour with another alpha is blended", kColorKeyAlphaBlend, 0xFE000000u, 0x44FFFFFFu, 255,
      0x00000000u, 0xFE000000u },
    { "adding two opaque pixels", kAddBlend, 0xFF804020u, 0xFF90C0E0u, 0, 0xFEFFFFFFu, 0xFFFFFFFFu },
    { "adding without a carry", kAddBlend, 0x01020304u, 0x10203040u, 0, 0x11223344u, 0x11223344u },
    { "scaled add by alpha 0 changes nothing", kAddAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x80102030u,
      0x80102030u },
    { "scaled add by alpha 128", kAddAlphaBlend, 0xFF808080u, 0x10F01010u, 128, 0x10FF5050u, 0x90FF5050u },
    { "subtracting an opaque source from alpha 0", kSubBlend, 0xFF102030u, 0x00405060u, 0, 0x01303030u,
      0x00303030u },
    { "subtracting more than there is", kSubBlend, 0x00FF00FFu, 0x00104020u, 0, 0x00004000u, 0x00004000u },
    { "scaled subtract by alpha 0 changes nothing", kSubAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x80102030u,
      0x80102030u },
    { "scaled subtract by alpha 255", kSubAlphaBlend, 0x40406080u, 0xFF505050u, 255, 0xFF100000u,
      0xBF100000u },
    { "source alpha 0 keeps the colour", kAlphaChannel, 0x00FFFFFFu, 0x80102030u, 0, 0x00102030u,
      0x80102030u },
    { "source alpha 255 gives the source", kAlphaChannel, 0xFF405060u, 0x80102030u, 0, 0x00405060u,
      0xFF405060u },
    { "source alpha times alpha", kAlphaChannelAlphaBlend, 0xFFFFFFFFu, 0x00000000u, 128, 0x00808080u,
      0x80808080u },
    { "mask with source alpha 0 is left", kAlphaChannelMask, 0x00FFFFFFu, 0x80102030u, 0, 0x80102030u,
      0x80102030u },
    { "mask with source alpha 255 copies", kAlphaChannelMask, 0xFF405060u, 0x80102030u, 0, 0xFF405060u,
      0xFF405060u },
    { "mask with source alpha 128 blends", kAlphaChannelMask, 0x80FFFFFFu, 0x00000000u, 0, 0x00808080u,
      0x40808080u },
    { "masked alpha 254 blends an opaque source by 255", kAlphaChannelMaskAlphaBlend, 0xFFFFFFFFu,
      0x00000000u, 254, 0x00FEFEFEu, 0xFEFEFEFEu },
    { "masked alpha 255 copies an opaque source", kAlphaChannelMaskAlphaBlend, 0xFF405060u, 0x80102030u, 255,
      0xFF405060u, 0xFF405060u },
    { "masked source alpha 1 is left below alpha 255", kAlphaChannelMaskAlphaBlend, 0x01FFFFFFu,
      0x80102030u, 254, 0x80102030u, 0x80102030u },
    { "masked source alpha 1 blends by 1 at alpha 255", kAlphaChannelMaskAlphaBlend, 0x01FFFFFFu,
      0x80102030u, 255, 0x00102030u, 0x7F102030u },
    { "masked source alpha 2 at alpha 255 blends by 2", kAlphaChannelMaskAlphaBlend, 0x02FFFFFFu,
      0x00000000u, 255, 0x00010101u, 0x00010101u },
    { "adding alpha 200 to 100", kAddBlend, 0xC8000000u, 0x64000000u, 0, 0x2C000000u, 0xFF000000u },
    { "subtracting alpha 200 from 100", kSubBlend, 0xC8000000u, 0x64000000u, 0, 0x9C000000u, 0x00000000u },
    { "source alpha 0 with alpha 255 blends by 0", kAlphaChannelAlphaBlend, 0x00FFFFFFu, 0x80102030u, 255,
      0x00102030u, 0x80102030u },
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
