// The loader object: dispatch and failures, the accessors, the conversion
// into every pixel format and drawing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filebytes.h"
#include "graphicloader.h"
#include "loadsupport.h"
#include "support.h"
#include "tempdir.h"

namespace {
// Copies v in host byte order, which on the little-endian Windows targets is the byte order BMP
// fields use; the string must already hold at + 4 bytes.
void Put32(std::string &s, size_t at, uint32_t v)
{
    memcpy(&s[at], &v, 4);
}

// An uncompressed bottom-up BMP. pixel(x, y) gives, for the top-down
// position, 0xAARRGGBB (24 bits keep the low three bytes) or, for 8 bits,
// the index into palette.
std::string MakeBmp(long w, long h, int bpp, const std::function<uint32_t(long, long)> &pixel,
                    const std::vector<uint32_t> &palette = {})
{
    // Each row is padded up to a whole number of 4-byte words. For w = 5: 24 bits give (120 + 31)
    // / 32 * 4 = 16 bytes (15 used), 8 bits give 8 bytes (5 used), and 32 bits give 20 bytes with
    // none spare.
    size_t stride = ((size_t)w * bpp + 31) / 32 * 4;
    // Only 8-bit pictures carry a colour table: 256 entries of 4 bytes each.
    size_t table = bpp == 8 ? 1024 : 0;
    // 54 is the 14-byte file header plus the 40-byte info header, so 8-bit pixels start at 1078,
    // the offset the block-cutting test reads rows from.
    size_t off = 54 + table;
    // The string is zero-filled, so row padding and every header field not set below read as 0.
    // That includes biCompression, which makes the picture uncompressed.
    std::string s(off + stride * h, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, (uint32_t)s.size());     // bfSize
    Put32(s, 10, (uint32_t)off);         // bfOffBits
    Put32(s, 14, 40);                    // biSize
    Put32(s, 18, (uint32_t)w);           // biWidth
    Put32(s, 22, (uint32_t)h);           // biHeight, bottom-up
    s[26] = 1;                           // biPlanes
    s[28] = (char)bpp;                   // biBitCount
    Put32(s, 34, (uint32_t)(stride * h)); // biSizeImage
    // Entries past 256 are dropped, and a shorter palette leaves the remaining entries zero.
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        Put32(s, 54 + i * 4, palette[i]);
    for (long y = 0; y < h; ++y) {
        // The picture is stored bottom-up, so top-down row y goes to stored row h - 1 - y. With h
        // = 3, row 0 is written last in the file.
        size_t row = off + (size_t)(h - 1 - y) * stride;
        for (long x = 0; x < w; ++x) {
            // For 16, 24 or 32 bits, memcpy writes the low bpp / 8 bytes in little-endian order:
            // 24 bits store blue, green, red and drop alpha. For 8 bits only the low byte, the
            // index, is kept.
            uint32_t v = pixel(x, y);
            if (bpp == 8)
                s[row + x] = (char)v;
            else
                memcpy(&s[row + x * (bpp / 8)], &v, bpp / 8);
        }
    }
    return s;
}

// Test pictures of 5 x 3 pixels: odd widths pad every row.
const long kW = 5, kH = 3;

// Green is 255 - i, so no two of the 256 entries are the same colour, and a wrong index shows up
// as a wrong colour.
std::vector<uint32_t> TestPalette()
{
    std::vector<uint32_t> pal(256);
    for (uint32_t i = 0; i < 256; ++i)
        pal[i] = 0xA5000000u | (i * 3 % 256) << 16 | (255 - i) << 8 | (i * 7 % 256);  // reserved byte set: never used
    return pal;
}

// An index spread over the whole palette. For example (4, 2) gives 164 + 194 + 3 = 361, and 361 %
// 256 = 105.
uint32_t IndexAt(long x, long y)
{
    return (uint32_t)(x * 41 + y * 97 + 3) % 256;
}

// Alpha cycles by x + y through values on both sides of 0x80, which decides the 1-bit alpha
// layouts. Within 5 x 3 every channel stays below 256: (4, 2) gives red 247, green 210, blue 192
// and alpha 0x7F. So no channel spills into its neighbour.
uint32_t ColourAt(long x, long y)
{
    static const uint32_t alphas[] = { 0x00, 0x7F, 0x80, 0xFF, 0x3C };
    return alphas[(x + y) % 5] << 24 | (uint32_t)(x * 60 + 7) << 16 | (uint32_t)(y * 90 + 30) << 8 | (uint32_t)(x * 13 + y * 70);
}

// A generated test picture: its depth and its BMP file bytes.
struct Picture
{
    int bpp;
    std::string bytes;
    // The top-down pixel as a 0xAARRGGBB colour, alpha 0xFF where the
    // picture has none; the stored index for 8 bits.
    uint32_t Colour(long x, long y) const
    {
        // For 8 bits this returns the palette colour the index picks, made opaque, not the index
        // itself. The palette's reserved top byte is masked off.
        if (bpp == 8)
            return 0xFF000000u | (TestPalette()[IndexAt(x, y)] & 0xFFFFFF);
        // At 24 bits the file stored no alpha, so the expected colour is opaque. At 32 bits the
        // stored alpha is kept as written.
        return bpp == 24 ? 0xFF000000u | (ColourAt(x, y) & 0xFFFFFF) : ColourAt(x, y);
    }
};

// 8-bit pictures get IndexAt values with the test palette, and the other depths get ColourAt
// colours.
Picture MakePicture(int bpp)
{
    if (bpp == 8)
        return { 8, MakeBmp(kW, kH, 8, IndexAt, TestPalette()) };
    return { bpp, MakeBmp(kW, kH, bpp, ColourAt) };
}

// What one pixel becomes in each output code, written from the table of
// layouts; hasAlpha: the picture has its own alpha (32 bits).
std::vector<BYTE> Expected(LONG code, uint32_t argb, bool hasAlpha)
{
    // Example: argb 0x12F8FC08 gives a = 0x12, r = 0xF8, g = 0xFC and b = 0x08.
    unsigned a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Two bytes, low byte first.
    auto u16 = [](unsigned v) { return std::vector<BYTE>{ (BYTE)v, (BYTE)(v >> 8) }; };
    // Each field keeps the top bits of its channel. For the R5G6B5 line below, r = 0xF8 and g =
    // 0xFC give 31 << 11 | 63 << 5 | 1 = 0xFFE1, which is written as E1 FF.
    unsigned rgb555 = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    unsigned rgb444 = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    // Red takes bits 5 to 7, green bits 2 to 4 and blue the top two bits. For example E0 C0 A0
    // gives 0xE0 | 0x18 | 2 = 0xFA.
    unsigned rgb332 = (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
    // Without its own alpha, a picture gets full alpha in the A layouts and zero spare bits in the
    // X layouts. A 32-bit picture's alpha goes into both kinds.
    switch (code) {
    case PIXFMT_R8G8B8: return { (BYTE)b, (BYTE)g, (BYTE)r };
    case PIXFMT_A8R8G8B8: return { (BYTE)b, (BYTE)g, (BYTE)r, (BYTE)(hasAlpha ? a : 0xFF) };
    case PIXFMT_X8R8G8B8: return { (BYTE)b, (BYTE)g, (BYTE)r, (BYTE)(hasAlpha ? a : 0x00) };
    case PIXFMT_R5G6B5: return u16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case PIXFMT_X1R5G5B5: return u16((hasAlpha ? a >> 7 : 0) << 15 | rgb555);
    case PIXFMT_A1R5G5B5: return u16((hasAlpha ? a >> 7 : 1) << 15 | rgb555);
    case PIXFMT_A4R4G4B4: return u16((hasAlpha ? a >> 4 : 0xF) << 12 | rgb444);
    case PIXFMT_X4R4G4B4: return u16((hasAlpha ? a >> 4 : 0) << 12 | rgb444);
    case PIXFMT_R3G3B2: return { (BYTE)rgb332 };
    case PIXFMT_A8R3G3B2: return u16((hasAlpha ? a : 0xFF) << 8 | rgb332);
    }
    // Codes outside the switch give an empty vector, that is, zero bytes per pixel.
    return {};
}

// These are the ten layouts Expected knows. The palette index layout is tested on its own.
const LONG kCodes[] = { PIXFMT_R8G8B8, PIXFMT_A8R8G8B8, PIXFMT_X8R8G8B8, PIXFMT_R5G6B5,
                        PIXFMT_X1R5G5B5, PIXFMT_A1R5G5B5, PIXFMT_A4R4G4B4, PIXFMT_R3G3B2,
                        PIXFMT_A8R3G3B2, PIXFMT_X4R4G4B4 };

// Output buffers are filled with this byte so that any write outside the pixels can be seen.
const BYTE kSentinel = 0xCD;

// Builds a test picture and loads it from memory. pic is declared before loader, so the bytes
// exist when the constructor body hands them over.
struct LoadedPicture
{
    Picture pic;
    CGraphicLoader loader;
    explicit LoadedPicture(int bpp) : pic(MakePicture(bpp))
    {
        // TRUE means the source is a memory block of the given size rather than a file path with
        // an offset.
        LoadOutcome out = TryLoad(loader, pic.bytes.data(), (LONG)pic.bytes.size(), TRUE);
        // EXPECT rather than ASSERT: a constructor cannot return early, so a failed load is
        // reported and the test goes on.
        EXPECT_TRUE(out.bLoaded) << bpp << " bits: " << out.kind;
    }
};
}

TEST(Loader, FailuresKeepTheirKindAndNameTheSource)
{
    std::string missing = DataPath("no_such_picture.bmp");
    std::string bmp24 = DataPath("bmp24.bmp");
    std::string rle = FileBytes(DataPath("bmp8_rle.bmp"));
    std::string huge = FileBytes(DataPath("bad/bmp_huge_size.bmp"));
    // Holds "0x" followed by two zero digits per pointer byte, the form a null block pointer takes
    // in the context. With 8-byte pointers that is 16 zeros in a 19-byte array.
    char zeros[2 + sizeof(void *) * 2 + 1] = "0x";
    memset(zeros + 2, '0', sizeof(void *) * 2);
    zeros[sizeof(zeros) - 1] = '\0';
    // n is the file offset for paths and the block size for memory sources.
    struct Case
    {
        const char *what;
        const void *source;
        LONG n;
        BOOL memory;
        const char *kind;
        HRESULT hr;  // the code the failure carries
        std::string context;  // checked when not empty
    };
    // The code shared by every case whose failure is about the picture's contents.
    const HRESULT other = QUIMBRELERR_UNSUPPORTEDFILE;
    const Case cases[] = {
        { "null path", nullptr, 3, FALSE, "Null Pointer", E_POINTER,
          "ErrorMsg=Null Pointer\nFile=(null)\nOffset=3" },
        { "null block", nullptr, 5, TRUE, "Null Pointer", E_POINTER,
          std::string("ErrorMsg=Null Pointer\nMemPtr=") + zeros + "\nSize=5" },
        { "missing file", missing.c_str(), 7, FALSE, "File Not Found", QUIMBRELERR_FILENOTFOUND,
          "ErrorMsg=File Not Found\nFile=" + missing + "\nOffset=7" },
        { "negative size", rle.data(), -1, TRUE, "Memory Size Error", QUIMBRELERR_INVALIDPARAMS, "" },
        { "empty block", rle.data(), 0, TRUE, "Picture Format Error", other, "" },
        { "offset at the end", bmp24.c_str(), 174, FALSE, "Picture Format Error", other, "" },
        { "offset past the end", bmp24.c_str(), 100000, FALSE, "Picture Format Error", other, "" },
        { "negative offset", bmp24.c_str(), -54, FALSE, "Picture Format Error", other, "" },
        { "compressed BMP", rle.data(), (LONG)rle.size(), TRUE, "BMP No RGB", other, "" },
        { "picture too large", huge.data(), (LONG)huge.size(), TRUE, "bad allocation", E_OUTOFMEMORY, "" },
    };
    // Each case gets a fresh loader, so nothing one failure leaves behind can affect the next.
    for (const Case &c : cases) {
        CGraphicLoader loader;
        LoadOutcome out = TryLoad(loader, c.source, c.n, c.memory);
        EXPECT_FALSE(out.bLoaded) << c.what;
        EXPECT_EQ(c.kind, out.kind) << c.what;
        // The out-of-memory flag is set for the bad allocation case and clear for every other
        // kind.
        EXPECT_EQ(std::string(c.kind) == "bad allocation", out.bOutOfMemory) << c.what;
        EXPECT_EQ(c.hr, out.hr) << c.what;
        if (!c.context.empty()) {
            EXPECT_EQ(c.context, out.context) << c.what;
        }
        // Even where the full context is not compared, it must begin with the ErrorMsg line naming
        // the kind.
        EXPECT_EQ(0, out.context.find(std::string("ErrorMsg=") + c.kind + "\n")) << c.what << ": " << out.context;
        // A failed load must leave the loader holding neither block.
        EXPECT_EQ(nullptr, loader.m_hInfo) << c.what << ": holds nothing";
        EXPECT_EQ(nullptr, loader.m_hBits) << c.what << ": holds nothing";
    }
}

TEST(Loader, MemoryContextShowsTheBlockAndItsSize)
{
    std::string text = "not a picture";
    CGraphicLoader loader;
    // 13 is the length of "not a picture".
    LoadOutcome out = TryLoad(loader, text.data(), (LONG)text.size(), TRUE);
    char expected[128];
    // The expected pointer is upper-case hex, zero-padded to two digits per pointer byte. The cast
    // through ULONG_PTR turns the pointer into an integer first.
    snprintf(expected, sizeof(expected), "ErrorMsg=Picture Format Error\nMemPtr=0x%0*llX\nSize=13",
             (int)sizeof(void *) * 2, (unsigned long long)(ULONG_PTR)text.data());
    EXPECT_EQ(expected, out.context);
}

TEST(Loader, PlugInDirectoryLeavesTheBuiltInReadersOut)
{
    std::string bmp = MakePicture(24).bytes;
    // Any plug-in directory, even an empty string, turns the built-in readers off, so a
    // well-formed BMP is refused.
    for (const char *dir : { "", "C:\\no\\plug-ins" }) {
        CGraphicLoader loader;
        LoadOutcome out = TryLoad(loader, bmp.data(), (LONG)bmp.size(), TRUE, dir);
        EXPECT_FALSE(out.bLoaded) << "plug-in directory \"" << dir << "\": a plain BMP is not read by the built-in reader";
        EXPECT_EQ(nullptr, loader.m_hInfo);
    }
}

TEST(Loader, FileOffsetFindsThePictureAndBlocksAreLeftUnlocked)
{
    std::string bmp = MakePicture(24).bytes;
    TempDir dir;
    std::string path = dir.File("quimbrel_loader_offset.bin");
    // The picture sits after 100 filler bytes and is followed by extra bytes that must not matter.
    EXPECT_TRUE(PutFileBytes(path, std::string(100, 'x') + bmp + "trailing bytes")) << path;
    CGraphicLoader loader;
    LoadOutcome out = TryLoad(loader, path.c_str(), 100, FALSE);
    ASSERT_TRUE(out.bLoaded) << out.kind;
    // After loading, the loader holds both blocks unlocked.
    EXPECT_EQ(0u, LockCount(loader.m_hInfo));
    EXPECT_EQ(0u, LockCount(loader.m_hBits));
    SIZE size = {};
    ASSERT_TRUE(loader.GetSize(&size));
    EXPECT_EQ(kW, size.cx);
    EXPECT_EQ(kH, size.cy);
    // The handle getter returns the held info block itself.
    EXPECT_EQ(loader.m_hInfo, loader.GetInfoHandle());
    // Free releases both blocks and clears the handles, so GetSize fails afterwards.
    loader.Free();
    EXPECT_EQ(nullptr, loader.m_hInfo);
    EXPECT_EQ(nullptr, loader.m_hBits);
    EXPECT_FALSE(loader.GetSize(&size));
}

TEST(Loader, AccessorsOfAnEmptyLoaderAnswerFalse)
{
    CGraphicLoader loader;
    SIZE size;
    BITMAPINFO info;
    BYTE pal[1024];
    DWORD pixel;
    EXPECT_FALSE(loader.GetSize(&size));
    EXPECT_FALSE(loader.GetInfoHeader(&info));
    EXPECT_FALSE(loader.GetPaletteRGB(pal));
    EXPECT_FALSE(loader.GetPaletteBGR(pal));
    EXPECT_FALSE(loader.CopyPixels(&pixel, 4, PIXFMT_A8R8G8B8));
    EXPECT_EQ(nullptr, loader.GetInfoHandle());
    // A memory DC is enough here: an empty loader draws no scan lines.
    HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(0, loader.Draw(dc));
    DeleteDC(dc);

    // A loaded loader given null output pointers must still answer FALSE.
    LoadedPicture p(24);
    EXPECT_FALSE(p.loader.GetSize(nullptr));
    EXPECT_FALSE(p.loader.GetInfoHeader(nullptr));
    EXPECT_FALSE(p.loader.GetPaletteBGR(nullptr));
    EXPECT_FALSE(p.loader.CopyPixels(nullptr, 4, PIXFMT_A8R8G8B8));
}

TEST(Loader, InfoHeaderAndPalettes)
{
    LoadedPicture p8(8);
    BITMAPINFO info;
    // 0xEE marks every byte the call does not write.
    memset(&info, 0xEE, sizeof(info));
    ASSERT_TRUE(p8.loader.GetInfoHeader(&info));
    EXPECT_EQ(40u, info.bmiHeader.biSize);
    EXPECT_EQ(kW, info.bmiHeader.biWidth);
    EXPECT_EQ(kH, info.bmiHeader.biHeight);
    EXPECT_EQ(8, info.bmiHeader.biBitCount);
    std::vector<uint32_t> pal = TestPalette();
    // The first palette entry is compared as stored, with its reserved byte, so the info block
    // keeps the palette as the file had it.
    EXPECT_EQ(pal[0], *reinterpret_cast<uint32_t *>(&info.bmiColors[0])) << "the first palette entry follows";

    BYTE bgr[1024], rgb[1024];
    ASSERT_TRUE(p8.loader.GetPaletteBGR(bgr));
    ASSERT_TRUE(p8.loader.GetPaletteRGB(rgb));
    for (int i = 0; i < 256; ++i) {
        uint32_t e = pal[i];
        // The BGR copy is byte for byte the stored entry.
        EXPECT_EQ(e, *reinterpret_cast<uint32_t *>(&bgr[i * 4])) << "BGR entry " << i;
        // The RGB copy swaps red and blue and keeps the fourth byte. Entry 1, stored as 07 FE 03
        // A5, becomes 03 FE 07 A5.
        BYTE want[4] = { (BYTE)(e >> 16), (BYTE)(e >> 8), (BYTE)e, (BYTE)(e >> 24) };
        EXPECT_EQ(0, memcmp(want, &rgb[i * 4], 4)) << "RGB entry " << i;
    }
    EXPECT_EQ(0u, LockCount(p8.loader.m_hInfo));

    // No palette: the entry after a 40-byte header block reads 0, and the
    // palette calls leave the block no more locked than before.
    std::string tga = FileBytes(DataPath("tga24.tga"));
    CGraphicLoader loader;
    ASSERT_TRUE(TryLoad(loader, tga.data(), (LONG)tga.size(), TRUE).bLoaded);
    memset(&info, 0xEE, sizeof(info));
    ASSERT_TRUE(loader.GetInfoHeader(&info));
    EXPECT_EQ(24, info.bmiHeader.biBitCount);
    EXPECT_EQ(0u, *reinterpret_cast<uint32_t *>(&info.bmiColors[0]));
    // The block is locked once beforehand. A lock count cannot drop below zero, so an extra unlock
    // by a failing palette call would only show when starting from one.
    LocalLock(loader.m_hInfo);
    EXPECT_FALSE(loader.GetPaletteRGB(rgb));
    EXPECT_FALSE(loader.GetPaletteBGR(bgr));
    EXPECT_EQ(1u, LockCount(loader.m_hInfo));
    LocalUnlock(loader.m_hInfo);
}

TEST(Loader, CopyPixelsIntoEveryCode)
{
    for (int bpp : { 8, 24, 32 }) {
        LoadedPicture p(bpp);
        for (LONG code : kCodes) {
            // The size of any expected pixel gives the bytes per pixel for the code.
            size_t bytes = Expected(code, 0, false).size();
            // Example: 4 bytes per pixel give a pitch of 23, leaving 3 spare bytes after each
            // 20-byte row. An odd pitch also checks that rows are placed by the pitch, not by a
            // rounded width.
            LONG pitch = (LONG)(kW * bytes + 3);  // room after each row that must stay untouched
            std::vector<BYTE> out(pitch * kH, kSentinel);
            ASSERT_TRUE(p.loader.CopyPixels(out.data(), pitch, code)) << bpp << " bits, code " << code;
            for (long y = 0; y < kH; ++y) {
                for (long x = 0; x < kW; ++x) {
                    // Only 32-bit pictures bring their own alpha.
                    std::vector<BYTE> want = Expected(code, p.pic.Colour(x, y), bpp == 32);
                    std::vector<BYTE> got(out.begin() + y * pitch + x * bytes, out.begin() + y * pitch + (x + 1) * bytes);
                    EXPECT_EQ(want, got) << bpp << " bits, code " << code << ", pixel (" << x << "," << y << ")";
                }
                for (LONG i = (LONG)(kW * bytes); i < pitch; ++i)
                    EXPECT_EQ(kSentinel, out[y * pitch + i]) << bpp << " bits, code " << code << ": past row " << y;
            }
        }
        // Converting must leave both blocks unlocked again.
        EXPECT_EQ(0u, LockCount(p.loader.m_hInfo));
        EXPECT_EQ(0u, LockCount(p.loader.m_hBits));
    }
}

TEST(Loader, CopyPixelsEdgeValues)
{
    // Alpha just below and at the half decides bit 15; the top bits of each
    // channel survive the narrow layouts.
    struct Case { uint32_t argb; LONG code; std::vector<BYTE> want; };
    // Worked cases. Alpha 0x7F >> 7 is 0 and 0x80 >> 7 is 1, which sets bit 15 of 0x7FFF or
    // 0xFFFF. 0xF0E0C0A0 becomes 0xFECA in both 4-bit layouts, since a 32-bit picture's alpha also
    // fills the X layout.
    const Case cases[] = {
        { 0x7FFFFFFFu, PIXFMT_X1R5G5B5, { 0xFF, 0x7F } },
        { 0x80FFFFFFu, PIXFMT_X1R5G5B5, { 0xFF, 0xFF } },
        { 0x7F000000u, PIXFMT_A1R5G5B5, { 0x00, 0x00 } },
        { 0x00000000u, PIXFMT_A8R8G8B8, { 0, 0, 0, 0 } },
        { 0x12F8FC08u, PIXFMT_R5G6B5, { 0xE1, 0xFF } },
        { 0xF0E0C0A0u, PIXFMT_A4R4G4B4, { 0xCA, 0xFE } },
        { 0xF0E0C0A0u, PIXFMT_X4R4G4B4, { 0xCA, 0xFE } },
        { 0x00E0C0A0u, PIXFMT_R3G3B2, { 0xFA } },
        { 0x5AE0C0A0u, PIXFMT_A8R3G3B2, { 0xFA, 0x5A } },
    };
    for (const Case &c : cases) {
        // A 1 x 1 picture at 32 bits, so that the case's own alpha reaches the converter.
        std::string bmp = MakeBmp(1, 1, 32, [&](long, long) { return c.argb; });
        CGraphicLoader loader;
        ASSERT_TRUE(TryLoad(loader, bmp.data(), (LONG)bmp.size(), TRUE).bLoaded);
        // One 4-byte row holds every layout. It is then cut to the pixel's size before comparing.
        std::vector<BYTE> out(4, kSentinel);
        ASSERT_TRUE(loader.CopyPixels(out.data(), 4, c.code));
        out.resize(c.want.size());
        EXPECT_EQ(c.want, out) << "0x" << std::hex << c.argb << " into code " << std::dec << c.code;
    }
}

TEST(Loader, CopyPixelsP8GivesTheStoredIndices)
{
    LoadedPicture p(8);
    // An 8-byte pitch with 5 indices per row. The byte right after each row must keep the
    // sentinel.
    std::vector<BYTE> out(8 * kH, kSentinel);
    ASSERT_TRUE(p.loader.CopyPixels(out.data(), 8, PIXFMT_P8));
    for (long y = 0; y < kH; ++y) {
        for (long x = 0; x < kW; ++x)
            EXPECT_EQ(IndexAt(x, y), out[y * 8 + x]) << "(" << x << "," << y << ")";
        EXPECT_EQ(kSentinel, out[y * 8 + kW]);
    }
}

TEST(Loader, CopyPixelsRefusesWhatItCannotConvert)
{
    struct Case { int bpp; LONG code; };
    std::vector<Case> cases;
    // Every depth is paired with codes outside the known layouts, including negative and very
    // large values.
    for (int bpp : { 8, 24, 32 })
        for (LONG code : { 0L, -1L, 19L, 28L, 31L, 32L, 35L, 40L, 42L, 0x7FFFFFFFL, (LONG)0x80000015 })
            cases.push_back({ bpp, code });
    // Palette indices can only come from an 8-bit picture.
    cases.push_back({ 24, PIXFMT_P8 });
    cases.push_back({ 32, PIXFMT_P8 });
    for (const Case &c : cases) {
        LoadedPicture p(c.bpp);
        std::vector<BYTE> out(64, kSentinel);
        // The 64-byte buffer with a 16-byte pitch would be written to if anything were converted,
        // so it must stay all sentinel.
        EXPECT_FALSE(p.loader.CopyPixels(out.data(), 16, c.code)) << c.bpp << " bits, code " << c.code;
        EXPECT_EQ(std::vector<BYTE>(64, kSentinel), out) << c.bpp << " bits, code " << c.code << ": nothing written";
        // Even a refused conversion leaves the pixel block unlocked.
        EXPECT_EQ(0u, LockCount(p.loader.m_hBits));
    }

    // A 4-bit picture is held but converts into nothing.
    std::string bmp4 = FileBytes(DataPath("bmp4.bmp"));
    CGraphicLoader loader;
    ASSERT_TRUE(TryLoad(loader, bmp4.data(), (LONG)bmp4.size(), TRUE).bLoaded);
    std::vector<BYTE> out(7 * 5 * 4, kSentinel);
    // The buffer is sized for 4 bytes per pixel at a pitch of 28, and no code may write to it.
    for (LONG code : kCodes)
        EXPECT_FALSE(loader.CopyPixels(out.data(), 28, code)) << "4 bits, code " << code;
    EXPECT_FALSE(loader.CopyPixels(out.data(), 28, PIXFMT_P8));
    EXPECT_EQ(std::vector<BYTE>(out.size(), kSentinel), out);
}

TEST(Loader, CopyPixelsWithNegativePitchWritesBottomUp)
{
    LoadedPicture p(32);
    std::vector<uint32_t> out(kW * kH);
    // The pointer goes to the last row and the pitch is negative, so the top row lands at the end
    // of the buffer and row y at row kH - 1 - y.
    ASSERT_TRUE(p.loader.CopyPixels(&out[kW * (kH - 1)], -kW * 4, PIXFMT_A8R8G8B8));
    for (long y = 0; y < kH; ++y)
        for (long x = 0; x < kW; ++x)
            EXPECT_EQ(ColourAt(x, y), out[(kH - 1 - y) * kW + x]) << "(" << x << "," << y << ")";
}

namespace {
// Makes a moveable local block holding a copy of n bytes and returns it unlocked.
HLOCAL Block(const void *p, size_t n)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, n);
    memcpy(LocalLock(h), p, n);
    LocalUnlock(h);
    return h;
}
}

TEST(Loader, BlocksSmallerThanTheirHeaderAreNotReadPast)
{
    // Blocks as a plug-in might hand them over: rows or palette cut short.
    Picture pic = MakePicture(8);
    // The bytes of an 8-bit 5 x 3 BMP made above.
    const BYTE *file = reinterpret_cast<const BYTE *>(pic.bytes.data());
    // 5 indices are padded to 8 bytes, as MakeBmp lays out the rows.
    const size_t stride = 8;

    struct Case { const char *what; size_t infoBytes; size_t rows; bool converts; };
    // 40 + 1024 is the header with the full palette, 40 + 8 keeps two palette entries, and 39 is
    // one byte short of the header.
    const Case cases[] = {
        { "two of three rows", 40 + 1024, 2, true },
        { "no whole row", 40 + 1024, 0, true },
        { "palette of two entries", 40 + 8, 3, true },
        { "header cut short", 39, 3, false },
    };
    for (const Case &c : cases) {
        CGraphicLoader loader;
        // Skipping the 14-byte file header makes the block start at the info header.
        loader.m_hInfo = Block(file + 14, c.infoBytes);
        // 1078 is where the pixels start. With no rows, a 3-byte block stands in, too small for
        // even one 8-byte row.
        loader.m_hBits = c.rows ? Block(file + 1078, c.rows * stride) : LocalAlloc(LMEM_MOVEABLE, 3);
        std::vector<uint32_t> out(kW * kH, 0x12345678u);
        // Every case converts except the one whose header is cut short.
        EXPECT_EQ(c.converts, loader.CopyPixels(out.data(), kW * 4, PIXFMT_A8R8G8B8) != FALSE) << c.what;
        std::vector<uint32_t> pal = TestPalette();
        for (long y = 0; y < kH; ++y) {
            for (long x = 0; x < kW; ++x) {
                // Held rows run bottom-up: the rows that are there are the bottom ones.
                bool present = c.converts && (size_t)(kH - y) <= c.rows;
                uint32_t index = IndexAt(x, y);
                // Index i needs 40 + (i + 1) * 4 bytes to have a colour. With 40 + 8, only indices
                // 0 and 1 do, and every other index reads as black.
                uint32_t entry = c.infoBytes >= 40 + (index + 1) * 4 ? pal[index] & 0xFFFFFF : 0;
                // Pixels the loader does not write keep the fill value.
                uint32_t want = present ? 0xFF000000u | entry : 0x12345678u;
                EXPECT_EQ(want, out[y * kW + x]) << c.what << " (" << x << "," << y << ")";
            }
        }
        SIZE size;
        EXPECT_EQ(c.converts, loader.GetSize(&size) != FALSE) << c.what;
        HDC dc = CreateCompatibleDC(0);
        // Draw is checked only where rows are missing or the header is cut short. The two-entry
        // palette with all rows is not checked here.
        if (c.rows < 3 || !c.converts) {
            EXPECT_EQ(0, loader.Draw(dc)) << c.what << ": nothing drawn from short blocks";
        }
        DeleteDC(dc);
    }
}

namespace {
// What a Draw leaves untouched: a colour no picture here has.
const uint32_t kUntouched = 0x00FF00FFu;
}

TEST(Loader, DrawPutsThePictureAtTheOrigin)
{
    for (int bpp : { 8, 24, 32 }) {
        LoadedPicture p(bpp);
        // The canvas is two pixels larger each way, so pixels drawn past the picture would show.
        DcTarget canvas(kW + 2, kH + 2, kUntouched);
        EXPECT_EQ(kH, p.loader.Draw(canvas.Dc())) << bpp << " bits: scan lines drawn";
        for (long y = 0; y < kH + 2; ++y) {
            for (long x = 0; x < kW + 2; ++x) {
                // The picture must appear at the origin and everything else stay untouched. Only
                // the low 24 bits are compared, so alpha is left out.
                uint32_t want = x < kW && y < kH ? p.pic.Colour(x, y) & 0xFFFFFF : kUntouched;
                EXPECT_EQ(want, canvas.At(x, y) & 0xFFFFFF) << bpp << " bits (" << x << "," << y << ")";
            }
        }
        EXPECT_EQ(0u, LockCount(p.loader.m_hInfo));
        EXPECT_EQ(0u, LockCount(p.loader.m_hBits));
    }
}

TEST(Loader, DrawIgnoresTheFilesTableSizes)
{
    // biClrUsed and biSize come from the file; GDI must not be sent past
    // the held blocks by them.
    Picture pic = MakePicture(8);
    struct Case { size_t at; uint32_t value; const char *what; };
    // Offset 46 is biClrUsed (14 + 32) and 14 is biSize. Both are set far beyond the blocks the
    // loader holds.
    for (const Case &c : { Case{ 46, 0x7FFFFFFFu, "biClrUsed" }, Case{ 14, 0x10000u, "biSize" } }) {
        std::string bytes = pic.bytes;
        Put32(bytes, c.at, c.value);
        GuardedBlock block(bytes);
        CGraphicLoader loader;
        ASSERT_TRUE(TryLoad(loader, block.Data(), (LONG)bytes.size(), TRUE).bLoaded) << c.what;
        DcTarget canvas(kW, kH, kUntouched);
        // The picture still draws in full, with the right colours.
        EXPECT_EQ(kH, loader.Draw(canvas.Dc())) << c.what;
        for (long y = 0; y < kH; ++y)
            for (long x = 0; x < kW; ++x)
                EXPECT_EQ(pic.Colour(x, y) & 0xFFFFFF, canvas.At(x, y) & 0xFFFFFF) << c.what << " (" << x << "," << y << ")";
    }
}

TEST(LoadFailureCode, EachFailureAnswersWithItsOwnCode)
{
    // The codes Load's own failures and the readers' carry, and one whose
    // text names another kind.
    struct Case { const char *kind; HRESULT hr; };
    const Case cases[] = {
        { "File Not Found", QUIMBRELERR_FILENOTFOUND },
        { "Memory Size Error", QUIMBRELERR_INVALIDPARAMS },
        { "Null Pointer", E_POINTER },
        { "bad allocation", E_OUTOFMEMORY },
        { "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE },
        { "BMP No RGB", QUIMBRELERR_UNSUPPORTEDFILE },
        { "SPI No DLL", QUIMBRELERR_UNSUPPORTEDFILE },
        { "File Not Found", QUIMBRELERR_UNSUPPORTEDFILE },
    };
    for (const Case &c : cases) {
        // Only the code decides: neither the context, which names other
        // kinds here, nor the text.
        HRESULT hr = CodeOfLoad([&] {
            CLoadFailure f(c.hr, c.kind);
            f.SetContext("ErrorMsg=File Not Found\nMemory Size Error");
            // The failure's own code must come back, even though its text or context names another
            // kind.
            throw f;
        });
        EXPECT_EQ(c.hr, hr) << c.kind << " (code 0x" << std::hex << c.hr << ")";
    }
    // Anything that is not a loader failure.
    EXPECT_EQ(QUIMBRELERR_EXCEPTION, CodeOfLoad([] { throw 42; }));
    EXPECT_EQ(QUIMBRELERR_EXCEPTION, CodeOfLoad([] { throw ExceptionEx("File Not Found"); }))
        << "a bare ExceptionEx is no loader failure";
    EXPECT_EQ(S_OK, CodeOfLoad([] {}));
}
