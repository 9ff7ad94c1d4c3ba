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

inline uint32_t BenchKey()
{
    return 0xFF00FF00u;
}

#endif
