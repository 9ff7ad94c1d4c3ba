// SaveAsFile and SaveAsFileEx of a buffer.
#include "fixtures.h"

#include <cstring>

#include "bstr.h"
#include "codecread.h"
#include "filebytes.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
// Each mode given by ModeTest runs these tests on a 4 x 3 buffer whose pixels SetUp overwrites.
// TearDown releases the buffer only if SetUp created it.
class SaveBuffer : public ModeTest
{
protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        m_p = NewBuffer(4, 3, 0xFF102030u);
        ASSERT_TRUE(m_p);
        // Distinct pixels, and an alpha that a 24-bit file must drop.
        LONG_PTR bits = 0;
        ASSERT_EQ(S_OK, m_p->GetBits(&bits));
        m_pPixels = reinterpret_cast<DWORD *>(bits);
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 4; ++x)
                m_pPixels[y * 4 + x] = 0x80000000u | (DWORD)(x * 0x40) << 16 | (DWORD)(y * 0x50) << 8 | 0x0F;
    }
    void TearDown() override
    {
        if (m_p)
            m_p->Release();
        ModeTest::TearDown();
    }

    HRESULT SaveAs(const std::string &name)
    {
        Bstr b(m_Dir.File(name));
        return m_p->SaveAsFile(b);
    }
    HRESULT SaveEx(const std::string &name, QUIMBRELSAVEPICINFO *info, long *size)
    {
        Bstr b(m_Dir.File(name));
        return m_p->SaveAsFileEx(b, info, size);
    }
    DWORD Pixel(long x, long y) { return m_pPixels[y * 4 + x]; }

    IQuimbrel *m_p = nullptr;
    DWORD *m_pPixels = nullptr;
    // The directory name includes the mode, so the two instantiations do not share files.
    TempDir m_Dir = TempDir::Kept(std::string("savebuffer-") + GetParam().name);
};
INSTANTIATE_FOR_BOTH_MODES(SaveBuffer);
}

TEST_P(SaveBuffer, ExtensionPicksTheFileType)
{
    struct Case { const char *name; HRESULT hr; const char *magic; };
    // Case in the extension does not matter, and only the text after the last dot of the final
    // component counts. A trailing dot, "bmpx" or an extension that appears only on a folder is
    // refused. TGA has no leading magic, so it is recognised by its footer signature.
    const Case cases[] = {
        { "a.Bmp", S_OK, "BM" },
        { "a.jpeg", S_OK, "\xFF\xD8" },
        { "a.JPG", S_OK, "\xFF\xD8" },
        { "a.png", S_OK, "\x89PNG" },
        { "a.b.tga", S_OK, nullptr },
        { "a.gif", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
        { "nodot", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
        { "trailing.bmp.", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
        { "a.bmpx", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
        { "dir.png\\plain", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
        { "dir.png/plain", QUIMBRELERR_UNSUPPORTEDFILE, nullptr },
    };
    // Creating the folder dir.png makes the two paths with a separator valid, so only their
    // extensionless last component decides the outcome.
    CreateDirectoryA(m_Dir.File("dir.png").c_str(), 0);
    for (const Case &c : cases) {
        HRESULT hr = SaveAs(c.name);
        EXPECT_EQ(c.hr, hr) << c.name << ": " << HrText(hr);
        std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(m_Dir.File(c.name));
        if (c.hr != S_OK) {
            EXPECT_FALSE(FileExists(m_Dir.File(c.name))) << c.name << ": no file";
            continue;
        }
        ASSERT_FALSE(f.empty()) << c.name;
        if (c.magic)
            EXPECT_EQ(0, memcmp(f.data(), c.magic, strlen(c.magic))) << c.name;
        else
            EXPECT_EQ(0, memcmp(&f[f.size() - 18], "TRUEVISION-XFILE.", 18)) << c.name;
    }
}

TEST_P(SaveBuffer, SaveAsFileWritesTwentyFourBits)
{
    ASSERT_EQ(S_OK, SaveAs("plain.png"));
    DecodedPng d = DecodePng(FileBytes<std::vector<BYTE>>(m_Dir.File("plain.png")));
    ASSERT_TRUE(d.ok);
    // PNG colour type 2 is RGB without alpha, so the check below compares only the low 24 bits.
    EXPECT_EQ(2, d.colorType) << "no alpha";
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x) {
            const BYTE *px = &d.rows[y][3 * x];
            EXPECT_EQ(Pixel(x, y) & 0xFFFFFFu, (DWORD)px[0] << 16 | px[1] << 8 | px[2]) << x << "," << y;
        }

    ASSERT_EQ(S_OK, SaveAs("plain.bmp"));
    std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(m_Dir.File("plain.bmp"));
    EXPECT_EQ(24u, Get16(f, 28));
    // The file is 54 header bytes plus 3 rows of 4 * 3 = 12 bytes, which need no padding.
    EXPECT_EQ(54u + 3 * 12, f.size());

    ASSERT_EQ(S_OK, SaveAs("plain.jpg"));
    DecodedJpeg j = DecodeJpeg(FileBytes<std::vector<BYTE>>(m_Dir.File("plain.jpg")));
    ASSERT_TRUE(j.ok);
    EXPECT_FALSE(j.progressive);
    EXPECT_EQ(4u, j.width);
    EXPECT_EQ(3u, j.height);
}

TEST_P(SaveBuffer, SaveAsFileExFollowsTheOptionsNotTheName)
{
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, 0, 0 };
    long size = -1;
    ASSERT_EQ(S_OK, SaveEx("alpha.bmp", &info, &size));
    std::vector<BYTE> f = FileBytes<std::vector<BYTE>>(m_Dir.File("alpha.bmp"));
    EXPECT_EQ((long)f.size(), size);
    DecodedPng d = DecodePng(f);
    ASSERT_TRUE(d.ok);
    // The options ask for 32-bit PNG, so despite the .bmp name the file is RGBA (type 6) and keeps
    // the 0x80 alpha.
    EXPECT_EQ(6, d.colorType);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x) {
            const BYTE *px = &d.rows[y][4 * x];
            EXPECT_EQ(Pixel(x, y), (DWORD)px[3] << 24 | px[0] << 16 | px[1] << 8 | px[2]) << x << "," << y;
        }

    QUIMBRELSAVEPICINFO jpeg = { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 1, 50 };
    EXPECT_EQ(S_OK, SaveEx("any.name", &jpeg, nullptr)) << "no size asked for";
    DecodedJpeg j = DecodeJpeg(FileBytes<std::vector<BYTE>>(m_Dir.File("any.name")));
    ASSERT_TRUE(j.ok);
    // With the third option field set to 1, the JPEG comes out progressive.
    EXPECT_TRUE(j.progressive);
}

TEST_P(SaveBuffer, Failures)
{
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, m_p->SaveAsFile(nullptr));
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
    long size = -1;
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, m_p->SaveAsFileEx(nullptr, &info, &size));
    // A null name returns before the size is touched, unlike the refusals below, which set it to
    // 0.
    EXPECT_EQ(-1, size) << "not written";

    // A name whose code page 932 form does not fit in 259 bytes.
    std::string longName(300, 'n');
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, SaveAs(longName + ".bmp"));
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, SaveEx(longName + ".bmp", &info, &size));

    const struct { const char *name; QUIMBRELSAVEPICINFO info; bool withInfo; const char *what; } cases[] = {
        { "refused.png", { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_32, 0, 0 }, true, "JPEG at 32 bits" },
        { "refused.png", { QUIMBRELPICTYPE_BMP, (QUIMBRELBITSPERPIXEL)QUIMBRELPICBPP_8, 0, 0 }, true, "8 bits of a buffer" },
        { "refused.png", { (QUIMBRELPICTURETYPE)50, QUIMBRELPICBPP_24, 0, 0 }, true, "type 50" },
        { "refused.png", {}, false, "no options" },
        { "missing\\x.bmp", { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 }, true, "missing folder" },
    };
    for (const auto &c : cases) {
        QUIMBRELSAVEPICINFO in = c.info;
        size = -1;
        // An option set the buffer cannot save, a missing options record and a missing folder all
        // give FILENOTCREATED, a size of 0 and no file.
        EXPECT_EQ(QUIMBRELERR_FILENOTCREATED, SaveEx(c.name, c.withInfo ? &in : nullptr, &size)) << c.what;
        EXPECT_EQ(0, size) << c.what;
        EXPECT_FALSE(FileExists(m_Dir.File(c.name))) << c.what;
    }
    EXPECT_EQ(QUIMBRELERR_FILENOTCREATED, SaveAs("missing\\x.bmp"));
    EXPECT_TRUE(m_Dir.Files().empty()) << "nothing left behind";
}

TEST_P(SaveBuffer, SavingChangesNothingInTheBuffer)
{
    m_p->SetColorKey(0x01020304);
    // The clip area set here reads back as left 1 and right 3 further down.
    m_p->SetClipArea(1, 1, 2, 1);
    std::vector<DWORD> before;
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
            before.push_back(Pixel(x, y));
    ASSERT_EQ(S_OK, SaveAs("same.jpg")) << "the JPEG writer turns rows in a copy";
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, 0, 0 };
    ASSERT_EQ(S_OK, SaveEx("same.tga", &info, nullptr));
    size_t i = 0;
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(before[i++], Pixel(x, y)) << x << "," << y;
    long key = 0;
    m_p->GetColorKey(&key);
    EXPECT_EQ(0x01020304, key);
    RECT rc = {};
    m_p->GetClipRect(&rc);
    EXPECT_EQ(1, rc.left);
    EXPECT_EQ(3, rc.right);
    BSTR name = nullptr;
    // S_FALSE means no file name was recorded, so saving does not change the name the buffer
    // reports.
    EXPECT_EQ(S_FALSE, m_p->GetFileName(&name)) << "the saved name is not recorded";
}
