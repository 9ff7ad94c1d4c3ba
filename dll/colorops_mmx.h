// The MMX kernels of the rule transitions, the blended shapes and the
// filters, gathered in MmxKernels; alike in shape to colorops.h. As in
// pixelops_mmx.h the operations keep integers and form their MMX words
// inside the walk, and the drivers call MmxKernels::Done() after it.
#ifndef QUIMBREL_COLOROPS_MMX_H
#define QUIMBREL_COLOROPS_MMX_H

#include "colorops.h"
#include "pixelops_mmx.h"
#include "rulescan.h"

inline __m64 MmxWords(DWORD w3, DWORD w2, DWORD w1, DWORD w0)
{
    return _mm_set_pi16((short)w3, (short)w2, (short)w1, (short)w0);
}

// Two pixels from their four bytes' words, each shifted down by 8.
inline __m64 MmxPackSums(__m64 lo, __m64 hi)
{
    return _mm_packs_pu16(_mm_srli_pi16(lo, 8), _mm_srli_pi16(hi, 8));
}

// (C * a + d * (256 - a)) >> 8 in all four bytes, with C * a formed once
// per run; two pixels to a step, an odd first one on its own.
struct MmxShapeAlphaOp
{
    QUIMBRELCOLOR m_c;
    DWORD m_a;
    explicit MmxShapeAlphaOp(QUIMBRELCOLOR c) : m_c(c), m_a(AlphaWeight(c)) {}
    static bool LeavesAll(QUIMBRELCOLOR) { return false; }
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

// (C * a) >> 8 in all four bytes, formed without MMX.
inline QUIMBRELCOLOR MmxShapeAddend(QUIMBRELCOLOR c)
{
    const DWORD a = AlphaWeight(c);
    return X86Scale(c, a) | (((c >> 24) * a) >> 8) << 24;
}

// Saturating add or subtract of the addend in all four bytes, two pixels
// to a step.
template <bool Add>
struct MmxShapeAddSubOp
{
    QUIMBRELCOLOR m_k;
    explicit MmxShapeAddSubOp(QUIMBRELCOLOR c) : m_k(MmxShapeAddend(c)) {}
    static bool LeavesAll(QUIMBRELCOLOR c) { return AddsNothing(c); }
    static __m64 Apply(__m64 d, __m64 k) { return Add ? _mm_adds_pu8(d, k) : _mm_subs_pu8(d, k); }
    void operator()(QUIMBRELCOLOR *p) const { Run(p, 1); }
    void Run(QUIMBRELCOLOR *p, LONG n) const
    {
        const __m64 k = _mm_set1_pi32((int)m_k);
        if (n & 1) {
            *p = (QUIMBRELCOLOR)_mm_cvtsi64_si32(Apply(_mm_cvtsi32_si64((int)*p), k));
            ++p;
        }
        for (n >>= 1; n > 0; --n, p += 2)
            MmxStore2(p, Apply(MmxLoad2(p), k));
    }
};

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

struct MmxKernels
{
    static QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w)
    {
        return MmxBlend(s, d, MmxSpread(w), MmxSpread(256 - w));
    }

    typedef MmxShapeAlphaOp AlphaOp;
    typedef MmxShapeAddSubOp<true> AddOp;
    typedef MmxShapeAddSubOp<false> SubOp;
    typedef MmxToneOp ToneOp;
    typedef MmxBrightOp BrightOp;

    // The grey table's words times the weighted channels {0, R', G', B'}.
    static void MakeTint(QUIMBRELCOLOR *pTint, QUIMBRELCOLOR c)
    {
        const __m64 w = MmxWords(0, Weight((c >> 16) & 0xFF), Weight((c >> 8) & 0xFF), Weight(c & 0xFF));
        for (int i = 0; i < 256; ++i)
            pTint[i] = MmxPack(_mm_srli_pi16(_mm_mullo_pi16(MmxUnpack(g_GrayTable[i]), w), 8));
    }

    static void Done() { _mm_empty(); }
};

#endif
