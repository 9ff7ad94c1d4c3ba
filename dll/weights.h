// The weights of the blends, the same in both kernel classes.
#ifndef QUIMBREL_WEIGHTS_H
#define QUIMBREL_WEIGHTS_H

#include "quimbrel.h"

// 0..255 onto 0..256: 255 must give the full weight, so 128 is skipped.
constexpr DWORD Weight(DWORD v)
{
    return v + (v >> 7);
}

// The weight of a pixel's alpha byte.
inline DWORD AlphaWeight(QUIMBRELCOLOR s)
{
    return (s >> 24) + (s >> 31);
}

// Two weights combined, again 0..256: 256 only when both are.
inline DWORD CombinedWeight(DWORD a, DWORD c)
{
    return (a * c) >> 8;
}

#endif
