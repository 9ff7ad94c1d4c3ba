// The turned blits against the README's own account of them ("Rotations",
// the blend formulas and the alpha byte of each class), computed as a user
// would compute them from its words: every destination pixel of seeded
// random requests, scaled and unscaled, plain and blended, in both classes.
#include "fixtures.h"
#include "rotatemodel.h"
#include "rounds.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

namespace {
// Step 1: entry i is sin(i × π ÷ 256) × 65536 truncated toward zero; s is
// entry (angle AND 511), c entry ((angle + 128) AND 511).
long long TableEntry(long long i)
{
    return (long long)std::trunc(std::sin((double)(i & 511) * 3.141592653589793 / 256) * 65536);
}

// ">> 16" rounds down; C++'s "/" truncates toward zero, as "÷" does.
long long Shift16(long long v)
{
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

struct Turn
{
    long x, y;          // the destination rectangle's corner
    long w, h;          // its size without the signs
    bool mirrorX, mirrorY;
    long sx, sy, sw, sh; // the source rectangle
    long angle;
    bool hasCenter;
    POINT center;
};

// The README's walk, step by step: the box cut to the clip, and for each of
// its pixels the source pixel it shows, or none.
struct Walk
{
    long long X, Y, W, H;      // the uncut box
    long long x0, y0, x1, y1;  // the box cut to the clip; empty when x0 >= x1 or y0 >= y1
    long long U0, V0, a, b, e, f;

    Walk(const Turn &t, const RECT &clip)
    {
        const long long s = TableEntry(t.angle), c = TableEntry(t.angle + 128);
        // Step 2: the box, whose centre pixel is the rectangle's centre
        // pixel, or with CenterPt that pixel turned about it.
        W = (llabs(c * t.w) + llabs(s * t.h) + 65536) >> 16;
        H = (llabs(s * t.w) + llabs(c * t.h) + 65536) >> 16;
        long long cx = t.x + t.w / 2, cy = t.y + t.h / 2;
        if (t.hasCenter) {
            const long long g = cx - t.center.x, h = cy - t.center.y;
            cx = t.center.x + Shift16(c * g + s * h);
            cy = t.center.y + Shift16(c * h - s * g);
        }
        X = cx - W / 2;
        Y = cy - H / 2;
        // Step 3: cut to the clip; the source position at the first pixel
        // left, (px, py) from the centre pixel, and the four steps.
        x0 = std::max<long long>(X, clip.left);
        y0 = std::max<long long>(Y, clip.top);
        x1 = std::min<long long>(X + W, clip.right);
        y1 = std::min<long long>(Y + H, clip.bottom);
        const long long px = x0 - cx, py = y0 - cy;
        U0 = (c * px - s * py) * t.sw / t.w;
        V0 = (s * px + c * py) * t.sh / t.h;
        a = c * t.sw / t.w;
        b = s * t.sh / t.h;
        e = -s * t.sw / t.w;
        f = c * t.sh / t.h;
    }
    bool Drawn() const { return x0 < x1 && y0 < y1; }
    // Step 4: mirrored axes negate; the source pixel, if inside the source
    // rectangle.
    bool Sample(const Turn &t, long long x, long long y, long &col, long &row) const
    {
        long long U = U0 + (x - x0) * a + (y - y0) * e, V = V0 + (x - x0) * b + (y - y0) * f;
        if (t.mirrorX)
            U = -U;
        if (t.mirrorY)
            V = -V;
        const long long c = Shift16(U + t.sw * 32768LL), r = Shift16(V + t.sh * 32768LL);
        if (c < 0 || c >= t.sw || r < 0 || r >= t.sh)
            return false;
        col = t.sx + (long)c;
        row = t.sy + (long)r;
        return true;
    }
};

BYTE Byte(QUIMBRELCOLOR p, int i)
{
    return (BYTE)(p >> (8 * i));
}

// The turned blends combine as the unturned ones ("Blends"): weight
// w = a + (a >> 7), (s × w + d × (256 − w)) >> 8 in blue, green and red;
// the alpha byte as "Pixels" says the class writes it where it blends:
// blended as a fourth colour (MMX) or 0 (portable).
QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, unsigned a, bool mmx)
{
    const unsigned w = a + (a >> 7);
    QUIMBRELCOLOR out = 0;
    for (int i = 0; i < (mmx ? 4 : 3); ++i)
        out |= (QUIMBRELCOLOR)((Byte(s, i) * w + Byte(d, i) * (256 - w)) >> 8) << (8 * i);
    return out;
}

// Saturating at 255 in blue, green and red; the alpha byte saturates (MMX)
// or wraps modulo 256 (portable, the source added unscaled).
QUIMBRELCOLOR Add(QUIMBRELCOLOR s, QUIMBRELCOLOR d, bool mmx)
{
    QUIMBRELCOLOR out = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned v = Byte(s, i) + Byte(d, i);
        v = i == 3 && !mmx ? v & 255 : std::min(v, 255u);
        out |= (QUIMBRELCOLOR)v << (8 * i);
    }
    return out;
}

struct Op
{
    const char *name;
    std::function<HRESULT(IQuimbrel *dst, IQuimbrel *src, const Request &r, BYTE alpha)> call;
    std::function<QUIMBRELCOLOR(QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR key, BYTE alpha, bool mmx)> predict;
};

#define ROTATE_ARGS(r) src, r.x, r.y, r.DstSize(), r.SrcPt(), r.SrcSize()
const Op kOps[] = {
    { "RotateBlt",
      [](IQuimbrel *dst, IQuimbrel *src, Request r, BYTE) { return dst->RotateBlt(ROTATE_ARGS(r), r.angle, r.Center()); },
      [](QUIMBRELCOLOR s, QUIMBRELCOLOR, QUIMBRELCOLOR, BYTE, bool) { return s; } },
    { "RotateColorKeyBlt",
      [](IQuimbrel *dst, IQuimbrel *src, Request r, BYTE) {
          return dst->RotateColorKeyBlt(ROTATE_ARGS(r), r.angle, r.Center());
      },
      [](QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR key, BYTE, bool) { return s == key ? d : s; } },
    { "RotateAlphaBlendBlt",
      [](IQuimbrel *dst, IQuimbrel *src, Request r, BYTE alpha) {
          return dst->RotateAlphaBlendBlt(ROTATE_ARGS(r), alpha, r.angle, r.Center());
      },
      [](QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR, BYTE alpha, bool mmx) { return Blend(s, d, alpha, mmx); } },
    { "RotateAddBlendBlt",
      [](IQuimbrel *dst, IQuimbrel *src, Request r, BYTE) {
          return dst->RotateAddBlendBlt(ROTATE_ARGS(r), r.angle, r.Center());
      },
      [](QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR, BYTE, bool mmx) { return Add(s, d, mmx); } },
    { "RotateAlphaChannelBlt",
      [](IQuimbrel *dst, IQuimbrel *src, Request r, BYTE) {
          return dst->RotateAlphaChannelBlt(ROTATE_ARGS(r), r.angle, r.Center());
      },
      [](QUIMBRELCOLOR s, QUIMBRELCOLOR d, QUIMBRELCOLOR, BYTE, bool mmx) { return Blend(s, d, s >> 24, mmx); } },
};
#undef ROTATE_ARGS
}

class ReadmeRotations : public ModeTest
{
protected:
    CQuimbrelBase *Make(long w, long h)
    {
        IQuimbrel *p = NewBuffer(w, h);
        m_Held.push_back(p);
        return CQuimbrelBase::FromInterface(p);
    }
    // A buffer of that size for the role (source 0, destination 1), its
    // clip rectangle the whole buffer again. Buffers are kept for the next
    // round of the same size: making one costs more than a round.
    CQuimbrelBase *Kept(int role, long w, long h)
    {
        IQuimbrel *&p = m_Kept[std::make_tuple(role, w, h)];
        if (!p)
            p = NewBuffer(w, h);
        CQuimbrelBase *b = CQuimbrelBase::FromInterface(p);
        RECT all = { 0, 0, w, h };
        EXPECT_EQ(S_OK, b->SetClipRect(&all));
        return b;
    }
    void TearDown() override
    {
        for (IQuimbrel *p : m_Held)
            if (p)
                p->Release();
        for (auto &k : m_Kept)
            if (k.second)
                k.second->Release();
        ModeTest::TearDown();
    }

    // Predicts the call from the README's words, makes it and compares every
    // destination pixel; true when all matched.
    bool Check(const Op &op, CQuimbrelBase *dst, CQuimbrelBase *src, Request r, BYTE alpha, const std::string &what)
    {
        RECT clip;
        dst->GetClipRect(&clip);
        Turn t = {};
        t.x = r.x, t.y = r.y, t.angle = r.angle, t.hasCenter = r.hasCenter, t.center = r.center;
        t.w = r.hasDstSize ? labs(r.dstSize.cx) : dst->m_nWidth;
        t.h = r.hasDstSize ? labs(r.dstSize.cy) : dst->m_nHeight;
        t.mirrorX = r.hasDstSize && r.dstSize.cx < 0;
        t.mirrorY = r.hasDstSize && r.dstSize.cy < 0;
        t.sx = r.hasSrcPt ? r.srcPt.x : 0, t.sy = r.hasSrcPt ? r.srcPt.y : 0;
        t.sw = r.hasSrcSize ? r.srcSize.cx : src->m_nWidth - t.sx;
        t.sh = r.hasSrcSize ? r.srcSize.cy : src->m_nHeight - t.sy;
        const Walk walk(t, clip);
        Picture want = Read(dst);
        const Picture from = Read(src);
        for (long long y = walk.y0; y < walk.y1; ++y)
            for (long long x = walk.x0; x < walk.x1; ++x) {
                long col, row;
                if (walk.Sample(t, x, y, col, row)) {
                    QUIMBRELCOLOR &d = want.px[(size_t)y * want.w + (size_t)x];
                    d = op.predict(from.At(col, row), d, src->m_ColorKey, alpha, Mmx());
                }
            }
        const HRESULT hr = op.call(dst, src, r, alpha);
        if (!walk.Drawn()) {
            EXPECT_EQ(QUIMBRELS_INVALIDPOSITION, hr) << what << ": the box lies outside the clip";
        } else {
            EXPECT_TRUE(hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT) << what << ": got " << HrText(hr);
            if (hr == QUIMBRELS_ROTATEBLT64BIT)
                ++m_Wide;
        }
        return SamePicture(want, Read(dst), what);
    }

    std::vector<IQuimbrel *> m_Held;
    std::map<std::tuple<int, long, long>, IQuimbrel *> m_Kept;
    int m_Wide = 0;
};
INSTANTIATE_FOR_BOTH_MODES(ReadmeRotations);

// The README's own example of a scaled turn: a 1 x 2 source (rows A, B)
// into a 1 x 3 destination at angle 0 gives A, A, B; unscaled, or scaled
// by a whole factor, nothing is lost to the truncation.
TEST_P(ReadmeRotations, TheExamples)
{
    const QUIMBRELCOLOR A = 0xFF0000AAu, B = 0xFF0000BBu, o = 0x11111111u;
    struct Case
    {
        SIZE src, dst;
        long angle;
        std::vector<QUIMBRELCOLOR> column; // column 1 of a 3 x 5 destination, drawn at (1, 1)
    };
    const Case cases[] = {
        { { 1, 2 }, { 1, 3 }, 0, { o, A, A, B, o } },
        { { 1, 2 }, { 1, 2 }, 0, { o, A, B, o, o } },
        { { 1, 2 }, { 1, 4 }, 0, { o, A, A, B, B } },
    };
    for (const Case &c : cases) {
        CQuimbrelBase *src = Make(c.src.cx, c.src.cy);
        src->m_ppLines[0][0] = A;
        src->m_ppLines[1][0] = B;
        CQuimbrelBase *dst = Make(3, 5);
        dst->Clear((long)o);
        SIZE dstSize = c.dst;
        HRESULT hr = dst->RotateBlt(src, 1, 1, &dstSize, nullptr, nullptr, c.angle, nullptr);
        EXPECT_EQ(S_OK, hr) << HrText(hr);
        for (long y = 0; y < 5; ++y)
            EXPECT_EQ(HrText(c.column[(size_t)y]), HrText(dst->m_ppLines[y][1]))
                << c.src.cx << "x" << c.src.cy << " into " << c.dst.cx << "x" << c.dst.cy << " at angle " << c.angle
                << ", row " << y;
    }
}

// Seeded random requests of every kind the README's rule covers: any angle,
// scaled or not, mirrored, from part of the source, about a centre point,
// cut by a clip rectangle.
TEST_P(ReadmeRotations, RandomRequestsFollowTheWords)
{
    int scaled = 0, unscaled = 0;
    const bool all = ForEachRound(3000, 2811, [&](Rng &rng, int) {
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        const long sizes[] = { 1, 2, 3, 5, 8, 13, 21, 34, 55, 64 };
        CQuimbrelBase *src = Kept(0, pick(1, 32), pick(1, 32));
        CQuimbrelBase *dst = Kept(1, sizes[rng() % 10], sizes[rng() % 10]);
        // Alphas of 0 and 255 as well as any, for the blends by the source's alpha.
        for (CQuimbrelBase *b : { src, dst })
            for (long y = 0; y < b->m_nHeight; ++y)
                for (long x = 0; x < b->m_nWidth; ++x) {
                    const QUIMBRELCOLOR alphas[] = { 0, 0xFF000000u, (QUIMBRELCOLOR)rng() << 24 };
                    b->m_ppLines[y][x] = ((QUIMBRELCOLOR)rng() & 0x00FFFFFFu) | alphas[rng() % 3];
                }
        src->m_ColorKey = src->m_ppLines[0][0];
        if (pick(0, 1)) {
            RECT clip = { pick(0, dst->m_nWidth - 1), pick(0, dst->m_nHeight - 1), 0, 0 };
            clip.right = pick(clip.left + 1, dst->m_nWidth);
            clip.bottom = pick(clip.top + 1, dst->m_nHeight);
            ASSERT_EQ(S_OK, dst->SetClipRect(&clip));
        }
        Request r;
        r.x = pick(-30, 50), r.y = pick(-30, 50);
        // Quarter turns have exact sines, and put sample points exactly on
        // the edges between source pixels.
        const long kind = pick(0, 7);
        r.angle = kind < 4 ? 128 * pick(-9, 9) : kind < 7 ? pick(-1100, 1100) : (long)rng();
        if ((r.hasDstSize = pick(0, 3) != 0))
            r.dstSize = { pick(1, 60) * (pick(0, 3) ? 1 : -1), pick(1, 60) * (pick(0, 3) ? 1 : -1) };
        if (pick(0, 1)) {
            r.hasSrcPt = r.hasSrcSize = true;
            r.srcPt = { pick(0, src->m_nWidth - 1), pick(0, src->m_nHeight - 1) };
            r.srcSize = { pick(1, src->m_nWidth - r.srcPt.x), pick(1, src->m_nHeight - r.srcPt.y) };
        }
        // Sizes of small ratios to the source's put sample points on the
        // edges between source pixels, where a truncation shows.
        if (r.hasDstSize && pick(0, 1)) {
            const long sw = r.hasSrcSize ? r.srcSize.cx : src->m_nWidth, sh = r.hasSrcSize ? r.srcSize.cy : src->m_nHeight;
            const long k = pick(1, 4), m = pick(1, 4);
            r.dstSize = { std::max(1L, sw * k / m + pick(-1, 1)) * (r.dstSize.cx < 0 ? -1 : 1),
                          std::max(1L, sh * m / k + pick(-1, 1)) * (r.dstSize.cy < 0 ? -1 : 1) };
        }
        // Half the requests unscaled: the source rectangle of the destination
        // rectangle's size.
        if (pick(0, 1)) {
            r.hasDstSize = r.hasSrcPt = r.hasSrcSize = true;
            r.srcSize = { pick(1, src->m_nWidth), pick(1, src->m_nHeight) };
            r.srcPt = { pick(0, src->m_nWidth - r.srcSize.cx), pick(0, src->m_nHeight - r.srcSize.cy) };
            r.dstSize = { r.srcSize.cx * (pick(0, 3) ? 1 : -1), r.srcSize.cy * (pick(0, 3) ? 1 : -1) };
        }
        if ((r.hasCenter = pick(0, 2) == 0))
            r.center = { pick(-20, 60), pick(-20, 60) };
        const Op &op = kOps[rng() % (sizeof(kOps) / sizeof(kOps[0]))];
        const BYTE alpha = (BYTE)pick(0, 255);

        const long w = r.hasDstSize ? labs(r.dstSize.cx) : dst->m_nWidth;
        const long h = r.hasDstSize ? labs(r.dstSize.cy) : dst->m_nHeight;
        const long sw = r.hasSrcSize ? r.srcSize.cx : src->m_nWidth, sh = r.hasSrcSize ? r.srcSize.cy : src->m_nHeight;
        const bool bScaled = w != sw || h != sh;
        ++(bScaled ? scaled : unscaled);
        RECT clip;
        dst->GetClipRect(&clip);
        std::ostringstream what;
        what << op.name << " " << src->m_nWidth << "x" << src->m_nHeight << " into " << dst->m_nWidth << "x"
             << dst->m_nHeight << " clip (" << clip.left << ", " << clip.top << ")-(" << clip.right << ", "
             << clip.bottom << ") " << r.Text() << " Alpha " << (int)alpha << (bScaled ? " scaled" : " unscaled");
        Check(op, dst, src, r, alpha, what.str());
    });
    if (all) {
        EXPECT_GT(scaled, 0) << "some requests were scaled";
        EXPECT_GT(unscaled, 0) << "some were not";
    }
}

// Strongly scaled turns whose box is far larger than the destination, so
// that the first drawn pixel can lie far from the box's centre: positions
// pass what 16.16 holds and the library takes its wider arithmetic. The
// README's sums hold there too.
TEST_P(ReadmeRotations, StronglyScaledRequestsFollowTheWords)
{
    const bool all = ForEachRound(150, 3141, [&](Rng &rng, int) {
        auto pick = [&](long lo, long hi) { return lo + (long)(rng() % (unsigned long)(hi - lo + 1)); };
        CQuimbrelBase *src = Make(pick(150, 300), pick(150, 300));
        CQuimbrelBase *dst = Make(pick(1, 60), pick(1, 60));
        for (CQuimbrelBase *b : { src, dst })
            for (long y = 0; y < b->m_nHeight; ++y)
                for (long x = 0; x < b->m_nWidth; ++x)
                    b->m_ppLines[y][x] = (QUIMBRELCOLOR)rng();
        src->m_ColorKey = src->m_ppLines[0][0];
        Request r;
        // Near an eighth turn the box is widest across the scaled axis.
        r.angle = pick(44, 84) + 128 * pick(-4, 4);
        r.hasDstSize = true;
        const long narrow = pick(1, 2) * (pick(0, 1) ? 1 : -1), wide = pick(500, 1000) * (pick(0, 3) ? 1 : -1);
        r.dstSize = pick(0, 1) ? SIZE{ narrow, wide } : SIZE{ wide, narrow };
        // The box's centre up to 400 pixels off the destination.
        r.x = pick(-400, 400) - labs(r.dstSize.cx) / 2;
        r.y = pick(-400, 400) - labs(r.dstSize.cy) / 2;
        if ((r.hasCenter = pick(0, 2) == 0))
            r.center = { pick(-200, 200), pick(-200, 200) };
        const Op &op = kOps[rng() % (sizeof(kOps) / sizeof(kOps[0]))];
        std::ostringstream what;
        what << op.name << " " << src->m_nWidth << "x" << src->m_nHeight << " into " << dst->m_nWidth << "x"
             << dst->m_nHeight << " " << r.Text();
        Check(op, dst, src, r, 200, what.str());
        for (IQuimbrel *p : m_Held)
            p->Release();
        m_Held.clear();
    });
    if (all) {
        EXPECT_GT(m_Wide, 0) << "some requests took the wider arithmetic";
    }
}
