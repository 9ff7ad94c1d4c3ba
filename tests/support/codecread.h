// Reads JPEG and PNG files back through the codecs themselves, apart from
// the library's readers, so the writers are checked by another decoder; and
// writes JPEG files through libjpeg, for inputs and for the files a writer
// must give.
#ifndef QUIMBREL_TESTS_CODECREAD_H
#define QUIMBREL_TESTS_CODECREAD_H

#include <windows.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "jpegtrap.h"

struct DecodedPng
{
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    std::vector<png_color> palette;
    std::vector<std::string> chunks; // in file order, IDATs folded into one
    std::vector<std::vector<BYTE>> rows; // top row first, as stored
};

struct DecodedJpeg
{
    bool ok = false;
    unsigned width = 0, height = 0;
    int components = 0;
    bool progressive = false;
    std::vector<BYTE> rgb; // top row first, red, green, blue
};

namespace codecread_detail {
struct Cursor
{
    const BYTE *p, *end;
};

inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    Cursor *c = static_cast<Cursor *>(png_get_io_ptr(png));
    if ((size_t)(c->end - c->p) < n)
        png_error(png, "short");
    memcpy(out, c->p, n);
    c->p += n;
}

// No C++ object lives across the setjmp.
inline bool ReadPng(const BYTE *data, size_t size, DecodedPng *d, png_bytep *rowTable, BYTE *pixels, size_t rowBytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png ? png_create_info_struct(png) : 0;
    if (!info) {
        png_destroy_read_struct(&png, 0, 0);
        return false;
    }
    Cursor c = { data, data + size };
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, 0);
        return false;
    }
    png_set_read_fn(png, &c, ReadFromMemory);
    png_read_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "row size");
    for (png_uint_32 y = 0; y < d->height; ++y)
        rowTable[y] = pixels + y * rowBytes;
    png_read_image(png, rowTable);
    png_read_end(png, 0);
    png_destroy_read_struct(&png, &info, 0);
    return true;
}

inline unsigned long Be32(const BYTE *p)
{
    return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
}

// The chunk list and header are taken from the bytes; the pixels from libpng.
inline DecodedPng DecodePng(const std::vector<BYTE> &f)
{
    using namespace codecread_detail;
    DecodedPng d;
    static const BYTE sig[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    if (f.size() < 8 || memcmp(f.data(), sig, 8) != 0)
        return d;
    for (size_t at = 8; at + 12 <= f.size();) {
        unsigned long len = Be32(&f[at]);
        if (at + 12 + len > f.size())
            return d;
        std::string type(reinterpret_cast<const char *>(&f[at + 4]), 4);
        const BYTE *body = &f[at + 8];
        if (type == "IHDR" && len == 13) {
            d.width = Be32(body);
            d.height = Be32(body + 4);
            d.bitDepth = body[8];
            d.colorType = body[9];
        } else if (type == "PLTE") {
            for (unsigned long i = 0; i + 3 <= len; i += 3)
                d.palette.push_back(png_color{ body[i], body[i + 1], body[i + 2] });
        }
        if (!(type == "IDAT" && !d.chunks.empty() && d.chunks.back() == "IDAT"))
            d.chunks.push_back(type);
        at += 12 + len;
    }
    const int channels = d.colorType == 6 ? 4 : d.colorType == 2 ? 3 : 1;
    const size_t rowBytes = (size_t)d.width * channels * d.bitDepth / 8;
    if (d.width == 0 || d.height == 0 || d.bitDepth != 8)
        return d;
    std::vector<png_bytep> table(d.height);
    std::vector<BYTE> pixels(rowBytes * d.height);
    d.ok = ReadPng(f.data(), f.size(), &d, table.data(), pixels.data(), rowBytes);
    for (png_uint_32 y = 0; d.ok && y < d.height; ++y)
        d.rows.emplace_back(pixels.begin() + y * rowBytes, pixels.begin() + (y + 1) * rowBytes);
    return d;
}

namespace codecread_detail {
inline bool ReadJpeg(const BYTE *data, size_t size, DecodedJpeg *d, BYTE *out, size_t outSize)
{
    jpeg_decompress_struct cinfo;
    trap_error_mgr trap;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = JpegErrorExit;
    if (setjmp(trap.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d->width = cinfo.output_width;
    d->height = cinfo.output_height;
    d->components = cinfo.output_components;
    d->progressive = cinfo.progressive_mode != 0;
    if (out && (size_t)d->width * d->height * 3 <= outSize) {
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out + (size_t)cinfo.output_scanline * d->width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}

// Two passes: the size first, then the pixels into a block of that size.
inline DecodedJpeg DecodeJpeg(const std::vector<BYTE> &f)
{
    using namespace codecread_detail;
    DecodedJpeg d;
    if (f.empty() || !ReadJpeg(f.data(), f.size(), &d, nullptr, 0))
        return d;
    d.rgb.resize((size_t)d.width * d.height * 3);
    d.ok = ReadJpeg(f.data(), f.size(), &d, d.rgb.data(), d.rgb.size());
    return d;
}

// How EncodeJpeg writes: libjpeg's defaults for the input colour space
// with the quality (baseline forced) and, if asked, its progressive
// script; or, with bKeepSpace, the pixels stored in their own colour space
// under a JFIF marker even where libjpeg would not write one.
struct JpegEncoding
{
    J_COLOR_SPACE space;
    int components;
    int quality;
    bool bProgressive;
    bool bKeepSpace;
};

// w x h pixels, top row first, into a block that the caller frees with
// free(). No C++ object lives across the setjmp.
inline bool EncodeJpeg(const JpegEncoding &e, int w, int h, const BYTE *pixels, unsigned char **ppOut,
                       unsigned long *pnOut)
{
    jpeg_compress_struct cinfo;
    trap_error_mgr trap;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = JpegErrorExit;
    if (setjmp(trap.setjmp_buffer)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, ppOut, pnOut);
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = e.components;
    cinfo.in_color_space = e.space;
    jpeg_set_defaults(&cinfo);
    if (e.bKeepSpace) {
        jpeg_set_colorspace(&cinfo, e.space);
        cinfo.write_JFIF_header = TRUE;
    }
    jpeg_set_quality(&cinfo, e.quality, TRUE);
    if (e.bProgressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<BYTE *>(pixels) + (size_t)cinfo.next_scanline * w * e.components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

#endif
