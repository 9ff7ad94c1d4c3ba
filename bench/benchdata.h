// The pixels both benchmark programs draw: the same pseudo-random ARGB
// values, alphas of every kind among them.
#ifndef QUIMBREL_BENCH_BENCHDATA_H
#define QUIMBREL_BENCH_BENCHDATA_H

#include <cstddef>
#include <cstdint>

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

inline uint32_t BenchKey()
{
    return 0xFF00FF00u;
}

#endif
