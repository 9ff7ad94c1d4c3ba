// Mirrored and stretched rows of every blit and blend against the pixel by
// pixel visit: each destination pixel, rows top down and left to right,
// gets the method's one-pixel result of its sample as the source holds it
// at that moment, which for a buffer drawn onto itself may already be drawn.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include <cstdlib>

class BlitRows : public ModeTest
{
protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        m_pOneSrc = NewBuffer(1, 1);
        m_pOneDst = NewBuffer(1, 1);
    }
    void TearDown() override
    {
        if (m_pOneSrc)
            m_pOneSrc->Release();
        if (m_pOneDst)
            m_pOneDst->Release();
        ModeTest::TearDown();
    }

    // The method's result for one pixel pair.
    QUIMBRELCOLOR OnePixel(const BlendMethod &m, QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR key, BYTE alpha)
    {
        At(m_pOneSrc, 0, 0) = s;
        At(m_pOneDst, 0, 0) = d;
        m_pOneSrc->SetColorKey((long)key);
        EXPECT_EQ(S_OK, m.call(m_pOneDst, m_pOneSrc, 0, 0, nullptr, nullptr, nullptr, alpha)) << m.name;
        return At(m_pOneDst, 0, 0);
    }

    // What the visit leaves in dst (the buffer itself when src is dst).
    std::vector<QUIMBRELCOLOR> Visited(const BlendMethod &m, IQuimbrel *dst, IQuimbrel *src, const Geometry &g,
                                       BYTE alpha)
    {
        std::vector<QUIMBRELCOLOR> out = Pixels(dst);
        const long w = Buf(dst)->m_nWidth, h = Buf(dst)->m_nHeight, sw = Buf(src)->m_nWidth;
        const QUIMBRELCOLOR key = Buf(src)->m_ColorKey;
        std::vector<QUIMBRELCOLOR> from = Pixels(src);
        std::vector<QUIMBRELCOLOR> &read = src == dst ? out : from;
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                long long sx, sy;
                if (g.Sample(x, y, &sx, &sy))
                    out[y * w + x] = OnePixel(m, read[sy * sw + sx], out[y * w + x], key, alpha);
            }
        return out;
    }

    IQuimbrel *m_pOneSrc = nullptr, *m_pOneDst = nullptr;
};
INSTANTIATE_FOR_BOTH_MODES(BlitRows);

namespace {
#define QUIMBREL_TEST_BLIT(name)                                                                             \
    { kAlphaBlend, #name, [](IQuimbrel *d, IQuimbrel *s, long x, long y, SIZE *ds, POINT *sp, SIZE *ss, BYTE) { \
          return d->name(s, x, y, ds, sp, ss);                                                                \
      } }

// The plain blits beside the blends.
const BlendMethod kBlits[] = {
    QUIMBREL_TEST_BLIT(Blt),
    QUIMBREL_TEST_BLIT(ColorKeyBlt),
    QUIMBREL_TEST_BLIT(RGBToAlphaBlt),
    QUIMBREL_TEST_BLIT(RToAlphaBlt),
    QUIMBREL_TEST_BLIT(GToAlphaBlt),
    QUIMBREL_TEST_BLIT(BToAlphaBlt),
    QUIMBREL_TEST_BLIT(AlphaToAlphaBlt),
    { kAlphaBlend, "ColorKeyToColorBlt",
      [](IQuimbrel *d, IQuimbrel *s, long x, long y, SIZE *ds, POINT *sp, SIZE *ss, BYTE) {
          return d->ColorKeyToColorBlt(s, x, y, ds, sp, ss, (long)0x80123456u);
      } },
};

template <class F>
void ForEachMethod(F f)
{
    for (const BlendMethod &m : kBlits)
        f(m);
    for (const BlendMethod &m : kBlendMethods)
        f(m);
}

// Runs of opaque, transparent and keyed pixels among random ones, at
// every offset, so that the runs of four and of two of the blends meet
// every mixture.
void FillSprites(IQuimbrel *p, Rng &rng, QUIMBRELCOLOR key)
{
    FillWith(p, [&](long, long) {
        switch (rng() % 6) {
        case 0:
            return 0xFF000000u | (QUIMBRELCOLOR)(rng() & 0xFFFFFF);
        case 1:
            return (QUIMBRELCOLOR)(rng() & 0xFFFFFF);
        case 2:
            return key;
        default:
            return RandomPixel(rng);
        }
    });
}

// A request: destination size (negative mirrors) from a source rectangle.
struct RowCase
{
    const char *what;
    long srcW, srcH, dstW, dstH;
};

std::vector<RowCase> RowCases(long n)
{
    return {
        { "mirrored", n, 3, -n, 3 },
        { "mirrored, upside down", n, 3, -n, -3 },
        { "stretched twice", (n + 1) / 2, 2, n, 4 },
        { "stretched by 3/2", (2 * n + 2) / 3, 2, n, 3 },
        { "shrunk", n + n / 2 + 1, 4, n, 3 },
        { "stretched and mirrored", (n + 1) / 2, 2, -n, 5 },
        { "rows repeated, columns kept", n, 2, n, 5 },
    };
}
}

TEST_P(BlitRows, MirroredAndStretchedRowsMatchThePixelVisit)
{
    // Every small width, and widths about the walks' chunks of 512 pixels;
    // at x = -1 the clipper cuts the first column.
    const long widths[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 511, 512, 513, 1030 };
    ForEachRound(2, 20240917, [&](Rng &rng, int round) {
        for (long n : widths)
            for (const RowCase &c : RowCases(n)) {
                const long x = round && n > 1 ? -1 : 1;
                IQuimbrel *src = NewBuffer(c.srcW + 2, c.srcH + 1), *dst = NewBuffer(n + 3, 6);
                const QUIMBRELCOLOR key = RandomPixel(rng);
                src->SetColorKey((long)key);
                const Geometry g = { x, 1, std::abs(c.dstW), std::abs(c.dstH), 1, 1, c.srcW, c.srcH, c.dstW < 0,
                                     c.dstH < 0 };
                ForEachMethod([&](const BlendMethod &m) {
                    FillSprites(src, rng, key);
                    FillSprites(dst, rng, key);
                    const BYTE alpha = RandomByte(rng);
                    const std::vector<QUIMBRELCOLOR> expected = Visited(m, dst, src, g, alpha);
                    SIZE ds = { c.dstW, c.dstH }, ss = { c.srcW, c.srcH };
                    POINT sp = { 1, 1 };
                    ASSERT_EQ(S_OK, m.call(dst, src, x, 1, &ds, &sp, &ss, alpha)) << m.name;
                    std::ostringstream what;
                    what << m.name << " " << c.what << " width " << n << " at " << x;
                    ExpectPixels(dst, expected, what.str());
                });
                src->Release();
                dst->Release();
            }
    });
}

TEST_P(BlitRows, BufferDrawnOntoItselfKeepsTheOrderOfVisits)
{
    // Source and destination rectangles in one buffer, overlapping within
    // rows or across them, mirrored and stretched.
    const struct
    {
        const char *what;
        long sx, sy, srcW, srcH, x, y, dstW, dstH;
    } cases[] = {
        { "mirrored onto itself", 0, 0, 12, 4, 0, 0, -12, 4 },
        { "mirrored, shifted right", 0, 0, 12, 4, 3, 0, -12, 4 },
        { "mirrored, shifted left", 4, 1, 12, 4, 1, 1, -12, 4 },
        { "mirrored, a row down", 0, 0, 12, 4, 2, 1, -12, 4 },
        { "stretched onto itself", 0, 0, 7, 3, 0, 0, 14, 6 },
        { "stretched, shifted right", 2, 0, 7, 3, 5, 0, 14, 5 },
        { "stretched, a row down", 0, 0, 8, 3, 1, 1, 16, 5 },
        { "rows repeated, a row down", 0, 0, 12, 3, 0, 1, 12, 6 },
        { "shrunk, shifted left", 3, 0, 16, 6, 0, 0, 9, 4 },
        { "stretched and mirrored, shifted", 1, 1, 8, 3, 4, 0, -16, 7 },
    };
    ForEachRound(3, 20240918, [&](Rng &rng, int) {
        for (const auto &c : cases) {
            IQuimbrel *p = NewBuffer(24, 8);
            const QUIMBRELCOLOR key = RandomPixel(rng);
            p->SetColorKey((long)key);
            const Geometry g = { c.x, c.y, std::abs(c.dstW), std::abs(c.dstH), c.sx, c.sy, c.srcW, c.srcH,
                                 c.dstW < 0, c.dstH < 0 };
            ForEachMethod([&](const BlendMethod &m) {
                FillSprites(p, rng, key);
                const BYTE alpha = RandomByte(rng);
                const std::vector<QUIMBRELCOLOR> expected = Visited(m, p, p, g, alpha);
                SIZE ds = { c.dstW, c.dstH }, ss = { c.srcW, c.srcH };
                POINT sp = { c.sx, c.sy };
                ASSERT_EQ(S_OK, m.call(p, p, c.x, c.y, &ds, &sp, &ss, alpha)) << m.name;
                ExpectPixels(p, expected, std::string(m.name) + " " + c.what);
            });
            p->Release();
        }
    });
}
