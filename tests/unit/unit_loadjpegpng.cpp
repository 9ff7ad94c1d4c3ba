// The JPEG and PNG readers: what they take, the held form they build, and
// how they fail. Inputs are made here with the codecs themselves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "bstr.h"
#include "codecread.h"
#include "filebytes.h"
#include "fixtures.h"
#include "loadsupport.h"
#include "tempdir.h"

namespace {
// ---------------------------------------------------------------------------
// Making inputs

struct PngPicture
{
    // Defaults: a 4 x 3, 8-bit RGB picture, not interlaced.
    png_uint_32 w = 4, h = 3;
    int bitDepth = 8, colorType = PNG_COLOR_TYPE_RGB;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<BYTE> trns;
    double gamma = 0; // 0: no gAMA chunk
    std::vector<std::vector<BYTE>> rows; // packed as stored, top row first
};

// The libpng write callback appends each chunk of output to the std::string given as the I/O
// pointer.
void AppendToString(png_structp png, png_bytep p, png_size_t n)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(p), n);
}

// Encodes s into *out with libpng from one row pointer per row, returning false if the codec
// fails.
bool WritePngTo(const PngPicture &s, std::string *out, png_bytep *rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on any error. The write structures are destroyed and the call
    // returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToString, 0);
    // Raising the limits lets png_set_IHDR accept widths past libpng's default of a million, such
    // as the 1,100,000-pixel row below.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, s.w, s.h, s.bitDepth, s.colorType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    // tRNS is set after PLTE, and only its alpha values are given, with no transparent colour.
    if (!s.trns.empty())
        png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), 0);
    if (s.gamma > 0)
        png_set_gAMA(png, info, s.gamma);
    png_write_info(png, info);
    // png_write_image runs the interlace passes itself when Adam7 is set.
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string MakePng(PngPicture s)
{
    // The row pointers point into the copied s, which lives until the encode returns.
    std::vector<png_bytep> rows;
    for (auto &r : s.rows)
        rows.push_back(r.data());
    std::string out;
    // A failed encode is reported and gives an empty or partial string.
    EXPECT_TRUE(WritePngTo(s, &out, rows.data()));
    return out;
}

std::string MakeJpeg(J_COLOR_SPACE space, int components, int w, int h)
{
    // Varied bytes: (i * 37 + i / 7) mod 256. For example i = 8 gives 297, which becomes 41.
    std::vector<BYTE> pixels((size_t)w * h * components);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (BYTE)(i * 37 + i / 7);
    unsigned char *p = nullptr;
    unsigned long n = 0;
    // Any colour space, with a JFIF marker even where libjpeg would not
    // write one.
    const JpegEncoding e = { space, components, 90, false, true };
    EXPECT_TRUE(EncodeJpeg(e, w, h, pixels.data(), &p, &n));
    std::string out(reinterpret_cast<const char *>(p), n);
    // The encoded buffer is released with free once it has been copied.
    free(p);
    return out;
}

std::vector<BYTE> AsVector(const std::string &s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// Reading back

struct Held
{
    LoadOutcome outcome;
    BITMAPINFOHEADER bih = {};
    // Both blocks are copied whole, so a test can check padding and bytes past the header.
    std::vector<BYTE> info, bits;     // the two blocks, whole
    std::vector<QUIMBRELCOLOR> argb;  // CopyPixels, top-down
};

// A size of -1 means the whole string. A smaller size checks that the reader stays within the size
// it is given.
Held LoadMemory(const std::string &bytes, LONG size = -1)
{
    Held h;
    GuardedBlock block(bytes);
    CGraphicLoader loader;
    h.outcome = TryLoad(loader, block.Data(), size < 0 ? (LONG)bytes.size() : size, TRUE);
    // On failure only the outcome is filled: the blocks are empty and the header is all zero.
    if (!h.outcome.bLoaded)
        return h;
    {
        // The locks are scoped, so both blocks are unlocked again before CopyPixels and the
        // lock-count checks.
        CLocalLock info(loader.m_hInfo), bits(loader.m_hBits);
        h.info.assign(info.Get(), info.Get() + info.Size());
        h.bits.assign(bits.Get(), bits.Get() + bits.Size());
    }
    memcpy(&h.bih, h.info.data(), sizeof(h.bih));
    h.argb.resize((size_t)h.bih.biWidth * h.bih.biHeight);
    // A pitch of width * 4 with a positive sign gives the pixels top-down as 0xAARRGGBB.
    EXPECT_TRUE(loader.CopyPixels(h.argb.data(), h.bih.biWidth * 4, PIXFMT_A8R8G8B8));
    EXPECT_EQ(0u, LockCount(loader.m_hInfo));
    EXPECT_EQ(0u, LockCount(loader.m_hBits));
    return h;
}
}

TEST(JpegReader, SignatureDecidesWhetherTheReaderTakesIt)
{
    std::string jfif = MakeJpeg(JCS_RGB, 3, 8, 8);
    std::string exif = jfif;
    // Byte 3 is the second byte of the APP0 marker FF E0, so this turns it into APP1.
    exif[3] = '\xE1';
    std::string jfxx = jfif;
    // Bytes 6 to 9 hold the JFIF identifier, and byte 10 holds the zero that ends it.
    jfxx.replace(6, 4, "JFXX");
    std::string noZero = jfif;
    noZero[10] = 'x';
    struct Case { std::string bytes; const char *kind; const char *what; };
    const Case cases[] = {
        { exif, "Picture Format Error", "APP1 in place of APP0" },
        { jfxx, "Picture Format Error", "APP0 without JFIF" },
        { noZero, "Picture Format Error", "JFIF without its zero" },
        { jfif.substr(0, 9), "Picture Format Error", "cut inside JFIF" },
        { jfif.substr(0, 10), "JPEG Abort", "the missing zero counts as zero" },
        { jfif.substr(0, 11), "JPEG Abort", "the signature and nothing more" },
        { jfif.substr(0, 20), "JPEG Abort", "no image after the signature" },
    };
    for (const Case &c : cases) {
        Held h = LoadMemory(c.bytes);
        EXPECT_FALSE(h.outcome.bLoaded) << c.what;
        EXPECT_EQ(c.kind, h.outcome.kind) << c.what;
    }
}

TEST(JpegReader, ColourPictureIsHeldAsTwentyFourBits)
{
    std::string jpeg = MakeJpeg(JCS_RGB, 3, 3, 2);
    Held h = LoadMemory(jpeg);
    ASSERT_TRUE(h.outcome.bLoaded) << h.outcome.kind;
    EXPECT_EQ(40u, h.bih.biSize);
    EXPECT_EQ(3, h.bih.biWidth);
    EXPECT_EQ(2, h.bih.biHeight);
    EXPECT_EQ(1, h.bih.biPlanes);
    EXPECT_EQ(24, h.bih.biBitCount);
    EXPECT_EQ(0u, h.bih.biCompression);
    // 3 pixels of 3 bytes make 9 bytes, padded to 12. Two rows give 24.
    EXPECT_EQ(24u, h.bih.biSizeImage);
    ASSERT_GE(h.bits.size(), 24u);
    for (int row = 0; row < 2; ++row)
        for (int i = 9; i < 12; ++i)
            EXPECT_EQ(0, h.bits[row * 12 + i]) << "padding of row " << row;

    // The independent decode of the same stream, top row first, RGB.
    DecodedJpeg d = DecodeJpeg(AsVector(jpeg));
    ASSERT_TRUE(d.ok);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const BYTE *p = &d.rgb[(size_t)(y * 3 + x) * 3];
            EXPECT_EQ(0xFF000000u | p[0] << 16 | p[1] << 8 | p[2], h.argb[(size_t)(y * 3 + x)]) << x << "," << y;
        }
}

TEST(JpegReader, GreyIsWidenedAndCmykRefused)
{
    std::string grey = MakeJpeg(JCS_GRAYSCALE, 1, 5, 4);
    Held h = LoadMemory(grey);
    ASSERT_TRUE(h.outcome.bLoaded) << h.outcome.kind;
    EXPECT_EQ(24, h.bih.biBitCount);
    DecodedJpeg d = DecodeJpeg(AsVector(grey));
    ASSERT_TRUE(d.ok);
    for (size_t i = 0; i < h.argb.size(); ++i) {
        // The grey decode is compared through its first channel, and the loader must repeat it in
        // red, green and blue.
        BYTE g = d.rgb[i * 3];
        EXPECT_EQ(0xFF000000u | g << 16 | g << 8 | g, h.argb[i]) << "pixel " << i;
    }

    Held cmyk = LoadMemory(MakeJpeg(JCS_CMYK, 4, 5, 4));
    EXPECT_FALSE(cmyk.outcome.bLoaded);
    // The reader refuses four-component pictures, and the refusal comes as a codec abort.
    EXPECT_EQ("JPEG Abort", cmyk.outcome.kind);
}

TEST(JpegReader, TruncatedStreamsNeverReadPastTheBlock)
{
    std::string jpeg = MakeJpeg(JCS_RGB, 3, 24, 16);
    size_t loaded = 0;
    // Every prefix from zero bytes to the whole stream is tried. A prefix either loads with the
    // full size or fails with one of the two kinds.
    for (size_t n = 0; n <= jpeg.size(); ++n) {
        Held h = LoadMemory(jpeg.substr(0, n));
        if (h.outcome.bLoaded) {
            ++loaded;
            EXPECT_EQ(24, h.bih.biWidth) << n << " bytes";
            EXPECT_EQ(16, h.bih.biHeight) << n << " bytes";
        } else {
            EXPECT_TRUE(h.outcome.kind == "JPEG Abort" || h.outcome.kind == "Picture Format Error")
                << n << " bytes: " << h.outcome.kind;
        }
    }
    // A stream that stops inside the scan still gives the whole picture.
    Held h = LoadMemory(jpeg.substr(0, jpeg.size() - 2));
    EXPECT_TRUE(h.outcome.bLoaded) << "no end marker: " << h.outcome.kind;
    EXPECT_TRUE(LoadMemory(jpeg.substr(0, jpeg.size() - 40)).outcome.bLoaded) << "cut in the scan";
    // More than two prefixes load.
    EXPECT_GT(loaded, 2u);
}

TEST(PngReader, ColourTypesAndDepths)
{
    // Turns a brace list of rows into the vector PngPicture holds.
    auto rows = [](std::initializer_list<std::vector<BYTE>> r) { return std::vector<std::vector<BYTE>>(r); };
    struct Case
    {
        PngPicture picture;
        WORD bits;
        std::vector<QUIMBRELCOLOR> want; // top-down
        const char *what;
    };
    PngPicture rgb16;
    rgb16.w = 2, rgb16.h = 1, rgb16.bitDepth = 16, rgb16.colorType = PNG_COLOR_TYPE_RGB;
    // Two 16-bit RGB pixels. Keeping the high bytes gives 12 56 9A and FF 00 80.
    rgb16.rows = rows({ { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0xFF, 0x80, 0x01 } });
    PngPicture rgba16 = rgb16;
    rgba16.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // High bytes 01 03 05 with alpha 7F, then 09 08 07 with alpha 00.
    rgba16.rows = rows({ { 1, 2, 3, 4, 5, 6, 0x7F, 0xFF, 9, 9, 8, 8, 7, 7, 0, 0 } });
    PngPicture rgba;
    rgba.w = 2, rgba.h = 2, rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = rows({ { 10, 20, 30, 0, 40, 50, 60, 128 }, { 70, 80, 90, 255, 1, 2, 3, 4 } });
    PngPicture pal;
    pal.w = 3, pal.h = 1, pal.colorType = PNG_COLOR_TYPE_PALETTE;
    // The first two entries have tRNS values, yet the held 8-bit picture stays opaque.
    pal.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 1, 2, 3 } };
    pal.trns = { 0, 128 };
    pal.rows = rows({ { 0, 1, 2 } });
    PngPicture pal2 = pal;
    pal2.w = 5, pal2.bitDepth = 2, pal2.interlace = true;
    pal2.trns.clear();
    pal2.rows = rows({ { 0x19, 0x80 } }); // 0 1 2 1 2
    PngPicture grey1;
    grey1.w = 10, grey1.h = 2, grey1.bitDepth = 1, grey1.colorType = PNG_COLOR_TYPE_GRAY, grey1.interlace = true;
    // 0xA5 is 10100101 and 0x40 starts with 0. The bits are widened to 255 or 0, giving the first
    // row of the case below.
    grey1.rows = rows({ { 0xA5, 0x40 }, { 0x00, 0xC0 } });
    PngPicture grey;
    grey.w = 2, grey.h = 1, grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.rows = rows({ { 64, 200 } });
    PngPicture greyGamma = grey;
    // With gAMA 1.0 each value is corrected for a 2.2 screen: 64 gives 255 * (64/255)^(1/2.2),
    // about 136, and 200 gives about 228.
    greyGamma.gamma = 1.0;

    // An opaque grey with v in all three channels.
    auto g = [](BYTE v) { return 0xFF000000u | v << 16 | v << 8 | v; };
    const Case cases[] = {
        { rgb16, 24, { 0xFF12569Au, 0xFFFF0080u }, "16-bit RGB keeps the high bytes" },
        { rgba16, 32, { 0x7F010305u, 0x00090807u }, "16-bit RGBA, alpha reduced too" },
        { rgba, 32, { 0x000A141Eu, 0x8028323Cu, 0xFF46505Au, 0x04010203u }, "alpha as stored" },
        { pal, 8, { 0xFFFF0000u, 0xFF00FF00u, 0xFF010203u }, "tRNS makes no alpha" },
        { pal2, 8, { 0xFFFF0000u, 0xFF00FF00u, 0xFF010203u, 0xFF00FF00u, 0xFF010203u }, "2-bit interlaced indices" },
        { grey1, 8, { g(255), g(0), g(255), g(0), g(0), g(255), g(0), g(255), g(0), g(255),
                      g(0), g(0), g(0), g(0), g(0), g(0), g(0), g(0), g(255), g(255) }, "1-bit interlaced grey" },
        { grey, 8, { g(64), g(200) }, "no gAMA: no correction" },
        { greyGamma, 8, { g(136), g(228) }, "gAMA 1.0 for a 2.2 screen" },
    };
    for (const Case &c : cases) {
        Held h = LoadMemory(MakePng(c.picture));
        ASSERT_TRUE(h.outcome.bLoaded) << c.what << ": " << h.outcome.kind;
        EXPECT_EQ(c.bits, h.bih.biBitCount) << c.what;
        EXPECT_EQ((LONG)c.picture.w, h.bih.biWidth) << c.what;
        EXPECT_EQ((LONG)c.picture.h, h.bih.biHeight) << c.what;
        // Even palette pictures leave biClrUsed at zero.
        EXPECT_EQ(0u, h.bih.biClrUsed) << c.what;
        ASSERT_EQ(c.want.size(), h.argb.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(c.want[i], h.argb[i]) << c.what << ": pixel " << i;
        if (c.bits == 8) {
            // Palette and grey pictures always carry a full table of 256 entries after the 40-byte
            // header.
            EXPECT_EQ(40u + 1024u, h.info.size()) << c.what << ": always 256 palette entries";
        }
    }
}

TEST(PngReader, ShortPaletteLeavesTheOtherEntriesZero)
{
    PngPicture pal;
    pal.w = 1, pal.h = 1, pal.colorType = PNG_COLOR_TYPE_PALETTE;
    pal.palette = { { 10, 20, 30 }, { 40, 50, 60 } };
    pal.rows = { { 1 } };
    Held h = LoadMemory(MakePng(pal));
    ASSERT_TRUE(h.outcome.bLoaded) << h.outcome.kind;
    ASSERT_EQ(40u + 1024u, h.info.size());
    const BYTE *e = &h.info[40];
    // Entries are stored blue, green, red with a zero fourth byte, and the entries past the PNG's
    // palette stay zero.
    EXPECT_EQ(std::vector<BYTE>({ 30, 20, 10, 0, 60, 50, 40, 0 }), std::vector<BYTE>(e, e + 8)) << "blue, green, red";
    for (int i = 8; i < 1024; ++i)
        ASSERT_EQ(0, e[i]) << "entry byte " << i;
}

TEST(PngReader, Refusals)
{
    PngPicture greyAlpha;
    greyAlpha.w = 1, greyAlpha.h = 1, greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = { { 1, 2 } };
    std::string png = MakePng(greyAlpha);
    Held h = LoadMemory(png);
    // Grey with alpha is refused with its own kind.
    EXPECT_EQ("PNG Bit Error", h.outcome.kind);

    std::string badSig = png;
    badSig[1] = 'Q';
    EXPECT_EQ("Picture Format Error", LoadMemory(badSig).outcome.kind);
    // Fewer than the eight signature bytes is not recognised as PNG at all.
    EXPECT_EQ("Picture Format Error", LoadMemory(png.substr(0, 7)).outcome.kind) << "7 bytes are no signature";
    EXPECT_EQ("PNG Abort", LoadMemory(png.substr(0, 8)).outcome.kind) << "the signature alone";
}

TEST(PngReader, ShortBlocksFailWithoutReadingPastThem)
{
    PngPicture s;
    // Interlaced, so a cut stream can stop inside any of the passes.
    s.w = 9, s.h = 7, s.colorType = PNG_COLOR_TYPE_RGB, s.interlace = true;
    for (png_uint_32 y = 0; y < s.h; ++y) {
        std::vector<BYTE> row;
        for (png_uint_32 i = 0; i < s.w * 3; ++i)
            row.push_back((BYTE)(y * 31 + i * 7));
        s.rows.push_back(row);
    }
    std::string png = MakePng(s);
    ASSERT_TRUE(LoadMemory(png).outcome.bLoaded);
    for (size_t n = 0; n < png.size(); ++n) {
        Held h = LoadMemory(png.substr(0, n));
        // Every cut from 8 bytes on is taken as PNG and then aborted by the codec.
        EXPECT_EQ(n < 8 ? "Picture Format Error" : "PNG Abort", h.outcome.kind) << n << " of " << png.size() << " bytes";
    }
    // The size given, not the bytes that follow, bounds the reading.
    EXPECT_EQ("PNG Abort", LoadMemory(png, (LONG)png.size() - 1).outcome.kind);
}

namespace {
// Hands the next allocations of n bytes memory that is not zero: the
// pixel block is not cleared, so every byte of it is the reader's to write.
void DirtyTheHeap(size_t n)
{
    // Eight blocks of n bytes are filled with 0xA5 and freed, so that leftover bytes in a later
    // block of that size are not zero.
    HLOCAL blocks[8];
    for (HLOCAL &h : blocks) {
        h = LocalAlloc(LMEM_MOVEABLE, n);
        ASSERT_NE(nullptr, h);
        memset(LocalLock(h), 0xA5, n);
        LocalUnlock(h);
    }
    for (HLOCAL h : blocks)
        LocalFree(h);
}

// Pixel bytes of rows of pixels given top row first, as the rows are held:
// blue, green, red (and alpha) per pixel.
std::vector<std::vector<BYTE>> HeldOrder(std::vector<std::vector<BYTE>> rows, int channels)
{
    // Swaps the first and third byte of each pixel, turning red, green, blue into blue, green,
    // red. One-channel rows are left as they are.
    for (auto &row : rows)
        for (size_t i = 0; channels >= 3 && i + 2 < row.size(); i += channels)
            std::swap(row[i], row[i + 2]);
    return rows;
}

// Cuts a flat top-down buffer into rows. The size is taken as a whole number of rows.
std::vector<std::vector<BYTE>> Rows(const std::vector<BYTE> &pixels, size_t rowBytes)
{
    std::vector<std::vector<BYTE>> rows;
    for (size_t at = 0; at < pixels.size(); at += rowBytes)
        rows.emplace_back(pixels.begin() + at, pixels.begin() + at + rowBytes);
    return rows;
}
}

TEST(CodecReaders, HeldRowsAreWrittenWholeWithZeroPadding)
{
    // Each byte depends on its row and position, so a row misplaced or shifted by one byte shows.
    auto ramp = [](png_uint_32 w, png_uint_32 h, int channels) {
        std::vector<std::vector<BYTE>> rows(h);
        for (png_uint_32 y = 0; y < h; ++y)
            for (png_uint_32 i = 0; i < w * channels; ++i)
                rows[y].push_back((BYTE)(y * 29 + i * 11 + 3));
        return rows;
    };
    PngPicture rgb;
    rgb.w = 5, rgb.h = 3, rgb.rows = ramp(5, 3, 3);
    PngPicture rgbaInterlaced;
    rgbaInterlaced.w = 5, rgbaInterlaced.h = 9, rgbaInterlaced.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgbaInterlaced.interlace = true, rgbaInterlaced.rows = ramp(5, 9, 4);
    PngPicture rgbInterlaced = rgb;
    rgbInterlaced.w = 7, rgbInterlaced.h = 9, rgbInterlaced.interlace = true, rgbInterlaced.rows = ramp(7, 9, 3);
    PngPicture pal;
    pal.w = 5, pal.h = 2, pal.colorType = PNG_COLOR_TYPE_PALETTE;
    pal.palette = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    pal.rows = { { 0, 1, 2, 1, 0 }, { 2, 2, 1, 0, 0 } };
    PngPicture grey1;
    grey1.w = 10, grey1.h = 2, grey1.bitDepth = 1, grey1.colorType = PNG_COLOR_TYPE_GRAY, grey1.interlace = true;
    grey1.rows = { { 0xA5, 0x40 }, { 0x00, 0xC0 } };

    struct Case
    {
        std::string file;
        int channels;
        std::vector<std::vector<BYTE>> want; // pixel bytes, top row first
        const char *what;
    };
    std::vector<Case> cases = {
        { MakePng(rgb), 3, HeldOrder(rgb.rows, 3), "PNG RGB" },
        { MakePng(rgbInterlaced), 3, HeldOrder(rgbInterlaced.rows, 3), "interlaced PNG RGB" },
        { MakePng(rgbaInterlaced), 4, HeldOrder(rgbaInterlaced.rows, 4), "interlaced PNG RGBA" },
        { MakePng(pal), 1, pal.rows, "PNG palette indices" },
        { MakePng(grey1), 1,
          { { 255, 0, 255, 0, 0, 255, 0, 255, 0, 255 }, { 0, 0, 0, 0, 0, 0, 0, 0, 255, 255 } },
          "interlaced 1-bit PNG grey" },
    };
    // JPEG rows are what the codec gives as red, green, blue, turned round.
    const struct { J_COLOR_SPACE space; int components, w, h; const char *what; } jpegs[] = {
        { JCS_RGB, 3, 5, 3, "JPEG colour" },
        { JCS_RGB, 3, 301, 19, "JPEG colour, wide rows" },
        { JCS_GRAYSCALE, 1, 7, 5, "JPEG grey" },
    };
    for (const auto &j : jpegs) {
        Case c = { MakeJpeg(j.space, j.components, j.w, j.h), 3, {}, j.what };
        DecodedJpeg d = DecodeJpeg(AsVector(c.file));
        ASSERT_TRUE(d.ok) << j.what;
        // The expected rows come from the independent decode, turned into the held byte order.
        // Grey decodes into three channels, so it too is expected as 24 bits.
        c.want = HeldOrder(Rows(d.rgb, (size_t)j.w * 3), 3);
        cases.push_back(c);
    }

    for (const Case &c : cases) {
        // Example: 15 bytes round up to a stride of 16, and 21 bytes to 24.
        const size_t rowBytes = c.want[0].size(), stride = (rowBytes + 3) & ~(size_t)3;
        // The heap is dirtied at the size of the pixel block just before loading, so zero padding
        // must come from the reader.
        DirtyTheHeap(stride * c.want.size());
        Held h = LoadMemory(c.file);
        ASSERT_TRUE(h.outcome.bLoaded) << c.what << ": " << h.outcome.kind;
        ASSERT_EQ(c.channels * 8, h.bih.biBitCount) << c.what;
        ASSERT_GE(h.bits.size(), stride * c.want.size()) << c.what;
        for (size_t y = 0; y < c.want.size(); ++y) {
            // Held rows are bottom-up: top-down row y is stored at row count - 1 - y.
            const BYTE *row = &h.bits[stride * (c.want.size() - 1 - y)];
            EXPECT_EQ(c.want[y], std::vector<BYTE>(row, row + rowBytes)) << c.what << ": row " << y << " from the top";
            EXPECT_EQ(std::vector<BYTE>(stride - rowBytes, 0), std::vector<BYTE>(row + rowBytes, row + stride))
                << c.what << ": padding of row " << y << " from the top";
        }
    }
}

TEST(CodecReaders, PicturesAtAnOffsetInAFile)
{
    PngPicture s;
    s.w = 2, s.h = 1;
    s.rows = { { 1, 2, 3, 4, 5, 6 } };
    const struct { std::string picture; WORD bits; const char *what; } cases[] = {
        { MakePng(s), 24, "PNG" },
        { MakeJpeg(JCS_RGB, 3, 6, 2), 24, "JPEG" },
    };
    TempDir dir;
    for (const auto &c : cases) {
        std::string path = dir.File("loadjpegpng-offset.bin");
        // The picture starts after 37 filler bytes, with extra bytes after it.
        EXPECT_TRUE(PutFileBytes(path, std::string(37, 'j') + c.picture + "trailing bytes")) << path;
        CGraphicLoader loader;
        LoadOutcome out = TryLoad(loader, path.c_str(), 37, FALSE);
        EXPECT_TRUE(out.bLoaded) << c.what << ": " << out.kind;
        SIZE size = {};
        EXPECT_TRUE(loader.GetSize(&size)) << c.what;
        // Only the PNG case's name starts with 'P'. It is 2 wide and the JPEG is 6 wide.
        EXPECT_EQ(c.what[0] == 'P' ? 2 : 6, size.cx) << c.what;
        CGraphicLoader other;
        // One byte early, the offset lands on filler and no reader takes it.
        EXPECT_FALSE(TryLoad(other, path.c_str(), 36, FALSE).bLoaded) << c.what << ": one byte early";
        // The file is deleted before the next case writes to the same path.
        DeleteFileA(path.c_str());
    }
}

namespace {
// A small picture made by the codec, its IHDR claiming w x h, with its
// checksum mended.
std::string PngClaiming(png_uint_32 w, png_uint_32 h)
{
    PngPicture s;
    s.w = 1, s.h = 1;
    s.rows = { { 1, 2, 3 } };
    std::string png = MakePng(s);
    // Bytes 16 to 23 are IHDR's big-endian width and height: after the 8-byte signature, the
    // 4-byte length and the 4-byte type.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = (char)(w >> (24 - 8 * i));
        png[20 + i] = (char)(h >> (24 - 8 * i));
    }
    // The CRC covers IHDR's type and its 13 data bytes, 17 bytes from offset 12, and is stored
    // right after at 29.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = (char)(crc >> (24 - 8 * i));
    return png;
}

// A small JFIF made by the codec, its frame header claiming w x h.
std::string JpegClaiming(unsigned w, unsigned h)
{
    std::string jpeg = MakeJpeg(JCS_RGB, 3, 8, 8);
    // Finds the baseline frame marker. After it come a 2-byte length and a 1-byte precision, so
    // height and width start at offset 5, two big-endian bytes each.
    size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(std::string::npos, sof);
    const char size[4] = { (char)(h >> 8), (char)h, (char)(w >> 8), (char)w };
    jpeg.replace(sof + 5, 4, size, 4);
    return jpeg;
}

// The headers alone of a 24-bit BMP and TGA of w x h.
std::string BmpClaiming(uint32_t w, uint32_t h)
{
    std::string s(54, '\0');
    // bfSize and bfOffBits are both 54, so the header claims no pixel bytes at all.
    const uint32_t fields[][2] = { { 2, 54 }, { 10, 54 }, { 14, 40 }, { 18, w }, { 22, h } };
    for (const auto &f : fields)
        memcpy(&s[f[0]], &f[1], 4);
    s[0] = 'B', s[1] = 'M', s[26] = 1, s[28] = 24;  // biPlanes, biBitCount
    return s;
}

std::string TgaClaiming(uint16_t w, uint16_t h)
{
    std::string s(18, '\0');
    // Byte 2 holds the image type, 12 and 14 the 16-bit width and height, and 16 the depth.
    s[2] = 2;  // true colour
    memcpy(&s[12], &w, 2);
    memcpy(&s[14], &h, 2);
    s[16] = 24;
    return s;
}

struct Oversized
{
    std::string bytes;
    const char *what;
};

// Pictures no buffer can hold (width x height x 4 past 2^31 - 1), and one
// whose rows the PNG codec cannot allocate.
std::vector<Oversized> OversizedPictures()
{
    // For example, 30000 x 30000 x 4 is 3.6 billion and 24000 x 24000 x 4 is 2.3 billion, both
    // past 2,147,483,647.
    return {
        { BmpClaiming(30000, 30000), "BMP 30000 x 30000" },
        { TgaClaiming(30000, 30000), "TGA 30000 x 30000" },
        { PngClaiming(30000, 30000), "PNG 30000 x 30000" },
        { PngClaiming(100000, 100000), "PNG 100000 x 100000" },
        { PngClaiming(2000000, 2000000), "PNG past the codec's default limit of a million a side" },
        { PngClaiming(20000000, 1), "PNG whose row is more than the codec may allocate" },
        { JpegClaiming(30000, 30000), "JPEG 30000 x 30000" },
        { JpegClaiming(24000, 24000), "JPEG 24000 x 24000" },
        { JpegClaiming(65535, 65535), "JPEG past the codec's limit of 65500 a side" },
    };
}
}

TEST(CodecReaders, PicturesTooLargeToHoldFailAsOutOfMemory)
{
    for (const Oversized &o : OversizedPictures()) {
        Held h = LoadMemory(o.bytes);
        // Every oversized picture, in every format, fails as bad allocation with the out-of-memory
        // flag set.
        EXPECT_EQ("bad allocation", h.outcome.kind) << o.what;
        EXPECT_TRUE(h.outcome.bOutOfMemory) << o.what;
    }
}

namespace {
class OversizedBuffers : public ModeTest {};
INSTANTIATE_FOR_BOTH_MODES(OversizedBuffers);
}

TEST_P(OversizedBuffers, EveryFormatGivesOutOfMemory)
{
    TempDir dir;
    std::string path = dir.File("quimbrel_oversized.pic");
    Bstr name(path);
    for (const Oversized &o : OversizedPictures()) {
        GuardedBlock block(o.bytes);
        // p starts as a non-null marker, so the test sees whether a failed call clears it.
        IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
        HRESULT hr = m_pFactory->CreateBufferFromMemory(const_cast<BYTE *>(block.Data()), (long)o.bytes.size(), nullptr,
                                                        0, 0, &p);
        EXPECT_EQ(E_OUTOFMEMORY, hr) << o.what << " from memory: " << HrText(hr);
        EXPECT_EQ(nullptr, p) << o.what;

        EXPECT_TRUE(PutFileBytes(path, o.bytes)) << path;
        p = reinterpret_cast<IQuimbrel *>(1);
        // The same bytes are also loaded through a file, at offset 0.
        hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &p);
        EXPECT_EQ(E_OUTOFMEMORY, hr) << o.what << " from a file: " << HrText(hr);
        EXPECT_EQ(nullptr, p) << o.what;
    }
    // No buffer may be left behind by the failed calls.
    long count = -1;
    m_pFactory->GetBufferCount(&count);
    EXPECT_EQ(0, count);
}

TEST(PngReader, WidthPastTheCodecsDefaultLimitIsRead)
{
    // The held form bounds the picture, not the codec's million a side.
    PngPicture s;
    // One 8-bit grey row of 1,100,000 bytes, past libpng's default width limit.
    s.w = 1100000, s.h = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = { std::vector<BYTE>(s.w, 0x5A) };
    Held h = LoadMemory(MakePng(s));
    ASSERT_TRUE(h.outcome.bLoaded) << h.outcome.kind;
    EXPECT_EQ(1100000, h.bih.biWidth);
    // The last pixel must hold the grey as an opaque colour.
    EXPECT_EQ(0xFF5A5A5Au, h.argb[1099999]);
}

namespace {
// What the process writes to its standard error meanwhile: the C
// runtime's descriptor 2 and the system's handle both lead to a file.
class StderrCapture
{
public:
    // m_Dir is declared before m_path, so the directory exists when the path is made.
    StderrCapture() : m_path(m_Dir.File("quimbrel_stderr.txt"))
    {
        // Flushing first makes earlier buffered output go to the real standard error, not the
        // capture file.
        fflush(stderr);
        m_nSaved = _dup(2);
        m_hSaved = GetStdHandle(STD_ERROR_HANDLE);
        int fd = _open(m_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        EXPECT_GE(fd, 0) << m_path;
        // Descriptor 2 now refers to the file. Closing fd leaves that reference open.
        _dup2(fd, 2);
        _close(fd);
        // The Win32 standard error handle is pointed at the same file, so writes through either
        // route are caught.
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    }
    ~StderrCapture() { Stop(); }

    // Ends the capture; what was written.
    std::string Stop()
    {
        // The capture ends at most once. Later calls, including the destructor's, return the text
        // already read.
        if (m_nSaved < 0)
            return m_text;
        fflush(stderr);
        // The handle and descriptor are restored before the file is read and deleted.
        SetStdHandle(STD_ERROR_HANDLE, m_hSaved);
        _dup2(m_nSaved, 2);
        _close(m_nSaved);
        m_nSaved = -1;
        m_text = FileBytes(m_path);
        DeleteFileA(m_path.c_str());
        return m_text;
    }

private:
    TempDir m_Dir;
    std::string m_path, m_text;
    int m_nSaved;
    HANDLE m_hSaved;
};

// png with an ancillary chunk after IHDR, its checksum right or wrong.
std::string WithChunk(const std::string &png, const std::string &type, const std::string &data, bool badCrc)
{
    std::string body = type + data;
    // The CRC covers the type and data. Flipping its low bit makes it wrong on purpose.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), (uInt)body.size()) ^ (badCrc ? 1 : 0);
    auto be32 = [](uint32_t v) { return std::string{ (char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v }; };
    // The chunk goes after byte 33: the 8-byte signature plus IHDR's 25 bytes (length, type, 13
    // data bytes, CRC).
    return png.substr(0, 33) + be32((uint32_t)data.size()) + body + be32((uint32_t)crc) + png.substr(33);
}
}

TEST(CodecReaders, CutAndDamagedPicturesWriteNothingToStandardError)
{
    {
        StderrCapture probe;
        fputs("probe", stderr);
        // Checks that the capture works before anything depends on it.
        ASSERT_EQ("probe", probe.Stop()) << "the capture sees what the C runtime writes";
    }
    PngPicture s;
    s.w = 5, s.h = 4;
    for (png_uint_32 y = 0; y < s.h; ++y)
        s.rows.push_back(std::vector<BYTE>(s.w * 3, (BYTE)(y * 40)));
    const std::string png = MakePng(s);
    // The chunk data is a keyword, a NUL separator and the text: 13 bytes in all.
    const std::string text = WithChunk(png, "tEXt", std::string("Comment\0words", 13), false);
    const std::string damaged = WithChunk(png, "tEXt", std::string("Comment\0words", 13), true);
    const std::string jpeg = MakeJpeg(JCS_RGB, 3, 24, 16);
    TempDir dir;
    const std::string path = dir.File("quimbrel_cut.pic");

    StderrCapture capture;
    EXPECT_TRUE(LoadMemory(damaged).outcome.bLoaded) << "a damaged text chunk is only warned about";
    for (const std::string *picture : { &text, &damaged, &jpeg }) {
        // Every cut from the end of the PNG signature on is loaded from memory. The outcomes are
        // not checked, only what gets written to standard error.
        for (size_t n = 8; n < picture->size(); ++n)
            LoadMemory(picture->substr(0, n));
        // Three cuts also go through a file, so the file route is covered too.
        for (size_t n : { (size_t)40, picture->size() / 2, picture->size() - 1 }) {
            EXPECT_TRUE(PutFileBytes(path, picture->substr(0, n))) << path;
            CGraphicLoader loader;
            TryLoad(loader, path.c_str(), 0, FALSE);
        }
    }
    std::string written = capture.Stop();
    // Only the first 400 bytes are shown if the check fails, with the total size alongside.
    EXPECT_EQ("", written.substr(0, 400)) << written.size() << " bytes written";
}
