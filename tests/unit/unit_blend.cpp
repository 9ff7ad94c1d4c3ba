/*
 * Checks each blend method against the per-pixel ModelBlend in both implementation modes: on
 * hand-worked pixels, on random rows with a colour key and near misses of it, on random geometry
 * with clipping, and on a row blended onto itself. Failure counts are capped so that one bad
 * method cannot flood the log.
 */
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include <sstream>

class Blend : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(Blend);

namespace {
// Indexes kBlendMethods directly by kind, so the table must list its methods in BlendKind order.
const BlendMethod &MethodOf(BlendKind kind)
{
    return kBlendMethods[kind];
}
}

TEST_P(Blend, HandWorkedPixels)
{
    // The model must agree with the hand-worked pixels too.
    for (const HandWorkedBlend &c : kHandWorkedBlends) {
        // Each case carries a separate expected colour per mode, and Mmx() chooses which one
        // applies.
        const QUIMBRELCOLOR expected = Mmx() ? c.mmx : c.x86;
        // Checking the model first shows whether the model or the method is wrong when the buffer
        // check fails.
        EXPECT_EQ(Hex(expected), Hex(ModelBlend(c.kind, Mmx(), c.s, c.d, 0xFF000000u, c.alpha)))
            << "model: " << c.what;
        // Both buffers hold one colour throughout, so every destination pixel must come out as the
        // same expected value.
        IQuimbrel *src = NewBuffer(3, 2, c.s);
        IQuimbrel *dst = NewBuffer(3, 2, c.d);
        const BlendMethod &m = MethodOf(c.kind);
        EXPECT_EQ(S_OK, m.call(dst, src, 0, 0, nullptr, nullptr, nullptr, c.alpha)) << m.name;
        for (QUIMBRELCOLOR got : Pixels(dst))
            EXPECT_EQ(Hex(expected), Hex(got)) << m.name << ": " << c.what;
        src->Release();
        dst->Release();
    }
}

TEST_P(Blend, RandomPixelsMatchTheModel)
{
    // Each round draws a fresh row of pixel pairs, a colour key taken from
    // the row (and near misses of it), and an Alpha.
    const long n = 509;
    IQuimbrel *src = NewBuffer(n, 1);
    IQuimbrel *dst = NewBuffer(n, 1);
    ForEachRound(48, 20240611, [&](Rng &rng, int) {
        for (const BlendMethod &m : kBlendMethods) {
            std::vector<QUIMBRELCOLOR> s(n), d(n);
            for (long i = 0; i < n; ++i) {
                s[i] = RandomPixel(rng);
                d[i] = RandomPixel(rng);
            }
            // Taking the key from the row guarantees that at least one pixel matches it exactly.
            const QUIMBRELCOLOR key = s[rng() % n];
            for (long i = 0; i < n; i += 7)
                s[i] = i % 2 ? key : key ^ (0x01000000u << (rng() % 8));
            const BYTE alpha = RandomByte(rng);
            src->SetColorKey((long)key);
            for (long i = 0; i < n; ++i) {
                At(src, i, 0) = s[i];
                At(dst, i, 0) = d[i];
            }
            ASSERT_EQ(S_OK, m.call(dst, src, 0, 0, nullptr, nullptr, nullptr, alpha)) << m.name;
            int wrong = 0;
            // Checking stops after five wrong pixels to keep the failure output short.
            for (long i = 0; i < n && wrong < 5; ++i) {
                const QUIMBRELCOLOR expected = ModelBlend(m.kind, Mmx(), s[i], d[i], key, alpha);
                if (At(dst, i, 0) != expected) {
                    ++wrong;
                    ADD_FAILURE() << m.name << " pixel " << i << ": s " << Hex(s[i]) << " d " << Hex(d[i]) << " key "
                                  << Hex(key) << " alpha " << (int)alpha << ": expected " << Hex(expected) << " got "
                                  << Hex(At(dst, i, 0));
                }
            }
        }
    });
    src->Release();
    dst->Release();
}

TEST_P(Blend, RandomRequestsMatchTheModel)
{
    // Seeded random geometry: sizes, mirrors, stretches, clips and positions
    // partly outside, each blend applied to the sample the rules name. The
    // source rectangle always lies inside the source, so the request needs
    // no settling.
    ForEachRound(300, 977, [&](Rng &rng, int) {
        // Picks one of the first ten entries of kBlendMethods, so the table needs at least ten.
        const BlendMethod &m = kBlendMethods[rng() % 10];
        const RandomRequest rq(rng);
        const long dw = rq.dw, dh = rq.dh;
        const BYTE alpha = RandomByte(rng);

        IQuimbrel *src = NewBuffer(rq.sw, rq.sh);
        IQuimbrel *dst = NewBuffer(dw, dh);
        FillWith(src, [&rng](long, long) { return RandomPixel(rng); });
        FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
        const QUIMBRELCOLOR key = At(src, RandomIn(rng, 0, rq.sw - 1), RandomIn(rng, 0, rq.sh - 1));
        src->SetColorKey((long)key);
        RECT clip = RandomClip(rng, dw, dh);
        ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        // Kept to predict the pixels that the call must leave alone.
        const std::vector<QUIMBRELCOLOR> before = Pixels(dst);

        SIZE dstSize = rq.DstSize(), srcSize = rq.SrcSize();
        POINT srcPt = rq.SrcPt();
        const Geometry geo = rq.Geo();
        // any records whether some pixel inside the clip has a source sample; when none does, the
        // call must return QUIMBRELS_INVALIDPOSITION instead of S_OK.
        bool any = false;
        for (long Y = clip.top; Y < clip.bottom; ++Y)
            for (long X = clip.left; X < clip.right; ++X) {
                long long sx, sy;
                any = any || geo.Sample(X, Y, &sx, &sy);
            }
        const HRESULT hr = m.call(dst, src, rq.x, rq.y, &dstSize, &srcPt, &srcSize, alpha);
        std::ostringstream what;
        what << m.name << ": " << rq.Text(clip) << " alpha " << (int)alpha;
        EXPECT_EQ(any ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION, hr) << what.str();
        int wrong = 0;
        for (long Y = 0; Y < dh && wrong < 3; ++Y) {
            for (long X = 0; X < dw && wrong < 3; ++X) {
                const QUIMBRELCOLOR d = before[Y * dw + X];
                long long sx, sy;
                QUIMBRELCOLOR expected = d;
                // A pixel changes only inside the clip and only where the geometry maps it to a
                // source sample; everywhere else it keeps its old value.
                if (X >= clip.left && X < clip.right && Y >= clip.top && Y < clip.bottom &&
                    geo.Sample(X, Y, &sx, &sy))
                    expected = ModelBlend(m.kind, Mmx(), At(src, (long)sx, (long)sy), d, key, alpha);
                if (At(dst, X, Y) != expected) {
                    ++wrong;
                    ADD_FAILURE() << what.str() << ": pixel (" << X << "," << Y << ") expected " << Hex(expected)
                                  << " got " << Hex(At(dst, X, Y));
                }
            }
        }
        src->Release();
        dst->Release();
    });
}

TEST_P(Blend, ABlendOfItselfReadsWhatItWrote)
{
    // One row shifted right onto itself: every pixel blends with its left
    // neighbour as this call left it.
    IQuimbrel *p = NewBuffer(16, 1);
    std::mt19937 rng(5);
    FillWith(p, [&rng](long, long) { return RandomPixel(rng); });
    std::vector<QUIMBRELCOLOR> expected = Pixels(p);
    // Built left to right from already updated values, so pixel x blends with the result at x - 1;
    // for example, expected[2] uses the new expected[1].
    for (long x = 1; x < 16; ++x)
        expected[x] = ModelBlend(kAlphaBlend, Mmx(), expected[x - 1], expected[x], 0, 100);
    SIZE size = { 15, 1 };
    // Fifteen pixels placed at column 1 cover columns 1 to 15, the same pixels the model loop
    // rewrites.
    ASSERT_EQ(S_OK, p->AlphaBlendBlt(p, 1, 0, &size, nullptr, &size, 100));
    EXPECT_EQ(expected, Pixels(p));
    p->Release();
}
