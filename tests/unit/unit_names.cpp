// Names a client hands over as wide text (files to save and load, plug-in
// directories, resource names) reach the system only when code page 932
// spells them exactly and the system, which reads them in the process's
// ANSI code page, reads the same name. CTest runs this program under the
// ANSI code pages 1252 and 932.
#include "fixtures.h"

#include <cstdlib>

#include "bstr.h"
#include "filebytes.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
std::wstring Widen(const std::string &s)
{
    return std::wstring(s.begin(), s.end());
}

HRESULT SaveAsFileCall(IQuimbrel *p, BSTR name)
{
    return p->SaveAsFile(name);
}

HRESULT SaveAsFileExCall(IQuimbrel *p, BSTR name)
{
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
    long size = -1;
    HRESULT hr = p->SaveAsFileEx(name, &info, &size);
    EXPECT_EQ(-1, size) << "a refused name writes no size";
    return hr;
}

// Characters that code page 932 lacks, and the look-alikes that the
// system's best-fit table would put in their place; and characters it has,
// whose bytes another ANSI code page reads as other characters.
struct LookAlike
{
    const wchar_t *pszName;   // under the folder, as the client spells it
    const char *pszTaken;     // the file the bytes name, under the folder
    const char *what;
    bool bExactIn932;         // the very name where the process reads code page 932
};
const LookAlike kLookAlikes[] = {
    { L"\u00E9t\u00E9.bmp", "ete.bmp", "e acute as e", false },
    { L"CAF\u00C9.bmp", "CAFE.bmp", "capital E acute as E", false },
    { L"sub\\..\u00A5x.bmp", "x.bmp", "the yen sign as a backslash, one folder up", false },
    { L"na\u00EFve.bmp", "naive.bmp", "i diaeresis as i", false },
    { L"\uFF71\uFF72.bmp", "\xB1\xB2.bmp", "half-width katakana as a plus-minus sign and a superscript two", true },
};

// Whether a name must be refused under the process's code page.
bool RefusedHere(bool bExactIn932)
{
    return !bExactIn932 || GetACP() != 932;
}

std::vector<LookAlike> Refused()
{
    std::vector<LookAlike> rows;
    for (const LookAlike &c : kLookAlikes)
        if (RefusedHere(c.bExactIn932))
            rows.push_back(c);
    return rows;
}

class Names : public ModeTest
{
protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        CreateDirectoryA(m_Dir.File("sub").c_str(), 0);
    }

    Bstr Name(const wchar_t *pszUnder) const
    {
        return Bstr(Widen(m_Dir.File("")) + pszUnder);
    }

    // The picture every look-alike file holds beforehand.
    std::vector<BYTE> Picture() const { return FileBytes<std::vector<BYTE>>(QUIMBREL_TEST_DATA "/bmp24.bmp"); }

    // CTest runs this program under two code pages at once: a folder each.
    TempDir m_Dir = TempDir::Kept(std::string("names-") + GetParam().name + "-" + std::to_string(GetACP()));
};
INSTANTIATE_FOR_BOTH_MODES(Names);
}

TEST(NamesCodePage, RunsUnderTheCodePageCTestAskedFor)
{
    const char *pszWant = getenv("QUIMBREL_EXPECT_ACP");
    if (!pszWant)
        GTEST_SKIP() << "QUIMBREL_EXPECT_ACP is not set";
    EXPECT_EQ((UINT)atoi(pszWant), GetACP());
}

TEST_P(Names, SavesRefuseLookAlikesAndTouchNothing)
{
    const std::vector<BYTE> old = Picture();
    ASSERT_FALSE(old.empty());
    IQuimbrel *p = NewBuffer(3, 2, 0xFF336699u);
    ASSERT_TRUE(p);
    const struct { HRESULT (*save)(IQuimbrel *, BSTR); const char *what; } saves[] = {
        { SaveAsFileCall, "SaveAsFile" },
        { SaveAsFileExCall, "SaveAsFileEx" },
    };
    for (const auto &save : saves)
        for (const LookAlike &c : Refused()) {
            PutFileBytes(m_Dir.File(c.pszTaken), old);
            const std::vector<std::string> before = m_Dir.Files();
            Bstr name = Name(c.pszName);
            HRESULT hr = save.save(p, name);
            EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << save.what << ", " << c.what << ": " << HrText(hr);
            EXPECT_EQ(old, FileBytes<std::vector<BYTE>>(m_Dir.File(c.pszTaken)))
                << save.what << ", " << c.what << ": " << c.pszTaken;
            EXPECT_EQ(before, m_Dir.Files()) << save.what << ", " << c.what << ": no file made";
            EXPECT_TRUE(ListFiles(m_Dir.File("sub\\*")).empty()) << save.what << ", " << c.what;
            DeleteFileA(m_Dir.File(c.pszTaken).c_str());
        }
    p->Release();
}

TEST_P(Names, LoadsRefuseLookAlikes)
{
    const std::vector<BYTE> picture = Picture();
    ASSERT_FALSE(picture.empty());
    for (const LookAlike &c : Refused()) {
        PutFileBytes(m_Dir.File(c.pszTaken), picture);
        Bstr name = Name(c.pszName);
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &p);
        EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << c.what << ": " << HrText(hr);
        EXPECT_EQ(nullptr, p) << c.what << ": " << c.pszTaken << " was loaded";
        if (p)
            p->Release();
        DeleteFileA(m_Dir.File(c.pszTaken).c_str());
    }
}

TEST_P(Names, PlugInDirectoriesRefuseLookAlikes)
{
    // Each look-alike names a folder that exists (without plug-ins, so that
    // a load through it would fail as unsupported).
    const struct { const wchar_t *pszName; const char *pszTaken; bool bExactIn932; } dirs[] = {
        { L"plug-\u00EFns", "plug-ins", false },
        { L"plug-\uFF71", "plug-\xB1", true },
    };
    Bstr file(Widen(QUIMBREL_TEST_DATA "/bmp24.bmp"));
    std::vector<BYTE> picture = Picture();
    ASSERT_FALSE(picture.empty());
    for (const auto &d : dirs) {
        if (!RefusedHere(d.bExactIn932))
            continue;
        CreateDirectoryA(m_Dir.File(d.pszTaken).c_str(), 0);
        Bstr spiDir = Name(d.pszName);
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(file, 0, spiDir, 0, 0, &p);
        EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << d.pszTaken << ", from a file: " << HrText(hr);
        EXPECT_EQ(nullptr, p);
        hr = m_pFactory->CreateBufferFromMemory(picture.data(), (long)picture.size(), spiDir, 0, 0, &p);
        EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << d.pszTaken << ", from memory: " << HrText(hr);
        EXPECT_EQ(nullptr, p);
        RemoveDirectoryA(m_Dir.File(d.pszTaken).c_str());
    }
}

TEST_P(Names, ResourceNamesRefuseLookAlikes)
{
    LONG_PTR module = (LONG_PTR)GetModuleHandleA(0);
    const struct { const wchar_t *pszName; HRESULT hr; const char *what; bool bExactIn932; } cases[] = {
        { L"PICTURE8", S_OK, "the name itself", false },
        { L"PICTUR\u00C98", QUIMBRELERR_INVALIDPARAMS, "capital E acute as E", false },
        { L"pictur\u00E98", QUIMBRELERR_INVALIDPARAMS, "e acute as e", false },
        { L"PICTUR\uFF718", QUIMBRELERR_INVALIDPARAMS, "half-width katakana", true },
    };
    for (const auto &c : cases) {
        if (!RefusedHere(c.bExactIn932))
            continue;
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromResource(module, (LONG_PTR)c.pszName, 0, 0, &p);
        EXPECT_EQ(c.hr, hr) << c.what << ": " << HrText(hr);
        EXPECT_EQ(c.hr == S_OK, p != nullptr) << c.what;
        if (p)
            p->Release();
    }
}

// Names whose bytes the system reads back as the same name go through:
// plain ones under any code page, and under code page 932 Japanese ones,
// 0x5C trail bytes and half-width katakana included.
TEST_P(Names, ExactNamesSaveAndLoad)
{
    IQuimbrel *p = NewBuffer(3, 2, 0xFF336699u);
    ASSERT_TRUE(p);
    // U+30BD is 0x83 0x5C, U+00D7 is 0x81 0x7E, U+FF3C is 0x81 0x5F, U+FF71
    // is 0xB1.
    const struct { const wchar_t *pszName; bool bOnlyIn932; } names[] = {
        { L"plain.bmp", false },
        { L"a b~c!(1)[2]{3}.bmp", false },
        { L"\u30BD\u30D5\u30C8.bmp", true },
        { L"a\u00D7b.bmp", true },
        { L"\uFF3C.bmp", true },
        { L"\uFF71\uFF72.bmp", true },
    };
    size_t nNames = 0;
    for (const auto &n : names) {
        if (n.bOnlyIn932 && GetACP() != 932)
            continue;
        ++nNames;
        Bstr name = Name(n.pszName);
        HRESULT hr = p->SaveAsFile(name);
        EXPECT_EQ(S_OK, hr) << HrText(hr);
        IQuimbrel *q = nullptr;
        hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &q);
        EXPECT_EQ(S_OK, hr) << HrText(hr);
        if (q) {
            BSTR back = nullptr;
            EXPECT_EQ(S_OK, q->GetFileName(&back));
            std::wstring got = back ? back : L"";
            EXPECT_EQ(n.pszName, got.substr(got.size() - wcslen(n.pszName))) << "the file's own name";
            SysFreeString(back);
            q->Release();
        }
    }
    EXPECT_EQ(nNames, m_Dir.Files().size()) << "one file for each name";
    p->Release();
}
