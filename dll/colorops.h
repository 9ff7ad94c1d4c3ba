// The portable kernels of the rule transitions, the blended shapes and the
// filters, gathered in X86Kernels for the drivers of transwalk.h and
// shapes.h. Shape and filter operations change one pixel in place:
// op(QUIMBRELCOLOR *p) const, and Run(p, n) for a row of n pixels.
#ifndef QUIMBREL_COLOROPS_H
#define QUIMBREL_COLOROPS_H

#include "pixelops.h"

// Run() for an operation that only knows single pixels.
template <class Op>
struct PixelRuns
{
    void Run(QUIMBRELCOLOR *p, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        for (; n > 0; --n)
            op(p++);
    }
};

// The Add and Sub shapes draw nothing for a colour without strength or
// without colour.
inline bool AddsNothing(QUIMBRELCOLOR c)
{
    return !(c >> 24) || !(c & 0x00FFFFFFu);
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

// The colour over the pixel by the weight of its own alpha byte.
struct X86ShapeAlphaOp : PixelRuns<X86ShapeAlphaOp>
{
    X86Share m_Share;
    DWORD m_y;
    explicit X86ShapeAlphaOp(QUIMBRELCOLOR c)
        : m_Share(X86SourceShare(c, AlphaWeight(c))), m_y(256 - AlphaWeight(c))
    {
    }
    static bool LeavesAll(QUIMBRELCOLOR) { return false; }
    void operator()(QUIMBRELCOLOR *p) const { *p = X86BlendShare(m_Share, *p, m_y); }
};

// The addend: the colour itself, alpha too, at full strength; otherwise
// the colour scaled, alpha 0.
inline QUIMBRELCOLOR X86ShapeAddend(QUIMBRELCOLOR c)
{
    return c >> 24 == 255 ? c : X86Scale(c, AlphaWeight(c));
}

struct X86ShapeAddOp : PixelRuns<X86ShapeAddOp>
{
    QUIMBRELCOLOR m_k;
    explicit X86ShapeAddOp(QUIMBRELCOLOR c) : m_k(X86ShapeAddend(c)) {}
    static bool LeavesAll(QUIMBRELCOLOR c) { return AddsNothing(c); }
    void operator()(QUIMBRELCOLOR *p) const { *p = X86AddSaturate(m_k, *p); }
};

struct X86ShapeSubOp : PixelRuns<X86ShapeSubOp>
{
    QUIMBRELCOLOR m_k;
    explicit X86ShapeSubOp(QUIMBRELCOLOR c) : m_k(X86ShapeAddend(c)) {}
    static bool LeavesAll(QUIMBRELCOLOR c) { return AddsNothing(c); }
    void operator()(QUIMBRELCOLOR *p) const { *p = X86SubSaturate(m_k, *p); }
};

// Mono and sepia: the table entry of the pixel's luminance blended over
// the pixel by the weight s; at 256 the blend gives the entry exactly.
struct X86ToneOp : PixelRuns<X86ToneOp>
{
    const QUIMBRELCOLOR *m_pTable;
    DWORD m_s;
    X86ToneOp(const QUIMBRELCOLOR *pTable, DWORD s) : m_pTable(pTable), m_s(s) {}
    void operator()(QUIMBRELCOLOR *p) const
    {
        const QUIMBRELCOLOR d = *p;
        *p = (d & 0xFF000000u) | X86Blend(m_pTable[X86Luminance(d)], d, m_s);
    }
};

// Brightness by a table of the new value of every old one.
struct X86BrightOp : PixelRuns<X86BrightOp>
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

struct X86Kernels
{
    // The transitions' blend for a weight of 1 to 255.
    static QUIMBRELCOLOR Blend(QUIMBRELCOLOR s, QUIMBRELCOLOR d, DWORD w) { return X86Blend(s, d, w); }

    typedef X86ShapeAlphaOp AlphaOp;
    typedef X86ShapeAddOp AddOp;
    typedef X86ShapeSubOp SubOp;
    typedef X86ToneOp ToneOp;
    typedef X86BrightOp BrightOp;

    // Entry i is the tint's channels, each weighted, times i / 256.
    static void MakeTint(QUIMBRELCOLOR *pTint, QUIMBRELCOLOR c)
    {
        const DWORD b = Weight(c & 0xFF), g = Weight((c >> 8) & 0xFF), r = Weight((c >> 16) & 0xFF);
        for (DWORD i = 0; i < 256; ++i)
            pTint[i] = ((i * r) >> 8) << 16 | ((i * g) >> 8) << 8 | ((i * b) >> 8);
    }

    // After a walk: nothing to put back.
    static void Done() {}
};

#endif
