// What both benchmark programs share: their arguments, the timing and the
// pixels they draw.
#ifndef QUIMBREL_BENCH_BENCHCOMMON_H
#define QUIMBREL_BENCH_BENCHCOMMON_H

#include <chrono>
#include <cmath>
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

// A rule picture for the transitions: levels rising left to right and
// top to bottom, in the blue byte.
template <class Pixel>
inline void BenchRule(Pixel *p, long n)
{
    for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x)
            p[(size_t)y * n + x] = (Pixel)(((x + y) * 255 / (2 * n - 2 > 0 ? 2 * n - 2 : 1)) * 0x010101u);
}

// A sprite sheet: discs of opaque colour with an antialiased rim, on
// transparent pixels, in cells of 64 x 64, as sprites are drawn. The rim's
// colour is scaled by its alpha and the transparent pixels are 0, so that
// the pixels are valid premultiplied values for the peer as well.
template <class Pixel>
inline void BenchSprites(Pixel *p, long n)
{
    const long cell = 64, radius16 = 28 * 16;
    for (long y = 0; y < n; ++y) {
        for (long x = 0; x < n; ++x) {
            const long cx = x % cell * 16 + 8 - cell * 8, cy = y % cell * 16 + 8 - cell * 8;
            const long d = (long)std::sqrt((double)(cx * cx + cy * cy));
            // Alpha falls from 255 to 0 over the outer 1.5 pixels.
            long a = (radius16 - d) * 255 / 24;
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            const uint32_t hue = (uint32_t)(x / cell * 37 + y / cell * 101);
            const uint32_t r = (hue * 53) & 0xFF, g = (hue * 97 + 64) & 0xFF, b = (hue * 31 + 128) & 0xFF;
            p[(size_t)y * n + x] =
                (Pixel)((uint32_t)a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255));
        }
    }
}

inline uint32_t BenchKey()
{
    return 0xFF00FF00u;
}

#endif
