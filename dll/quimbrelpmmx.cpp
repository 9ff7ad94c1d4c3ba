// The MMX kernels: the primitives on MMX words, the per-pixel operations
// built from them, and the policy that hands them to CQuimbrelKernels. The
// library's only source compiled with MMX. The operations keep their
// constants as integers and spread them into MMX words inside the walk, so
// making one touches no MMX state; every walk runs inside the policy's
// WalkScope, which empties the state when it ends.
#include "quimbrelpmmx.h"

#include <mmintrin.h>

#include "debug.h"
#include "kernelmethods.h"
#include "weights.h"

// Primitives, one pixel at a time.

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

inline __m64 MmxWords(DWORD w3, DWORD w2, DWORD w1, DWORD w0)
{
    return _mm_set_pi16((short)w3, (short)w2, (short)w1, (short)w0);
}

inline __m64 MmxConst256()
{
    return _mm_set1_pi16(256);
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

// d + k or d - k with unsigned byte saturation, byte by byte.
template <bool Add>
inline __m64 MmxAddSub(__m64 d, __m64 k)
{
    return Add ? _mm_adds_pu8(d, k) : _mm_subs_pu8(d, k);
}

// Primitives, two pixels at a time: the two halves of one 64-bit value.

inline __m64 MmxLoad2(const QUIMBRELCOLOR *p)
{
    return *reinterpret_cast<const __m64 *>(p);
}

inline void MmxStore2(QUIMBRELCOLOR *p, __m64 v)
{
    *reinterpret_cast<__m64 *>(p) = v;
}

// Two pixels from their four bytes' words, each shifted down by 8.
inline __m64 MmxPackSums(__m64 lo, __m64 hi)
{
    return _mm_packs_pu16(_mm_srli_pi16(lo, 8), _mm_srli_pi16(hi, 8));
}

// The blend of MmxBlend on both halves, each with its own weight words.
inline __m64 MmxBlend2(__m64 s, __m64 d, __m64 xLo, __m64 yLo, __m64 xHi, __m64 yHi)
{
    const __m64 z = _mm_setzero_si64();
    const __m64 lo = _mm_add_pi16(_mm_mullo_pi16(_mm_unpacklo_pi8(s, z), xLo),
                                  _mm_mullo_pi16(_mm_unpacklo_pi8(d, z), yLo));
    const __m64 hi = _mm_add_pi16(_mm_mullo_pi16(_mm_unpackhi_pi8(s, z), xHi),
                                  _mm_mullo_pi16(_mm_unpackhi_pi8(d, z), yHi));
    return MmxPackSums(lo, hi);
}

inline __m64 MmxScale2(__m64 s, __m64 c)
{
    const __m64 z = _mm_setzero_si64();
    return MmxPackSums(_mm_mullo_pi16(_mm_unpacklo_pi8(s, z), c), _mm_mullo_pi16(_mm_unpackhi_pi8(s, z), c));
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

// Two pixels blended by their alpha weights combined with c.
inline void MmxAlphaChannelAlphaBlend2(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, DWORD c)
{
    MmxStore2(pDst, MmxBlendByWeights(MmxLoad2(pSrc), MmxLoad2(pDst),
                                      MmxSpread(CombinedWeight(AlphaWeight(pSrc[0]), c)),
                                      MmxSpread(CombinedWeight(AlphaWeight(pSrc[1]), c))));
}

// The blends. Each gives the plain walk a Span of pairs (MmxPairs) beside
// its single step.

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

// The source added or taken away with byte saturation in all four bytes,
// as it is or scaled by c.
template <bool Add>
struct MmxAddSubBlendOp : MmxPairs<MmxAddSubBlendOp<Add>>
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const __m64 d = _mm_cvtsi32_si64((int)*pDst);
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxAddSub<Add>(d, _mm_cvtsi32_si64((int)src)));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, MmxAddSub<Add>(MmxLoad2(pDst), MmxLoad2(pSrc)));
    }
};

template <bool Add>
struct MmxAddSubAlphaBlendOp : MmxPairs<MmxAddSubAlphaBlendOp<Add>>
{
    DWORD m_c;
    explicit MmxAddSubAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const __m64 d = _mm_cvtsi32_si64((int)*pDst);
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxAddSub<Add>(d, MmxScale(src, MmxSpread(m_c))));
    }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc) const
    {
        MmxStore2(pDst, MmxAddSub<Add>(MmxLoad2(pDst), MmxScale2(MmxLoad2(pSrc), MmxSpread(m_c))));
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

// The blended shapes: one pixel in place, and Run(p, n) for a row, two
// pixels to a step after an odd first one.

// (C * a + d * (256 - a)) >> 8 in all four bytes, with C * a formed once
// per run.
struct MmxShapeAlphaOp
{
    QUIMBRELCOLOR m_c;
    DWORD m_a;
    explicit MmxShapeAlphaOp(QUIMBRELCOLOR c) : m_c(c), m_a(AlphaWeight(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { Run(p, 1); }
    void Run(QUIMBRELCOLOR *p, LONG n) const
    {
        const __m64 z = _mm_setzero_si64();
        const __m64 ca = _mm_mullo_pi16(MmxUnpack(m_c), MmxSpread(m_a)), y = MmxSpread(256 - m_a);
        if (n & 1) {
            *p = MmxPack(_mm_srli_pi16(_mm_add_pi16(ca, _mm_mullo_pi16(MmxUnpack(*p), y)), 8));
            ++p;
        }
        for (n >>= 1; n > 0; --n, p += 2) {
            const __m64 d = MmxLoad2(p);
            MmxStore2(p, MmxPackSums(_mm_add_pi16(ca, _mm_mullo_pi16(_mm_unpacklo_pi8(d, z), y)),
                                     _mm_add_pi16(ca, _mm_mullo_pi16(_mm_unpackhi_pi8(d, z), y))));
        }
    }
};

// (C * a) >> 8 in all four bytes, two bytes to a multiplication, formed
// without MMX: no product exceeds 255 * 256, so none reaches its neighbour.
inline QUIMBRELCOLOR MmxShapeAddend(QUIMBRELCOLOR c)
{
    const DWORD a = AlphaWeight(c);
    return ((((c & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu) | ((((c >> 8) & 0x00FF00FFu) * a) & 0xFF00FF00u);
}

// Saturating add or subtract of the addend in all four bytes.
template <bool Add>
struct MmxShapeAddSubOp
{
    QUIMBRELCOLOR m_k;
    explicit MmxShapeAddSubOp(QUIMBRELCOLOR c) : m_k(MmxShapeAddend(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { Run(p, 1); }
    void Run(QUIMBRELCOLOR *p, LONG n) const
    {
        const __m64 k = _mm_set1_pi32((int)m_k);
        if (n & 1) {
            *p = (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxAddSub<Add>(_mm_cvtsi32_si64((int)*p), k));
            ++p;
        }
        for (n >>= 1; n > 0; --n, p += 2)
            MmxStore2(p, MmxAddSub<Add>(MmxLoad2(p), k));
    }
};

// The filters.

// The luminance from the pixel's words times {0, 77, 151, 28}: the two
// 32-bit sums of PMADDWD are 28 B + 151 G and 77 R.
inline DWORD MmxLuminance(__m64 words)
{
    const __m64 sums = _mm_madd_pi16(words, MmxWords(0, 77, 151, 28));
    return (DWORD)(_mm_cvtsi64_si32(_mm_add_pi32(sums, _mm_srli_si64(sums, 32))) >> 8);
}

// The table entry's words times {0, s, s, s} and the pixel's times
// {256, 256 - s, 256 - s, 256 - s}: the alpha byte comes through as it was.
struct MmxToneOp : PixelRuns<MmxToneOp>
{
    const QUIMBRELCOLOR *m_pTable;
    DWORD m_s;
    MmxToneOp(const QUIMBRELCOLOR *pTable, DWORD s) : m_pTable(pTable), m_s(s) {}
    void operator()(QUIMBRELCOLOR *p) const
    {
        const __m64 d = MmxUnpack(*p);
        const __m64 t = MmxUnpack(m_pTable[MmxLuminance(d)]);
        const DWORD r = 256 - m_s;
        const __m64 sum = _mm_add_pi16(_mm_mullo_pi16(t, MmxWords(0, m_s, m_s, m_s)),
                                       _mm_mullo_pi16(d, MmxWords(256, r, r, r)));
        *p = MmxPack(_mm_srli_pi16(sum, 8));
    }
};

// The amount added, or taken away, with byte saturation; the alpha byte of
// the amount is 0, and the old one is put back besides.
struct MmxBrightOp : PixelRuns<MmxBrightOp>
{
    QUIMBRELCOLOR m_Amount;
    bool m_bAdd;
    explicit MmxBrightOp(LONG k) : m_Amount((QUIMBRELCOLOR)(k < 0 ? -k : k) * 0x010101u), m_bAdd(k > 0) {}
    void operator()(QUIMBRELCOLOR *p) const
    {
        const QUIMBRELCOLOR d = *p;
        const __m64 v = _mm_cvtsi32_si64((int)d), k = _mm_cvtsi32_si64((int)m_Amount);
        const QUIMBRELCOLOR c = (QUIMBRELCOLOR)_mm_cvtsi64_si32(m_bAdd ? _mm_adds_pu8(v, k) : _mm_subs_pu8(v, k));
        *p = (c & 0x00FFFFFFu) | (d & 0xFF000000u);
    }
};

// The policy: which operation serves which kernel method (kernels.h).
struct MmxKernels
{
    typedef MmxAlphaBlendOp AlphaBlendOp;
    typedef MmxColorKeyAlphaBlendOp ColorKeyAlphaBlendOp;
    typedef MmxAddSubBlendOp<true> AddBlendOp;
    typedef MmxAddSubAlphaBlendOp<true> AddAlphaBlendOp;
    typedef MmxAddSubBlendOp<false> SubBlendOp;
    typedef MmxAddSubAlphaBlendOp<false> SubAlphaBlendOp;
    typedef MmxAlphaChannelOp AlphaChannelOp;
    typedef MmxAlphaChannelAlphaBlendOp AlphaChannelAlphaBlendOp;
    typedef MmxAlphaChannelMaskOp AlphaChannelMaskOp;
    typedef MmxAlphaChannelMaskAlphaBlendOp AlphaChannelMaskAlphaBlendOp;

    static QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w)
    {
        return MmxBlend(s, d, MmxSpread(w), MmxSpread(256 - w));
    }

    typedef MmxShapeAlphaOp ShapeAlphaOp;
    typedef MmxShapeAddSubOp<true> ShapeAddOp;
    typedef MmxShapeAddSubOp<false> ShapeSubOp;
    typedef MmxToneOp ToneOp;
    typedef MmxBrightOp BrightOp;

    // The grey table's words times the weighted channels {0, R', G', B'}.
    static void MakeTint(QUIMBRELCOLOR *pTint, QUIMBRELCOLOR c)
    {
        const __m64 w = MmxWords(0, Weight((c >> 16) & 0xFF), Weight((c >> 8) & 0xFF), Weight(c & 0xFF));
        for (int i = 0; i < 256; ++i)
            pTint[i] = MmxPack(_mm_srli_pi16(_mm_mullo_pi16(MmxUnpack(g_GrayTable[i]), w), 8));
    }

    // The one place where the MMX state is emptied: at the end of every
    // kernel's walk, before the method returns, on every path.
    struct WalkScope
    {
        WalkScope() {}
        ~WalkScope() { _mm_empty(); }
    };

    static bool SourceGiven(const CQuimbrelBase *lpSrcQUIMBREL)
    {
        QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);
        return lpSrcQUIMBREL != NULL;
    }
    static bool RuleGiven(const CQuimbrelBase *lpRuleQUIMBREL)
    {
        QUIMBREL_ASSERT(lpRuleQUIMBREL != NULL);
        return lpRuleQUIMBREL != NULL;
    }
};

template class CQuimbrelKernels<MmxKernels>;

CQuimbrelPMMX::CQuimbrelPMMX()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelPMMX::~CQuimbrelPMMX() {}
