/*
 * Tests the library's blit calls and blends in both creation modes against the geometric model
 * from bltmodel.h. Each source pixel encodes its own buffer index, so any destination pixel shows
 * which source pixel reached it. A table of clip cases lists each request with the geometry it
 * should settle to, and ExpectSamples compares the whole destination with that geometry. Further
 * tests cover the per-channel blits, the refusal of null, foreign and other-class sources with the
 * debug assertion they print, source points outside the source, a buffer used as its own source,
 * and walks wider or taller than the packed counter's reach.
 */
#include "bltmodel.h"
#include "fixtures.h"

#include <climits>

// Adds nothing to ModeTest; the tests read the creation mode through GetParam().mode.
class Blit : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(Blit);

namespace {
// Every source pixel tells where it came from: its index in the buffer.
QUIMBRELCOLOR SourcePixel(long x, long y, long width)
{
    // The low 24 bits hold x + y * width and the alpha is forced to 0xFF. For width 100, pixel (3,
    // 2) gives 0xFF0000CB. The index wraps past 2^24, which no source filled this way reaches; the
    // largest is 70000 x 1.
    return 0xFF000000u | (QUIMBRELCOLOR)((x + y * width) & 0xFFFFFF);
}

// Turns three optional pairs into the pointer arguments of the blit calls. An unset Opt yields
// nullptr, and a set one yields a pointer to the SIZE or POINT copied from its a and b fields.
struct Request
{
    Opt dstSize, srcPt, srcSize;
    SIZE ds, ss;
    POINT sp;
    explicit Request(Opt d = kNone, Opt p = kNone, Opt s = kNone) : dstSize(d), srcPt(p), srcSize(s)
    {
        ds = { d.a, d.b };
        sp = { p.a, p.b };
        ss = { s.a, s.b };
    }
    // Each accessor returns a pointer into this object, so a Request must outlive the call it
    // feeds.
    SIZE *DstSize() { return dstSize.set ? &ds : nullptr; }
    POINT *SrcPt() { return srcPt.set ? &sp : nullptr; }
    SIZE *SrcSize() { return srcSize.set ? &ss : nullptr; }
};

// What a request settles to: dstW, dstH, x0, y0, srcW, srcH, mirrors.
struct Settled
{
    // long long, so a settled width of LONG_MAX fits beside the other fields of the Geometry built
    // from them.
    long long dstW, dstH, x0, y0, srcW, srcH;
    bool mirrorX, mirrorY;
};
// All zero and only paired with drawn == false; ExpectSamples then gets no geometry, so these
// values are never read.
constexpr Settled kNothing = {};

// One request and its expected outcome: source size sw x sh, destination size dw x dh, an optional
// clip, the destination position (x, y), the three optional arguments, whether the call draws, and
// the geometry it settles to.
struct ClipCase
{
    const char *what;
    long sw, sh, dw, dh;
    RECT clip; // all zero: the whole destination
    long x, y;
    Opt dstSize, srcPt, srcSize;
    // true expects S_OK; false expects QUIMBRELS_INVALIDPOSITION and a destination left untouched.
    bool drawn;
    Settled settled;
};

// With no destination size, the request covers the whole destination buffer whatever (x, y) is. A
// negative destination size mirrors that axis, while a negative source size counts only by its
// magnitude, and any zero size is refused. A source point or an oversized source size cuts the
// source to what remains: a plain copy's destination shrinks with it (point 30 in width 100 gives
// 70 and 70), while a stretch keeps its destination (200 and 70). A request that ends exactly on a
// clip edge draws nothing: x = -5 with width 10 ends at clip left 5.
const ClipCase kClipCases[] = {
    { "no sizes: the source over the whole destination", 100, 100, 200, 100, {}, 0, 0, kNone, kNone, kNone,
      true, { 200, 100, 0, 0, 100, 100, false, false } },
    { "no sizes, from an offset", 100, 100, 200, 100, {}, -7, 3, kNone, kNone, kNone,
      true, { 200, 100, 0, 0, 100, 100, false, false } },
    { "mirrored left to right", 40, 30, 60, 50, {}, 5, 7, Of(-40, 30), kNone, Of(40, 30),
      true, { 40, 30, 0, 0, 40, 30, true, false } },
    { "upside down", 40, 30, 60, 50, {}, 5, 7, Of(40, -30), kNone, Of(40, 30),
      true, { 40, 30, 0, 0, 40, 30, false, true } },
    { "half a turn", 40, 30, 60, 50, {}, 5, 7, Of(-40, -30), kNone, Of(40, 30),
      true, { 40, 30, 0, 0, 40, 30, true, true } },
    { "a negative source size is its magnitude", 40, 30, 60, 50, {}, 5, 7, Of(40, 30), kNone, Of(-40, -30),
      true, { 40, 30, 0, 0, 40, 30, false, false } },
    { "zero destination width", 40, 30, 60, 50, {}, 0, 0, Of(0, 30), kNone, kNone, false, kNothing },
    { "zero destination height", 40, 30, 60, 50, {}, 0, 0, Of(40, 0), kNone, kNone, false, kNothing },
    { "zero source width", 40, 30, 60, 50, {}, 0, 0, kNone, kNone, Of(0, 30), false, kNothing },
    { "zero source height", 40, 30, 60, 50, {}, 0, 0, kNone, kNone, Of(40, 0), false, kNothing },
    { "source size past the source, destination alike", 100, 20, 320, 20, {}, 3, 0, Of(150, 20), kNone,
      Of(150, 20), true, { 100, 20, 0, 0, 100, 20, false, false } },
    { "source size past the source, stretched", 100, 20, 320, 20, {}, 3, 0, Of(300, 20), kNone, Of(150, 20),
      true, { 300, 20, 0, 0, 100, 20, false, false } },
    { "source point cuts a plain copy", 100, 100, 100, 100, {}, 0, 0, kNone, Of(30, 0), kNone,
      true, { 70, 100, 30, 0, 70, 100, false, false } },
    { "source point cuts a stretch", 100, 100, 200, 100, {}, 0, 0, kNone, Of(30, 0), kNone,
      true, { 200, 100, 30, 0, 70, 100, false, false } },
    { "source point cuts the height", 40, 30, 50, 50, {}, 2, 2, Of(10, 20), Of(5, 20), Of(10, 20),
      true, { 10, 10, 5, 20, 10, 10, false, false } },
    { "source point cut with sizes that differ", 40, 30, 50, 50, {}, 2, 2, Of(20, 30), Of(35, 0), Of(10, 30),
      true, { 20, 30, 35, 0, 5, 30, false, false } },
    { "mirrored cut source", 40, 30, 50, 50, {}, 2, 2, Of(-20, 30), Of(35, 0), Of(10, 30),
      true, { 20, 30, 35, 0, 5, 30, true, false } },
    { "stretch starting left of the clip", 30, 10, 60, 10, { 10, 0, 60, 10 }, -13, 0, Of(70, 10), kNone, kNone,
      true, { 70, 10, 0, 0, 30, 10, false, false } },
    { "mirrored stretch cut on every side", 17, 13, 30, 20, { 2, 3, 25, 18 }, -5, -3, Of(-41, -29), kNone,
      kNone, true, { 41, 29, 0, 0, 17, 13, true, true } },
    { "shrunk", 37, 23, 20, 20, {}, 1, 2, Of(10, 7), kNone, kNone, true, { 10, 7, 0, 0, 37, 23, false, false } },
    { "shrunk and mirrored past the clip", 37, 23, 20, 20, { 3, 3, 9, 8 }, 1, 2, Of(-10, -7), kNone, kNone,
      true, { 10, 7, 0, 0, 37, 23, true, true } },
    { "stretched on one axis", 20, 30, 50, 40, {}, 4, 4, Of(40, 30), kNone, Of(20, 30),
      true, { 40, 30, 0, 0, 20, 30, false, false } },
    { "plain copy cut on every side", 30, 20, 25, 15, { 3, 2, 20, 12 }, -4, -3, Of(30, 20), kNone, kNone,
      true, { 30, 20, 0, 0, 30, 20, false, false } },
    { "plain mirrored copy cut on every side", 30, 20, 25, 15, { 3, 2, 20, 12 }, -4, -3, Of(-30, -20), kNone,
      kNone, true, { 30, 20, 0, 0, 30, 20, true, true } },
    { "starts at the clip's right edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, 45, 10, Of(10, 10), kNone, kNone,
      false, kNothing },
    { "starts at the clip's bottom edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, 10, 35, Of(10, 10), kNone, kNone,
      false, kNothing },
    { "ends at the clip's left edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, -5, 10, Of(10, 10), kNone, kNone,
      false, kNothing },
    { "ends at the clip's top edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, 10, -5, Of(10, 10), kNone, kNone,
      false, kNothing },
    { "ends one column inside the left edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, -4, 10, Of(10, 10), kNone,
      kNone, true, { 10, 10, 0, 0, 20, 20, false, false } },
    { "ends at the stretched clip's left edge", 20, 20, 50, 40, { 5, 5, 45, 35 }, -5, 10, Of(-10, 10), kNone,
      kNone, false, kNothing },
    // Arguments whose sums and products leave the 32-bit range.
    { "widest size from far left", 10, 1, 20, 1, {}, LONG_MIN + 10, 0, Of(LONG_MAX, 1), kNone, kNone,
      true, { LONG_MAX, 1, 0, 0, 10, 1, false, false } },
    { "widest size mirrored from far left", 10, 1, 20, 1, {}, LONG_MIN + 10, 0, Of(-LONG_MAX, 1), kNone, kNone,
      true, { LONG_MAX, 1, 0, 0, 10, 1, true, false } },
    { "widest size from the leftmost column", 10, 1, 20, 1, {}, LONG_MIN, 0, Of(LONG_MAX, 1), kNone, kNone,
      false, kNothing },
    { "widest size from inside", 10, 1, 20, 1, {}, 5, 0, Of(LONG_MAX, 1), kNone, kNone,
      true, { LONG_MAX, 1, 0, 0, 10, 1, false, false } },
    { "tallest size from far above", 1, 10, 1, 20, {}, 0, LONG_MIN + 3, Of(1, LONG_MAX), kNone, kNone,
      true, { 1, LONG_MAX, 0, 0, 1, 10, false, false } },
    { "destination width -2^31", 10, 1, 20, 1, {}, 0, 0, Of(LONG_MIN, 1), kNone, kNone, false, kNothing },
    { "destination height -2^31", 1, 10, 1, 20, {}, 0, 0, Of(1, LONG_MIN), kNone, kNone, false, kNothing },
    { "source size -2^31", 10, 5, 10, 5, {}, 0, 0, kNone, kNone, Of(LONG_MIN, LONG_MIN), false, kNothing },
    { "start at the largest column", 10, 5, 10, 5, {}, LONG_MAX, 0, kNone, kNone, kNone, false, kNothing },
    { "start at the largest row", 10, 5, 10, 5, {}, 0, LONG_MAX, kNone, kNone, kNone, false, kNothing },
    { "plain copy from far left", 10, 1, 20, 1, {}, LONG_MIN + 5, 0, Of(10, 1), kNone, kNone, false, kNothing },
    { "stretch cut by more than 2^31 source columns", 70000, 1, 100, 1, {}, -40000, 0, Of(100000, 1), kNone,
      kNone, true, { 100000, 1, 0, 0, 70000, 1, false, false } },
    { "mirrored stretch cut by more than 2^31 source columns", 70000, 1, 100, 1, {}, -40000, 0,
      Of(-100000, 1), kNone, kNone, true, { 100000, 1, 0, 0, 70000, 1, true, false } },
    { "stretch cut by more than 2^31 source rows", 1, 70000, 1, 100, {}, 0, -40000, Of(1, 100000), kNone,
      kNone, true, { 1, 100000, 0, 0, 1, 70000, false, false } },
};

// One blit entry point, bound to a Request, together with the colour its destination starts in.
struct CallCase
{
    const char *name;
    QUIMBRELCOLOR before; // the destination's pixels before the call
    // Captureless lambdas convert to this function pointer, which lets the table below list them.
    HRESULT (*call)(IQuimbrel *dst, IQuimbrel *src, long x, long y, Request &r);
};

// A blit that copies, and a blend that copies onto a black, transparent
// destination in both classes: each must sample the same pixels.
const CallCase kCopyingCalls[] = {
    { "Blt", 0x12345678u,
      [](IQuimbrel *d, IQuimbrel *s, long x, long y, Request &r) {
          return d->Blt(s, x, y, r.DstSize(), r.SrcPt(), r.SrcSize());
      } },
    { "AddBlendBlt", 0,
      [](IQuimbrel *d, IQuimbrel *s, long x, long y, Request &r) {
          return d->AddBlendBlt(s, x, y, r.DstSize(), r.SrcPt(), r.SrcSize());
      } },
};

// Compares the whole destination with what the geometry says it shows.
void ExpectSamples(IQuimbrel *dst, IQuimbrel *src, const Geometry *geo, QUIMBRELCOLOR before,
                   const std::string &what)
{
    // Reads the buffer's clip, size and rows directly through Buf, not through interface calls.
    CQuimbrelBase *d = Buf(dst);
    const RECT clip = d->m_rcClip;
    int wrong = 0;
    for (long Y = 0; Y < d->m_nHeight; ++Y) {
        for (long X = 0; X < d->m_nWidth; ++X) {
            long long sx, sy;
            QUIMBRELCOLOR expected = before;
            // A pixel counts as drawn only inside the clip and only where the model's Sample
            // yields a source position. Every other pixel must still hold before, and so must
            // every pixel when geo is null, so stray writes outside the clip are caught as well.
            if (geo && X >= clip.left && X < clip.right && Y >= clip.top && Y < clip.bottom &&
                geo->Sample(X, Y, &sx, &sy))
                expected = At(src, (long)sx, (long)sy);
            const QUIMBRELCOLOR got = d->m_ppLines[Y][X];
            // Only the first five mismatches are reported; the full count goes to the final check.
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << what << ": pixel (" << X << "," << Y << ") expected " << Hex(expected)
                              << " got " << Hex(got);
        }
    }
    EXPECT_EQ(0, wrong) << what << ": pixels wrong";
}
}

// Runs every clip case through both copying calls, each on fresh buffers, and checks the return
// code and every destination pixel.
TEST_P(Blit, ClipsAndStretchesRequests)
{
    for (const CallCase &call : kCopyingCalls) {
        // The 32-bit rows hinge on wrapping sums. LONG_MIN + 10 plus LONG_MAX ends at column 9, so
        // that row draws, while from LONG_MIN the end is -1 and nothing is visible. Cutting 40000
        // columns of a 70000-column source needs 40000 * 70000 = 2.8e9, which is past 2^31.
        for (const ClipCase &c : kClipCases) {
            const std::string what = std::string(call.name) + ", " + c.what;
            IQuimbrel *src = NewBuffer(c.sw, c.sh);
            // The destination starts in the call's before colour, which is the value every undrawn
            // pixel must keep.
            IQuimbrel *dst = NewBuffer(c.dw, c.dh, call.before);
            ASSERT_TRUE(src && dst) << what;
            const long sw = c.sw;
            FillWith(src, [sw](long x, long y) { return SourcePixel(x, y, sw); });
            // An all-zero clip has right == 0, so SetClipRect is skipped and the buffer keeps its
            // default whole-buffer clip.
            if (c.clip.right) {
                RECT clip = c.clip;
                ASSERT_EQ(S_OK, dst->SetClipRect(&clip)) << what;
            }
            Request r(c.dstSize, c.srcPt, c.srcSize);
            const HRESULT hr = call.call(dst, src, c.x, c.y, r);
            EXPECT_EQ(c.drawn ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION, hr) << what << ": got " << HrText(hr);
            const Settled &e = c.settled;
            // The fields go in this order: position, settled destination size, source origin,
            // settled source size, mirrors. When drawn is false this is built but not passed.
            const Geometry geo = { c.x, c.y, e.dstW, e.dstH, e.x0, e.y0, e.srcW, e.srcH, e.mirrorX, e.mirrorY };
            ExpectSamples(dst, src, c.drawn ? &geo : nullptr, call.before, what);
            src->Release();
            dst->Release();
        }
    }
}

// With no sizes, a 100-wide source fills the 200-wide destination. Destination column x then shows
// source column x / 2, so column 7 shows column 3. Three rows are sampled.
TEST_P(Blit, StretchDrawsEverySourceColumnTwice)
{
    IQuimbrel *src = NewBuffer(100, 100);
    IQuimbrel *dst = NewBuffer(200, 100);
    FillWith(src, [](long x, long y) { return SourcePixel(x, y, 100); });
    ASSERT_EQ(S_OK, dst->Blt(src, 0, 0, nullptr, nullptr, nullptr));
    for (long y : { 0L, 57L, 99L })
        for (long x = 0; x < 200; ++x)
            ASSERT_EQ(SourcePixel(x / 2, y, 100), At(dst, x, y)) << "column " << x << " row " << y;
    src->Release();
    dst->Release();
}

// Clipping must not shift where the stretch samples. Each case compares a buffer clipped d columns
// from the left with the same blit done unclipped.
TEST_P(Blit, StretchCutAtTheClipShowsTheUnclippedPixel)
{
    // d columns cut on the left: the clip's first column shows source column
    // floor(d * srcW / dstW), as the same blit unclipped shows there.
    struct Case { long d, srcW, dstW; };
    // The cases cover enlarging (30 to 70), shrinking (70 to 30), an exact factor of 3 and a large
    // factor. For d = 23 and 30 to 70, the first clipped column shows 23 * 30 / 70 = 9.
    const Case cases[] = { { 1, 30, 70 }, { 23, 30, 70 }, { 69, 30, 70 }, { 5, 70, 30 }, { 29, 70, 30 },
                           { 7, 64, 64 * 3 }, { 13, 3, 1000 } };
    for (const Case &c : cases) {
        IQuimbrel *src = NewBuffer(c.srcW, 1);
        IQuimbrel *clipped = NewBuffer(c.dstW, 1, 0);
        IQuimbrel *whole = NewBuffer(c.dstW, 1, 0);
        FillWith(src, [&c](long x, long y) { return SourcePixel(x, y, c.srcW); });
        SIZE size = { c.dstW, 1 };
        ASSERT_EQ(S_OK, whole->Blt(src, 0, 0, &size, nullptr, nullptr));
        // This clip keeps columns d through dstW - 1.
        ASSERT_EQ(S_OK, clipped->SetClipArea(c.d, 0, c.dstW - c.d, 1));
        ASSERT_EQ(S_OK, clipped->Blt(src, 0, 0, &size, nullptr, nullptr));
        EXPECT_EQ(SourcePixel(c.d * c.srcW / c.dstW, 0, c.srcW), At(clipped, c.d, 0))
            << "d " << c.d << ", " << c.srcW << " to " << c.dstW;
        for (long x = c.d; x < c.dstW; ++x)
            ASSERT_EQ(At(whole, x, 0), At(clipped, x, 0)) << "column " << x << ", d " << c.d;
        src->Release();
        clipped->Release();
        whole->Release();
    }
}

// Each case fills 3 x 2 buffers with one colour, so every destination pixel must end up the same.
// key is the colour key set on the source.
TEST_P(Blit, PlainBlitOperations)
{
    struct Case
    {
        const char *what;
        QUIMBRELCOLOR src, dst, key, expected;
        HRESULT (*call)(IQuimbrel *d, IQuimbrel *s, QUIMBRELCOLOR color);
    };
// Adapts a method that takes no colour to the Case signature and ignores the colour argument.
#define QUIMBREL_CALL(method) [](IQuimbrel *d, IQuimbrel *s, QUIMBRELCOLOR) { \
        return d->method(s, 0, 0, nullptr, nullptr, nullptr); }
    // ColorKeyToColorBlt takes the colour as a long; the loop passes 0x80654321 through this
    // adapter.
    const auto toColor = [](IQuimbrel *d, IQuimbrel *s, QUIMBRELCOLOR color) {
        return d->ColorKeyToColorBlt(s, 0, 0, nullptr, nullptr, nullptr, (long)color);
    };
    // The colour key is compared on all 32 bits, so 0x7F00FF00 does not match the key 0xFF00FF00.
    // RGBToAlphaBlt writes (R + G + B) / 3, rounded down, into the destination's alpha and keeps
    // the destination's RGB, so sums of 765, 3 and 2 give 0xFF, 1 and 0. The single-channel blits
    // move that source byte, for example R = 0x34, into the destination's alpha.
    const Case cases[] = {
        { "Blt copies all 32 bits", 0x01020304u, 0xFFFFFFFFu, 0, 0x01020304u, QUIMBREL_CALL(Blt) },
        { "ColorKeyBlt skips the key", 0xFF00FF00u, 0x11223344u, 0xFF00FF00u, 0x11223344u,
          QUIMBREL_CALL(ColorKeyBlt) },
        { "ColorKeyBlt copies a pixel that differs in alpha only", 0x7F00FF00u, 0x11223344u, 0xFF00FF00u,
          0x7F00FF00u, QUIMBREL_CALL(ColorKeyBlt) },
        { "RGBToAlphaBlt of white", 0x00FFFFFFu, 0x11223344u, 0, 0xFF223344u, QUIMBREL_CALL(RGBToAlphaBlt) },
        { "RGBToAlphaBlt of a sum of 3", 0xAA010101u, 0x11223344u, 0, 0x01223344u, QUIMBREL_CALL(RGBToAlphaBlt) },
        { "RGBToAlphaBlt of a sum of 2", 0xAA000101u, 0x11223344u, 0, 0x00223344u, QUIMBREL_CALL(RGBToAlphaBlt) },
        { "RToAlphaBlt", 0x12345678u, 0xAABBCCDDu, 0, 0x34BBCCDDu, QUIMBREL_CALL(RToAlphaBlt) },
        { "GToAlphaBlt", 0x12345678u, 0xAABBCCDDu, 0, 0x56BBCCDDu, QUIMBREL_CALL(GToAlphaBlt) },
        { "BToAlphaBlt", 0x12345678u, 0xAABBCCDDu, 0, 0x78BBCCDDu, QUIMBREL_CALL(BToAlphaBlt) },
        { "AlphaToAlphaBlt", 0x12345678u, 0xAABBCCDDu, 0, 0x12BBCCDDu, QUIMBREL_CALL(AlphaToAlphaBlt) },
        { "ColorKeyToColorBlt writes the colour over the key", 0xFF00FF00u, 0x11223344u, 0xFF00FF00u,
          0x80654321u, toColor },
        { "ColorKeyToColorBlt leaves other pixels", 0xFE00FF00u, 0x11223344u, 0xFF00FF00u, 0x11223344u,
          toColor },
    };
#undef QUIMBREL_CALL
    for (const Case &c : cases) {
        IQuimbrel *src = NewBuffer(3, 2, c.src);
        IQuimbrel *dst = NewBuffer(3, 2, c.dst);
        src->SetColorKey((long)c.key);
        dst->SetColorKey((long)~c.key); // the source's key counts, not the destination's
        EXPECT_EQ(S_OK, c.call(dst, src, 0x80654321u)) << c.what;
        for (QUIMBRELCOLOR got : Pixels(dst))
            EXPECT_EQ(Hex(c.expected), Hex(got)) << c.what;
        src->Release();
        dst->Release();
    }
}

// Sweeps every channel sum from 0 to 765 in one row. Column x holds a colour whose R + G + B
// equals x, and the destination's alpha must become x / 3 rounded down while its RGB 0xABCDEF
// stays.
TEST_P(Blit, RGBToAlphaIsTheMeanOfEverySum)
{
    IQuimbrel *src = NewBuffer(766, 1);
    IQuimbrel *dst = NewBuffer(766, 1, 0x00ABCDEFu);
    FillWith(src, [](long x, long) {
        // Fills blue, then green, then red, each up to 255: x = 600 gives B 255, G 255 and R 90.
        // The source alpha 0x5A must have no effect on the result.
        const QUIMBRELCOLOR b = x < 255 ? x : 255, g = x - b < 255 ? x - b : 255, r = x - b - g;
        return 0x5A000000u | (r << 16) | (g << 8) | b;
    });
    ASSERT_EQ(S_OK, dst->RGBToAlphaBlt(src, 0, 0, nullptr, nullptr, nullptr));
    // For example, sum 764 expects alpha 254.
    for (long sum = 0; sum <= 765; ++sum)
        ASSERT_EQ(Hex(((QUIMBRELCOLOR)(sum / 3) << 24) | 0x00ABCDEFu), Hex(At(dst, sum, 0))) << "sum " << sum;
    src->Release();
    dst->Release();
}

namespace {
// The plain blits: each takes a source of either class.
typedef HRESULT (*PlainCall)(IQuimbrel *d, IQuimbrel *s);
// Stringizes the method name for messages and wraps a call at position (0, 0) with every optional
// argument null.
#define QUIMBREL_PLAIN_CALL(method) \
    { #method, [](IQuimbrel *d, IQuimbrel *s) { return d->method(s, 0, 0, nullptr, nullptr, nullptr); } }
// Shared by the two tests below. ColorKeyToColorBlt gets a fixed colour because its extra argument
// does not fit PlainCall.
const struct
{
    const char *name;
    PlainCall call;
} kPlainCalls[] = {
    QUIMBREL_PLAIN_CALL(Blt),
    QUIMBREL_PLAIN_CALL(ColorKeyBlt),
    QUIMBREL_PLAIN_CALL(RGBToAlphaBlt),
    QUIMBREL_PLAIN_CALL(RToAlphaBlt),
    QUIMBREL_PLAIN_CALL(GToAlphaBlt),
    QUIMBREL_PLAIN_CALL(BToAlphaBlt),
    QUIMBREL_PLAIN_CALL(AlphaToAlphaBlt),
    { "ColorKeyToColorBlt",
      [](IQuimbrel *d, IQuimbrel *s) {
          return d->ColorKeyToColorBlt(s, 0, 0, nullptr, nullptr, nullptr, 0x44332211);
      } },
};
#undef QUIMBREL_PLAIN_CALL
}

// Each method runs once from a NewOtherBuffer source and once from a NewBuffer source, into
// identical destinations, and the results must match pixel for pixel.
TEST_P(Blit, PlainBlitsTakeASourceOfEitherClass)
{
    // Half the source is the default colour key, so that every method
    // changes something; from either class the result is the same.
    const auto checker = [](long x, long y) { return (x + y) % 2 ? 0xFF000000u : 0x80C08040u; };
    for (const auto &c : kPlainCalls) {
        IQuimbrel *fromOther = NewBuffer(4, 4, 0x11111111u);
        IQuimbrel *fromSame = NewBuffer(4, 4, 0x11111111u);
        IQuimbrel *other = NewOtherBuffer(4, 4);
        IQuimbrel *same = NewBuffer(4, 4);
        FillWith(other, checker);
        FillWith(same, checker);
        EXPECT_EQ(S_OK, c.call(fromOther, other)) << c.name;
        EXPECT_EQ(S_OK, c.call(fromSame, same)) << c.name;
        // Guards against a method that writes nothing, which would let the next comparison pass
        // trivially.
        EXPECT_NE(Pixels(fromSame), std::vector<QUIMBRELCOLOR>(16, 0x11111111u)) << c.name << " drew nothing";
        EXPECT_EQ(Pixels(fromSame), Pixels(fromOther)) << c.name << " from the other class";
        for (IQuimbrel *p : { fromOther, fromSame, other, same })
            p->Release();
    }
}

// A null source and an object that is not one of the library's buffers must each be refused with
// QUIMBRELERR_INVALIDOBJECT. Each must raise the assertion captured by DebugOutputSpy and leave
// the destination as it was filled.
TEST_P(Blit, PlainBlitsRefuseWhatIsNotABuffer)
{
    ForeignQuimbrel foreign;
    for (const auto &c : kPlainCalls) {
        for (IQuimbrel *src : { (IQuimbrel *)nullptr, foreign.Get() }) {
            IQuimbrel *dst = NewBuffer(4, 4, 0x11111111u);
            DebugOutputSpy spy;
            EXPECT_EQ(QUIMBRELERR_INVALIDOBJECT, c.call(dst, src)) << c.name;
            EXPECT_TRUE(spy.Contains("Assertion failed: lpSrcQUIMBREL != NULL, file dll/quimbrelblt.cpp"))
                << c.name;
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << c.name << " drew without a source";
            dst->Release();
        }
    }
}

// Blends are stricter than plain blits: they also refuse a buffer of the other class, and the
// assertion names the source file for the current mode.
TEST_P(Blit, BlendsTakeTheirSourceOnlyFromTheirOwnClass)
{
    ForeignQuimbrel foreign;
    const char *file = GetParam().mode == QUIMBRELCREATE_X86 ? "file dll/quimbrelx86.cpp"
                                                             : "file dll/quimbrelpmmx.cpp";
    for (const BlendMethod &m : kBlendMethods) {
        IQuimbrel *dst = NewBuffer(4, 4, 0x11111111u);
        IQuimbrel *same = NewBuffer(4, 4, 0xFF808080u);
        IQuimbrel *other = NewOtherBuffer(4, 4, 0xFF808080u);
        for (IQuimbrel *src : { (IQuimbrel *)nullptr, foreign.Get(), other }) {
            DebugOutputSpy spy;
            EXPECT_EQ(QUIMBRELERR_INVALIDOBJECT, m.call(dst, src, 0, 0, nullptr, nullptr, nullptr, 200)) << m.name;
            EXPECT_TRUE(spy.Contains(std::string("Assertion failed: lpSrcQUIMBREL != NULL, ") + file)) << m.name;
            for (QUIMBRELCOLOR got : Pixels(dst))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << " drew from a refused source";
        }
        // The same destination then accepts a source of its own class, and plain Blt still accepts
        // the other-class buffer. So the refusals above come from the class check, not from the
        // buffers themselves.
        EXPECT_EQ(S_OK, m.call(dst, same, 0, 0, nullptr, nullptr, nullptr, 200)) << m.name;
        EXPECT_EQ(S_OK, dst->Blt(other, 0, 0, nullptr, nullptr, nullptr)) << "Blt between the same two buffers";
        dst->Release();
        same->Release();
        other->Release();
    }
}

// Source points outside the 10 x 8 source are refused with QUIMBRELS_INVALIDPOSITION, the named
// assertion is printed, and the destination keeps its colour.
TEST_P(Blit, SourcePointOutsideTheSourceDrawsNothing)
{
    struct Case { long x, y; const char *assertion; };
    // Width and height are exclusive bounds, so x = 10 or y = 8 lies outside the source.
    // (LONG_MIN, LONG_MAX) must at least raise the x >= 0 assertion.
    const Case cases[] = {
        { -1, 0, "st.nSrcX>=0" },
        { 0, -1, "st.nSrcY>=0" },
        { 10, 0, "st.nSrcX<lpSrc->m_nWidth && st.nSrcY<lpSrc->m_nHeight" },
        { 0, 8, "st.nSrcX<lpSrc->m_nWidth && st.nSrcY<lpSrc->m_nHeight" },
        { LONG_MIN, LONG_MAX, "st.nSrcX>=0" },
    };
    for (const Case &c : cases) {
        for (const CallCase &call : kCopyingCalls) {
            IQuimbrel *src = NewBuffer(10, 8, 0xFF00FF00u);
            IQuimbrel *dst = NewBuffer(10, 8, call.before);
            Request r(kNone, Of(c.x, c.y), Of(3, 3));
            DebugOutputSpy spy;
            EXPECT_EQ(QUIMBRELS_INVALIDPOSITION, call.call(dst, src, 0, 0, r)) << call.name << " at " << c.x << ","
                                                                                << c.y;
            EXPECT_TRUE(spy.Contains(std::string("Assertion failed: ") + c.assertion + ", file dll/quimbrelblt.cpp"))
                << call.name << " at " << c.x << "," << c.y;
            ExpectSamples(dst, src, nullptr, call.before, call.name);
            src->Release();
            dst->Release();
        }
    }
}

TEST_P(Blit, ABufferAsItsOwnSourceIsReadInWalkOrder)
{
    // Pixels the call has already written are read again where the
    // rectangles overlap; nothing is buffered. The buffer is 8 x 6, pixel
    // (x, y) first holds Start(x, y).
    struct Case
    {
        const char *what;
        const CallCase &call;
        long x, y;
        Opt dstSize, srcPt, srcSize;
        QUIMBRELCOLOR (*start)(long x, long y);
        QUIMBRELCOLOR (*expected)(long x, long y);
    };
    // Start pattern for the copies: each pixel holds its own index, so the result shows which
    // original pixel reached each place.
    const auto index = [](long x, long y) { return SourcePixel(x, y, 8); };
    // Start pattern for the add: column x holds x + 1 in the low byte, so the running sums reach
    // only 36, at column 7.
    const auto blue = [](long x, long) { return (QUIMBRELCOLOR)(x + 1); };
    const CallCase &copy = kCopyingCalls[0], &add = kCopyingCalls[1];
    // Each expected function follows from a walk that goes left to right and top to bottom and
    // reads pixels it may already have written. When shifting right, column 2 reads column 1,
    // which already holds column 0. When mirroring, column 4 reads column 3, which was already
    // rewritten to original column 4. When adding, column 2 becomes 3 + (1 + 2) = 6, which is (x +
    // 1)(x + 2) / 2.
    const Case cases[] = {
        { "one column right: the first column runs along the rows", copy, 1, 0, Of(7, 6), kNone, Of(7, 6), index,
          [](long, long y) { return SourcePixel(0, y, 8); } },
        { "one column left: a plain shift", copy, 0, 0, Of(7, 6), Of(1, 0), Of(7, 6), index,
          [](long x, long y) { return SourcePixel(x < 7 ? x + 1 : 7, y, 8); } },
        { "one row down: the first row runs down", copy, 0, 1, Of(8, 5), kNone, Of(8, 5), index,
          [](long x, long) { return SourcePixel(x, 0, 8); } },
        { "mirrored in place: the right half mirrors the written left", copy, 0, 0, Of(-8, 6), kNone, kNone,
          index, [](long x, long y) { return SourcePixel(x < 4 ? 7 - x : x, y, 8); } },
        // Column i reads column i / 2, which column i / 2 wrote before.
        { "stretched in place: the first column spreads along the rows", copy, 0, 0, Of(8, 6), kNone, Of(4, 6),
          index, [](long, long y) { return SourcePixel(0, y, 8); } },
        { "adding one column right sums along the rows", add, 1, 0, Of(7, 6), kNone, Of(7, 6), blue,
          [](long x, long) { return (QUIMBRELCOLOR)((x + 1) * (x + 2) / 2); } },
    };
    for (const Case &c : cases) {
        IQuimbrel *p = NewBuffer(8, 6, 0);
        FillWith(p, c.start);
        Request r(c.dstSize, c.srcPt, c.srcSize);
        ASSERT_EQ(S_OK, c.call.call(p, p, c.x, c.y, r)) << c.what;
        for (long y = 0; y < 6; ++y)
            for (long x = 0; x < 8; ++x)
                EXPECT_EQ(Hex(c.expected(x, y)), Hex(At(p, x, y))) << c.what << " at " << x << "," << y;
        p->Release();
    }
}

TEST_P(Blit, WalksVisitEveryPixelOnceAtAnySize)
{
    // Adding 1 to 0 marks each visit: a pixel visited twice shows 2, one
    // missed shows 0. 32769 columns and 65536 rows are the packed counter's
    // reach; past it the walk goes in pieces.
    struct Case { long w, h; bool stretch; };
    const Case cases[] = {
        { 32768, 2, false }, { 32769, 2, false }, { 32770, 2, false }, { 70001, 3, false },
        { 1, 65536, false }, { 2, 65537, false }, { 1, 140000, false },
        { 32769, 2, true }, { 70001, 3, true }, { 2, 65537, true }, { 1, 140001, true },
    };
    for (const Case &c : cases) {
        // Stretched cases take a source half as large, rounded up, so 32769 columns are read from
        // 16385.
        const long sw = c.stretch ? (c.w + 1) / 2 : c.w, sh = c.stretch ? (c.h + 1) / 2 : c.h;
        IQuimbrel *src = NewBuffer(sw, sh, 0x00000001u);
        IQuimbrel *dst = NewBuffer(c.w, c.h, 0);
        ASSERT_TRUE(src && dst);
        SIZE size = { c.w, c.h };
        // Every source pixel is 1, so each destination pixel must read exactly 1.
        EXPECT_EQ(S_OK, dst->AddBlendBlt(src, 0, 0, &size, nullptr, nullptr)) << c.w << "x" << c.h;
        const std::vector<QUIMBRELCOLOR> got = Pixels(dst);
        long wrong = 0, first = -1;
        // !wrong++ is true only on the first mismatch, so first records that index while wrong
        // keeps counting.
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != 1 && !wrong++)
                first = (long)i;
        EXPECT_EQ(0, wrong) << c.w << "x" << c.h << (c.stretch ? " stretched" : "") << ": first wrong pixel "
                            << first << " holds " << (first >= 0 ? Hex(got[first]) : "");
        src->Release();
        dst->Release();
    }
}

TEST_P(Blit, WideWalksSampleLikeNarrowOnes)
{
    // Past the counter's reach the pieces must join without a seam: a
    // mirrored stretch of 70001 columns from a 30011-column source.
    const long w = 70001, sw = 30011;
    IQuimbrel *src = NewBuffer(sw, 2);
    IQuimbrel *dst = NewBuffer(w, 2, 0);
    FillWith(src, [](long x, long y) { return SourcePixel(x, y, 30011); });
    SIZE size = { -w, 2 };
    ASSERT_EQ(S_OK, dst->Blt(src, 0, 0, &size, nullptr, nullptr));
    // Position (0, 0), a 70001 x 2 destination and the whole 30011 x 2 source, mirrored
    // horizontally, as the request asks.
    const Geometry geo = { 0, 0, w, 2, 0, 0, sw, 2, true, false };
    ExpectSamples(dst, src, &geo, 0, "mirrored wide stretch");
    src->Release();
    dst->Release();
}
