// Sizes of a held picture, shared by the readers and the conversions. The
// held form is a packed DIB in two movable local-memory blocks: the 40-byte
// header with the palette after it, and the rows bottom-up, padded to 4
// bytes.
#ifndef QUIMBREL_HELDSIZES_H
#define QUIMBREL_HELDSIZES_H

#include <windows.h>

namespace held {
enum {
    INFO_SIZE = 40,
    PALETTE_ENTRIES = 256,
    PALETTE_BYTES = PALETTE_ENTRIES * 4,
    // The longest info header there is; a larger biSize is not believed.
    MAX_INFO_SIZE = 124,
};

// Bytes from one row to the next, rows padded to 4 bytes, and the bytes of
// all rows. False when the picture has no rows, would not fit a buffer
// (width x height x 4 past 2^31 - 1) or its rows would not fit 31 bits.
bool PixelBlockSize(LONGLONG nWidth, LONGLONG nHeight, LONGLONG nBitCount, DWORD *pStride, DWORD *pBytes);

// Where the palette starts in the header block: after biSize bytes when
// that is a header size there is, else after the 40-byte header.
DWORD PaletteOffset(DWORD biSize);
}

#endif
