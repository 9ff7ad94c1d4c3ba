#include "graphicsaver.h"

#include <cstdio>
#include <cstring>

#include "file.h"
#include "pixelformat.h"

const char g_szTgaComment[] = "https://quimbrel.example/";

namespace {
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

// The source pixel at s as 0xAARRGGBB; an index takes its palette entry,
// opaque.
template <class Layout>
inline DWORD ReadPixel(const BYTE *s, const ChannelExpansion &x, const BYTE *pPalette)
{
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

// The scratch file's name in a directory that leaves nRoom characters for
// it: "qsvXXXX.tmp" where that fits, else nRoom base-36 digits. Returns how
// many values the form tells apart, at most 65536.
unsigned ScratchName(unsigned nValue, size_t nRoom, char *pszOut)
{
    static const char s_Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (nRoom >= 11) {
        snprintf(pszOut, 12, "qsv%04x.tmp", nValue & 0xFFFF);
        return 0x10000;
    }
    unsigned nValues = 1;
    for (size_t i = nRoom; i-- > 0; nValue /= 36) {
        pszOut[i] = s_Digits[nValue % 36];
        if (nValues < 0x10000)
            nValues *= 36;
    }
    pszOut[nRoom] = '\0';
    return nValues < 0x10000 ? nValues : 0x10000;
}

// Creates a new, empty file for the picture while it is written: in the
// target's directory, so that putting it in place is a rename on the same
// volume, and with a name no longer than the room the directory leaves, so
// that every target that fits in MAX_PATH gets one. An existing file is
// never taken.
bool CreateScratchFile(const char *pszPath, char (&szScratch)[MAX_PATH])
{
    char *pszName = 0;
    DWORD n = GetFullPathNameA(pszPath, MAX_PATH, szScratch, &pszName);
    if (n == 0 || n >= MAX_PATH || !pszName || !*pszName)
        return false;
    char szTarget[MAX_PATH];
    strcpy(szTarget, pszName);
    const size_t nRoom = MAX_PATH - 1 - (size_t)(pszName - szScratch);
    const unsigned nStart = GetTickCount() ^ GetCurrentProcessId() << 8;
    for (unsigned i = 0, nValues = 1; i < nValues; ++i) {
        nValues = ScratchName(nStart + i, nRoom, pszName);
        if (lstrcmpiA(pszName, szTarget) == 0)
            continue;
        HANDLE h = CreateFileA(szScratch, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS
            && GetFileAttributesA(szScratch) == INVALID_FILE_ATTRIBUTES)
            return false;
    }
    return false;
}

bool SetEnd(HANDLE h, LONGLONG nAt)
{
    LARGE_INTEGER at;
    at.QuadPart = nAt;
    return SetFilePointerEx(h, at, 0, FILE_BEGIN) && SetEndOfFile(h);
}

// Copies bytes nFrom to nTo of one file to the same place in another.
bool CopyRange(HANDLE hIn, HANDLE hOut, LONGLONG nFrom, LONGLONG nTo)
{
    LARGE_INTEGER at;
    at.QuadPart = nFrom;
    if (!SetFilePointerEx(hIn, at, 0, FILE_BEGIN) || !SetFilePointerEx(hOut, at, 0, FILE_BEGIN))
        return false;
    BYTE buffer[16384];
    for (LONGLONG nLeft = nTo - nFrom; nLeft > 0;) {
        DWORD nChunk = nLeft < (LONGLONG)sizeof(buffer) ? (DWORD)nLeft : (DWORD)sizeof(buffer);
        DWORD nRead = 0, nDone = 0;
        if (!ReadFile(hIn, buffer, nChunk, &nRead, 0) || nRead != nChunk)
            return false;
        if (!WriteFile(hOut, buffer, nChunk, &nDone, 0) || nDone != nChunk)
            return false;
        nLeft -= nChunk;
    }
    return true;
}

// A target that another handle holds open cannot be replaced by a rename,
// though a "wb" open, which shares reading and writing, would still write
// it. So the complete scratch file is copied over the target through such a
// handle, without emptying it first: the part past the target's end goes
// first, and a disk too full for it leaves the old bytes as they were; the
// rest then overwrites space the file already has.
bool WriteInPlace(const char *pszScratch, const char *pszPath, LONGLONG nBytes)
{
    HANDLE hIn = CreateFileA(pszScratch, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (hIn == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hOut = CreateFileA(pszPath, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    bool bDone = false;
    LARGE_INTEGER old;
    if (hOut != INVALID_HANDLE_VALUE && GetFileSizeEx(hOut, &old)) {
        const LONGLONG nOverwrite = old.QuadPart < nBytes ? old.QuadPart : nBytes;
        if (CopyRange(hIn, hOut, nOverwrite, nBytes))
            bDone = CopyRange(hIn, hOut, 0, nOverwrite) && SetEnd(hOut, nBytes);
        else
            SetEnd(hOut, old.QuadPart);
    }
    if (hOut != INVALID_HANDLE_VALUE)
        CloseHandle(hOut);
    CloseHandle(hIn);
    return bDone;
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
    char szScratch[MAX_PATH];
    if (!pszPath || !CreateScratchFile(pszPath, szScratch))
        return 0;
    long nWritten = 0;
    try {
        CFile file(szScratch, "wb");
        nWritten = Save(file, pInfo, pImage);
        file.Close();
    } catch (...) {
        DeleteFileA(szScratch);
        throw;
    }
    if (nWritten && MoveFileExA(szScratch, pszPath, MOVEFILE_REPLACE_EXISTING))
        return nWritten;
    if (nWritten && !WriteInPlace(szScratch, pszPath, nWritten))
        nWritten = 0;
    DeleteFileA(szScratch);
    return nWritten;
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
    if (!IsPixelFormat(pSource->nFormat) || (pSource->nFormat == PIXFMT_P8 && !pSource->pPalette)) {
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
        const ChannelExpansion expansion;
        for (long y = 0; y < h; ++y, pRow += pOut->nPitch) {
            if (nOutBytes == 4) {
                ConvertRow<To32>(pSource->nFormat, rows[y], w, expansion, pSource->pPalette, pRow);
            } else {
                ConvertRow<To24>(pSource->nFormat, rows[y], w, expansion, pSource->pPalette, pRow);
                memset(pRow + nPixelBytes, 0, (size_t)(pOut->nPitch - nPixelBytes));
            }
        }
    }
    pOut->pBits = block.Release();
    return true;
}
