/*
 * Tests every rotated blend method of IQuimbrel against a reference model, once for the portable
 * kernels and once for the MMX ones. A table turns each BlendKind into a name and a call of one
 * shared signature, so one loop can drive all methods. Most tests build a RotateRequest and get
 * the expected HRESULT from PlanRotation. The expected pixels come from ModelRotation with
 * ModelBlend, and the real call must then match both. Other tests check refused sources,
 * hand-worked pixels, a buffer drawn onto itself, agreement between the two buffer classes, and
 * extreme requests read from a source between guard pages.
 */
#include "fixtures.h"
#include "rotatemodel.h"

#include <random>
#include <sstream>

// Adds nothing to ModeTest; the instantiation below runs each TEST_P once per mode, and the tests
// call Mmx() to pick per-mode expectations.
class RotateBlend : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(RotateBlend);

namespace {
// One signature for methods with and without an alpha argument, so all can sit in one table;
// thunks for methods without alpha ignore the BYTE.
typedef HRESULT (*RotateBlendCall)(IQuimbrel *dst, IQuimbrel *src, RotateRequest &r, BYTE alpha);

struct RotateBlendMethod
{
    // Must equal the entry's index in kRotateBlends, because MethodOf indexes the table by this
    // value.
    BlendKind kind;
    const char *name;
    RotateBlendCall call;
};

// Stringizes the method name for messages; the lambda captures nothing, so it converts to
// RotateBlendCall, and its unnamed BYTE parameter drops the alpha.
#define QUIMBREL_TEST_ROTATE(kind, name)                                                                \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, RotateRequest &r, BYTE) {                             \
          return d->name(s, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.CenterPt()); } }
// Same as above, but the alpha goes between the source size and the angle.
#define QUIMBREL_TEST_ROTATE_ALPHA(kind, name)                                                          \
    { kind, #name, [](IQuimbrel *d, IQuimbrel *s, RotateRequest &r, BYTE a) {                           \
          return d->name(s, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), a, r.angle, r.CenterPt()); } }

// Entries are in BlendKind order and number ten: MethodOf indexes by kind, and the random test
// picks an entry with rng() % 10.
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

// No range check: kind must be one of the ten table indices.
const RotateBlendMethod &MethodOf(BlendKind kind)
{
    return kRotateBlends[kind];
}

// A request without sizes, source point or centre, clipped as the
// destination is.
RotateRequest BasicRequest(IQuimbrel *src, IQuimbrel *dst, long x, long y, long angle)
{
    // Zero-initialised, so every has* flag starts false and the optional points and sizes are
    // zero.
    RotateRequest r = {};
    r.srcW = Buf(src)->m_nWidth;
    r.srcH = Buf(src)->m_nHeight;
    r.dstW = Buf(dst)->m_nWidth;
    r.dstH = Buf(dst)->m_nHeight;
    // The model must plan against the clip the real call sees, so after any SetClip* call this
    // field has to be read again, as the random test does.
    r.clip = Buf(dst)->m_rcClip;
    r.x = x;
    r.y = y;
    r.angle = angle;
    return r;
}

// Builds the one-line request text used in failure messages; each optional part appears only when
// its flag is set.
std::string Describe(const RotateRequest &r)
{
    std::ostringstream o;
    o << r.srcW << "x" << r.srcH << " onto " << r.dstW << "x" << r.dstH << " clip " << r.clip.left << ","
      << r.clip.top << "-" << r.clip.right << "," << r.clip.bottom << " at " << r.x << "," << r.y << " angle "
      << r.angle;
    if (r.hasDstSize)
        o << " dst size " << r.dstSize.cx << "x" << r.dstSize.cy;
    if (r.hasSrcPt)
        o << " src pt " << r.srcPt.x << "," << r.srcPt.y;
    if (r.hasSrcSize)
        o << " src size " << r.srcSize.cx << "x" << r.srcSize.cy;
    if (r.hasCenter)
        o << " centre " << r.center.x << "," << r.center.y;
    return o.str();
}

// Bytes that matter to the weights and the saturations come often.
BYTE RandomByte(std::mt19937 &rng)
{
    static const BYTE kEdges[] = { 0, 1, 2, 126, 127, 128, 129, 200, 253, 254, 255 };
    // Two rounds in three give a uniform byte and the third picks from kEdges; because the
    // elements are bytes, sizeof(kEdges) equals their count, 11.
    return rng() % 3 ? (BYTE)rng() : kEdges[rng() % sizeof(kEdges)];
}

QUIMBRELCOLOR RandomPixel(std::mt19937 &rng)
{
    // Each of the four bytes, the top (alpha) byte included, comes from RandomByte, so edge values
    // reach every channel.
    return (QUIMBRELCOLOR)RandomByte(rng) << 24 | (QUIMBRELCOLOR)RandomByte(rng) << 16 |
           (QUIMBRELCOLOR)RandomByte(rng) << 8 | RandomByte(rng);
}

// Compares a destination with the model's pixels; reports the first few.
void ExpectPixels(const std::vector<QUIMBRELCOLOR> &expected, IQuimbrel *dst, const std::string &what)
{
    // expected must hold at least as many pixels as dst, since it is indexed by the same i.
    const std::vector<QUIMBRELCOLOR> got = Pixels(dst);
    const long w = Buf(dst)->m_nWidth;
    // Every mismatch is counted, but only the first three get their own message; for ten wrong
    // pixels there are three messages and then one summary failure.
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i] && ++wrong <= 3)
            ADD_FAILURE() << what << ": pixel (" << (long)i % w << "," << (long)i / w << ") expected "
                          << Hex(expected[i]) << " got " << Hex(got[i]);
    EXPECT_EQ(0, wrong) << what << ": pixels wrong";
}

// Runs one rotated blend and checks its result and every pixel against the
// model. src null: the destination is its own source.
void CheckAgainstModel(const RotateBlendMethod &m, bool mmx, IQuimbrel *src, IQuimbrel *dst, RotateRequest r,
                       BYTE alpha, const std::string &what)
{
    // In the self case the destination is both what the call reads and where the colour key comes
    // from.
    IQuimbrel *from = src ? src : dst;
    const QUIMBRELCOLOR key = Buf(from)->m_ColorKey;
    // Planned from the request before the call, which changes dst; plan.Result() is the HRESULT
    // the call must return.
    const RotatePlan plan = PlanRotation(r);
    const std::vector<QUIMBRELCOLOR> srcPixels = Pixels(from);
    // Expected pixels are computed from snapshots taken before the call. With src null the model
    // gets no separate source and works from the destination pixels alone.
    const std::vector<QUIMBRELCOLOR> expected =
        ModelRotation(plan, src ? &srcPixels : nullptr, r.srcW, Pixels(dst), r.dstW,
                      [&](QUIMBRELCOLOR s, QUIMBRELCOLOR d) { return ModelBlend(m.kind, mmx, s, d, key, alpha); });
    const HRESULT hr = m.call(dst, from, r, alpha);
    // Compared as text, so a failure shows the names of both codes.
    EXPECT_EQ(HrText(plan.Result()), HrText(hr)) << what;
    ExpectPixels(expected, dst, what);
}
}

TEST_P(RotateBlend, TakeTheirSourceOnlyFromTheirOwnClass)
{
    // Three sources must be refused here: null, foreign.Get() and a buffer from NewOtherBuffer.
    ForeignQuimbrel foreign;
    // The spy must catch this assertion text, whose file name depends on the mode under test.
    const std::string assertion = std::string("Assertion failed: lpSrcQUIMBREL != NULL, file ") +
                                  (Mmx() ? "dll/quimbrelpmmx.cpp" : "dll/quimbrelx86.cpp");
    for (const RotateBlendMethod &m : kRotateBlends) {
        IQuimbrel *dst = NewBuffer(6, 6, 0x11111111u);
        IQuimbrel *same = NewBuffer(4, 4, 0xFF808080u);
        IQuimbrel *other = NewOtherBuffer(4, 4, 0xFF808080u);
        RotateRequest r = BasicRequest(same, dst, 1, 1, 64);
        for (IQuimbrel *src : { (IQuimbrel *)nullptr, foreign.Get(), other }) {
            DebugOutputSpy spy;
            // Each refusal must return QUIMBRELERR_INVALIDOBJECT, log the assertion and leave all
            // 36 destination pixels untouched.
            const HRESULT hr = m.call(dst, src, r, 200);
            EXPECT_EQ(HrText(QUIMBRELERR_INVALIDOBJECT), HrText(hr)) << m.name;
            EXPECT_TRUE(spy.Contains(assertion)) << m.name << ": no \"" << assertion << "\"";
            // ASSERT ends the test at the first changed pixel rather than reporting up to 36 per
            // source.
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << " drew from a refused source";
        }
        // The same request with a same-class source succeeds, so the refusals come from the source
        // alone. Plain RotateBlt, by contrast, accepts the other buffer.
        EXPECT_EQ(HrText(S_OK), HrText(m.call(dst, same, r, 200))) << m.name;
        EXPECT_EQ(HrText(S_OK), HrText(dst->RotateBlt(other, 1, 1, nullptr, nullptr, nullptr, 64, nullptr)))
            << "RotateBlt between the same two buffers";
        dst->Release();
        same->Release();
        other->Release();
    }
}

TEST_P(RotateBlend, QuarterTurnOfHandWorkedPixels)
{
    // A 4 x 3 source turned by a quarter at (2, 2) covers columns 3 to 5 and
    // rows 2 to 5 of a 9 x 8 destination; the rest of its 4 x 5 box, and
    // everything else, keeps every byte, also where the portable kernels
    // write alpha 0.
    struct Case
    {
        const char *what;
        BlendKind kind;
        QUIMBRELCOLOR s, d;
        BYTE alpha;
        QUIMBRELCOLOR x86, mmx;
    };
    // The x86 and mmx columns differ only in the alpha byte. Adding alpha 200 (0xC8) to 100 (0x64)
    // gives 300: the MMX kernel saturates it to 0xFF, the portable one wraps it to 0x2C.
    // Subtracting 200 from 100 wraps to 0x9C, or clamps to 0.
    const Case cases[] = {
        { "alpha 0 keeps the colour", kAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x00102030u, 0x80102030u },
        { "alpha 255 gives the source's colour", kAlphaBlend, 0x7F405060u, 0x80102030u, 255, 0x00405060u,
          0x7F405060u },
        { "the key is left", kColorKeyAlphaBlend, 0xFF000000u, 0x44332211u, 200, 0x44332211u, 0x44332211u },
        { "the key's colour with another alpha is blended", kColorKeyAlphaBlend, 0xFE000000u, 0x44FFFFFFu, 255,
          0x00000000u, 0xFE000000u },
        { "adding alpha 200 to 100", kAddBlend, 0xC8000000u, 0x64000000u, 0, 0x2C000000u, 0xFF000000u },
        { "subtracting alpha 200 from 100", kSubBlend, 0xC8000000u, 0x64000000u, 0, 0x9C000000u, 0x00000000u },
        { "scaled add by alpha 0 changes nothing", kAddAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x80102030u,
          0x80102030u },
        { "scaled subtract by alpha 0 changes nothing", kSubAlphaBlend, 0xFFFFFFFFu, 0x80102030u, 0, 0x80102030u,
          0x80102030u },
        { "source alpha 0 blends by weight 0", kAlphaChannel, 0x00FFFFFFu, 0x80102030u, 0, 0x00102030u,
          0x80102030u },
        { "source alpha 0 with alpha 255 blends by 0", kAlphaChannelAlphaBlend, 0x00FFFFFFu, 0x80102030u, 255,
          0x00102030u, 0x80102030u },
        { "mask copies an opaque sample whole", kAlphaChannelMask, 0xFF405060u, 0x80102030u, 0, 0xFF405060u,
          0xFF405060u },
        { "mask leaves a clear sample", kAlphaChannelMask, 0x00405060u, 0x80102030u, 0, 0x80102030u,
          0x80102030u },
        { "mask blends alpha 128", kAlphaChannelMask, 0x80FFFFFFu, 0x00000000u, 0, 0x00808080u, 0x40808080u },
        { "scaled mask below 255 blends an opaque sample by 255", kAlphaChannelMaskAlphaBlend, 0xFFFFFFFFu,
          0x00000000u, 254, 0x00FEFEFEu, 0xFEFEFEFEu },
        { "scaled mask at 255 copies an opaque sample", kAlphaChannelMaskAlphaBlend, 0xFF405060u, 0x80102030u, 255,
          0xFF405060u, 0xFF405060u },
        { "scaled mask leaves source alpha 1 below 255", kAlphaChannelMaskAlphaBlend, 0x01FFFFFFu, 0x80102030u, 254,
          0x80102030u, 0x80102030u },
    };
    for (const Case &c : cases) {
        IQuimbrel *src = NewBuffer(4, 3, c.s);
        IQuimbrel *dst = NewBuffer(9, 8, c.d);
        // With the key 0xFF000000, the case whose source is 0xFF000000 is skipped, while
        // 0xFE000000 differs only in alpha and is blended.
        src->SetColorKey((long)0xFF000000u);
        dst->SetColorKey((long)c.s); // the source's key counts, not the destination's
        const RotateBlendMethod &m = MethodOf(c.kind);
        // Angle 128 is the quarter turn at (2,2); the 4 x 3 destination size keeps the picture
        // unscaled.
        RotateRequest r = BasicRequest(src, dst, 2, 2, 128);
        r.hasDstSize = true;
        r.dstSize = { 4, 3 };
        EXPECT_EQ(HrText(S_OK), HrText(m.call(dst, src, r, c.alpha))) << m.name << ": " << c.what;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 9; ++x) {
                // Three columns by four rows: the 4 x 3 picture after its quarter turn.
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
    // Blue bytes 1 to 8 across the row, with every other byte zero.
    FillWith(p, [](long x, long) { return (QUIMBRELCOLOR)(x + 1); });
    // Source columns 0 to 6 go onto destination columns 1 to 7, so column 0 is never written.
    RotateRequest r = BasicRequest(p, p, 1, 0, 0);
    r.hasDstSize = r.hasSrcSize = true;
    r.dstSize = r.srcSize = { 7, 1 };
    ASSERT_EQ(HrText(S_OK), HrText(MethodOf(kAddBlend).call(p, p, r, 0)));
    // Column 3 starts at 4 and adds column 2's new value, 6, giving 10 = 4 * 5 / 2; column 0 keeps
    // 1 = 1 * 2 / 2.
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
    const unsigned kSeed = 4711;
    // A fixed seed makes the round number in a failure message enough to replay it.
    std::mt19937 rng(kSeed);
    // Inclusive range: in(0, 511) takes rng() % 512 and can return 0 through 511.
    auto in = [&rng](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    // Counters per planned outcome: index 0 for S_OK, 1 for the 32.32 walk, 2 for anything else.
    int results[3] = {};
    for (int round = 0; round < 400; ++round) {
        const RotateBlendMethod &m = kRotateBlends[rng() % 10];
        // Rounds with round % 6 == 3 are 3, 9 or 15 modulo 18, and rounds with round % 9 == 5 are
        // 5 or 14, so no round is both thin and self.
        const bool thin = round % 6 == 3, self = round % 9 == 5;
        RotateRequest r = {};
        r.dstW = thin ? in(150, 250) : in(1, 40);
        r.dstH = thin ? in(150, 250) : in(1, 40);
        // A buffer drawn onto itself has one size as source and destination.
        r.srcW = self ? r.dstW : thin ? in(100, 600) : in(1, 24);
        r.srcH = self ? r.dstH : thin ? in(100, 600) : in(1, 24);
        if ((r.hasSrcPt = rng() % 2))
            r.srcPt = { in(0, r.srcW - 1), in(0, r.srcH - 1) };
        // The window may reach two pixels past the source on each axis.
        if ((r.hasSrcSize = rng() % 3 != 0))
            r.srcSize = { in(1, r.srcW + 2), in(1, r.srcH + 2) };
        const long ww = r.hasSrcSize ? r.srcSize.cx : r.srcW, hh = r.hasSrcSize ? r.srcSize.cy : r.srcH;
        // Half the time an axis keeps the window's size, so it is unscaled; otherwise it is scaled
        // to a random size.
        long dw = rng() % 2 ? ww : in(1, 50), dh = rng() % 2 ? hh : in(1, 50);
        // Thin boxes are one or two pixels by 200 to 400, in either orientation.
        if (thin) {
            dw = in(1, 2);
            dh = in(200, 400);
            if (rng() % 2)
                std::swap(dw, dh);
        }
        if ((r.hasDstSize = rng() % 5 != 0))
            r.dstSize = { rng() % 4 ? dw : -dw, rng() % 4 ? dh : -dh };
        static const long kAngles[] = { 0, 64, 128, 256, 384, 511, 512, -128, -1, 100, LONG_MIN, LONG_MAX };
        // Two angles in three lie in 0 to 511; the rest are raw 32-bit values or come from the
        // list, which holds LONG_MIN and LONG_MAX.
        r.angle = rng() % 3 ? in(0, 511) : rng() % 2 ? (long)rng() : kAngles[rng() % 12];
        if ((r.hasCenter = rng() % 3 == 0))
            r.center = { in(-20, r.dstW + 20), in(-20, r.dstH + 20) };
        // Positions may put the box partly or wholly outside the destination.
        r.x = in(-30, r.dstW + 5);
        r.y = in(-30, r.dstH + 5);
        const BYTE alpha = RandomByte(rng);

        IQuimbrel *dst = NewBuffer(r.dstW, r.dstH);
        IQuimbrel *src = self ? nullptr : NewBuffer(r.srcW, r.srcH);
        FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
        if (src)
            FillWith(src, [&rng](long, long) { return RandomPixel(rng); });
        IQuimbrel *from = src ? src : dst;
        // The key copies a real source pixel, so the colour-key methods meet it.
        from->SetColorKey((long)At(from, in(0, r.srcW - 1), in(0, r.srcH - 1)));
        // A thin request needs most of its box to reach the 32.32 walk.
        const long cl = thin ? in(0, 20) : in(0, r.dstW - 1), ct = thin ? in(0, 20) : in(0, r.dstH - 1);
        // For thin requests the clip is at least half the remaining width and height.
        const long cw = in(thin ? (r.dstW - cl) / 2 : 1, r.dstW - cl), ch = in(thin ? (r.dstH - ct) / 2 : 1, r.dstH - ct);
        ASSERT_EQ(S_OK, dst->SetClipArea(cl, ct, cw, ch));
        // Read again, because SetClipArea has just changed the clip.
        r.clip = Buf(dst)->m_rcClip;

        std::ostringstream what;
        what << m.name << " seed " << kSeed << " round " << round << (self ? " onto itself" : "") << ": "
             << Describe(r) << " alpha " << (int)alpha;
        const HRESULT expected = PlanRotation(r).Result();
        results[expected == S_OK ? 0 : expected == QUIMBRELS_ROTATEBLT64BIT ? 1 : 2]++;
        CheckAgainstModel(m, Mmx(), src, dst, r, alpha, what.str());
        if (src)
            src->Release();
        dst->Release();
        // Stops at the first failing round so that round's messages are not buried.
        if (HasFailure())
            break;
    }
    // The rounds must reach every outcome for the sweep to mean anything.
    EXPECT_LT(0, results[0]) << "no request took the 16.16 walk";
    EXPECT_LT(0, results[1]) << "no request took the 32.32 walk";
    EXPECT_LT(0, results[2]) << "no request was clipped to nothing";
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
        HRESULT result;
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
        for (BlendKind kind : { kAddBlend, kAlphaChannelMask, kAlphaBlend }) {
            const RotateBlendMethod &m = MethodOf(kind);
            // A fill that differs per pixel, so the before/after comparison below sees any write.
            FillWith(dst, [](long x, long y) { return (QUIMBRELCOLOR)(0x80402010u + x + y * 1000); });
            // An all-zero case clip has right == 0 and means the whole 1000 x 1000 destination.
            RECT clip = c.clip.right ? c.clip : RECT{ 0, 0, 1000, 1000 };
            ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
            RotateRequest r = BasicRequest(src, dst, 500, 0, c.angle);
            r.hasDstSize = true;
            r.dstSize = c.dstSize;
            const RotatePlan plan = PlanRotation(r);
            const std::string what = std::string(m.name) + ", " + c.what;
            EXPECT_EQ(HrText(c.result), HrText(plan.Result())) << "model: " << what;
            // The box is checked only for the unclipped, unmirrored one-column case.
            if (c.dstSize.cx == 1 && !c.clip.right) {
                EXPECT_TRUE(plan.boxX == 146 && plan.boxY == 146 && plan.boxW == 708 && plan.boxH == 708)
                    << "model: " << what << ": box " << plan.boxW << "x" << plan.boxH << " at " << plan.boxX
                    << "," << plan.boxY;
            }
            const std::vector<QUIMBRELCOLOR> before = Pixels(dst);
            CheckAgainstModel(m, Mmx(), src, dst, r, 180, what);
            // Whether anything was drawn is judged only by whether any destination pixel changed.
            EXPECT_EQ(c.anyDrawn, Pixels(dst) != before) << what;
        }
    }
    src->Release();
    dst->Release();
}

TEST(RotateBlendClasses, BothClassesGiveTheSameColours)
{
    // The same requests on a buffer of each class: blue, green and red agree
    // everywhere; the alpha bytes follow each class's table, which the model
    // tests check.
    CQuimbrelFactory *factories[2] = { new CQuimbrelFactory, new CQuimbrelFactory };
    ASSERT_EQ(S_OK, factories[0]->Initialize(QUIMBRELCREATE_X86));
    ASSERT_EQ(S_OK, factories[1]->Initialize(QUIMBRELCREATE_PMMX));
    std::mt19937 rng(31337);
    auto in = [&rng](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    for (int round = 0; round < 60; ++round) {
        for (const RotateBlendMethod &m : kRotateBlends) {
            const long sw = in(1, 30), sh = in(1, 30), dw = in(8, 40), dh = in(8, 40);
            const BYTE alpha = RandomByte(rng);
            // One set of random pixels is copied into both classes' buffers, so only the class
            // differs.
            std::vector<QUIMBRELCOLOR> s((size_t)sw * sh), d((size_t)dw * dh);
            for (QUIMBRELCOLOR &p : s)
                p = RandomPixel(rng);
            for (QUIMBRELCOLOR &p : d)
                p = RandomPixel(rng);
            // OR with 1 makes each size odd and never zero: 0 becomes 1, 4 becomes 5, -40 becomes
            // -39.
            SIZE dstSize = { in(-40, 40) | 1, in(-40, 40) | 1 };
            const long x = in(-10, dw), y = in(-10, dh), angle = (long)rng();
            const QUIMBRELCOLOR key = s[rng() % s.size()];
            std::vector<QUIMBRELCOLOR> results[2];
            for (int k = 0; k < 2; ++k) {
                IQuimbrel *src = nullptr, *dst = nullptr;
                ASSERT_EQ(S_OK, factories[k]->CreateBuffer(sw, sh, 0, 0, &src));
                ASSERT_EQ(S_OK, factories[k]->CreateBuffer(dw, dh, 0, 0, &dst));
                std::copy(s.begin(), s.end(), Buf(src)->m_pBits);
                std::copy(d.begin(), d.end(), Buf(dst)->m_pBits);
                src->SetColorKey((long)key);
                RotateRequest r = BasicRequest(src, dst, x, y, angle);
                r.hasDstSize = true;
                r.dstSize = dstSize;
                // The HRESULT is ignored; only the resulting pixels are compared.
                m.call(dst, src, r, alpha);
                results[k] = Pixels(dst);
                src->Release();
                dst->Release();
            }
            // Only blue, green and red are compared, since the classes' alpha bytes may differ.
            for (size_t i = 0; i < d.size(); ++i)
                ASSERT_EQ(Hex(results[0][i] & 0xFFFFFFu), Hex(results[1][i] & 0xFFFFFFu))
                    << m.name << " round " << round << " pixel " << i << ": portable against MMX";
        }
    }
    factories[0]->Release();
    factories[1]->Release();
}

namespace {
// Memory that ends where an inaccessible page begins and starts right after
// another one: a read past either end faults. What lies between the start
// of the pages and the data is zero.
class GuardedBlock
{
public:
    explicit GuardedBlock(size_t bytes)
    {
        // Rounds up to whole pages: for 100 bytes the body is 4096, and the data starts 3996 bytes
        // into it, so its last byte meets the upper guard page.
        const size_t body = (bytes + kPage - 1) / kPage * kPage;
        m_pBase = static_cast<BYTE *>(VirtualAlloc(nullptr, body + 2 * kPage, MEM_RESERVE | MEM_COMMIT,
                                                   PAGE_READWRITE));
        DWORD old;
        // Only the first page and the page after the body lose access; the body stays read-write.
        VirtualProtect(m_pBase, kPage, PAGE_NOACCESS, &old);
        VirtualProtect(m_pBase + kPage + body, kPage, PAGE_NOACCESS, &old);
        m_pData = m_pBase + kPage + body - bytes;
    }
    // Frees the whole reservation, guard pages included; copying is deleted so it cannot be freed
    // twice.
    ~GuardedBlock() { VirtualFree(m_pBase, 0, MEM_RELEASE); }
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;
    void *Data() const { return m_pData; }

private:
    static const size_t kPage = 4096;
    BYTE *m_pBase;
    BYTE *m_pData;
};

// Moves a buffer's pixels and row table between guard pages while it lives.
// A row index outside the table reads a null row or faults.
class GuardedPixels
{
public:
    // Copies the pixels into one guarded block, builds a row table in a second block pointing into
    // that copy, and points m_ppLines at it; m_pBits is left as it was.
    explicit GuardedPixels(IQuimbrel *p)
        : m_pBuf(Buf(p)), m_Pixels((size_t)m_pBuf->m_nPixels * sizeof(QUIMBRELCOLOR)),
          m_Rows((size_t)m_pBuf->m_nHeight * sizeof(LPQUIMBRELCOLOR)), m_ppSaved(m_pBuf->m_ppLines)
    {
        QUIMBRELCOLOR *pixels = static_cast<QUIMBRELCOLOR *>(m_Pixels.Data());
        std::copy(m_pBuf->m_pBits, m_pBuf->m_pBits + m_pBuf->m_nPixels, pixels);
        LPQUIMBRELCOLOR *rows = static_cast<LPQUIMBRELCOLOR *>(m_Rows.Data());
        for (long y = 0; y < m_pBuf->m_nHeight; ++y)
            rows[y] = pixels + (size_t)y * m_pBuf->m_nWidth;
        m_pBuf->m_ppLines = rows;
    }
    // Restores the original row table. The guarded copy is freed with this object, so it must not
    // outlive its use.
    ~GuardedPixels() { m_pBuf->m_ppLines = m_ppSaved; }

private:
    // Declared first because the constructor uses it to size the two blocks that follow.
    CQuimbrelBase *m_pBuf;
    GuardedBlock m_Pixels, m_Rows;
    LPQUIMBRELCOLOR *m_ppSaved;
};
}

TEST_P(RotateBlend, ExtremeRequestsStayInsideBothBuffers)
{
    // Sizes, positions, centres and angles at the ends of their ranges. Those
    // within 32768 pixels draw exactly the model's pixels; the rest may be
    // refused. None writes outside the clip rectangle, and none reads outside
    // the source, whose 64 x 64 pixels (16 KiB) sit between guard pages.
    struct Case
    {
        const char *what;
        long x, y;
        Opt dstSize, srcPt, srcSize;
        long angle;
        Opt center;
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
    const RECT clip = { 8, 8, 56, 56 };
    std::mt19937 rng(2024);
    for (const Case &c : cases) {
        for (const RotateBlendMethod &m : kRotateBlends) {
            IQuimbrel *src = NewBuffer(64, 64);
            IQuimbrel *dst = NewBuffer(64, 64);
            // OR-ing in 0x01000000 gives every source pixel an alpha of at least 1.
            FillWith(src, [&rng](long, long) { return RandomPixel(rng) | 0x01000000u; });
            FillWith(dst, [&rng](long, long) { return RandomPixel(rng); });
            src->SetColorKey((long)At(src, 3, 3));
            RECT rc = clip;
            ASSERT_EQ(S_OK, dst->SetClipRect(&rc));
            RotateRequest r = BasicRequest(src, dst, c.x, c.y, c.angle);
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
                // The guard covers the whole checked call, so every source read goes through the
                // guarded rows.
                GuardedPixels guard(src);
                CheckAgainstModel(m, Mmx(), src, dst, r, 150, what);
            } else {
                HRESULT hr;
                {
                    // The inner block removes the guard right after the call, before the result is
                    // checked.
                    GuardedPixels guard(src);
                    hr = m.call(dst, src, r, 150);
                }
                // Out-of-range requests may draw, take the 32.32 walk or be refused as an invalid
                // position; any other code fails.
                EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT || hr == QUIMBRELS_INVALIDPOSITION)
                    << what << ": got " << HrText(hr);
            }
            const std::vector<QUIMBRELCOLOR> after = Pixels(dst);
            for (long y = 0; y < 64; ++y)
                for (long x = 0; x < 64; ++x) {
                    // Only pixels outside the clip are compared here; the exact cases were already
                    // checked pixel by pixel against the model.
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
