// JPEG and PNG readers. Each codec session runs in functions that hold no
// C++ object with a destructor, since a codec error leaves them by
// longjmp; where it lands, the codec is done with and the failure raised.
#include "readers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "byteorder.h"
#include "dibheader.h"
#include "heldsizes.h"
#include "jpegtrap.h"
#include "loadfailure.h"
#include "pngtrap.h"

#include <jerror.h>

namespace {
// ---------------------------------------------------------------------------
// JPEG memory source

enum { MEMORY_SOURCE_BUFFER = 4096 };

struct memory_source_mgr
{
    struct jpeg_source_mgr pub;
    const JOCTET *mem_data;
    LONG mem_size;
    LONG mem_pos;
    JOCTET *buffer;
    boolean start_of_file;
};

void memory_init_source(j_decompress_ptr cinfo)
{
    reinterpret_cast<memory_source_mgr *>(cinfo->src)->start_of_file = TRUE;
}

boolean memory_fill_input_buffer(j_decompress_ptr cinfo)
{
    memory_source_mgr *src = reinterpret_cast<memory_source_mgr *>(cinfo->src);
    LONG n = 0;
    if (src->mem_pos < src->mem_size) {
        n = src->mem_size - src->mem_pos;
        if (n > MEMORY_SOURCE_BUFFER)
            n = MEMORY_SOURCE_BUFFER;
        memcpy(src->buffer, src->mem_data + src->mem_pos, (size_t)n);
        src->mem_pos += n;
    }
    if (n > 0) {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = (size_t)n;
    } else {
        if (src->start_of_file)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A stream that stops early ends as if its end marker were there.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = (JOCTET)0xFF;
        src->buffer[1] = (JOCTET)JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
    }
    src->start_of_file = FALSE;
    return TRUE;
}

void memory_skip_input_data(j_decompress_ptr cinfo, long num_bytes)
{
    if (num_bytes <= 0)
        return;
    struct jpeg_source_mgr *src = cinfo->src;
    while (num_bytes > (long)src->bytes_in_buffer) {
        num_bytes -= (long)src->bytes_in_buffer;
        memory_fill_input_buffer(cinfo);
    }
    src->next_input_byte += num_bytes;
    src->bytes_in_buffer -= (size_t)num_bytes;
}

void memory_term_source(j_decompress_ptr)
{
}

void jpeg_memory_source(j_decompress_ptr cinfo, const BYTE *pData, LONG nSize)
{
    if (!cinfo->src) {
        memory_source_mgr *src = static_cast<memory_source_mgr *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(memory_source_mgr)));
        src->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, MEMORY_SOURCE_BUFFER));
        cinfo->src = &src->pub;
    }
    memory_source_mgr *src = reinterpret_cast<memory_source_mgr *>(cinfo->src);
    src->pub.init_source = memory_init_source;
    src->pub.fill_input_buffer = memory_fill_input_buffer;
    src->pub.skip_input_data = memory_skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = memory_term_source;
    src->mem_data = pData;
    src->mem_size = nSize;
    src->mem_pos = 0;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = 0;
}

// ---------------------------------------------------------------------------
// Held blocks inside a codec session: allocated and locked without
// throwing, unlocked again by the session on every way out.

struct HeldBlocks
{
    HLOCAL *phInfo, *phBits;
    BYTE *pInfo, *pBits;
    // The session ended for want of memory, or for a picture too large to
    // hold: the reader then fails as out of memory, as the others do.
    bool bOutOfMemory;
};

// Allocates and locks both blocks; false leaves what was allocated with
// the loader, which frees it. The header block starts zeroed; the pixel
// block does not, since the session writes every row whole, padding
// included.
bool LockNewBlocks(HeldBlocks *b, DWORD nInfo, DWORD nBits)
{
    *b->phInfo = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, nInfo);
    if (!*b->phInfo)
        return false;
    *b->phBits = LocalAlloc(LMEM_MOVEABLE, nBits);
    if (!*b->phBits)
        return false;
    b->pInfo = static_cast<BYTE *>(LocalLock(*b->phInfo));
    b->pBits = static_cast<BYTE *>(LocalLock(*b->phBits));
    return b->pInfo && b->pBits;
}

void UnlockBlocks(HeldBlocks *b)
{
    if (b->pInfo)
        LocalUnlock(*b->phInfo);
    if (b->pBits)
        LocalUnlock(*b->phBits);
    b->pInfo = b->pBits = 0;
}

// What a codec session that came back through its trap fails with, once
// it has released the codec's objects.
[[noreturn]] void RaiseCodecFailure(const HeldBlocks &b, const char *pszText)
{
    if (b.bOutOfMemory)
        throw CBadAlloc();
    throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, pszText);
}

// ---------------------------------------------------------------------------
// JPEG session

[[noreturn]] void JpegOutOfMemory(trap_error_mgr *pTrap, HeldBlocks *b)
{
    b->bOutOfMemory = true;
    longjmp(pTrap->setjmp_buffer, 1);
}

void DecodeJpeg(CLoadSource &in, HeldBlocks *b)
{
    struct jpeg_decompress_struct cinfo;
    struct trap_error_mgr trap;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = TrapErrors(&trap);
    if (setjmp(trap.setjmp_buffer)) {
        // The codec's own shortage, or a frame beyond its limit that no
        // block could hold either.
        DWORD nStride, nBytes;
        if (trap.pub.msg_code == JERR_OUT_OF_MEMORY
            || (trap.pub.msg_code == JERR_IMAGE_TOO_BIG
                && !held::PixelBlockSize(cinfo.image_width, cinfo.image_height, 24, &nStride, &nBytes)))
            b->bOutOfMemory = true;
        UnlockBlocks(b);
        jpeg_destroy_decompress(&cinfo);
        RaiseCodecFailure(*b, "JPEG Abort");
    }
    jpeg_create_decompress(&cinfo);
    if (in.IsMemory())
        jpeg_memory_source(&cinfo, in.Memory(), in.Size());
    else
        jpeg_stdio_src(&cinfo, in.Stream());
    jpeg_read_header(&cinfo, TRUE);
    // A picture too large to hold fails before the codec sets up its own
    // buffers for it.
    DWORD nStride, nBytes;
    if (!held::PixelBlockSize(cinfo.image_width, cinfo.image_height, 24, &nStride, &nBytes))
        JpegOutOfMemory(&trap, b);
    // The codec delivers blue, green, red, the held order, straight into
    // the rows. Grey files are widened to three channels; files it cannot
    // give in that form (CMYK) fail here rather than overrun the rows.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3)
        longjmp(trap.setjmp_buffer, 1);
    if (!held::PixelBlockSize(cinfo.output_width, cinfo.output_height, 24, &nStride, &nBytes)
        || !LockNewBlocks(b, held::INFO_SIZE, nBytes))
        JpegOutOfMemory(&trap, b);
    FillInfoHeader(b->pInfo, (LONG)cinfo.output_width, (LONG)cinfo.output_height, 24, nBytes);

    const size_t nPixelBytes = (size_t)cinfo.output_width * 3;
    BYTE *pRow = b->pBits + (size_t)nStride * (cinfo.output_height - 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pRow;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            longjmp(trap.setjmp_buffer, 1);
        memset(pRow + nPixelBytes, 0, nStride - nPixelBytes);
        pRow -= nStride;
    }
    UnlockBlocks(b);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// ---------------------------------------------------------------------------
// PNG session

struct PngCursor
{
    const BYTE *p, *end;
};

void PngReadFromMemory(png_structp png, png_bytep pOut, png_size_t nLength)
{
    PngCursor *c = static_cast<PngCursor *>(png_get_io_ptr(png));
    if ((size_t)(c->end - c->p) < nLength)
        png_error(png, "Read Error");
    memcpy(pOut, c->p, nLength);
    c->p += nLength;
}

struct PngSession
{
    png_structp png;
    png_infop info;
    PngCursor cursor;
    png_uint_32 nWidth, nHeight;
    int nColorType;
    WORD nBitCount;
    DWORD nStride, nBytes;
    // What the codec writes of each row; the rest up to the stride is padding.
    size_t nRowBytes;
    // The last allocation libpng asked for failed.
    bool bAllocFailed;
    // The codec is setting up its rows, whose size the picture's width
    // decides.
    bool bSizingRows;
};

// No single allocation of libpng's own comes near this for a picture a
// buffer can hold, bar rows of many millions of pixels; a chunk that
// claims more is refused instead of being allocated and cleared.
enum { PNG_MAX_ALLOCATION = 32 * 1024 * 1024 };

png_voidp PngMalloc(png_structp png, png_alloc_size_t nBytes)
{
    png_voidp p = nBytes <= PNG_MAX_ALLOCATION ? malloc((size_t)nBytes) : 0;
    static_cast<PngSession *>(png_get_mem_ptr(png))->bAllocFailed = !p;
    return p;
}

void PngFree(png_structp, png_voidp p)
{
    free(p);
}

void EndPng(PngSession *s)
{
    png_destroy_read_struct(&s->png, &s->info, 0);
}

// Reads the header and makes every request before png_read_update_info.
void ReadPngHeader(PngSession *s, HeldBlocks *b, CLoadSource &in)
{
    if (setjmp(png_jmpbuf(s->png))) {
        // Rows too wide for the codec to allocate; a chunk whose claimed
        // length is refused is not the picture's size.
        if (s->bSizingRows && s->bAllocFailed)
            b->bOutOfMemory = true;
        EndPng(s);
        RaiseCodecFailure(*b, "PNG Abort");
    }
    if (in.IsMemory()) {
        // libpng reads the signature again from the block's first byte.
        s->cursor.p = in.Memory();
        s->cursor.end = in.Memory() + in.Size();
        png_set_read_fn(s->png, &s->cursor, PngReadFromMemory);
    } else {
        png_init_io(s->png, in.Stream());
        png_set_sig_bytes(s->png, 8);
    }
    // What a buffer can hold bounds the picture, as in the other readers,
    // not the codec's default of a million pixels a side.
    png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(s->png, s->info);
    int nBitDepth = 0;
    png_get_IHDR(s->png, s->info, &s->nWidth, &s->nHeight, &nBitDepth, &s->nColorType, 0, 0, 0);
    switch (s->nColorType) {
    case PNG_COLOR_TYPE_GRAY:
        s->nBitCount = 8;
        if (nBitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(s->png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        s->nBitCount = 8;
        if (nBitDepth < 8)
            png_set_packing(s->png);
        break;
    case PNG_COLOR_TYPE_RGB:
        s->nBitCount = 24;
        png_set_bgr(s->png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        s->nBitCount = 32;
        png_set_bgr(s->png);
        break;
    default:
        EndPng(s);
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "PNG Bit Error");
    }
    if (nBitDepth == 16)
        png_set_strip_16(s->png);
    double dFileGamma;
    if (png_get_gAMA(s->png, s->info, &dFileGamma))
        png_set_gamma(s->png, 2.2, dFileGamma);
    png_set_interlace_handling(s->png);
    s->bSizingRows = true;
    png_read_update_info(s->png, s->info);
    s->bSizingRows = false;
    if (!held::PixelBlockSize(s->nWidth, s->nHeight, s->nBitCount, &s->nStride, &s->nBytes)) {
        b->bOutOfMemory = true;
        png_error(s->png, "Size Error");
    }
    s->nRowBytes = png_get_rowbytes(s->png, s->info);
    if (s->nRowBytes > s->nStride)
        png_error(s->png, "Row Error");
}

// Fills the blocks through the row table, entry 0 the top row.
void ReadPngRows(PngSession *s, HeldBlocks *b, png_bytep *ppRows)
{
    if (setjmp(png_jmpbuf(s->png))) {
        UnlockBlocks(b);
        EndPng(s);
        RaiseCodecFailure(*b, "PNG Abort");
    }
    const bool bPalette = s->nBitCount == 8;
    const DWORD nInfo = held::INFO_SIZE + (bPalette ? held::PALETTE_BYTES : 0);
    if (!LockNewBlocks(b, nInfo, s->nBytes)) {
        b->bOutOfMemory = true;
        png_error(s->png, "Memory Error");
    }
    FillInfoHeader(b->pInfo, (LONG)s->nWidth, (LONG)s->nHeight, s->nBitCount, s->nBytes);
    // Always 256 entries; those a palette does not give stay zero.
    BYTE *pEntries = b->pInfo + held::INFO_SIZE;
    if (s->nColorType == PNG_COLOR_TYPE_GRAY) {
        for (int i = 0; i < 256; ++i)
            pEntries[4 * i] = pEntries[4 * i + 1] = pEntries[4 * i + 2] = (BYTE)i;
    } else if (s->nColorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pPalette = 0;
        int nCount = 0;
        if (png_get_PLTE(s->png, s->info, &pPalette, &nCount) && nCount > 0) {
            const size_t nEntries = nCount < 256 ? (size_t)nCount : 256;
            CopySwappingRedBlue(reinterpret_cast<const BYTE *>(pPalette), sizeof(png_color), pEntries, 4, nEntries);
        }
    }
    // The rows go in bottom-up. The codec writes every pixel of each row,
    // in every pass of an interlaced picture together; only the padding
    // is left to zero.
    for (png_uint_32 y = 0; y < s->nHeight; ++y) {
        ppRows[y] = b->pBits + (size_t)s->nStride * (s->nHeight - 1 - y);
        memset(ppRows[y] + s->nRowBytes, 0, s->nStride - s->nRowBytes);
    }
    png_read_image(s->png, ppRows);
    png_read_end(s->png, 0);
    UnlockBlocks(b);
    EndPng(s);
}
}

BOOL LoadJpeg(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits)
{
    BYTE sig[11] = {};
    in.Read(sig, sizeof(sig));
    // JFIF alone, as callers rely on: an Exif file (FF D8 FF E1) is left
    // to the plug-ins.
    static const BYTE s_Soi[4] = { 0xFF, 0xD8, 0xFF, 0xE0 };
    if (memcmp(sig, s_Soi, 4) != 0 || memcmp(sig + 6, "JFIF", 5) != 0)
        return FALSE;
    // The codec starts at the picture's first byte.
    in.SeekTo(0);
    HeldBlocks blocks = { &hInfo, &hBits, 0, 0, false };
    DecodeJpeg(in, &blocks);
    return TRUE;
}

BOOL LoadPng(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits)
{
    // A file is left just past the signature.
    BYTE sig[8];
    if (!in.ReadExact(sig, sizeof(sig)) || png_sig_cmp(sig, 0, sizeof(sig)) != 0)
        return FALSE;
    PngSession s;
    memset(&s, 0, sizeof(s));
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, 0, PngError, PngWarning, &s, PngMalloc, PngFree);
    if (!s.png)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "PNG Struct Error");
    s.info = png_create_info_struct(s.png);
    if (!s.info) {
        png_destroy_read_struct(&s.png, 0, 0);
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "PNG Info Struct Error");
    }
    HeldBlocks blocks = { &hInfo, &hBits, 0, 0, false };
    ReadPngHeader(&s, &blocks, in);
    png_bytep *ppRows;
    try {
        ppRows = new png_bytep[s.nHeight];
    } catch (...) {
        EndPng(&s);
        throw;
    }
    CAutoOwner<png_bytep[]> rows(ppRows);
    ReadPngRows(&s, &blocks, ppRows);
    return TRUE;
}
