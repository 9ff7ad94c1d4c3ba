#include "graphicsaver.h"

#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "file.h"

const char g_szTgaComment[] = "https://quimbrel.example/";

namespace {
// Byte expansion of k-bit channels: v * 255 / (2^k - 1), truncated.
struct ExpandTables
{
    BYTE e2[4], e3[8], e4[16], e5[32], e6[64];

    ExpandTables()
    {
        Fill(e2, 2);
        Fill(e3, 3);
        Fill(e4, 4);
        Fill(e5, 5);
        Fill(e6, 6);
    }

private:
    static void Fill(BYTE *p, int k)
    {
        const int top = (1 << k) - 1;
        for (int v = 0; v <= top; ++v)
            p[v] = (BYTE)(v * 255 / top);
    }
};

inline DWORD Argb(DWORD a, DWORD r, DWORD g, DWORD b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// Bytes of one source pixel, 0 for a code the saver does not read.
long SourceBytes(long nFormat)
{
    switch (nFormat) {
    case PIXFMT_R3G3B2:
    case PIXFMT_P8:
        return 1;
    case PIXFMT_R5G6B5:
    case PIXFMT_X1R5G5B5:
    case PIXFMT_A1R5G5B5:
    case PIXFMT_A4R4G4B4:
    case PIXFMT_A8R3G3B2:
    case PIXFMT_X4R4G4B4:
        return 2;
    case PIXFMT_R8G8B8:
        return 3;
    case PIXFMT_A8R8G8B8:
    case PIXFMT_X8R8G8B8:
        return 4;
    }
    return 0;
}

// Where a converted pixel goes: its 0xAARRGGBB value stored as blue,
// green, red and, at 32 bits, alpha.
struct To24
{
    enum { BYTES = 3 };
    static void Put(BYTE *d, DWORD v)
    {
        d[0] = (BYTE)v;
        d[1] = (BYTE)(v >> 8);
        d[2] = (BYTE)(v >> 16);
    }
};

struct To32
{
    enum { BYTES = 4 };
    static void Put(BYTE *d, DWORD v)
    {
        To24::Put(d, v);
        d[3] = (BYTE)(v >> 24);
    }
};

// Converts w source pixels into one output row in a single pass. The X
// formats give their unused bits as alpha, as their A twins do.
template <class Out>
void ConvertRow(long nFormat, const BYTE *s, long w, const ExpandTables &t, const BYTE *pPalette, BYTE *d)
{
    switch (nFormat) {
    case PIXFMT_R8G8B8:
        for (long x = 0; x < w; ++x, s += 3, d += Out::BYTES)
            Out::Put(d, Argb(255, s[2], s[1], s[0]));
        break;
    case PIXFMT_A8R8G8B8:
    case PIXFMT_X8R8G8B8:
        for (long x = 0; x < w; ++x, s += 4, d += Out::BYTES)
            Out::Put(d, Argb(s[3], s[2], s[1], s[0]));
        break;
    case PIXFMT_R5G6B5:
        for (long x = 0; x < w; ++x, s += 2, d += Out::BYTES) {
            WORD v = GetLe16(s);
            Out::Put(d, Argb(255, t.e5[v >> 11], t.e6[(v >> 5) & 63], t.e5[v & 31]));
        }
        break;
    case PIXFMT_X1R5G5B5:
    case PIXFMT_A1R5G5B5:
        for (long x = 0; x < w; ++x, s += 2, d += Out::BYTES) {
            WORD v = GetLe16(s);
            Out::Put(d, Argb((v & 0x8000) ? 255 : 0, t.e5[(v >> 10) & 31], t.e5[(v >> 5) & 31], t.e5[v & 31]));
        }
        break;
    case PIXFMT_A4R4G4B4:
    case PIXFMT_X4R4G4B4:
        for (long x = 0; x < w; ++x, s += 2, d += Out::BYTES) {
            WORD v = GetLe16(s);
            Out::Put(d, Argb(t.e4[v >> 12], t.e4[(v >> 8) & 15], t.e4[(v >> 4) & 15], t.e4[v & 15]));
        }
        break;
    case PIXFMT_R3G3B2:
        for (long x = 0; x < w; ++x, ++s, d += Out::BYTES)
            Out::Put(d, Argb(255, t.e3[*s >> 5], t.e3[(*s >> 2) & 7], t.e2[*s & 3]));
        break;
    case PIXFMT_A8R3G3B2:
        for (long x = 0; x < w; ++x, s += 2, d += Out::BYTES)
            Out::Put(d, Argb(s[1], t.e3[s[0] >> 5], t.e3[(s[0] >> 2) & 7], t.e2[s[0] & 3]));
        break;
    case PIXFMT_P8:
        for (long x = 0; x < w; ++x, ++s, d += Out::BYTES) {
            const BYTE *e = pPalette + 4 * *s;
            Out::Put(d, Argb(255, e[2], e[1], e[0]));
        }
        break;
    }
}

// Row pitch and block size of a converted picture, or false when they do
// not fit the record's signed 32-bit fields.
bool OutputSize(long nWidth, long nHeight, long nBytesPerPixel, long *pnPitch, DWORD *pnSize)
{
    LONGLONG pitch = (LONGLONG)nWidth * nBytesPerPixel;
    if (nBytesPerPixel != 4)
        pitch = (pitch + 3) & ~(LONGLONG)3;
    LONGLONG size = pitch * nHeight;
    if (pitch > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return false;
    *pnPitch = (long)pitch;
    *pnSize = (DWORD)size;
    return true;
}

// The row table: entry 0 is the bottom row whatever the order in memory.
// A top-down record (negative height) is turned positive in place.
BYTE **FillRowTable(IMAGEDESC *pImage, BYTE **ppRows)
{
    if (pImage->nHeight < 0) {
        pImage->nHeight = -pImage->nHeight;
        for (long i = pImage->nHeight - 1; i >= 0; --i)
            ppRows[i] = pImage->pBits + (LONG_PTR)(pImage->nHeight - 1 - i) * pImage->nPitch;
    } else {
        for (long i = 0; i < pImage->nHeight; ++i)
            ppRows[i] = pImage->pBits + (LONG_PTR)i * pImage->nPitch;
    }
    return ppRows;
}
}

CGraphicSaver::CGraphicSaver()
{
}

CGraphicSaver::~CGraphicSaver()
{
}

bool CGraphicSaver::IsAcceptedType(long PicType, long PicBPP)
{
    switch (PicType) {
    case QUIMBRELPICTYPE_BMP:
    case QUIMBRELPICTYPE_PNG:
    case QUIMBRELPICTYPE_TGA:
        return PicBPP == QUIMBRELPICBPP_8 || PicBPP == QUIMBRELPICBPP_24 || PicBPP == QUIMBRELPICBPP_32;
    case QUIMBRELPICTYPE_JPG:
        return PicBPP == QUIMBRELPICBPP_24;
    }
    return false;
}

long CGraphicSaver::Save(const char *pszPath, QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pImage)
{
    CFileReplacement file;
    if (!file.Open(pszPath))
        return 0;
    const long nWritten = Save(file.File(), pInfo, pImage);
    return nWritten && file.Commit() ? nWritten : 0;
}

long CGraphicSaver::Save(CFile &file, QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pImage)
{
    if (!file)
        return 0;
    if (!pInfo || !pImage || !pImage->pBits)
        return 0;
    if (!IsAcceptedType(pInfo->PicType, pInfo->PicBPP))
        return 0;
    // -nHeight of the most negative value does not exist.
    if (pImage->nWidth < 0 || pImage->nHeight == (long)0x80000000)
        return 0;
    // The TGA header cannot describe a larger picture.
    if (pInfo->PicType == QUIMBRELPICTYPE_TGA
        && (pImage->nWidth > TGA_MAX_SIDE || pImage->nHeight > TGA_MAX_SIDE || pImage->nHeight < -TGA_MAX_SIDE))
        return 0;

    const long nRows = pImage->nHeight < 0 ? -pImage->nHeight : pImage->nHeight;
    CAutoOwner<BYTE *[]> table(new BYTE *[nRows]);
    CSharedArray<BYTE *> rows(table.Get());
    table.Release();
    FillRowTable(pImage, rows.Get());

    IMAGEDESC out;
    if (!ConvertImage(pInfo, pImage, rows, &out))
        return 0;
    CAutoOwner<BYTE[]> block(out.pBits);

    const long nStart = file.Tell();
    bool bWritten = false;
    switch (pInfo->PicType) {
    case QUIMBRELPICTYPE_BMP:
        bWritten = WriteBmp(file, &out);
        break;
    case QUIMBRELPICTYPE_JPG:
        bWritten = WriteJpeg(file, &out, pInfo->JPEGProgression, pInfo->JPEGQuality);
        break;
    case QUIMBRELPICTYPE_PNG:
        bWritten = WritePng(file, &out);
        break;
    case QUIMBRELPICTYPE_TGA:
        bWritten = WriteTga(file, &out);
        break;
    }
    // A full disk often shows only when the stream's buffer goes out.
    FILE *pStream = file.GetStream();
    if (!bWritten || fflush(pStream) != 0 || ferror(pStream))
        return 0;
    return file.Tell() - nStart;
}

long CGraphicSaver::Save(CFile &file, QUIMBRELPICTURETYPE PicType, QUIMBRELBITSPERPIXEL PicBPP,
                         long JPEGProgression, long JPEGQuality, BYTE *pBits, DWORD nSizeImage, long nPitch,
                         long nWidth, long nHeight, long nFormat, BYTE *pPalette)
{
    QUIMBRELSAVEPICINFO info = { PicType, PicBPP, JPEGProgression, JPEGQuality };
    IMAGEDESC image = { pBits, nSizeImage, nPitch, nWidth, nHeight, nFormat, pPalette };
    return Save(file, &info, &image);
}

long CGraphicSaver::Save(const char *pszPath, QUIMBRELPICTURETYPE PicType, QUIMBRELBITSPERPIXEL PicBPP,
                         long JPEGProgression, long JPEGQuality, BYTE *pBits, DWORD nSizeImage, long nPitch,
                         long nWidth, long nHeight, long nFormat, BYTE *pPalette)
{
    QUIMBRELSAVEPICINFO info = { PicType, PicBPP, JPEGProgression, JPEGQuality };
    IMAGEDESC image = { pBits, nSizeImage, nPitch, nWidth, nHeight, nFormat, pPalette };
    return Save(pszPath, &info, &image);
}

bool CGraphicSaver::ConvertImage(QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pSource, CSharedArray<BYTE *> rows,
                                 IMAGEDESC *pOut)
{
    memset(pOut, 0, sizeof(*pOut));
    pOut->nWidth = pSource->nWidth;
    pOut->nHeight = pSource->nHeight;
    const long w = pSource->nWidth;
    const long h = pSource->nHeight;
    if (w < 0 || h < 0)
        return false;

    long nOutBytes;
    switch ((long)pInfo->PicBPP) {
    case QUIMBRELPICBPP_8:
        if (!pSource->pPalette || pSource->nFormat != PIXFMT_P8)
            return false;
        nOutBytes = 1;
        pOut->nFormat = PIXFMT_P8;
        pOut->pPalette = pSource->pPalette;
        break;
    case QUIMBRELPICBPP_24:
        nOutBytes = 3;
        pOut->nFormat = PIXFMT_R8G8B8;
        break;
    case QUIMBRELPICBPP_32:
        nOutBytes = 4;
        pOut->nFormat = PIXFMT_A8R8G8B8;
        break;
    default:
        return false;
    }
    if (SourceBytes(pSource->nFormat) == 0 || (pSource->nFormat == PIXFMT_P8 && !pSource->pPalette)) {
        pOut->nFormat = 0;
        pOut->pPalette = 0;
        return false;
    }
    if (!OutputSize(w, h, nOutBytes, &pOut->nPitch, &pOut->nSizeImage))
        throw CBadAlloc();

    CAutoOwner<BYTE[]> block(new BYTE[pOut->nSizeImage]);
    const long nPixelBytes = w * nOutBytes;
    BYTE *pRow = block.Get();
    if (nOutBytes == 1) {
        for (long y = 0; y < h; ++y, pRow += pOut->nPitch) {
            memcpy(pRow, rows[y], (size_t)w);
            memset(pRow + nPixelBytes, 0, (size_t)(pOut->nPitch - nPixelBytes));
        }
    } else {
        const ExpandTables tables;
        for (long y = 0; y < h; ++y, pRow += pOut->nPitch) {
            if (nOutBytes == 4) {
                ConvertRow<To32>(pSource->nFormat, rows[y], w, tables, pSource->pPalette, pRow);
            } else {
                ConvertRow<To24>(pSource->nFormat, rows[y], w, tables, pSource->pPalette, pRow);
                memset(pRow + nPixelBytes, 0, (size_t)(pOut->nPitch - nPixelBytes));
            }
        }
    }
    pOut->pBits = block.Release();
    return true;
}
