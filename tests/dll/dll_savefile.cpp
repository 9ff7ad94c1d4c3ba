// Saving over a file that is there already, through both builds: nothing
// but the target is left in its folder, also where that folder's rights
// are narrow.
#include "dllfixture.h"
#include "fileseams.h"
#include "savefiles.h"
#include "tempdir.h"

#include <algorithm>

namespace {
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes of an old file: nothing the saver writes.
std::vector<BYTE> Old()
{
    return std::vector<BYTE>(100, 'o');
}
}

class SaveOverFile : public DllTest
{
protected:
    void SetUp() override
    {
        DllTest::SetUp();
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_AUTO, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
        HRESULT hr = f->CreateBuffer(16, 16, 0, 0, &m_p);
        f->Release();
        ASSERT_EQ(S_OK, hr);
        char szFull[MAX_PATH];
        GetFullPathNameA(m_Dir.Path().c_str(), MAX_PATH, szFull, 0);
        m_Full = szFull;
        const std::string reference = m_Full + "\\reference.bmp";
        ASSERT_EQ(S_OK, Save(reference));
        m_Picture = FileBytes(reference);
        DeleteFileA(reference.c_str());
        ASSERT_EQ(54u + 16 * 16 * 3, m_Picture.size());
    }
    void TearDown() override
    {
        if (m_p)
            m_p->Release();
        DllTest::TearDown();
    }

    HRESULT Save(const std::string &path)
    {
        BSTR name = Bstr(path);
        HRESULT hr = m_p->SaveAsFile(name);
        SysFreeString(name);
        return hr;
    }
    std::vector<std::string> Files(const std::string &dir) { return Sorted(ListFiles(dir + "\\*")); }

    TempDir m_Dir{ "quimbrel_saveover" };
    std::string m_Full;
    IQuimbrel *m_p = nullptr;
    std::vector<BYTE> m_Picture;
};
INSTANTIATE_FOR_BOTH_BUILDS(SaveOverFile);

TEST_P(SaveOverFile, FoldersWithNarrowRightsKeepNothingButTheTarget)
{
    struct Case
    {
        const char *what;
        bool bCreate, bDelete;
        HRESULT hrNewName;
    };
    const Case cases[] = {
        { "files may be made there, none deleted or renamed", true, false, S_OK },
        { "no file may be made there", false, true, QUIMBRELERR_FILENOTCREATED },
        { "no file may be made, deleted or renamed there", false, false, QUIMBRELERR_FILENOTCREATED },
    };
    const std::string path = m_Full + "\\picture.bmp";
    char szTemp[MAX_PATH];
    ASSERT_LT(0u, GetTempPathA(MAX_PATH, szTemp));
    const std::string tempScratch = std::string(szTemp) + "qsv*.tmp";
    const std::vector<std::string> tempBefore = Sorted(ListFiles(tempScratch));
    for (const Case &c : cases)
        for (bool bOld : { true, false }) {
            const std::string what = std::string(c.what) + (bOld ? ", over an old file" : ", a new name");
            for (const std::string &f : Files(m_Full))
                DeleteFileA((m_Full + "\\" + f).c_str());
            if (bOld)
                PutFileBytes(path, Old());
            HRESULT hr;
            {
                LockedFolder folder(m_Full, c.bCreate, c.bDelete, ModulesOf(m_Dll.hModule));
                ASSERT_LE(2, folder.Patched()) << "the library's opens and its runtime's";
                hr = Save(path);
            }
            const HRESULT hrExpected = bOld ? S_OK : c.hrNewName;
            EXPECT_EQ(HrText(hrExpected), HrText(hr)) << what;
            if (hrExpected == S_OK) {
                EXPECT_EQ(m_Picture, FileBytes(path)) << what;
                EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full)) << what << ": nothing else";
            } else {
                EXPECT_EQ(std::vector<std::string>{}, Files(m_Full)) << what << ": nothing at all";
            }
            EXPECT_EQ(tempBefore, Sorted(ListFiles(tempScratch))) << what << ": nothing left in the temporary folder";
        }
}
