// The bit layouts of the PIXELFORMAT codes: the one description that the
// loader packs pixels by (CopyPixels) and the saver unpacks them by
// (ConvertImage). A pixel is a little-endian value of its bytes, and a
// channel of n bits holds the top n bits of its byte. An X code has the
// layout of its A twin, with unused bits where the alpha bits are: the
// loader writes 0 there for a pixel without an alpha of its own, and the
// saver reads them back as alpha.
#ifndef QUIMBREL_PIXELFORMAT_H
#define QUIMBREL_PIXELFORMAT_H

#include "quimbrel.h"

// A channel: Count bits from bit Low up; no bits, the layout has no such
// channel.
template <int Count, int Low>
struct Bits
{
    static const int kCount = Count;
    static const int kLow = Low;
};
typedef Bits<0, 0> NoBits;

// ImpliedAlpha: what the loader gives a pixel without an alpha of its own.
template <int Bytes, class A, class R, class G, class B, BYTE ImpliedAlpha = 0xFF>
struct PackedLayout
{
    static const int kBytes = Bytes;
    static const bool kIndexed = false;
    static const BYTE kImpliedAlpha = ImpliedAlpha;
    typedef A Alpha;
    typedef R Red;
    typedef G Green;
    typedef B Blue;
};

// An index into a palette of 256 entries of blue, green, red, reserved.
struct IndexedLayout
{
    static const int kBytes = 1;
    static const bool kIndexed = true;
};

//                   bytes alpha        red          green       blue        implied alpha
typedef PackedLayout<3, NoBits,      Bits<8, 16>, Bits<8, 8>, Bits<8, 0>>       LayoutR8G8B8;
typedef PackedLayout<4, Bits<8, 24>, Bits<8, 16>, Bits<8, 8>, Bits<8, 0>>       LayoutA8R8G8B8;
typedef PackedLayout<4, Bits<8, 24>, Bits<8, 16>, Bits<8, 8>, Bits<8, 0>, 0x00> LayoutX8R8G8B8;
typedef PackedLayout<2, NoBits,      Bits<5, 11>, Bits<6, 5>, Bits<5, 0>>       LayoutR5G6B5;
typedef PackedLayout<2, Bits<1, 15>, Bits<5, 10>, Bits<5, 5>, Bits<5, 0>, 0x00> LayoutX1R5G5B5;
typedef PackedLayout<2, Bits<1, 15>, Bits<5, 10>, Bits<5, 5>, Bits<5, 0>>       LayoutA1R5G5B5;
typedef PackedLayout<2, Bits<4, 12>, Bits<4, 8>,  Bits<4, 4>, Bits<4, 0>>       LayoutA4R4G4B4;
typedef PackedLayout<1, NoBits,      Bits<3, 5>,  Bits<3, 2>, Bits<2, 0>>       LayoutR3G3B2;
typedef PackedLayout<2, Bits<8, 8>,  Bits<3, 5>,  Bits<3, 2>, Bits<2, 0>>       LayoutA8R3G3B2;
typedef PackedLayout<2, Bits<4, 12>, Bits<4, 8>,  Bits<4, 4>, Bits<4, 0>, 0x00> LayoutX4R4G4B4;
typedef IndexedLayout LayoutP8;

// f(layout) with the layout of code, and what f returns; for a value that is
// no code, what the return type's value initialisation gives (0, false).
template <class F>
auto WithPixelLayout(LONG code, F f) -> decltype(f(LayoutA8R8G8B8()))
{
    switch (code) {
    case PIXFMT_R8G8B8:   return f(LayoutR8G8B8());
    case PIXFMT_A8R8G8B8: return f(LayoutA8R8G8B8());
    case PIXFMT_X8R8G8B8: return f(LayoutX8R8G8B8());
    case PIXFMT_R5G6B5:   return f(LayoutR5G6B5());
    case PIXFMT_X1R5G5B5: return f(LayoutX1R5G5B5());
    case PIXFMT_A1R5G5B5: return f(LayoutA1R5G5B5());
    case PIXFMT_A4R4G4B4: return f(LayoutA4R4G4B4());
    case PIXFMT_R3G3B2:   return f(LayoutR3G3B2());
    case PIXFMT_A8R3G3B2: return f(LayoutA8R3G3B2());
    case PIXFMT_X4R4G4B4: return f(LayoutX4R4G4B4());
    case PIXFMT_P8:       return f(LayoutP8());
    }
    return decltype(f(LayoutA8R8G8B8()))();
}

inline bool IsPixelFormat(LONG code)
{
    return WithPixelLayout(code, [](auto) { return true; });
}

// Packing: the top bits of each channel's byte, in their place. Byte I of
// the pixel is formed from the channels that reach into it alone, so that
// a layout of whole bytes is stored byte by byte.
template <class C, int I>
inline DWORD PackChannel(BYTE v)
{
    if constexpr (C::kCount == 0 || C::kLow >= 8 * (I + 1) || C::kLow + C::kCount <= 8 * I)
        return 0;
    else
        return ((DWORD)(v >> (8 - C::kCount)) << C::kLow) >> 8 * I;
}

template <class L, int I>
inline void PackByte(BYTE *p, BYTE a, BYTE r, BYTE g, BYTE b)
{
    if constexpr (I < L::kBytes) {
        p[I] = (BYTE)(PackChannel<typename L::Alpha, I>(a) | PackChannel<typename L::Red, I>(r) |
                      PackChannel<typename L::Green, I>(g) | PackChannel<typename L::Blue, I>(b));
        PackByte<L, I + 1>(p, a, r, g, b);
    }
}

template <class L>
inline void PackPixel(BYTE *p, BYTE a, BYTE r, BYTE g, BYTE b)
{
    PackByte<L, 0>(p, a, r, g, b);
}

// A little-endian value of Bytes bytes.
template <int Bytes>
inline DWORD LoadLe(const BYTE *p)
{
    DWORD v = p[0];
    if constexpr (Bytes > 1)
        v |= (DWORD)p[1] << 8;
    if constexpr (Bytes > 2)
        v |= (DWORD)p[2] << 16;
    if constexpr (Bytes > 3)
        v |= (DWORD)p[3] << 24;
    return v;
}

// Unpacking: a channel of k bits becomes the byte v * 255 / (2^k - 1),
// truncated; a channel the layout lacks reads 255.
class ChannelExpansion
{
public:
    ChannelExpansion()
    {
        for (int k = 1; k <= 6; ++k)
            for (int v = 0; v < 1 << k; ++v)
                m_Byte[k][v] = (BYTE)(v * 255 / ((1 << k) - 1));
    }

    // Channel C of the pixel as a byte at bit At of the result. A channel
    // of 8 bits is moved rather than taken apart, so that a layout that
    // already is 0xAARRGGBB comes through whole.
    template <class C, int At>
    DWORD Expand(DWORD pixel) const
    {
        if constexpr (C::kCount == 0)
            return 0xFFu << At;
        else if constexpr (C::kCount == 8 && At >= C::kLow)
            return pixel << (At - C::kLow) & 0xFFu << At;
        else if constexpr (C::kCount == 8)
            return pixel >> (C::kLow - At) & 0xFFu << At;
        else
            return (DWORD)m_Byte[C::kCount][(pixel >> C::kLow) & ((1u << C::kCount) - 1)] << At;
    }

private:
    BYTE m_Byte[7][64];  // [k][v] for channels of 1 to 6 bits
};

// The pixel at p as 0xAARRGGBB.
template <class L>
inline DWORD UnpackPixel(const BYTE *p, const ChannelExpansion &x)
{
    const DWORD v = LoadLe<L::kBytes>(p);
    return x.Expand<typename L::Alpha, 24>(v) | x.Expand<typename L::Red, 16>(v) |
           x.Expand<typename L::Green, 8>(v) | x.Expand<typename L::Blue, 0>(v);
}

#endif
