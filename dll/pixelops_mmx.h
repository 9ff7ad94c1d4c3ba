// Per-pixel operations of the MMX implementation, alike in shape to those of
// pixelops.h. They keep their constants as integers and spread them into MMX
// words inside the walk, so making one touches no MMX state; whoever walks
// them must call _mm_empty() once the walk is done.
#ifndef QUIMBREL_PIXELOPS_MMX_H
#define QUIMBREL_PIXELOPS_MMX_H

#include <mmintrin.h>

#include "pixelops.h"

// The four bytes of a pixel widened to four words.
inline __m64 MmxUnpack(QUIMBRELCOLOR c)
{
    return _mm_unpacklo_pi8(_mm_cvtsi32_si64((int)c), _mm_setzero_si64());
}

inline QUIMBRELCOLOR MmxPack(__m64 words)
{
    return (QUIMBRELCOLOR)_mm_cvtsi64_si32(_mm_packs_pu16(words, _mm_setzero_si64()));
}

inline __m64 MmxSpread(DWORD v)
{
    return _mm_set1_pi16((short)v);
}

// (s * x + d * (256 - x)) >> 8 in all four bytes, x and 256 - x spread to
// the four words. At most 255 * 256 = 65280 per word: nothing wraps.
inline QUIMBRELCOLOR MmxBlend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, __m64 x, __m64 y)
{
    const __m64 sum = _mm_add_pi16(_mm_mullo_pi16(MmxUnpack(s), x), _mm_mullo_pi16(MmxUnpack(d), y));
    return MmxPack(_mm_srli_pi16(sum, 8));
}

// The weight x spread to four words and 256 - x beside it.
struct MmxWeights
{
    __m64 x, y;
    MmxWeights(DWORD w, __m64 k256) : x(MmxSpread(w)), y(_mm_sub_pi16(k256, x)) {}
};

// (s * c) >> 8 in all four bytes.
inline __m64 MmxScale(QUIMBRELCOLOR s, __m64 c)
{
    return _mm_packs_pu16(_mm_srli_pi16(_mm_mullo_pi16(MmxUnpack(s), c), 8), _mm_setzero_si64());
}

// (a * c) >> 8 with c in the lowest word: a * c reaches 65536, so the low and
// the high halves of the product are joined before the shift.
inline DWORD MmxCombinedWeight(DWORD a, __m64 c)
{
    const __m64 va = _mm_cvtsi32_si64((int)a);
    const __m64 product = _mm_unpacklo_pi16(_mm_mullo_pi16(va, c), _mm_mulhi_pi16(va, c));
    return (DWORD)_mm_cvtsi64_si32(_mm_srli_pi32(product, 8));
}

inline __m64 MmxConst256()
{
    return _mm_set1_pi16(256);
}

struct MmxAlphaBlendOp
{
    DWORD m_c;
    explicit MmxAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = MmxBlend(src, *pDst, MmxSpread(m_c), MmxSpread(256 - m_c));
    }
};

struct MmxColorKeyAlphaBlendOp
{
    QUIMBRELCOLOR m_Key;
    DWORD m_c;
    MmxColorKeyAlphaBlendOp(QUIMBRELCOLOR key, BYTE alpha) : m_Key(key), m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = MmxBlend(src, *pDst, MmxSpread(m_c), MmxSpread(256 - m_c));
    }
};

struct MmxAddBlendOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_adds_pu8(_mm_cvtsi32_si64((int)*pDst), _mm_cvtsi32_si64((int)src)));
    }
};

struct MmxAddAlphaBlendOp
{
    DWORD m_c;
    explicit MmxAddAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_adds_pu8(_mm_cvtsi32_si64((int)*pDst), MmxScale(src, MmxSpread(m_c))));
    }
};

struct MmxSubBlendOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_subs_pu8(_mm_cvtsi32_si64((int)*pDst), _mm_cvtsi32_si64((int)src)));
    }
};

struct MmxSubAlphaBlendOp
{
    DWORD m_c;
    explicit MmxSubAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_subs_pu8(_mm_cvtsi32_si64((int)*pDst), MmxScale(src, MmxSpread(m_c))));
    }
};

struct MmxAlphaChannelOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const MmxWeights w(AlphaWeight(src), MmxConst256());
        *pDst = MmxBlend(src, *pDst, w.x, w.y);
    }
};

struct MmxAlphaChannelAlphaBlendOp
{
    DWORD m_c;
    explicit MmxAlphaChannelAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const MmxWeights w(MmxCombinedWeight(AlphaWeight(src), _mm_cvtsi32_si64((int)m_c)), MmxConst256());
        *pDst = MmxBlend(src, *pDst, w.x, w.y);
    }
};

struct MmxAlphaChannelMaskOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD sA = src >> 24;
        if (sA == 255) {
            *pDst = src;
        } else if (sA) {
            const MmxWeights w(AlphaWeight(src), MmxConst256());
            *pDst = MmxBlend(src, *pDst, w.x, w.y);
        }
    }
};

struct MmxAlphaChannelMaskAlphaBlendOp
{
    DWORD m_c;
    explicit MmxAlphaChannelMaskAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD weight = MmxCombinedWeight(AlphaWeight(src), _mm_cvtsi32_si64((int)m_c));
        if (weight == 256) {
            *pDst = src;
        } else if (weight) {
            const MmxWeights w(weight, MmxConst256());
            *pDst = MmxBlend(src, *pDst, w.x, w.y);
        }
    }
};

#endif
