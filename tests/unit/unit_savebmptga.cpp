// The saver's requests, the BMP and TGA files it writes, and what a failed
// save leaves on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "file.h"
#include "filebytes.h"
#include "graphicsaver.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
// 3 x 2 as a buffer holds it: top-down 0xAARRGGBB, every byte distinct.
const DWORD kPixels[6] = {
    0x11A1B1C1, 0x12A2B2C2, 0x13A3B3C3, // top row
    0x21D1E1F1, 0x22D2E2F2, 0x23D3E3F3, // bottom row
};

// The buffer is top-down because its height is stored negated. For example, 3 x 2 gives 24 bytes,
// a pitch of 12 and a height of -2.
IMAGEDESC BufferDesc(const DWORD *pixels, long w, long h)
{
    IMAGEDESC d = { (BYTE *)pixels, (DWORD)(w * h * 4), w * 4, w, -h, PIXFMT_A8R8G8B8, nullptr };
    return d;
}

// The palette has 256 entries of four bytes each, filled by IndexDesc. The fourth byte, 0xEE, lets
// the tests see that BMP keeps it and TGA drops it.
BYTE g_Palette[1024];
const BYTE kIndices[2][3] = { { 7, 8, 9 }, { 250, 251, 252 } }; // top row first, pitch 3

IMAGEDESC IndexDesc()
{
    for (int i = 0; i < 256; ++i) {
        // The bytes of each entry come from i in different ways, so a swapped byte order shows up.
        // For example, entry 7 is 7, 248, 0x5D and 0xEE.
        g_Palette[4 * i + 0] = (BYTE)i;
        g_Palette[4 * i + 1] = (BYTE)(255 - i);
        g_Palette[4 * i + 2] = (BYTE)(i ^ 0x5A);
        g_Palette[4 * i + 3] = 0xEE;
    }
    IMAGEDESC d = { (BYTE *)kIndices, 6, 3, 3, -2, PIXFMT_P8, g_Palette };
    return d;
}

long SaveTo(const std::string &path, long type, long bpp, IMAGEDESC image)
{
    // The result is the byte count that Save reports, which the tests expect to be 0 when a
    // request is refused.
    QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)type, (QUIMBRELBITSPERPIXEL)bpp, 0, 85 };
    CGraphicSaver saver;
    return saver.Save(path.c_str(), &info, &image);
}

std::vector<BYTE> Slice(const std::vector<BYTE> &b, size_t at, size_t n)
{
    // A range that runs past the end gives an empty vector, so a short file fails the comparison
    // instead of being read out of bounds.
    if (at + n > b.size())
        return {};
    return std::vector<BYTE>(b.begin() + at, b.begin() + at + n);
}

// The bottom-up rows of kPixels in the layouts of the writers.
std::vector<BYTE> Rows(int bytesPerPixel, size_t pitch)
{
    std::vector<BYTE> out;
    // y runs from 1 down to 0, so the bottom row comes first. Each pixel is written low byte first
    // (blue, green, red, then alpha), so 0x21D1E1F1 at three bytes gives F1 E1 D1.
    for (int y = 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < 3; ++x)
            for (int i = 0; i < bytesPerPixel; ++i)
                out.push_back((BYTE)(kPixels[3 * y + x] >> (8 * i)));
        // Zeros pad each row out to the pitch. For example, Rows(3, 12) gives 9 bytes plus 3 zeros
        // per row, 24 bytes in all, and a pitch of 9 adds nothing.
        out.resize(start + pitch, 0);
    }
    return out;
}

std::vector<BYTE> IndexRows(size_t pitch)
{
    // Index rows are built the same way. For example, IndexRows(4) gives 250 251 252 0 7 8 9 0.
    std::vector<BYTE> out;
    for (int y = 1; y >= 0; --y) {
        size_t start = out.size();
        out.insert(out.end(), kIndices[y], kIndices[y] + 3);
        out.resize(start + pitch, 0);
    }
    return out;
}

class SaverFiles : public testing::Test
{
protected:
    // The 3 x 2 picture, indexed for 8 bits; the file read back, empty when
    // the byte count disagrees with it.
    std::vector<BYTE> SaveLayout(long type, long bpp)
    {
        // Only the indexed picture can be saved at 8 bits, so every other depth uses the 32-bit
        // buffer.
        IMAGEDESC image = bpp == QUIMBRELPICBPP_8 ? IndexDesc() : BufferDesc(kPixels, 3, 2);
        std::string path = m_Dir.File("layout.pic");
        long n = SaveTo(path, type, bpp, image);
        std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(path);
        EXPECT_EQ((long)f.size(), n) << "type " << type << ", bpp " << bpp;
        // A size mismatch returns an empty vector, so the caller's size check fails rather than
        // comparing part of a file.
        return (long)f.size() == n ? f : std::vector<BYTE>();
    }

    TempDir m_Dir = TempDir::Kept("saver-bmptga");
};
}

TEST_F(SaverFiles, BmpLayouts)
{
    struct Case { long bpp; unsigned long fileSize, offset; unsigned bits; std::vector<BYTE> pixels; };
    // Each size is 54 header bytes plus the rows. At 24 bits a 9-byte row is padded to 12, and at
    // 32 bits a row is already 12, so both give 78. At 8 bits the 1024-byte palette puts the
    // pixels at 1078, and two 3-byte rows padded to 4 add 8.
    const Case cases[] = {
        { QUIMBRELPICBPP_24, 78, 54, 24, Rows(3, 12) },
        { QUIMBRELPICBPP_32, 78, 54, 32, Rows(4, 12) },
        { QUIMBRELPICBPP_8, 1078 + 8, 1078, 8, IndexRows(4) },
    };
    for (const Case &c : cases) {
        std::vector<BYTE> f = SaveLayout(QUIMBRELPICTYPE_BMP, c.bpp);
        ASSERT_EQ(c.fileSize, f.size()) << "bpp " << c.bpp;
        EXPECT_EQ('B', f[0]);
        EXPECT_EQ('M', f[1]);
        // Each field sits at its BMP offset, read little-endian as 32 bits when wide and 16 bits
        // otherwise. The image size is file size minus offset, for example 78 - 54 = 24.
        const struct { size_t at; unsigned long want; bool wide; const char *field; } fields[] = {
            { 2, c.fileSize, true, "file size" },       { 6, 0, true, "reserved" },
            { 10, c.offset, true, "pixel offset" },     { 14, 40, true, "header size" },
            { 18, 3, true, "width" },                   { 22, 2, true, "height (bottom-up)" },
            { 26, 1, false, "planes" },                 { 28, c.bits, false, "bits per pixel" },
            { 30, 0, true, "compression" },             { 34, c.fileSize - c.offset, true, "image size" },
            { 38, 0, true, "x resolution" },            { 42, 0, true, "y resolution" },
            { 46, 0, true, "colours used" },            { 50, 0, true, "important colours" },
        };
        for (const auto &fd : fields)
            EXPECT_EQ(fd.want, fd.wide ? Get32(f, fd.at) : Get16(f, fd.at)) << "bpp " << c.bpp << ": " << fd.field;
        if (c.bpp == QUIMBRELPICBPP_8) {
            EXPECT_EQ(std::vector<BYTE>(g_Palette, g_Palette + 1024), Slice(f, 54, 1024))
                << "all 256 entries as held, reserved byte included";
        }
        EXPECT_EQ(c.pixels, Slice(f, c.offset, c.pixels.size())) << "bpp " << c.bpp << ": rows";
    }
}

TEST_F(SaverFiles, TgaLayouts)
{
    struct Case { long bpp; size_t fileSize, extOffset; BYTE mapType, imageType, depth, descriptor, attributes; std::vector<BYTE> pixels; };
    // Extension offset = 18 header bytes + pixels (+ 768 colour map at 8 bits): 18 + 18 = 36, 18 +
    // 24 = 42, and 18 + 768 + 6 = 792. The file then adds a 495-byte extension area and a 26-byte
    // footer, so 36 + 521 = 557.
    const Case cases[] = {
        { QUIMBRELPICBPP_24, 557, 36, 0, 2, 24, 0, 0, Rows(3, 9) },
        { QUIMBRELPICBPP_32, 563, 42, 0, 2, 32, 8, 3, Rows(4, 12) },
        { QUIMBRELPICBPP_8, 18 + 768 + 6 + 495 + 26, 792, 1, 1, 8, 0, 0, IndexRows(3) },
    };
    for (const Case &c : cases) {
        std::vector<BYTE> f = SaveLayout(QUIMBRELPICTYPE_TGA, c.bpp);
        ASSERT_EQ(c.fileSize, f.size()) << "bpp " << c.bpp;
        // The header holds the map type, the image type (2 for true colour, 1 for colour-mapped)
        // and a 256-entry map of 24-bit entries when mapped. Width 3 and height 2 are stored as
        // 16-bit values. The descriptor is 8 alpha bits at 32 bits and 0 otherwise, and in both
        // cases the rows run bottom-up.
        std::vector<BYTE> header = { 0, c.mapType, c.imageType, 0, 0, 0, (BYTE)(c.mapType ? 1 : 0),
                                     (BYTE)(c.mapType ? 24 : 0), 0, 0, 0, 0, 3, 0, 2, 0, c.depth, c.descriptor };
        EXPECT_EQ(header, Slice(f, 0, 18)) << "bpp " << c.bpp;
        size_t at = 18;
        if (c.mapType) {
            std::vector<BYTE> map;
            for (int i = 0; i < 256; ++i)
                map.insert(map.end(), g_Palette + 4 * i, g_Palette + 4 * i + 3);
            EXPECT_EQ(map, Slice(f, at, 768)) << "blue, green, red of each entry";
            at += 768;
        }
        EXPECT_EQ(c.pixels, Slice(f, at, c.pixels.size())) << "bpp " << c.bpp << ": rows, no padding";
        EXPECT_EQ(c.extOffset, at + c.pixels.size());
        // The footer is the last 26 bytes, and its first four bytes hold the extension offset.
        EXPECT_EQ(c.extOffset, Get32(f, f.size() - 26)) << "bpp " << c.bpp << ": footer's extension offset";
        // The extension area starts with its own size, 495. Its last byte is the attributes type:
        // 3 when the 32-bit picture carries alpha, 0 otherwise.
        EXPECT_EQ(495u, Get16(f, c.extOffset));
        EXPECT_EQ(c.attributes, f[c.extOffset + 494]) << "bpp " << c.bpp;
    }
}

TEST_F(SaverFiles, TgaExtensionAreaAndFooterByteForByte)
{
    std::string path = m_Dir.File("stamp.tga");
    SYSTEMTIME before, after;
    std::vector<BYTE> f;
    // Retry across a change of second so that one clock reading is known.
    for (int tries = 0; tries < 5; ++tries) {
        GetLocalTime(&before);
        ASSERT_EQ(563, SaveTo(path, QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, BufferDesc(kPixels, 3, 2)));
        GetLocalTime(&after);
        if (before.wSecond == after.wSecond && before.wMinute == after.wMinute)
            break;
    }
    f = FileBytes<std::vector<BYTE>>(path);
    ASSERT_EQ(563u, f.size());
    const SYSTEMTIME &t = after;

    std::vector<BYTE> want(495, 0);
    auto put16 = [&](size_t at, unsigned v) { want[at] = (BYTE)v; want[at + 1] = (BYTE)(v >> 8); };
    // A text field is filled with the string, padded with spaces and ended with a zero. For
    // example, text(2, 41, "") gives 40 spaces and a NUL. The string must be shorter than len.
    auto text = [&](size_t at, size_t len, const char *s) {
        size_t n = strlen(s);
        memcpy(&want[at], s, n);
        memset(&want[at + n], ' ', len - 1 - n);
        want[at + len - 1] = 0;
    };
    put16(0, 495);
    text(2, 41, "");
    text(43, 324, g_szTgaComment);
    // The date and time fields come from the clock reading, and the job-time fields at 420 repeat
    // its hour, minute and second.
    put16(367, t.wMonth);
    put16(369, t.wDay);
    put16(371, t.wYear);
    put16(373, t.wHour);
    put16(375, t.wMinute);
    put16(377, t.wSecond);
    text(379, 41, "");
    put16(420, t.wHour);
    put16(422, t.wMinute);
    put16(424, t.wSecond);
    text(426, 41, "");
    want[467] = 0x00;
    want[468] = 0x05;
    want[494] = 3;
    // The extension area starts at 42 for the 32-bit picture: 18 header bytes plus 24 pixel bytes.
    std::vector<BYTE> got = Slice(f, 42, 495);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], got[i]) << "extension area byte " << i;

    // Extension-area offset 42, no developer directory, the signature.
    std::vector<BYTE> footer(26, 0);
    footer[0] = 42;
    // Eighteen bytes copy the 17-character signature along with its terminating NUL, which fills
    // the footer to 26.
    memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
    EXPECT_EQ(footer, Slice(f, 563 - 26, 26));
}

TEST_F(SaverFiles, EmptyPictures)
{
    DWORD none = 0;
    const struct { long type; long want; const char *what; } cases[] = {
        { QUIMBRELPICTYPE_BMP, 54, "BMP: the two headers" },
        { QUIMBRELPICTYPE_TGA, 539, "TGA: header, extension area and footer" },
        { QUIMBRELPICTYPE_JPG, 0, "the JPEG codec refuses an empty picture" },
        { QUIMBRELPICTYPE_PNG, 0, "the PNG codec refuses an empty picture" },
    };
    for (const auto &c : cases) {
        std::string path = m_Dir.File("empty.pic");
        // The file from the previous case is deleted first, so FileExists reflects this case only.
        DeleteFileA(path.c_str());
        // This is a 4 x 0 picture. The BMP is just its 14 + 40 header bytes, and the TGA is 18 +
        // 495 + 26 = 539 bytes, while both codecs return 0.
        EXPECT_EQ(c.want, SaveTo(path, c.type, QUIMBRELPICBPP_24, BufferDesc(&none, 4, 0))) << c.what;
        EXPECT_EQ(c.want != 0, FileExists(path)) << c.what;
    }
}

TEST_F(SaverFiles, RefusedRequests)
{
    BYTE row[4] = {};
    // 0x80000000 as a LONG is the smallest value, whose negation does not fit, so that height
    // cannot be made positive.
    const struct { long type, bpp; IMAGEDESC image; bool info; const char *what; } cases[] = {
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_32, BufferDesc(kPixels, 3, 2), true, "JPEG at 32 bits" },
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_8, IndexDesc(), true, "JPEG at 8 bits" },
        { 50, QUIMBRELPICBPP_24, BufferDesc(kPixels, 3, 2), true, "type 50" },
        { 0, QUIMBRELPICBPP_24, BufferDesc(kPixels, 3, 2), true, "type 0" },
        { QUIMBRELPICTYPE_BMP, 20, BufferDesc(kPixels, 3, 2), true, "bit depth 20" },
        { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_8, BufferDesc(kPixels, 3, 2), true, "8 bits from a buffer" },
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, { nullptr, 0, 12, 3, 2, PIXFMT_A8R8G8B8, nullptr }, true, "no pixels" },
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, { row, 4, 4, -1, 1, PIXFMT_A8R8G8B8, nullptr }, true, "negative width" },
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, { row, 4, 4, 1, (LONG)0x80000000, PIXFMT_A8R8G8B8, nullptr }, true, "height without a positive twin" },
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, { row, 4, 4, 1, 1, 28, nullptr }, true, "pixel code 28" },
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, BufferDesc(kPixels, 3, 2), false, "no options" },
    };
    for (const auto &c : cases) {
        std::string path = m_Dir.File("refused.pic");
        IMAGEDESC image = c.image;
        QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)c.type, (QUIMBRELBITSPERPIXEL)c.bpp, 0, 85 };
        CGraphicSaver saver;
        EXPECT_EQ(0, saver.Save(path.c_str(), c.info ? &info : nullptr, &image)) << c.what;
        // Each refusal returns 0 and leaves no file under the target name.
        EXPECT_FALSE(FileExists(path)) << c.what << ": a refused save creates no file";
    }
    CGraphicSaver saver;
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 85 };
    EXPECT_EQ(0, saver.Save(m_Dir.File("refused.pic").c_str(), &info, nullptr)) << "no record";
    // The directory holds no files at all, which includes any temporary file.
    EXPECT_TRUE(m_Dir.Files().empty()) << "no scratch file left behind";
}

TEST_F(SaverFiles, NegativeHeightIsMadePositiveInTheCallersRecord)
{
    IMAGEDESC image = BufferDesc(kPixels, 3, 2);
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
    CGraphicSaver saver;
    std::string path = m_Dir.File("flip.bmp");
    ASSERT_EQ(78, saver.Save(path.c_str(), &info, &image));
    // Save rewrites the caller's negative height as positive, so the record now describes the same
    // memory as bottom-up.
    EXPECT_EQ(2, image.nHeight);
    EXPECT_EQ(Rows(3, 12), Slice(FileBytes<std::vector<BYTE>>(path), 54, 24)) << "still the right way up";

    // The same memory described bottom-up: the rows come out the other way.
    ASSERT_EQ(78, saver.Save(path.c_str(), &info, &image));
    std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(path);
    // Read bottom-up, the memory's first row lands first in the file, and that row is the second
    // 12 bytes of Rows.
    EXPECT_EQ(Slice(Rows(3, 12), 12, 12), Slice(f, 54, 12));

    // The field-by-field form leaves nothing to rewrite.
    ASSERT_EQ(78, saver.Save(path.c_str(), QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0, (BYTE *)kPixels, 24, 12, 3, -2,
                             PIXFMT_A8R8G8B8, nullptr));
    EXPECT_EQ(Rows(3, 12), Slice(FileBytes<std::vector<BYTE>>(path), 54, 24));
}

TEST_F(SaverFiles, TgaSidesBeyondSixteenBitsAreRefused)
{
    // 65536 pixels are enough for either a 65536 x 1 or a 1 x 65536 picture.
    std::vector<DWORD> pixels(65536, 0xFF204060u);
    const struct { long w, h; long want; const char *what; } cases[] = {
        { 65536, 1, 0, "width 65536" },
        { 1, 65536, 0, "height 65536" },
        { 1, -65536, 0, "top-down height 65536" },
        { 65535, 1, 18 + 65535 * 3 + 495 + 26, "width 65535 fits" },
        { 1, -65535, 18 + 65535 * 3 + 495 + 26, "height 65535 fits" },
    };
    for (const auto &c : cases) {
        std::string path = m_Dir.File("wide.tga");
        DeleteFileA(path.c_str());
        IMAGEDESC image = { (BYTE *)pixels.data(), 0, c.w * 4, c.w, c.h, PIXFMT_A8R8G8B8, nullptr };
        EXPECT_EQ(c.want, SaveTo(path, QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_24, image)) << c.what;
        EXPECT_EQ(c.want != 0, FileExists(path)) << c.what;
        // The same picture as BMP is fine.
        image.nHeight = c.h;
        EXPECT_LT(0, SaveTo(m_Dir.File("wide.bmp"), QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, image)) << c.what;
    }
}

TEST_F(SaverFiles, ByteCountIsWhatTheFileGrewBy)
{
    std::string path = m_Dir.File("append.bin");
    CFile file(path.c_str(), "wb");
    ASSERT_FALSE(!file);
    ASSERT_EQ(5u, file.Write("lead-", 1, 5));
    IMAGEDESC image = BufferDesc(kPixels, 3, 2);
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
    CGraphicSaver saver;
    // Save writes at the stream's current position and counts only its own bytes, 78, so the file
    // grows from 5 to 83.
    EXPECT_EQ(78, saver.Save(file, &info, &image));
    file.Close();
    EXPECT_EQ(83u, FileBytes<std::vector<BYTE>>(path).size());

    CFile closed;
    image = BufferDesc(kPixels, 3, 2);
    // A default CFile has no stream open, so Save writes nothing and returns 0.
    EXPECT_EQ(0, saver.Save(closed, &info, &image)) << "no open stream";
}

TEST_F(SaverFiles, FailedWritesReportNothingSaved)
{
    // A stream open for reading refuses every write.
    std::string path = m_Dir.File("readonly.bin");
    PutFileBytes(path, std::vector<BYTE>{ 1, 2, 3 });
    const struct { long type, bpp; const char *what; } cases[] = {
        { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, "BMP" },
        { QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, "TGA" },
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, "JPEG" },
        { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, "PNG" },
    };
    for (const auto &c : cases) {
        CFile file(path.c_str(), "rb");
        ASSERT_FALSE(!file);
        IMAGEDESC image = BufferDesc(kPixels, 3, 2);
        QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)c.type, (QUIMBRELBITSPERPIXEL)c.bpp, 0, 85 };
        CGraphicSaver saver;
        // Every format returns 0 when the stream refuses writes, and the three bytes already in
        // the file stay as they were.
        EXPECT_EQ(0, saver.Save(file, &info, &image)) << c.what;
    }
    EXPECT_EQ(std::vector<BYTE>({ 1, 2, 3 }), FileBytes<std::vector<BYTE>>(path));
}

TEST_F(SaverFiles, FailedSaveKeepsTheExistingFile)
{
    const std::vector<BYTE> old = { 'o', 'l', 'd' };
    DWORD none = 0;
    const struct { long type, bpp; IMAGEDESC image; const char *what; } cases[] = {
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_32, BufferDesc(kPixels, 3, 2), "refused request" },
        { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_24, BufferDesc(&none, 1, 0), "codec error" },
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, BufferDesc(&none, 0, 1), "codec error at the start" },
    };
    for (const auto &c : cases) {
        std::string path = m_Dir.File("keep.pic");
        PutFileBytes(path, old);
        // Whether the save is refused up front or the codec fails on a zero width or height, the
        // old contents survive and keep.pic stays the only file.
        EXPECT_EQ(0, SaveTo(path, c.type, c.bpp, c.image)) << c.what;
        EXPECT_EQ(old, FileBytes<std::vector<BYTE>>(path)) << c.what;
        EXPECT_EQ(1u, m_Dir.Files().size()) << c.what << ": no scratch file left behind";
    }

    // A successful save replaces the old file whole, longer or not.
    std::string path = m_Dir.File("keep.pic");
    PutFileBytes(path, std::vector<BYTE>(5000, 'x'));
    EXPECT_EQ(78, SaveTo(path, QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, BufferDesc(kPixels, 3, 2)));
    // The 5000-byte file shrinks to the 78 bytes of the new picture, with no tail left over from
    // the old contents.
    EXPECT_EQ(78u, FileBytes<std::vector<BYTE>>(path).size());
    EXPECT_EQ(1u, m_Dir.Files().size());

    EXPECT_EQ(0, SaveTo(m_Dir.File("no-such-folder\\x.bmp"), QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24,
                        BufferDesc(kPixels, 3, 2))) << "a folder that does not exist";
    // File("") names the temporary directory itself, and a save onto a directory returns 0.
    EXPECT_EQ(0, SaveTo(m_Dir.File(""), QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, BufferDesc(kPixels, 3, 2)))
        << "a folder as the target";
}
