// Rows of sprite-like sources through every blend: runs of alpha 0, 255 and
// other values, which the rows take by short paths four pixels at a time,
// with pixels left over after them. Each pixel must still be what the
// per-pixel model gives: on rows 1 to 12 long with runs starting at every
// offset, on rows of every small width broken at every offset, and on a
// buffer blended onto itself.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include <sstream>

class BlendRuns : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(BlendRuns);

namespace {
// A source alpha of the given kind: transparent, opaque, or between.
BYTE AlphaOfKind(int kind, Rng &rng)
{
    static const BYTE kBetween[] = { 1, 2, 127, 128, 129, 253, 254 };
    if (kind == 0)
        return 0;
    if (kind == 1)
        return 255;
    return rng() % 2 ? kBetween[rng() % sizeof(kBetween)] : (BYTE)(1 + rng() % 254);
}

// A source row of runs of alpha 255, alpha 0 and other alphas, with the
// colour key now and then; the lengths cross every offset of a step of four.
std::vector<QUIMBRELCOLOR> RunRow(Rng &rng, long n, QUIMBRELCOLOR key)
{
    std::vector<QUIMBRELCOLOR> row;
    while ((long)row.size() < n) {
        const long len = 1 + (long)(rng() % 6);
        const unsigned kind = rng() % 4;
        for (long i = 0; i < len && (long)row.size() < n; ++i) {
            const QUIMBRELCOLOR colour = RandomPixel(rng) & 0x00FFFFFFu;
            switch (kind) {
            case 0: row.push_back(0xFF000000u | colour); break;
            case 1: row.push_back(rng() % 2 ? colour : 0); break;
            case 2: row.push_back(RandomPixel(rng)); break;
            default: row.push_back(rng() % 3 ? key : 0xFF000000u | colour); break;
            }
        }
    }
    return row;
}
}

TEST_P(BlendRuns, RunsOfEqualAlphaAtEveryOffset)
{
    // Two rows, each of one kind of alpha with a stretch of another kind
    // laid over it, drawn from and onto columns off the buffers' edges.
    const long kWidth = 20;
    const BYTE kAlphas[] = { 255, 254, 128, 127, 1, 0 };
    IQuimbrel *src = NewBuffer(kWidth, 2);
    IQuimbrel *dst = NewBuffer(kWidth, 2);
    src->SetColorKey(0x00000000);
    ForEachRound(40, 20250117, [&](Rng &rng, int) {
        for (long n = 1; n <= 12; ++n) {
            const long sx = rng() % 4, dx = rng() % 4;
            for (long y = 0; y < 2; ++y) {
                const int base = rng() % 3, over = rng() % 3;
                const long from = rng() % n, to = from + 1 + rng() % (n - from);
                for (long x = 0; x < kWidth; ++x) {
                    const long i = x - sx;
                    const int kind = i >= from && i < to ? over : base;
                    At(src, x, y) = (QUIMBRELCOLOR)AlphaOfKind(kind, rng) << 24 | (rng() & 0xFFFFFFu);
                    At(dst, x, y) = RandomPixel(rng);
                }
            }
            for (const BlendMethod &m : kBlendMethods) {
                for (BYTE alpha : kAlphas) {
                    FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
                    const std::vector<QUIMBRELCOLOR> before = Pixels(dst);
                    SIZE size = { n, 2 };
                    POINT srcPt = { sx, 0 };
                    ASSERT_EQ(S_OK, m.call(dst, src, dx, 0, &size, &srcPt, &size, alpha)) << m.name;
                    int wrong = 0;
                    for (long y = 0; y < 2 && wrong < 3; ++y) {
                        for (long x = 0; x < kWidth && wrong < 3; ++x) {
                            const QUIMBRELCOLOR d = before[y * kWidth + x];
                            const bool drawn = x >= dx && x < dx + n;
                            const QUIMBRELCOLOR s = drawn ? At(src, x - dx + sx, y) : 0;
                            const QUIMBRELCOLOR expected = drawn ? ModelBlend(m.kind, Mmx(), s, d, 0, alpha) : d;
                            if (At(dst, x, y) != expected) {
                                ++wrong;
                                ADD_FAILURE() << m.name << " alpha " << (int)alpha << ", " << n << " pixels from "
                                              << sx << " onto " << dx << ": pixel (" << x << "," << y << ") s "
                                              << Hex(s) << " d " << Hex(d) << ": expected "
                                              << Hex(expected) << " got " << Hex(At(dst, x, y));
                            }
                        }
                    }
                }
            }
        }
    });
    src->Release();
    dst->Release();
}

TEST_P(BlendRuns, RowsOfRunsMatchTheModel)
{
    // Alphas at the ends of the range, where a constant weight makes a run
    // of opaque pixels a copy, a blend or nothing.
    static const BYTE kAlphas[] = { 0, 1, 127, 128, 254, 255 };
    const QUIMBRELCOLOR key = 0xFF00FF00u;
    ForEachRound(40, 20261216, [&](Rng &rng, int) {
        for (long w = 1; w <= 9; ++w) {
            const long h = 2;
            IQuimbrel *src = NewBuffer(w, h);
            IQuimbrel *dst = NewBuffer(w, h);
            src->SetColorKey((long)key);
            for (const BlendMethod &m : kBlendMethods) {
                const BYTE alpha = rng() % 2 ? kAlphas[rng() % sizeof(kAlphas)] : RandomByte(rng);
                std::vector<QUIMBRELCOLOR> s, d;
                for (long y = 0; y < h; ++y) {
                    const std::vector<QUIMBRELCOLOR> row = RunRow(rng, w, key);
                    s.insert(s.end(), row.begin(), row.end());
                    for (long x = 0; x < w; ++x)
                        d.push_back(RandomPixel(rng));
                }
                for (long i = 0; i < w * h; ++i) {
                    At(src, i % w, i / w) = s[i];
                    At(dst, i % w, i / w) = d[i];
                }
                ASSERT_EQ(S_OK, m.call(dst, src, 0, 0, nullptr, nullptr, nullptr, alpha)) << m.name;
                for (long i = 0; i < w * h; ++i) {
                    const QUIMBRELCOLOR expected = ModelBlend(m.kind, Mmx(), s[i], d[i], key, alpha);
                    ASSERT_EQ(Hex(expected), Hex(At(dst, i % w, i / w)))
                        << m.name << " width " << w << " pixel " << i << ": s " << Hex(s[i]) << " d " << Hex(d[i])
                        << " alpha " << (int)alpha;
                }
            }
            src->Release();
            dst->Release();
        }
    });
}

TEST_P(BlendRuns, BufferOntoItselfMatchesTheModel)
{
    // Shifted by less than a row: each pixel read after the pixels before it
    // in the row were written, shifted left, before they are.
    const QUIMBRELCOLOR key = 0xFF00FF00u;
    ForEachRound(20, 20261217, [&](Rng &rng, int) {
        const long w = 1 + (long)(rng() % 12), shift = (long)(rng() % 4) - 2;
        for (const BlendMethod &m : kBlendMethods) {
            const long n = w + 2;
            IQuimbrel *buf = NewBuffer(n, 1);
            buf->SetColorKey((long)key);
            std::vector<QUIMBRELCOLOR> p = RunRow(rng, n, key);
            for (long x = 0; x < n; ++x)
                At(buf, x, 0) = p[x];
            const BYTE alpha = RandomByte(rng);
            POINT from = { 1, 0 };
            SIZE size = { w, 1 };
            ASSERT_EQ(S_OK, m.call(buf, buf, 1 + shift, 0, &size, &from, &size, alpha)) << m.name;
            for (long x = 0; x < w; ++x)
                p[1 + shift + x] = ModelBlend(m.kind, Mmx(), p[1 + x], p[1 + shift + x], key, alpha);
            for (long x = 0; x < n; ++x)
                ASSERT_EQ(Hex(p[x]), Hex(At(buf, x, 0))) << m.name << " width " << w << " shift " << shift
                                                         << " pixel " << x;
            buf->Release();
        }
    });
}
