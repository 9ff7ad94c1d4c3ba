// Saving over a file that is there already, through both builds: the file
// the name leads to gets the picture and keeps what it had, and nothing but
// the target is left in its folder, also where that folder's rights are
// narrow.
#include "dllfixture.h"
#include "fileseams.h"
#include "savefiles.h"
#include "tempdir.h"

#include <aclapi.h>
#include <algorithm>
#include <sddl.h>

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

BY_HANDLE_FILE_INFORMATION Identity(const std::string &path)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           0, OPEN_EXISTING, 0, 0);
    if (h != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
    }
    return info;
}

// Two names of one file with a single name of its own: a symbolic link
// and the file it leads to.
bool IsLinkTo(const std::string &link, const std::string &target)
{
    BY_HANDLE_FILE_INFORMATION a = Identity(link), b = Identity(target);
    return a.nNumberOfLinks == 1 && b.nNumberOfLinks == 1 && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber
           && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A symbolic link in dir to a relative target written with '/': made by the
// system where it lets the test, else by the Unix side, whose programs Wine
// runs (without a process handle that waits for them; its output goes
// nowhere, so that it holds no pipe of the test's runner). False when
// neither made one.
bool MakeSymbolicLink(const std::string &dir, const std::string &link, const std::string &target)
{
    std::string windowsTarget = target;
    std::replace(windowsTarget.begin(), windowsTarget.end(), '/', '\\');
    const std::string linkPath = dir + "\\" + link, targetPath = dir + "\\" + windowsTarget;
    const DWORD kUnprivileged = 0x2;
    if (CreateSymbolicLinkA(linkPath.c_str(), windowsTarget.c_str(), kUnprivileged) && IsLinkTo(linkPath, targetPath))
        return true;
    CurrentDirectory here(dir);
    std::string command = "ln -s " + target + " " + link;
    SECURITY_ATTRIBUTES inherited = { sizeof(inherited), nullptr, TRUE };
    HANDLE hNowhere = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                  OPEN_EXISTING, 0, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = hNowhere;
    PROCESS_INFORMATION pi;
    const BOOL bStarted = CreateProcessA("Z:\\bin\\ln", &command[0], 0, 0, TRUE, 0, 0, 0, &si, &pi);
    CloseHandle(hNowhere);
    if (!bStarted)
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 500 && !IsLinkTo(linkPath, targetPath); ++i)
        Sleep(10);
    return IsLinkTo(linkPath, targetPath);
}

// Points the process's temporary folder (the TMP variable) at a folder of
// the test's own while it lives.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const std::string &dir)
    {
        char sz[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("TMP", sz, MAX_PATH);
        m_bHad = n > 0 && n < MAX_PATH;
        if (m_bHad)
            m_Old = sz;
        SetEnvironmentVariableA("TMP", dir.c_str());
    }
    ~TemporaryFolder() { SetEnvironmentVariableA("TMP", m_bHad ? m_Old.c_str() : nullptr); }

private:
    bool m_bHad;
    std::string m_Old;
};

// A file's access list in the system's text form.
std::string AccessList(const std::string &path)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, 0, 0, 0, 0, &pDescriptor))
        return "unreadable";
    char *psz = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(pDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &psz,
                                                         0);
    std::string text = psz ? psz : "unconvertible";
    LocalFree(psz);
    LocalFree(pDescriptor);
    return text;
}

bool SetAccessList(const std::string &path, const char *pszText)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(pszText, SDDL_REVISION_1, &pDescriptor, 0))
        return false;
    BOOL bSet = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, pDescriptor);
    LocalFree(pDescriptor);
    return bSet;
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
    TempDir temp("quimbrel_saveover_temp");
    TemporaryFolder here(temp.Path());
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
            EXPECT_EQ(std::vector<std::string>{}, Files(temp.Path())) << what << ": nothing in the temporary folder";
        }
}

TEST_P(SaveOverFile, TheTargetKeepsItsOtherNamesAttributesAndAccessList)
{
    const std::string path = m_Full + "\\picture.bmp", other = m_Full + "\\other name.bmp";
    PutFileBytes(path, Old());
    ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), 0)) << GetLastError();
    EXPECT_EQ(HrText(S_OK), HrText(Save(path)));
    EXPECT_EQ(m_Picture, FileBytes(path));
    EXPECT_EQ(m_Picture, FileBytes(other)) << "the other name of the file";
    EXPECT_EQ(2u, Identity(path).nNumberOfLinks);
    EXPECT_EQ(Sorted({ "other name.bmp", "picture.bmp" }), Files(m_Full));
    DeleteFileA(other.c_str());

    for (DWORD dwAttributes : { FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM }) {
        const std::string what = "attributes " + HrText((HRESULT)dwAttributes);
        PutFileBytes(path, Old());
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), dwAttributes)) << what;
        const DWORD dwBefore = GetFileAttributesA(path.c_str());
        EXPECT_EQ(HrText(S_OK), HrText(Save(path))) << what;
        EXPECT_EQ(m_Picture, FileBytes(path)) << what;
        EXPECT_EQ(HrText((HRESULT)dwBefore), HrText((HRESULT)GetFileAttributesA(path.c_str()))) << what;
        EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full)) << what;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // An access list of its own, not the one the folder gives a new file.
    DeleteFileA(path.c_str());
    PutFileBytes(path, Old());
    const std::string folderGives = AccessList(path);
    ASSERT_TRUE(SetAccessList(path, "D:P(A;;FA;;;WD)"));
    const std::string own = AccessList(path);
    ASSERT_NE(folderGives, own) << "the test needs an access list that differs";
    EXPECT_EQ(HrText(S_OK), HrText(Save(path)));
    EXPECT_EQ(m_Picture, FileBytes(path));
    EXPECT_EQ(own, AccessList(path));
    EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full));
}

TEST_P(SaveOverFile, ASymbolicLinkStaysALinkToTheFileThatGetsThePicture)
{
    const std::string real = m_Full + "\\real\\picture.bmp", link = m_Full + "\\link.bmp";
    CreateDirectoryA((m_Full + "\\real").c_str(), 0);
    PutFileBytes(real, Old());
    if (!MakeSymbolicLink(m_Full, "link.bmp", "real/picture.bmp"))
        GTEST_SKIP() << "neither the system nor a Unix side made a symbolic link here";
    EXPECT_EQ(HrText(S_OK), HrText(Save(link)));
    EXPECT_EQ(m_Picture, FileBytes(real)) << "the file the link leads to";
    EXPECT_TRUE(IsLinkTo(link, real)) << "the link still leads there";
    EXPECT_EQ(std::vector<std::string>{ "link.bmp" }, Files(m_Full));
    EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full + "\\real"));
}
