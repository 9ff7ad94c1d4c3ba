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

inline __m64 MmxPackWords(__m64 words)
{
    return _mm_packs_pu16(words, _mm_setzero_si64());
}

inline QUIMBRELCOLOR MmxPack(__m64 words)
{
    return (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxPackWords(words));
}

inline __m64 MmxSpread(DWORD v)
{
    return _mm_set1_pi16((short)v);
}

inline __m64 MmxWords(DWORD w3, DWORD w2, DWORD w1, DWORD w0)
{
    return _mm_set_pi16((short)w3, (short)w2, (short)w1, (short)w0);
}

// (s * w + d * (256 - w)) >> 8 in all four bytes, w spread to the four
// words: that is d + ((s - d) * w >> 8), and as the result is a byte only
// bits 8..15 of the product count, which the low word of the signed product
// holds whatever its sign. So one multiplication a word, and d added back
// byte by byte.
inline __m64 MmxBlendWords(__m64 s, __m64 d, __m64 w)
{
    return _mm_srli_pi16(_mm_mullo_pi16(_mm_sub_pi16(s, d), w), 8);
}

inline QUIMBRELCOLOR MmxBlend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, __m64 w)
{
    const __m64 diff = MmxPackWords(MmxBlendWords(MmxUnpack(s), MmxUnpack(d), w));
    return (QUIMBRELCOLOR)_mm_cvtsi64_si32(_mm_add_pi8(diff, _mm_cvtsi32_si64((int)d)));
}

// (s * c) >> 8 in all four bytes.
inline __m64 MmxScale(QUIMBRELCOLOR s, __m64 c)
{
    return _mm_packs_pu16(_mm_srli_pi16(_mm_mullo_pi16(MmxUnpack(s), c), 8), _mm_setzero_si64());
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

// The blend of MmxBlend on both halves, with the weight of the low pixel in
// the two low words of w and that of the high one in the two high words.
// The bytes are taken apart in place rather than unpacked: the even ones
// masked to words, the odd ones shifted down; the odd products keep their
// result byte where it belongs, in the high byte of the word.
inline __m64 MmxBlend2(__m64 s, __m64 d, __m64 w)
{
    const __m64 even = _mm_set1_pi16(0x00FF);
    const __m64 lo = _mm_mullo_pi16(_mm_sub_pi16(_mm_and_si64(s, even), _mm_and_si64(d, even)), w);
    const __m64 hi = _mm_mullo_pi16(_mm_sub_pi16(_mm_srli_pi16(s, 8), _mm_srli_pi16(d, 8)), w);
    return _mm_add_pi8(_mm_or_si64(_mm_srli_pi16(lo, 8), _mm_andnot_si64(even, hi)), d);
}

inline __m64 MmxScale2(__m64 s, __m64 c)
{
    const __m64 z = _mm_setzero_si64();
    return MmxPackSums(_mm_mullo_pi16(_mm_unpacklo_pi8(s, z), c), _mm_mullo_pi16(_mm_unpackhi_pi8(s, z), c));
}

// The weight of each alpha byte in both words of a DWORD, so that the
// weights of a pair are two loads and one unpack: forming them from the
// alpha words inside MMX takes seven instructions a pair on its two ports.
struct MmxWeightTable
{
    DWORD w[256];
    constexpr MmxWeightTable() : w()
    {
        for (DWORD a = 0; a < 256; ++a)
            w[a] = Weight(a) * 0x10001u;
    }
};
// Made by the compiler: no code of the MMX source runs when the library loads.
constexpr MmxWeightTable kMmxWeights;

// The weights of MmxBlend2 for the source pixels p[0] and p[1], their alpha
// bytes read apart from the pixels, which spares the registers of the
// 32-bit build. Scaled, they are combined with c, given as c << 4:
// (w << 4) * (c << 4) >> 16 is (w * c) >> 8 and fits a signed word even
// where both are 256.
template <bool Scaled>
inline __m64 MmxAlphaWeights2(const QUIMBRELCOLOR *p, __m64 c16)
{
    const BYTE *a8 = reinterpret_cast<const BYTE *>(p) + 3;
    const __m64 a = _mm_unpacklo_pi32(_mm_cvtsi32_si64((int)kMmxWeights.w[a8[0]]),
                                      _mm_cvtsi32_si64((int)kMmxWeights.w[a8[4]]));
    return Scaled ? _mm_mulhi_pi16(_mm_slli_pi16(a, 4), c16) : a;
}

// The Span of the blends by the source's alpha weights, combined with c
// when Scaled. A weight of 256 gives s exactly and 0 gives d, so four
// pixels of alpha 0 are left as they are, and four of alpha 255 blended by
// c alone: copied when c is 256.
template <bool Scaled>
QUIMBREL_WALK void MmxAlphaChannelSpan(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n, DWORD c)
{
    const __m64 vc = MmxSpread(c), c16 = MmxSpread(c << 4);
    const bool copy = !Scaled || c == 256;
    for (; n >= 4; n -= 4, pDst += 4, pSrc += 4) {
        if ((pSrc[0] | pSrc[1] | pSrc[2] | pSrc[3]) < 0x01000000u)
            continue;
        const __m64 s01 = MmxLoad2(pSrc), s23 = MmxLoad2(pSrc + 2);
        if ((pSrc[0] & pSrc[1] & pSrc[2] & pSrc[3]) >= 0xFF000000u) {
            if (copy) {
                MmxStore2(pDst, s01);
                MmxStore2(pDst + 2, s23);
            } else {
                MmxStore2(pDst, MmxBlend2(s01, MmxLoad2(pDst), vc));
                MmxStore2(pDst + 2, MmxBlend2(s23, MmxLoad2(pDst + 2), vc));
            }
            continue;
        }
        MmxStore2(pDst, MmxBlend2(s01, MmxLoad2(pDst), MmxAlphaWeights2<Scaled>(pSrc, c16)));
        MmxStore2(pDst + 2, MmxBlend2(s23, MmxLoad2(pDst + 2), MmxAlphaWeights2<Scaled>(pSrc + 2, c16)));
    }
    if (n >= 2) {
        MmxStore2(pDst, MmxBlend2(MmxLoad2(pSrc), MmxLoad2(pDst), MmxAlphaWeights2<Scaled>(pSrc, c16)));
        n -= 2;
        pDst += 2;
        pSrc += 2;
    }
    if (n)
        *pDst = MmxBlend(*pSrc, *pDst, MmxSpread(CombinedWeight(AlphaWeight(*pSrc), c)));
}

// The blends. Each gives the plain walk a Span of pairs (MmxPairs) beside
// its single step.

// Gives an operation with Words() and Pair(pDst, pSrc, words) the Span of
// the plain walk: two pairs to a step, then what is left. The words of the
// operation's constant are formed once a row: the compiler cannot keep them
// across the stores, which might alias the operation's members.
template <class Op>
struct MmxPairs
{
    QUIMBREL_WALK void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        const __m64 k = op.Words();
        for (; n >= 4; n -= 4, pDst += 4, pSrc += 4) {
            op.Pair(pDst, pSrc, k);
            op.Pair(pDst + 2, pSrc + 2, k);
        }
        if (n >= 2) {
            op.Pair(pDst, pSrc, k);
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
    DWORD m_Weight;
    explicit MmxAlphaBlendOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = MmxBlend(src, *pDst, MmxSpread(m_Weight));
    }
    __m64 Words() const { return MmxSpread(m_Weight); }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, __m64 w) const
    {
        MmxStore2(pDst, MmxBlend2(MmxLoad2(pSrc), MmxLoad2(pDst), w));
    }
};

struct MmxColorKeyAlphaBlendOp : MmxPairs<MmxColorKeyAlphaBlendOp>
{
    QUIMBRELCOLOR m_Key;
    DWORD m_Weight;
    MmxColorKeyAlphaBlendOp(QUIMBRELCOLOR key, BYTE alpha) : m_Key(key), m_Weight(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = MmxBlend(src, *pDst, MmxSpread(m_Weight));
    }
    __m64 Words() const { return MmxSpread(m_Weight); }
    // A keyed half keeps the destination's pixel as it was.
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, __m64 w) const
    {
        const __m64 s = MmxLoad2(pSrc), d = MmxLoad2(pDst);
        const __m64 keyed = _mm_cmpeq_pi32(s, _mm_set1_pi32((int)m_Key));
        MmxStore2(pDst, _mm_or_si64(_mm_and_si64(keyed, d), _mm_andnot_si64(keyed, MmxBlend2(s, d, w))));
    }
};

// The source added or taken away with byte saturation in all four bytes,
// as it is or scaled by the weight of the constant alpha.
template <bool Add>
struct MmxAddSubBlendOp : MmxPairs<MmxAddSubBlendOp<Add>>
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const __m64 d = _mm_cvtsi32_si64((int)*pDst);
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxAddSub<Add>(d, _mm_cvtsi32_si64((int)src)));
    }
    __m64 Words() const { return _mm_setzero_si64(); }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, __m64) const
    {
        MmxStore2(pDst, MmxAddSub<Add>(MmxLoad2(pDst), MmxLoad2(pSrc)));
    }
};

template <bool Add>
struct MmxAddSubAlphaBlendOp : MmxPairs<MmxAddSubAlphaBlendOp<Add>>
{
    DWORD m_Weight;
    explicit MmxAddSubAlphaBlendOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const __m64 d = _mm_cvtsi32_si64((int)*pDst);
        *pDst = (QUIMBRELCOLOR)_mm_cvtsi64_si32(MmxAddSub<Add>(d, MmxScale(src, MmxSpread(m_Weight))));
    }
    __m64 Words() const { return MmxSpread(m_Weight); }
    void Pair(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, __m64 c) const
    {
        MmxStore2(pDst, MmxAddSub<Add>(MmxLoad2(pDst), MmxScale2(MmxLoad2(pSrc), c)));
    }
};

// The blends by the source's alpha, also scaled by a constant weight c. In
// this class a weight of 256 gives s exactly and 0 gives d, so the mask
// forms, which copy where the weight is 256 and skip where it is 0, give
// what the blend gives, and all four share the rows; Mask only chooses
// whether a single step tries those short paths.
template <bool Mask, bool Scaled>
struct MmxAlphaChannelBlend
{
    DWORD m_Weight;
    explicit MmxAlphaChannelBlend(DWORD c) : m_Weight(c) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD weight = Scaled ? CombinedWeight(AlphaWeight(src), m_Weight) : AlphaWeight(src);
        if (!Mask)
            *pDst = MmxBlend(src, *pDst, MmxSpread(weight));
        else if (weight == 256)
            *pDst = src;
        else if (weight)
            *pDst = MmxBlend(src, *pDst, MmxSpread(weight));
    }
    QUIMBREL_WALK void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        MmxAlphaChannelSpan<Scaled>(pDst, pSrc, n, m_Weight);
    }
};

struct MmxAlphaChannelOp : MmxAlphaChannelBlend<false, false>
{
    MmxAlphaChannelOp() : MmxAlphaChannelBlend(256) {}
};

struct MmxAlphaChannelAlphaBlendOp : MmxAlphaChannelBlend<false, true>
{
    explicit MmxAlphaChannelAlphaBlendOp(BYTE alpha) : MmxAlphaChannelBlend(Weight(alpha)) {}
};

struct MmxAlphaChannelMaskOp : MmxAlphaChannelBlend<true, false>
{
    MmxAlphaChannelMaskOp() : MmxAlphaChannelBlend(256) {}
};

struct MmxAlphaChannelMaskAlphaBlendOp : MmxAlphaChannelBlend<true, true>
{
    explicit MmxAlphaChannelMaskAlphaBlendOp(BYTE alpha) : MmxAlphaChannelBlend(Weight(alpha)) {}
};

// The blended shapes: one pixel in place, and Row(p, n) for n of a row, two
// pixels to a step after an odd first one.

// (C * a + d * (256 - a)) >> 8 in all four bytes, with C * a formed once
// per run.
struct MmxShapeAlphaOp
{
    QUIMBRELCOLOR m_Color;
    DWORD m_Weight;
    explicit MmxShapeAlphaOp(QUIMBRELCOLOR c) : m_Color(c), m_Weight(AlphaWeight(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { Row(p, 1); }
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        const __m64 z = _mm_setzero_si64();
        const __m64 ca = _mm_mullo_pi16(MmxUnpack(m_Color), MmxSpread(m_Weight)), y = MmxSpread(256 - m_Weight);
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
    QUIMBRELCOLOR m_Addend;
    explicit MmxShapeAddSubOp(QUIMBRELCOLOR c) : m_Addend(MmxShapeAddend(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { Row(p, 1); }
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        const __m64 k = _mm_set1_pi32((int)m_Addend);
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
// {256, 256 - s, 256 - s, 256 - s}, s the weight of the strength: the alpha
// byte comes through as it was.
struct MmxToneOp : RowOfPixels<MmxToneOp>
{
    const QUIMBRELCOLOR *m_pTable;
    DWORD m_Weight;
    MmxToneOp(const QUIMBRELCOLOR *pTable, DWORD weight) : m_pTable(pTable), m_Weight(weight) {}
    void operator()(QUIMBRELCOLOR *p) const
    {
        const __m64 d = MmxUnpack(*p);
        const __m64 t = MmxUnpack(m_pTable[MmxLuminance(d)]);
        const DWORD s = m_Weight, r = 256 - s;
        const __m64 sum = _mm_add_pi16(_mm_mullo_pi16(t, MmxWords(0, s, s, s)),
                                       _mm_mullo_pi16(d, MmxWords(256, r, r, r)));
        *p = MmxPack(_mm_srli_pi16(sum, 8));
    }
};

// The amount added, or taken away, with byte saturation; the alpha byte of
// the amount is 0, and the old one is put back besides.
struct MmxBrightOp : RowOfPixels<MmxBrightOp>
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
    // Every blend hands whole rows to its Span.
    typedef OpsWithSpan<AlphaBlendOp, ColorKeyAlphaBlendOp, AddBlendOp, AddAlphaBlendOp, SubBlendOp, SubAlphaBlendOp,
                        AlphaChannelOp, AlphaChannelAlphaBlendOp, AlphaChannelMaskOp, AlphaChannelMaskAlphaBlendOp>
        SpanOps;

    static QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w)
    {
        return MmxBlend(s, d, MmxSpread(w));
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
    RegisterClassTable(this);
}

CQuimbrelPMMX::~CQuimbrelPMMX() {}
