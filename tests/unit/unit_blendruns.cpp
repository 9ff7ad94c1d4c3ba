// Short rows of sprite-like sources: runs of alpha 0, 255 and other values
// starting at every offset of rows 1 to 12 long, through every blend. The
// rows take short paths for whole runs of equal alpha, and pixels left over
// after the runs; each pixel must still be what the per-pixel model gives.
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
