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

// Two pixels at a time: the two halves of one 64-bit value.

inline __m64 MmxLoad2(const QUIMBRELCOLOR *p)
{
    return *reinterpret_cast<const __m64 *>(p);
}

inline void MmxStore2(QUIMBRELCOLOR *p, __m64 v)
{
    *reinterpret_cast<__m64 *>(p) = v;
}

// The blend of MmxBlend on both halves, each with its own weight words.
inline __m64 MmxBlend2(__m64 s, __m64 d, __m64 xLo, __m64 yLo, __m64 xHi, __m64 yHi)
{
    const __m64 z = _mm_setzero_si64();
    const __m64 lo = _mm_add_pi16(_mm_mullo_pi16(_mm_unpacklo_pi8(s, z), xLo),
                                  _mm_mullo_pi16(_mm_unpacklo_pi8(d, z), yLo));
    const __m64 hi = _mm_add_pi16(_mm_mullo_pi16(_mm_unpackhi_pi8(s, z), xHi),
                                  _mm_mullo_pi16(_mm_unpackhi_pi8(d, z), yHi));
    return _mm_packs_pu16(_mm_srli_pi16(lo, 8), _mm_srli_pi16(hi, 8));
}

inline __m64 MmxScale2(__m64 s, __m64 c)
{
    const __m64 z = _mm_setzero_si64();
    return _mm_packs_pu16(_mm_srli_pi16(_mm_mullo_pi16(_mm_unpacklo_pi8(s, z), c), 8),
                          _mm_srli_pi16(_mm_mullo_pi16(_mm_unpackhi_pi8(s, z), c), 8));
}

// Blends two pixels, each by its own weight words.
inline __m64 MmxBlendByWeights(__m64 s, __m64 d, __m64 wLo, __m64 wHi)
{
    const __m64 k256 = MmxConst256();
    return MmxBlend2(s, d, wLo, _mm_sub_pi16(k256, wLo), wHi, _mm_sub_pi16(k256, wHi));
}

// The weights of a pair come from the pixels as integers: spreading an
// integer costs less than gathering the alpha words inside MMX.
inline void MmxAlphaChannel2(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc)
{
    MmxStore2(pDst, MmxBlendByWeights(MmxLoad2(pSrc), MmxLoad2(pDst), MmxSpread(AlphaWeight(pSrc[0])),
                                      MmxSpread(AlphaWeight(pSrc[1]))));
}

// Two pixels blended by their alpha weights times c.
inline void MmxAlphaChannelAlphaBlend2(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, DWORD c)
{
    MmxStore2(pDst, MmxBlendByWeights(MmxLoad2(pSrc), MmxLoad2(pDst), MmxSpread((AlphaWeight(pSrc[0]) * c) >> 8),
                                      MmxSpread((AlphaWeight(pSrc[1]) * c) >> 8)));
}

// Gives an operation with a Pair(pDst, pSrc) method the Span of the plain
// walk: two pairs to a step, then what is left.
template <class Op>
struct MmxPairs
{
    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        for (; n >= 4; n -= 4, pDst += 4, pSrc += 4) {
            op.Pair(pDst, pSrc);
            op.Pair(pDst + 2, pSrc + 2);
        }
        if (n >= 2) {
            op.Pair(pDst, pSrc);
            n -= 2;
            pDst += 2;
            pSrc += 2;
        }
        if (n)
            op(pDst, *pSrc);
    }
};

struct MmxAlphaBlendOp : MmxPairs<MmxAlphaBlendOp>
{
    DWORD m_c;
    explicit MmxAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = MmxBlend(src, *pDst, MmxSpread(m_c), MmxSpread(256 - m_c));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        const __m64 x = MmxSpread(m_c), y = MmxSpread(256 - m_c);
        MmxStore2(pDst, MmxBlend2(MmxLoad2(pSrc), MmxLoad2(pDst), x, y, x, y));
    }
};

struct MmxColorKeyAlphaBlendOp : MmxPairs<MmxColorKeyAlphaBlendOp>
{
    QUIMBRELCOLOR m_Key;
    DWORD m_c;
    MmxColorKeyAlphaBlendOp(QUIMBRELCOLOR key, BYTE alpha) : m_Key(key), m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = MmxBlend(src, *pDst, MmxSpread(m_c), MmxSpread(256 - m_c));
    }
    // A keyed half keeps the destination's pixel as it was.
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        const __m64 x = MmxSpread(m_c), y = MmxSpread(256 - m_c);
        const __m64 s = MmxLoad2(pSrc), d = MmxLoad2(pDst);
        const __m64 keyed = _mm_cmpeq_pi32(s, _mm_set1_pi32((int)m_Key));
        MmxStore2(pDst, _mm_or_si64(_mm_and_si64(keyed, d), _mm_andnot_si64(keyed, MmxBlend2(s, d, x, y, x, y))));
    }
};

struct MmxAddBlendOp : MmxPairs<MmxAddBlendOp>
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_adds_pu8(_mm_cvtsi32_si64((int)*pDst), _mm_cvtsi32_si64((int)src)));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, _mm_adds_pu8(MmxLoad2(pDst), MmxLoad2(pSrc)));
    }
};

struct MmxAddAlphaBlendOp : MmxPairs<MmxAddAlphaBlendOp>
{
    DWORD m_c;
    explicit MmxAddAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_adds_pu8(_mm_cvtsi32_si64((int)*pDst), MmxScale(src, MmxSpread(m_c))));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, _mm_adds_pu8(MmxLoad2(pDst), MmxScale2(MmxLoad2(pSrc), MmxSpread(m_c))));
    }
};

struct MmxSubBlendOp : MmxPairs<MmxSubBlendOp>
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_subs_pu8(_mm_cvtsi32_si64((int)*pDst), _mm_cvtsi32_si64((int)src)));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, _mm_subs_pu8(MmxLoad2(pDst), MmxLoad2(pSrc)));
    }
};

struct MmxSubAlphaBlendOp : MmxPairs<MmxSubAlphaBlendOp>
{
    DWORD m_c;
    explicit MmxSubAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(
            _mm_subs_pu8(_mm_cvtsi32_si64((int)*pDst), MmxScale(src, MmxSpread(m_c))));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, _mm_subs_pu8(MmxLoad2(pDst), MmxScale2(MmxLoad2(pSrc), MmxSpread(m_c))));
    }
};

struct MmxAlphaChannelOp : MmxPairs<MmxAlphaChannelOp>
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const MmxWeights w(AlphaWeight(src), MmxConst256());
        *pDst = MmxBlend(src, *pDst, w.x, w.y);
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const { MmxAlphaChannel2(pDst, pSrc); }
};

struct MmxAlphaChannelAlphaBlendOp : MmxPairs<MmxAlphaChannelAlphaBlendOp>
{
    DWORD m_c;
    explicit MmxAlphaChannelAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const MmxWeights w(MmxCombinedWeight(AlphaWeight(src), _mm_cvtsi32_si64((int)m_c)), MmxConst256());
        *pDst = MmxBlend(src, *pDst, w.x, w.y);
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const { MmxAlphaChannelAlphaBlend2(pDst, pSrc, m_c); }
};

// In the pairs of the two mask operations a copied or left half blends by
// 256 or 0, which gives exactly the source or the destination pixel; only a
// pair of two such halves skips the arithmetic.
struct MmxAlphaChannelMaskOp : MmxPairs<MmxAlphaChannelMaskOp>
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
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        const QUIMBRELCOLOR s0 = pSrc[0], s1 = pSrc[1];
        if ((s0 & s1) >> 24 == 255) {
            pDst[0] = s0;
            pDst[1] = s1;
        } else if ((s0 | s1) >> 24) {
            MmxAlphaChannel2(pDst, pSrc);
        }
    }
};

struct MmxAlphaChannelMaskAlphaBlendOp : MmxPairs<MmxAlphaChannelMaskAlphaBlendOp>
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
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        if ((pSrc[0] | pSrc[1]) >> 24)
            MmxAlphaChannelAlphaBlend2(pDst, pSrc, m_c);
    }
};

#endif
