// The blends hand whole rows to runs that take four pixels at a time and
// short paths for runs of alpha 255 and 0: rows of every small width made
// of such runs, broken at every offset, must give the pixel-by-pixel
// result of the model, and so must a buffer blended onto itself.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

class BlendRuns : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(BlendRuns);

namespace {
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
