// The 40-byte header of an uncompressed DIB, as the held pictures and the
// buffers' sections use it. A negative height means top-down rows.
#ifndef QUIMBREL_DIBHEADER_H
#define QUIMBREL_DIBHEADER_H

#include <windows.h>
#include <cstring>

// BMP files start with the 14-byte file header, the info header after it;
// both are read and written as they lie in the file.
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "DIB info header");

// bfType: the bytes "BM".
enum { BMP_FILE_TYPE = 0x4D42 };

inline BITMAPINFOHEADER MakeInfoHeader(LONG nWidth, LONG nHeight, WORD nBitCount, DWORD nSizeImage)
{
    BITMAPINFOHEADER bih;
    memset(&bih, 0, sizeof(bih));
    bih.biSize = sizeof(bih);
    bih.biWidth = nWidth;
    bih.biHeight = nHeight;
    bih.biPlanes = 1;
    bih.biBitCount = nBitCount;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = nSizeImage;
    return bih;
}

// Writes the header at the start of a held picture's header block.
inline void FillInfoHeader(BYTE *p, LONG nWidth, LONG nHeight, WORD nBitCount, DWORD nSizeImage)
{
    BITMAPINFOHEADER bih = MakeInfoHeader(nWidth, nHeight, nBitCount, nSizeImage);
    memcpy(p, &bih, sizeof(bih));
}

#endif
