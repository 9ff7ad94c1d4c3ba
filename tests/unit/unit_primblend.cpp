// The blended rectangles, lines and ellipses: their colours against the
// blend model, and their pixels against the plain primitives' shapes.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include <climits>
#include <sstream>

namespace {
enum ShapeKind
{
    kRect,
    kLine,
    kEllipse,
};

enum Family
{
    kAlpha,
    kAdd,
    kSub,
};

typedef HRESULT (*ShapeCall)(IQuimbrel *p, long a, long b, long c, long d, long color);

struct ShapeMethod
{
    ShapeKind shape;
    Family family;
    const char *name;
    ShapeCall call;
};

#define QUIMBREL_TEST_SHAPE(shape, family, name) \
    { shape, family, #name, [](IQuimbrel *p, long a, long b, long c, long d, long color) { return p->name(a, b, c, d, color); } }

// In the order of the interface; kShapeMethods[shape * 3 + family].
const ShapeMethod kShapeMethods[] = {
    QUIMBREL_TEST_SHAPE(kRect, kAlpha, RectangleAlpha),  QUIMBREL_TEST_SHAPE(kRect, kAdd, RectangleAdd),
    QUIMBREL_TEST_SHAPE(kRect, kSub, RectangleSub),      QUIMBREL_TEST_SHAPE(kLine, kAlpha, LineAlpha),
    QUIMBREL_TEST_SHAPE(kLine, kAdd, LineAdd),           QUIMBREL_TEST_SHAPE(kLine, kSub, LineSub),
    QUIMBREL_TEST_SHAPE(kEllipse, kAlpha, EllipseAlpha), QUIMBREL_TEST_SHAPE(kEllipse, kAdd, EllipseAdd),
    QUIMBREL_TEST_SHAPE(kEllipse, kSub, EllipseSub),
};
#undef QUIMBREL_TEST_SHAPE

// The plain primitive of each shape.
const ShapeCall kPlainShapes[] = {
    [](IQuimbrel *p, long a, long b, long c, long d, long color) { return p->Rectangle(a, b, c, d, color); },
    [](IQuimbrel *p, long a, long b, long c, long d, long color) { return p->Line(a, b, c, d, color); },
    [](IQuimbrel *p, long a, long b, long c, long d, long color) { return p->Ellipse(a, b, c, d, color); },
};

// A drawn colour as a blend of a source of that colour with Alpha = its
// alpha byte: the Alpha family a constant-alpha blend, Add and Sub the
// scaled ones. The portable class adds and subtracts an opaque colour
// whole, alpha byte included, which is the unscaled blend.
QUIMBRELCOLOR ModelShape(Family f, bool mmx, QUIMBRELCOLOR c, QUIMBRELCOLOR d)
{
    const BYTE a = (BYTE)(c >> 24);
    const bool whole = !mmx && a == 255;
    switch (f) {
    case kAlpha:
        return ModelBlend(kAlphaBlend, mmx, c, d, 0, a);
    case kAdd:
        return ModelBlend(whole ? kAddBlend : kAddAlphaBlend, mmx, c, d, 0, a);
    default:
        return ModelBlend(whole ? kSubBlend : kSubAlphaBlend, mmx, c, d, 0, a);
    }
}

// The Add and Sub rectangles and lines draw nothing for a colour without
// strength or without colour; the ellipses have no such test.
bool SkipsColour(const ShapeMethod &m, QUIMBRELCOLOR c)
{
    return m.shape != kEllipse && m.family != kAlpha && (!(c >> 24) || !(c & 0x00FFFFFFu));
}

}

class PrimBlend : public ModeTest
{
};
INSTANTIATE_FOR_BOTH_MODES(PrimBlend);

TEST_P(PrimBlend, HandWorkedPixels)
{
    // Each case draws over the whole of a 3 x 1 buffer: a rectangle, the
    // line along it, or the ellipse around its middle pixel.
    struct Case
    {
        const char *what;
        ShapeKind shape;
        Family family;
        QUIMBRELCOLOR color, d, x86, mmx;
    };
    const Case cases[] = {
        { "alpha 0 keeps the colour", kRect, kAlpha, 0x00FFFFFFu, 0x80102030u, 0x00102030u, 0x80102030u },
        { "alpha 255 gives the colour", kRect, kAlpha, 0xFF405060u, 0x80102030u, 0x00405060u, 0xFF405060u },
        { "alpha 128 weighs 129", kEllipse, kAlpha, 0x80FFFFFFu, 0x00000000u, 0x00808080u, 0x40808080u },
        { "alpha 127 weighs 127", kLine, kAlpha, 0x7FFFFFFFu, 0x00000000u, 0x007E7E7Eu, 0x3F7E7E7Eu },
        { "adding opaque black is skipped", kRect, kAdd, 0xFF000000u, 0x80102030u, 0x80102030u, 0x80102030u },
        { "subtracting opaque black is skipped", kLine, kSub, 0xFF000000u, 0x80102030u, 0x80102030u,
          0x80102030u },
        { "adding a colour of strength 0 is skipped", kRect, kAdd, 0x00FFFFFFu, 0x80102030u, 0x80102030u,
          0x80102030u },
        { "an ellipse adds opaque black all the same", kEllipse, kAdd, 0xFF000000u, 0x80102030u, 0x7F102030u,
          0xFF102030u },
        { "adding an opaque colour to alpha 0", kRect, kAdd, 0xFF010203u, 0x00102030u, 0xFF112233u,
          0xFF112233u },
        { "adding an opaque colour to alpha 200", kRect, kAdd, 0xFF010203u, 0xC8102030u, 0xC7112233u,
          0xFF112233u },
        { "adding at strength 128", kLine, kAdd, 0x80808080u, 0x10F01010u, 0x10FF5050u, 0x50FF5050u },
        { "subtracting opaque white", kRect, kSub, 0xFFFFFFFFu, 0x80102030u, 0x81000000u, 0x00000000u },
        { "subtracting opaque white in an ellipse", kEllipse, kSub, 0xFFFFFFFFu, 0xFF102030u, 0x00000000u,
          0x00000000u },
        { "subtracting at strength 128", kRect, kSub, 0x80808080u, 0x60F01010u, 0x60B00000u, 0x20B00000u },
    };
    for (const Case &c : cases) {
        const ShapeMethod &m = kShapeMethods[c.shape * 3 + c.family];
        const std::string what = std::string(m.name) + ": " + c.what;
        const QUIMBRELCOLOR expected = Mmx() ? c.mmx : c.x86;
        const QUIMBRELCOLOR model = SkipsColour(m, c.color) ? c.d : ModelShape(c.family, Mmx(), c.color, c.d);
        EXPECT_EQ(Hex(expected), Hex(model)) << "model: " << what;
        IQuimbrel *p = NewBuffer(3, 1, c.d);
        const long args[3][4] = { { 0, 0, 3, 1 }, { 0, 0, 2, 0 }, { 1, 0, 1, 1 } };
        const long *a = args[c.shape];
        EXPECT_EQ(S_OK, m.call(p, a[0], a[1], a[2], a[3], (long)c.color)) << what;
        for (QUIMBRELCOLOR got : Pixels(p))
            EXPECT_EQ(Hex(expected), Hex(got)) << what;
        p->Release();
    }
}

TEST_P(PrimBlend, RandomPixelsMatchTheModel)
{
    // One row of 509 random pixels, covered whole by each shape: the
    // rectangle, the line along it and the centre row of an ellipse.
    const long n = 509;
    IQuimbrel *p = NewBuffer(n, 1);
    ForEachRound(64, 31337, [&](Rng &rng, int) {
        for (const ShapeMethod &m : kShapeMethods) {
            std::vector<QUIMBRELCOLOR> before(n);
            for (QUIMBRELCOLOR &d : before)
                d = RandomPixel(rng);
            const QUIMBRELCOLOR color = RandomPixel(rng);
            FillWith(p, [&before](long x, long) { return before[x]; });
            const long args[3][4] = { { 0, 0, n, 1 }, { 0, 0, n - 1, 0 }, { n / 2, 0, n / 2, 3 } };
            const long *a = args[m.shape];
            ASSERT_EQ(S_OK, m.call(p, a[0], a[1], a[2], a[3], (long)color)) << m.name;
            std::vector<QUIMBRELCOLOR> expected(before);
            if (!SkipsColour(m, color))
                for (QUIMBRELCOLOR &d : expected)
                    d = ModelShape(m.family, Mmx(), color, d);
            std::ostringstream what;
            what << m.name << " colour " << Hex(color);
            if (ExpectPixels(p, expected, what.str()))
                break;
        }
    });
    p->Release();
}

TEST_P(PrimBlend, CoverThePlainPrimitivesPixelsOnce)
{
    // Random shapes, partly or wholly outside a random clip rectangle: the
    // pixels the plain primitive inks, each combined once, and no other;
    // the same result code unless the colour test skipped the call.
    const long w = 41, h = 29;
    ForEachRound(600, 2024, [&](Rng &rng, int round) {
        auto in = [&rng](long lo, long hi) { return RandomIn(rng, lo, hi); };
        const ShapeMethod &m = kShapeMethods[rng() % 9];
        long a[4];
        if (m.shape == kEllipse) {
            a[0] = in(-10, w + 10);
            a[1] = in(-10, h + 10);
            a[2] = in(-25, 25);
            a[3] = in(-20, 20);
        } else {
            a[0] = in(-15, w + 5);
            a[1] = in(-15, h + 5);
            a[2] = m.shape == kRect ? in(-20, 20) : in(-15, w + 15);
            a[3] = m.shape == kRect ? in(-20, 20) : in(-15, h + 15);
        }
        const QUIMBRELCOLOR color = round % 10 ? RandomPixel(rng) : (rng() % 2 ? 0xFF000000u : 0x00FFFFFFu);
        IQuimbrel *plain = NewBuffer(w, h), *p = NewBuffer(w, h);
        std::ostringstream what;
        what << m.name << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << ", " << Hex(color) << ")";
        ExpectOnThePlainShape(
            plain, p, rng, [&](IQuimbrel *q, long ink) { return kPlainShapes[m.shape](q, a[0], a[1], a[2], a[3], ink); },
            [&](IQuimbrel *q) { return m.call(q, a[0], a[1], a[2], a[3], (long)color); },
            [&](QUIMBRELCOLOR d) { return ModelShape(m.family, Mmx(), color, d); }, SkipsColour(m, color), what.str());
        plain->Release();
        p->Release();
    });
}

TEST_P(PrimBlend, HugeEllipsesCoverThePlainEllipsesPixelsOnce)
{
    // Radii past the span walk's, where each row's half-width is worked
    // out between the spans: edges across the buffer from every side.
    struct Case
    {
        long x0, y0, rx, ry;
    };
    const Case cases[] = {
        { 20 - 2147483646, 14, LONG_MAX, LONG_MAX }, { -59980, -79980, 100000, 100000 }, { 20, 14, 5, LONG_MAX },
        { 20, 14, LONG_MIN, 3 },                     { -70000, 14, 70020, 9 },           { 20, 100010, 3, 100000 },
    };
    const unsigned kSeed = 65536;
    std::mt19937 rng(kSeed);
    const long w = 41, h = 29;
    for (const Case &c : cases) {
        for (int family = kAlpha; family <= kSub; ++family) {
            const ShapeMethod &m = kShapeMethods[kEllipse * 3 + family];
            const QUIMBRELCOLOR color = RandomPixel(rng);
            IQuimbrel *plain = NewBuffer(w, h), *p = NewBuffer(w, h);
            std::ostringstream what;
            what << m.name << "(" << c.x0 << ", " << c.y0 << ", " << c.rx << ", " << c.ry << ", " << Hex(color)
                 << ") seed " << kSeed;
            ExpectOnThePlainShape(
                plain, p, rng, [&](IQuimbrel *q, long ink) { return q->Ellipse(c.x0, c.y0, c.rx, c.ry, ink); },
                [&](IQuimbrel *q) { return m.call(q, c.x0, c.y0, c.rx, c.ry, (long)color); },
                [&](QUIMBRELCOLOR d) { return ModelShape(m.family, Mmx(), color, d); }, false, what.str());
            plain->Release();
            p->Release();
        }
    }
}

TEST_P(PrimBlend, TheColourTestComesBeforeTheClip)
{
    struct Case
    {
        const char *what;
        QUIMBRELCOLOR color;
        HRESULT rect;
    };
    const Case cases[] = {
        { "opaque black is skipped", 0xFF000000u, S_OK },
        { "strength 0 is skipped", 0x00FFFFFFu, S_OK },
        { "any other colour is clipped", 0x01000001u, QUIMBRELS_INVALIDPOSITION },
    };
    for (const Case &c : cases) {
        for (const ShapeMethod &m : kShapeMethods) {
            if (m.family == kAlpha || m.shape == kEllipse)
                continue;
            IQuimbrel *p = NewBuffer(8, 8, 0x11111111u);
            const HRESULT hr = m.shape == kRect ? m.call(p, 20, 20, 4, 4, (long)c.color)
                                                : m.call(p, 20, 20, 30, 30, (long)c.color);
            EXPECT_EQ(Hex(m.shape == kRect ? c.rect : S_OK), Hex(hr)) << m.name << ": " << c.what;
            for (QUIMBRELCOLOR got : Pixels(p))
                ASSERT_EQ(Hex(0x11111111u), Hex(got)) << m.name << ": " << c.what;
            p->Release();
        }
    }
}
