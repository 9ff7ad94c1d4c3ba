// Walks for the test of check_emms.py as the compiler lays them out: an
// MMX walk that takes each row's width from floating point, as the blended
// ellipses once did, and the same walk on integers alone.
#include <mmintrin.h>

#include <cmath>

extern "C" {
__attribute__((noinline)) void bad_float_rows(unsigned *p, int nRows, int r)
{
    const __m64 k = _mm_set1_pi32(0x01010101);
    for (int y = 0; y < nRows; ++y, p += 64) {
        const double f = (double)y / r;
        const int n = (int)(r * std::sqrt(1.0 - f * f));
        for (int x = 0; x < n; ++x)
            p[x] = (unsigned)_mm_cvtsi64_si32(_mm_adds_pu8(_mm_cvtsi32_si64((int)p[x]), k));
    }
    _mm_empty();
}

// 64-bit division calls the runtime's integer helper with the state live.
__attribute__((noinline)) void clean_integer_rows(unsigned *p, int nRows, long long r)
{
    const __m64 k = _mm_set1_pi32(0x01010101);
    for (int y = 0; y < nRows; ++y, p += 64) {
        const int n = (int)(r * r / (r + y) % 64);
        for (int x = 0; x < n; ++x)
            p[x] = (unsigned)_mm_cvtsi64_si32(_mm_adds_pu8(_mm_cvtsi32_si64((int)p[x]), k));
    }
    _mm_empty();
}
}
