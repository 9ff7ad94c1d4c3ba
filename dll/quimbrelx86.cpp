// The portable kernels: 32-bit integer primitives, the per-pixel operations
// built from them, and the policy that hands them to CQuimbrelKernels.
#include "quimbrelx86.h"

#include "debug.h"
#include "kernelmethods.h"
#include "weights.h"

// Primitives.

// The source's half of a weighted blend, s times x in two masked halves:
// a constant colour forms it once.
struct X86Share
{
    DWORD p, q;
};

inline X86Share X86SourceShare(QUIMBRELCOLOR s, DWORD x)
{
    return { (s & 0x00FF00FFu) * x, (s & 0xFF00FF00u) * x };
}

// (s * x + d * (256 - x)) >> 8 in blue, green and red, two channels to a
// multiplication, with y = 256 - x. No sum exceeds 65280, so none carries
// into its neighbour; the alpha products run off the top of q and the
// alpha byte comes out 0.
inline QUIMBRELCOLOR X86BlendShare(X86Share s, QUIMBRELCOLOR d, DWORD y)
{
    const DWORD p = s.p + (d & 0x00FF00FFu) * y;
    const DWORD q = s.q + (d & 0xFF00FF00u) * y;
    return ((p & 0xFF00FF00u) | (q & 0x00FF0000u)) >> 8;
}

inline QUIMBRELCOLOR X86Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD x)
{
    return X86BlendShare(X86SourceShare(s, x), d, 256 - x);
}

// (s * c) >> 8 in blue, green and red; alpha 0.
inline QUIMBRELCOLOR X86Scale(QUIMBRELCOLOR s, DWORD c)
{
    const DWORD p = ((s & 0x00FF00FFu) * c) & 0xFF00FF00u;
    const DWORD q = ((s & 0xFF00FF00u) * c) & 0x00FF0000u;
    return (p | q) >> 8;
}

// 0xFF in each colour byte where a + b carries out of it, else 0. Bits 8,
// 16 and 24 of t are the carries out of blue, green and red; adding 0x7F to
// a carry and flipping the low seven bits back makes it a byte of ones.
inline DWORD X86CarryMask(DWORD a, DWORD b)
{
    const DWORD t = (((a & b) << 1) + ((a ^ b) & 0xFEFEFEFEu)) & 0x01010100u;
    return ((t >> 8) + 0x7F7F7F7Fu) ^ 0x7F7F7F7Fu;
}

// min(d + v, 255) in the colour bytes; the alpha bytes add modulo 256.
inline QUIMBRELCOLOR X86AddSaturate(QUIMBRELCOLOR v, QUIMBRELCOLOR d)
{
    const DWORD m = X86CarryMask(v, d);
    return ((v + d) - m) | m;
}

// max(d - v, 0) in the colour bytes; the alpha bytes subtract modulo 256.
// v + ~d carries out of a byte exactly where v > d.
inline QUIMBRELCOLOR X86SubSaturate(QUIMBRELCOLOR v, QUIMBRELCOLOR d)
{
    const DWORD m = X86CarryMask(v, ~d);
    return (d | m) - (v | m);
}

// L = (77 R + 151 G + 28 B) >> 8, red and blue in one 32 x 32 -> 64-bit
// product: 28 B stays in the low 16 bits, and what the lower terms carry
// into the high word never reaches past its low byte, so the high word
// shifted by 8 is exactly 77 R.
inline DWORD X86Luminance(QUIMBRELCOLOR p)
{
    const ULONGLONG rb = (ULONGLONG)(p & 0x00FF00FFu) * 0x4D00001Cu;
    return (((DWORD)rb & 0xFFFFu) + (DWORD)(rb >> 40) + ((p >> 8) & 0xFFu) * 151) >> 8;
}

// The blends. Where they blend they write alpha 0; where they add or
// subtract they let the alpha byte wrap (unscaled) or keep it (scaled).
// Each gives the plain walk a Span of whole rows beside its single step.

// Gives an operation with Apply(s, d), the new destination pixel, its
// single step and a Span whose loop the compiler may vectorise (the walk
// hands it runs that do not overlap); two pixels a turn, which a 32-bit
// target keeps apart in its registers.
template <class Op>
struct X86Pixels
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = static_cast<const Op &>(*this).Apply(src, *pDst);
    }
    // The walks hand a Span only runs that lie apart from their destination.
    void Span(QUIMBRELCOLOR *__restrict pDst, const QUIMBRELCOLOR *__restrict pSrc, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        for (; n >= 2; n -= 2, pDst += 2, pSrc += 2) {
            pDst[0] = op.Apply(pSrc[0], pDst[0]);
            pDst[1] = op.Apply(pSrc[1], pDst[1]);
        }
        if (n)
            *pDst = op.Apply(*pSrc, *pDst);
    }
};

struct X86AlphaBlendOp : X86Pixels<X86AlphaBlendOp>
{
    DWORD m_Weight;
    explicit X86AlphaBlendOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return X86Blend(s, d, m_Weight); }
};

struct X86ColorKeyAlphaBlendOp : X86Pixels<X86ColorKeyAlphaBlendOp>
{
    QUIMBRELCOLOR m_Key;
    DWORD m_Weight;
    X86ColorKeyAlphaBlendOp(QUIMBRELCOLOR key, BYTE alpha) : m_Key(key), m_Weight(Weight(alpha)) {}
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return s != m_Key ? X86Blend(s, d, m_Weight) : d; }
};

// Saturate is X86AddSaturate or X86SubSaturate: the source added or taken
// away as it is, or scaled by the weight of the constant alpha.
template <QUIMBRELCOLOR (*Saturate)(QUIMBRELCOLOR, QUIMBRELCOLOR)>
struct X86SaturateOp : X86Pixels<X86SaturateOp<Saturate>>
{
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return Saturate(s, d); }
};

template <QUIMBRELCOLOR (*Saturate)(QUIMBRELCOLOR, QUIMBRELCOLOR)>
struct X86SaturateScaledOp : X86Pixels<X86SaturateScaledOp<Saturate>>
{
    DWORD m_Weight;
    explicit X86SaturateScaledOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return Saturate(X86Scale(s, m_Weight), d); }
};

// The operations by the source's alpha. Sprites are mostly runs of alpha
// 255 or 0, where the result needs no multiplication: the Span tests four
// pixels at once and gives four opaque ones Opaque(s, d) and four clear
// ones Clear(d) (nothing at all when Clear leaves d as it is); other pixels
// take Apply(s, d). Opaque and clear fours are loops of their own that end
// on the first other four, so that the compiler keeps them apart instead of
// forming all three results.
template <class Op>
struct X86OpaqueClearSpan : X86Pixels<Op>
{
    static bool Opaque4(const QUIMBRELCOLOR *p) { return (p[0] & p[1] & p[2] & p[3]) >= 0xFF000000u; }
    static bool Clear4(const QUIMBRELCOLOR *p) { return (p[0] | p[1] | p[2] | p[3]) < 0x01000000u; }

    void Span(QUIMBRELCOLOR *__restrict pDst, const QUIMBRELCOLOR *__restrict pSrc, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        while (n >= 4) {
            if (Opaque4(pSrc)) {
                do {
                    for (int i = 0; i < 4; ++i)
                        pDst[i] = op.Opaque(pSrc[i], pDst[i]);
                    pDst += 4;
                    pSrc += 4;
                    n -= 4;
                } while (n >= 4 && Opaque4(pSrc));
            } else if (Clear4(pSrc)) {
                do {
                    if (!Op::kKeepsClear)
                        for (int i = 0; i < 4; ++i)
                            pDst[i] = op.Clear(pDst[i]);
                    pDst += 4;
                    pSrc += 4;
                    n -= 4;
                } while (n >= 4 && Clear4(pSrc));
            } else {
                for (int i = 0; i < 4; ++i)
                    pDst[i] = op.Apply(pSrc[i], pDst[i]);
                pDst += 4;
                pSrc += 4;
                n -= 4;
            }
        }
        for (; n > 0; --n)
            op(pDst++, *pSrc++);
    }
};

// The blend by weight 0 gives the destination's colour with alpha 0, and
// by 256 the source's.
inline QUIMBRELCOLOR X86Colour(QUIMBRELCOLOR c)
{
    return c & 0x00FFFFFFu;
}

struct X86AlphaChannelOp : X86OpaqueClearSpan<X86AlphaChannelOp>
{
    static const bool kKeepsClear = false;
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return X86Blend(s, d, AlphaWeight(s)); }
    QUIMBRELCOLOR Opaque(QUIMBRELCOLOR s, QUIMBRELCOLOR) const { return X86Colour(s); }
    QUIMBRELCOLOR Clear(QUIMBRELCOLOR d) const { return X86Colour(d); }
};

// Alpha 255 gives the constant weight itself.
struct X86AlphaChannelAlphaBlendOp : X86OpaqueClearSpan<X86AlphaChannelAlphaBlendOp>
{
    static const bool kKeepsClear = false;
    DWORD m_Weight;
    explicit X86AlphaChannelAlphaBlendOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const
    {
        return X86Blend(s, d, CombinedWeight(AlphaWeight(s), m_Weight));
    }
    QUIMBRELCOLOR Opaque(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return X86Blend(s, d, m_Weight); }
    QUIMBRELCOLOR Clear(QUIMBRELCOLOR d) const { return X86Colour(d); }
};

// The mask operations copy the source whole where it weighs 256 and leave
// the destination where it weighs 0. The blend gives the colour of either
// there, so only the alpha byte is chosen, by masks rather than branches:
// four pixels then take one path, which the compiler may vectorise.
inline QUIMBRELCOLOR X86MaskBlend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w)
{
    const DWORD whole = 0u - (w >> 8), none = (DWORD)((LONG)(w - 1) >> 31);
    return X86Blend(s, d, w) | (((s & whole) | (d & none)) & 0xFF000000u);
}

struct X86AlphaChannelMaskOp : X86OpaqueClearSpan<X86AlphaChannelMaskOp>
{
    static const bool kKeepsClear = true;
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const
    {
        return X86MaskBlend(s, d, AlphaWeight(s));
    }
    QUIMBRELCOLOR Opaque(QUIMBRELCOLOR s, QUIMBRELCOLOR) const { return s; }
    QUIMBRELCOLOR Clear(QUIMBRELCOLOR d) const { return d; }
};

struct X86AlphaChannelMaskAlphaBlendOp : X86OpaqueClearSpan<X86AlphaChannelMaskAlphaBlendOp>
{
    static const bool kKeepsClear = true;
    DWORD m_Weight;
    explicit X86AlphaChannelMaskAlphaBlendOp(BYTE alpha) : m_Weight(Weight(alpha)) {}
    QUIMBRELCOLOR Apply(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const
    {
        return X86MaskBlend(s, d, CombinedWeight(AlphaWeight(s), m_Weight));
    }
    QUIMBRELCOLOR Opaque(QUIMBRELCOLOR s, QUIMBRELCOLOR d) const { return X86MaskBlend(s, d, m_Weight); }
    QUIMBRELCOLOR Clear(QUIMBRELCOLOR d) const { return d; }
};

// The blended shapes: one pixel in place, and Row(p, n) for n of a row.

// The colour over the pixel by the weight of its own alpha byte.
struct X86ShapeAlphaOp : RowOfPixels<X86ShapeAlphaOp>
{
    X86Share m_Share;
    DWORD m_DstWeight;
    explicit X86ShapeAlphaOp(QUIMBRELCOLOR c)
        : m_Share(X86SourceShare(c, AlphaWeight(c))), m_DstWeight(256 - AlphaWeight(c))
    {
    }
    void operator()(QUIMBRELCOLOR *p) const { *p = X86BlendShare(m_Share, *p, m_DstWeight); }
};

// The addend: the colour itself, alpha too, at full strength; otherwise
// the colour scaled, alpha 0.
inline QUIMBRELCOLOR X86ShapeAddend(QUIMBRELCOLOR c)
{
    return c >> 24 == 255 ? c : X86Scale(c, AlphaWeight(c));
}

struct X86ShapeAddOp : RowOfPixels<X86ShapeAddOp>
{
    QUIMBRELCOLOR m_Addend;
    explicit X86ShapeAddOp(QUIMBRELCOLOR c) : m_Addend(X86ShapeAddend(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { *p = X86AddSaturate(m_Addend, *p); }
};

struct X86ShapeSubOp : RowOfPixels<X86ShapeSubOp>
{
    QUIMBRELCOLOR m_Addend;
    explicit X86ShapeSubOp(QUIMBRELCOLOR c) : m_Addend(X86ShapeAddend(c)) {}
    void operator()(QUIMBRELCOLOR *p) const { *p = X86SubSaturate(m_Addend, *p); }
};

// The filters.

// Mono and sepia: the table entry of the pixel's luminance blended over
// the pixel by the weight of the strength; at 256 the blend gives the entry
// exactly.
struct X86ToneOp : RowOfPixels<X86ToneOp>
{
    const QUIMBRELCOLOR *m_pTable;
    DWORD m_Weight;
    X86ToneOp(const QUIMBRELCOLOR *pTable, DWORD weight) : m_pTable(pTable), m_Weight(weight) {}
    void operator()(QUIMBRELCOLOR *p) const
    {
        const QUIMBRELCOLOR d = *p;
        *p = (d & 0xFF000000u) | X86Blend(m_pTable[X86Luminance(d)], d, m_Weight);
    }
};

// Brightness by a table of the new value of every old one.
struct X86BrightOp : RowOfPixels<X86BrightOp>
{
    BYTE m_New[256];
    explicit X86BrightOp(LONG k)
    {
        for (LONG v = 0; v < 256; ++v)
            m_New[v] = (BYTE)(v + k > 255 ? 255 : v + k < 0 ? 0 : v + k);
    }
    void operator()(QUIMBRELCOLOR *p) const
    {
        const QUIMBRELCOLOR d = *p;
        *p = (d & 0xFF000000u) | (QUIMBRELCOLOR)m_New[(d >> 16) & 0xFF] << 16 |
             (QUIMBRELCOLOR)m_New[(d >> 8) & 0xFF] << 8 | m_New[d & 0xFF];
    }
};

// The policy: which operation serves which kernel method (kernels.h).
struct X86Kernels
{
    typedef X86AlphaBlendOp AlphaBlendOp;
    typedef X86ColorKeyAlphaBlendOp ColorKeyAlphaBlendOp;
    typedef X86SaturateOp<X86AddSaturate> AddBlendOp;
    typedef X86SaturateScaledOp<X86AddSaturate> AddAlphaBlendOp;
    typedef X86SaturateOp<X86SubSaturate> SubBlendOp;
    typedef X86SaturateScaledOp<X86SubSaturate> SubAlphaBlendOp;
    typedef X86AlphaChannelOp AlphaChannelOp;
    typedef X86AlphaChannelAlphaBlendOp AlphaChannelAlphaBlendOp;
    typedef X86AlphaChannelMaskOp AlphaChannelMaskOp;
    typedef X86AlphaChannelMaskAlphaBlendOp AlphaChannelMaskAlphaBlendOp;
    // Every blend hands whole rows to its Span.
    typedef OpsWithSpan<AlphaBlendOp, ColorKeyAlphaBlendOp, AddBlendOp, AddAlphaBlendOp, SubBlendOp, SubAlphaBlendOp,
                        AlphaChannelOp, AlphaChannelAlphaBlendOp, AlphaChannelMaskOp, AlphaChannelMaskAlphaBlendOp>
        SpanOps;

    static QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w) { return X86Blend(s, d, w); }

    typedef X86ShapeAlphaOp ShapeAlphaOp;
    typedef X86ShapeAddOp ShapeAddOp;
    typedef X86ShapeSubOp ShapeSubOp;
    typedef X86ToneOp ToneOp;
    typedef X86BrightOp BrightOp;

    // Entry i is the tint's channels, each weighted, times i / 256.
    static void MakeTint(QUIMBRELCOLOR *pTint, QUIMBRELCOLOR c)
    {
        const DWORD b = Weight(c & 0xFF), g = Weight((c >> 8) & 0xFF), r = Weight((c >> 16) & 0xFF);
        for (DWORD i = 0; i < 256; ++i)
            pTint[i] = ((i * r) >> 8) << 16 | ((i * g) >> 8) << 8 | ((i * b) >> 8);
    }

    // Nothing to put back after a walk.
    struct WalkScope
    {
        WalkScope() {}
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

template class CQuimbrelKernels<X86Kernels>;

CQuimbrelX86::CQuimbrelX86()
{
    RegisterClassTable(this);
}

CQuimbrelX86::~CQuimbrelX86() {}
