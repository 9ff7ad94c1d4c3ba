// The per-pixel operations of the buffer's own blits and rotations, which
// both implementation classes share: op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR
// src) const, plugged into the walks.
#ifndef QUIMBREL_BLTOPS_H
#define QUIMBREL_BLTOPS_H

#include <cstring>

#include "quimbrel.h"

struct CopyOp
{
    static constexpr bool kCopiesSource = true;
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const { *pDst = src; }
    // A run that does not overlap its source, at the speed of memcpy.
    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        memcpy(pDst, pSrc, (size_t)n * sizeof(QUIMBRELCOLOR));
    }
};

// A run writes every pixel, a keyed one with the value it had: a select
// the compiler can carry out on several pixels at once.
struct ColorKeyCopyOp
{
    QUIMBRELCOLOR m_Key;
    explicit ColorKeyCopyOp(QUIMBRELCOLOR key) : m_Key(key) {}
    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        if (src != m_Key)
            *pDst = src;
    }
    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        const QUIMBRELCOLOR key = m_Key;
        for (LONG i = 0; i < n; ++i)
            pDst[i] = pSrc[i] != key ? pSrc[i] : pDst[i];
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
    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const
    {
        const QUIMBRELCOLOR key = m_Key, color = m_Color;
        for (LONG i = 0; i < n; ++i)
            pDst[i] = pSrc[i] == key ? color : pDst[i];
    }
};

#endif
