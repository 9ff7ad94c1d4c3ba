// The rule transitions and their set-up: the weight table, the rule scan,
// the grey table, and the three methods against a model of the per-pixel
// rule in both classes.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include "bltstate.h"
#include "graytable.h"
#include "rulescan.h"

#include <climits>
#include <sstream>

namespace {
// The weight of rule level i, from the rules as stated: the front t on the
// scale of weighted levels; the source in full at or above it, the
// destination v or more below it, a straight ramp between.
int ModelWeight(int phase, int vague, int i)
{
    // phase is read as unsigned 16 bits and nudged so 65535 becomes 65536, letting the front reach
    // v + 256 exactly; a vague of 0 is treated as 1, a hard edge. Level i is scaled the same way,
    // 255 to 256. Worked: phase 0x8000, vague 64 gives p 32769 and t = 32769 * 320 / 65536 = 160;
    // level 128 scales to 129, e = 31, weight 256 - 31 * 256 / 64 = 132.
    const long long P = (unsigned short)phase, p = P + (P >> 15), v = vague ? vague : 1;
    const long long t = p * (v + 256) / 65536, e = t - (i + (i >> 7));
    // e at or below zero means the front has passed this level, so the source counts in full;
    // phase 0 gives t 0, so every level weighs 256.
    if (e <= 0)
        return 256;
    // At phase 65535, t = v + 256 and level 255 scales to 256, so e = v there and every level
    // weighs 0.
    if (e >= v)
        return 0;
    return (int)(256 - e * 256 / v);
}

// Values index kTransMethods, so the enum order must match the table's.
enum TransKindCase
{
    kRulePlain,
    kRuleColorKey,
    kRuleAlphaChannel,
};

// One signature shared by the three methods, so each test can loop over them through a table.
typedef HRESULT (*TransCall)(IQuimbrel *dst, IQuimbrel *src, long x, long y, SIZE *dstSize, POINT *srcPt,
                             SIZE *srcSize, IQuimbrel *rule, short phase, BYTE vague, long flags);

struct TransMethod
{
    TransKindCase kind;
    const char *name;
    TransCall call;
};

// Builds a table entry from a method name: the name as a string for messages, and a capture-free
// lambda, which converts to TransCall, forwarding every argument to that method.
#define QUIMBREL_TEST_TRANS(kind, name)                                                               \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, long x, long y, SIZE *ds, POINT *sp, SIZE *ss, IQuimbrel *r, \
                      short p, BYTE v, long f) { return d->name(s, x, y, ds, sp, ss, r, p, v, f); } }

const TransMethod kTransMethods[] = {
    QUIMBREL_TEST_TRANS(kRulePlain, UniversalTransBlt),
    QUIMBREL_TEST_TRANS(kRuleColorKey, UniversalTransColorKeyBlt),
    QUIMBREL_TEST_TRANS(kRuleAlphaChannel, UniversalTransAlphaChannelBlt),
};
#undef QUIMBREL_TEST_TRANS

// One destination pixel given the weight of its rule level.
QUIMBRELCOLOR ModelTrans(TransKindCase kind, bool mmx, QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR key,
                         int weight)
{
    // The key test compares all 32 bits, so a pixel with the key's colour but another alpha is
    // blended like any other.
    if (kind == kRuleColorKey && s == key)
        return d;
    int w = weight;
    // The rule weight is scaled by source alpha, mapped first 255 to 256 and 128 to 129. Worked:
    // alpha 128 at weight 132 gives 129 * 132 >> 8 = 66; alpha 1 at 132 gives 132 >> 8 = 0, which
    // leaves the destination.
    if (kind == kRuleAlphaChannel) {
        const int a = (int)(s >> 24);
        w = ((a + (a >> 7)) * weight) >> 8;
    }
    // The two end weights skip the blend: 256 copies the source with its alpha and 0 leaves the
    // destination, identical in both modes.
    if (w == 256)
        return s;
    if (w == 0)
        return d;
    // Weights between go through ModelWeighted with the mode; the hand-worked pixels expect the
    // portable path to write alpha 0 and the MMX path to blend it.
    return ModelWeighted(s, d, w, mmx);
}

}

TEST(TransTable, WorkedExamples)
{
    struct Range
    {
        int from, to;
        DWORD weight;
    };
    struct Case
    {
        short phase;
        BYTE vague;
        std::vector<Range> ranges;
    };
    // Only the listed levels are checked; gaps between ranges go unchecked. Phase -1 becomes
    // 0xFFFF through the WORD cast. In the 0x4000, 255 case t = 16384 * 511 / 65536 = 127, so
    // level 0 has e 127 and weight 256 - 127 * 256 / 255 = 129.
    const Case cases[] = {
        { 0, 0, { { 0, 255, 256 } } },
        { 0, 255, { { 0, 255, 256 } } },
        { -1, 0, { { 0, 255, 0 } } },
        { -1, 1, { { 0, 255, 0 } } },
        { -1, 64, { { 0, 255, 0 } } },
        { -1, 255, { { 0, 255, 0 } } },
        { (short)0x8000, 64, { { 0, 96, 0 }, { 97, 97, 4 }, { 128, 128, 132 }, { 159, 255, 256 } } },
        { (short)0x8000, 0, { { 0, 127, 0 }, { 128, 255, 256 } } },
        { (short)0x8000, 1, { { 0, 127, 0 }, { 128, 255, 256 } } },
        { 0x4000, 255, { { 0, 0, 129 }, { 64, 64, 193 }, { 127, 255, 256 } } },
    };
    for (const Case &c : cases) {
        TRANSTABLE tt;
        CQuimbrelBase::MakeTransTable(tt, (WORD)c.phase, c.vague);
        for (const Range &r : c.ranges)
            for (int i = r.from; i <= r.to; ++i)
                EXPECT_EQ(r.weight, tt.dwWeight[i]) << "phase " << c.phase << " vague " << (int)c.vague
                                                    << " level " << i;
    }
}

TEST(TransTable, MatchesTheModelAcrossPhasesAndSoftness)
{
    // Every phase at the hardest and softest edges, every softness on a
    // spread of phases.
    auto check = [](int phase, int vague) {
        TRANSTABLE tt;
        CQuimbrelBase::MakeTransTable(tt, (WORD)phase, (BYTE)vague);
        for (int i = 0; i < 256; ++i)
            if (tt.dwWeight[i] != (DWORD)ModelWeight(phase, vague, i)) {
                // Reporting only the first wrong level and returning false makes one faulty table
                // add a single failure and stops the loops below.
                ADD_FAILURE() << "phase " << phase << " vague " << vague << " level " << i << ": expected "
                              << ModelWeight(phase, vague, i) << " got " << tt.dwWeight[i];
                return false;
            }
        return true;
    };
    // Every phase at vague 0 and 255; then every vague at phases 0, 251, 502 and so on, 262 phases
    // each.
    for (int vague : { 0, 255 })
        for (int phase = 0; phase < 65536; ++phase)
            if (!check(phase, vague))
                return;
    for (int vague = 0; vague < 256; ++vague)
        for (int phase = 0; phase < 65536; phase += 251)
            if (!check(phase, vague))
                return;
}

TEST(GrayTable, HoldsEveryGreyWithAlphaZero)
{
    EXPECT_EQ(Hex(0), Hex(g_GrayTable[0]));
    EXPECT_EQ(Hex(0x00808080u), Hex(g_GrayTable[128]));
    EXPECT_EQ(Hex(0x00FFFFFFu), Hex(g_GrayTable[255]));
    // Each entry repeats its index in the three colour bytes, i * 0x010101, with the top byte 0.
    for (DWORD i = 0; i < 256; ++i)
        ASSERT_EQ(Hex(i * 0x010101u), Hex(g_GrayTable[i])) << "entry " << i;
}

class Trans : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(Trans);

TEST_P(Trans, RuleScanOfADrawnRectangle)
{
    // Drawn at (10, 5), 20 x 8, in a destination 100 wide. Only the two low
    // bits of the flags count.
    struct Case
    {
        long flags;
        RULESCAN expected;
    };
    // nStep is 4 bytes, one pixel, negated for a mirrored row; nSkip moves from where a row's last
    // step leaves the position to the next row's first pixel. Worked, flags 1: from x 29, twenty
    // steps of -4 end at x 9, and the next row down starts at x 29, 100 + 20 pixels on, 480 bytes.
    // Flags 2 starts at row 12 and climbs, so its skip is -(100 + 20) * 4.
    const Case cases[] = {
        { 0, { 10, 5, 4, 320 } },   { 1, { 29, 5, -4, 480 } },   { 2, { 10, 12, 4, -480 } },
        { 3, { 29, 12, -4, -320 } }, { 4, { 10, 5, 4, 320 } },   { 7, { 29, 12, -4, -320 } },
        { LONG_MIN | 1, { 29, 5, -4, 480 } },
    };
    IQuimbrel *dst = NewBuffer(100, 20);
    for (const Case &c : cases) {
        BLTSTATE st = {};
        st.nDstX = 10;
        st.nDstY = 5;
        st.nWidth = 20;
        st.nHeight = 8;
        // Every field starts at -1 so one the scan never sets shows as a mismatch.
        RULESCAN rs = { -1, -1, -1, -1 };
        Buf(dst)->SetupRuleScan(rs, st, c.flags);
        EXPECT_EQ(c.expected.nX, rs.nX) << "flags " << c.flags;
        EXPECT_EQ(c.expected.nY, rs.nY) << "flags " << c.flags;
        EXPECT_EQ(c.expected.nStep, rs.nStep) << "flags " << c.flags;
        EXPECT_EQ(c.expected.nSkip, rs.nSkip) << "flags " << c.flags;
    }
    dst->Release();
}

TEST_P(Trans, HandWorkedPixels)
{
    // A 2 x 1 request on a rule of one level: each case's expected pixel,
    // portable and MMX.
    struct Case
    {
        const char *what;
        TransKindCase kind;
        QUIMBRELCOLOR s, d, level;
        short phase;
        BYTE vague;
        QUIMBRELCOLOR x86, mmx;
    };
    const Case cases[] = {
        { "phase 0 copies all 32 bits", kRulePlain, 0x12345678u, 0xFFFFFFFFu, 0, 0, 0, 0x12345678u, 0x12345678u },
        { "phase -1 leaves all 32 bits", kRulePlain, 0x12345678u, 0x9ABCDEF0u, 255, -1, 255, 0x9ABCDEF0u,
          0x9ABCDEF0u },
        // Phase 0x8000, vague 64: level 128 weighs 132; 255 * 132 >> 8 = 131.
        { "a blend writes alpha 0 or blends it", kRulePlain, 0xFFFFFFFFu, 0x00000000u, 128, (short)0x8000, 64,
          0x00838383u, 0x83838383u },
        { "the key is left even at full weight", kRuleColorKey, 0xFF000000u, 0x44332211u, 0, 0, 0, 0x44332211u,
          0x44332211u },
        { "the key's colour with another alpha is copied", kRuleColorKey, 0x7F000000u, 0x44332211u, 0, 0, 0,
          0x7F000000u, 0x7F000000u },
        { "source alpha 255 at full weight copies", kRuleAlphaChannel, 0xFF405060u, 0x80102030u, 0, 0, 0,
          0xFF405060u, 0xFF405060u },
        { "source alpha 0 is left", kRuleAlphaChannel, 0x00FFFFFFu, 0x80102030u, 0, 0, 0, 0x80102030u,
          0x80102030u },
        { "source alpha 128 at full weight blends by 129", kRuleAlphaChannel, 0x80FFFFFFu, 0x00000000u, 0, 0, 0,
          0x00808080u, 0x40808080u },
        // 132 * 129 >> 8 = 66, and 255 * 66 >> 8 = 65.
        { "source alpha times the rule weight", kRuleAlphaChannel, 0x80FFFFFFu, 0x00000000u, 128, (short)0x8000, 64,
          0x00414141u, 0x21414141u },
        { "source alpha 1 with weight 132 is left", kRuleAlphaChannel, 0x01FFFFFFu, 0x80102030u, 128, (short)0x8000,
          64, 0x80102030u, 0x80102030u },
    };
    for (const Case &c : cases) {
        const std::string what = std::string(kTransMethods[c.kind].name) + ": " + c.what;
        // Each case carries one expected pixel per mode; the model is checked against it first,
        // labelled model, so a wrong model is told apart from a wrong method.
        const QUIMBRELCOLOR expected = Mmx() ? c.mmx : c.x86;
        // The source gets no SetColorKey call, yet the key case expects 0xFF000000 to be left, so
        // the model is given that value as the key.
        EXPECT_EQ(Hex(expected), Hex(ModelTrans(c.kind, Mmx(), c.s, c.d, 0xFF000000u,
                                                ModelWeight(c.phase, c.vague, (int)c.level))))
            << "model: " << what;
        IQuimbrel *src = NewBuffer(2, 1, c.s);
        IQuimbrel *dst = NewBuffer(2, 1, c.d);
        IQuimbrel *rule = NewBuffer(2, 1, 0xABCDEF00u | c.level); // only the blue byte counts
        EXPECT_EQ(S_OK, kTransMethods[c.kind].call(dst, src, 0, 0, nullptr, nullptr, nullptr, rule, c.phase,
                                                   c.vague, 0))
            << what;
        for (QUIMBRELCOLOR got : Pixels(dst))
            EXPECT_EQ(Hex(expected), Hex(got)) << what;
        for (IQuimbrel *p : { src, dst, rule })
            p->Release();
    }
}

TEST_P(Trans, SweepThroughThePhasesOnAGradient)
{
    // Row 0 of the rule rises from level 0 to 255, row 1 falls; the other
    // bytes of the rule are noise. Every seventh source pixel is the key.
    const unsigned kSeed = 4711;
    std::mt19937 rng(kSeed);
    IQuimbrel *src = NewBuffer(256, 2), *dst = NewBuffer(256, 2), *rule = NewBuffer(256, 2);
    // x % 7 is 0 at x 0, 7, 14 and so on, which take opaque black, the key the model is given,
    // since the source gets no SetColorKey call.
    FillWith(src, [&rng](long x, long) { return x % 7 ? RandomPixel(rng) : 0xFF000000u; });
    FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
    FillWith(rule, [&rng](long x, long y) { return (rng() & 0xFFFFFF00u) | (QUIMBRELCOLOR)(y ? 255 - x : x); });
    const std::vector<QUIMBRELCOLOR> s = Pixels(src), before = Pixels(dst);

    std::vector<int> phases;
    for (int p = 0; p < 65536; p += 127)
        phases.push_back(p);
    // Edge phases join the 127-step sweep: 32767 and 32768 straddle the point where P >> 15 adds
    // one, and 65535 is where every level weighs 0.
    for (int p : { 1, 32767, 32768, 65534, 65535 })
        phases.push_back(p);
    for (const TransMethod &m : kTransMethods) {
        for (int vague : { 0, 1, 5, 64, 128, 255 }) {
            for (int phase : phases) {
                // Each call writes the destination, so it is restored to the same starting pixels
                // before every phase.
                FillWith(dst, [&before](long x, long y) { return before[y * 256 + x]; });
                ASSERT_EQ(S_OK, m.call(dst, src, 0, 0, nullptr, nullptr, nullptr, rule, (short)phase, (BYTE)vague,
                                       0));
                std::vector<QUIMBRELCOLOR> expected(before.size());
                for (long i = 0; i < 512; ++i) {
                    // The 512 pixels run row 0 then row 1; index 256 + x is row 1's column x,
                    // whose level 255 - x equals 511 - i.
                    const int level = i < 256 ? (int)i : 511 - (int)i;
                    expected[i] = ModelTrans(m.kind, Mmx(), s[i], before[i], 0xFF000000u,
                                             ModelWeight(phase, vague, level));
                }
                std::ostringstream what;
                what << m.name << " seed " << kSeed << " phase " << phase << " vague " << vague;
                if (ExpectPixels(dst, expected, what.str()))
                    return;
            }
        }
    }
    for (IQuimbrel *p : { src, dst, rule })
        p->Release();
}

TEST_P(Trans, RandomRequestsMatchTheModel)
{
    // Seeded random geometry as for the blends, with random phases, edges
    // and rule flags. The rule is read at destination positions, mirrored
    // within the drawn rectangle.
    ForEachRound(300, 1303, [&](Rng &rng, int) {
        // Method, geometry, phase, edge and flags are drawn fresh each round; flags 0 to 7 include
        // bit 2 as well as the two mirror bits.
        const TransMethod &m = kTransMethods[rng() % 3];
        const RandomRequest rq(rng);
        const long dw = rq.dw, dh = rq.dh;
        const short phase = (short)rng();
        const BYTE vague = RandomByte(rng);
        const long flags = (long)(rng() % 8);

        IQuimbrel *src = NewBuffer(rq.sw, rq.sh), *dst = NewBuffer(dw, dh), *rule = NewBuffer(dw, dh);
        FillWith(src, [&rng](long, long) { return RandomPixel(rng); });
        FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
        FillWith(rule, [&rng](long, long) { return (QUIMBRELCOLOR)rng(); });
        // The key is one of the source's own pixels, so at least one source pixel matches it.
        const QUIMBRELCOLOR key = At(src, RandomIn(rng, 0, rq.sw - 1), RandomIn(rng, 0, rq.sh - 1));
        src->SetColorKey((long)key);
        RECT clip = RandomClip(rng, dw, dh);
        ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        const std::vector<QUIMBRELCOLOR> before = Pixels(dst);
        // The area written is the request rectangle cut to the clip; when it is empty the method
        // must return QUIMBRELS_INVALIDPOSITION and change nothing.
        const long left = std::max(rq.x, clip.left), right = std::min(rq.x + rq.dstW, clip.right);
        const long top = std::max(rq.y, clip.top), bottom = std::min(rq.y + rq.dstH, clip.bottom);

        SIZE dstSize = rq.DstSize(), srcSize = rq.SrcSize();
        POINT srcPt = rq.SrcPt();
        const Geometry geo = rq.Geo();
        const HRESULT hr = m.call(dst, src, rq.x, rq.y, &dstSize, &srcPt, &srcSize, rule, phase, vague, flags);
        std::ostringstream what;
        what << m.name << ": " << rq.Text(clip) << " phase " << phase << " vague " << (int)vague << " flags " << flags;
        EXPECT_EQ(left < right && top < bottom ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION, hr) << what.str();

        std::vector<QUIMBRELCOLOR> expected = before;
        // Only pixels inside that area are predicted to change; all others keep their before
        // value.
        for (long Y = top; Y < bottom; ++Y) {
            for (long X = left; X < right; ++X) {
                long long sx, sy;
                // Sample maps a destination pixel to the source pixel drawn there, and every pixel
                // of the clipped area must have one.
                ASSERT_TRUE(geo.Sample(X, Y, &sx, &sy)) << what.str();
                // Mirroring is within the clipped area, not the requested one. Worked: left 2,
                // right 6 maps X 2 to 5 and X 5 to 2.
                const long rx = flags & 1 ? left + right - 1 - X : X, ry = flags & 2 ? top + bottom - 1 - Y : Y;
                // The rule is read at destination coordinates, so it has the destination's size,
                // and only its low byte is the level.
                const int level = (int)(At(rule, rx, ry) & 0xFF);
                expected[Y * dw + X] = ModelTrans(m.kind, Mmx(), At(src, (long)sx, (long)sy), before[Y * dw + X],
                                                  key, ModelWeight(phase, vague, level));
            }
        }
        ExpectPixels(dst, expected, what.str());
        for (IQuimbrel *p : { src, dst, rule })
            p->Release();
    });
}

TEST_P(Trans, RefusesARuleOfAnotherSizeBeforeClipping)
{
    struct Case
    {
        const char *what;
        long rw, rh, x;
        SIZE dstSize;
    };
    // The rule must match the destination buffer, 8 x 6, exactly. The case clipped to nothing
    // would otherwise return QUIMBRELS_INVALIDPOSITION, as in the random requests, so the size
    // check has to come first.
    const Case cases[] = {
        { "one column narrower", 7, 6, 0, { 8, 6 } },
        { "one row shorter", 8, 5, 0, { 8, 6 } },
        { "one column wider", 9, 6, 0, { 8, 6 } },
        { "the source's size, not the destination's", 4, 3, 0, { 8, 6 } },
        { "a request clipped to nothing", 7, 6, 100, { 8, 6 } },
        { "a zero destination size", 8, 7, 0, { 0, 0 } },
    };
    for (const TransMethod &m : kTransMethods) {
        for (const Case &c : cases) {
            IQuimbrel *src = NewBuffer(4, 3, 0xFF808080u), *dst = NewBuffer(8, 6, 0x11111111u);
            IQuimbrel *rule = NewBuffer(c.rw, c.rh, 0);
            SIZE ds = c.dstSize;
            const HRESULT hr = m.call(dst, src, c.x, 0, &ds, nullptr, nullptr, rule, 0, 0, 0);
            EXPECT_EQ(Hex(QUIMBRELERR_INVALIDPARAMS), Hex(hr)) << m.name << ": " << c.what;
            // A refused call leaves the destination untouched.
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << ": " << c.what;
            for (IQuimbrel *p : { src, dst, rule })
                p->Release();
        }
    }
}

TEST_P(Trans, TakesSourceAndRuleOnlyFromItsOwnClass)
{
    ForeignQuimbrel foreign;
    // The assertion text names the source file of the mode's implementation, so the expected
    // message depends on Mmx().
    const std::string file = Mmx() ? ", file dll/quimbrelpmmx.cpp" : ", file dll/quimbrelx86.cpp";
    const std::string srcAssert = "Assertion failed: lpSrcQUIMBREL != NULL" + file;
    const std::string ruleAssert = "Assertion failed: lpRuleQUIMBREL != NULL" + file;
    for (const TransMethod &m : kTransMethods) {
        IQuimbrel *dst = NewBuffer(4, 4, 0x11111111u), *same = NewBuffer(4, 4, 0xFF808080u);
        IQuimbrel *other = NewOtherBuffer(4, 4, 0xFF808080u), *narrow = NewOtherBuffer(3, 4, 0);
        struct Case
        {
            const char *what;
            IQuimbrel *src, *rule;
            bool srcBad, ruleBad;
        };
        // The narrow rule has both the other class and a wrong size; expecting INVALIDOBJECT
        // rather than INVALIDPARAMS makes the object check run before the size check.
        const Case cases[] = {
            { "no source", nullptr, same, true, false },
            { "a foreign source", foreign.Get(), same, true, false },
            { "a source of the other class", other, same, true, false },
            { "no rule", same, nullptr, false, true },
            { "a foreign rule", same, foreign.Get(), false, true },
            { "a rule of the other class", same, other, false, true },
            { "a rule of the other class and size", same, narrow, false, true },
            { "neither", nullptr, nullptr, true, true },
        };
        for (const Case &c : cases) {
            DebugOutputSpy spy;
            EXPECT_EQ(Hex(QUIMBRELERR_INVALIDOBJECT),
                      Hex(m.call(dst, c.src, 0, 0, nullptr, nullptr, nullptr, c.rule, 0, 0, 0)))
                << m.name << ": " << c.what;
            // Each assertion must appear exactly when its own argument is bad; with both bad, both
            // messages are expected.
            EXPECT_EQ(c.srcBad, spy.Contains(srcAssert)) << m.name << ": " << c.what;
            EXPECT_EQ(c.ruleBad, spy.Contains(ruleAssert)) << m.name << ": " << c.what;
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << ": " << c.what;
        }
        // The destination may serve as its own rule: same class and size, so the call succeeds.
        EXPECT_EQ(S_OK, m.call(dst, same, 0, 0, nullptr, nullptr, nullptr, dst, 0, 0, 0)) << m.name;
        for (IQuimbrel *p : { dst, same, other, narrow })
            p->Release();
    }
}

TEST_P(Trans, OneBufferAsSourceRuleAndDestination)
{
    // Shifted one column right onto itself, through itself as the rule:
    // each pixel reads its left neighbour as this call left it, and its own
    // level before it is written.
    const unsigned kSeed = 99;
    std::mt19937 rng(kSeed);
    for (const TransMethod &m : kTransMethods) {
        IQuimbrel *p = NewBuffer(16, 1);
        FillWith(p, [&rng](long, long) { return RandomPixel(rng); });
        const QUIMBRELCOLOR key = At(p, 5, 0);
        p->SetColorKey((long)key);
        std::vector<QUIMBRELCOLOR> expected = Pixels(p);
        const short phase = 0x5000;
        const BYTE vague = 90;
        // The model works in place left to right, so expected[x - 1] already holds its new value,
        // the left neighbour as the call leaves it, while expected[x] still holds the old level.
        for (long x = 1; x < 16; ++x)
            expected[x] = ModelTrans(m.kind, Mmx(), expected[x - 1], expected[x], key,
                                     ModelWeight(phase, vague, (int)(expected[x] & 0xFF)));
        // Fifteen pixels from x 1 onward take source pixels 0 to 14; the same size is passed for
        // source and destination.
        SIZE size = { 15, 1 };
        ASSERT_EQ(S_OK, m.call(p, p, 1, 0, &size, nullptr, &size, p, phase, vague, 0)) << m.name;
        ExpectPixels(p, expected, std::string(m.name) + " seed 99");
        p->Release();
    }
}
