// Times saving and loading a large JPEG and PNG through the library. Prints
// one line a measurement:
//   <format> TAB <operation> TAB <size> TAB quimbrel TAB <milliseconds, median of five>
// and leaves the files it wrote in DIR, for bench/codecs_pil.py to time the
// same operations on the same pictures. "--smoke" runs once on a small picture.
// usage: bench_codecs DIR [--smoke]
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchcommon.h"
#include "factory.h"
#include "globals.h"

namespace {
// A picture that compresses as a photograph does: broad gradients with
// some grain.
void FillPhoto(QUIMBRELCOLOR *p, long n)
{
    // The grain has its own xorshift state, seeded apart from BenchFill's, and takes one step per
    // pixel, so the picture is the same on every run.
    uint32_t x = 0x2545F491u;
    for (long j = 0; j < n; ++j) {
        for (long i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double u = (double)i / n, v = (double)j / n;
            // x & 15 lies in 0..15, so the grain runs from -8 to 7 and is added to all three
            // channels of a pixel alike.
            const int grain = (int)(x & 15) - 8;
            const int r = (int)(128 + 100 * std::sin(6.0 * u + 2.0 * v)) + grain;
            const int g = (int)(128 + 90 * std::sin(4.0 * v - 3.0 * u * v)) + grain;
            const int b = (int)(128 + 80 * std::cos(5.0 * (u + v))) + grain;
            // Alpha is fixed at 0xFF, so every pixel is opaque. The clamps hold each channel to a
            // byte: red, for one, reaches at most 128 + 100 + 7 = 235.
            p[(size_t)j * n + i] = 0xFF000000u | (QUIMBRELCOLOR)std::clamp(r, 0, 255) << 16 |
                                   (QUIMBRELCOLOR)std::clamp(g, 0, 255) << 8 | (QUIMBRELCOLOR)std::clamp(b, 0, 255);
        }
    }
}

// Runs run the given number of times and returns the middle time in milliseconds. With an even
// count it takes the upper middle, t[size / 2]. main passes 1 or 5, so t is never empty.
template <class F>
double MedianMs(int runs, F run)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double t0 = BenchNow();
        run();
        t.push_back((BenchNow() - t0) * 1e3);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Joins dir and file with a backslash and widens the result through the ANSI code page. The caller
// frees the BSTR with SysFreeString, as the loop below does.
BSTR Name(const std::string &dir, const char *file)
{
    wchar_t w[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, (dir + "\\" + file).c_str(), -1, w, MAX_PATH);
    return SysAllocString(w);
}
}

int main(int argc, char **argv)
{
    const BenchArgs args(argc, argv);
    // args.only holds the last argument that is not "--smoke", used here as the output directory;
    // with none the program prints its usage and exits with 2.
    if (!args.only) {
        fprintf(stderr, "usage: bench_codecs DIR [--smoke]\n");
        return 2;
    }
    const std::string dir = args.only;
    const long n = args.smoke ? 256 : 4096;
    const int runs = args.smoke ? 1 : 5;
    char size[32];
    snprintf(size, sizeof(size), "%ldx%ld", n, n);

    AttachLibrary(GetModuleHandleA(0));
    CQuimbrelFactory *f = new CQuimbrelFactory;
    f->Initialize(QUIMBRELCREATE_AUTO);
    IQuimbrel *picture = nullptr;
    if (FAILED(f->CreateBuffer(n, n, 0, 0, &picture))) {
        fprintf(stderr, "cannot create a %ld x %ld buffer\n", n, n);
        return 1;
    }
    // FillPhoto writes n * n pixels from the address GetBits returns, row after row with no gap
    // between rows.
    LONG_PTR bits = 0;
    picture->GetBits(&bits);
    FillPhoto(reinterpret_cast<QUIMBRELCOLOR *>(bits), n);

    const struct
    {
        const char *format, *file;
        QUIMBRELSAVEPICINFO info;
    } formats[] = {
        { "jpeg", "bench-quimbrel.jpg", { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 0, 85 } },
        { "png", "bench-quimbrel.png", { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_24, 0, 0 } },
    };
    int failures = 0;
    for (const auto &fmt : formats) {
        BSTR name = Name(dir, fmt.file);
        // Both timed lambdas share hr, so a failure in any save or load run marks the format. The
        // times are printed anyway; a failure shows only on stderr and in the exit code.
        HRESULT hr = S_OK;
        const double save = MedianMs(runs, [&] {
            // info is copied afresh for each run, since SaveAsFileEx receives it through a
            // pointer.
            QUIMBRELSAVEPICINFO info = fmt.info;
            long bytes = 0;
            if (FAILED(picture->SaveAsFileEx(name, &info, &bytes)))
                hr = E_FAIL;
        });
        printf("%s\tsave\t%s\tquimbrel\t%.1f\n", fmt.format, size, save);
        // Each load reads the file the save runs just wrote. The loaded buffer's Release falls
        // inside the timed span.
        const double load = MedianMs(runs, [&] {
            IQuimbrel *loaded = nullptr;
            if (FAILED(f->CreateBufferFromFile(name, 0, nullptr, 0, 0, &loaded)))
                hr = E_FAIL;
            else
                loaded->Release();
        });
        printf("%s\tload\t%s\tquimbrel\t%.1f\n", fmt.format, size, load);
        fflush(stdout);
        if (FAILED(hr)) {
            fprintf(stderr, "%s: a save or load failed\n", fmt.format);
            ++failures;
        }
        SysFreeString(name);
    }
    picture->Release();
    f->Release();
    DetachLibrary();
    // Exits with 1 if either format had a failed save or load.
    return failures ? 1 : 0;
}
