// Times every kernel of the library, for both implementation classes, and
// memcpy of the same bytes in the same run. Prints one line a measurement:
//   <operation> TAB <variant> TAB <size> TAB <implementation> TAB <ns per destination pixel>
// tools/bench joins these with the native peer's lines into one table.
// "--smoke" runs every kernel once on a small buffer, for the test suite; a
// kernel's name times only that kernel.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "benchcommon.h"
#include "factory.h"
#include "globals.h"

namespace {
// Every kernel is called through this one shape. The macros below pass 0, 0 as the destination
// point and null source point and size, and the ALPHA form adds a constant alpha of 200.
typedef HRESULT (*Kernel)(IQuimbrel *dst, IQuimbrel *src, SIZE *dstSize);

#define QUIMBREL_BENCH(method) \
    { #method, [](IQuimbrel *d, IQuimbrel *s, SIZE *ds) { return d->method(s, 0, 0, ds, nullptr, nullptr); } }
#define QUIMBREL_BENCH_ALPHA(method) \
    { #method, [](IQuimbrel *d, IQuimbrel *s, SIZE *ds) { return d->method(s, 0, 0, ds, nullptr, nullptr, 200); } }

// A row's name is both what Wants compares with a command-line argument and the first column
// printed.
const struct
{
    const char *name;
    Kernel run;
} kKernels[] = {
    QUIMBREL_BENCH(Blt),
    QUIMBREL_BENCH(ColorKeyBlt),
    QUIMBREL_BENCH(RGBToAlphaBlt),
    QUIMBREL_BENCH(RToAlphaBlt),
    QUIMBREL_BENCH(GToAlphaBlt),
    QUIMBREL_BENCH(BToAlphaBlt),
    QUIMBREL_BENCH(AlphaToAlphaBlt),
    { "ColorKeyToColorBlt",
      [](IQuimbrel *d, IQuimbrel *s, SIZE *ds) {
          // ColorKeyToColorBlt takes a colour where the blends take an alpha, so it needs a lambda
          // of its own.
          return d->ColorKeyToColorBlt(s, 0, 0, ds, nullptr, nullptr, (long)0xFF123456u);
      } },
    QUIMBREL_BENCH_ALPHA(AlphaBlendBlt),
    QUIMBREL_BENCH_ALPHA(ColorKeyAlphaBlendBlt),
    QUIMBREL_BENCH(AddBlendBlt),
    QUIMBREL_BENCH_ALPHA(AddAlphaBlendBlt),
    QUIMBREL_BENCH(SubBlendBlt),
    QUIMBREL_BENCH_ALPHA(SubAlphaBlendBlt),
    QUIMBREL_BENCH(AlphaChannelBlt),
    QUIMBREL_BENCH_ALPHA(AlphaChannelAlphaBlendBlt),
    QUIMBREL_BENCH(AlphaChannelMaskBlt),
    QUIMBREL_BENCH_ALPHA(AlphaChannelMaskAlphaBlendBlt),
};

// Rule transitions at three phases, with a hard and a soft edge.
const struct
{
    const char *name;
    // Phases above 0x7FFF are cast to short and so arrive negative.
    short phase;
    BYTE vague;
} kTransitions[] = {
    { "phase25-hard", 0x4000, 0 },  { "phase25-soft", 0x4000, 64 }, { "phase50-hard", (short)0x8000, 0 },
    { "phase50-soft", (short)0x8000, 64 }, { "phase75-hard", (short)0xC000, 0 }, { "phase75-soft", (short)0xC000, 64 },
};

// The methods without a source, each over the whole buffer.
typedef HRESULT (*InPlace)(IQuimbrel *dst, long n);
const struct
{
    const char *name;
    InPlace run;
} kInPlace[] = {
    { "Clear", [](IQuimbrel *d, long) { return d->Clear((long)0x80336699u); } },
    { "Rectangle", [](IQuimbrel *d, long n) { return d->Rectangle(0, 0, n, n, (long)0x80336699u); } },
    { "RectangleAlpha", [](IQuimbrel *d, long n) { return d->RectangleAlpha(0, 0, n, n, (long)0xC8336699u); } },
    { "Mono", [](IQuimbrel *d, long n) { return d->Mono(0, 0, n, n, 200); } },
    { "Sepia", [](IQuimbrel *d, long n) { return d->Sepia(0, 0, n, n, 200, (long)QUIMBRELCOLOR_SEPIA); } },
    { "Bright", [](IQuimbrel *d, long n) { return d->Bright(0, 0, n, n, 40); } },
};

// The rotations turn the whole source about the destination's centre; the
// box is clipped to the destination, so each visits its n x n pixels.
const struct
{
    const char *name;
    HRESULT (*run)(IQuimbrel *dst, IQuimbrel *src, long angle);
} kRotations[] = {
    { "RotateBlt",
      [](IQuimbrel *d, IQuimbrel *s, long angle) {
          return d->RotateBlt(s, 0, 0, nullptr, nullptr, nullptr, angle, nullptr);
      } },
    { "RotateAlphaBlendBlt",
      [](IQuimbrel *d, IQuimbrel *s, long angle) {
          return d->RotateAlphaBlendBlt(s, 0, 0, nullptr, nullptr, nullptr, 200, angle, nullptr);
      } },
};
// Each angle is printed as its own variant: angle0, angle64 and angle100.
const long kAngles[] = { 0, 64, 100 };

// Prints one measurement; 1 when the call did not answer S_OK.
int Report(const char *kernel, const char *variant, const char *size, const char *impl, double ns, HRESULT hr)
{
    printf("%s\t%s\t%s\t%s\t%.4f\n", kernel, variant, size, impl, ns);
    fflush(stdout);
    if (hr == S_OK)
        return 0;
    fprintf(stderr, "%s %s %s: 0x%08lX\n", kernel, variant, impl, (unsigned long)hr);
    return 1;
}

// Exits the process if the buffer cannot be made. The sprite fill passes w as both width and
// height, so it fills a square; every call that asks for sprites passes n, n.
IQuimbrel *NewFilled(CQuimbrelFactory *f, long w, long h, bool sprites = false)
{
    IQuimbrel *p = nullptr;
    if (FAILED(f->CreateBuffer(w, h, 0, 0, &p)) || !p) {
        fprintf(stderr, "cannot create a %ld x %ld buffer\n", w, h);
        exit(1);
    }
    LONG_PTR bits = 0;
    p->GetBits(&bits);
    if (sprites)
        BenchSprites(reinterpret_cast<QUIMBRELCOLOR *>(bits), w);
    else
        BenchFill(reinterpret_cast<QUIMBRELCOLOR *>(bits), (size_t)w * h);
    return p;
}
}

int main(int argc, char **argv)
{
    const BenchArgs args(argc, argv);
    const bool smoke = args.smoke;
    AttachLibrary(GetModuleHandleA(0));
    // Smoke mode times one size, 64 x 64, in place of 1024 and 2048.
    const long sizes[] = { 1024, 2048 };
    const int nSizes = smoke ? 1 : 2;
    const struct
    {
        QUIMBRELCREATEMODE mode;
        const char *name;
    } classes[] = { { QUIMBRELCREATE_X86, "portable" }, { QUIMBRELCREATE_PMMX, "mmx" } };

    int failures = 0;
    for (int si = 0; si < nSizes; ++si) {
        const long n = smoke ? 64 : sizes[si];
        char size[32];
        snprintf(size, sizeof(size), "%ldx%ld", n, n);

        // The memcpy baseline moves n * n four-byte pixels. It is printed for every size even when
        // a kernel name narrows the run.
        std::vector<QUIMBRELCOLOR> from((size_t)n * n), to((size_t)n * n);
        BenchFill(from.data(), from.size());
        const double copy = BenchBest(args, [&] { memcpy(to.data(), from.data(), to.size() * 4); }, n * n);
        printf("memcpy\tplain\t%s\tmemcpy\t%.4f\n", size, copy);

        // Each implementation class gets its own factory and buffers, all filled with the same
        // pixels, so its lines compare with the other's.
        for (const auto &c : classes) {
            CQuimbrelFactory *f = new CQuimbrelFactory;
            f->Initialize(c.mode);
            // half is n / 2 on a side, yet its variant is still divided by n * n, the same as the
            // others.
            IQuimbrel *src = NewFilled(f, n, n), *half = NewFilled(f, n / 2, n / 2), *dst = NewFilled(f, n, n);
            IQuimbrel *sprites = NewFilled(f, n, n, true);
            // Only src and half get the key; sprites keeps whatever key it was made with, which
            // ColorKeyBlt and the other keyed rows read.
            src->SetColorKey((long)BenchKey());
            half->SetColorKey((long)BenchKey());
            // A width of -n with height n is passed as the destination size for the mirrored
            // variant only.
            SIZE mirrored = { -n, n };
            const struct
            {
                const char *name;
                IQuimbrel *src;
                SIZE *dstSize;
            } variants[] = { { "plain", src, nullptr },
                             { "stretch2x", half, nullptr },
                             { "mirrored", src, &mirrored },
                             { "sprites", sprites, nullptr } };
            // Every kernel and variant draws into the same dst without refilling it, so each run
            // starts from what the run before left.
            for (const auto &k : kKernels) {
                if (!args.Wants(k.name))
                    continue;
                for (const auto &v : variants) {
                    HRESULT hr = S_OK;
                    // Each run overwrites hr, so Report sees only the last call's result.
                    const double ns = BenchBest(args, [&] { hr = k.run(dst, v.src, v.dstSize); }, n * n);
                    failures += Report(k.name, v.name, size, c.name, ns, hr);
                }
            }
            for (const auto &k : kRotations) {
                if (!args.Wants(k.name))
                    continue;
                for (long angle : kAngles) {
                    char variant[32];
                    snprintf(variant, sizeof(variant), "angle%ld", angle);
                    HRESULT hr = S_OK;
                    const double ns = BenchBest(args, [&] { hr = k.run(dst, src, angle); }, n * n);
                    failures += Report(k.name, variant, size, c.name, ns, hr);
                }
            }
            IQuimbrel *rule = NewFilled(f, n, n);
            LONG_PTR bits = 0;
            rule->GetBits(&bits);
            // The rule overwrites NewFilled's pixels with levels rising from 0 at the top left to
            // 255 at the bottom right: for n = 64, (x + y) * 255 / 126 gives 2 at (1, 0) and 255
            // at (63, 63).
            BenchRule(reinterpret_cast<QUIMBRELCOLOR *>(bits), n);
            for (const auto &t : kTransitions) {
                // The check is the same for every row, so break skips all six transitions at once.
                if (!args.Wants("UniversalTransBlt"))
                    break;
                HRESULT hr = S_OK;
                const double ns = BenchBest(args, [&] { hr = dst->UniversalTransBlt(src, 0, 0, nullptr, nullptr, nullptr,
                                                                                    rule, t.phase, t.vague, 0); },
                                            n * n);
                failures += Report("UniversalTransBlt", t.name, size, c.name, ns, hr);
            }
            // The in-place methods run last, so they overwrite dst without touching src, half,
            // sprites or rule, which the earlier loops read.
            for (const auto &k : kInPlace) {
                if (!args.Wants(k.name))
                    continue;
                HRESULT hr = S_OK;
                const double ns = BenchBest(args, [&] { hr = k.run(dst, n); }, n * n);
                failures += Report(k.name, "plain", size, c.name, ns, hr);
            }
            rule->Release();
            src->Release();
            sprites->Release();
            half->Release();
            // Every buffer is released before the factory that made it.
            dst->Release();
            f->Release();
        }
    }
    DetachLibrary();
    return failures ? 1 : 0;
}
