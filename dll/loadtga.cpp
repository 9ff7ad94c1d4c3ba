// Uncompressed colour-mapped and true-colour TGA pictures.
#include "readers.h"
#include "byteorder.h"
#include "dibheader.h"
#include "heldsizes.h"
#include "localblocks.h"
#include "tgaformat.h"

#include <cstring>
#include <vector>

namespace {
// Expands 5 bits to 8 the way the other channels' top bits are kept.
BYTE Expand5(unsigned v)
{
    v &= 0x1F;
    return (BYTE)(v << 3 | v >> 2);
}

// The colour map as 256 entries of blue, green, red, alpha for the 8-bit
// indices; entries the map does not give (before its first entry, past its
// length or past the end of the source) are zero.
void ReadColorMap(CLoadSource &in, WORD nFirst, WORD nLength, BYTE nEntryBits, BYTE *pTable)
{
    size_t nEntryBytes = (nEntryBits + 7) / 8;
    std::vector<BYTE> map((size_t)nLength * nEntryBytes);
    if (!map.empty())
        in.Read(&map[0], map.size());
    for (unsigned i = nFirst; i < held::PALETTE_ENTRIES && i - nFirst < nLength; ++i) {
        const BYTE *e = &map[(i - nFirst) * nEntryBytes];
        BYTE *out = pTable + i * 4;
        if (nEntryBits == 32) {
            memcpy(out, e, 4);
        } else if (nEntryBits == 24) {
            memcpy(out, e, 3);
        } else {
            unsigned v = GetLe16(e);
            out[0] = Expand5(v);
            out[1] = Expand5(v >> 5);
            out[2] = Expand5(v >> 10);
        }
    }
}

void Reverse(BYTE *pRow, LONG nWidth, size_t nPixelBytes)
{
    BYTE tmp[4];
    for (LONG l = 0, r = nWidth - 1; l < r; ++l, --r) {
        memcpy(tmp, pRow + l * nPixelBytes, nPixelBytes);
        memcpy(pRow + l * nPixelBytes, pRow + r * nPixelBytes, nPixelBytes);
        memcpy(pRow + r * nPixelBytes, tmp, nPixelBytes);
    }
}
}

BOOL LoadTga(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits)
{
    TGAHEADER h;
    if (!in.ReadExact(&h, sizeof(h)))
        return FALSE;
    const BYTE nType = h.nImageType, nMapBits = h.nMapEntryBits, nDepth = h.nPixelDepth;
    const LONG nWidth = h.nWidth, nHeight = h.nHeight;
    if (nType != TGA_TYPE_COLORMAPPED && nType != TGA_TYPE_TRUECOLOR)
        return FALSE;
    if (nDepth != 8 && nDepth != 24 && nDepth != 32)
        return FALSE;
    bool bHasMap = h.nColorMapType == 1;
    // Indices need a map of a kind there is; true colour is never indexed.
    if (nDepth == 8 && (!bHasMap || (nMapBits != 15 && nMapBits != 16 && nMapBits != 24 && nMapBits != 32)))
        return FALSE;
    if (nDepth != 8 && nType == TGA_TYPE_COLORMAPPED)
        return FALSE;

    WORD nHeldBits = nDepth == 8 && nMapBits == 32 ? 32 : nDepth;
    DWORD nStride, nPixelBytes;
    if (!held::PixelBlockSize(nWidth, nHeight, nHeldBits, &nStride, &nPixelBytes))
        throw CBadAlloc();
    DWORD nInfo = held::INFO_SIZE + (nHeldBits == 8 ? held::PALETTE_BYTES : 0);
    CLocalLock info(AllocBlock(hInfo, nInfo));
    CLocalLock bits(AllocBlock(hBits, nPixelBytes));
    BYTE *pInfo = info.GetOrThrow();
    BYTE *pBits = bits.GetOrThrow();

    FillInfoHeader(pInfo, nWidth, nHeight, nHeldBits, nPixelBytes);

    in.Skip(h.nIdLength);
    BYTE table[held::PALETTE_BYTES] = {};
    if (bHasMap) {
        if (nDepth == 8)
            ReadColorMap(in, h.nMapFirst, h.nMapLength, nMapBits, table);
        else
            in.Skip((ULONGLONG)h.nMapLength * ((nMapBits + 7) / 8));
    }
    if (nHeldBits == 8)
        memcpy(pInfo + held::INFO_SIZE, table, sizeof(table));

    // Rows come bottom row first unless the descriptor says otherwise; a
    // source that ends early leaves the remaining rows zero.
    size_t nInBytes = nDepth / 8;
    size_t nOutBytes = nHeldBits / 8;
    size_t nRowBytes = (size_t)nWidth * nInBytes;
    std::vector<BYTE> indices(nHeldBits != nDepth ? nRowBytes : 0);
    for (LONG r = 0; r < nHeight; ++r) {
        LONG nHeldRow = (h.nDescriptor & TGA_DESC_TOP_DOWN) ? nHeight - 1 - r : r;
        BYTE *pRow = pBits + (size_t)nHeldRow * nStride;
        size_t nGot;
        if (indices.empty()) {
            nGot = in.Read(pRow, nRowBytes);
        } else {
            nGot = in.Read(&indices[0], nRowBytes);
            for (size_t x = 0; x < nGot; ++x)
                memcpy(pRow + x * 4, table + indices[x] * 4, 4);
        }
        if (h.nDescriptor & TGA_DESC_RIGHT_TO_LEFT)
            Reverse(pRow, nWidth, nOutBytes);
        if (nGot < nRowBytes)
            break;
    }
    return TRUE;
}
