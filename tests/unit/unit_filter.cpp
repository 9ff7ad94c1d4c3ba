// Mono, sepia and brightness: every pixel against a model of the filters,
// alike in all four bytes in both classes, over the rectangle that the
// plain Rectangle covers.
#include "bltmodel.h"
#include "fixtures.h"
#include "rounds.h"

#include <climits>
#include <sstream>

namespace {
// Byte i of the pixel, counted from the lowest. The hand-worked cases treat byte 2 as red, 1 as
// green and 0 as blue, with alpha in byte 3.
int Channel(QUIMBRELCOLOR p, int i)
{
    return (p >> (8 * i)) & 0xFF;
}

int Luminance(QUIMBRELCOLOR p)
{
    // The weights sum to 256, so white keeps 255: 256 * 255 >> 8 = 255. Pure red gives 77 * 255 >>
    // 8 = 76, which is 0x4C.
    return (77 * Channel(p, 2) + 151 * Channel(p, 1) + 28 * Channel(p, 0)) >> 8;
}

// The filtered colour blended over the pixel by the strength's weight;
// the alpha byte stays.
QUIMBRELCOLOR ModelTone(QUIMBRELCOLOR d, QUIMBRELCOLOR filtered, BYTE strength)
{
    // strength + (strength >> 7) maps 0..255 onto 0..256. So 255 weighs 256 (the full filtered
    // colour), 128 weighs 129 and 1 weighs 1.
    return (d & 0xFF000000u) | ModelWeighted(filtered, d, strength + (strength >> 7), false);
}

QUIMBRELCOLOR ModelMono(QUIMBRELCOLOR d, BYTE strength)
{
    // Multiplying the luminance by 0x010101 copies the same byte into the three colour channels,
    // leaving alpha 0 for ModelTone to replace.
    return ModelTone(d, (QUIMBRELCOLOR)Luminance(d) * 0x010101u, strength);
}

// Each tint channel c weighs c + (c >> 7); the tint's alpha plays no part.
QUIMBRELCOLOR ModelSepia(QUIMBRELCOLOR d, BYTE strength, QUIMBRELCOLOR tint)
{
    const int l = Luminance(d);
    QUIMBRELCOLOR t = 0;
    for (int i = 0; i < 3; ++i) {
        const int c = Channel(tint, i);
        // A tint channel of 127 weighs 127, so white gives 255 * 127 >> 8 = 126. A channel of 128
        // weighs 129 and gives 255 * 129 >> 8 = 128.
        t |= (QUIMBRELCOLOR)((l * (c + (c >> 7))) >> 8) << (8 * i);
    }
    return ModelTone(d, t, strength);
}

QUIMBRELCOLOR ModelBright(QUIMBRELCOLOR d, long amount)
{
    // The C++ % keeps the sign of the amount. So 300 gives 44, -300 gives -44, 256 gives 0, and
    // LONG_MIN, a multiple of 256, also gives 0.
    const long k = amount % 256;
    QUIMBRELCOLOR out = d & 0xFF000000u;
    for (int i = 0; i < 3; ++i)
        out |= (QUIMBRELCOLOR)std::min(255L, std::max(0L, Channel(d, i) + k)) << (8 * i);
    return out;
}

enum FilterKind
{
    kMono,
    kSepia,
    kBright,
};

// One call with its argument: the strength (Mono, Sepia) or the amount.
struct Filter
{
    FilterKind kind;
    long arg;
    QUIMBRELCOLOR tint;

    HRESULT Call(IQuimbrel *p, long x, long y, long w, long h) const
    {
        switch (kind) {
        case kMono:
            return p->Mono(x, y, w, h, (BYTE)arg);
        case kSepia:
            return p->Sepia(x, y, w, h, (BYTE)arg, (long)tint);
        default:
            return p->Bright(x, y, w, h, arg);
        }
    }
    QUIMBRELCOLOR Model(QUIMBRELCOLOR d) const
    {
        switch (kind) {
        case kMono:
            return ModelMono(d, (BYTE)arg);
        case kSepia:
            return ModelSepia(d, (BYTE)arg, tint);
        default:
            return ModelBright(d, arg);
        }
    }
    // A zero strength or amount returns before the clip.
    bool Skips() const { return arg == 0; }
    std::string Name() const
    {
        std::ostringstream os;
        os << (kind == kMono ? "Mono" : kind == kSepia ? "Sepia" : "Bright") << "(" << arg;
        if (kind == kSepia)
            os << ", " << Hex(tint);
        os << ")";
        return os.str();
    }
};

}

class FilterTest : public ModeTest
{
};
// Each TEST_P below runs under both parameters the macro supplies.
INSTANTIATE_FOR_BOTH_MODES(FilterTest);

TEST_P(FilterTest, HandWorkedPixels)
{
    struct Case
    {
        const char *what;
        Filter filter;
        QUIMBRELCOLOR d, expected;
    };
    const QUIMBRELCOLOR sepia = QUIMBRELCOLOR_SEPIA;
    // Each expected pixel is checked twice: once against the model, and once against every pixel
    // of a 3x2 buffer filled with d and filtered over its whole area.
    const Case cases[] = {
        { "opaque red turns grey", { kMono, 255, 0 }, 0xFFFF0000u, 0xFF4C4C4Cu },
        { "white stays", { kMono, 255, 0 }, 0x12FFFFFFu, 0x12FFFFFFu },
        { "black stays", { kMono, 255, 0 }, 0x00000000u, 0x00000000u },
        { "a grey stays", { kMono, 255, 0 }, 0x40808080u, 0x40808080u },
        { "strength 1 weighs 1", { kMono, 1, 0 }, 0xFFFF0000u, 0xFFFE0000u },
        { "strength 128 weighs 129", { kMono, 128, 0 }, 0xFFFF0000u, 0xFFA42626u },
        { "white takes the sepia tint", { kSepia, 255, sepia }, 0x7FFFFFFFu, 0x7FF0C891u },
        { "the tint's alpha makes no difference", { kSepia, 255, sepia & 0x00FFFFFFu }, 0x7FFFFFFFu, 0x7FF0C891u },
        { "black stays black", { kSepia, 255, sepia }, 0xFF000000u, 0xFF000000u },
        { "a tint channel of 127 gives 126", { kSepia, 255, 0x007F0080u }, 0xFFFFFFFFu, 0xFF7E0080u },
        { "300 brightens by 44", { kBright, 300, 0 }, 0x80102030u, 0x803C4C5Cu },
        { "-300 darkens by 44", { kBright, -300, 0 }, 0x80102030u, 0x80000004u },
        { "255 saturates", { kBright, 255, 0 }, 0x80102030u, 0x80FFFFFFu },
        { "256 changes nothing", { kBright, 256, 0 }, 0x80102030u, 0x80102030u },
        { "-1 darkens by 1", { kBright, -1, 0 }, 0x80102030u, 0x800F1F2Fu },
        { "LONG_MIN changes nothing", { kBright, LONG_MIN, 0 }, 0x80102030u, 0x80102030u },
    };
    for (const Case &c : cases) {
        const std::string what = c.filter.Name() + ": " + c.what;
        // The model is checked before the buffer, so a wrong hand-worked value shows up as a model
        // failure and not only as a buffer mismatch.
        EXPECT_EQ(Hex(c.expected), Hex(c.filter.Model(c.d))) << "model: " << what;
        IQuimbrel *p = NewBuffer(3, 2, c.d);
        EXPECT_EQ(S_OK, c.filter.Call(p, 0, 0, 3, 2)) << what;
        for (QUIMBRELCOLOR got : Pixels(p))
            EXPECT_EQ(Hex(c.expected), Hex(got)) << what;
        p->Release();
    }
}

TEST_P(FilterTest, RandomPixelsMatchTheModel)
{
    const long n = 509;
    IQuimbrel *p = NewBuffer(n, 1);
    ForEachRound(120, 8086, [&](Rng &rng, int round) {
        // The round number cycles through the three kinds in turn.
        const FilterKind kind = (FilterKind)(round % 3);
        // Bright amounts run from -600 to 600 so they wrap past ±256 through the modulo. Strengths
        // are any byte, zero included.
        const long arg = kind == kBright ? (long)(rng() % 1201) - 600 : RandomByte(rng);
        const Filter f = { kind, arg, RandomPixel(rng) };
        std::vector<QUIMBRELCOLOR> before(n);
        for (QUIMBRELCOLOR &d : before)
            d = RandomPixel(rng);
        FillWith(p, [&before](long x, long) { return before[x]; });
        ASSERT_EQ(S_OK, f.Call(p, 0, 0, n, 1)) << f.Name();
        std::vector<QUIMBRELCOLOR> expected(before);
        // A zero argument returns before touching any pixel, so the expected row is the row as it
        // was.
        if (!f.Skips())
            for (QUIMBRELCOLOR &d : expected)
                d = f.Model(d);
        ExpectPixels(p, expected, f.Name());
    });
    p->Release();
}

TEST_P(FilterTest, FilterTheRectangleThatRectangleFills)
{
    // Random rectangles against a random clip, negative sizes among them:
    // the pixels the plain Rectangle inks are filtered, no others, with
    // Rectangle's result unless a zero argument returned first.
    const long w = 37, h = 23;
    ForEachRound(300, 6502, [&](Rng &rng, int round) {
        auto in = [&rng](long lo, long hi) { return RandomIn(rng, lo, hi); };
        const FilterKind kind = (FilterKind)(rng() % 3);
        // Every eighth round uses a zero argument, to check the early return.
        const long arg = round % 8 == 0 ? 0 : kind == kBright ? in(-400, 400) : in(1, 255);
        const Filter f = { kind, arg, RandomPixel(rng) };
        // Positions and sizes reach past every edge of the 37x23 buffer, and negative sizes are
        // among them.
        const long x = in(-15, w + 3), y = in(-15, h + 3), rw = in(-20, 20), rh = in(-20, 20);
        IQuimbrel *plain = NewBuffer(w, h), *p = NewBuffer(w, h);
        std::ostringstream what;
        what << f.Name() << " on (" << x << ", " << y << ", " << rw << ", " << rh << ")";
        // Rectangle on plain marks which pixels the filter on p may change. Pixels inside that
        // area must match the model, and Skips tells the helper that a zero argument leaves all
        // pixels alone.
        ExpectOnThePlainShape(
            plain, p, rng, [&](IQuimbrel *q, long ink) { return q->Rectangle(x, y, rw, rh, ink); },
            [&](IQuimbrel *q) { return f.Call(q, x, y, rw, rh); }, [&f](QUIMBRELCOLOR d) { return f.Model(d); },
            f.Skips(), what.str());
        plain->Release();
        p->Release();
    });
}
