/*
 * Writes an IMAGEDESC to a file of the asked type. Save checks the request and fills a row table
 * whose entry 0 is the bottom row. ConvertImage then copies the rows into a fresh 8-, 24- or
 * 32-bit block of the asked depth, and the writer of the file type gets that block. The byte count
 * comes from the stream's position before and after, taken once the stream is flushed. The path
 * forms wrap the stream form in a CFileReplacement and commit only when bytes were written.
 */
#include "graphicsaver.h"

#include <cstdio>
#include <cstring>

#include "file.h"
#include "filereplacement.h"
#include "pixelformat.h"

const char g_szTgaComment[] = "https://quimbrel.example/";

namespace {
// Where a converted pixel goes: its 0xAARRGGBB value stored as blue,
// green, red and, at 32 bits, alpha.
struct To24
{
    enum { BYTES = 3 };
    // 0x80336699 gives 0x99, 0x66, 0x33: the low byte comes first, so the row reads blue, green,
    // red.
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

// The source pixel at s as 0xAARRGGBB; an index takes its palette entry,
// opaque.
template <class Layout>
inline DWORD ReadPixel(const BYTE *s, const ChannelExpansion &x, const BYTE *pPalette)
{
    // Each palette entry takes 4 bytes (blue, green, red, reserved), so index 2 reads from
    // pPalette + 8. The reserved byte is dropped and alpha is set to 0xFF.
    if constexpr (Layout::kIndexed) {
        const BYTE *e = pPalette + 4 * *s;
        return 0xFF000000u | (DWORD)e[2] << 16 | (DWORD)e[1] << 8 | e[0];
    } else {
        return UnpackPixel<Layout>(s, x);
    }
}

// Converts w source pixels into one output row in a single pass.
template <class Out>
void ConvertRow(long nFormat, const BYTE *s, long w, const ChannelExpansion &x, const BYTE *pPalette, BYTE *d)
{
    // WithPixelLayout runs the lambda with a value of the layout type for nFormat, so the pixel
    // loop is built once per layout and tests no format per pixel.
    WithPixelLayout(nFormat, [&](auto layout) {
        typedef decltype(layout) Layout;
        for (long i = 0; i < w; ++i, s += Layout::kBytes, d += Out::BYTES)
            Out::Put(d, ReadPixel<Layout>(s, x, pPalette));
        return true;
    });
}

// Row pitch and block size of a converted picture, or false when they do
// not fit the record's signed 32-bit fields.
bool OutputSize(long nWidth, long nHeight, long nBytesPerPixel, long *pnPitch, DWORD *pnSize)
{
    // In 64 bits, width times bytes cannot overflow before the check. Rows of 4-byte pixels are
    // already multiples of 4, and the others round up: width 5 at 3 bytes gives 15, padded to 16,
    // and at 1 byte 5 becomes 8.
    LONGLONG pitch = (LONGLONG)nWidth * nBytesPerPixel;
    if (nBytesPerPixel != 4)
        pitch = (pitch + 3) & ~(LONGLONG)3;
    LONGLONG size = pitch * nHeight;
    // For example, 40000 x 20000 at 3 bytes gives a pitch of 120000 and a size of 2.4 billion,
    // which is past 0x7FFFFFFF, so the answer is false.
    if (pitch > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return false;
    *pnPitch = (long)pitch;
    *pnSize = (DWORD)size;
    return true;
}

// The stream's position, or -1: ftell's long ends at 2 GiB, which a large
// picture passes.
LONGLONG StreamPosition(FILE *pStream)
{
    fpos_t pos;
    return pStream && fgetpos(pStream, &pos) == 0 ? (LONGLONG)pos : -1;
}

// The row table: entry 0 is the bottom row whatever the order in memory.
// A top-down record (negative height) is turned positive in place.
BYTE **FillRowTable(IMAGEDESC *pImage, BYTE **ppRows)
{
    // Memory row 0 is the top here, so table entry i, counted from the bottom, takes memory row
    // nHeight - 1 - i. With a height of -3, entry 0 points at pBits + 2 pitches. The caller's
    // record keeps the positive height afterwards.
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

// JPEG takes 24 bits only, while BMP, PNG and TGA take 8, 24 or 32; any other type is refused.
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
    // Commit runs only when the stream form wrote bytes, and a failed commit also makes the result
    // 0.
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

    // The row count is taken before FillRowTable turns a negative height positive; a height of 0
    // gives an empty table.
    const long nRows = pImage->nHeight < 0 ? -pImage->nHeight : pImage->nHeight;
    // The table belongs to the CAutoOwner until the shared array is built, and is released from it
    // only afterwards, so it has an owner at each step.
    CAutoOwner<BYTE *[]> table(new BYTE *[nRows]);
    CSharedArray<BYTE *> rows(table.Get());
    table.Release();
    // After this call pImage->nHeight is positive, which ConvertImage needs because it refuses a
    // negative height.
    FillRowTable(pImage, rows.Get());

    IMAGEDESC out;
    // Besides returning false, ConvertImage raises CBadAlloc when the output would not fit 32
    // bits, and that exception leaves Save.
    if (!ConvertImage(pInfo, pImage, rows, &out))
        return 0;
    CAutoOwner<BYTE[]> block(out.pBits);

    // The position is taken before the writer runs, so the count covers only this picture even
    // when the stream already held bytes.
    const LONGLONG nStart = StreamPosition(file.GetStream());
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
    const LONGLONG nEnd = StreamPosition(pStream);
    if (nStart < 0 || nEnd <= nStart)
        return 0;
    // The count is a long: a file past 2 GiB reports the largest one.
    return nEnd - nStart > 0x7FFFFFFF ? 0x7FFFFFFFL : (long)(nEnd - nStart);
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
    // Zeroed first so that every false return leaves pBits null and no palette.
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
        // An 8-bit output is only copied from a P8 source with a palette, never reduced from more
        // colours, and the output shares the source's palette.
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
    if (!IsPixelFormat(pSource->nFormat) || (pSource->nFormat == PIXFMT_P8 && !pSource->pPalette)) {
        pOut->nFormat = 0;
        pOut->pPalette = 0;
        return false;
    }
    // A size past 32 bits is reported as out of memory rather than as false.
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
        const ChannelExpansion expansion;
        for (long y = 0; y < h; ++y, pRow += pOut->nPitch) {
            if (nOutBytes == 4) {
                ConvertRow<To32>(pSource->nFormat, rows[y], w, expansion, pSource->pPalette, pRow);
            } else {
                ConvertRow<To24>(pSource->nFormat, rows[y], w, expansion, pSource->pPalette, pRow);
                // Zeroed padding keeps the written bytes fixed: width 5 gives 15 pixel bytes in a
                // 16-byte row, followed by one zero.
                memset(pRow + nPixelBytes, 0, (size_t)(pOut->nPitch - nPixelBytes));
            }
        }
    }
    pOut->pBits = block.Release();
    return true;
}
