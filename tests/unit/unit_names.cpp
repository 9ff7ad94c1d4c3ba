// Names a client hands over as wide text (files to save and load, plug-in
// directories, resource names) reach the system only when code page 932
// spells them exactly. CTest runs this program under the ANSI code pages
// 1252 and 932: the library's conversion must not depend on the host's.
#include "fixtures.h"

#include <cstdlib>

#include "savefiles.h"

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
// system's best-fit table would put in their place.
struct LookAlike
{
    const wchar_t *pszName;   // under the folder, as the client spells it
    const char *pszTaken;     // the file the look-alike names, under the folder
    const char *what;
};
const LookAlike kLookAlikes[] = {
    { L"\u00E9t\u00E9.bmp", "ete.bmp", "e acute as e" },
    { L"CAF\u00C9.bmp", "CAFE.bmp", "capital E acute as E" },
    { L"sub\\..\u00A5x.bmp", "x.bmp", "the yen sign as a backslash, one folder up" },
    { L"na\u00EFve.bmp", "naive.bmp", "i diaeresis as i" },
};

class Names : public ModeTest
{
protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        CreateDirectoryA(m_Dir.Path("sub").c_str(), 0);
    }

    BSTR Name(const wchar_t *pszUnder) const
    {
        return SysAllocString((Widen(m_Dir.Path("")) + pszUnder).c_str());
    }

    // The picture every look-alike file holds beforehand.
    std::vector<BYTE> Picture() const { return FileBytes(QUIMBREL_TEST_DATA "/bmp24.bmp"); }

    // CTest runs this program under two code pages at once: a folder each.
    ScratchDir m_Dir{ std::string("names-") + GetParam().name + "-" + std::to_string(GetACP()) };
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
        for (const LookAlike &c : kLookAlikes) {
            PutFileBytes(m_Dir.Path(c.pszTaken), old);
            const std::vector<std::string> before = m_Dir.Files();
            BSTR name = Name(c.pszName);
            HRESULT hr = save.save(p, name);
            SysFreeString(name);
            EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << save.what << ", " << c.what << ": " << HrText(hr);
            EXPECT_EQ(old, FileBytes(m_Dir.Path(c.pszTaken))) << save.what << ", " << c.what << ": " << c.pszTaken;
            EXPECT_EQ(before, m_Dir.Files()) << save.what << ", " << c.what << ": no file made";
            EXPECT_TRUE(ListFiles(m_Dir.Path("sub\\*")).empty()) << save.what << ", " << c.what;
            DeleteFileA(m_Dir.Path(c.pszTaken).c_str());
        }
    p->Release();
}

TEST_P(Names, LoadsRefuseLookAlikes)
{
    const std::vector<BYTE> picture = Picture();
    ASSERT_FALSE(picture.empty());
    for (const LookAlike &c : kLookAlikes) {
        PutFileBytes(m_Dir.Path(c.pszTaken), picture);
        BSTR name = Name(c.pszName);
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &p);
        SysFreeString(name);
        EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << c.what << ": " << HrText(hr);
        EXPECT_EQ(nullptr, p) << c.what << ": " << c.pszTaken << " was loaded";
        if (p)
            p->Release();
        DeleteFileA(m_Dir.Path(c.pszTaken).c_str());
    }
}

TEST_P(Names, PlugInDirectoriesRefuseLookAlikes)
{
    // The look-alike names a folder that exists (without plug-ins, so that
    // a load through it would fail as unsupported).
    CreateDirectoryA(m_Dir.Path("plug-ins").c_str(), 0);
    BSTR spiDir = Name(L"plug-\u00EFns");
    BSTR file = SysAllocString(Widen(QUIMBREL_TEST_DATA "/bmp24.bmp").c_str());
    std::vector<BYTE> picture = Picture();
    ASSERT_FALSE(picture.empty());
    IQuimbrel *p = nullptr;
    HRESULT hr = m_pFactory->CreateBufferFromFile(file, 0, spiDir, 0, 0, &p);
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << "from a file: " << HrText(hr);
    EXPECT_EQ(nullptr, p);
    hr = m_pFactory->CreateBufferFromMemory(picture.data(), (long)picture.size(), spiDir, 0, 0, &p);
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, hr) << "from memory: " << HrText(hr);
    EXPECT_EQ(nullptr, p);
    SysFreeString(file);
    SysFreeString(spiDir);
    RemoveDirectoryA(m_Dir.Path("plug-ins").c_str());
}

TEST_P(Names, ResourceNamesRefuseLookAlikes)
{
    LONG_PTR module = (LONG_PTR)GetModuleHandleA(0);
    const struct { const wchar_t *pszName; HRESULT hr; const char *what; } cases[] = {
        { L"PICTURE8", S_OK, "the name itself" },
        { L"PICTUR\u00C98", QUIMBRELERR_INVALIDPARAMS, "capital E acute as E" },
        { L"pictur\u00E98", QUIMBRELERR_INVALIDPARAMS, "e acute as e" },
    };
    for (const auto &c : cases) {
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromResource(module, (LONG_PTR)c.pszName, 0, 0, &p);
        EXPECT_EQ(c.hr, hr) << c.what << ": " << HrText(hr);
        EXPECT_EQ(c.hr == S_OK, p != nullptr) << c.what;
        if (p)
            p->Release();
    }
}

// Under code page 932 the system spells Japanese names as the library does,
// so names that convert exactly, 0x5C trail bytes included, go through.
TEST_P(Names, ExactJapaneseNamesSaveAndLoadUnderCodePage932)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "the system spells these names in code page 932 only";
    IQuimbrel *p = NewBuffer(3, 2, 0xFF336699u);
    ASSERT_TRUE(p);
    // U+30BD is 0x83 0x5C, U+00D7 is 0x81 0x7E, U+FF3C is 0x81 0x5F.
    const wchar_t *names[] = { L"\u30BD\u30D5\u30C8.bmp", L"a\u00D7b.bmp", L"\uFF3C.bmp" };
    for (const wchar_t *pszName : names) {
        BSTR name = Name(pszName);
        EXPECT_EQ(S_OK, p->SaveAsFile(name));
        IQuimbrel *q = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &q);
        EXPECT_EQ(S_OK, hr) << HrText(hr);
        if (q) {
            BSTR back = nullptr;
            EXPECT_EQ(S_OK, q->GetFileName(&back));
            std::wstring got = back ? back : L"";
            EXPECT_EQ(pszName, got.substr(got.size() - wcslen(pszName))) << "the file's own name";
            SysFreeString(back);
            q->Release();
        }
        SysFreeString(name);
    }
    EXPECT_EQ(3u, m_Dir.Files().size());
    p->Release();
}
