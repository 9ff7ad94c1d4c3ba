// The saver's conversion into 8-, 24- and 32-bit output rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphicsaver.h"

namespace {
// A source picture given top row first; the row table lists it bottom row
// first, as Save builds it.
struct Source
{
    // Top row first here; Table reverses the order.
    std::vector<std::vector<BYTE>> rows; // top row first
    long nFormat;
    const BYTE *pPalette = nullptr;

    // pBits points at the bottom row's data and the height is positive. Width and pitch stay zero,
    // and Convert sets the width. The rows are separate vectors, so only Table reaches them all.
    IMAGEDESC Desc() const
    {
        IMAGEDESC d = {};
        d.pBits = rows.empty() ? nullptr : const_cast<BYTE *>(rows.back().data());
        d.nHeight = (long)rows.size();
        d.nFormat = nFormat;
        d.pPalette = const_cast<BYTE *>(pPalette);
        return d;
    }
    CSharedArray<BYTE *> Table() const
    {
        // Entry i is row size - 1 - i: with two rows, t[0] is the bottom row and t[1] the top.
        CSharedArray<BYTE *> t(new BYTE *[rows.size()]);
        for (size_t i = 0; i < rows.size(); ++i)
            t[(long)i] = const_cast<BYTE *>(rows[rows.size() - 1 - i].data());
        return t;
    }
};

struct Converted
{
    bool ok = false;
    IMAGEDESC out = {};
    std::vector<BYTE> block;
};

Converted Convert(const Source &src, long nWidth, long PicBPP)
{
    Converted c;
    IMAGEDESC desc = src.Desc();
    desc.nWidth = nWidth;
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, (QUIMBRELBITSPERPIXEL)PicBPP, 0, 0 };
    CGraphicSaver saver;
    // Filling every byte with 0xCC marks fields the converter never writes. It also lets Refusals
    // see that pBits was set to null.
    memset(&c.out, 0xCC, sizeof(c.out));
    c.ok = saver.ConvertImage(&info, &desc, src.Table(), &c.out);
    if (c.ok) {
        // On success the caller owns the block, so it is copied out and freed with delete[].
        c.block.assign(c.out.pBits, c.out.pBits + c.out.nSizeImage);
        delete[] c.out.pBits;
    }
    return c;
}

// Writes little-endian 16-bit words: 0x8410 becomes 10 84.
std::vector<BYTE> Le16(const std::vector<unsigned> &words)
{
    std::vector<BYTE> b;
    for (unsigned w : words) {
        b.push_back((BYTE)w);
        b.push_back((BYTE)(w >> 8));
    }
    return b;
}

// Entries are blue, green, red and a fourth byte. Entry 1 is 01 02 03 04 and entry 2 is 11 22 33
// 99; all the rest are zero.
const BYTE kPalette[256 * 4] = { 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x99 };
}

TEST(SaverConvert, OnePixelOfEveryFormat)
{
    struct Case { long nFormat; std::vector<BYTE> pixel; BYTE b, g, r, a; const char *what; };
    // Worked cases: 565 word 0x8410 has red 16, green 32 and blue 16, giving 131, 129 and 131.
    // 1555 word 0x0C22 has red 3, green 1 and blue 2, giving 24, 8 and 16. 332 byte 0x92 is 100
    // 100 10, giving red and green 145 and blue 170. In 8332 the first byte holds the colour and
    // the second the alpha.
    const Case cases[] = {
        { PIXFMT_R8G8B8, { 0x10, 0x20, 0x30 }, 0x10, 0x20, 0x30, 255, "24-bit is opaque" },
        { PIXFMT_A8R8G8B8, { 1, 2, 3, 0x40 }, 1, 2, 3, 0x40, "alpha as stored" },
        { PIXFMT_X8R8G8B8, { 1, 2, 3, 0x7F }, 1, 2, 3, 0x7F, "the unused byte is alpha" },
        { PIXFMT_R5G6B5, Le16({ 0xFFFF }), 255, 255, 255, 255, "565 white" },
        { PIXFMT_R5G6B5, Le16({ 0x8410 }), 131, 129, 131, 255, "565 middle" },
        { PIXFMT_A1R5G5B5, Le16({ 0x8000 }), 0, 0, 0, 255, "1555 black, alpha bit" },
        { PIXFMT_X1R5G5B5, Le16({ 0x8000 }), 0, 0, 0, 255, "x555 top bit is alpha too" },
        { PIXFMT_A1R5G5B5, Le16({ 0x7FFF }), 255, 255, 255, 0, "1555 white, no alpha" },
        { PIXFMT_X1R5G5B5, Le16({ 0x7FFF }), 255, 255, 255, 0, "x555 white, no alpha" },
        { PIXFMT_A1R5G5B5, Le16({ 0x0C22 }), 16, 8, 24, 0, "1555 channel places" },
        { PIXFMT_A4R4G4B4, Le16({ 0x1234 }), 68, 51, 34, 17, "4444" },
        { PIXFMT_X4R4G4B4, Le16({ 0x1234 }), 68, 51, 34, 17, "x444 top bits are alpha" },
        { PIXFMT_R3G3B2, { 0xFF }, 255, 255, 255, 255, "332 white" },
        { PIXFMT_R3G3B2, { 0x92 }, 170, 145, 145, 255, "332 100 100 10" },
        { PIXFMT_A8R3G3B2, { 0xE0, 0x80 }, 0, 0, 255, 0x80, "8332 red" },
        { PIXFMT_A8R3G3B2, { 0x1D, 0x7F }, 85, 255, 0, 0x7F, "8332 green and blue" },
        { PIXFMT_P8, { 2 }, 0x11, 0x22, 0x33, 255, "palette entry, reserved byte unused" },
    };
    for (const Case &c : cases) {
        Source src{ { c.pixel }, c.nFormat, kPalette };
        Converted c32 = Convert(src, 1, QUIMBRELPICBPP_32);
        ASSERT_TRUE(c32.ok) << c.what;
        ASSERT_EQ(4u, c32.block.size()) << c.what;
        EXPECT_EQ(c.b, c32.block[0]) << c.what << ": blue";
        EXPECT_EQ(c.g, c32.block[1]) << c.what << ": green";
        EXPECT_EQ(c.r, c32.block[2]) << c.what << ": red";
        EXPECT_EQ(c.a, c32.block[3]) << c.what << ": alpha";

        Converted c24 = Convert(src, 1, QUIMBRELPICBPP_24);
        ASSERT_TRUE(c24.ok) << c.what;
        // The pixel's three bytes are padded to a 4-byte row, and the padding is zero.
        ASSERT_EQ(4u, c24.block.size()) << c.what << ": one pixel padded to 4";
        EXPECT_EQ(c.b, c24.block[0]) << c.what << ": 24-bit blue";
        EXPECT_EQ(c.g, c24.block[1]) << c.what << ": 24-bit green";
        EXPECT_EQ(c.r, c24.block[2]) << c.what << ": 24-bit red";
        EXPECT_EQ(0, c24.block[3]) << c.what << ": padding";
    }
}

TEST(SaverConvert, ChannelExpansionTables)
{
    // Each table is floor(v * 255 / max). So e5[16] is 131, even though 131.6 would round to 132,
    // and e3[4] is 145 from 145.7.
    const BYTE e2[] = { 0, 85, 170, 255 };
    const BYTE e3[] = { 0, 36, 72, 109, 145, 182, 218, 255 };
    const BYTE e5[] = { 0, 8, 16, 24, 32, 41, 49, 57, 65, 74, 82, 90, 98, 106, 115, 123,
                        131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255 };

    // 565: red walks e5, green e6.
    std::vector<unsigned> words;
    for (unsigned v = 0; v < 64; ++v)
        words.push_back((v & 31) << 11 | v << 5);
    Converted c = Convert(Source{ { Le16(words) }, PIXFMT_R5G6B5 }, 64, QUIMBRELPICBPP_32);
    ASSERT_TRUE(c.ok);
    for (unsigned v = 0; v < 64; ++v) {
        EXPECT_EQ(e5[v & 31], c.block[4 * v + 2]) << "e5(" << (v & 31) << ")";
        EXPECT_EQ((BYTE)(v * 255 / 63), c.block[4 * v + 1]) << "e6(" << v << ")";
    }
    // 32 * 255 / 63 = 129.52 gives 129 where rounding would give 130, and 31 gives 125 from
    // 125.48.
    EXPECT_EQ(125, c.block[4 * 31 + 1]) << "e6(31)";
    EXPECT_EQ(129, c.block[4 * 32 + 1]) << "e6(32)";

    // 332: red and green walk e3, blue e2.
    std::vector<BYTE> bytes;
    for (unsigned v = 0; v < 8; ++v)
        bytes.push_back((BYTE)(v << 5 | (7 - v) << 2 | (v & 3)));
    c = Convert(Source{ { bytes }, PIXFMT_R3G3B2 }, 8, QUIMBRELPICBPP_32);
    ASSERT_TRUE(c.ok);
    for (unsigned v = 0; v < 8; ++v) {
        EXPECT_EQ(e3[v], c.block[4 * v + 2]) << "red e3(" << v << ")";
        EXPECT_EQ(e3[7 - v], c.block[4 * v + 1]) << "green e3(" << 7 - v << ")";
        EXPECT_EQ(e2[v & 3], c.block[4 * v + 0]) << "blue e2(" << (v & 3) << ")";
    }

    // 4444: every channel 17 * v.
    words.clear();
    for (unsigned v = 0; v < 16; ++v)
        words.push_back(v * 0x1111);
    c = Convert(Source{ { Le16(words) }, PIXFMT_A4R4G4B4 }, 16, QUIMBRELPICBPP_32);
    ASSERT_TRUE(c.ok);
    for (unsigned v = 0; v < 16; ++v)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(17 * v, c.block[4 * v + ch]) << "e4(" << v << ") channel " << ch;
}

TEST(SaverConvert, LayoutsAreBottomUpWithZeroPadding)
{
    // 3 x 2: the top row red, the bottom row green, with distinct alphas.
    Source src{ { { 0, 0, 255, 0x11, 0, 0, 254, 0x12, 0, 0, 253, 0x13 },
                  { 0, 255, 0, 0x21, 0, 254, 0, 0x22, 0, 253, 0, 0x23 } },
                PIXFMT_A8R8G8B8 };

    Converted c = Convert(src, 3, QUIMBRELPICBPP_24);
    ASSERT_TRUE(c.ok);
    // Three 3-byte pixels make 9 bytes, padded to 12, so two rows give 24.
    EXPECT_EQ(12, c.out.nPitch);
    EXPECT_EQ(24u, c.out.nSizeImage);
    EXPECT_EQ(3, c.out.nWidth);
    EXPECT_EQ(2, c.out.nHeight);
    EXPECT_EQ(PIXFMT_R8G8B8, c.out.nFormat);
    EXPECT_EQ(nullptr, c.out.pPalette);
    const std::vector<BYTE> want24 = { 0, 255, 0, 0, 254, 0, 0, 253, 0, 0, 0, 0,
                                       0, 0, 255, 0, 0, 254, 0, 0, 253, 0, 0, 0 };
    EXPECT_EQ(want24, c.block) << "bottom row first, 3 zero bytes after each row";

    c = Convert(src, 3, QUIMBRELPICBPP_32);
    ASSERT_TRUE(c.ok);
    // At four bytes a pixel the row is already 12, so there is no padding.
    EXPECT_EQ(12, c.out.nPitch);
    EXPECT_EQ(24u, c.out.nSizeImage);
    EXPECT_EQ(PIXFMT_A8R8G8B8, c.out.nFormat);
    const std::vector<BYTE> want32 = { 0, 255, 0, 0x21, 0, 254, 0, 0x22, 0, 253, 0, 0x23,
                                       0, 0, 255, 0x11, 0, 0, 254, 0x12, 0, 0, 253, 0x13 };
    EXPECT_EQ(want32, c.block) << "alpha copied, no padding";

    Source indices{ { { 1, 2, 3 }, { 4, 5, 6 } }, PIXFMT_P8, kPalette };
    c = Convert(indices, 3, QUIMBRELPICBPP_8);
    ASSERT_TRUE(c.ok);
    // Three indices are padded to 4, so two rows give 8 bytes, bottom row first.
    EXPECT_EQ(4, c.out.nPitch);
    EXPECT_EQ(8u, c.out.nSizeImage);
    EXPECT_EQ(PIXFMT_P8, c.out.nFormat);
    // The same pointer, not a copy, so the palette must outlive the converted image.
    EXPECT_EQ(kPalette, c.out.pPalette) << "the source's palette itself";
    const std::vector<BYTE> want8 = { 4, 5, 6, 0, 1, 2, 3, 0 };
    EXPECT_EQ(want8, c.block);
}

TEST(SaverConvert, Refusals)
{
    struct Case { long nFormat; const BYTE *pPalette; long PicBPP; const char *what; };
    // 8-bit output takes only indexed pixels with a palette, and indices need a palette at any
    // depth. The numeric format codes and the bit depths 20 and 0 below are refused as well.
    const Case cases[] = {
        { PIXFMT_A8R8G8B8, nullptr, QUIMBRELPICBPP_8, "8-bit output of a buffer" },
        { PIXFMT_A8R8G8B8, kPalette, QUIMBRELPICBPP_8, "8-bit output of non-indexed pixels" },
        { PIXFMT_P8, nullptr, QUIMBRELPICBPP_8, "indices without a palette" },
        { PIXFMT_P8, nullptr, QUIMBRELPICBPP_24, "indices without a palette as 24-bit" },
        { PIXFMT_P8, nullptr, QUIMBRELPICBPP_32, "indices without a palette as 32-bit" },
        { 28, nullptr, QUIMBRELPICBPP_24, "code 28" },
        { 31, nullptr, QUIMBRELPICBPP_24, "code 31" },
        { 40, nullptr, QUIMBRELPICBPP_32, "code 40" },
        { 19, nullptr, QUIMBRELPICBPP_32, "code 19" },
        { 42, nullptr, QUIMBRELPICBPP_32, "code 42" },
        { PIXFMT_A8R8G8B8, nullptr, 20, "bit depth 20" },
        { PIXFMT_A8R8G8B8, nullptr, 0, "bit depth 0" },
    };
    for (const Case &c : cases) {
        Source src{ { { 1, 2, 3, 4 } }, c.nFormat, c.pPalette };
        Converted r = Convert(src, 1, c.PicBPP);
        EXPECT_FALSE(r.ok) << c.what;
        // pBits comes back null instead of the 0xCC filler, so the caller has nothing to free.
        EXPECT_EQ(nullptr, r.out.pBits) << c.what << ": no block survives";
    }
}

TEST(SaverConvert, EmptyPictureGetsAnEmptyBlock)
{
    Source src{ {}, PIXFMT_A8R8G8B8 };
    // Width 5 at 24 bits is 15 bytes, padded to a pitch of 16. With no rows, the block has size 0.
    Converted c = Convert(src, 5, QUIMBRELPICBPP_24);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(0u, c.out.nSizeImage);
    EXPECT_EQ(16, c.out.nPitch);
    EXPECT_EQ(0, c.out.nHeight);
}

TEST(SaverConvert, SizesThatDoNotFitAreOutOfMemory)
{
    // The rows are never read: the size check comes first.
    BYTE row[4] = {};
    // 2^30 pixels at 3 bytes need 3 * 2^30 bytes per row, more than a signed 32-bit value holds.
    // The converter throws std::bad_alloc before it touches the 4-byte row.
    IMAGEDESC desc = { row, 0, 0, 0x40000000, 2, PIXFMT_A8R8G8B8, nullptr };
    CSharedArray<BYTE *> rows(new BYTE *[2]);
    rows[0] = rows[1] = row;
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
    IMAGEDESC out;
    CGraphicSaver saver;
    EXPECT_THROW(saver.ConvertImage(&info, &desc, rows, &out), std::bad_alloc);
}
