#include "graphicsaver.h"

#include <cstring>

#include "file.h"

namespace {
inline void Put16(BYTE *p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

inline void Put32(BYTE *p, DWORD v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

bool WriteAll(CFile &file, const void *p, size_t n)
{
    return n == 0 || file.Write(p, 1, n) == n;
}

long PixelBits(long nFormat)
{
    switch (nFormat) {
    case PIXFMT_P8:
        return 8;
    case PIXFMT_R8G8B8:
        return 24;
    }
    return 32;
}

// A text field of the TGA extension area: the text, spaces up to the
// field's last byte, and a NUL there.
void PutText(BYTE *p, size_t nField, const char *psz)
{
    size_t n = strlen(psz);
    if (n > nField - 1)
        n = nField - 1;
    memcpy(p, psz, n);
    memset(p + n, ' ', nField - 1 - n);
    p[nField - 1] = '\0';
}

enum {
    BMP_FILE_HEADER = 14,
    BMP_INFO_HEADER = 40,
    BMP_PALETTE = 256 * 4,
    TGA_HEADER = 18,
    TGA_COLOR_MAP = 256 * 3,
    TGA_EXTENSION = 495,
    TGA_FOOTER = 26,
};
}

bool CGraphicSaver::WriteBmp(CFile &file, IMAGEDESC *pImage)
{
    const DWORD nOffset = BMP_FILE_HEADER + BMP_INFO_HEADER + (pImage->pPalette ? BMP_PALETTE : 0);
    BYTE fileHeader[BMP_FILE_HEADER] = {};
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    Put32(fileHeader + 2, pImage->nSizeImage + nOffset);
    Put32(fileHeader + 10, nOffset);

    BYTE infoHeader[BMP_INFO_HEADER] = {};
    Put32(infoHeader + 0, BMP_INFO_HEADER);
    Put32(infoHeader + 4, (DWORD)pImage->nWidth);
    Put32(infoHeader + 8, (DWORD)pImage->nHeight);
    Put16(infoHeader + 12, 1);
    Put16(infoHeader + 14, (DWORD)PixelBits(pImage->nFormat));
    Put32(infoHeader + 20, pImage->nSizeImage);

    return WriteAll(file, fileHeader, sizeof(fileHeader))
        && WriteAll(file, infoHeader, sizeof(infoHeader))
        && (!pImage->pPalette || WriteAll(file, pImage->pPalette, BMP_PALETTE))
        && WriteAll(file, pImage->pBits, pImage->nSizeImage);
}

bool CGraphicSaver::WriteTga(CFile &file, IMAGEDESC *pImage)
{
    const long nDepth = PixelBits(pImage->nFormat);
    const bool bPalette = pImage->nFormat == PIXFMT_P8;
    const DWORD nWidth16 = (DWORD)pImage->nWidth & 0xFFFF;
    const DWORD nHeight16 = (DWORD)pImage->nHeight & 0xFFFF;
    const size_t nRowBytes = (size_t)nWidth16 * (size_t)(nDepth / 8);

    BYTE header[TGA_HEADER] = {};
    header[1] = bPalette ? 1 : 0;
    header[2] = bPalette ? 1 : 2;
    if (bPalette) {
        Put16(header + 5, 256);
        header[7] = 24;
    }
    Put16(header + 12, nWidth16);
    Put16(header + 14, nHeight16);
    header[16] = (BYTE)nDepth;
    header[17] = nDepth == 32 ? 8 : 0;

    BYTE ext[TGA_EXTENSION] = {};
    Put16(ext + 0, TGA_EXTENSION);
    PutText(ext + 2, 41, "");
    PutText(ext + 43, 324, g_szTgaComment);
    SYSTEMTIME st;
    GetLocalTime(&st);
    Put16(ext + 367, st.wMonth);
    Put16(ext + 369, st.wDay);
    Put16(ext + 371, st.wYear);
    Put16(ext + 373, st.wHour);
    Put16(ext + 375, st.wMinute);
    Put16(ext + 377, st.wSecond);
    PutText(ext + 379, 41, "");
    Put16(ext + 420, st.wHour);
    Put16(ext + 422, st.wMinute);
    Put16(ext + 424, st.wSecond);
    PutText(ext + 426, 41, "");
    Put16(ext + 467, 1280);
    ext[494] = nDepth == 32 ? 3 : 0;

    BYTE footer[TGA_FOOTER] = {};
    Put32(footer + 0, (DWORD)(TGA_HEADER + (bPalette ? TGA_COLOR_MAP : 0) + nRowBytes * nHeight16));
    memcpy(footer + 8, "TRUEVISION-XFILE.", 18);

    if (!WriteAll(file, header, sizeof(header)))
        return false;
    if (bPalette) {
        for (int i = 0; i < 256; ++i)
            if (!WriteAll(file, pImage->pPalette + 4 * i, 3))
                return false;
    }
    const BYTE *pRow = pImage->pBits;
    for (DWORD y = 0; y < nHeight16; ++y, pRow += pImage->nPitch)
        if (!WriteAll(file, pRow, nRowBytes))
            return false;
    return WriteAll(file, ext, sizeof(ext)) && WriteAll(file, footer, sizeof(footer));
}
