/*
 * Writes an image description out as a BMP or a TGA file through a CFile. Small helpers check each
 * write, map the pixel format to a bit depth and fill the TGA text fields. WriteBmp writes the
 * headers, an optional palette and the pixel block in one pass. WriteTga builds its header,
 * extension area and footer first, because the footer must hold the extension's offset, and then
 * writes the header, the colour map, the rows, the extension and the footer in that order.
 */
#include "graphicsaver.h"

#include <cstring>

#include "dibheader.h"
#include "file.h"
#include "tgaformat.h"

namespace {
// A zero-length write succeeds without calling Write; any short write counts as failure.
bool WriteAll(CFile &file, const void *p, size_t n)
{
    return n == 0 || file.Write(p, 1, n) == n;
}

// Any format other than P8 or R8G8B8 is treated as 32 bits per pixel.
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
template <size_t N>
void PutText(char (&field)[N], const char *psz)
{
    size_t n = strlen(psz);
    // Longer text is cut to N - 1 bytes. For example, an empty string in a 41-byte field gives 40
    // spaces and a NUL.
    if (n > N - 1)
        n = N - 1;
    memcpy(field, psz, n);
    memset(field + n, ' ', N - 1 - n);
    field[N - 1] = '\0';
}

enum {
    BMP_PALETTE = 256 * 4,
    TGA_COLOR_MAP = 256 * 3,
};
}

bool CGraphicSaver::WriteBmp(CFile &file, IMAGEDESC *pImage)
{
    BITMAPFILEHEADER fileHeader = {};
    const BITMAPINFOHEADER infoHeader =
        MakeInfoHeader(pImage->nWidth, pImage->nHeight, (WORD)PixelBits(pImage->nFormat), pImage->nSizeImage);
    // The palette adds 1024 bytes whenever pPalette is non-null, whatever the format.
    const DWORD nOffset = sizeof(fileHeader) + sizeof(infoHeader) + (pImage->pPalette ? BMP_PALETTE : 0);
    fileHeader.bfType = BMP_FILE_TYPE;
    fileHeader.bfSize = pImage->nSizeImage + nOffset;
    fileHeader.bfOffBits = nOffset;

    return WriteAll(file, &fileHeader, sizeof(fileHeader))
        && WriteAll(file, &infoHeader, sizeof(infoHeader))
        && (!pImage->pPalette || WriteAll(file, pImage->pPalette, BMP_PALETTE))
        && WriteAll(file, pImage->pBits, pImage->nSizeImage);
}

bool CGraphicSaver::WriteTga(CFile &file, IMAGEDESC *pImage)
{
    const long nDepth = PixelBits(pImage->nFormat);
    const bool bPalette = pImage->nFormat == PIXFMT_P8;
    const WORD nWidth16 = (WORD)pImage->nWidth;
    const WORD nHeight16 = (WORD)pImage->nHeight;
    // Rows are written without the pitch padding. For example, a row 640 pixels wide at 24 bits
    // takes 1920 bytes.
    const size_t nRowBytes = (size_t)nWidth16 * (size_t)(nDepth / 8);

    TGAHEADER header = {};
    header.nColorMapType = bPalette ? 1 : 0;
    header.nImageType = bPalette ? TGA_TYPE_COLORMAPPED : TGA_TYPE_TRUECOLOR;
    if (bPalette) {
        header.nMapLength = 256;
        header.nMapEntryBits = 24;
    }
    header.nWidth = nWidth16;
    header.nHeight = nHeight16;
    header.nPixelDepth = (BYTE)nDepth;
    header.nDescriptor = nDepth == 32 ? 8 : 0;  // alpha bits of a pixel

    TGAEXTENSION ext = {};
    ext.nSize = sizeof(ext);
    PutText(ext.szAuthorName, "");
    PutText(ext.szAuthorComment, g_szTgaComment);
    SYSTEMTIME st;
    GetLocalTime(&st);
    ext.nMonth = st.wMonth;
    ext.nDay = st.wDay;
    ext.nYear = st.wYear;
    ext.nHour = st.wHour;
    ext.nMinute = st.wMinute;
    ext.nSecond = st.wSecond;
    PutText(ext.szJobName, "");
    ext.nJobHours = st.wHour;
    ext.nJobMinutes = st.wMinute;
    ext.nJobSeconds = st.wSecond;
    PutText(ext.szSoftwareId, "");
    ext.nSoftwareVersion = 1280;
    ext.nAttributesType = nDepth == 32 ? 3 : 0;

    TGAFOOTER footer = {};
    // With 640 by 480 pixels at 24 bits and no colour map, this is 18 + 1920 * 480 = 921618.
    footer.nExtensionOffset = (DWORD)(sizeof(header) + (bPalette ? TGA_COLOR_MAP : 0) + nRowBytes * nHeight16);
    memcpy(footer.szSignature, "TRUEVISION-XFILE.", sizeof(footer.szSignature));

    if (!WriteAll(file, &header, sizeof(header)))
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
    return WriteAll(file, &ext, sizeof(ext)) && WriteAll(file, &footer, sizeof(footer));
}
