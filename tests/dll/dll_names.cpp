// Both builds take a client's file name only when the system, which reads
// the library's bytes in the process's ANSI code page, reads the same name:
// otherwise another file would be written or read. CTest runs this program
// under the ANSI code pages 1252 and 932.
#include "bstr.h"
#include "dllfixture.h"
#include "filebytes.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
class Names : public DllTest
{
protected:
    void SetUp() override
    {
        DllTest::SetUp();
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&m_pFactory), IID_IQuimbrelFactory));
    }
    void TearDown() override
    {
        if (m_pFactory)
            m_pFactory->Release();
        for (const std::string &f : m_Dir.Files())
            DeleteFileA(m_Dir.File(f).c_str());
        RemoveDirectoryA(m_Dir.File("").c_str());
        DllTest::TearDown();
    }

    // A green picture under the ANSI name in the folder, saved under a
    // plain name first.
    void PlaceDecoy(const char *pszAnsi)
    {
        IQuimbrel *p = nullptr;
        ASSERT_EQ(S_OK, m_pFactory->CreateBuffer(3, 2, (long)0xFF00FF00u, 0, &p));
        std::string plain = m_Dir.File("decoy.bmp");
        Bstr name(plain);
        EXPECT_EQ(S_OK, p->SaveAsFile(name));
        p->Release();
        EXPECT_TRUE(MoveFileExA(plain.c_str(), m_Dir.File(pszAnsi).c_str(), MOVEFILE_REPLACE_EXISTING)) << pszAnsi;
    }

    IQuimbrelFactory *m_pFactory = nullptr;
    // CTest runs this program under two code pages at once: a folder each.
    TempDir m_Dir = TempDir::Kept(std::string("dll_names-") + GetParam() + "-" + std::to_string(GetACP()));
};
INSTANTIATE_FOR_BOTH_BUILDS(Names);
}

TEST_P(Names, SavedAndLoadedOnlyAsTheNameTheSystemReads)
{
    // Code page 932 spells the two half-width katakana 0xB1 0xB2, which code
    // page 1252 reads as a plus-minus sign and a superscript two.
    const bool b932 = GetACP() == 932;
    const struct { const wchar_t *pszName; const char *pszAnsi; bool bRefused; const char *what; } cases[] = {
        { L"plain.bmp", "plain.bmp", false, "a plain name" },
        { L"\uFF71\uFF72.bmp", "\xB1\xB2.bmp", !b932, "half-width katakana" },
    };
    for (const auto &c : cases) {
        // Where the name is refused, the file its bytes name holds another picture.
        if (c.bRefused)
            PlaceDecoy(c.pszAnsi);
        const std::vector<BYTE> before = FileBytes<std::vector<BYTE>>(m_Dir.File(c.pszAnsi));
        const HRESULT hrWant = c.bRefused ? (HRESULT)QUIMBRELERR_INVALIDPARAMS : S_OK;
        std::string dir = m_Dir.File("");
        Bstr name(std::wstring(dir.begin(), dir.end()) + c.pszName);
        IQuimbrel *p = nullptr;
        ASSERT_EQ(S_OK, m_pFactory->CreateBuffer(3, 2, (long)0xFF336699u, 0, &p));
        HRESULT hr = p->SaveAsFile(name);
        EXPECT_EQ(hrWant, hr) << c.what << ", saving: " << HrText(hr);
        p->Release();
        if (c.bRefused) {
            EXPECT_EQ(before, FileBytes<std::vector<BYTE>>(m_Dir.File(c.pszAnsi)))
                << c.what << ": the file its bytes name";
        } else {
            EXPECT_FALSE(FileBytes<std::vector<BYTE>>(m_Dir.File(c.pszAnsi)).empty()) << c.what << ": saved as itself";
        }

        IQuimbrel *q = nullptr;
        hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &q);
        EXPECT_EQ(hrWant, hr) << c.what << ", loading: " << HrText(hr);
        if (q) {
            long pixel = 0;
            q->GetPixel(0, 0, &pixel);
            EXPECT_EQ(0x336699, pixel & 0xFFFFFF) << c.what << ": the picture saved under the name";
            q->Release();
        }
    }
}
