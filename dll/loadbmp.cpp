// Uncompressed, bottom-up Windows bitmaps.
#include "readers.h"
#include "dibheader.h"
#include "heldsizes.h"
#include "loadfailure.h"
#include "localblocks.h"

#include <cstring>

namespace {
enum { FILE_HEADER = sizeof(BITMAPFILEHEADER), FIXED_HEADER = FILE_HEADER + held::INFO_SIZE };
}

BOOL LoadBmp(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits)
{
    BYTE head[FIXED_HEADER];
    if (!in.ReadExact(head, sizeof(head)))
        return FALSE;
    BITMAPFILEHEADER bfh;
    BITMAPINFOHEADER bih;
    memcpy(&bfh, head, sizeof(bfh));
    memcpy(&bih, head + FILE_HEADER, sizeof(bih));
    if (bfh.bfType != BMP_FILE_TYPE)
        return FALSE;
    // A shorter header (the 12-byte core one) ends before the fields below,
    // which would be read from its colour table or pixels.
    if (bih.biSize < held::INFO_SIZE)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "BMP No InfoHeader");
    if (bih.biCompression != BI_RGB)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "BMP No RGB");
    if (bih.biHeight < 0)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "BMP No BottomUp");
    // The pixel block would have a negative size. Out of memory, not an
    // unsupported file: callers know such files by that code.
    if (bfh.bfSize < bfh.bfOffBits)
        throw CBadAlloc();
    // A bit count of 0 is held as the file has it, for the buffer to refuse;
    // its rows are sized as the narrowest there are.
    DWORD nStride, nPixelBytes;
    if (!held::PixelBlockSize(bih.biWidth, bih.biHeight, bih.biBitCount ? bih.biBitCount : 1, &nStride, &nPixelBytes))
        throw CBadAlloc();

    // Header block: the info header and the colour table after it, as far as
    // bfOffBits, but no more than a full palette; always room for a full
    // palette where pixels are indices.
    DWORD nPalette = held::PaletteOffset(bih.biSize);
    DWORD nInfoMax = nPalette + held::PALETTE_BYTES;
    DWORD nInfoMin = bih.biBitCount <= 8 ? nInfoMax : nPalette;
    DWORD nInFile = bfh.bfOffBits > FILE_HEADER ? bfh.bfOffBits - FILE_HEADER : 0;
    DWORD nCopy = nInFile < held::INFO_SIZE ? (DWORD)held::INFO_SIZE : nInFile < nInfoMax ? nInFile : nInfoMax;
    DWORD nInfo = nCopy > nInfoMin ? nCopy : nInfoMin;

    CLocalLock info(AllocBlock(hInfo, nInfo));
    CLocalLock bits(AllocBlock(hBits, nPixelBytes));
    BYTE *pInfo = info.GetOrThrow();
    BYTE *pBits = bits.GetOrThrow();

    // What the file does not hold stays zero.
    memcpy(pInfo, &bih, sizeof(bih));
    in.Read(pInfo + held::INFO_SIZE, nCopy - held::INFO_SIZE);

    // An offset inside the headers cannot be where the pixels are: they
    // follow the info header then.
    in.SeekTo(bfh.bfOffBits >= FIXED_HEADER ? bfh.bfOffBits : (DWORD)FIXED_HEADER);
    DWORD nData = bfh.bfSize - bfh.bfOffBits;
    in.Read(pBits, nData < nPixelBytes ? nData : nPixelBytes);
    return TRUE;
}
