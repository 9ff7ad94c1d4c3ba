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
typedef HRESULT (*Kernel)(IQuimbrel *dst, IQuimbrel *src, SIZE *dstSize);

#define QUIMBREL_BENCH(method) \
    { #method, [](IQuimbrel *d, IQuimbrel *s, SIZE *ds) { return d->method(s, 0, 0, ds, nullptr, nullptr); } }
#define QUIMBREL_BENCH_ALPHA(method) \
    { #method, [](IQuimbrel *d, IQuimbrel *s, SIZE *ds) { return d->method(s, 0, 0, ds, nullptr, nullptr, 200); } }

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

// Kernels that draw onto the buffer alone or turn a source: one line each
// per variant, timed over the whole destination.
typedef HRESULT (*Drawing)(IQuimbrel *dst, IQuimbrel *src);
const struct
{
    const char *name;
    const char *variant;
    Drawing run;
} kDrawings[] = {
    { "Clear", "plain", [](IQuimbrel *d, IQuimbrel *) { return d->Clear((long)0x80402010u); } },
    { "Rectangle", "plain",
      [](IQuimbrel *d, IQuimbrel *) { return d->Rectangle(0, 0, 0x7FFFFFFF, 0x7FFFFFFF, (long)0x80402010u); } },
    { "RotateBlt", "angle0", [](IQuimbrel *d, IQuimbrel *s) { return d->RotateBlt(s, 0, 0, 0, 0, 0, 0, 0); } },
    { "RotateBlt", "angle64", [](IQuimbrel *d, IQuimbrel *s) { return d->RotateBlt(s, 0, 0, 0, 0, 0, 64, 0); } },
    { "RotateBlt", "angle100", [](IQuimbrel *d, IQuimbrel *s) { return d->RotateBlt(s, 0, 0, 0, 0, 0, 100, 0); } },
    { "RotateAlphaChannelBlt", "angle0",
      [](IQuimbrel *d, IQuimbrel *s) { return d->RotateAlphaChannelBlt(s, 0, 0, 0, 0, 0, 0, 0); } },
    { "RotateAlphaChannelBlt", "angle64",
      [](IQuimbrel *d, IQuimbrel *s) { return d->RotateAlphaChannelBlt(s, 0, 0, 0, 0, 0, 64, 0); } },
    { "RotateAlphaChannelBlt", "angle100",
      [](IQuimbrel *d, IQuimbrel *s) { return d->RotateAlphaChannelBlt(s, 0, 0, 0, 0, 0, 100, 0); } },
};

IQuimbrel *NewFilled(CQuimbrelFactory *f, long w, long h)
{
    IQuimbrel *p = nullptr;
    if (FAILED(f->CreateBuffer(w, h, 0, 0, &p)) || !p) {
        fprintf(stderr, "cannot create a %ld x %ld buffer\n", w, h);
        exit(1);
    }
    LONG_PTR bits = 0;
    p->GetBits(&bits);
    BenchFill(reinterpret_cast<QUIMBRELCOLOR *>(bits), (size_t)w * h);
    return p;
}
}

int main(int argc, char **argv)
{
    const BenchArgs args(argc, argv);
    const bool smoke = args.smoke;
    AttachLibrary(GetModuleHandleA(0));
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

        std::vector<QUIMBRELCOLOR> from((size_t)n * n), to((size_t)n * n);
        BenchFill(from.data(), from.size());
        const double copy = BenchBest(args, [&] { memcpy(to.data(), from.data(), to.size() * 4); }, n * n);
        printf("memcpy\tplain\t%s\tmemcpy\t%.4f\n", size, copy);

        for (const auto &c : classes) {
            CQuimbrelFactory *f = new CQuimbrelFactory;
            f->Initialize(c.mode);
            IQuimbrel *src = NewFilled(f, n, n), *half = NewFilled(f, n / 2, n / 2), *dst = NewFilled(f, n, n);
            src->SetColorKey((long)BenchKey());
            half->SetColorKey((long)BenchKey());
            SIZE mirrored = { -n, n };
            const struct
            {
                const char *name;
                IQuimbrel *src;
                SIZE *dstSize;
            } variants[] = { { "plain", src, nullptr }, { "stretch2x", half, nullptr }, { "mirrored", src, &mirrored } };
            for (const auto &k : kKernels) {
                if (!args.Wants(k.name))
                    continue;
                for (const auto &v : variants) {
                    HRESULT hr = S_OK;
                    const double ns = BenchBest(args, [&] { hr = k.run(dst, v.src, v.dstSize); }, n * n);
                    if (hr != S_OK) {
                        fprintf(stderr, "%s %s %s: 0x%08lX\n", k.name, v.name, c.name, (unsigned long)hr);
                        ++failures;
                    }
                    printf("%s\t%s\t%s\t%s\t%.4f\n", k.name, v.name, size, c.name, ns);
                    fflush(stdout);
                }
            }
            for (const auto &k : kDrawings) {
                if (!args.Wants(k.name))
                    continue;
                HRESULT hr = S_OK;
                const double ns = BenchBest(args, [&] { hr = k.run(dst, src); }, n * n);
                if (hr != S_OK) {
                    fprintf(stderr, "%s %s %s: 0x%08lX\n", k.name, k.variant, c.name, (unsigned long)hr);
                    ++failures;
                }
                printf("%s\t%s\t%s\t%s\t%.4f\n", k.name, k.variant, size, c.name, ns);
                fflush(stdout);
            }
            src->Release();
            half->Release();
            dst->Release();
            f->Release();
        }
    }
    DetachLibrary();
    return failures ? 1 : 0;
}
