// The sine table, the rotation set-up and its two walks, RotateBlt and
// RotateColorKeyBlt.
#include "fixtures.h"
#include "rotatemodel.h"
#include "rounds.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

#include "rotatestate.h"
#include "walks.h"
#include "sintable.h"

namespace {
// Fill of every buffer made through Make unless another is given; a pixel that still holds it
// after a call was never written, which the tests below read as "nothing drawn there".
const QUIMBRELCOLOR kCanary = 0x5EC0DE5Eu;

// Sets every pixel, row by row, to one 32-bit draw of rng, alpha byte included, so the same seed
// always yields the same picture.
void FillRandom(CQuimbrelBase *b, std::mt19937 &rng)
{
    for (long y = 0; y < b->m_nHeight; ++y)
        for (long x = 0; x < b->m_nWidth; ++x)
            b->m_ppLines[y][x] = (QUIMBRELCOLOR)rng();
}

// A fault (a walk that strayed onto a guard page or past a row table) ends
// the program at once with a message, rather than waiting for a debugger.
LONG WINAPI ReportFault(EXCEPTION_POINTERS *p)
{
    // Reports the exception code and faulting address before the process ends, so a stray read or
    // write by a walk is named in the output instead of leaving a silent or hung run.
    fprintf(stderr, "fault 0x%08lX at %p: a walk read or wrote outside its buffers\n",
            (unsigned long)p->ExceptionRecord->ExceptionCode, p->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    // Exit code 3 marks the run as failed; the process ends here, so no later test runs after a
    // fault.
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Installed during static initialisation of this file, so the filter is in place before any test
// body runs; the filter it replaces is kept in s_PreviousFilter.
const LPTOP_LEVEL_EXCEPTION_FILTER s_PreviousFilter = SetUnhandledExceptionFilter(ReportFault);
}

// Worked values of sin(i × π ÷ 256) × 65536, truncated: entry 1 is 804.2… → 804, entry 64 (an
// eighth turn) is 46340.95… → 46340, entries 128 and 384 are exactly ±65536, and entry 511 mirrors
// entry 1 as −804.
TEST(SinTable, HoldsTheSineIn1616)
{
    struct Case
    {
        int i;
        LONG value;
    };
    const Case cases[] = {
        { 0, 0 }, { 1, 804 }, { 64, 46340 }, { 128, 65536 }, { 256, 0 }, { 320, -46340 }, { 384, -65536 }, { 511, -804 },
    };
    // The flag must be 1 before any entry is read; ASSERT stops the test rather than comparing an
    // unfilled table.
    ASSERT_EQ(1, g_bSinTableInit) << "attach fills the table";
    for (const Case &c : cases)
        EXPECT_EQ(c.value, g_SinTable[c.i]) << "entry " << c.i;
    // Beyond the sample cases, each of the 512 entries must equal TestSin of its index.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(TestSin(i), g_SinTable[i]) << "entry " << i;

    // A second table object leaves the filled table alone.
    LONG saved = g_SinTable[7];
    // A marker value goes into entry 7, then a table object is constructed and destroyed in its
    // own scope: if construction refilled the table, the marker would be overwritten and the next
    // check would fail.
    g_SinTable[7] = 12345;
    { CSinCosTable again; }
    EXPECT_EQ(12345, g_SinTable[7]);
    // The table is shared by every test in the program, so the true entry is put back before the
    // test ends.
    g_SinTable[7] = saved;
}

// Any angle is taken modulo 512: −1 and LONG_MAX (2^31 − 1) are both 511, giving sin −804 and cos
// 65531 (entry 127); LONG_MIN (−2^31) is 0; LONG_MAX − 127 is 384, a three-quarter turn with sin
// −65536 and cos 0. The extremes check that the cosine's quarter-turn offset still lands on the
// right entry at both ends of the range.
TEST(SinTable, AnyIntegerIsAnAngle)
{
    struct Case
    {
        LONG angle;
        LONG sin, cos;
    };
    const Case cases[] = {
        { 0, 0, 65536 },           { 128, 65536, 0 },          { 512, 0, 65536 },       { -512, 0, 65536 },
        { 1024, 0, 65536 },        { -128, -65536, 0 },        { 384, -65536, 0 },      { -1, -804, 65531 },
        { LONG_MAX, -804, 65531 }, { LONG_MIN, 0, 65536 },     { LONG_MAX - 127, -65536, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.sin, Sin512(c.angle)) << "Sin512(" << c.angle << ")";
        EXPECT_EQ(c.cos, Cos512(c.angle)) << "Cos512(" << c.angle << ")";
    }
}

// Holds every buffer made through Make in m_Held and releases them at TearDown, or sooner through
// ReleaseNewest; the fixture is instantiated for both creation modes, so each test here runs once
// per class.
class Rotate : public ModeTest
{
protected:
    // Buffers start filled with kCanary unless a fill is given.
    CQuimbrelBase *Make(long w, long h, QUIMBRELCOLOR fill = kCanary)
    {
        IQuimbrel *p = NewBuffer(w, h, fill);
        m_Held.push_back(p);
        return CQuimbrelBase::FromInterface(p);
    }
    // The 4 x 3 source of the examples: every pixel different.
    CQuimbrelBase *Small()
    {
        // Pixel (x, y) is 0xFF000000 | (0x10 × (y + 1) + x), so (2, 1) holds 0xFF000022; all
        // twelve values differ and every alpha byte is 0xFF, so a pixel drawn from the wrong
        // source position shows.
        CQuimbrelBase *b = Make(4, 3);
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 4; ++x)
                b->m_ppLines[y][x] = 0xFF000000u | (QUIMBRELCOLOR)(0x10 * (y + 1) + x);
        return b;
    }
    // One request goes to RotateColorKeyBlt when bKeyed, otherwise to RotateBlt, with the
    // position, optional sizes, source point, angle and centre all taken from the Request.
    HRESULT Call(CQuimbrelBase *dst, CQuimbrelBase *src, Request &r, bool bKeyed = false)
    {
        return bKeyed ? dst->RotateColorKeyBlt(src, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.Center())
                      : dst->RotateBlt(src, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.Center());
    }
    // Releases the n most recently made buffers, newest first, stopping early when fewer are held;
    // null entries are dropped without a Release.
    void ReleaseNewest(size_t n)
    {
        for (; n && !m_Held.empty(); --n) {
            if (m_Held.back())
                m_Held.back()->Release();
            m_Held.pop_back();
        }
    }
    void TearDown() override
    {
        // Every held buffer is released before the base fixture's TearDown.
        ReleaseNewest(m_Held.size());
        ModeTest::TearDown();
    }
    std::vector<IQuimbrel *> m_Held;
};
INSTANTIATE_FOR_BOTH_MODES(Rotate);

// The examples of the 4 x 3 source drawn at (5, 6) into a 16 x 16 buffer:
// where each source pixel lands, and nothing else written.
TEST_P(Rotate, SmallSourceExamples)
{
    // Given a destination pixel, sets the source pixel it should show and returns true, or returns
    // false when the pixel should keep its canary.
    typedef std::function<bool(long, long, long &, long &)> Mapping; // destination -> source
    struct Case
    {
        long angle;
        SIZE dst;
        Mapping map;
        const char *what;
    };
    // Identity offset by the drawing position (5, 6): destination (7, 8) shows source (2, 2).
    auto plain = [](long x, long y, long &sx, long &sy) {
        sx = x - 5, sy = y - 6;
        return sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
    };
    const Case cases[] = {
        { 0, { 4, 3 }, plain, "angle 0: where a plain copy goes" },
        { 512, { 4, 3 }, plain, "angle 512" },
        { -512, { 4, 3 }, plain, "angle -512" },
        { 1024, { 4, 3 }, plain, "angle 1024" },
        { 256, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // Both axes reversed and the box one column right of (5, 6): destination (6, 6)
              // shows source (3, 2), the bottom-right pixel.
              sx = 3 - (x - 6), sy = 2 - (y - 6);
              return x >= 6 && x <= 9 && y >= 6 && y <= 8;
          },
          "half a turn, one column to the right" },
        { 128, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // Three columns by four rows from (6, 6): destination (6, 6) shows source (3, 0) and
              // (6, 9) shows (0, 0).
              sx = 3 - (y - 6), sy = x - 6;
              return x >= 6 && x <= 8 && y >= 6 && y <= 9;
          },
          "quarter turn: the top row on the left, its right end at the top" },
        { 384, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // Rows start at 5: destination (6, 5) shows source (0, 2) and (6, 8) shows (3, 2).
              sx = y - 5, sy = 2 - (x - 6);
              return x >= 6 && x <= 8 && y >= 5 && y <= 8;
          },
          "three quarters: the bottom row on the left, its left end at the top" },
        { -128, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // −128 is 384 modulo 512, so the mapping is the three-quarter one.
              sx = y - 5, sy = 2 - (x - 6);
              return x >= 6 && x <= 8 && y >= 5 && y <= 8;
          },
          "angle -128 as 384" },
        { 0, { -4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // A negative width mirrors columns only; as with the half turn the box starts one
              // column right, so destination (6, 6) shows source (3, 0).
              sx = 3 - (x - 6), sy = y - 6;
              return x >= 6 && x <= 9 && y >= 6 && y <= 8;
          },
          "mirrored left to right" },
    };
    // want is built wholly from the mapping, with Read supplying only its size; the buffer is
    // reset to canaries before the compared call, so any pixel the call writes outside the mapping
    // shows as a difference.
    for (const Case &c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *dst = Make(16, 16);
        Request r;
        r.x = 5, r.y = 6, r.hasDstSize = true, r.dstSize = c.dst, r.angle = c.angle;
        HRESULT hr = Call(dst, src, r);
        // The first call is checked only for its result; its pixels are overwritten by the reset
        // below.
        EXPECT_EQ(S_OK, hr) << c.what << ": got " << HrText(hr);
        Picture want = Read(dst);
        for (long y = 0; y < 16; ++y)
            for (long x = 0; x < 16; ++x) {
                long sx, sy;
                want.px[(size_t)y * 16 + x] = c.map(x, y, sx, sy) ? src->m_ppLines[sy][sx] : kCanary;
            }
        Write(dst, Picture{ 16, 16, Image(256, kCanary) });
        EXPECT_EQ(S_OK, Call(dst, src, r));
        SamePicture(want, Read(dst), c.what);
    }
}

// The expected boxes follow the box rule: at angle 0 a 4 × 3 rectangle gives W = (4 × 65536 +
// 65536) >> 16 = 5 and H = 4, centre pixel (5 + 2, 6 + 1) = (7, 7), corner (7 − 5/2, 7 − 4/2) =
// (5, 5). The 10 × 10 square at an eighth turn gives (2 × 10 × 46340 + 65536) >> 16 = 15, corner
// 25 − 7 = 18.
TEST_P(Rotate, BoxSizeAndPlacement)
{
    struct Case
    {
        long x, y;
        SIZE dst;
        long angle;
        LONG outX, outY, outW, outH;
        const char *what;
    };
    // 4 x 3 source into a 64 x 64 buffer.
    const Case cases[] = {
        { 5, 6, { 4, 3 }, 0, 5, 5, 5, 4, "angle 0: one column and row larger" },
        { 5, 6, { 4, 3 }, 128, 5, 5, 4, 5, "quarter turn swaps the sides" },
        { 20, 20, { 4, 3 }, 64, 20, 19, 5, 5, "eighth turn" },
        { 20, 20, { 10, 10 }, 64, 18, 18, 15, 15, "eighth turn of a square" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *dst = Make(64, 64);
        ROTATEBLTSTATE rst = {};
        rst.nDstX = c.x, rst.nDstY = c.y, rst.nAngle = c.angle;
        SIZE size = c.dst;
        ASSERT_TRUE(dst->ClipRotateBlt(src, rst, &size, nullptr, nullptr, nullptr)) << c.what;
        EXPECT_EQ(c.outX, rst.nDstX) << c.what;
        EXPECT_EQ(c.outY, rst.nDstY) << c.what;
        EXPECT_EQ(c.outW, rst.nWidth) << c.what;
        EXPECT_EQ(c.outH, rst.nHeight) << c.what;
        // The skip is in bytes: (64 − box width) pixels of 4 bytes, from the end of one box row to
        // the start of the next.
        EXPECT_EQ((64 - c.outW) * 4, rst.nDstSkip) << c.what;
    }
}

// Worked numbers: a 1 × 1000 rectangle at angle 64 gives (46340 + 1000 × 46340 + 65536) >> 16 =
// 708 on each side; its centre pixel (500 + 1/2, 0 + 1000/2) = (500, 500) puts the corner at 500 −
// 354 = 146.
TEST_P(Rotate, StrongScalingTakesThe3232Walk)
{
    CQuimbrelBase *src = Make(100, 100);
    CQuimbrelBase *dst = Make(1000, 1000);
    std::mt19937 rng(5);
    FillRandom(src, rng);

    ROTATEBLTSTATE rst = {};
    rst.nDstX = 500, rst.nAngle = 64;
    SIZE size = { 1, 1000 };
    ASSERT_TRUE(dst->ClipRotateBlt(src, rst, &size, nullptr, nullptr, nullptr));
    EXPECT_EQ(146, rst.nDstX);
    EXPECT_EQ(146, rst.nDstY);
    EXPECT_EQ(708, rst.nWidth);
    EXPECT_EQ(708, rst.nHeight);
    // Here the state selects the wider walk; its window bounds nMinU and nMaxU are expected in
    // whole source pixels, 0 to the 100-column width.
    EXPECT_EQ(1, rst.b64Bit);
    EXPECT_EQ(0, rst.nMinU) << "the window is in whole pixels";
    EXPECT_EQ(100, rst.nMaxU);

    Request r;
    r.x = 500, r.hasDstSize = true, r.dstSize = size, r.angle = 64;
    Picture before = Read(dst);
    HRESULT hr = Call(dst, src, r);
    // The wider walk is reported by its own success code rather than S_OK, and the model must
    // predict both that code and every pixel.
    EXPECT_EQ(QUIMBRELS_ROTATEBLT64BIT, hr) << HrText(hr);
    RECT whole = { 0, 0, 1000, 1000 };
    ModelResult m = RotateModel(before, whole, Read(src), r, false, 0);
    EXPECT_EQ(QUIMBRELS_ROTATEBLT64BIT, m.hr);
    SamePicture(m.out, Read(dst), r.Text());

    // Equal sizes never need it.
    r.dstSize = { 100, 100 };
    // Every angle from 0 to 511 is tried for a 100 × 100 rectangle from a 100 × 100 source, and
    // b64Bit must stay 0 for each.
    for (long angle = 0; angle < 512; ++angle) {
        ROTATEBLTSTATE e = {};
        e.nDstX = 500, e.nAngle = angle;
        ASSERT_TRUE(dst->ClipRotateBlt(src, e, &r.dstSize, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, e.b64Bit) << "angle " << angle;
    }
    // A drawn call at equal sizes then returns plain S_OK.
    r.angle = 100;
    EXPECT_EQ(S_OK, Call(dst, src, r));
}

// A centre point equal to the rectangle's centre pixel (x + |w| / 2, y + |h| / 2) turns that pixel
// onto itself, so the set-up state and the drawing must match the call without one; for the
// mirrored case at (10, 3) with size −7 × 5 that point is (13, 5).
TEST_P(Rotate, CenterPtAtTheCentrePlacesAsWithout)
{
    struct Case
    {
        long x, y;
        SIZE dst;
        long angle;
    };
    const Case cases[] = {
        { 5, 6, { 4, 3 }, 0 }, { 5, 6, { 4, 3 }, 37 }, { 10, 3, { -7, 5 }, 200 }, { -3, 8, { 9, -9 }, 300 },
        { 12, 12, { 3, 11 }, 450 },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *a = Make(32, 32), *b = Make(32, 32);
        Request r;
        r.x = c.x, r.y = c.y, r.hasDstSize = true, r.dstSize = c.dst, r.angle = c.angle;
        ROTATEBLTSTATE without = {}, with = {};
        without.nDstX = with.nDstX = c.x;
        without.nDstY = with.nDstY = c.y;
        without.nAngle = with.nAngle = c.angle;
        POINT centre = { c.x + (labs(c.dst.cx) >> 1), c.y + (labs(c.dst.cy) >> 1) };
        ASSERT_TRUE(a->ClipRotateBlt(src, without, &r.dstSize, nullptr, nullptr, nullptr));
        ASSERT_TRUE(a->ClipRotateBlt(src, with, &r.dstSize, nullptr, nullptr, &centre));
        // memcmp requires every byte of the two states to match, not just the placement fields.
        EXPECT_EQ(0, memcmp(&without, &with, sizeof(without))) << r.Text();
        // The same request is drawn into a without a centre and into b with one, and the two
        // pictures must be equal.
        EXPECT_EQ(S_OK, Call(a, src, r));
        r.hasCenter = true, r.center = centre;
        EXPECT_EQ(S_OK, Call(b, src, r));
        SamePicture(Read(a), Read(b), r.Text());
    }
}

// The key 0xFF00FF00 matches source pixel (1, 0) in all 32 bits, so that pixel stays canary; pixel
// (2, 1) shares its colour bytes but has alpha 0, and must still be drawn.
TEST_P(Rotate, ColorKeyComparesAllBits)
{
    CQuimbrelBase *src = Small();
    src->m_ppLines[0][1] = 0xFF00FF00u;
    src->m_ppLines[1][2] = 0x0000FF00u; // the key's colour with another alpha
    ASSERT_EQ(S_OK, src->SetColorKey((long)0xFF00FF00u));
    CQuimbrelBase *dst = Make(16, 16);
    Request r;
    r.x = 5, r.y = 6;
    r.hasDstSize = true, r.dstSize = { 4, 3 };
    EXPECT_EQ(S_OK, Call(dst, src, r, true));
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x) {
            QUIMBRELCOLOR want = (x == 1 && y == 0) ? kCanary : src->m_ppLines[y][x];
            EXPECT_EQ(want, dst->m_ppLines[6 + y][5 + x]) << "source pixel " << x << ", " << y;
        }
    // At angle 0 the box is one row taller than the rectangle and starts at row 5, as in
    // BoxSizeAndPlacement, so that row lies in the box yet shows no source pixel.
    EXPECT_EQ(kCanary, dst->m_ppLines[5][5]) << "the box row that samples nothing";
}

// Each refused request is tried plain and keyed; the checks cover the result code, the assertion
// text in the debug output when one is expected (and no assertion text otherwise), and a
// destination left all canary.
TEST_P(Rotate, RefusedRequestsDrawNothing)
{
    struct Case
    {
        bool nullSource, foreign;
        Request r;
        HRESULT hr;
        const char *assertion;
        const char *what;
    };
    auto req = [](long x, long y, SIZE *d, POINT *p, SIZE *s) {
        Request r;
        r.x = x, r.y = y;
        if (d)
            r.hasDstSize = true, r.dstSize = *d;
        if (p)
            r.hasSrcPt = true, r.srcPt = *p;
        if (s)
            r.hasSrcSize = true, r.srcSize = *s;
        return r;
    };
    // LONG_MIN has no positive counterpart in a LONG, so its absolute value does not fit; such
    // widths are expected to be refused for destination and source alike.
    SIZE zeroW = { 0, 3 }, zeroH = { 4, 0 }, four = { 4, 3 }, minW = { LONG_MIN, 3 };
    // Source points one pixel past each edge of the 4 × 3 source.
    POINT left = { -1, 0 }, up = { 0, -1 }, right = { 4, 0 }, below = { 0, 3 };
    const Case cases[] = {
        { true, false, req(5, 6, &four, nullptr, nullptr), QUIMBRELERR_INVALIDOBJECT, "lpSrcQUIMBREL != NULL", "no source" },
        { false, true, req(5, 6, &four, nullptr, nullptr), QUIMBRELERR_INVALIDOBJECT, "lpSrcQUIMBREL != NULL",
          "somebody else's IQuimbrel" },
        { false, false, req(5, 6, &zeroW, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "DstSize cx 0" },
        { false, false, req(5, 6, &zeroH, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "DstSize cy 0" },
        { false, false, req(5, 6, &four, nullptr, &zeroW), QUIMBRELS_INVALIDPOSITION, nullptr, "SrcSize cx 0" },
        { false, false, req(5, 6, &four, nullptr, &zeroH), QUIMBRELS_INVALIDPOSITION, nullptr, "SrcSize cy 0" },
        { false, false, req(5, 6, &minW, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "DstSize cx -2^31" },
        { false, false, req(5, 6, &four, nullptr, &minW), QUIMBRELS_INVALIDPOSITION, nullptr, "SrcSize cx -2^31" },
        { false, false, req(16, 6, &four, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "box right of the clip" },
        { false, false, req(5, 17, &four, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "box below the clip" },
        { false, false, req(-5, 6, &four, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "box left of the clip" },
        { false, false, req(5, -5, &four, nullptr, nullptr), QUIMBRELS_INVALIDPOSITION, nullptr, "box above the clip" },
        { false, false, req(5, 6, &four, &left, nullptr), QUIMBRELS_INVALIDPOSITION, "rst.nSrcX>=0", "SrcPt left of the source" },
        { false, false, req(5, 6, &four, &up, nullptr), QUIMBRELS_INVALIDPOSITION, "rst.nSrcY>=0", "SrcPt above the source" },
        { false, false, req(5, 6, &four, &right, nullptr), QUIMBRELS_INVALIDPOSITION,
          "rst.nSrcX<lpSrc->m_nWidth && rst.nSrcY<lpSrc->m_nHeight", "SrcPt right of the source" },
        { false, false, req(5, 6, &four, &below, nullptr), QUIMBRELS_INVALIDPOSITION,
          "rst.nSrcX<lpSrc->m_nWidth && rst.nSrcY<lpSrc->m_nHeight", "SrcPt below the source" },
    };
    ForeignQuimbrel foreign;
    for (Case c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *dst = Make(20, 20);
        // SetClipArea takes a corner and a size, so the clip is (2, 2)-(16, 16): at x = 16 and
        // angle 0 the box's corner is (16, 5), wholly right of the clip.
        ASSERT_EQ(S_OK, dst->SetClipArea(2, 2, 14, 14));
        // The source is null, an IQuimbrel of another implementation, or this fixture's source.
        IQuimbrel *pSrc = c.nullSource ? nullptr : c.foreign ? foreign.Get() : src;
        for (bool keyed : { false, true }) {
            // A fresh spy is made for each call.
            DebugOutputSpy spy;
            HRESULT hr = keyed ? dst->RotateColorKeyBlt(pSrc, c.r.x, c.r.y, c.r.DstSize(), c.r.SrcPt(), c.r.SrcSize(), 0, nullptr)
                               : dst->RotateBlt(pSrc, c.r.x, c.r.y, c.r.DstSize(), c.r.SrcPt(), c.r.SrcSize(), 0, nullptr);
            EXPECT_EQ(c.hr, hr) << c.what << (keyed ? " (keyed)" : "") << ": got " << HrText(hr);
            if (c.assertion) {
                // Assertion messages must name the expression and the library's source file
                // exactly.
                EXPECT_TRUE(spy.Contains(std::string("Assertion failed: ") + c.assertion + ", file dll/quimbrelrotate.cpp"))
                    << c.what << ": " << (spy.Lines().empty() ? "nothing reported" : spy.Lines()[0]);
            } else {
                EXPECT_FALSE(spy.Contains("Assertion failed")) << c.what;
            }
            // Whatever the result, the 20 × 20 destination must still be all canary.
            SamePicture(Picture{ 20, 20, Image(400, kCanary) }, Read(dst), c.what);
        }
    }
}

// The factory is set up for the other class, so source and destination differ in class, as
// IsSameClass confirms; both calls must still draw.
TEST_P(Rotate, SourceOfTheOtherClassIsAccepted)
{
    CQuimbrelFactory *other = new CQuimbrelFactory;
    ASSERT_EQ(S_OK, other->Initialize(GetParam().mode == QUIMBRELCREATE_X86 ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86));
    IQuimbrel *p = nullptr;
    ASSERT_EQ(S_OK, other->CreateBuffer(4, 3, (long)0xFF123456u, 0, &p));
    CQuimbrelBase *dst = Make(16, 16);
    ASSERT_FALSE(dst->IsSameClass(p));
    EXPECT_EQ(S_OK, dst->RotateBlt(p, 5, 6, nullptr, nullptr, nullptr, 128, nullptr));
    EXPECT_EQ(S_OK, dst->RotateColorKeyBlt(p, 5, 6, nullptr, nullptr, nullptr, 128, nullptr));
    // Every source pixel has the same colour, so (7, 7), inside the quarter-turn box of a 4 × 3
    // source at (5, 6), must hold it whichever source pixel it samples.
    EXPECT_EQ(0xFF123456u, dst->m_ppLines[7][7]);
    // The source and the factory are not in m_Held, so they are released here, buffer before
    // factory.
    p->Release();
    other->Release();
}

// Seeded random requests against the model: sizes, source windows, scales,
// mirrors, any angle, centre points and clip rectangles. A failing case is
// named with its round and arguments.
TEST_P(Rotate, RandomRequestsMatchTheModel)
{
    ForEachRound(1500, 1357, [&](Rng &rng, int) {
        // Gives a value from lo to hi inclusive by taking the draw modulo the range's size; lo
        // must not exceed hi.
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        CQuimbrelBase *src = Make(pick(1, 20), pick(1, 20));
        CQuimbrelBase *dst = Make(pick(1, 40), pick(1, 40));
        FillRandom(src, rng);
        FillRandom(dst, rng);
        // A non-empty clip: left from 0 to width − 1 and right from left + 1 to width, and
        // likewise for rows.
        RECT clip = { pick(0, dst->m_nWidth - 1), pick(0, dst->m_nHeight - 1), 0, 0 };
        clip.right = pick(clip.left + 1, dst->m_nWidth);
        clip.bottom = pick(clip.top + 1, dst->m_nHeight);
        ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        Request r;
        r.x = pick(-30, 50), r.y = pick(-30, 50);
        // Quarter turns put sample points exactly on the window's edges.
        const long kind = pick(0, 7);
        // Two kinds in eight are whole quarter turns from −1152 to 1152, five are any angle within
        // ±1100, and one is any 32-bit draw.
        r.angle = kind < 2 ? 128 * pick(-9, 9) : kind < 7 ? pick(-1100, 1100) : (long)rng();
        if ((r.hasDstSize = pick(0, 3) != 0))
            r.dstSize = { pick(1, 30) * (pick(0, 3) ? 1 : -1), pick(1, 30) * (pick(0, 3) ? 1 : -1) };
        if ((r.hasSrcPt = pick(0, 2) == 0))
            r.srcPt = { pick(0, src->m_nWidth - 1), pick(0, src->m_nHeight - 1) };
        if ((r.hasSrcSize = pick(0, 2) == 0))
            r.srcSize = { pick(-25, 25), pick(-25, 25) };
        // For a third of the requests that have a destination size, the source size is set to that
        // size's absolute value, so nothing is scaled.
        if (pick(0, 2) == 0 && r.hasDstSize) // equal sizes, the unscaled set-up
            r.hasSrcSize = true, r.srcSize = { labs(r.dstSize.cx), labs(r.dstSize.cy) };
        if ((r.hasCenter = pick(0, 2) == 0))
            r.center = { pick(-20, 60), pick(-20, 60) };
        const bool keyed = pick(0, 1);
        // Keying on the top-left source pixel means at least one pixel matches the key.
        if (keyed)
            src->m_ColorKey = src->m_ppLines[0][0];

        // The model reads the destination before the call changes it.
        ModelResult m = RotateModel(Read(dst), clip, Read(src), r, keyed, src->m_ColorKey);
        HRESULT hr = Call(dst, src, r, keyed);
        std::ostringstream what;
        what << src->m_nWidth << "x" << src->m_nHeight << " into " << dst->m_nWidth << "x" << dst->m_nHeight << " clip ("
             << clip.left << ", " << clip.top << ")-(" << clip.right << ", " << clip.bottom << ") " << r.Text()
             << (keyed ? " keyed" : "");
        EXPECT_EQ(m.hr, hr) << what.str() << ": got " << HrText(hr);
        SamePicture(m.out, Read(dst), what.str());
        // The round's two buffers are released at once, so 1500 rounds do not hold 3000 buffers
        // until TearDown.
        ReleaseNewest(2);
    });
}

// Strongly scaled requests, where the set-up often needs the 32.32 walk.
TEST_P(Rotate, StronglyScaledRequestsMatchTheModel)
{
    // Counts rounds that returned the wider walk's code; the count is checked only when
    // ForEachRound reports that every round passed.
    int wide = 0;
    const bool all = ForEachRound(40, 2468, [&](Rng &rng, int) {
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        CQuimbrelBase *src = Make(pick(200, 300), pick(200, 300));
        CQuimbrelBase *dst = Make(pick(400, 500), pick(400, 500));
        FillRandom(src, rng);
        FillRandom(dst, rng);
        RECT clip = { pick(0, 60), pick(0, 60), dst->m_nWidth - pick(0, 60), dst->m_nHeight - pick(0, 60) };
        ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        Request r;
        // Near an eighth turn the box is widest across the scaled axis.
        r.x = pick(0, 300), r.y = pick(0, 300), r.angle = pick(44, 84) + 128 * pick(-4, 4);
        r.hasDstSize = true;
        // One side is 1 or 2 pixels and the other 300 to 450; in the second form the narrow side
        // is negative, which mirrors the rows.
        r.dstSize = pick(0, 1) ? SIZE{ pick(1, 2), pick(300, 450) } : SIZE{ pick(300, 450), -pick(1, 2) };
        if ((r.hasCenter = pick(0, 1)))
            r.center = { pick(0, 400), pick(0, 400) };
        ModelResult m = RotateModel(Read(dst), clip, Read(src), r, false, 0);
        HRESULT hr = Call(dst, src, r);
        EXPECT_EQ(m.hr, hr) << r.Text() << ": got " << HrText(hr);
        wide += hr == QUIMBRELS_ROTATEBLT64BIT;
        SamePicture(m.out, Read(dst), r.Text());
    });
    if (all) {
        EXPECT_GT(wide, 0) << "some cases take the 32.32 walk";
    }
}

// A 16.16 record rewritten in 32.32 form walks to the same pixels.
TEST_P(Rotate, BothWalksAgreeWhereBothCanRun)
{
    // Records each write as its offset from the first row's start and its value, then makes it, so
    // two walks can be compared write for write in order.
    struct Visit
    {
        std::vector<std::pair<ptrdiff_t, QUIMBRELCOLOR>> *log;
        QUIMBRELCOLOR *base;
        void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
        {
            log->push_back({ pDst - base, src });
            *pDst = src;
        }
    };
    // One 37 × 23 source, filled once with seed 99, is shared by all rounds.
    CQuimbrelBase *src = Make(37, 23);
    CQuimbrelBase *dst = Make(64, 64);
    Rng fill(99);
    FillRandom(src, fill);
    ForEachRound(400, 99, [&](Rng &rng, int) {
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        ROTATEBLTSTATE a = {};
        a.nDstX = pick(-20, 60), a.nDstY = pick(-20, 60), a.nAngle = pick(0, 511);
        SIZE size = { pick(1, 60) * (pick(0, 1) ? 1 : -1), pick(1, 60) * (pick(0, 1) ? 1 : -1) };
        POINT pt = { pick(0, 36), pick(0, 22) };
        SIZE srcSize = { pick(1, 37), pick(1, 23) };
        // Refused requests, and those whose set-up already chose the wider walk, have no 16.16
        // record to compare and are skipped.
        if (!dst->ClipRotateBlt(src, a, &size, &pt, &srcSize, nullptr) || a.b64Bit)
            return;
        ROTATEBLTSTATE b = a;
        // Sign-extends a 16.16 value to 64 bits and shifts it 16 more, giving 32.32 split into low
        // and high halves: 98304 (1.5) becomes low 0x80000000, high 1; −65536 (−1.0) becomes low
        // 0, high −1.
        auto widen = [](LONG v, LONG &lo, LONG &hi) {
            ULONGLONG w = (ULONGLONG)(LONGLONG)v << 16;
            lo = (LONG)(DWORD)w, hi = (LONG)(DWORD)(w >> 32);
        };
        widen(a.nU, b.nU, b.nUHi);
        widen(a.nV, b.nV, b.nVHi);
        widen(a.nDuDx, b.nDuDx, b.nDuDxHi);
        widen(a.nDvDx, b.nDvDx, b.nDvDxHi);
        widen(a.nDuDy, b.nDuDy, b.nDuDyHi);
        widen(a.nDvDy, b.nDvDy, b.nDvDyHi);
        // The 32.32 record keeps its window bounds in whole pixels, so the 16.16 bounds drop their
        // 16 fraction bits.
        b.nMinU = a.nMinU >> 16, b.nMaxU = a.nMaxU >> 16, b.nMinV = a.nMinV >> 16, b.nMaxV = a.nMaxV >> 16;
        b.b64Bit = 1;
        std::vector<std::pair<ptrdiff_t, QUIMBRELCOLOR>> la, lb;
        QUIMBRELCOLOR *base = dst->m_ppLines[0];
        // Both walks start at the box's corner in the same destination and read the same source
        // rows; the logs must match in length, offsets and values.
        RotateWalk16(a, src->m_ppLines, dst->m_ppLines[a.nDstY] + a.nDstX, Visit{ &la, base });
        RotateWalk32(b, src->m_ppLines, dst->m_ppLines[b.nDstY] + b.nDstX, Visit{ &lb, base });
        ASSERT_EQ(la, lb) << la.size() << " and " << lb.size() << " pixels";
    });
}

// Requests far outside the sizes the 32-bit set-up handles: huge boxes,
// positions and centre points at the ends of the range, any angle. The
// source lies against pages that fault when touched, the destination has
// canaries around its clip rectangle. A request is either refused, or
// drawn exactly as the 64-bit model says.
TEST_P(Rotate, ExtremeRequestsReadOnlyTheSourceAndWriteOnlyTheClip)
{
    struct Case
    {
        long x, y;
        SIZE dst;
        SIZE srcSize; // {0, 0}: none
        long angle;
        bool center;
        POINT c;
        const char *what;
    };
    const Case cases[] = {
        { 8, 8, { LONG_MAX, LONG_MAX }, {}, 0, false, {}, "widest destination size" },
        { 8, 8, { -LONG_MAX, -LONG_MAX }, {}, 64, false, {}, "widest mirrored destination size" },
        { 8, 8, { LONG_MAX, 1 }, {}, 64, false, {}, "wide and flat at an eighth turn" },
        { 8, 8, { 1, LONG_MAX }, {}, 1, false, {}, "narrow and tall" },
        { -16376, 8, { 32768, 3 }, {}, 0, false, {}, "box of 32769 columns" },
        { 8, -32760, { 1, 65535 }, {}, 0, false, {}, "box of 65536 rows" },
        { 8, 24 - 23000, { 1, 46000 }, {}, 64, false, {}, "strongly scaled, turned" },
        { 24 - 1, 24 - 15000, { 3, 30000 }, {}, 200, false, {}, "scaled over a large box" },
        { 24 - 10000, 24 - 10000, { 20000, 20000 }, {}, 64, false, {}, "large box, scaled down" },
        { 8, 8, { 1, 1 }, { LONG_MAX, LONG_MAX }, 77, false, {}, "whole source into one pixel" },
        { LONG_MIN, LONG_MIN, { 40, 40 }, {}, 0, false, {}, "position at the start of the range" },
        { LONG_MAX, LONG_MAX, { 40, 40 }, {}, 300, false, {}, "position at the end of the range" },
        { LONG_MAX - 5, 8, { 40, 40 }, {}, 100, false, {}, "box that wraps past the end" },
        { 8, 8, { 33, 17 }, {}, 0, true, { LONG_MIN, LONG_MIN }, "centre at the start of the range" },
        { 8, 8, { 33, 17 }, {}, 512, true, { LONG_MAX, LONG_MAX }, "centre at the end of the range" },
        { 8, 8, { 33, 17 }, {}, 64, true, { LONG_MIN, LONG_MAX }, "far centre, turned away" },
        { -2147483600, -2147483600, { 33, 17 }, {}, 256, true, { -1073741790, -1073741790 },
          "far position turned half about a far centre into the clip" },
        { 16, 16, { 33, 17 }, {}, LONG_MIN, false, {}, "angle -2^31" },
        { 16, 16, { 33, 17 }, {}, LONG_MAX, false, {}, "angle 2^31 - 1" },
    };
    std::mt19937 rng(31337);
    for (const Case &c : cases)
        for (int variant = 0; variant < 4; ++variant) {
            // Four variants per case: bit 0 puts the guard after the source's pixels rather than
            // before, and bit 1 uses the keyed call.
            const bool guardAfter = variant & 1, keyed = variant & 2;
            CQuimbrelBase *src = Make(33, 17);
            CQuimbrelBase *dst = Make(48, 48);
            FillRandom(src, rng);
            // Keying on pixel (3, 3) means at least one source pixel matches the key.
            src->m_ColorKey = src->m_ppLines[3][3];
            ASSERT_EQ(S_OK, dst->SetClipArea(8, 8, 32, 32));
            GuardedPixels guard(src, guardAfter);
            Request r;
            r.x = c.x, r.y = c.y, r.hasDstSize = true, r.dstSize = c.dst, r.angle = c.angle;
            if ((r.hasSrcSize = c.srcSize.cx != 0))
                r.srcSize = c.srcSize;
            if ((r.hasCenter = c.center))
                r.center = c.c;
            Picture before = Read(dst);
            // The call must finish within 2000 ms; the unsigned difference stays right even when
            // the tick count wraps.
            DWORD start = GetTickCount();
            HRESULT hr = Call(dst, src, r, keyed);
            EXPECT_LT(GetTickCount() - start, 2000u) << c.what;
            const std::string what = std::string(c.what) + (guardAfter ? ", guard after" : ", guard before") +
                                     (keyed ? ", keyed" : "") + ": " + r.Text();
            Picture after = Read(dst);
            // SetClipArea(8, 8, 32, 32) gives the clip (8, 8)-(40, 40); every pixel outside it
            // must still be canary, and ASSERT stops the test at the first one written.
            for (long y = 0; y < 48; ++y)
                for (long x = 0; x < 48; ++x)
                    if (x < 8 || x >= 40 || y < 8 || y >= 40) {
                        ASSERT_EQ(kCanary, after.At(x, y)) << what << ": written outside the clip at " << x << ", " << y;
                    }
            RECT clip = { 8, 8, 40, 40 };
            ModelResult m = RotateModel(before, clip, Read(src), r, keyed, src->m_ColorKey);
            // A refusal passes when the model refuses too, or when the model's box exceeds 32769
            // columns or 65536 rows; either way no pixel may have changed.
            if (hr == QUIMBRELS_INVALIDPOSITION) {
                // Refused: a box past the walks' bound, or nothing to draw.
                EXPECT_TRUE(m.hr == QUIMBRELS_INVALIDPOSITION || m.boxW > 32769 || m.boxH > 65536)
                    << what << ": refused a " << m.boxW << " x " << m.boxH << " box";
                SamePicture(before, after, what);
                continue;
            }
            // Otherwise either success code is accepted, but the pixels must be exactly the
            // model's.
            EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT) << what << ": got " << HrText(hr);
            SamePicture(m.out, after, what);
        }
}

// Source windows past 32767 columns have no 16.16 form: such requests take
// the 32.32 walk and are drawn exactly.
TEST_P(Rotate, SourceWindowsPast16BitsTakeThe3232Walk)
{
    // The first case's window ends at 32700 + 67 = 32767 and stays on the 16.16 walk; one column
    // more, 32700 + 68, needs the wider one.
    struct Case
    {
        long srcWidth, srcX, srcW;
        long angle;
        HRESULT hr;
        const char *what;
    };
    const Case cases[] = {
        { 32767, 32700, 67, 10, S_OK, "window ends at column 32767" },
        { 32768, 32700, 68, 10, QUIMBRELS_ROTATEBLT64BIT, "window ends at column 32768" },
        { 40000, 35000, 50, 0, QUIMBRELS_ROTATEBLT64BIT, "window starts past 32768" },
        { 40000, 39980, 20, 300, QUIMBRELS_ROTATEBLT64BIT, "window at the far end" },
    };
    std::mt19937 rng(8);
    for (const Case &c : cases) {
        CQuimbrelBase *src = Make(c.srcWidth, 3);
        FillRandom(src, rng);
        CQuimbrelBase *dst = Make(160, 160);
        // The guard follows the source's pixels, so a read past their end faults.
        GuardedPixels guard(src, true);
        Request r;
        r.x = 40, r.y = 60, r.angle = c.angle;
        // The destination size equals the window, so no scaling is involved.
        r.hasDstSize = true, r.dstSize = { c.srcW, 3 };
        r.hasSrcPt = true, r.srcPt = { c.srcX, 0 };
        r.hasSrcSize = true, r.srcSize = { c.srcW, 3 };
        Picture before = Read(dst);
        HRESULT hr = Call(dst, src, r);
        EXPECT_EQ(c.hr, hr) << c.what << ": got " << HrText(hr);
        RECT whole = { 0, 0, 160, 160 };
        SamePicture(RotateModel(before, whole, Read(src), r, false, 0).out, Read(dst), c.what);
    }
}

// The destination's own pixels against guard pages, its clip the whole
// buffer: a write past either end faults.
TEST_P(Rotate, WritesStayInsideAGuardedDestination)
{
    CQuimbrelBase *src = Make(13, 9);
    Rng fill(4242);
    FillRandom(src, fill);
    // Each round makes its own destination, held until TearDown; the source is shared by all
    // rounds.
    ForEachRound(300, 4242, [&](Rng &rng, int i) {
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        CQuimbrelBase *dst = Make(pick(1, 24), pick(1, 24));
        // Odd rounds put the guard after the pixels, even rounds before them.
        GuardedPixels guard(dst, i & 1);
        Request r;
        r.x = pick(-30, 30), r.y = pick(-30, 30), r.angle = (long)rng();
        // OR with 1 makes each side odd and never zero: 0 becomes 1 and −40 becomes −39, so sides
        // run from −39 to 41.
        r.hasDstSize = true, r.dstSize = { pick(-40, 40) | 1, pick(-40, 40) | 1 };
        Picture before = Read(dst);
        HRESULT hr = Call(dst, src, r);
        RECT whole = { 0, 0, dst->m_nWidth, dst->m_nHeight };
        ModelResult m = RotateModel(before, whole, Read(src), r, false, 0);
        EXPECT_EQ(m.hr, hr) << r.Text();
        SamePicture(m.out, Read(dst), r.Text());
    });
}

// Small windows onto a box whose steps are large: the 32-bit checks of
// the steps over the clipped box pass, yet positions in the box run past
// 2^31 in 16.16. Such windows take the 32.32 walk rather than wrap back
// into the source.
TEST_P(Rotate, SmallWindowsOntoAStronglyScaledBoxAreExact)
{
    // A 1000 × 100 source and a 3 × 3 destination; each request is the 1 × 1000 rectangle of
    // StrongScalingTakesThe3232Walk, moved so that a different 3 × 3 window of its box, about 708
    // pixels wide near an eighth turn, lands on the buffer.
    std::mt19937 rng(77);
    CQuimbrelBase *src = Make(1000, 100);
    FillRandom(src, rng);
    const Picture srcPicture = Read(src);
    CQuimbrelBase *dst = Make(3, 3);
    const RECT whole = { 0, 0, 3, 3 };
    // Seven angles around an eighth turn, with window corners every 9 pixels from 0 to 707.
    for (long angle = 40; angle <= 88; angle += 8)
        for (long oy = 0; oy < 708; oy += 9)
            for (long ox = 0; ox < 708; ox += 9) {
                Request r;
                r.angle = angle;
                r.hasDstSize = true, r.dstSize = { 1, 1000 };
                // Puts the pixel (ox, oy) of the box at the buffer's corner.
                ROTATEBLTSTATE probe = {};
                // A probe at position (0, 0), with the clip widened to ±100000, keeps the whole
                // box, so the box's corner comes back in nDstX and nDstY.
                probe.nDstX = 0, probe.nAngle = angle;
                SIZE big = r.dstSize;
                RECT wide = { -100000, -100000, 100000, 100000 };
                RECT saved = dst->m_rcClip;
                dst->m_rcClip = wide;
                bool ok = dst->ClipRotateBlt(src, probe, &big, nullptr, nullptr, nullptr);
                // The clip is restored before the ASSERT, so a failed probe cannot leave the
                // widened clip on the buffer.
                dst->m_rcClip = saved;
                ASSERT_TRUE(ok);
                // The box's corner moves by the same amount as the position, so subtracting the
                // probed corner and the offset puts box pixel (ox, oy) at (0, 0).
                r.x = -ox - probe.nDstX, r.y = -oy - probe.nDstY;
                // Reset to canaries each time, to match the all-canary picture the model starts
                // from.
                Write(dst, Picture{ 3, 3, Image(9, kCanary) });
                HRESULT hr = Call(dst, src, r);
                ModelResult m = RotateModel(Picture{ 3, 3, Image(9, kCanary) }, whole, srcPicture, r, false, 0);
                // A refusal is accepted here, but the pixels must still match the model's.
                EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT || hr == QUIMBRELS_INVALIDPOSITION)
                    << r.Text() << ": got " << HrText(hr);
                // The first mismatch ends the test instead of reporting every later window.
                if (!SamePicture(m.out, Read(dst), r.Text()))
                    return;
            }
}
