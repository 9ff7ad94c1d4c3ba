#include "heldsizes.h"

bool held::PixelBlockSize(LONGLONG nWidth, LONGLONG nHeight, LONGLONG nBitCount, DWORD *pStride, DWORD *pBytes)
{
    if (nWidth < 1 || nHeight < 1 || nBitCount < 1 || nWidth * nHeight > 0x7FFFFFFF / 4)
        return false;
    // Both factors are below 2^31 and 2^16, so the product stays far inside 63 bits.
    LONGLONG nStride = (nWidth * nBitCount + 31) / 32 * 4;
    if (nStride > 0x7FFFFFFF / nHeight)
        return false;
    *pStride = (DWORD)nStride;
    *pBytes = (DWORD)(nStride * nHeight);
    return true;
}

DWORD held::PaletteOffset(DWORD biSize)
{
    return biSize >= INFO_SIZE && biSize <= MAX_INFO_SIZE ? biSize : (DWORD)INFO_SIZE;
}
