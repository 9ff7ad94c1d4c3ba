// The JPEG and PNG writers, read back through the codecs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codecread.h"
#include "filebytes.h"
#include "graphicsaver.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
// A top-down 0xAARRGGBB picture as a buffer holds it.
struct Picture
{
    // Width and height in pixels; pixels holds w * h values, and row y starts at index y * w.
    long w, h;
    std::vector<DWORD> pixels;

    // The descriptor points into pixels, so the Picture must outlive the save that reads it. A
    // temporary such as RedOverBlue(301, 67).Desc() lives to the end of its full expression, which
    // covers the Save call. Pitch is w * 4 bytes, and the height goes in negative for these
    // top-down rows.
    IMAGEDESC Desc() { return { (BYTE *)pixels.data(), (DWORD)(w * h * 4), w * 4, w, -h, PIXFMT_A8R8G8B8, nullptr }; }
    DWORD At(long x, long y) const { return pixels[(size_t)(y * w + x)]; }
};

// Top half red, bottom half blue: shows both the row order and the
// channel order.
Picture RedOverBlue(long w, long h)
{
    Picture p{ w, h, std::vector<DWORD>((size_t)(w * h)) };
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            p.pixels[(size_t)(y * w + x)] = y < h / 2 ? 0xFFFF0000u : 0xFF0000FFu;
    return p;
}

// Every pixel different, alpha included, from a fixed seed.
Picture Noise(long w, long h, unsigned seed)
{
    Picture p{ w, h, std::vector<DWORD>((size_t)(w * h)) };
    for (DWORD &v : p.pixels) {
        // A linear congruential step. Unsigned arithmetic wraps modulo 2^32, so a 32-bit unsigned
        // gives the same sequence for the same seed.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so higher bits are folded down to make
        // the blue byte vary as well.
        v = seed ^ (seed >> 13);
    }
    return p;
}

// What the JPEG writer must give for a picture: the file of its rows in red,
// green, blue.
std::vector<BYTE> EncodeRgbRows(const Picture &p, bool progressive, int quality)
{
    std::vector<BYTE> rgb;
    for (DWORD v : p.pixels) {
        // Red, green and blue are taken from 0xAARRGGBB and alpha is dropped: 0xFFFF0000 gives FF
        // 00 00. Rows stay in top-down order.
        rgb.push_back((BYTE)(v >> 16));
        rgb.push_back((BYTE)(v >> 8));
        rgb.push_back((BYTE)v);
    }
    unsigned char *out = nullptr;
    unsigned long n = 0;
    std::vector<BYTE> file;
    // Three RGB components with the caller's quality and progression. The saver must choose the
    // same settings for the bytes to match.
    const JpegEncoding e = { JCS_RGB, 3, quality, progressive, false };
    // On failure file stays empty, and the callers' ASSERT_FALSE(want.empty()) turns that into a
    // failed test.
    if (EncodeJpeg(e, (int)p.w, (int)p.h, rgb.data(), &out, &n))
        file.assign(out, out + n);
    // Freed whether or not encoding succeeded; free(nullptr) does nothing.
    free(out);
    return file;
}

class SaverCodecs : public testing::Test
{
protected:
    std::vector<BYTE> Save(long type, long bpp, IMAGEDESC image, long progression = 0, long quality = 85)
    {
        std::string path = m_Dir.File("codec.out");
        // Without this, a failed save would leave the previous case's file to be read back and
        // compared.
        DeleteFileA(path.c_str());
        QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)type, (QUIMBRELBITSPERPIXEL)bpp, progression, quality };
        CGraphicSaver saver;
        long n = saver.Save(path.c_str(), &info, &image);
        std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(path);
        // Only an EXPECT, so the bytes are still returned for the caller's own checks.
        EXPECT_EQ((long)f.size(), n) << "the byte count is the file's size";
        return f;
    }

    // Index of the first marker 0xFF, m in the stream, or npos.
    static size_t FindMarker(const std::vector<BYTE> &f, BYTE m)
    {
        // Starts at 2 to skip the FF D8 start-of-image marker. The bound keeps f[i + 1] in range,
        // so a file under 3 bytes gives npos. The scan runs over raw bytes, not segment by
        // segment.
        for (size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == m)
                return i;
        return std::string::npos;
    }

    TempDir m_Dir = TempDir::Kept("saver-codecs");
};
}

TEST_F(SaverCodecs, JpegBaselineAndProgressive)
{
    Picture p = RedOverBlue(16, 8);
    // A zero progression gives a baseline frame (SOF0, 0xC0). Any other value, negative included,
    // gives a progressive one (SOF2, 0xC2).
    const struct { long progression; bool progressive; BYTE sof; } cases[] = {
        { 0, false, 0xC0 },
        { 1, true, 0xC2 },
        { -7, true, 0xC2 },
    };
    for (const auto &c : cases) {
        std::vector<BYTE> f = Save(QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, p.Desc(), c.progression);
        // At least 20 bytes keeps the header reads below in range, since the JFIF check reads up
        // to byte 10.
        ASSERT_GT(f.size(), 20u) << "progression " << c.progression;
        const BYTE jfif[] = { 0xFF, 0xD8, 0xFF, 0xE0 };
        EXPECT_EQ(0, memcmp(f.data(), jfif, 4)) << "a JFIF stream";
        // Bytes 4 and 5 hold the APP0 length, so the identifier starts at 6. The 5-byte compare
        // includes the NUL after JFIF.
        EXPECT_EQ(0, memcmp(&f[6], "JFIF", 5)) << "a JFIF stream";
        EXPECT_NE(std::string::npos, FindMarker(f, c.sof)) << "progression " << c.progression;
        // The other frame type must not appear as well.
        EXPECT_EQ(std::string::npos, FindMarker(f, c.progressive ? 0xC0 : 0xC2)) << "progression " << c.progression;

        DecodedJpeg d = DecodeJpeg(f);
        ASSERT_TRUE(d.ok) << "progression " << c.progression;
        EXPECT_EQ(c.progressive, d.progressive);
        EXPECT_EQ(16u, d.width);
        EXPECT_EQ(8u, d.height);
        // The top row decodes red and the bottom row blue.
        const BYTE *top = &d.rgb[0], *bottom = &d.rgb[(size_t)7 * 16 * 3];
        EXPECT_GT(top[0], 200) << "top row: red";
        EXPECT_LT(top[2], 60) << "top row: little blue";
        EXPECT_LT(bottom[0], 60) << "bottom row: little red";
        EXPECT_GT(bottom[2], 200) << "bottom row: blue";
    }
}

TEST_F(SaverCodecs, JpegQualityReachesTheQuantisationTable)
{
    // The first entry of the first table is the luminance DC step, 16 at
    // quality 50 and scaled by libjpeg's quality rule otherwise.
    Picture p = RedOverBlue(8, 8);
    // The expected steps follow libjpeg's scaling of the base value 16. A quality q below 50
    // scales by 5000 / q, otherwise by 200 - 2q, and the step is (16 * scale + 50) / 100. Quality
    // 85 gives (480 + 50) / 100 = 5, 10 gives 80, and 100 gives 0, raised to 1. Qualities 0 and
    // 150 are first clamped into 1..100: 0 then gives 800, held to 255 by the 8-bit limit, and 150
    // gives 1.
    const struct { long quality; BYTE dc; } cases[] = {
        { 50, 16 }, { 85, 5 }, { 100, 1 }, { 10, 80 }, { 0, 255 }, { 150, 1 },
    };
    for (const auto &c : cases) {
        std::vector<BYTE> f = Save(QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, p.Desc(), 0, c.quality);
        size_t dqt = FindMarker(f, 0xDB);
        ASSERT_NE(std::string::npos, dqt) << "quality " << c.quality;
        ASSERT_LT(dqt + 5, f.size());
        // After FF DB and a two-byte length comes one byte whose high nibble is the precision, 0
        // for 8-bit steps; the first step follows it.
        EXPECT_EQ(0, f[dqt + 4] >> 4) << "8-bit steps: baseline forced, quality " << c.quality;
        EXPECT_EQ(c.dc, f[dqt + 5]) << "quality " << c.quality;
    }
}

TEST_F(SaverCodecs, JpegIsTheFileOfTheRowsInRedGreenBlue)
{
    const struct { long w, h; long progression, quality; const char *what; } cases[] = {
        { 5, 3, 0, 50, "small, baseline" },
        { 301, 67, 0, 85, "wide rows, baseline" },
        { 301, 67, 1, 90, "wide rows, progressive" },
    };
    for (const auto &c : cases) {
        Picture p = Noise(c.w, c.h, 5);
        // Same progression and quality as the save. The noise's alpha is dropped here, so equal
        // files also show that alpha has no effect on the JPEG.
        std::vector<BYTE> want = EncodeRgbRows(p, c.progression != 0, (int)c.quality);
        ASSERT_FALSE(want.empty()) << c.what;
        EXPECT_TRUE(want == Save(QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, p.Desc(), c.progression, c.quality))
            << c.what << ": the same bytes";
    }
}

TEST_F(SaverCodecs, PngLayouts)
{
    Picture p = Noise(5, 3, 7);
    // Alpha 0 under a non-zero colour. The 32-bit check below fails if the writer zeroes or
    // premultiplies colour under transparency.
    p.pixels[0] = 0x00123456u; // fully transparent but coloured

    std::vector<BYTE> f = Save(QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, p.Desc());
    DecodedPng d = DecodePng(f);
    ASSERT_TRUE(d.ok);
    // PNG colour type 6 is RGB with alpha, 2 is plain RGB and 3 is palette. The chunk list shows a
    // single IDAT and no ancillary chunks.
    EXPECT_EQ(6, d.colorType) << "RGB with alpha";
    EXPECT_EQ(8, d.bitDepth);
    EXPECT_EQ(std::vector<std::string>({ "IHDR", "IDAT", "IEND" }), d.chunks);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x) {
            const BYTE *px = &d.rows[y][4 * x];
            // Decoded bytes are R, G, B, A. The cast keeps the shift by 24 unsigned, because a
            // promoted int would overflow for alpha above 127.
            DWORD got = (DWORD)px[3] << 24 | px[0] << 16 | px[1] << 8 | px[2];
            EXPECT_EQ(p.At(x, y), got) << "32-bit pixel " << x << "," << y;
        }

    f = Save(QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_24, p.Desc());
    d = DecodePng(f);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(2, d.colorType) << "RGB, no alpha";
    EXPECT_EQ(std::vector<std::string>({ "IHDR", "IDAT", "IEND" }), d.chunks);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x) {
            const BYTE *px = &d.rows[y][3 * x];
            DWORD got = (DWORD)px[0] << 16 | px[1] << 8 | px[2];
            // At 24 bits only the colour survives, so just the low 24 bits are compared.
            EXPECT_EQ(p.At(x, y) & 0xFFFFFFu, got) << "24-bit pixel " << x << "," << y;
        }
}

TEST_F(SaverCodecs, PngFromIndexedPixels)
{
    BYTE palette[1024];
    for (int i = 0; i < 256; ++i) {
        // Entries are stored blue, green, red, reserved. The reserved 0x77 must not reach the
        // file, which gets no transparency chunk.
        palette[4 * i + 0] = (BYTE)i;        // blue
        palette[4 * i + 1] = (BYTE)(i / 2);  // green
        palette[4 * i + 2] = (BYTE)(255 - i); // red
        palette[4 * i + 3] = 0x77;
    }
    const BYTE indices[2][3] = { { 0, 1, 2 }, { 253, 254, 255 } }; // top row first
    // Pitch 3 with height -2: two top-down rows of three indices each.
    IMAGEDESC image = { (BYTE *)indices, 6, 3, 3, -2, PIXFMT_P8, palette };
    DecodedPng d = DecodePng(Save(QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_8, image));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(3, d.colorType) << "palette";
    EXPECT_EQ(std::vector<std::string>({ "IHDR", "PLTE", "IDAT", "IEND" }), d.chunks);
    ASSERT_EQ(256u, d.palette.size());
    for (int i = 0; i < 256; ++i) {
        // PNG's PLTE holds red, green, blue, so each entry is reordered: entry 0 becomes red 255,
        // green 0, blue 0.
        EXPECT_EQ(255 - i, d.palette[i].red) << "entry " << i;
        EXPECT_EQ(i / 2, d.palette[i].green) << "entry " << i;
        EXPECT_EQ(i, d.palette[i].blue) << "entry " << i;
    }
    // Indices pass through unchanged, and the top row stays first.
    EXPECT_EQ(std::vector<BYTE>({ 0, 1, 2 }), d.rows[0]);
    EXPECT_EQ(std::vector<BYTE>({ 253, 254, 255 }), d.rows[1]);
}

TEST_F(SaverCodecs, LargerPicturesStreamEveryRow)
{
    // Several codec buffers' worth, odd width: row pitch and order matter.
    Picture p = Noise(301, 67, 99);
    // A 24-bit output row of 301 pixels is 903 bytes while the source pitch is 1204, so any mix-up
    // of the two shifts every later row.
    DecodedPng d = DecodePng(Save(QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_24, p.Desc()));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(67u, d.rows.size());
    // Samples every 11th row and 13th column. The rows include the last one, since 66 = 6 * 11.
    for (long y = 0; y < 67; y += 11)
        for (long x = 0; x < 301; x += 13) {
            const BYTE *px = &d.rows[y][3 * x];
            EXPECT_EQ(p.At(x, y) & 0xFFFFFFu, (DWORD)px[0] << 16 | px[1] << 8 | px[2]) << x << "," << y;
        }

    DecodedJpeg j = DecodeJpeg(Save(QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, RedOverBlue(301, 67).Desc(), 1, 90));
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(301u, j.width);
    EXPECT_EQ(67u, j.height);
    // rgb[0] is the red of the top-left pixel, and the last byte is the blue of the bottom-right
    // pixel.
    EXPECT_GT(j.rgb[0], 200);
    EXPECT_GT(j.rgb[j.rgb.size() - 1], 200);
}
