// The sine table, the rotation set-up and its two walks, RotateBlt and
// RotateColorKeyBlt.
#include "fixtures.h"

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "rotatestate.h"
#include "rotatewalk.h"
#include "sintable.h"

namespace {
typedef std::vector<QUIMBRELCOLOR> Image;
// Every buffer the fixture makes starts filled with this value, so a pixel still equal to it
// afterwards was not written.
const QUIMBRELCOLOR kCanary = 0x5EC0DE5Eu;

// The 16.16 sine of the 512-step angle, from the definition.
long long TestSin(long long angle)
{
    // Masking with 511 folds any angle, negative ones included, into one turn of 512 steps: -1 &
    // 511 is 511.
    long long i = angle & 511;
    // The product is truncated toward zero, not rounded: step 1 gives about 804.25, so 804, and
    // step 64 about 46340.95, so 46340, as the table's samples expect.
    return (long long)(std::sin(i * 3.141592653589793 / 256) * 65536);
}

long long TestCos(long long angle)
{
    // A cosine is the sine a quarter turn (128 steps) later: TestCos(-1) is TestSin(127), about
    // 65531. The mask in TestSin absorbs the shift past 511.
    return TestSin(angle + 128);
}

// One call's arguments; the optional ones are absent unless set.
struct Request
{
    long x = 0, y = 0;
    bool hasDstSize = false, hasSrcPt = false, hasSrcSize = false, hasCenter = false;
    SIZE dstSize = {};
    POINT srcPt = {};
    SIZE srcSize = {};
    long angle = 0;
    POINT center = {};

    // The accessors hand out pointers into this object, so the Request must outlive the call that
    // gets them. Clearing a flag makes the argument null again without touching its value.
    SIZE *DstSize() { return hasDstSize ? &dstSize : nullptr; }
    POINT *SrcPt() { return hasSrcPt ? &srcPt : nullptr; }
    SIZE *SrcSize() { return hasSrcSize ? &srcSize : nullptr; }
    POINT *Center() { return hasCenter ? &center : nullptr; }

    // Lists only the optional arguments that are set, for failure messages.
    std::string Text() const
    {
        std::ostringstream os;
        os << "at (" << x << ", " << y << ")";
        if (hasDstSize)
            os << " DstSize {" << dstSize.cx << ", " << dstSize.cy << "}";
        if (hasSrcPt)
            os << " SrcPt (" << srcPt.x << ", " << srcPt.y << ")";
        if (hasSrcSize)
            os << " SrcSize {" << srcSize.cx << ", " << srcSize.cy << "}";
        os << " angle " << angle;
        if (hasCenter)
            os << " CenterPt (" << center.x << ", " << center.y << ")";
        return os.str();
    }
};

// A row-major copy of a buffer's pixels with its size, so pictures can be compared and modelled
// apart from the buffer's row table.
struct Picture
{
    long w, h;
    Image px;
    // No bounds check: callers keep x in [0, w) and y in [0, h).
    QUIMBRELCOLOR At(long x, long y) const { return px[(size_t)y * w + x]; }
};

Picture Read(CQuimbrelBase *b)
{
    // Rows are appended one at a time because the buffer reaches them through m_ppLines, whose
    // rows need not be adjacent.
    Picture p = { b->m_nWidth, b->m_nHeight, {} };
    for (long y = 0; y < b->m_nHeight; ++y)
        p.px.insert(p.px.end(), b->m_ppLines[y], b->m_ppLines[y] + b->m_nWidth);
    return p;
}

void Write(CQuimbrelBase *b, const Picture &p)
{
    // The inverse of Read; the picture must be at least as large as the buffer on both axes.
    for (long y = 0; y < p.h; ++y)
        for (long x = 0; x < p.w; ++x)
            b->m_ppLines[y][x] = p.At(x, y);
}

long long FloorDiv65536(long long v)
{
    // Rounds toward minus infinity, where C++ division truncates toward zero: -1 gives -1, -65536
    // gives -1, -65537 gives -2. Offsets just left of or above a source pixel thus fall into the
    // previous column or row.
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

// The rotation as the formulas state it, evaluated pixel by pixel in 64
// bits: the box, its placement and clipping, then for each pixel of the box
// the source position of its offset from the box's centre. Scaled requests
// start at the first drawn pixel and add the truncated steps per column
// and row, as the library's record does.
struct ModelResult
{
    HRESULT hr;
    Picture out;
    // Zero when the request is refused before sizing; set once the box is sized, even if clipping
    // then refuses it.
    long long boxW, boxH; // the unclipped box
};

// Arguments apply in a fixed order: destination size, source size, source point, each able to
// shrink the source window and, when the destination matched it, the destination too. Then the box
// is sized, placed, clipped and filled.
ModelResult RotateModel(const Picture &dst, const RECT &clip, const Picture &src, Request r, bool bKeyed,
                        QUIMBRELCOLOR key)
{
    // Starting from a refusal with an unchanged copy of the destination means every early return
    // reports INVALIDPOSITION and draws nothing.
    ModelResult res = { QUIMBRELS_INVALIDPOSITION, dst, 0, 0 };
    long long dstW = dst.w, dstH = dst.h, srcW = src.w, srcH = src.h;
    bool mx = false, my = false;
    if (r.hasDstSize) {
        // A zero extent on either axis refuses the request; a negative one mirrors that axis and
        // its magnitude becomes the size, so {-4, 3} draws 4 x 3 flipped left to right.
        if (!r.dstSize.cx || !r.dstSize.cy)
            return res;
        mx = r.dstSize.cx < 0;
        my = r.dstSize.cy < 0;
        dstW = llabs(r.dstSize.cx);
        dstH = llabs(r.dstSize.cy);
    }
    if (r.hasSrcSize) {
        // Each axis is handled alone. Larger than the source: the window is the whole source, and
        // a destination equal to the request shrinks with it, so an unscaled request stays
        // unscaled. Zero: refused. Otherwise the magnitude is the window's extent.
        long long v[2] = { llabs(r.srcSize.cx), llabs(r.srcSize.cy) };
        long long ext[2] = { src.w, src.h };
        long long *s[2] = { &srcW, &srcH }, *d[2] = { &dstW, &dstH };
        for (int a = 0; a < 2; ++a) {
            if (v[a] > ext[a]) {
                *s[a] = ext[a];
                if (v[a] == *d[a])
                    *d[a] = ext[a];
            } else if (!v[a]) {
                return res;
            } else {
                *s[a] = v[a];
            }
        }
    }
    long long sx = 0, sy = 0;
    // A window running past the source's edge is cut to end there. The destination is compared
    // before the window shrinks, so an unscaled axis loses the same amount: a 4-wide source with
    // SrcPt x 1 and equal sizes draws 3 columns.
    if (r.hasSrcPt) {
        sx = r.srcPt.x;
        sy = r.srcPt.y;
        long long pt[2] = { sx, sy }, ext[2] = { src.w, src.h };
        long long *s[2] = { &srcW, &srcH }, *d[2] = { &dstW, &dstH };
        for (int a = 0; a < 2; ++a)
            if (pt[a] + *s[a] > ext[a]) {
                if (*s[a] == *d[a])
                    *d[a] = ext[a] - pt[a];
                *s[a] = ext[a] - pt[a];
            }
    }
    const long long c = TestCos(r.angle), s = TestSin(r.angle);
    // The box holds the turned destination rectangle plus one whole pixel. For 4 x 3 at angle 0: W
    // = (4·65536 + 65536) >> 16 = 5, H = 4. At a quarter turn c is 0 and s 65536, giving 4 x 5. At
    // an eighth turn (c = s = 46340) 10 x 10 gives (926800 + 65536) >> 16 = 15.
    const long long W = (llabs(c * dstW) + llabs(s * dstH) + 0x10000) >> 16;
    const long long H = (llabs(s * dstW) + llabs(c * dstH) + 0x10000) >> 16;
    const long long hw = W / 2, hh = H / 2;
    res.boxW = W, res.boxH = H;
    long long X, Y;
    if (!r.hasCenter) {
        // Without a centre point the box is centred on the destination rectangle: 4 x 3 at (5, 6)
        // gives X = 5 + 2 - 2 = 5 and Y = 6 + 1 - 2 = 5.
        X = r.x + dstW / 2 - hw;
        Y = r.y + dstH / 2 - hh;
    } else {
        // With a centre point the rectangle's centre is turned about it; g and h are that centre's
        // offset from the pivot. A pivot at the centre makes g and h 0, giving the same placement
        // as without one.
        long long g = r.x + dstW / 2 - r.center.x, h = r.y + dstH / 2 - r.center.y;
        X = FloorDiv65536(c * g + s * h) + r.center.x - hw;
        Y = FloorDiv65536(c * h - s * g) + r.center.y - hh;
    }
    // The box cut to the clip rectangle.
    long long x0 = std::max<long long>(X, clip.left), y0 = std::max<long long>(Y, clip.top);
    long long x1 = std::min<long long>(X + W, clip.right), y1 = std::min<long long>(Y + H, clip.bottom);
    // A box wholly outside the clip rectangle is refused, not drawn as nothing.
    if (x0 >= x1 || y0 >= y1)
        return res;
    // Only a size difference counts as scaled; mirroring alone does not.
    const bool scaled = !(dstW == srcW && dstH == srcH);
    // Offset of the clipped box's top-left pixel from the box's centre pixel.
    const long long px0 = x0 - X - hw, py0 = y0 - Y - hh;
    const long long nU0 = c * px0 - s * py0, nV0 = s * px0 + c * py0;
    // Scaling is done on the magnitude and the sign put back, so the division truncates toward
    // zero for both signs.
    const long long U0 = (nU0 < 0 ? -1 : 1) * (long long)((unsigned long long)llabs(nU0) * srcW / dstW);
    const long long V0 = (nV0 < 0 ? -1 : 1) * (long long)((unsigned long long)llabs(nV0) * srcH / dstH);
    // Steps are truncated toward zero by C++ division; the scaled walk adds them, so the error
    // builds up across a row as in the library's record.
    const long long dudx = c * srcW / dstW, dvdx = s * srcH / dstH;
    const long long dudy = -s * srcW / dstW, dvdy = c * srcH / dstH;
    res.hr = S_OK;
    if (scaled) {
        // A scaled request needs the 32.32 walk when its start magnitude reaches 2^32 or a step
        // times the clipped span leaves the range of long. A 100 x 100 source drawn 1 x 1000 at an
        // eighth turn has dudx = 4634000, and over 708 columns 3.28·10^9.
        auto fits = [](long long v) { return v >= LONG_MIN && v <= LONG_MAX; };
        long long w = x1 - x0, h = y1 - y0;
        if ((((unsigned long long)llabs(U0)) >> 32) || (((unsigned long long)llabs(V0)) >> 32) || !fits(dudx * w) ||
            !fits(dvdx * w) || !fits(dudy * h) || !fits(dvdy * h))
            res.hr = QUIMBRELS_ROTATEBLT64BIT;
    }
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            long long u, v;
            // Unscaled requests rotate each pixel's offset directly, so no error builds up.
            if (!scaled) {
                long long px = x - X - hw, py = y - Y - hh;
                u = c * px - s * py;
                v = s * px + c * py;
            } else {
                u = U0 + (x - x0) * dudx + (y - y0) * dudy;
                v = V0 + (x - x0) * dvdx + (y - y0) * dvdy;
            }
            // Mirroring negates the offset after rotation, so the flip is in source space.
            if (mx)
                u = -u;
            if (my)
                v = -v;
            // Adding the window start and half its width maps offset 0, the box centre, to the
            // window's middle. For 4 x 3 at (5, 6), angle 0, the box is at (5, 5) with centre (7,
            // 7): x = 5 gives col floor(0/65536) = 0, x = 9 gives col 4, outside, and y = 5 gives
            // row floor(-32768/65536) = -1.
            long long col = FloorDiv65536(u + sx * 65536 + srcW * 32768);
            long long row = FloorDiv65536(v + sy * 65536 + srcH * 32768);
            // Positions outside the window are skipped, leaving the destination pixel as it was.
            if (col < sx || col >= sx + srcW || row < sy || row >= sy + srcH)
                continue;
            QUIMBRELCOLOR p = src.At((long)col, (long)row);
            // The key is compared on all 32 bits, alpha included.
            if (!bKeyed || p != key)
                res.out.px[(size_t)y * dst.w + x] = p;
        }
    return res;
}

// Compares pictures and names the first pixels that differ; false when any
// did.
bool SamePicture(const Picture &want, const Picture &got, const std::string &what)
{
    // At most six differing pixels are reported; both loops stop once six are found.
    int shown = 0;
    for (long y = 0; y < want.h && shown < 6; ++y)
        for (long x = 0; x < want.w && shown < 6; ++x)
            if (want.At(x, y) != got.At(x, y)) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") expected " << HrText(want.At(x, y))
                              << " got " << HrText(got.At(x, y));
                ++shown;
            }
    return shown == 0;
}

void FillRandom(CQuimbrelBase *b, std::mt19937 &rng)
{
    // Full 32-bit values, alpha included, so neighbouring pixels almost always differ.
    for (long y = 0; y < b->m_nHeight; ++y)
        for (long x = 0; x < b->m_nWidth; ++x)
            b->m_ppLines[y][x] = (QUIMBRELCOLOR)rng();
}

// Moves a buffer's pixels into memory that ends, or begins, at a page that
// cannot be touched, so a walk that strays past them faults. The row table
// is restored when this goes.
class GuardedPixels
{
public:
    // Copies the pixels, repoints the buffer's row table at them and saves the old table for the
    // destructor. Pixels written while guarded are not copied back. The object must go before the
    // buffer is released, since its destructor writes the buffer's row table.
    GuardedPixels(CQuimbrelBase *b, bool bGuardAfter) : m_pBuffer(b), m_ppSaved(b->m_ppLines)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        // Four bytes per pixel, rounded up to whole pages.
        const size_t bytes = (size_t)b->m_nWidth * b->m_nHeight * 4;
        const size_t pages = (bytes + page - 1) / page;
        // One extra page before the pixels and one after, both made inaccessible below.
        m_pBase = static_cast<BYTE *>(VirtualAlloc(nullptr, (pages + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(m_pBase, page, PAGE_NOACCESS, &old);
        VirtualProtect(m_pBase + (pages + 1) * page, page, PAGE_NOACCESS, &old);
        // Guard before: the pixels start just after the leading guard page. Guard after: they
        // start pages·page - bytes further on, so the last pixel ends at the trailing guard page.
        // With 4096-byte pages a 33 x 17 buffer (2244 bytes) starts 1852 bytes in.
        BYTE *pFirst = m_pBase + page + (bGuardAfter ? pages * page - bytes : 0);
        QUIMBRELCOLOR *pPixels = reinterpret_cast<QUIMBRELCOLOR *>(pFirst);
        // Rows lie end to end, so a read just before the first row or after the last, on the
        // guarded side, faults.
        for (long y = 0; y < b->m_nHeight; ++y) {
            m_Rows.push_back(pPixels + (size_t)y * b->m_nWidth);
            memcpy(m_Rows.back(), b->m_ppLines[y], (size_t)b->m_nWidth * 4);
        }
        b->m_ppLines = m_Rows.data();
    }
    ~GuardedPixels()
    {
        m_pBuffer->m_ppLines = m_ppSaved;
        VirtualFree(m_pBase, 0, MEM_RELEASE);
    }

private:
    CQuimbrelBase *m_pBuffer;
    LPQUIMBRELCOLOR *m_ppSaved;
    BYTE *m_pBase;
    // The row table the buffer uses while guarded; it must stay alive and unchanged that long.
    std::vector<LPQUIMBRELCOLOR> m_Rows;
};
}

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
    // The table must already be filled when the library is attached, before any test builds a
    // table object.
    ASSERT_EQ(1, g_bSinTableInit) << "attach fills the table";
    for (const Case &c : cases)
        EXPECT_EQ(c.value, g_SinTable[c.i]) << "entry " << c.i;
    // Every entry is checked against the truncated definition, not only the samples.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(TestSin(i), g_SinTable[i]) << "entry " << i;

    // A second table object leaves the filled table alone.
    LONG saved = g_SinTable[7];
    // A second table object must not refill a table already marked filled; the entry is put back
    // so later tests see the real value.
    g_SinTable[7] = 12345;
    { CSinCosTable again; }
    EXPECT_EQ(12345, g_SinTable[7]);
    g_SinTable[7] = saved;
}

TEST(SinTable, AnyIntegerIsAnAngle)
{
    struct Case
    {
        LONG angle;
        LONG sin, cos;
    };
    // LONG_MAX and -1 are both 511 modulo 512, LONG_MIN is 0 and LONG_MAX - 127 is 384, so they
    // expect the values of those small angles, even where adding 128 for the cosine passes
    // LONG_MAX.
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

class Rotate : public ModeTest
{
protected:
    // Each buffer is held in m_Held until tear-down, so returned pointers stay valid for the whole
    // test.
    CQuimbrelBase *Make(long w, long h, QUIMBRELCOLOR fill = kCanary)
    {
        IQuimbrel *p = NewBuffer(w, h, fill);
        m_Held.push_back(p);
        return CQuimbrelBase::FromInterface(p);
    }
    // The 4 x 3 source of the examples: every pixel different.
    CQuimbrelBase *Small()
    {
        // Pixel (2, 1) is 0xFF000022: every pixel is distinct and opaque, so a misplaced one
        // always shows.
        CQuimbrelBase *b = Make(4, 3);
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 4; ++x)
                b->m_ppLines[y][x] = 0xFF000000u | (QUIMBRELCOLOR)(0x10 * (y + 1) + x);
        return b;
    }
    HRESULT Call(CQuimbrelBase *dst, CQuimbrelBase *src, Request &r, bool bKeyed = false)
    {
        return bKeyed ? dst->RotateColorKeyBlt(src, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.Center())
                      : dst->RotateBlt(src, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize(), r.angle, r.Center());
    }
    // Releases the n newest buffers, newest first, skipping null entries and stopping when none
    // are left.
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
        // Buffers go before the mode fixture's own tear-down runs.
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
    // Gives the source pixel expected at a destination pixel, or false where the canary must stay.
    typedef std::function<bool(long, long, long &, long &)> Mapping; // destination -> source
    struct Case
    {
        long angle;
        SIZE dst;
        Mapping map;
        const char *what;
    };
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
              // A half turn: c = -65536, s = 0, box again at (5, 5) with centre (7, 7). u =
              // -65536·(x - 7) gives column 9 - x, so x = 5 takes column 4 and is skipped: the
              // spare box column moves left and the copy one column right.
              sx = 3 - (x - 6), sy = 2 - (y - 6);
              return x >= 6 && x <= 9 && y >= 6 && y <= 8;
          },
          "half a turn, one column to the right" },
        { 128, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // The quarter-turn box is 4 x 5 at (5, 5); the model gives column 9 - y and row x -
              // 6, so box column 5 and box row 5 fall outside the source.
              sx = 3 - (y - 6), sy = x - 6;
              return x >= 6 && x <= 8 && y >= 6 && y <= 9;
          },
          "quarter turn: the top row on the left, its right end at the top" },
        { 384, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // With s = -65536 the model gives column y - 5 and row 8 - x; the spare column and
              // row fall at the box's left and bottom.
              sx = y - 5, sy = 2 - (x - 6);
              return x >= 6 && x <= 8 && y >= 5 && y <= 8;
          },
          "three quarters: the bottom row on the left, its left end at the top" },
        { -128, { 4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // -128 is 384 modulo 512, so the mapping is the same.
              sx = y - 5, sy = 2 - (x - 6);
              return x >= 6 && x <= 8 && y >= 5 && y <= 8;
          },
          "angle -128 as 384" },
        { 0, { -4, 3 },
          [](long x, long y, long &sx, long &sy) {
              // A negative width negates u: column 9 - x as in the half turn, rows unchanged.
              sx = 3 - (x - 6), sy = y - 6;
              return x >= 6 && x <= 9 && y >= 6 && y <= 8;
          },
          "mirrored left to right" },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *dst = Make(16, 16);
        Request r;
        r.x = 5, r.y = 6, r.hasDstSize = true, r.dstSize = c.dst, r.angle = c.angle;
        // This first call supplies only its return code and the picture's size; the expected
        // picture is rebuilt wholly from the mapping, and the destination reset to canaries before
        // the compared call.
        HRESULT hr = Call(dst, src, r);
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
    // At an eighth turn the 4 x 3 box is (46340·7 + 65536) >> 16 = 5 square, placed at 20 + 2 - 2
    // and 20 + 1 - 2, so (20, 19). No case reaches the 64 x 64 buffer's edge, so the record's box
    // is unclipped.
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
        // Bytes from the end of one box row to the start of the next, in 64-pixel rows of 4 bytes.
        EXPECT_EQ((64 - c.outW) * 4, rst.nDstSkip) << c.what;
    }
}

TEST_P(Rotate, StrongScalingTakesThe3232Walk)
{
    CQuimbrelBase *src = Make(100, 100);
    CQuimbrelBase *dst = Make(1000, 1000);
    std::mt19937 rng(5);
    FillRandom(src, rng);

    ROTATEBLTSTATE rst = {};
    rst.nDstX = 500, rst.nAngle = 64;
    SIZE size = { 1, 1000 };
    // The side is (46340 + 46340·1000 + 65536) >> 16 = 708, placed at 500 - 354 and 0 + 500 - 354.
    // The 32.32 record keeps its window bounds in whole pixels, 0 to 100.
    ASSERT_TRUE(dst->ClipRotateBlt(src, rst, &size, nullptr, nullptr, nullptr));
    EXPECT_EQ(146, rst.nDstX);
    EXPECT_EQ(146, rst.nDstY);
    EXPECT_EQ(708, rst.nWidth);
    EXPECT_EQ(708, rst.nHeight);
    EXPECT_EQ(1, rst.b64Bit);
    EXPECT_EQ(0, rst.nMinU) << "the window is in whole pixels";
    EXPECT_EQ(100, rst.nMaxU);

    Request r;
    r.x = 500, r.hasDstSize = true, r.dstSize = size, r.angle = 64;
    Picture before = Read(dst);
    HRESULT hr = Call(dst, src, r);
    EXPECT_EQ(QUIMBRELS_ROTATEBLT64BIT, hr) << HrText(hr);
    RECT whole = { 0, 0, 1000, 1000 };
    ModelResult m = RotateModel(before, whole, Read(src), r, false, 0);
    EXPECT_EQ(QUIMBRELS_ROTATEBLT64BIT, m.hr);
    SamePicture(m.out, Read(dst), r.Text());

    // Equal sizes never need it.
    r.dstSize = { 100, 100 };
    // With equal sizes the request is unscaled, and no angle may set the 32.32 flag.
    for (long angle = 0; angle < 512; ++angle) {
        ROTATEBLTSTATE e = {};
        e.nDstX = 500, e.nAngle = angle;
        ASSERT_TRUE(dst->ClipRotateBlt(src, e, &r.dstSize, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, e.b64Bit) << "angle " << angle;
    }
    r.angle = 100;
    EXPECT_EQ(S_OK, Call(dst, src, r));
}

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
        // The pivot is the destination rectangle's centre: its position plus half of each extent's
        // magnitude. Both records start zeroed, so a byte comparison covers padding too.
        POINT centre = { c.x + (labs(c.dst.cx) >> 1), c.y + (labs(c.dst.cy) >> 1) };
        // Both records come from buffer a; b is only drawn into with the centre point and compared
        // with a.
        ASSERT_TRUE(a->ClipRotateBlt(src, without, &r.dstSize, nullptr, nullptr, nullptr));
        ASSERT_TRUE(a->ClipRotateBlt(src, with, &r.dstSize, nullptr, nullptr, &centre));
        EXPECT_EQ(0, memcmp(&without, &with, sizeof(without))) << r.Text();
        EXPECT_EQ(S_OK, Call(a, src, r));
        r.hasCenter = true, r.center = centre;
        EXPECT_EQ(S_OK, Call(b, src, r));
        SamePicture(Read(a), Read(b), r.Text());
    }
}

TEST_P(Rotate, ColorKeyComparesAllBits)
{
    CQuimbrelBase *src = Small();
    // Pixel (1, 0) becomes the key exactly; pixel (2, 1) shares its colour bits with alpha 0 and
    // must still be drawn.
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
    // At angle 0 the 5 x 4 box starts one row above the source (see the model's trace), so that
    // row stays canary.
    EXPECT_EQ(kCanary, dst->m_ppLines[5][5]) << "the box row that samples nothing";
}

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
    // Null pointers leave an argument absent; angle stays 0, with no centre point.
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
    // minW's width is LONG_MIN, whose magnitude does not fit a long.
    SIZE zeroW = { 0, 3 }, zeroH = { 4, 0 }, four = { 4, 3 }, minW = { LONG_MIN, 3 };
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
    // Cases are copied, so each Request's accessors point into the live copy.
    for (Case c : cases) {
        CQuimbrelBase *src = Small();
        CQuimbrelBase *dst = Make(20, 20);
        ASSERT_EQ(S_OK, dst->SetClipArea(2, 2, 14, 14));
        IQuimbrel *pSrc = c.nullSource ? nullptr : c.foreign ? foreign.Get() : src;
        for (bool keyed : { false, true }) {
            // The spy collects debug output from the call, where assertion messages appear;
            // refusals expecting none must print none.
            DebugOutputSpy spy;
            HRESULT hr = keyed ? dst->RotateColorKeyBlt(pSrc, c.r.x, c.r.y, c.r.DstSize(), c.r.SrcPt(), c.r.SrcSize(), 0, nullptr)
                               : dst->RotateBlt(pSrc, c.r.x, c.r.y, c.r.DstSize(), c.r.SrcPt(), c.r.SrcSize(), 0, nullptr);
            EXPECT_EQ(c.hr, hr) << c.what << (keyed ? " (keyed)" : "") << ": got " << HrText(hr);
            if (c.assertion) {
                EXPECT_TRUE(spy.Contains(std::string("Assertion failed: ") + c.assertion + ", file dll/quimbrelrotate.cpp"))
                    << c.what << ": " << (spy.Lines().empty() ? "nothing reported" : spy.Lines()[0]);
            } else {
                EXPECT_FALSE(spy.Contains("Assertion failed")) << c.what;
            }
            // Whatever the refusal, the destination must still be all canaries.
            SamePicture(Picture{ 20, 20, Image(400, kCanary) }, Read(dst), c.what);
        }
    }
}

TEST_P(Rotate, SourceOfTheOtherClassIsAccepted)
{
    // A factory initialised in the other mode makes buffers of the other class, which IsSameClass
    // confirms.
    CQuimbrelFactory *other = new CQuimbrelFactory;
    ASSERT_EQ(S_OK, other->Initialize(GetParam().mode == QUIMBRELCREATE_X86 ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86));
    IQuimbrel *p = nullptr;
    ASSERT_EQ(S_OK, other->CreateBuffer(4, 3, (long)0xFF123456u, 0, &p));
    CQuimbrelBase *dst = Make(16, 16);
    ASSERT_FALSE(dst->IsSameClass(p));
    // With no size arguments the quarter turn draws into a 4 x 5 box at (5, 5); (7, 7) samples
    // source column 2, row 1, and since the source is uniform both calls can only leave its colour
    // there.
    EXPECT_EQ(S_OK, dst->RotateBlt(p, 5, 6, nullptr, nullptr, nullptr, 128, nullptr));
    EXPECT_EQ(S_OK, dst->RotateColorKeyBlt(p, 5, 6, nullptr, nullptr, nullptr, 128, nullptr));
    EXPECT_EQ(0xFF123456u, dst->m_ppLines[7][7]);
    // The buffer is released before its factory.
    p->Release();
    other->Release();
}

// Seeded random requests against the model: sizes, source windows, scales,
// mirrors, any angle, centre points and clip rectangles. A failing case is
// named with its number and arguments.
TEST_P(Rotate, RandomRequestsMatchTheModel)
{
    std::mt19937 rng(1357);
    auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    for (int i = 0; i < 1500; ++i) {
        CQuimbrelBase *src = Make(pick(1, 20), pick(1, 20));
        CQuimbrelBase *dst = Make(pick(1, 40), pick(1, 40));
        FillRandom(src, rng);
        FillRandom(dst, rng);
        // The clip is never empty: right exceeds left and bottom exceeds top, within the buffer.
        RECT clip = { pick(0, dst->m_nWidth - 1), pick(0, dst->m_nHeight - 1), 0, 0 };
        clip.right = pick(clip.left + 1, dst->m_nWidth);
        clip.bottom = pick(clip.top + 1, dst->m_nHeight);
        ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        Request r;
        r.x = pick(-30, 50), r.y = pick(-30, 50);
        // Quarter turns put sample points exactly on the window's edges.
        const long kind = pick(0, 7);
        // Two draws in eight give multiples of 128 in [-1152, 1152], five any angle in [-1100,
        // 1100], one a full 32-bit value.
        r.angle = kind < 2 ? 128 * pick(-9, 9) : kind < 7 ? pick(-1100, 1100) : (long)rng();
        if ((r.hasDstSize = pick(0, 3) != 0))
            r.dstSize = { pick(1, 30) * (pick(0, 3) ? 1 : -1), pick(1, 30) * (pick(0, 3) ? 1 : -1) };
        if ((r.hasSrcPt = pick(0, 2) == 0))
            r.srcPt = { pick(0, src->m_nWidth - 1), pick(0, src->m_nHeight - 1) };
        if ((r.hasSrcSize = pick(0, 2) == 0))
            r.srcSize = { pick(-25, 25), pick(-25, 25) };
        if (pick(0, 2) == 0 && r.hasDstSize) // equal sizes, the unscaled set-up
            r.hasSrcSize = true, r.srcSize = { labs(r.dstSize.cx), labs(r.dstSize.cy) };
        if ((r.hasCenter = pick(0, 2) == 0))
            r.center = { pick(-20, 60), pick(-20, 60) };
        const bool keyed = pick(0, 1);
        if (keyed)
            src->m_ColorKey = src->m_ppLines[0][0];

        // The model runs on copies taken before the call changes the destination.
        ModelResult m = RotateModel(Read(dst), clip, Read(src), r, keyed, src->m_ColorKey);
        HRESULT hr = Call(dst, src, r, keyed);
        std::ostringstream what;
        what << "case " << i << ": " << src->m_nWidth << "x" << src->m_nHeight << " into " << dst->m_nWidth << "x"
             << dst->m_nHeight << " clip (" << clip.left << ", " << clip.top << ")-(" << clip.right << ", " << clip.bottom
             << ") " << r.Text() << (keyed ? " keyed" : "");
        EXPECT_EQ(m.hr, hr) << what.str() << ": got " << HrText(hr);
        // The first mismatch ends the loop so its pixels are not buried under later failures.
        if (!SamePicture(m.out, Read(dst), what.str()))
            break;
        // Frees this case's two buffers; after an early break tear-down frees them.
        ReleaseNewest(2);
    }
}

// Strongly scaled requests, where the set-up often needs the 32.32 walk.
TEST_P(Rotate, StronglyScaledRequestsMatchTheModel)
{
    std::mt19937 rng(2468);
    auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    int wide = 0;
    for (int i = 0; i < 40; ++i) {
        // Two-pixel-thin destinations 300 to 450 long over 200 to 300 pixel sources give steps
        // large enough to need the 32.32 walk often.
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
        // The second form's negative height also mirrors vertically.
        r.dstSize = pick(0, 1) ? SIZE{ pick(1, 2), pick(300, 450) } : SIZE{ pick(300, 450), -pick(1, 2) };
        if ((r.hasCenter = pick(0, 1)))
            r.center = { pick(0, 400), pick(0, 400) };
        ModelResult m = RotateModel(Read(dst), clip, Read(src), r, false, 0);
        HRESULT hr = Call(dst, src, r);
        std::ostringstream what;
        what << "case " << i << ": " << r.Text();
        EXPECT_EQ(m.hr, hr) << what.str() << ": got " << HrText(hr);
        wide += hr == QUIMBRELS_ROTATEBLT64BIT;
        if (!SamePicture(m.out, Read(dst), what.str()))
            break;
    }
    // Fails if every case stayed in 16.16, leaving the 32.32 walk untried.
    EXPECT_GT(wide, 0) << "some cases take the 32.32 walk";
}

// A 16.16 record rewritten in 32.32 form walks to the same pixels.
TEST_P(Rotate, BothWalksAgreeWhereBothCanRun)
{
    std::mt19937 rng(99);
    auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    struct Visit
    {
        // Logs each write as an offset from the first row's start with its value, then performs
        // it, so the walks' visits compare in order.
        std::vector<std::pair<ptrdiff_t, QUIMBRELCOLOR>> *log;
        QUIMBRELCOLOR *base;
        void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
        {
            log->push_back({ pDst - base, src });
            *pDst = src;
        }
    };
    CQuimbrelBase *src = Make(37, 23);
    CQuimbrelBase *dst = Make(64, 64);
    FillRandom(src, rng);
    for (int i = 0; i < 400; ++i) {
        ROTATEBLTSTATE a = {};
        a.nDstX = pick(-20, 60), a.nDstY = pick(-20, 60), a.nAngle = pick(0, 511);
        SIZE size = { pick(1, 60) * (pick(0, 1) ? 1 : -1), pick(1, 60) * (pick(0, 1) ? 1 : -1) };
        POINT pt = { pick(0, 36), pick(0, 22) };
        SIZE srcSize = { pick(1, 37), pick(1, 23) };
        // Refused records and ones already in 32.32 form are skipped; only records both walks can
        // run are compared.
        if (!dst->ClipRotateBlt(src, a, &size, &pt, &srcSize, nullptr) || a.b64Bit)
            continue;
        ROTATEBLTSTATE b = a;
        auto widen = [](LONG v, LONG &lo, LONG &hi) {
            // Sign-extends the 16.16 value and shifts it 16 places into 32.32, then splits it: -1
            // becomes 0xFFFFFFFFFFFF0000, low half 0xFFFF0000 and high half -1.
            ULONGLONG w = (ULONGLONG)(LONGLONG)v << 16;
            lo = (LONG)(DWORD)w, hi = (LONG)(DWORD)(w >> 32);
        };
        widen(a.nU, b.nU, b.nUHi);
        widen(a.nV, b.nV, b.nVHi);
        widen(a.nDuDx, b.nDuDx, b.nDuDxHi);
        widen(a.nDvDx, b.nDvDx, b.nDvDxHi);
        widen(a.nDuDy, b.nDuDy, b.nDuDyHi);
        widen(a.nDvDy, b.nDvDy, b.nDvDyHi);
        // The 32.32 form keeps window bounds in whole pixels, so the 16.16 bounds drop their
        // fraction.
        b.nMinU = a.nMinU >> 16, b.nMaxU = a.nMaxU >> 16, b.nMinV = a.nMinV >> 16, b.nMaxV = a.nMaxV >> 16;
        b.b64Bit = 1;
        std::vector<std::pair<ptrdiff_t, QUIMBRELCOLOR>> la, lb;
        QUIMBRELCOLOR *base = dst->m_ppLines[0];
        // Both walks start at the clipped box's top-left destination pixel.
        RotateWalk16(a, src->m_ppLines, dst->m_ppLines[a.nDstY] + a.nDstX, Visit{ &la, base });
        RotateWalk32(b, src->m_ppLines, dst->m_ppLines[b.nDstY] + b.nDstX, Visit{ &lb, base });
        ASSERT_EQ(la, lb) << "case " << i << ": " << la.size() << " and " << lb.size() << " pixels";
    }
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
    // "box of 32769 columns" (32768 wide at angle 0, plus one) and "box of 65536 rows" sit exactly
    // at the sizes the refusal check below still requires to be drawn.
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
            // Bit 0 picks the guard side, bit 1 keyed drawing, so each case runs all four
            // combinations.
            const bool guardAfter = variant & 1, keyed = variant & 2;
            CQuimbrelBase *src = Make(33, 17);
            CQuimbrelBase *dst = Make(48, 48);
            FillRandom(src, rng);
            // The key is a source pixel, so keyed calls have one to skip.
            src->m_ColorKey = src->m_ppLines[3][3];
            // The area 8, 8, 32, 32 is the rectangle (8, 8)-(40, 40) that the canary check and the
            // model use below.
            ASSERT_EQ(S_OK, dst->SetClipArea(8, 8, 32, 32));
            // Made after filling; it goes at the end of each iteration, restoring the source's
            // rows before the next guard is built.
            GuardedPixels guard(src, guardAfter);
            Request r;
            r.x = c.x, r.y = c.y, r.hasDstSize = true, r.dstSize = c.dst, r.angle = c.angle;
            if ((r.hasSrcSize = c.srcSize.cx != 0))
                r.srcSize = c.srcSize;
            if ((r.hasCenter = c.center))
                r.center = c.c;
            Picture before = Read(dst);
            // Each call must finish within two seconds, even for boxes billions of pixels wide.
            DWORD start = GetTickCount();
            HRESULT hr = Call(dst, src, r, keyed);
            EXPECT_LT(GetTickCount() - start, 2000u) << c.what;
            const std::string what = std::string(c.what) + (guardAfter ? ", guard after" : ", guard before") +
                                     (keyed ? ", keyed" : "") + ": " + r.Text();
            Picture after = Read(dst);
            for (long y = 0; y < 48; ++y)
                for (long x = 0; x < 48; ++x)
                    if (x < 8 || x >= 40 || y < 8 || y >= 40) {
                        // Any write outside the clip ends the test at once.
                        ASSERT_EQ(kCanary, after.At(x, y)) << what << ": written outside the clip at " << x << ", " << y;
                    }
            RECT clip = { 8, 8, 40, 40 };
            ModelResult m = RotateModel(before, clip, Read(src), r, keyed, src->m_ColorKey);
            // A refusal is accepted where the model refuses too, or where the unclipped box
            // exceeds 32769 columns or 65536 rows; either way nothing may be drawn.
            if (hr == QUIMBRELS_INVALIDPOSITION) {
                // Refused: a box past the walks' bound, or nothing to draw.
                EXPECT_TRUE(m.hr == QUIMBRELS_INVALIDPOSITION || m.boxW > 32769 || m.boxH > 65536)
                    << what << ": refused a " << m.boxW << " x " << m.boxH << " box";
                SamePicture(before, after, what);
                continue;
            }
            EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT) << what << ": got " << HrText(hr);
            SamePicture(m.out, after, what);
        }
}

// Source windows past 32767 columns have no 16.16 form: such requests take
// the 32.32 walk and are drawn exactly.
TEST_P(Rotate, SourceWindowsPast16BitsTakeThe3232Walk)
{
    struct Case
    {
        long srcWidth, srcX, srcW;
        long angle;
        HRESULT hr;
        const char *what;
    };
    // A window ending at column 32767 still fits 16.16; one column more needs the 32.32 walk even
    // unscaled.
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
        // Guarded after the last row, so a read past the end of the pixels faults.
        GuardedPixels guard(src, true);
        Request r;
        r.x = 40, r.y = 60, r.angle = c.angle;
        r.hasDstSize = true, r.dstSize = { c.srcW, 3 };
        r.hasSrcPt = true, r.srcPt = { c.srcX, 0 };
        r.hasSrcSize = true, r.srcSize = { c.srcW, 3 };
        Picture before = Read(dst);
        HRESULT hr = Call(dst, src, r);
        EXPECT_EQ(c.hr, hr) << c.what << ": got " << HrText(hr);
        RECT whole = { 0, 0, 160, 160 };
        // Only pixels are compared with the model here: for unscaled requests it reports S_OK,
        // while the expected codes come from the cases.
        SamePicture(RotateModel(before, whole, Read(src), r, false, 0).out, Read(dst), c.what);
    }
}

// The destination's own pixels against guard pages, its clip the whole
// buffer: a write past either end faults.
TEST_P(Rotate, WritesStayInsideAGuardedDestination)
{
    std::mt19937 rng(4242);
    auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
    CQuimbrelBase *src = Make(13, 9);
    FillRandom(src, rng);
    for (int i = 0; i < 300; ++i) {
        CQuimbrelBase *dst = Make(pick(1, 24), pick(1, 24));
        // The guard side alternates; the clip is the whole buffer, so any write outside the pixels
        // faults.
        GuardedPixels guard(dst, i & 1);
        Request r;
        r.x = pick(-30, 30), r.y = pick(-30, 30), r.angle = (long)rng();
        // OR with 1 makes each extent odd and never zero, so no request is refused for size;
        // negative values still mirror.
        r.hasDstSize = true, r.dstSize = { pick(-40, 40) | 1, pick(-40, 40) | 1 };
        Picture before = Read(dst);
        HRESULT hr = Call(dst, src, r);
        RECT whole = { 0, 0, dst->m_nWidth, dst->m_nHeight };
        ModelResult m = RotateModel(before, whole, Read(src), r, false, 0);
        EXPECT_EQ(m.hr, hr) << "case " << i << ": " << r.Text();
        if (!SamePicture(m.out, Read(dst), "case " + std::to_string(i) + ": " + r.Text()))
            break;
    }
}

// Small windows onto a box whose steps are large: the Part-sized checks of
// the steps over the clipped box pass, yet positions in the box run past
// 2^31 in 16.16. Such windows take the 32.32 walk rather than wrap back
// into the source.
TEST_P(Rotate, SmallWindowsOntoAStronglyScaledBoxAreExact)
{
    std::mt19937 rng(77);
    CQuimbrelBase *src = Make(1000, 100);
    FillRandom(src, rng);
    const Picture srcPicture = Read(src);
    CQuimbrelBase *dst = Make(3, 3);
    const RECT whole = { 0, 0, 3, 3 };
    // Angles 40 to 88 around the eighth turn, offsets every 9 pixels across the roughly 708-pixel
    // box, so each 3 x 3 window sees a different part.
    for (long angle = 40; angle <= 88; angle += 8)
        for (long oy = 0; oy < 708; oy += 9)
            for (long ox = 0; ox < 708; ox += 9) {
                Request r;
                r.angle = angle;
                r.hasDstSize = true, r.dstSize = { 1, 1000 };
                // Puts the pixel (ox, oy) of the box at the buffer's corner.
                ROTATEBLTSTATE probe = {};
                // The probe is clipped against a temporarily widened clip, so it reports the
                // unclipped box's position for a request at (0, 0).
                probe.nDstX = 0, probe.nAngle = angle;
                SIZE big = r.dstSize;
                RECT wide = { -100000, -100000, 100000, 100000 };
                RECT saved = dst->m_rcClip;
                dst->m_rcClip = wide;
                bool ok = dst->ClipRotateBlt(src, probe, &big, nullptr, nullptr, nullptr);
                // Restored before the assertion, so a failure cannot leave the buffer with the
                // wide clip.
                dst->m_rcClip = saved;
                ASSERT_TRUE(ok);
                // The box's offset from the request position does not change with the position, so
                // moving the request by -ox - nDstX puts box column ox at destination column 0,
                // and likewise for rows.
                r.x = -ox - probe.nDstX, r.y = -oy - probe.nDstY;
                Write(dst, Picture{ 3, 3, Image(9, kCanary) });
                HRESULT hr = Call(dst, src, r);
                ModelResult m = RotateModel(Picture{ 3, 3, Image(9, kCanary) }, whole, srcPicture, r, false, 0);
                // Any of the three results is allowed; the pixels must still match the model.
                EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT || hr == QUIMBRELS_INVALIDPOSITION)
                    << r.Text() << ": got " << HrText(hr);
                // The first mismatch ends the whole sweep.
                if (!SamePicture(m.out, Read(dst), r.Text()))
                    return;
            }
}
