// The JPEG and PNG writers. Each codec session runs in a function of its
// own that holds no C++ object with a destructor, since a codec error
// leaves it by longjmp.
#include "graphicsaver.h"

#include <cstring>

#include <png.h>

#include "byteorder.h"
#include "file.h"
#include "jpegtrap.h"
#include "pngtrap.h"

namespace {
bool CompressJpeg(FILE *pStream, const IMAGEDESC *pImage, long nProgression, long nQuality)
{
    struct jpeg_compress_struct cinfo;
    struct trap_error_mgr trap;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = TrapErrors(&trap);
    if (setjmp(trap.setjmp_buffer)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, pStream);
    cinfo.image_width = (JDIMENSION)pImage->nWidth;
    cinfo.image_height = (JDIMENSION)pImage->nHeight;
    cinfo.input_components = 3;
    // The codec takes the rows in their blue-green-red order as they are;
    // the file is the one red-green-blue rows would give.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, (int)nQuality, TRUE);
    if (nProgression)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);

    // The rows are bottom-up; the codec wants the top row first.
    BYTE *pRow = pImage->pBits + (LONG_PTR)(pImage->nHeight - 1) * pImage->nPitch;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pRow;
        jpeg_write_scanlines(&cinfo, &row, 1);
        pRow -= pImage->nPitch;
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool CompressPng(FILE *pStream, const IMAGEDESC *pImage, png_bytep *ppRows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, 0);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, pStream);

    int nColorType = PNG_COLOR_TYPE_RGB;
    if (pImage->nFormat == PIXFMT_A8R8G8B8)
        nColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    else if (pImage->nFormat == PIXFMT_P8)
        nColorType = PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, (png_uint_32)pImage->nWidth, (png_uint_32)pImage->nHeight, 8, nColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (nColorType == PNG_COLOR_TYPE_PALETTE) {
        png_color plte[256];
        CopySwappingRedBlue(pImage->pPalette, 4, reinterpret_cast<BYTE *>(plte), sizeof(png_color), 256);
        png_set_PLTE(png, info, plte, 256);
    } else {
        png_set_bgr(png);
    }
    png_write_info(png, info);
    png_write_image(png, ppRows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
}

bool CGraphicSaver::WriteJpeg(CFile &file, IMAGEDESC *pImage, long JPEGProgression, long JPEGQuality)
{
    return CompressJpeg(file.GetStream(), pImage, JPEGProgression, JPEGQuality);
}

bool CGraphicSaver::WritePng(CFile &file, IMAGEDESC *pImage)
{
    // Entry 0 is the top row; the converted block is bottom-up.
    CAutoOwner<png_bytep[]> rows(new png_bytep[pImage->nHeight]);
    for (long y = 0; y < pImage->nHeight; ++y)
        rows[y] = pImage->pBits + (LONG_PTR)(pImage->nHeight - 1 - y) * pImage->nPitch;
    return CompressPng(file.GetStream(), pImage, rows.Get());
}
