// What both benchmark programs share: their arguments, the timing and the
// pixels they draw.
#ifndef QUIMBREL_BENCH_BENCHCOMMON_H
#define QUIMBREL_BENCH_BENCHCOMMON_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

// "--smoke": once, on small buffers; a kernel's name: only that kernel.
struct BenchArgs
{
    bool smoke = false;
    const char *only = nullptr;
    BenchArgs(int argc, char **argv)
    {
        for (int i = 1; i < argc; ++i) {
            if (!strcmp(argv[i], "--smoke"))
                smoke = true;
            else
                only = argv[i];
        }
    }
    bool Wants(const char *kernel) const { return !only || !strcmp(only, kernel); }
};

inline double BenchNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of several runs, in nanoseconds per pixel of nPixels: a busy
// machine only ever adds time.
template <class F>
double BenchBest(const BenchArgs &args, F run, long nPixels)
{
    const int minRuns = args.smoke ? 1 : 9;
    const double minSeconds = args.smoke ? 0 : 0.25;
    double best = 1e30;
    const double start = BenchNow();
    for (int i = 0; i < minRuns || BenchNow() - start < minSeconds; ++i) {
        const double t0 = BenchNow();
        run();
        const double t = BenchNow() - t0;
        if (t < best)
            best = t;
    }
    return best * 1e9 / (double)nPixels;
}

// The same pseudo-random ARGB values in both programs, alphas of every kind
// among them.
template <class Pixel>
inline void BenchFill(Pixel *p, size_t n)
{
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = (Pixel)x;
    }
}

inline uint32_t BenchKey()
{
    return 0xFF00FF00u;
}

#endif
