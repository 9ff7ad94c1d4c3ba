// Picture files written by other programs, and the malformed ones of
// tests/data/bad, through the readers and into buffers, from files and from
// memory that ends at an inaccessible page.
#include "fixtures.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bstr.h"
#include "filebytes.h"
#include "loadsupport.h"
#include "tempdir.h"

namespace {
// What a taken picture must show: a reference's pixels, or one colour.
struct Expectation
{
    const char *ref;  // NAME of NAME.ref, or null
    QUIMBRELCOLOR fill;
};

void ExpectPixels(IQuimbrel *p, const Expectation &e, const std::string &what)
{
    CQuimbrelBase *b = static_cast<CQuimbrelBase *>(p);
    RefPicture ref;
    if (e.ref) {
        ASSERT_TRUE(ReadRef(e.ref, &ref)) << e.ref;
    } else {
        ref.nWidth = b->m_nWidth;
        ref.nHeight = b->m_nHeight;
        ref.pixels.assign((size_t)ref.nWidth * ref.nHeight, e.fill);
    }
    ASSERT_EQ(ref.nWidth, b->m_nWidth) << what;
    ASSERT_EQ(ref.nHeight, b->m_nHeight) << what;
    int wrong = 0;
    for (long y = 0; y < ref.nHeight; ++y) {
        for (long x = 0; x < ref.nWidth; ++x) {
            QUIMBRELCOLOR want = ref.pixels[y * ref.nWidth + x], got = b->m_ppLines[y][x];
            if (want != got && ++wrong <= 5)
                ADD_FAILURE() << what << " (" << x << "," << y << "): expected 0x" << std::hex << want << ", got 0x" << got;
        }
    }
    EXPECT_EQ(0, wrong) << what << ": pixels that differ";
}

struct Good
{
    const char *file;
    Expectation expect;
};

// Files made by PIL and ImageMagick, and variants derived from them.
const Good kGood[] = {
    { "bmp24.bmp", { "bmp24", 0 } },
    { "bmp8.bmp", { "bmp8", 0 } },
    { "bmp8_short_table.bmp", { "bmp8_short_table", 0 } },
    { "bmp32.bmp", { "bmp32", 0 } },  // alpha kept as stored, 0 included
    { "bmp8_v5.bmp", { "bmp8_v5", 0 } },  // the palette follows a 124-byte header
    { "bmp24_v5.bmp", { "bmp24_v5", 0 } },
    { "tga24.tga", { "tga24", 0 } },
    { "tga24_topleft.tga", { "tga24_topleft", 0 } },
    { "tga24_righttoleft.tga", { "tga24", 0 } },
    { "tga32.tga", { "tga32", 0 } },
    { "tga32_topleft.tga", { "tga32_topleft", 0 } },
    { "tga32_righttoleft.tga", { "tga32", 0 } },
    { "tga8.tga", { "tga8", 0 } },
    { "tga8_4colours.tga", { "tga8_4colours", 0 } },
    { "tga8_map32.tga", { "tga32", 0 } },  // alpha from the 32-bit map
};

void ExpectCounts(IQuimbrelFactory *f, long count, long bytes, const std::string &when)
{
    long c = -1, b = -1;
    f->GetBufferCount(&c);
    f->GetUseSysMem(&b);
    EXPECT_EQ(count, c) << when;
    EXPECT_EQ(bytes, b) << when;
}

class LoadPictures : public ModeTest
{
protected:
    // The picture in path (whose bytes are given) through the loader and
    // the factory, from the file and from memory; kind: the loader's
    // failure, or null when it holds the picture; hr: the buffer's answer.
    // Only a kept buffer of 3 x 3 is to be listed afterwards.
    void ExpectKindAndCode(const std::string &path, const std::string &bytes, const char *kind, HRESULT hr,
                           const std::string &name)
    {
        GuardedBlock block(bytes);
        for (bool memory : { false, true }) {
            std::string what = name + (memory ? " from memory" : " from the file");
            CGraphicLoader loader;
            LoadOutcome out = memory ? TryLoad(loader, block.Data(), (LONG)bytes.size(), TRUE)
                                     : TryLoad(loader, path.c_str(), 0, FALSE);
            EXPECT_EQ(kind == nullptr, out.bLoaded) << what << ": " << out.kind;
            EXPECT_EQ(kind ? kind : "", out.kind) << what;
            if (!out.bLoaded) {
                EXPECT_EQ(nullptr, loader.m_hInfo) << what;
                EXPECT_EQ(nullptr, loader.m_hBits) << what;
            }

            IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
            HRESULT got;
            if (memory) {
                got = m_pFactory->CreateBufferFromMemory(const_cast<BYTE *>(block.Data()), (long)bytes.size(), nullptr, 0, 0, &p);
            } else {
                Bstr bstr(path);
                got = m_pFactory->CreateBufferFromFile(bstr, 0, nullptr, 0, 0, &p);
            }
            EXPECT_EQ(hr, got) << what << ": expected " << HrText(hr) << ", got " << HrText(got);
            if (SUCCEEDED(got)) {
                ASSERT_TRUE(p);
                p->Release();
            } else {
                EXPECT_EQ(nullptr, p) << what;
            }
            ExpectCounts(m_pFactory, 1, 36, what + ": only the kept buffer is listed");
        }
    }

    // The picture in file (under tests/data) into a buffer from the file and
    // from memory: the pixels expected, the colour key given, and the full
    // path as the name of the one from the file.
    void ExpectTaken(const std::string &file, const Expectation &expect)
    {
        std::string path = DataPath(file);
        std::string bytes = FileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        const long key = 0x00123456;

        Bstr name(path);
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, key, 0, &p);
        ASSERT_EQ(S_OK, hr) << file << ": " << HrText(hr);
        ExpectPixels(p, expect, file + " from the file");
        long got = 0;
        p->GetColorKey(&got);
        EXPECT_EQ(key, got) << file;
        BSTR recorded = nullptr;
        EXPECT_EQ(S_OK, p->GetFileName(&recorded)) << file;
        std::string full = FullPath(path);
        EXPECT_EQ(std::wstring(full.begin(), full.end()), recorded ? std::wstring(recorded) : L"") << file;
        SysFreeString(recorded);
        p->Release();

        GuardedBlock block(bytes);
        p = nullptr;
        hr = m_pFactory->CreateBufferFromMemory(const_cast<BYTE *>(block.Data()), (long)bytes.size(), nullptr, key, 0, &p);
        ASSERT_EQ(S_OK, hr) << file << " from memory: " << HrText(hr);
        ExpectPixels(p, expect, file + " from memory");
        recorded = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(S_FALSE, p->GetFileName(&recorded)) << file << ": a memory load has no file name";
        p->Release();
    }
};
INSTANTIATE_FOR_BOTH_MODES(LoadPictures);
}

TEST_P(LoadPictures, TakenFilesShowWhatTheOtherDecoderShows)
{
    for (const Good &g : kGood)
        ExpectTaken(g.file, g.expect);
    ExpectCounts(m_pFactory, 0, 0, "all released");
}

namespace {
struct Refused
{
    const char *file;
    const char *kind;  // the loader's failure, or null when it holds the picture
    HRESULT hr;        // what the buffer answers
};

const Refused kRefused[] = {
    { "bmp8_rle.bmp", "BMP No RGB", QUIMBRELERR_UNSUPPORTEDFILE },
    { "bmp8_rle_topdown.bmp", "BMP No RGB", QUIMBRELERR_UNSUPPORTEDFILE },
    { "bmp32_bitfields.bmp", "BMP No RGB", QUIMBRELERR_UNSUPPORTEDFILE },
    { "bmp16_565.bmp", "BMP No RGB", QUIMBRELERR_UNSUPPORTEDFILE },
    { "bmp24_topdown.bmp", "BMP No BottomUp", QUIMBRELERR_UNSUPPORTEDFILE },
    { "bmp16_555.bmp", nullptr, QUIMBRELERR_UNSUPPORTEDBITCOUNT },
    { "bmp4.bmp", nullptr, QUIMBRELERR_UNSUPPORTEDBITCOUNT },
    { "bmp1.bmp", nullptr, QUIMBRELERR_UNSUPPORTEDBITCOUNT },
    { "tga24_rle.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE },
    { "tga8_rle.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE },
    { "tga_grey.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE },
    { "tga16.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE },
};

// Pixels of the malformed files that are taken.
const Expectation kAsBmp24 = { "bmp24", 0 };
const Expectation kAsBmp8 = { "bmp8", 0 };
const Expectation kOpaqueBlack = { nullptr, 0xFF000000u };
const Expectation kClearBlack = { nullptr, 0x00000000u };

// Every file of tests/data/bad: made malformed on purpose
// (tests/data/make_pictures.py), or an input that once broke a reader,
// saved by the fuzzer. Each must fail cleanly or be taken with what it
// lacks as zero.
struct Bad
{
    const char *file;
    const char *kind;            // the loader's failure, or null when it holds the picture
    HRESULT hr;                  // what the buffer answers
    const Expectation *pixels;   // for some of those taken: what they show
};

const Bad kBad[] = {
    { "text.txt", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    { "bmp_header_cut.bmp", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    { "bmp_huge_size.bmp", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "bmp_wide_row.bmp", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "bmp_negative_width.bmp", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "bmp_zero_height.bmp", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "bmp_size_below_offbits.bmp", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "bmp_bitcount_huge.bmp", nullptr, QUIMBRELERR_UNSUPPORTEDBITCOUNT, nullptr },
    { "bmp_bitcount_zero.bmp", nullptr, QUIMBRELERR_UNSUPPORTEDBITCOUNT, nullptr },
    { "bmp8_palette_cut.bmp", nullptr, S_OK, nullptr },
    { "bmp24_pixels_cut.bmp", nullptr, S_OK, nullptr },
    { "bmp_offbits_in_header.bmp", nullptr, S_OK, &kAsBmp24 },
    { "bmp_bisize_huge.bmp", nullptr, S_OK, &kAsBmp8 },
    { "bmp_offbits_past_end.bmp", nullptr, S_OK, &kOpaqueBlack },
    { "tga_zero_width.tga", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "tga_zero_height.tga", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "tga_huge_size.tga", "bad allocation", E_OUTOFMEMORY, nullptr },
    { "tga8_map_cut.tga", nullptr, S_OK, nullptr },
    { "tga24_pixels_cut.tga", nullptr, S_OK, nullptr },
    { "tga8_map_entry8.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    { "tga8_no_map.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    { "tga24_colourmapped.tga", "Picture Format Error", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    { "tga_id_past_end.tga", nullptr, S_OK, &kOpaqueBlack },
    { "tga8_map_first_250.tga", nullptr, S_OK, &kOpaqueBlack },
    { "tga8_map_huge.tga", nullptr, S_OK, &kClearBlack },
    // "BM" and too short for a bitmap header: a TGA of 16 x 1 whose
    // identification field runs past the end.
    { "tga-short-bm-header.tga", nullptr, S_OK, &kOpaqueBlack },
};
}

TEST_P(LoadPictures, RefusedFilesGiveTheirKindAndCode)
{
    IQuimbrel *keep = NewBuffer(3, 3);
    for (const Refused &r : kRefused) {
        std::string path = DataPath(r.file);
        std::string bytes = FileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        ExpectKindAndCode(path, bytes, r.kind, r.hr, r.file);
    }
    keep->Release();
}

TEST_P(LoadPictures, BadFilesFailCleanlyOrShowWhatTheyHold)
{
    IQuimbrel *keep = NewBuffer(3, 3);
    for (const Bad &b : kBad) {
        const std::string file = std::string("bad/") + b.file;
        std::string path = DataPath(file);
        std::string bytes = FileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        ExpectKindAndCode(path, bytes, b.kind, b.hr, file);
        if (b.pixels) {
            ExpectTaken(file, *b.pixels);
            ExpectCounts(m_pFactory, 1, 36, file + ": only the kept buffer is listed");
        }
    }
    keep->Release();
}

TEST(LoadPictureTables, EveryBadFileHasItsExpectation)
{
    // A file saved into the folder without a row in the table would be
    // read by the fuzzer's replay alone, which knows no expected code.
    std::vector<std::string> listed, found;
    for (const Bad &b : kBad)
        listed.push_back(b.file);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(DataPath("bad/*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << DataPath("bad");
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(listed.begin(), listed.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(listed, found) << "the files of tests/data/bad and the rows of kBad";
}

namespace {
void Put(std::string &s, size_t at, uint32_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        s[at + i] = (char)(v >> (8 * i));
}

// A 24-bit BMP of 7 x 3 with a header of biSize bytes that starts as the
// 12-byte core header does (16-bit width, height, planes and bit count);
// after it come the rows of pixel bytes. The first 54 bytes then hold, in
// the places of the info header's later fields, whatever the pixels are.
std::string ShortHeaderBmp(uint32_t biSize, char pixel)
{
    const size_t off = 14 + biSize, stride = 24, h = 3;
    std::string s(off + stride * h, pixel);
    s[0] = 'B';
    s[1] = 'M';
    Put(s, 2, (uint32_t)s.size(), 4);  // bfSize
    Put(s, 6, 0, 4);                   // bfReserved1, bfReserved2
    Put(s, 10, (uint32_t)off, 4);      // bfOffBits
    Put(s, 14, biSize, 4);             // bcSize
    Put(s, 18, 7, 2);                  // bcWidth
    Put(s, 20, (uint32_t)h, 2);        // bcHeight, bottom-up
    Put(s, 22, 1, 2);                  // bcPlanes
    Put(s, 24, 24, 2);                 // bcBitCount
    if (biSize > 12)
        Put(s, 26, 0, biSize - 12);    // the rest of a longer header
    return s;
}
}

TEST_P(LoadPictures, HeaderShorterThanTheInfoHeaderIsRefusedWhateverFollows)
{
    // Read as an info header, black first pixels made an uncompressed
    // picture of 196615 x 1572865 (out of memory) and others a compressed
    // one: the refusal must not depend on them.
    IQuimbrel *keep = NewBuffer(3, 3);
    TempDir dir;
    std::string path = dir.File("quimbrel_short_header.bmp");
    struct Case { uint32_t biSize; char pixel; size_t cut; const char *kind; };
    const Case cases[] = {
        { 12, '\0', 0, "BMP No InfoHeader" },    // black: biCompression 0
        { 12, '\xFF', 0, "BMP No InfoHeader" },  // white: biCompression 0xFFFFFFFF
        { 12, '\x01', 0, "BMP No InfoHeader" },  // biCompression 0x01010101
        { 16, '\0', 0, "BMP No InfoHeader" },
        { 39, '\0', 0, "BMP No InfoHeader" },
        { 0, '\0', 0, "BMP No InfoHeader" },
        // Shorter than the fixed header: not taken, by any reader.
        { 12, '\0', 53, "Picture Format Error" },
        { 12, '\xFF', 40, "Picture Format Error" },
    };
    for (const Case &c : cases) {
        std::string bytes = ShortHeaderBmp(c.biSize, c.pixel);
        if (c.cut)
            bytes.resize(c.cut);
        EXPECT_TRUE(PutFileBytes(path, bytes)) << path;
        char name[96];
        snprintf(name, sizeof(name), "biSize %u, pixel bytes 0x%02X, %zu bytes", (unsigned)c.biSize, (BYTE)c.pixel,
                 bytes.size());
        ExpectKindAndCode(path, bytes, c.kind, QUIMBRELERR_UNSUPPORTEDFILE, name);
    }
    // The shortest header that is read.
    std::string bytes = ShortHeaderBmp(40, '\0');
    Put(bytes, 18, 7, 4);   // biWidth
    Put(bytes, 22, 3, 4);   // biHeight
    Put(bytes, 26, 1, 2);   // biPlanes
    Put(bytes, 28, 24, 2);  // biBitCount
    EXPECT_TRUE(PutFileBytes(path, bytes)) << path;
    ExpectKindAndCode(path, bytes, nullptr, S_OK, "biSize 40");
    keep->Release();
}

TEST(LoadPictureDetails, FourBitBmpIsHeldWithItsSixteenColours)
{
    std::string bytes = FileBytes(DataPath("bmp4.bmp"));
    CGraphicLoader loader;
    ASSERT_TRUE(TryLoad(loader, bytes.data(), (LONG)bytes.size(), TRUE).bLoaded);
    CLocalLock info(loader.GetInfoHandle());
    ASSERT_TRUE(info.Get());
    const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(info.Get());
    EXPECT_EQ(4, h->biBitCount);
    EXPECT_EQ(16u, h->biClrUsed) << "the file's fields are kept";
    ASSERT_GE(info.Size(), 40u + 1024u);
    EXPECT_EQ(0, memcmp(info.Get() + 40, bytes.data() + 54, 64)) << "the 16-entry colour table";
    EXPECT_EQ(std::string(1024 - 64, '\0'), std::string(reinterpret_cast<const char *>(info.Get()) + 40 + 64, 1024 - 64))
        << "the entries the file does not give are zero";
}

TEST(LoadPictureDetails, ColourMappedTgaIsHeldAsEightBitsOrExpanded)
{
    struct Case { const char *file; WORD bits; };
    for (const Case &c : { Case{ "tga8.tga", 8 }, Case{ "tga8_map32.tga", 32 } }) {
        std::string bytes = FileBytes(DataPath(c.file));
        CGraphicLoader loader;
        ASSERT_TRUE(TryLoad(loader, bytes.data(), (LONG)bytes.size(), TRUE).bLoaded) << c.file;
        BITMAPINFO info;
        ASSERT_TRUE(loader.GetInfoHeader(&info));
        EXPECT_EQ(c.bits, info.bmiHeader.biBitCount) << c.file;
        EXPECT_EQ(40u, info.bmiHeader.biSize) << c.file;
        EXPECT_EQ(0u, info.bmiHeader.biClrUsed) << c.file;
        EXPECT_EQ((DWORD)(((7 * c.bits / 8) + 3) & ~3) * 5, info.bmiHeader.biSizeImage) << c.file;
        BYTE pal[1024];
        EXPECT_EQ(c.bits == 8, loader.GetPaletteBGR(pal) != FALSE) << c.file;
        if (c.bits == 8) {
            for (int i = 0; i < 256; ++i) {
                BYTE want[4] = { (BYTE)bytes[18 + i * 3], (BYTE)bytes[18 + i * 3 + 1], (BYTE)bytes[18 + i * 3 + 2], 0 };
                EXPECT_EQ(0, memcmp(want, pal + i * 4, 4)) << c.file << " entry " << i;
            }
        }
    }
}

namespace {
// Every picture the readers take, for the truncation sweeps.
std::vector<std::string> SweepFiles()
{
    std::vector<std::string> files;
    for (const Good &g : kGood)
        files.push_back(g.file);
    for (const Refused &r : kRefused)
        files.push_back(r.file);
    return files;
}

void ExpectCleanOutcome(CGraphicLoader &loader, const LoadOutcome &out, const std::string &what)
{
    if (out.bLoaded) {
        EXPECT_TRUE(loader.m_hInfo && loader.m_hBits) << what;
        SIZE size = {};
        if (loader.GetSize(&size) && size.cx > 0 && size.cy > 0 && size.cx * size.cy <= 1 << 16) {
            std::vector<QUIMBRELCOLOR> pixels((size_t)size.cx * size.cy);
            loader.CopyPixels(pixels.data(), size.cx * 4, PIXFMT_A8R8G8B8);
        }
        EXPECT_EQ(0u, LockCount(loader.m_hInfo)) << what;
        EXPECT_EQ(0u, LockCount(loader.m_hBits)) << what;
    } else {
        EXPECT_FALSE(out.kind.empty()) << what;
        EXPECT_EQ(nullptr, loader.m_hInfo) << what;
        EXPECT_EQ(nullptr, loader.m_hBits) << what;
    }
}
}

TEST(LoadPictureSweep, EveryPrefixOfAMemoryBlockLoadsOrFailsCleanly)
{
    // The block ends at a page that faults when touched: no reader may read
    // past the size it was given.
    for (const std::string &file : SweepFiles()) {
        std::string bytes = FileBytes(DataPath(file));
        GuardedBlock block(bytes);
        for (size_t n = 0; n <= bytes.size(); ++n) {
            block.Place(bytes.substr(0, n));
            CGraphicLoader loader;
            LoadOutcome out = TryLoad(loader, block.Data(), (LONG)n, TRUE);
            ExpectCleanOutcome(loader, out, file + " cut to " + std::to_string(n));
            if (n < 18) {
                EXPECT_FALSE(out.bLoaded) << file << " cut to " << n << ": no fixed header, nothing taken";
            }
        }
    }
}

TEST(LoadPictureSweep, EveryPrefixOfAFileAtAnOffsetLoadsOrFailsCleanly)
{
    TempDir dir;
    std::string path = dir.File("quimbrel_sweep.bin");
    for (const char *file : { "bmp24.bmp", "bmp8.bmp", "tga24.tga", "tga8.tga", "tga8_map32.tga" }) {
        std::string bytes = FileBytes(DataPath(file));
        for (size_t n = 0; n <= bytes.size(); n += n < 64 ? 1 : 7) {
            EXPECT_TRUE(PutFileBytes(path, "pad" + bytes.substr(0, n))) << path;
            CGraphicLoader loader;
            LoadOutcome out = TryLoad(loader, path.c_str(), 3, FALSE);
            ExpectCleanOutcome(loader, out, std::string(file) + " cut to " + std::to_string(n));
        }
    }
}

TEST(LoadPictureSweep, CutPicturesKeepWhatTheyHold)
{
    // The bottom row and part of the next arrive; the rest is black.
    std::string bytes = FileBytes(DataPath("bmp24.bmp"));
    RefPicture ref;
    ASSERT_TRUE(ReadRef("bmp24", &ref));
    const size_t stride = 24;
    for (size_t cut : { stride, stride + 6, 2 * stride, 5 * stride - 1 }) {
        GuardedBlock block(bytes.substr(0, 54 + cut));
        CGraphicLoader loader;
        ASSERT_TRUE(TryLoad(loader, block.Data(), (LONG)(54 + cut), TRUE).bLoaded);
        std::vector<QUIMBRELCOLOR> out(35, 0x12345678u);
        ASSERT_TRUE(loader.CopyPixels(out.data(), 28, PIXFMT_A8R8G8B8));
        for (long y = 0; y < 5; ++y) {
            for (long x = 0; x < 7; ++x) {
                size_t end = (size_t)(4 - y) * stride + (size_t)(x + 1) * 3;  // bytes up to this pixel's end
                QUIMBRELCOLOR want = end <= cut ? ref.pixels[y * 7 + x] : 0xFF000000u;
                if (end > cut && end - 3 < cut)
                    continue;  // a pixel cut through its middle
                EXPECT_EQ(want, out[y * 7 + x]) << "cut to " << cut << " (" << x << "," << y << ")";
            }
        }
    }
}
