// Per-pixel operations of the portable implementation and the plain blits:
// small function objects op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const,
// plugged into the walks. Constant parameters are fixed at construction.
#ifndef QUIMBREL_PIXELOPS_H
#define QUIMBREL_PIXELOPS_H

#include <cstring>

#include "quimbrel.h"

// 0..255 onto 0..256: 255 must give the full weight, so 128 is skipped.
inline DWORD Weight(DWORD v)
{
    return v + (v >> 7);
}

// The weight of a source pixel's alpha byte.
inline DWORD AlphaWeight(QUIMBRELCOLOR s)
{
    return (s >> 24) + (s >> 31);
}

// (s * x + d * (256 - x)) >> 8 in blue, green and red, two channels to a
// multiplication. No sum exceeds 65280, so none carries into its neighbour;
// the alpha products run off the top of q and the alpha byte comes out 0.
inline QUIMBRELCOLOR X86Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD x)
{
    const DWORD y = 256 - x;
    const DWORD p = (s & 0x00FF00FFu) * x + (d & 0x00FF00FFu) * y;
    const DWORD q = (s & 0xFF00FF00u) * x + (d & 0xFF00FF00u) * y;
    return ((p & 0xFF00FF00u) | (q & 0x00FF0000u)) >> 8;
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

// Plain blits, shared by both implementations.

struct CopyOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const { *pDst = src; }
    // A run that does not overlap its source, at the speed of memcpy.
    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        memcpy(pDst, pSrc, (size_t)n * sizeof(QUIMBRELCOLOR));
    }
};

struct ColorKeyCopyOp
{
    QUIMBRELCOLOR m_Key;
    explicit ColorKeyCopyOp(QUIMBRELCOLOR key) : m_Key(key) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = src;
    }
};

// One byte of the source becomes the destination's alpha.
template <int Shift>
struct ChannelToAlphaOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = (*pDst & 0x00FFFFFFu) | (((src >> Shift) & 0xFF) << 24);
    }
};
typedef ChannelToAlphaOp<16> RToAlphaOp;
typedef ChannelToAlphaOp<8> GToAlphaOp;
typedef ChannelToAlphaOp<0> BToAlphaOp;
typedef ChannelToAlphaOp<24> AlphaToAlphaOp;

// The mean of blue, green and red: (sum * 0x5555 + 0x1999) >> 16 is sum / 3
// truncated for every sum up to 765.
struct RGBToAlphaOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD sum = (src & 0xFF) + ((src >> 8) & 0xFF) + ((src >> 16) & 0xFF);
        *pDst = (*pDst & 0x00FFFFFFu) | (((sum * 0x5555 + 0x1999) >> 16) << 24);
    }
};

struct ColorKeyToColorOp
{
    QUIMBRELCOLOR m_Key, m_Color;
    ColorKeyToColorOp(QUIMBRELCOLOR key, QUIMBRELCOLOR color) : m_Key(key), m_Color(color) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src == m_Key)
            *pDst = m_Color;
    }
};

// The portable blends. Where they blend they write alpha 0; where they add
// or subtract they let the alpha byte wrap (unscaled) or keep it (scaled).

struct X86AlphaBlendOp
{
    DWORD m_c;
    explicit X86AlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const { *pDst = X86Blend(src, *pDst, m_c); }
};

struct X86ColorKeyAlphaBlendOp
{
    QUIMBRELCOLOR m_Key;
    DWORD m_c;
    X86ColorKeyAlphaBlendOp(QUIMBRELCOLOR key, BYTE alpha) : m_Key(key), m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = X86Blend(src, *pDst, m_c);
    }
};

struct X86AddBlendOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const { *pDst = X86AddSaturate(src, *pDst); }
};

struct X86AddAlphaBlendOp
{
    DWORD m_c;
    explicit X86AddAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = X86AddSaturate(X86Scale(src, m_c), *pDst);
    }
};

struct X86SubBlendOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const { *pDst = X86SubSaturate(src, *pDst); }
};

struct X86SubAlphaBlendOp
{
    DWORD m_c;
    explicit X86SubAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = X86SubSaturate(X86Scale(src, m_c), *pDst);
    }
};

struct X86AlphaChannelOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = X86Blend(src, *pDst, AlphaWeight(src));
    }
};

struct X86AlphaChannelAlphaBlendOp
{
    DWORD m_c;
    explicit X86AlphaChannelAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        *pDst = X86Blend(src, *pDst, (AlphaWeight(src) * m_c) >> 8);
    }
};

struct X86AlphaChannelMaskOp
{
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD sA = src >> 24;
        if (sA == 255)
            *pDst = src;
        else if (sA)
            *pDst = X86Blend(src, *pDst, AlphaWeight(src));
    }
};

struct X86AlphaChannelMaskAlphaBlendOp
{
    DWORD m_c;
    explicit X86AlphaChannelMaskAlphaBlendOp(BYTE alpha) : m_c(Weight(alpha)) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD w = (AlphaWeight(src) * m_c) >> 8;
        if (w == 256)
            *pDst = src;
        else if (w)
            *pDst = X86Blend(src, *pDst, w);
    }
};

#endif
