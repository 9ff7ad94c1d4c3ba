// Pixel access, the plain primitives and the single-buffer effects.
#include "fixtures.h"
#include "rounds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <utility>

namespace {
// A buffer's pixels as one vector, row after row, so that pixel (x, y) of a buffer w wide sits at
// index y * w + x.
typedef std::vector<QUIMBRELCOLOR> Image;
// Pixels as (column, row) pairs; a set, so that a pixel drawn twice counts once and the order of
// drawing does not matter when comparing.
typedef std::set<std::pair<long, long>> PixelSet;

// Every buffer Make creates starts in this colour unless told otherwise; InkedList counts any
// pixel that differs from it as drawn.
const QUIMBRELCOLOR kBack = 0x11223344u;
// The colour every drawing call in these tests paints with, chosen with an alpha other than 255 so
// that a primitive which forced alpha would show up.
const QUIMBRELCOLOR kInk = 0xA0B0C0D0u;

// Copies m_nPixels pixels starting at m_pBits, so it reads the buffer as one block of rows laid
// end to end.
Image Snapshot(CQuimbrelBase *b)
{
    return Image(b->m_pBits, b->m_pBits + b->m_nPixels);
}

// Compares whole images and names the first pixels that differ; false
// when any did.
bool ExpectImage(const Image &want, CQuimbrelBase *b, const std::string &what)
{
    // On a size mismatch the pixels are not compared at all and the call counts as failed.
    Image got = Snapshot(b);
    EXPECT_EQ(want.size(), got.size()) << what;
    if (want.size() != got.size())
        return false;
    int shown = 0;
    // Reports at most eight differing pixels, so one broken case does not flood the log; the count
    // of reports also decides the result.
    for (size_t i = 0; i < want.size() && shown < 8; ++i) {
        if (want[i] != got[i]) {
            ADD_FAILURE() << what << ": pixel (" << (long)(i % b->m_nWidth) << ", " << (long)(i / b->m_nWidth)
                          << ") expected " << HrText(want[i]) << " got " << HrText(got[i]);
            ++shown;
        }
    }
    return shown == 0;
}

// The background with the given pixels in ink.
Image Painted(long w, long h, const PixelSet &pixels)
{
    // Every pixel starts as kBack and only the listed pixels turn to kInk, matching a fresh buffer
    // that has been drawn on.
    Image img((size_t)w * h, kBack);
    for (auto &p : pixels)
        img[(size_t)p.second * w + p.first] = kInk;
    return img;
}

// The pixels that differ from the background, as a readable list.
std::string InkedList(CQuimbrelBase *b)
{
    // Walks through m_ppLines rather than m_pBits, so the list is built from the row pointers and
    // runs in row order, left to right.
    std::ostringstream os;
    for (long y = 0; y < b->m_nHeight; ++y)
        for (long x = 0; x < b->m_nWidth; ++x)
            if (b->m_ppLines[y][x] != kBack)
                os << "(" << x << "," << y << ")";
    return os.str();
}

// The pixels of the half-open rectangle from (x, y) with width w and height h; a zero or negative
// size gives an empty set.
PixelSet RectPixels(long x, long y, long w, long h)
{
    PixelSet s;
    for (long r = y; r < y + h; ++r)
        for (long c = x; c < x + w; ++c)
            s.insert({ c, r });
    return s;
}

// Spans of an ellipse example: row, first column, last column.
struct Span
{
    long row, from, to;
};

// Both ends of each span are included: { 10, 7, 13 } gives columns 7 to 13 of row 10, seven
// pixels.
PixelSet SpanPixels(std::initializer_list<Span> spans)
{
    PixelSet s;
    for (auto &sp : spans)
        for (long c = sp.from; c <= sp.to; ++c)
            s.insert({ c, sp.row });
    return s;
}

// Takes long long so that the reference walks can test points beyond the range of long without
// overflow; right and bottom are excluded.
bool InClip(const RECT &rc, long long x, long long y)
{
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

// The line walk step by step over its whole length, as a reference for the
// library's walk, which starts at the clip.
PixelSet ReferenceLine(long x0, long y0, long x1, long y1, const RECT &rc)
{
    PixelSet s;
    // Lengths and signs are held in long long: a length between ends near LONG_MIN and LONG_MAX,
    // and twice it, exceed long.
    long long dx = llabs((long long)x0 - x1), dy = llabs((long long)y0 - y1);
    long long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long long x = x0, y = y0;
    auto put = [&] {
        if (InClip(rc, x, y))
            s.insert({ (long)x, (long)y });
    };
    // Wider than tall steps along x; a diagonal, where dx equals dy, steps along y.
    if (dx > dy) {
        // The error starts at minus the long length and steps the short axis as soon as it reaches
        // zero, so a tie steps early. For (0, 0) to (2, 1): err -2, put (0, 0); x 1, err 0, so y 1
        // and err -4; put (1, 1); x 2, err -2; put (2, 1); x reaches 3 and the walk ends.
        long long err = -dx;
        do {
            put();
            x += sx;
            err += 2 * dy;
            if (err >= 0) {
                y += sy;
                err -= 2 * dx;
            }
        } while (x != x1 + sx);
    } else {
        long long err = -dy;
        do {
            put();
            y += sy;
            err += 2 * dx;
            if (err >= 0) {
                x += sx;
                err -= 2 * dy;
            }
        } while (y != y1 + sy);
    }
    return s;
}

// The ellipse's span loop without any early end, clipped pixel by pixel.
PixelSet ReferenceEllipse(long x0, long y0, long rx, long ry, const RECT &rc)
{
    PixelSet s;
    // A zero radius on either axis draws nothing.
    if (!rx || !ry)
        return s;
    // Magnitudes are taken in long long, so a radius of LONG_MIN has the magnitude 2^31 rather
    // than overflowing.
    long long a = llabs(rx), b = llabs(ry), a2 = a * a, b2 = b * b;
    long long d1 = 2 * a2 + b2 - 2 * a * b2, d2 = a2 + 2 * b2 - 4 * a * b2;
    // Fills columns x0 - h to x0 + h of one row, started at the clip's left edge and stopped at
    // its right one, each pixel tested against the clip again.
    auto span = [&](long long h, long long row) {
        for (long long c = std::max<long long>(x0 - h, rc.left); c <= x0 + h && c < rc.right; ++c)
            if (InClip(rc, c, row))
                s.insert({ (long)c, (long)row });
    };
    long long x = a, y = 0;
    // The centre row is drawn first, at the full half-width a.
    span(a, y0);
    bool pending = false;
    do {
        // A row is drawn on the step after the one that reached it, with x as it stands then; a
        // row reached by the step that takes x below zero is never drawn. For rx 3 and ry 2 at
        // (10, 10): rows 9 to 11 span 7 to 13, rows 8 and 12 span 9 to 11.
        if (pending) {
            span(x, y0 + y);
            span(x, y0 - y);
            pending = false;
        }
        long long t;
        // Three kinds of step: up one row, in one column, or both, chosen by the signs of the two
        // decision terms d1 and d2, which are updated by the same amounts as the library's walk.
        if (d1 < 0) {
            ++y;
            t = 4 * a2 * y;
            d1 += t + 2 * a2;
            d2 += t;
            pending = true;
        } else if (d2 >= 0) {
            --x;
            t = 4 * b2 * x;
            d1 += 2 * b2 - t;
            d2 -= t;
        } else {
            --x;
            ++y;
            t = 4 * a2 * y - 4 * b2 * x;
            d1 += t + 2 * a2;
            d2 += t + 2 * b2;
            pending = true;
        }
    } while (x >= 0);
    return s;
}
}

class Prim : public ModeTest
{
protected:
    // Every buffer made here is kept in m_Held and released in TearDown, so tests never release
    // their own buffers and an ASSERT that returns early leaks nothing.
    CQuimbrelBase *Make(long w, long h, QUIMBRELCOLOR fill = kBack)
    {
        IQuimbrel *p = NewBuffer(w, h, fill);
        m_Held.push_back(p);
        // Hands back the implementation object, so the tests can read m_pBits, m_ppLines and
        // m_rcClip directly.
        return CQuimbrelBase::FromInterface(p);
    }
    void TearDown() override
    {
        // Buffers are released before ModeTest::TearDown runs.
        for (IQuimbrel *p : m_Held)
            if (p)
                p->Release();
        ModeTest::TearDown();
    }
    std::vector<IQuimbrel *> m_Held;
};
INSTANTIATE_FOR_BOTH_MODES(Prim);

TEST_P(Prim, ClipRectCutsToTheClipRectangle)
{
    struct Case
    {
        long x, y, w, h;
        bool ok;
        long ox, oy, ow, oh;
        const char *what;
    };
    // Clip rectangle (10, 20) to (50, 60) of a 64 x 64 buffer.
    const Case cases[] = {
        { 15, 25, 5, 6, true, 15, 25, 5, 6, "inside" },
        { 15, 25, -5, -6, true, 15, 25, 5, 6, "negative sizes keep the corner" },
        { 15, 25, 0, 6, false, 0, 0, 0, 0, "zero width" },
        { 15, 25, 5, 0, false, 0, 0, 0, 0, "zero height" },
        { 5, 25, 10, 6, true, 10, 25, 5, 6, "cut on the left" },
        { 15, 15, 5, 10, true, 15, 20, 5, 5, "cut at the top" },
        { 45, 55, 10, 10, true, 45, 55, 5, 5, "cut on the right and at the bottom" },
        { 0, 0, 64, 64, true, 10, 20, 40, 40, "over the whole clip" },
        { 0, 25, 10, 6, false, 0, 0, 0, 0, "ends at the left edge" },
        { 15, 10, 5, 10, false, 0, 0, 0, 0, "ends at the top edge" },
        { 50, 25, 5, 6, false, 0, 0, 0, 0, "starts at the right edge" },
        { 15, 60, 5, 6, false, 0, 0, 0, 0, "starts at the bottom edge" },
        { 15, 25, LONG_MAX, LONG_MAX, true, 15, 25, 35, 35, "widest size" },
        { LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, false, 0, 0, 0, 0, "ends before the clip" },
        { -100, -100, LONG_MAX, LONG_MAX, true, 10, 20, 40, 40, "from far left over the clip" },
        { 15, 25, -LONG_MAX, 6, true, 15, 25, 35, 6, "most negative width with a magnitude" },
        { 15, 25, LONG_MIN, 6, false, 0, 0, 0, 0, "width without a magnitude" },
        { 15, 25, 6, LONG_MIN, false, 0, 0, 0, 0, "height without a magnitude" },
        { 49, 59, 1, 1, true, 49, 59, 1, 1, "last pixel" },
    };
    // One buffer serves every case: ClipRect only changes its arguments, never the buffer.
    CQuimbrelBase *b = Make(64, 64);
    ASSERT_EQ(S_OK, b->SetClipArea(10, 20, 40, 40));
    for (const Case &c : cases) {
        // ClipRect works on copies taken from the case, since it rewrites x, y, w and h in place.
        long x = c.x, y = c.y, w = c.w, h = c.h;
        bool ok = b->ClipRect(x, y, w, h);
        EXPECT_EQ(c.ok, ok) << c.what;
        // The rewritten values are checked only when both sides accepted; a refused rectangle's
        // outputs are not compared. Example: { 5, 25, 10, 6 } covers columns 5 to 14, so the left
        // edge 10 gives x 10 and w 5.
        if (ok && c.ok) {
            EXPECT_EQ(c.ox, x) << c.what;
            EXPECT_EQ(c.oy, y) << c.what;
            EXPECT_EQ(c.ow, w) << c.what;
            EXPECT_EQ(c.oh, h) << c.what;
        }
    }
}

TEST_P(Prim, RectangleFillsTheClippedRectangle)
{
    struct Case
    {
        long x, y, w, h;
        HRESULT hr;
        PixelSet pixels;
        const char *what;
    };
    // 32 x 24 buffer, clip (2, 3) to (30, 20).
    const Case cases[] = {
        { 10, 10, -5, 3, S_OK, RectPixels(10, 10, 5, 3), "negative width grows to the right" },
        { 10, 10, 5, -3, S_OK, RectPixels(10, 10, 5, 3), "negative height grows downwards" },
        { 4, 5, 1, 1, S_OK, RectPixels(4, 5, 1, 1), "one pixel" },
        { 4, 5, 7, 2, S_OK, RectPixels(4, 5, 7, 2), "odd width" },
        { 0, 0, 5, 5, S_OK, RectPixels(2, 3, 3, 2), "cut at the top left" },
        { 25, 15, 100, 100, S_OK, RectPixels(25, 15, 5, 5), "cut at the bottom right" },
        { 10, 10, 0, 3, QUIMBRELS_INVALIDPOSITION, {}, "zero width" },
        { 10, 10, 3, 0, QUIMBRELS_INVALIDPOSITION, {}, "zero height" },
        { 30, 10, 3, 3, QUIMBRELS_INVALIDPOSITION, {}, "right of the clip" },
        { 0, 10, 2, 3, QUIMBRELS_INVALIDPOSITION, {}, "left of the clip" },
        { LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, QUIMBRELS_INVALIDPOSITION, {}, "far away" },
    };
    for (const Case &c : cases) {
        // A fresh buffer per case, so each case's image shows its own call alone, and a refused
        // call must leave the whole buffer at kBack.
        CQuimbrelBase *b = Make(32, 24);
        // The clip runs from (2, 3) to (30, 20); { 0, 0, 5, 5 } covers 0 to 4 each way and keeps
        // columns 2 to 4 and rows 3 and 4, three by two.
        ASSERT_EQ(S_OK, b->SetClipArea(2, 3, 28, 17));
        HRESULT hr = b->Rectangle(c.x, c.y, c.w, c.h, (long)kInk);
        EXPECT_EQ(c.hr, hr) << c.what << ": got " << HrText(hr);
        ExpectImage(Painted(32, 24, c.pixels), b, c.what);
    }
}

TEST_P(Prim, PixelAccessStaysInsideTheClipRectangle)
{
    CQuimbrelBase *b = Make(8, 6);
    ASSERT_EQ(S_OK, b->SetClipArea(2, 1, 4, 3)); // columns 2..5, rows 1..3
    struct Case
    {
        long x, y;
        bool inside;
    };
    const Case cases[] = {
        { 2, 1, true }, { 5, 3, true }, { 3, 2, true }, { 1, 2, false }, { 6, 2, false },
        { 3, 0, false }, { 3, 4, false }, { 0, 0, false }, { 7, 5, false }, { -1, 2, false },
        { LONG_MIN, LONG_MIN, false }, { LONG_MAX, 2, false },
    };
    for (const Case &c : cases) {
        // Each case builds its expected image from the buffer as it stands, so earlier in-clip
        // writes are carried along.
        Image before = Snapshot(b);
        HRESULT hr = b->SetPixel(c.x, c.y, (long)kInk);
        EXPECT_EQ(c.inside ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION, hr) << "SetPixel(" << c.x << ", " << c.y << ")";
        if (c.inside)
            before[(size_t)c.y * 8 + c.x] = kInk;
        ExpectImage(before, b, "after SetPixel");

        // A sentinel value: a refused GetPixel must leave its output untouched.
        long got = 0x5A5A5A5A;
        hr = b->GetPixel(c.x, c.y, &got);
        EXPECT_EQ(c.inside ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION, hr) << "GetPixel(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(c.inside ? (long)kInk : 0x5A5A5A5A, got) << "GetPixel(" << c.x << ", " << c.y << ")";
    }
    EXPECT_EQ(E_POINTER, b->GetPixel(3, 2, nullptr));
    // A null output pointer is refused with E_POINTER even at a position outside the clip.
    EXPECT_EQ(E_POINTER, b->GetPixel(-1, -1, nullptr)) << "the pointer is tested first";
}

TEST_P(Prim, ClearAndColorKeyToAlphaIgnoreTheClipRectangle)
{
    CQuimbrelBase *b = Make(5, 4);
    ASSERT_EQ(S_OK, b->SetClipArea(1, 1, 2, 2));
    // Clear paints all 20 pixels although the clip covers only four of them.
    EXPECT_EQ(S_OK, b->Clear((long)0x80FF00FFu));
    ExpectImage(Image(20, 0x80FF00FFu), b, "Clear");

    // The key opaque black: only an exact match loses its alpha.
    struct Case
    {
        QUIMBRELCOLOR in, out;
    };
    const Case cases[] = {
        { 0xFF000000u, 0x00000000u }, // the key becomes transparent black
        { 0x00000000u, 0xFF000000u }, // transparent black is not the key
        { 0x7F000001u, 0xFF000001u },
        { 0x12345678u, 0xFF345678u },
        { 0xFFFFFFFFu, 0xFFFFFFFFu },
    };
    ASSERT_EQ(S_OK, b->SetColorKey((long)0xFF000000u));
    // The five cases repeat over the 20 pixels, four pixels each, so the clip rectangle, which
    // covers some of them, has no effect on the result.
    for (size_t i = 0; i < 20; ++i)
        b->m_pBits[i] = cases[i % 5].in;
    EXPECT_EQ(S_OK, b->ColorKeyToAlpha());
    // A matching pixel keeps its colour and gets alpha 0; any other pixel gets alpha 255, whatever
    // alpha it had.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(cases[i % 5].out, b->m_pBits[i]) << "pixel " << i << " was " << HrText(cases[i % 5].in);

    // A key with alpha 0 still matches afterwards.
    ASSERT_EQ(S_OK, b->SetColorKey(0x00102030));
    b->m_pBits[0] = 0x00102030u;
    b->m_pBits[1] = 0xFF102030u;
    // The key's alpha takes part in the match: 0x00102030 matches itself, and 0xFF102030, whose
    // colour is the same, does not and only has its alpha set to 255.
    EXPECT_EQ(S_OK, b->ColorKeyToAlpha());
    EXPECT_EQ(0x00102030u, b->m_pBits[0]);
    EXPECT_EQ(0xFF102030u, b->m_pBits[1]);
}

TEST_P(Prim, NegaInvertsColourAndKeepsAlpha)
{
    CQuimbrelBase *b = Make(6, 5, 0x80102030u);
    ASSERT_EQ(S_OK, b->SetClipArea(1, 1, 4, 3));
    // A negative width keeps the corner, as in ClipRect: columns 0 to 2 and rows 0 to 99 cut to
    // columns 1 and 2, rows 1 to 3 of the clip (1, 1) to (5, 4).
    EXPECT_EQ(S_OK, b->Nega(0, 0, -3, 100));
    // Inverting 0x102030 gives 0xEFDFCF; alpha 0x80 is left as it was.
    Image want(30, 0x80102030u);
    for (long y = 1; y < 4; ++y)
        for (long x = 1; x < 3; ++x)
            want[(size_t)y * 6 + x] = 0x80EFDFCFu;
    ExpectImage(want, b, "Nega clipped at the top left");
    // Column 5 is the clip's right edge, so the rectangle lies outside; a zero width is refused
    // the same way.
    EXPECT_EQ(QUIMBRELS_INVALIDPOSITION, b->Nega(5, 1, 1, 1));
    EXPECT_EQ(QUIMBRELS_INVALIDPOSITION, b->Nega(2, 2, 0, 1));
    ExpectImage(want, b, "refused calls draw nothing");
}

TEST_P(Prim, MosaicSpreadsEachBlocksTopLeftColour)
{
    // Every pixel distinct: colour from its position, alpha from its column.
    auto fill = [](CQuimbrelBase *b) {
        for (long y = 0; y < b->m_nHeight; ++y)
            for (long x = 0; x < b->m_nWidth; ++x)
                b->m_ppLines[y][x] = ((QUIMBRELCOLOR)(x * 16) << 24) | (QUIMBRELCOLOR)(y << 8) | (QUIMBRELCOLOR)x;
    };
    // What a block model says: blocks from the clipped corner (cx, cy).
    auto model = [](const Image &in, long bw, long cx, long cy, long cw, long ch, long blw, long blh) {
        // Each pixel in the clipped rectangle keeps its own alpha and takes the colour of the
        // top-left pixel of its block; blocks are counted from the clipped corner and the last
        // ones are cut by the rectangle's edge.
        Image out = in;
        for (long y = cy; y < cy + ch; ++y)
            for (long x = cx; x < cx + cw; ++x) {
                // Example for the second case, rectangle from (2, 1), blocks 4 by 4: pixel (7, 5)
                // takes the colour of (2 + 5 / 4 * 4, 1 + 4 / 4 * 4) = (6, 5).
                long sx = cx + (x - cx) / blw * blw, sy = cy + (y - cy) / blh * blh;
                out[(size_t)y * bw + x] = (in[(size_t)y * bw + x] & 0xFF000000u) | (in[(size_t)sy * bw + sx] & 0xFFFFFFu);
            }
        return out;
    };
    struct Case
    {
        long x, y, w, h, blw, blh;
        HRESULT hr;
        long cx, cy, cw, ch; // the clipped rectangle
        const char *what;
    };
    // 16 x 12 buffer, clip (2, 1) to (14, 11).
    const Case cases[] = {
        { 2, 1, 12, 10, 3, 3, S_OK, 2, 1, 12, 10, "whole clip, 3 x 3 blocks cut at the bottom" },
        { 0, 0, 9, 7, 4, 4, S_OK, 2, 1, 7, 6, "cut at the top left: blocks start at the clip" },
        { 3, 2, 7, 5, -2, -3, S_OK, 3, 2, 7, 5, "negative block sizes" },
        { 3, 2, 7, 5, 100, 1, S_OK, 3, 2, 7, 5, "one block per row" },
        { 3, 2, 7, 5, LONG_MIN, LONG_MIN, S_OK, 3, 2, 7, 5, "blocks of 2^31" },
        { 3, 2, 7, 5, 1, 1, S_OK, 3, 2, 7, 5, "1 x 1 blocks change nothing" },
        { 3, 2, 7, 5, 0, 2, S_OK, 0, 0, 0, 0, "block width 0" },
        { 50, 50, 7, 5, 2, 0, S_OK, 0, 0, 0, 0, "block height 0, even outside the clip" },
        { 50, 50, 7, 5, 2, 2, QUIMBRELS_INVALIDPOSITION, 0, 0, 0, 0, "outside the clip" },
        { 3, 2, 0, 5, 2, 2, QUIMBRELS_INVALIDPOSITION, 0, 0, 0, 0, "zero width" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *b = Make(16, 12);
        // The fill gives every pixel its own colour and alpha, so a block taking the wrong source
        // pixel, or a pixel losing its alpha, shows as a difference.
        fill(b);
        ASSERT_EQ(S_OK, b->SetClipArea(2, 1, 12, 10));
        Image want = Snapshot(b);
        // A case with a clipped width of 0 expects the buffer unchanged; block sizes of LONG_MIN
        // stand in the model as 1000, more than the buffer's width, so each row of the rectangle
        // is one block.
        if (c.cw)
            want = model(want, 16, c.cx, c.cy, c.cw, c.ch, c.blw == LONG_MIN ? 1000 : llabs(c.blw),
                         c.blh == LONG_MIN ? 1000 : llabs(c.blh));
        // A block size of 0 returns S_OK and changes nothing even for a rectangle outside the
        // clip, so it is tested before the clip.
        HRESULT hr = b->Mosaic(c.x, c.y, c.w, c.h, c.blw, c.blh);
        EXPECT_EQ(c.hr, hr) << c.what << ": got " << HrText(hr);
        ExpectImage(want, b, c.what);
    }
}

TEST_P(Prim, LineExamples)
{
    struct Case
    {
        long x0, y0, x1, y1;
        bool clip; // to (1, 1) - (7, 7) of the 8 x 8 buffer
        PixelSet pixels;
        const char *what;
    };
    const Case cases[] = {
        { 0, 0, 2, 1, false, { { 0, 0 }, { 1, 1 }, { 2, 1 } }, "error 0 steps y early" },
        { 2, 1, 0, 0, false, { { 2, 1 }, { 1, 0 }, { 0, 0 } }, "the same line backwards differs" },
        { 0, 0, 3, 1, false, { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } }, "shallow" },
        { 5, 5, 5, 5, false, { { 5, 5 } }, "a single point" },
        { 1, 0, 2, 3, false, { { 1, 0 }, { 1, 1 }, { 2, 2 }, { 2, 3 } }, "steep" },
        { 1, 1, 4, 4, false, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } }, "diagonal" },
        { 4, 1, 1, 4, false, { { 4, 1 }, { 3, 2 }, { 2, 3 }, { 1, 4 } }, "anti-diagonal" },
        { 6, 2, 2, 2, false, { { 2, 2 }, { 3, 2 }, { 4, 2 }, { 5, 2 }, { 6, 2 } }, "horizontal leftwards" },
        { 3, 6, 3, 4, false, { { 3, 4 }, { 3, 5 }, { 3, 6 } }, "vertical upwards" },
        { -2, 3, 9, 3, true, RectPixels(1, 3, 6, 1), "across the clip" },
        { 0, 0, 0, 9, true, {}, "left of the clip" },
        { 7, 7, 7, 7, true, {}, "a point on the clip's right edge" },
        { -3, -3, 10, 10, true, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 } },
          "diagonal through the clip" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *b = Make(8, 8);
        // With clip set, the clip is (1, 1) to (7, 7), excluding column and row 7; otherwise the
        // clip is the whole buffer.
        if (c.clip) {
            ASSERT_EQ(S_OK, b->SetClipArea(1, 1, 6, 6));
        }
        EXPECT_EQ(S_OK, b->Line(c.x0, c.y0, c.x1, c.y1, (long)kInk)) << c.what;
        // A mismatch also lists every drawn pixel, since a line case is easier to read from its
        // pixels than from the first eight differences.
        if (!ExpectImage(Painted(8, 8, c.pixels), b, c.what))
            ADD_FAILURE() << c.what << ": drawn " << InkedList(b);
    }
}

// The library starts the walk at the clip with the error the whole walk
// would have had there; compared with the walk from the very first pixel.
TEST_P(Prim, LinesStartedAtTheClipMatchTheWholeWalk)
{
    CQuimbrelBase *b = Make(40, 40);
    ForEachRound(2000, 20240611, [&](Rng &rng, int) {
        // Three draws in four take an end near the buffer, -4 to 44, and one in four takes it far
        // out, -3000 to 3000, so lines both cross the clip and start far from it.
        std::uniform_int_distribution<long> wide(-3000, 3000), close(-4, 44), coin(0, 3);
        long x0 = coin(rng) ? close(rng) : wide(rng), y0 = coin(rng) ? close(rng) : wide(rng);
        long x1 = coin(rng) ? close(rng) : wide(rng), y1 = coin(rng) ? close(rng) : wide(rng);
        long cx = (long)(rng() % 32), cy = (long)(rng() % 32);
        // The clip may reach past the 40 x 40 buffer; the reference uses m_rcClip as the buffer
        // holds it, not the area asked for.
        ASSERT_EQ(S_OK, b->SetClipArea(cx, cy, 1 + (long)(rng() % 12), 1 + (long)(rng() % 12)));
        // The buffer is reused every round; Clear ignores the clip, so it resets every pixel.
        b->Clear((long)kBack);
        ASSERT_EQ(S_OK, b->Line(x0, y0, x1, y1, (long)kInk));
        std::ostringstream what;
        what << "Line(" << x0 << ", " << y0 << ", " << x1 << ", " << y1 << ") clip at (" << cx << ", " << cy << ")";
        ExpectImage(Painted(40, 40, ReferenceLine(x0, y0, x1, y1, b->m_rcClip)), b, what.str());
    });
}

// Lines between the extremes of the coordinate range finish at once and
// draw, inside the clip, the pixels of their small twin through the same
// centre (the walk depends only on the ratio of the two lengths there).
TEST_P(Prim, ExtremeLinesDrawTheirSmallTwinsInsideTheClip)
{
    struct Case
    {
        long ax, ay; // half of the small twin, centred on (20, 20)
        bool reverse;
    };
    const Case cases[] = {
        { 12, 12, false }, { 12, 6, false }, { 6, 12, true }, { 12, -5, false }, { 10, 3, true },
        { 0, 12, false },  { 12, 0, true },  { 9, 7, false }, { -7, 11, true },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *small = Make(41, 41);
        CQuimbrelBase *huge = Make(41, 41);
        // Scaled until the far end nearly reaches the end of the range.
        const long long n = (LONG_MAX - 20) / std::max(labs(c.ax), labs(c.ay));
        long x0 = 20 - c.ax, y0 = 20 - c.ay, x1 = 20 + c.ax, y1 = 20 + c.ay;
        long hx0 = (long)(20 - c.ax * n), hy0 = (long)(20 - c.ay * n);
        long hx1 = (long)(20 + c.ax * n), hy1 = (long)(20 + c.ay * n);
        // The clip is the small twin's bounding box, one past each end, so every pixel of the
        // small line lies inside it.
        RECT rc = { 20 - labs(c.ax), 20 - labs(c.ay), 21 + labs(c.ax), 21 + labs(c.ay) };
        ASSERT_EQ(S_OK, small->SetClipRect(&rc));
        ASSERT_EQ(S_OK, huge->SetClipRect(&rc));
        // Reversing swaps both lines' ends together, since the tie rule makes a line drawn
        // backwards differ from the same line drawn forwards.
        if (c.reverse) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            std::swap(hx0, hx1);
            std::swap(hy0, hy1);
        }
        ASSERT_EQ(S_OK, small->Line(x0, y0, x1, y1, (long)kInk));
        DWORD start = GetTickCount();
        ASSERT_EQ(S_OK, huge->Line(hx0, hy0, hx1, hy1, (long)kInk));
        EXPECT_LT(GetTickCount() - start, 1000u) << "the walk starts and ends at the clip";
        std::ostringstream what;
        what << "Line(" << hx0 << ", " << hy0 << ", " << hx1 << ", " << hy1 << ")";
        // The small twin's whole image, background included, must equal the huge line's image.
        ExpectImage(Snapshot(small), huge, what.str());
    }
    // The longest lines of all, between the corners of the range. The
    // anti-diagonal runs along x + y = -1 and so misses the clip.
    CQuimbrelBase *b = Make(16, 16);
    ASSERT_EQ(S_OK, b->SetClipArea(4, 4, 8, 8));
    ASSERT_EQ(S_OK, b->Line(LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, (long)kInk));
    ASSERT_EQ(S_OK, b->Line(LONG_MAX, 6, LONG_MIN, 6, (long)kInk));
    ASSERT_EQ(S_OK, b->Line(LONG_MIN, LONG_MAX, LONG_MAX, LONG_MIN, (long)kInk));
    // The horizontal line fills row 6 across the clip, columns 4 to 11; the main diagonal adds (4,
    // 4) to (11, 11).
    PixelSet want = RectPixels(4, 6, 8, 1);
    for (long t = 4; t < 12; ++t)
        want.insert({ t, t });
    ExpectImage(Painted(16, 16, want), b, "lines between the corners");
}

TEST_P(Prim, EllipseExamples)
{
    struct Case
    {
        long x0, y0, rx, ry;
        PixelSet pixels;
        const char *what;
    };
    // Traced through ReferenceEllipse, 3 x 2 at (10, 10) takes five steps: rows 9 to 11 at
    // half-width 3, then rows 8 and 12 at half-width 1, and ends when x reaches -1.
    const Case cases[] = {
        { 10, 10, 3, 2, SpanPixels({ { 10, 7, 13 }, { 9, 7, 13 }, { 11, 7, 13 }, { 8, 9, 11 }, { 12, 9, 11 } }), "3 x 2" },
        { 10, 10, -3, -2, SpanPixels({ { 10, 7, 13 }, { 9, 7, 13 }, { 11, 7, 13 }, { 8, 9, 11 }, { 12, 9, 11 } }),
          "negative radii" },
        { 10, 10, 1, 1, SpanPixels({ { 10, 9, 11 }, { 9, 10, 10 }, { 11, 10, 10 } }), "1 x 1" },
        { 10, 10, 1, 5,
          SpanPixels({ { 6, 10, 10 }, { 7, 9, 11 }, { 8, 9, 11 }, { 9, 9, 11 }, { 10, 9, 11 }, { 11, 9, 11 },
                       { 12, 9, 11 }, { 13, 9, 11 }, { 14, 10, 10 } }),
          "1 x 5 ends before the rows at 5" },
        { 10, 10, 0, 5, {}, "rx 0" },
        { 10, 10, 5, 0, {}, "ry 0" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *b = Make(24, 24);
        // A radius of 0 on either axis still returns S_OK and draws nothing.
        EXPECT_EQ(S_OK, b->Ellipse(c.x0, c.y0, c.rx, c.ry, (long)kInk)) << c.what;
        if (!ExpectImage(Painted(24, 24, c.pixels), b, c.what))
            ADD_FAILURE() << c.what << ": drawn " << InkedList(b);
    }
}

// The library ends early once spans leave the clip; the reference walks
// every step and clips pixel by pixel.
TEST_P(Prim, ClippedEllipsesMatchTheWholeSpanWalk)
{
    // One buffer for every case; each case sets its clip and clears the whole buffer before
    // drawing.
    CQuimbrelBase *b = Make(40, 40);
    struct Fixed
    {
        long x0, y0, rx, ry;
    };
    // Radii where 32-bit decision terms would have overflowed.
    const Fixed fixed[] = {
        { 20, -59985, 60000, 60000 }, { 20, 60020, 60000, 60000 }, { -40000, 14, 40020, 9 },
        { 20, 20, 65535, 3 },        { 20, 20, 3, 65535 },         { 65550, 20, 65535, 65535 },
        { 20, 700, 664, 664 },
    };
    for (const Fixed &f : fixed) {
        // The clip is (8, 8) to (32, 32), so these far centres and huge radii leave only a piece
        // of the outline's spans inside.
        ASSERT_EQ(S_OK, b->SetClipArea(8, 8, 24, 24));
        b->Clear((long)kBack);
        ASSERT_EQ(S_OK, b->Ellipse(f.x0, f.y0, f.rx, f.ry, (long)kInk));
        std::ostringstream what;
        what << "Ellipse(" << f.x0 << ", " << f.y0 << ", " << f.rx << ", " << f.ry << ")";
        ExpectImage(Painted(40, 40, ReferenceEllipse(f.x0, f.y0, f.rx, f.ry, b->m_rcClip)), b, what.str());
    }
    ForEachRound(1500, 777, [&](Rng &rng, int i) {
        std::uniform_int_distribution<long> centre(-30, 70), radius(-40, 40), big(600, 760);
        long x0 = centre(rng), y0 = centre(rng);
        // Radii from -40 to 40 include zero and negative ones; every tenth round takes rx from 600
        // to 760 and every seventh ry.
        long rx = i % 10 ? radius(rng) : big(rng), ry = i % 7 ? radius(rng) : big(rng);
        if (i % 10 == 0) // past the radius where 32-bit terms overflow
            x0 = 20, y0 = 20 + (long)(rng() % 3) * ry;
        ASSERT_EQ(S_OK, b->SetClipArea((long)(rng() % 30), (long)(rng() % 30), 1 + (long)(rng() % 30),
                                       1 + (long)(rng() % 30)));
        b->Clear((long)kBack);
        ASSERT_EQ(S_OK, b->Ellipse(x0, y0, rx, ry, (long)kInk));
        std::ostringstream what;
        what << "Ellipse(" << x0 << ", " << y0 << ", " << rx << ", " << ry << ")";
        ExpectImage(Painted(40, 40, ReferenceEllipse(x0, y0, rx, ry, b->m_rcClip)), b, what.str());
    });
}

// Radii past the span walk's: row dy has the half-width h, the largest
// with h²·ry² <= rx²·(ry² - dy²). Worked by hand where floating point
// misses it: 1 - (dy/ry)² rounds to 1 next to the centre row of a radius
// near 2^31, and 60000 = sqrt(100000² - 80000²) comes out below 60000.
TEST_P(Prim, HugeEllipsesTakeExactHalfWidths)
{
    struct Case
    {
        long x0, y0, rx, ry;
        RECT clip;
        PixelSet pixels;
        const char *what;
    };
    // The centre row of the two largest circles ends at x0 + rx, the rows
    // around it at x0 + rx - 1: (rx - 1)² <= rx² - dy² while dy² <= 2·rx - 1.
    const long kBig = 2147483646;
    const Case cases[] = {
        { 20 - kBig, 20, LONG_MAX, LONG_MAX, { 14, 16, 26, 25 },
          SpanPixels({ { 16, 14, 20 }, { 17, 14, 20 }, { 18, 14, 20 }, { 19, 14, 20 }, { 20, 14, 21 }, { 21, 14, 20 },
                       { 22, 14, 20 }, { 23, 14, 20 }, { 24, 14, 20 } }),
          "radius 2^31 - 1" },
        { 19 - kBig, 20, LONG_MIN, LONG_MIN, { 14, 18, 26, 23 },
          SpanPixels({ { 18, 14, 20 }, { 19, 14, 20 }, { 20, 14, 21 }, { 21, 14, 20 }, { 22, 14, 20 } }),
          "radius 2^31" },
        // Half-widths 60003 to 59994 for dy = 79997 to 80004.
        { -59980, -79980, 100000, 100000, { 10, 17, 30, 25 },
          SpanPixels({ { 17, 10, 23 }, { 18, 10, 22 }, { 19, 10, 21 }, { 20, 10, 20 }, { 21, 10, 18 }, { 22, 10, 17 },
                       { 23, 10, 15 }, { 24, 10, 14 } }),
          "a whole half-width" },
        // 4²·ry² <= 25·(ry² - dy²) for every dy up to 0.6·ry.
        { 20, 20, 5, LONG_MAX, { 10, 17, 30, 24 },
          SpanPixels({ { 17, 16, 24 }, { 18, 16, 24 }, { 19, 16, 24 }, { 20, 15, 25 }, { 21, 16, 24 }, { 22, 16, 24 },
                       { 23, 16, 24 } }),
          "tall and narrow" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *b = Make(40, 40);
        RECT clip = c.clip;
        ASSERT_EQ(S_OK, b->SetClipRect(&clip)) << c.what;
        EXPECT_EQ(S_OK, b->Ellipse(c.x0, c.y0, c.rx, c.ry, (long)kInk)) << c.what;
        ExpectImage(Painted(40, 40, c.pixels), b, c.what);
    }
}

// Radii past the span walk's: the call ends promptly, writes only inside
// the clip, and draws the true shape there to within a pixel.
TEST_P(Prim, HugeEllipsesStayInsideTheClip)
{
    struct Case
    {
        long x0, y0, rx, ry;
        const char *what;
    };
    const Case cases[] = {
        { 20, 20, LONG_MAX, LONG_MAX, "largest circle" },
        { 20, 20, LONG_MIN, LONG_MIN, "radii without a magnitude" },
        { LONG_MIN, LONG_MIN, LONG_MAX, 3, "far centre, flat" },
        { LONG_MAX, 20, LONG_MAX, 1, "flat, from the right" },
        { 20, LONG_MAX, 5, LONG_MAX, "tall, from below" },
        { 99990, 20, 100000, 100000, "circle whose left edge crosses the clip" },
        { 20, -99985, 100000, 100000, "circle whose bottom crosses the clip" },
        { -70000, 14, 70020, 9, "flat ellipse from the left" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *b = Make(40, 40);
        ASSERT_EQ(S_OK, b->SetClipArea(8, 8, 24, 24));
        DWORD start = GetTickCount();
        EXPECT_EQ(S_OK, b->Ellipse(c.x0, c.y0, c.rx, c.ry, (long)kInk)) << c.what;
        EXPECT_LT(GetTickCount() - start, 1000u) << c.what;
        // LONG_MIN has no magnitude in long, so it becomes 2^31 directly in long double.
        const long double rx = c.rx == LONG_MIN ? 2147483648.0L : labs(c.rx);
        const long double ry = c.ry == LONG_MIN ? 2147483648.0L : labs(c.ry);
        for (long y = 0; y < 40; ++y) {
            long double fy = ((long double)y - c.y0) / ry;
            // A row beyond the vertical radius gets a half-width of -2, so no pixel of it may be
            // ink and every pixel must stay at kBack.
            long double half = fy * fy <= 1 ? rx * sqrtl(1 - fy * fy) : -2;
            for (long x = 0; x < 40; ++x) {
                QUIMBRELCOLOR got = b->m_ppLines[y][x];
                // Outside the clip a single write fails the case, whatever the shape would have
                // been there.
                if (!InClip(b->m_rcClip, x, y)) {
                    ASSERT_EQ(kBack, got) << c.what << ": written outside the clip at " << x << ", " << y;
                    continue;
                }
                long double dx = fabsl((long double)x - c.x0);
                // Pixels within one pixel of the true edge may be either colour; only those
                // clearly inside or clearly outside are checked.
                if (dx <= half - 1) {
                    ASSERT_EQ(kInk, got) << c.what << ": inside the ellipse at " << x << ", " << y;
                }
                if (dx >= half + 1) {
                    ASSERT_EQ(kBack, got) << c.what << ": outside the ellipse at " << x << ", " << y;
                }
            }
        }
    }
}
