/*
 * Tests the rotated blend methods of IQuimbrel buffers, once in each mode. A table maps each
 * BlendKind to a lambda that calls the matching Rotate*Blt method through one shared signature.
 * CheckAgainstModel reads the source and destination pictures, computes the expected picture and
 * HRESULT with RotateModelWith and ModelBlend, then runs the real method and compares both. The
 * tests cover refused sources, hand-worked pixels, a buffer drawn onto itself, seeded random
 * sweeps, the 32.32 walk, agreement between the two classes, and extreme requests read under guard
 * pages.
 */
#include "bltmodel.h"
#include "fixtures.h"
#include "rotatemodel.h"
#include "rounds.h"

#include <random>
#include <sstream>

// Empty fixture: the instantiation below runs every TEST_P once per mode, and Mmx() says which
// mode is running.
class RotateBlend : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(RotateBlend);

namespace {
// One signature for every method, so all ten fit one table; methods without an alpha argument
// ignore the BYTE.
typedef HRESULT (*RotateBlendCall)(IQuimbrel *dst, IQuimbrel *src, Request &r, BYTE alpha);

// Pairs a blend kind with a printable method name and a caller, so one loop can drive every
// method.
struct RotateBlendMethod
{
    // Also the index of this entry in kRotateBlends, which MethodOf relies on.
    BlendKind kind;
    // The stringised method name, used only in failure messages.
    const char *name;
    RotateBlendCall call;
};

// Caller for a method without alpha: the unnamed BYTE parameter is dropped, and the Request
// supplies position, sizes, source point, angle and centre.
#define QUIMBREL_TEST_ROTATE(kind, name)                                                       \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, Request &r, BYTE) {                          \
          return d->name(s, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.Center()); } }
// Caller for a method with alpha: the byte goes between the source size and the angle.
#define QUIMBREL_TEST_ROTATE_ALPHA(kind, name)                                                 \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, Request &r, BYTE a) {                        \
          return d->name(s, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), a, r.angle, r.Center()); } }

// Entries must sit in BlendKind order, because MethodOf uses the kind as an index. The ten entries
// also fix the rng() % 10 used by the random sweep.
const RotateBlendMethod kRotateBlends[] = {
    QUIMBREL_TEST_ROTATE_ALPHA(kAlphaBlend, RotateAlphaBlendBlt),
    QUIMBREL_TEST_ROTATE_ALPHA(kColorKeyAlphaBlend, RotateColorKeyAlphaBlendBlt),
    QUIMBREL_TEST_ROTATE(kAddBlend, RotateAddBlendBlt),
    QUIMBREL_TEST_ROTATE_ALPHA(kAddAlphaBlend, RotateAddAlphaBlendBlt),
    QUIMBREL_TEST_ROTATE(kSubBlend, RotateSubBlendBlt),
    QUIMBREL_TEST_ROTATE_ALPHA(kSubAlphaBlend, RotateSubAlphaBlendBlt),
    QUIMBREL_TEST_ROTATE(kAlphaChannel, RotateAlphaChannelBlt),
    QUIMBREL_TEST_ROTATE_ALPHA(kAlphaChannelAlphaBlend, RotateAlphaChannelAlphaBlendBlt),
    QUIMBREL_TEST_ROTATE(kAlphaChannelMask, RotateAlphaChannelMaskBlt),
    QUIMBREL_TEST_ROTATE_ALPHA(kAlphaChannelMaskAlphaBlend, RotateAlphaChannelMaskAlphaBlendBlt),
};
#undef QUIMBREL_TEST_ROTATE
#undef QUIMBREL_TEST_ROTATE_ALPHA

// kind must be one of the ten kinds in table order; the value is used directly as an array index.
const RotateBlendMethod &MethodOf(BlendKind kind)
{
    return kRotateBlends[kind];
}

// A request at (x, y) turned by angle, without sizes, source point or
// centre.
Request Turn(long x, long y, long angle)
{
    Request r;
    r.x = x;
    r.y = y;
    r.angle = angle;
    return r;
}

// Runs one rotated blend and checks its result and every pixel against the
// model. src null: the destination is its own source.
ModelResult CheckAgainstModel(const RotateBlendMethod &m, bool mmx, IQuimbrel *src, IQuimbrel *dst, Request r,
                              BYTE alpha, const std::string &what)
{
    // With no separate source, the destination is passed as both buffers.
    IQuimbrel *from = src ? src : dst;
    // The colour key is taken from the source buffer, which is the one whose key the blend
    // honours.
    const QUIMBRELCOLOR key = Buf(from)->m_ColorKey;
    const Picture srcPicture = Read(Buf(from));
    // The model runs first, on pictures read before the call, and applies the destination's clip
    // rectangle. A null source picture makes it read from its own output, as a self-draw does.
    const ModelResult res = RotateModelWith(Read(Buf(dst)), Buf(dst)->m_rcClip, src ? &srcPicture : nullptr, r,
                                            [&](QUIMBRELCOLOR s, QUIMBRELCOLOR d) {
                                                // mmx picks which kernel's rules the model follows;
                                                // the colours agree between kernels, but the alpha
                                                // bytes may differ.
                                                return ModelBlend(m.kind, mmx, s, d, key, alpha);
                                            });
    // The real call runs only after the model, so both start from the same pixels.
    const HRESULT hr = m.call(dst, from, r, alpha);
    EXPECT_EQ(HrText(res.hr), HrText(hr)) << what;
    SamePicture(res.out, Read(Buf(dst)), what);
    // Returned so callers can check the model's HRESULT and the box it computed.
    return res;
}
}

// Null, a foreign implementation and a buffer of the other class are each refused with
// QUIMBRELERR_INVALIDOBJECT, and the mode's assertion text is logged. Only a same-class source
// draws, while plain RotateBlt accepts the other class.
TEST_P(RotateBlend, TakeTheirSourceOnlyFromTheirOwnClass)
{
    ForeignQuimbrel foreign;
    // The assertion text names the source file of the mode under test.
    const std::string assertion = std::string("Assertion failed: lpSrcQUIMBREL != NULL, file ") +
                                  (Mmx() ? "dll/quimbrelpmmx.cpp" : "dll/quimbrelx86.cpp");
    for (const RotateBlendMethod &m : kRotateBlends) {
        IQuimbrel *dst = NewBuffer(6, 6, 0x11111111u);
        IQuimbrel *same = NewBuffer(4, 4, 0xFF808080u);
        IQuimbrel *other = NewOtherBuffer(4, 4, 0xFF808080u);
        Request r = Turn(1, 1, 64);
        // The same request is tried with each of the three refused sources in turn.
        for (IQuimbrel *src : { (IQuimbrel *)nullptr, foreign.Get(), other }) {
            // A new spy per source, so each refusal must log its own assertion.
            DebugOutputSpy spy;
            const HRESULT hr = m.call(dst, src, r, 200);
            EXPECT_EQ(HrText(QUIMBRELERR_INVALIDOBJECT), HrText(hr)) << m.name;
            EXPECT_TRUE(spy.Contains(assertion)) << m.name << ": no \"" << assertion << "\"";
            // ASSERT stops at the first changed pixel instead of reporting all 36.
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << " drew from a refused source";
        }
        // Control case: the same request with a same-class source succeeds.
        EXPECT_EQ(HrText(S_OK), HrText(m.call(dst, same, r, 200))) << m.name;
        // The other-class buffer refused above is accepted by RotateBlt.
        EXPECT_EQ(HrText(S_OK), HrText(dst->RotateBlt(other, 1, 1, nullptr, nullptr, nullptr, 64, nullptr)))
            << "RotateBlt between the same two buffers";
        dst->Release();
        same->Release();
        other->Release();
    }
}

TEST_P(RotateBlend, QuarterTurnOfHandWorkedPixels)
{
    // The pixels of the unrotated blends, from a 4 x 3 source turned by a
    // quarter at (2, 2): it covers columns 3 to 5 and rows 2 to 5 of a 9 x 8
    // destination; the rest of its 4 x 5 box, and everything else, keeps
    // every byte, also where the portable kernels write alpha 0.
    for (const HandWorkedBlend &c : kHandWorkedBlends) {
        IQuimbrel *src = NewBuffer(4, 3, c.s);
        IQuimbrel *dst = NewBuffer(9, 8, c.d);
        // The source key is set apart from the destination's. The destination key equals the
        // source colour, so honouring it in a colour-key blend would skip every covered pixel.
        src->SetColorKey((long)0xFF000000u);
        dst->SetColorKey((long)c.s); // the source's key counts, not the destination's
        const RotateBlendMethod &m = MethodOf(c.kind);
        // Angle 128 is the quarter turn. A destination size equal to the 4 x 3 source keeps the
        // scale at one.
        Request r = Turn(2, 2, 128);
        r.hasDstSize = true;
        r.dstSize = { 4, 3 };
        EXPECT_EQ(HrText(S_OK), HrText(m.call(dst, src, r, c.alpha))) << m.name << ": " << c.what;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 9; ++x) {
                // Three columns by four rows: the 12 pixels of the 4 x 3 source after the turn.
                const bool covered = x >= 3 && x <= 5 && y >= 2 && y <= 5;
                const QUIMBRELCOLOR expected = covered ? (Mmx() ? c.mmx : c.x86) : c.d;
                EXPECT_EQ(Hex(expected), Hex(At(dst, x, y))) << m.name << ": " << c.what << " at " << x << "," << y;
            }
        src->Release();
        dst->Release();
    }
}

TEST_P(RotateBlend, ABufferAsItsOwnSourceReadsWhatItWrote)
{
    // At angle 0 one row drawn one column right of itself: each pixel adds
    // its left neighbour as this call left it, so the blue bytes become the
    // running sums 1, 3, 6, ...
    IQuimbrel *p = NewBuffer(8, 1, 0);
    // Pixel x starts as x + 1 in the blue byte, with every other byte zero.
    FillWith(p, [](long x, long) { return (QUIMBRELCOLOR)(x + 1); });
    Request r = Turn(1, 0, 0);
    r.hasDstSize = r.hasSrcSize = true;
    // Seven pixels wide, so columns 0 to 6 are drawn onto columns 1 to 7, and column 0 keeps its
    // 1.
    r.dstSize = r.srcSize = { 7, 1 };
    ASSERT_EQ(HrText(S_OK), HrText(MethodOf(kAddBlend).call(p, p, r, 0)));
    // Column x ends as (x + 1)(x + 2) / 2. For example, column 2 is 3 + 3 = 6, and column 7
    // reaches 36, well below 255, so no byte saturates.
    for (long x = 0; x < 8; ++x)
        EXPECT_EQ(Hex((QUIMBRELCOLOR)((x + 1) * (x + 2) / 2)), Hex(At(p, x, 0))) << "column " << x;
    p->Release();
}

TEST_P(RotateBlend, RandomRequestsMatchTheModel)
{
    // Seeded random requests over every method: sizes, scales, mirrors,
    // source windows, angles of any integer, centre points and clip
    // rectangles; some draw a buffer onto itself, some are thin enough that
    // the set-up needs the 32.32 walk.
    int results[3] = {};
    // 400 rounds from seed 4711. The outcome counts below are checked only when this returns true.
    const bool all = ForEachRound(400, 4711, [&](Rng &rng, int round) {
        // Uniform in lo..hi inclusive; needs hi >= lo.
        auto in = [&rng](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        const RotateBlendMethod &m = kRotateBlends[rng() % 10];
        // Thin and self never meet: round % 6 == 3 makes the round a multiple of 3, and round % 9
        // == 5 rules that out.
        const bool thin = round % 6 == 3, self = round % 9 == 5;
        const long dstW = thin ? in(150, 250) : in(1, 40), dstH = thin ? in(150, 250) : in(1, 40);
        // A self-draw reads the destination, so the source takes its size.
        const long srcW = self ? dstW : thin ? in(100, 600) : in(1, 24);
        const long srcH = self ? dstH : thin ? in(100, 600) : in(1, 24);
        Request r;
        if ((r.hasSrcPt = rng() % 2))
            r.srcPt = { in(0, srcW - 1), in(0, srcH - 1) };
        // Two thirds of the requests give a source size, which may reach two pixels past the
        // source's edge.
        if ((r.hasSrcSize = rng() % 3 != 0))
            r.srcSize = { in(1, srcW + 2), in(1, srcH + 2) };
        const long ww = r.hasSrcSize ? r.srcSize.cx : srcW, hh = r.hasSrcSize ? r.srcSize.cy : srcH;
        // Half the time each axis keeps the source window's size, which gives scale one on that
        // axis.
        long dw = rng() % 2 ? ww : in(1, 50), dh = rng() % 2 ? hh : in(1, 50);
        // Thin requests are 1 or 2 pixels by 200 to 400, in either orientation.
        if (thin) {
            dw = in(1, 2);
            dh = in(200, 400);
            if (rng() % 2)
                std::swap(dw, dh);
        }
        if ((r.hasDstSize = rng() % 5 != 0))
            r.dstSize = { rng() % 4 ? dw : -dw, rng() % 4 ? dh : -dh };
        static const long kAngles[] = { 0, 64, 128, 256, 384, 511, 512, -128, -1, 100, LONG_MIN, LONG_MAX };
        // Two thirds of the angles lie in 0..511. The rest are either a raw 32-bit value or one of
        // the edge angles listed above.
        r.angle = rng() % 3 ? in(0, 511) : rng() % 2 ? (long)rng() : kAngles[rng() % 12];
        if ((r.hasCenter = rng() % 3 == 0))
            r.center = { in(-20, dstW + 20), in(-20, dstH + 20) };
        r.x = in(-30, dstW + 5);
        r.y = in(-30, dstH + 5);
        const BYTE alpha = RandomByte(rng);

        IQuimbrel *dst = NewBuffer(dstW, dstH);
        IQuimbrel *src = self ? nullptr : NewBuffer(srcW, srcH);
        FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
        if (src)
            FillWith(src, [&rng](long, long) { return RandomPixel(rng); });
        IQuimbrel *from = src ? src : dst;
        // The key is copied from a real source pixel, so colour-key blends meet matching pixels.
        from->SetColorKey((long)At(from, in(0, srcW - 1), in(0, srcH - 1)));
        // A thin request needs most of its box to reach the 32.32 walk.
        const long cl = thin ? in(0, 20) : in(0, dstW - 1), ct = thin ? in(0, 20) : in(0, dstH - 1);
        // A thin request keeps at least half the remaining width and height in its clip, starting
        // within 20 pixels of the corner.
        const long cw = in(thin ? (dstW - cl) / 2 : 1, dstW - cl), ch = in(thin ? (dstH - ct) / 2 : 1, dstH - ct);
        ASSERT_EQ(S_OK, dst->SetClipArea(cl, ct, cw, ch));

        std::ostringstream what;
        what << m.name << (self ? " onto itself" : "") << ": " << srcW << "x" << srcH << " onto " << dstW << "x"
             << dstH << " clip (" << cl << ", " << ct << ") " << cw << "x" << ch << " " << r.Text() << " alpha "
             << (int)alpha;
        const HRESULT expected = CheckAgainstModel(m, Mmx(), src, dst, r, alpha, what.str()).hr;
        // Buckets by the model's result: S_OK for the 16.16 walk, QUIMBRELS_ROTATEBLT64BIT for the
        // 32.32 walk, anything else for a request clipped to nothing.
        results[expected == S_OK ? 0 : expected == QUIMBRELS_ROTATEBLT64BIT ? 1 : 2]++;
        if (src)
            src->Release();
        dst->Release();
    });
    // The rounds must reach every outcome for the sweep to mean anything.
    if (all) {
        EXPECT_LT(0, results[0]) << "no request took the 16.16 walk";
        EXPECT_LT(0, results[1]) << "no request took the 32.32 walk";
        EXPECT_LT(0, results[2]) << "no request was clipped to nothing";
    }
}

TEST_P(RotateBlend, WideWalkRequests)
{
    // The 100 x 100 source at (500, 0) of a 1000 x 1000 destination, squeezed
    // into one column and turned by an eighth: a 708 x 708 box at (146, 146)
    // that only the 32.32 walk can step. Equal sizes keep the 16.16 walk at
    // any angle. A clip rectangle wide enough to need the 32.32 walk in the
    // box's empty corner, where no sample lies in the source, still reports
    // the walk taken.
    struct Case
    {
        const char *what;
        SIZE dstSize;
        long angle;
        RECT clip; // all zero: the whole destination
        // The HRESULT the model must give for every blend kind.
        HRESULT result;
        // Whether the destination must change at all.
        bool anyDrawn;
    };
    const Case cases[] = {
        { "one column, an eighth of a turn", { 1, 1000 }, 64, {}, QUIMBRELS_ROTATEBLT64BIT, true },
        { "one column, mirrored both ways", { -1, -1000 }, 64, {}, QUIMBRELS_ROTATEBLT64BIT, true },
        { "one column, clipped to the box's empty corner", { 1, 1000 }, 64, { 346, 146, 854, 296 },
          QUIMBRELS_ROTATEBLT64BIT, false },
        { "equal sizes, an eighth of a turn", { 100, 100 }, 64, {}, S_OK, true },
        { "equal sizes, angle 100", { 100, 100 }, 100, {}, S_OK, true },
        { "equal sizes, angle 300", { 100, 100 }, 300, {}, S_OK, true },
    };
    std::mt19937 rng(99);
    IQuimbrel *src = NewBuffer(100, 100);
    IQuimbrel *dst = NewBuffer(1000, 1000);
    FillWith(src, [&rng](long, long) { return RandomPixel(rng); });
    for (const Case &c : cases) {
        // Three blend kinds per case: an additive one, a masked one and one that uses the alpha
        // argument.
        for (BlendKind kind : { kAddBlend, kAlphaChannelMask, kAlphaBlend }) {
            const RotateBlendMethod &m = MethodOf(kind);
            // x + y * 1000 gives each pixel of the 1000 x 1000 destination its own value, so any
            // write shows.
            FillWith(dst, [](long x, long y) { return (QUIMBRELCOLOR)(0x80402010u + x + y * 1000); });
            // An all-zero clip is recognised by its zero right edge and replaced by the whole
            // destination.
            RECT clip = c.clip.right ? c.clip : RECT{ 0, 0, 1000, 1000 };
            ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
            Request r = Turn(500, 0, c.angle);
            r.hasDstSize = true;
            r.dstSize = c.dstSize;
            const std::string what = std::string(m.name) + ", " + c.what;
            const std::vector<QUIMBRELCOLOR> before = Pixels(dst);
            const ModelResult res = CheckAgainstModel(m, Mmx(), src, dst, r, 180, what);
            EXPECT_EQ(HrText(c.result), HrText(res.hr)) << "model: " << what;
            // The box is checked only for the one-column cases; the mirrored case has width -1 and
            // is skipped.
            if (c.dstSize.cx == 1) {
                EXPECT_TRUE(res.boxX == 146 && res.boxY == 146 && res.boxW == 708 && res.boxH == 708)
                    << "model: " << what << ": box " << res.boxW << "x" << res.boxH << " at " << res.boxX << ","
                    << res.boxY;
            }
            // Compares against the picture taken before the call, after the model has already
            // checked every pixel.
            EXPECT_EQ(c.anyDrawn, Pixels(dst) != before) << what;
        }
    }
    src->Release();
    dst->Release();
}

// A plain TEST: it builds its own factory of each class instead of using the fixture's mode.
TEST(RotateBlendClasses, BothClassesGiveTheSameColours)
{
    // The same requests on a buffer of each class: blue, green and red agree
    // everywhere; the alpha bytes follow each class's table, which the model
    // tests check.
    CQuimbrelFactory *factories[2] = { new CQuimbrelFactory, new CQuimbrelFactory };
    ASSERT_EQ(S_OK, factories[0]->Initialize(QUIMBRELCREATE_X86));
    ASSERT_EQ(S_OK, factories[1]->Initialize(QUIMBRELCREATE_PMMX));
    ForEachRound(60, 31337, [&](Rng &rng, int) {
        auto in = [&rng](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        for (const RotateBlendMethod &m : kRotateBlends) {
            const long sw = in(1, 30), sh = in(1, 30), dw = in(8, 40), dh = in(8, 40);
            const BYTE alpha = RandomByte(rng);
            // Random source and destination pixels are generated once per method, then copied into
            // both classes' buffers.
            std::vector<QUIMBRELCOLOR> s((size_t)sw * sh), d((size_t)dw * dh);
            for (QUIMBRELCOLOR &p : s)
                p = RandomPixel(rng);
            for (QUIMBRELCOLOR &p : d)
                p = RandomPixel(rng);
            // | 1 makes each size odd and never zero: -40 becomes -39 and 0 becomes 1.
            SIZE dstSize = { in(-40, 40) | 1, in(-40, 40) | 1 };
            const long x = in(-10, dw), y = in(-10, dh), angle = (long)rng();
            // The key is one of the source's own pixels, so colour-key paths see matches.
            const QUIMBRELCOLOR key = s[rng() % s.size()];
            std::vector<QUIMBRELCOLOR> results[2];
            for (int k = 0; k < 2; ++k) {
                IQuimbrel *src = nullptr, *dst = nullptr;
                ASSERT_EQ(S_OK, factories[k]->CreateBuffer(sw, sh, 0, 0, &src));
                ASSERT_EQ(S_OK, factories[k]->CreateBuffer(dw, dh, 0, 0, &dst));
                // Pixels are written straight into m_pBits as sw * sh consecutive values.
                std::copy(s.begin(), s.end(), Buf(src)->m_pBits);
                std::copy(d.begin(), d.end(), Buf(dst)->m_pBits);
                src->SetColorKey((long)key);
                Request r = Turn(x, y, angle);
                r.hasDstSize = true;
                r.dstSize = dstSize;
                // The HRESULT is not compared; only the pixels are.
                m.call(dst, src, r, alpha);
                results[k] = Pixels(dst);
                src->Release();
                dst->Release();
            }
            // The mask drops the alpha byte, leaving blue, green and red.
            for (size_t i = 0; i < d.size(); ++i)
                ASSERT_EQ(Hex(results[0][i] & 0xFFFFFFu), Hex(results[1][i] & 0xFFFFFFu))
                    << m.name << " pixel " << i << ": portable against MMX";
        }
    });
    factories[0]->Release();
    factories[1]->Release();
}

TEST_P(RotateBlend, ExtremeRequestsStayInsideBothBuffers)
{
    // Sizes, positions, centres and angles at the ends of their ranges. Those
    // within 32768 pixels draw exactly the model's pixels; the rest may be
    // refused. None writes outside the clip rectangle, and none reads outside
    // the source, whose 64 x 64 pixels (four pages) sit between guard pages.
    struct Case
    {
        const char *what;
        long x, y;
        Opt dstSize, srcPt, srcSize;
        long angle;
        Opt center;
        // True when the model must match exactly. Otherwise the test checks only the allowed
        // results and the clip.
        bool exact;
    };
    const Case cases[] = {
        { "20000 square from far off, angle 100", -10000, -10000, Of(20000, 20000), kNone, kNone, 100, kNone, true },
        { "30000 wide at a quarter turn", 0, 0, Of(30000, 1), kNone, kNone, 128, kNone, true },
        { "one pixel turned about a far centre", 0, 0, Of(1, 1), kNone, kNone, 64, Of(-30000, -30000), true },
        { "mirrored 32000 tall, thin, angle 1", 20, -16000, Of(-2, -32000), kNone, kNone, 1, kNone, true },
        { "32768 square", -16000, -16000, Of(32768, 32768), kNone, kNone, 0, kNone, false },
        { "32767 square at an eighth", -16000, -16000, Of(32767, 32767), kNone, kNone, 64, kNone, false },
        { "one column two billion tall", 0, -1000000000, Of(1, 2000000000), kNone, kNone, 64, kNone, false },
        { "sizes of -2^31", 0, 0, Of(LONG_MIN, LONG_MIN), kNone, kNone, 0, kNone, false },
        { "widest mirrored", LONG_MIN + 10, 0, Of(-LONG_MAX, 7), kNone, kNone, 1, kNone, false },
        { "at the far corner", LONG_MAX, LONG_MIN, kNone, kNone, kNone, 64, kNone, false },
        { "centre at the extremes", 0, 0, Of(50, 50), kNone, kNone, 200, Of(LONG_MIN, LONG_MAX), false },
        { "largest angle", 0, 0, Of(30000, 20), kNone, kNone, LONG_MAX, kNone, false },
        { "smallest angle", 0, 0, Of(30000, 20), kNone, kNone, LONG_MIN, kNone, false },
        { "source size past everything", 5, 5, Of(40, 40), Of(63, 63), Of(LONG_MAX, LONG_MAX), 77, kNone, false },
        { "stretched from the last pixel", 0, 0, Of(30000, 30000), Of(63, 63), Of(1, 1), 3, kNone, false },
    };
    // The clip leaves an 8-pixel border on every side, which must stay untouched.
    const RECT clip = { 8, 8, 56, 56 };
    std::mt19937 rng(2024);
    for (const Case &c : cases) {
        for (const RotateBlendMethod &m : kRotateBlends) {
            IQuimbrel *src = NewBuffer(64, 64);
            IQuimbrel *dst = NewBuffer(64, 64);
            FillWith(src, [&rng](long, long) { return RandomPixel(rng) | 0x01000000u; });
            FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
            // The key is a pixel from the source, so colour-key blends meet at least one match.
            src->SetColorKey((long)At(src, 3, 3));
            RECT rc = clip;
            ASSERT_EQ(S_OK, dst->SetClipRect(&rc));
            Request r = Turn(c.x, c.y, c.angle);
            r.hasDstSize = c.dstSize.set;
            r.dstSize = { c.dstSize.a, c.dstSize.b };
            r.hasSrcPt = c.srcPt.set;
            r.srcPt = { c.srcPt.a, c.srcPt.b };
            r.hasSrcSize = c.srcSize.set;
            r.srcSize = { c.srcSize.a, c.srcSize.b };
            r.hasCenter = c.center.set;
            r.center = { c.center.a, c.center.b };
            const std::string what = std::string(m.name) + ", " + c.what;
            const std::vector<QUIMBRELCOLOR> before = Pixels(dst);
            if (c.exact) {
                // The guard is live while the model and the call both read the source.
                GuardedPixels guard(Buf(src), true);
                CheckAgainstModel(m, Mmx(), src, dst, r, 150, what);
            } else {
                HRESULT hr;
                {
                    // The inner block ends the guard as soon as the call returns.
                    GuardedPixels guard(Buf(src), true);
                    hr = m.call(dst, src, r, 150);
                }
                // Requests past the exact range may draw by either walk or be refused as an
                // invalid position.
                EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT || hr == QUIMBRELS_INVALIDPOSITION)
                    << what << ": got " << HrText(hr);
            }
            const std::vector<QUIMBRELCOLOR> after = Pixels(dst);
            for (long y = 0; y < 64; ++y)
                for (long x = 0; x < 64; ++x) {
                    // Only pixels outside the clip rectangle are compared with the picture from
                    // before the call.
                    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) {
                        ASSERT_EQ(Hex(before[y * 64 + x]), Hex(after[y * 64 + x]))
                            << what << ": wrote outside the clip rectangle at " << x << "," << y;
                    }
                }
            src->Release();
            dst->Release();
        }
    }
}
