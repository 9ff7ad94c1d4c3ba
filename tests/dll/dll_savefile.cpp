// Saving over a file that is there already, through both builds: the file
// the name leads to gets the picture and keeps what it had, and nothing but
// the target is left in its folder, also where that folder's rights are
// narrow.
#include "bstr.h"
#include "dllfixture.h"
#include "filebytes.h"
#include "fileseams.h"
#include "savefiles.h"
#include "tempdir.h"

#include <aclapi.h>
#include <algorithm>
#include <memory>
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
    // The 100 bytes differ in length and content from every picture these tests save, so a result
    // that mixes old and new bytes fails the comparison.
    return std::vector<BYTE>(100, 'o');
}

// A full path in the wide form that reaches past MAX_PATH.
std::wstring LongPath(const std::string &path)
{
    // The prefix only works on a full path, which is why every caller builds its paths on m_Full.
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

// Without FILE_FLAG_OPEN_REPARSE_POINT the open follows a symbolic link, so a link reports the
// index of the file it leads to. A file that cannot be opened yields all zeros, including
// nNumberOfLinks.
BY_HANDLE_FILE_INFORMATION Identity(const std::string &path)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    HANDLE h = CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, OPEN_EXISTING, 0, 0);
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
    // Both identities come from the followed file. Equal volume and index mean the link resolves
    // to target. Requiring one name each rules out a hard link, whose two names would each report
    // 2. A missing file reports 0 names, so it always gives false.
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
    // This is the flag that lets a symbolic link be made without the privilege, where the system
    // allows that.
    const DWORD kUnprivileged = 0x2;
    // The call's success alone does not prove the relative target resolves from the link's folder,
    // so the result is checked through IsLinkTo.
    if (CreateSymbolicLinkA(linkPath.c_str(), windowsTarget.c_str(), kUnprivileged) && IsLinkTo(linkPath, targetPath))
        return true;
    // ln inherits this working folder, since CreateProcessA gets no folder of its own, so its
    // relative link name and target are taken inside dir.
    CurrentDirectory here(dir);
    // The target keeps its '/' separators here, because ln is a Unix program.
    std::string command = "ln -s " + target + " " + link;
    // The handle must be inheritable, and inheritance is switched on in CreateProcessA, for the
    // child to use NUL as its standard handles.
    SECURITY_ATTRIBUTES inherited = { sizeof(inherited), nullptr, TRUE };
    HANDLE hNowhere = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                  OPEN_EXISTING, 0, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = hNowhere;
    PROCESS_INFORMATION pi;
    // Under Wine, drive Z: maps the Unix root, so this starts the Unix ln directly.
    const BOOL bStarted = CreateProcessA("Z:\\bin\\ln", &command[0], 0, 0, TRUE, 0, 0, 0, &si, &pi);
    // The child holds its own inherited copy, so the test's copy can close at once.
    CloseHandle(hNowhere);
    if (!bStarted)
        return false;
    // Nothing waits on the process. Instead the link is polled up to 500 times, 10 ms apart, about
    // five seconds in all.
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
        // A return of MAX_PATH or more means the value did not fit. It then counts as absent, so
        // the destructor removes TMP rather than restoring a cut-off value.
        DWORD n = GetEnvironmentVariableA("TMP", sz, MAX_PATH);
        m_bHad = n > 0 && n < MAX_PATH;
        if (m_bHad)
            m_Old = sz;
        SetEnvironmentVariableA("TMP", dir.c_str());
    }
    // A null value deletes the variable, which puts a missing TMP back as missing.
    ~TemporaryFolder() { SetEnvironmentVariableA("TMP", m_bHad ? m_Old.c_str() : nullptr); }

private:
    bool m_bHad;
    std::string m_Old;
};

// A file's access list in the system's text form.
std::string AccessList(const std::string &path)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    // GetNamedSecurityInfoA returns an error code, nonzero on failure, rather than a BOOL.
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, 0, 0, 0, 0, &pDescriptor))
        return "unreadable";
    char *psz = nullptr;
    // Only the DACL is converted, so two texts compare equal exactly when the access entries and
    // their flags match.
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
    // Only the DACL is replaced; owner and group stay as they were.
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
        // The saver and LongPath both need a full path, so the relative temp folder is resolved
        // once here.
        char szFull[MAX_PATH];
        GetFullPathNameA(m_Dir.Path().c_str(), MAX_PATH, szFull, 0);
        m_Full = szFull;
        UseBuffer(16, 16, 0);
        // A 16 x 16 black picture is 54 header bytes plus 16 rows of 48 bytes. 48 is a multiple of
        // four, so no row padding is added: 822 bytes.
        ASSERT_EQ(54u + 16 * 16 * 3, m_Picture.size());
    }
    // Saves from a new buffer of w x h from now on, black or, with a seed,
    // noise that does not compress; m_Picture is what it saves as in a file
    // of that extension.
    void UseBuffer(long w, long h, DWORD nSeed, const std::string &ext = ".bmp")
    {
        // Each call replaces the earlier buffer, so m_p always holds exactly one reference.
        if (m_p)
            m_p->Release();
        m_p = nullptr;
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_AUTO, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
        HRESULT hr = f->CreateBuffer(w, h, 0, 0, &m_p);
        f->Release();
        ASSERT_EQ(S_OK, hr);
        // The seed is the loop's guard, so seed 0 leaves the new buffer untouched (black).
        for (long y = 0; nSeed && y < h; ++y) {
            LONG_PTR row = 0;
            ASSERT_EQ(S_OK, m_p->GetScanLine(y, &row));
            DWORD *pRow = reinterpret_cast<DWORD *>(row);
            // Each pixel advances a linear congruential step. The top 24 bits of the seed give the
            // color, and alpha is forced to 0xFF.
            for (long x = 0; x < w; ++x, nSeed = nSeed * 1664525u + 1013904223u)
                pRow[x] = 0xFF000000u | nSeed >> 8;
        }
        // The reference uses the same extension as the later saves, so m_Picture holds the bytes
        // of that format. It is deleted so the folder starts empty.
        const std::string reference = m_Full + "\\reference" + ext;
        ASSERT_EQ(S_OK, Save(reference));
        m_Picture = FileBytes<std::vector<BYTE>>(reference);
        DeleteFileA(reference.c_str());
    }
    void TearDown() override
    {
        // The buffer is released before the fixture's own teardown runs.
        if (m_p)
            m_p->Release();
        DllTest::TearDown();
    }

    HRESULT Save(const std::string &path)
    {
        Bstr name(path);
        return m_p->SaveAsFile(name);
    }
    // Sorting makes the comparison with an expected list independent of the order the folder is
    // enumerated in.
    std::vector<std::string> Files(const std::string &dir) { return Sorted(ListFiles(dir + "\\*")); }

    // This member is constructed before SetUp, which resolves its full path.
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
    // Over an old file every case must succeed, since the saver can write in place. For a new
    // name, only a folder that allows creation lets the save through.
    const Case cases[] = {
        { "files may be made there, none deleted or renamed", true, false, S_OK },
        { "no file may be made there", false, true, QUIMBRELERR_FILENOTCREATED },
        { "no file may be made, deleted or renamed there", false, false, QUIMBRELERR_FILENOTCREATED },
    };
    const std::string path = m_Full + "\\picture.bmp";
    TempDir temp("quimbrel_saveover_temp");
    // With TMP pointing at a folder of the test's own, any scratch file the saver leaves there is
    // caught at the last check.
    TemporaryFolder here(temp.Path());
    for (const Case &c : cases)
        for (bool bOld : { true, false }) {
            const std::string what = std::string(c.what) + (bOld ? ", over an old file" : ", a new name");
            // The folder is emptied before each of the six runs, so the listing checks only see
            // what this run left.
            for (const std::string &f : Files(m_Full))
                DeleteFileA((m_Full + "\\" + f).c_str());
            if (bOld)
                PutFileBytes(path, Old());
            HRESULT hr;
            {
                // The lock is lifted at the end of this block, before the results are read. At
                // least two opens must be patched, the library's and its runtime's.
                LockedFolder folder(m_Full, c.bCreate, c.bDelete, ModulesOf(m_Dll.hModule));
                ASSERT_LE(2, folder.Patched()) << "the library's opens and its runtime's";
                hr = Save(path);
            }
            const HRESULT hrExpected = bOld ? S_OK : c.hrNewName;
            EXPECT_EQ(HrText(hrExpected), HrText(hr)) << what;
            if (hrExpected == S_OK) {
                EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path)) << what;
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
    // A second hard link is kept only if the saver writes into the same file. Renaming a new file
    // over it would leave "other name.bmp" with the old bytes and a link count of 1.
    ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), 0)) << GetLastError();
    EXPECT_EQ(HrText(S_OK), HrText(Save(path)));
    EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path));
    EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(other)) << "the other name of the file";
    EXPECT_EQ(2u, Identity(path).nNumberOfLinks);
    EXPECT_EQ(Sorted({ "other name.bmp", "picture.bmp" }), Files(m_Full));
    DeleteFileA(other.c_str());

    for (DWORD dwAttributes : { FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM }) {
        // The attributes are printed through HrText only to get them in hex.
        const std::string what = "attributes " + HrText((HRESULT)dwAttributes);
        PutFileBytes(path, Old());
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), dwAttributes)) << what;
        // The attributes are read back rather than taken from dwAttributes, so the comparison uses
        // what the system actually stored.
        const DWORD dwBefore = GetFileAttributesA(path.c_str());
        EXPECT_EQ(HrText(S_OK), HrText(Save(path))) << what;
        EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path)) << what;
        EXPECT_EQ(HrText((HRESULT)dwBefore), HrText((HRESULT)GetFileAttributesA(path.c_str()))) << what;
        EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full)) << what;
        // Plain attributes again, so the next round starts from an ordinary file.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // An access list of its own, not the one the folder gives a new file.
    DeleteFileA(path.c_str());
    PutFileBytes(path, Old());
    // A file freshly made in the folder carries the inherited list. The test then needs the saved
    // file's list to differ from this.
    const std::string folderGives = AccessList(path);
    // A protected list ("P") giving Everyone full access, which inheritance from the folder cannot
    // produce.
    ASSERT_TRUE(SetAccessList(path, "D:P(A;;FA;;;WD)"));
    const std::string own = AccessList(path);
    ASSERT_NE(folderGives, own) << "the test needs an access list that differs";
    EXPECT_EQ(HrText(S_OK), HrText(Save(path)));
    EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path));
    EXPECT_EQ(own, AccessList(path));
    EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(m_Full));
}

TEST_P(SaveOverFile, ASymbolicLinkStaysALinkToTheFileThatGetsThePicture)
{
    // As "wb" would: the file the link names gets the picture, made where
    // it is missing; into a missing folder the save fails.
    struct Case { const char *what; bool bFile, bFolder; HRESULT hr; };
    const Case cases[] = {
        { "a link to a file", true, true, S_OK },
        { "a link to a missing file", false, true, S_OK },
        { "a link into a missing folder", false, false, QUIMBRELERR_FILENOTCREATED },
    };
    // The index names a separate folder per case, so cases never see each other's links.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case &c = cases[i];
        const std::string dir = m_Full + "\\case" + std::to_string(i), folder = dir + "\\real",
                          real = folder + "\\picture.bmp", link = dir + "\\link.bmp";
        CreateDirectoryA(dir.c_str(), 0);
        CreateDirectoryA(folder.c_str(), 0);
        PutFileBytes(real, Old());
        // Skipping here ends the whole test, including the cases not yet run.
        if (!MakeSymbolicLink(dir, "link.bmp", "real/picture.bmp"))
            GTEST_SKIP() << "neither the system nor a Unix side made a symbolic link here";
        // The link was made while its target existed, because MakeSymbolicLink checks it through
        // IsLinkTo. Only afterwards is the target or its folder removed.
        if (!c.bFile)
            DeleteFileA(real.c_str());
        if (!c.bFolder)
            RemoveDirectoryA(folder.c_str());
        // This confirms the folder is present or gone as the case needs before saving.
        ASSERT_EQ(c.bFolder, FileExists(folder)) << c.what;

        EXPECT_EQ(HrText(c.hr), HrText(Save(link))) << c.what;
        // FileExists follows the link, so a dangling link reads as missing.
        if (c.hr != S_OK) {
            EXPECT_FALSE(FileExists(folder)) << c.what << ": nothing made";
            EXPECT_FALSE(FileExists(link)) << c.what << ": the link leads nowhere still";
            // The link is still there: once its folder is, the file it
            // names gets the picture.
            CreateDirectoryA(folder.c_str(), 0);
            EXPECT_EQ(HrText(S_OK), HrText(Save(link))) << c.what << ", the folder made";
        }
        EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(real)) << c.what << ": the file the link leads to";
        EXPECT_TRUE(IsLinkTo(link, real)) << c.what << ": the link still leads there";
        // Each folder must hold exactly one name, so neither the link's folder nor the target's
        // keeps a scratch file.
        EXPECT_EQ(std::vector<std::string>{ "link.bmp" }, Files(dir)) << c.what;
        EXPECT_EQ(std::vector<std::string>{ "picture.bmp" }, Files(folder)) << c.what;
    }
}

namespace {
bool LongFileExists(const std::string &path)
{
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PutLongFile(const std::string &path, const std::vector<BYTE> &bytes)
{
    // CREATE_ALWAYS with no sharing replaces any earlier file at that long path.
    HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const BOOL bOk = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, 0);
    CloseHandle(h);
    // A short write counts as failure too.
    return bOk && n == bytes.size();
}

// Folders below dir, made one by one, whose full path ends in names of n
// characters each; the folders from the deepest up.
std::vector<std::string> DeepFolders(const std::string &dir, size_t nNames, size_t nLength)
{
    std::vector<std::string> folders;
    std::string path = dir;
    // Folder i is named with the letter 'd' + i repeated nLength times, so with 0 names the list
    // is empty and dir itself is the deepest.
    for (size_t i = 0; i < nNames; ++i) {
        path += "\\" + std::string(nLength, (char)('d' + i));
        CreateDirectoryW(LongPath(path).c_str(), 0);
        // Inserting at the front yields deepest-first order, which lets cleanup remove each folder
        // after its children.
        folders.insert(folders.begin(), path);
    }
    return folders;
}
}

TEST_P(SaveOverFile, AFileAnotherProgramMakesMeanwhileIsNeverRemoved)
{
    // A new name that another program takes while the picture is made, or
    // just before the saver opens it to write: the saver writes into that
    // file as "wb" would, and where the disk is too full for that the file
    // stays as the other program left it, an empty one too.
    struct Case { const char *what; bool bLink; FileMadeMeanwhile::When when; size_t nTheirs; };
    const Case cases[] = {
        { "a new name taken while the picture is made, empty", false, FileMadeMeanwhile::AFTER_FIRST_LOOK, 0 },
        { "a new name taken while the picture is made, 3 bytes", false, FileMadeMeanwhile::AFTER_FIRST_LOOK, 3 },
        { "a link that leads nowhere, its file made while the picture is made", true,
          FileMadeMeanwhile::AFTER_FIRST_LOOK, 0 },
        { "a link that leads nowhere, its file made just before the saver opens it", true,
          FileMadeMeanwhile::BEFORE_FIRST_MAKING_OPEN, 0 },
        { "a link that leads nowhere, its file of 3 bytes made just before the saver opens it", true,
          FileMadeMeanwhile::BEFORE_FIRST_MAKING_OPEN, 3 },
    };
    // The counter runs across both loops, so each of the ten runs gets a fresh folder.
    int nCase = 0;
    for (const Case &c : cases)
        for (bool bRoom : { false, true }) {
            const std::string what = std::string(c.what) + (bRoom ? ", room enough" : ", room for the scratch file only");
            const std::string dir = m_Full + "\\case" + std::to_string(nCase++), folder = dir + "\\real";
            const std::string link = dir + "\\link.bmp", file = c.bLink ? folder + "\\picture.bmp" : dir + "\\picture.bmp";
            CreateDirectoryA(dir.c_str(), 0);
            // The target exists while the link is made so it can be verified, then it is deleted
            // so the link leads nowhere.
            if (c.bLink) {
                CreateDirectoryA(folder.c_str(), 0);
                PutFileBytes(file, Old());
                if (!MakeSymbolicLink(dir, "link.bmp", "real/picture.bmp"))
                    GTEST_SKIP() << "neither the system nor a Unix side made a symbolic link here";
                DeleteFileA(file.c_str());
            }
            const std::string path = c.bLink ? link : file;
            const std::vector<BYTE> theirs(c.nTheirs, 't');
            HRESULT hr;
            {
                DiskSeam disk(m_Dir.Path(), ModulesOf(m_Dll.hModule));
                // 1 MiB leaves room for everything. Exactly the picture's size leaves room for the
                // scratch file only, not for a second copy in the target.
                disk.SetFree(bRoom ? 1 << 20 : (LONGLONG)m_Picture.size());
                FileMadeMeanwhile other(path, theirs, c.when, ModulesOf(m_Dll.hModule));
                ASSERT_LE(1, other.Patched()) << what;
                hr = Save(path);
                // Made reports whether the patched call fired, so a case can't pass without the
                // other program's file ever appearing.
                EXPECT_TRUE(FileMadeMeanwhile::Made()) << what << ": the other program made its file";
            }
            EXPECT_EQ(HrText(bRoom ? S_OK : (HRESULT)QUIMBRELERR_FILENOTCREATED), HrText(hr)) << what;
            EXPECT_TRUE(FileExists(file)) << what << ": the other program's file is there";
            // Without room, the other program's bytes must survive untouched. This includes the
            // empty file when nTheirs is 0.
            EXPECT_EQ(bRoom ? m_Picture : theirs, FileBytes<std::vector<BYTE>>(file)) << what;
            EXPECT_EQ(std::vector<std::string>{ c.bLink ? "link.bmp" : "picture.bmp" }, Files(dir)) << what;
            if (c.bLink) {
                EXPECT_TRUE(IsLinkTo(link, file)) << what << ": the link still leads there";
            }
        }
}

TEST_P(SaveOverFile, AFileMadeThroughALinkGoesAgainWhenTheSaveFailsAndTheLinkStays)
{
    // Through a link that leads nowhere the save makes the file the link
    // names; where the disk then fills, that file goes again, found through
    // its handle, also where its path is too long to be read back, and the
    // link stays as it was: never removed by its name, which on Windows
    // removes the link and keeps the file.
    struct Case { const char *what; size_t nNames; };
    const Case cases[] = {
        { "a file beside the link", 0 },
        { "a file whose path is longer than MAX_PATH", 3 },
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case &c = cases[i];
        const std::string dir = m_Full + "\\case" + std::to_string(i), link = dir + "\\link.bmp";
        CreateDirectoryA(dir.c_str(), 0);
        CreateDirectoryA((dir + "\\real").c_str(), 0);
        // Three names of 90 characters add 3 x 91 = 273 characters, which pushes the file's path
        // past MAX_PATH + 8, as the next check demands.
        const std::vector<std::string> folders = DeepFolders(dir + "\\real", c.nNames, 90);
        const std::string folder = folders.empty() ? dir + "\\real" : folders.front(), file = folder + "\\picture.bmp";
        // The target is written relative to the link's folder, with '/', because ln may be the one
        // to make the link.
        std::string relative = file.substr(dir.size() + 1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (c.nNames) {
            ASSERT_LT((size_t)MAX_PATH + 8, file.size()) << c.what;
        }
        ASSERT_TRUE(PutLongFile(file, Old())) << c.what;
        if (!MakeSymbolicLink(dir, "link.bmp", relative))
            GTEST_SKIP() << "neither the system nor a Unix side made a symbolic link here";
        // Removing the file leaves the link dangling. Each save then has to make the file through
        // the link.
        ASSERT_TRUE(DeleteFileW(LongPath(file).c_str())) << c.what;

        // No room comes first: that failed save must remove the file it made, and the second save
        // then succeeds over the same dangling link.
        for (bool bRoom : { false, true }) {
            const std::string what = std::string(c.what) + (bRoom ? ", room enough" : ", room for the scratch file only");
            HRESULT hr;
            {
                DiskSeam disk(m_Dir.Path(), ModulesOf(m_Dll.hModule));
                disk.SetFree(bRoom ? 1 << 20 : (LONGLONG)m_Picture.size());
                LinkRemovalByName removal(link, ModulesOf(m_Dll.hModule));
                ASSERT_LE(1, removal.Patched()) << what;
                hr = Save(link);
                EXPECT_EQ(0, LinkRemovalByName::Removals()) << what << ": removals by the link's name";
            }
            EXPECT_EQ(HrText(bRoom ? S_OK : (HRESULT)QUIMBRELERR_FILENOTCREATED), HrText(hr)) << what;
            std::vector<std::string> others = Files(dir);
            // The link itself is allowed; anything else left beside it fails.
            others.erase(std::remove(others.begin(), others.end(), "link.bmp"), others.end());
            EXPECT_EQ(std::vector<std::string>{}, others) << what << ": nothing beside the link";
            if (bRoom) {
                // After the failed save too: the link stayed.
                EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(link)) << what << ": read through the link";
                EXPECT_TRUE(IsLinkTo(link, file)) << what << ": the link leads to the file that got the picture";
            } else {
                EXPECT_FALSE(LongFileExists(file)) << what << ": the file made through the link is gone";
                EXPECT_FALSE(FileExists(link)) << what << ": the link leads nowhere still";
            }
        }
        DeleteFileW(LongPath(file).c_str());
        // The folders come deepest first, so each is already empty when it is removed.
        for (const std::string &f : folders)
            RemoveDirectoryW(LongPath(f).c_str());
    }
}

TEST_P(SaveOverFile, AFullDiskOrAFailingRenameLeavesTheWholePictureOrTheOldFile)
{
    // Every number of bytes free, from none to room for the scratch file
    // and the target's growth together: the save ends with the whole
    // picture or with the old file, under each name, and nothing else.
    UseBuffer(2, 1, 7);
    const std::vector<BYTE> old(20, 'o');
    const std::string path = m_Full + "\\picture.bmp", other = m_Full + "\\other name.bmp";
    // The sweep ends 4 bytes past room for a full scratch copy plus the target's growth beyond the
    // old 20 bytes. For a picture of 62 bytes that is 2 x 62 - 20 + 4 = 108.
    const LONGLONG nMost = 2 * (LONGLONG)m_Picture.size() - (LONGLONG)old.size() + 4;
    struct Case { const char *what; bool bSecondName; int nRename; };
    // -1 stays apart from the FailingRename modes, and it means no rename patch.
    const int kNoFault = -1;
    const Case cases[] = {
        { "renamed over", false, kNoFault },
        { "a rename refused", false, FailingRename::REFUSED },
        { "a rename that reports failure once done", false, FailingRename::DONE },
        { "a rename that removes the old file and fails", false, FailingRename::OLD_FILE_REMOVED },
        { "written in place (a second name)", true, kNoFault },
    };
    for (const Case &c : cases) {
        DiskSeam disk(m_Dir.Path(), ModulesOf(m_Dll.hModule));
        disk.SetFree(0);
        // Free space starts at zero before the patch count is checked, so no write can succeed by
        // mistake.
        ASSERT_LE(2, disk.Patched()) << "the library's writes and its runtime's";
        std::unique_ptr<FailingRename> rename;
        if (c.nRename != kNoFault) {
            rename.reset(new FailingRename((FailingRename::Mode)c.nRename, ModulesOf(m_Dll.hModule)));
            ASSERT_LE(1, rename->Patched());
        }
        int nSaved = 0, nKept = 0;
        for (LONGLONG nFree = 0; nFree <= nMost; ++nFree) {
            const std::string what = std::string(c.what) + ", " + std::to_string(nFree) + " bytes free";
            // Free space is generous while the old file and second name are set up, so only the
            // save itself meets the swept limit.
            disk.SetFree(1 << 20);
            for (const std::string &f : Files(m_Full))
                DeleteFileA((m_Full + "\\" + f).c_str());
            PutFileBytes(path, old);
            if (c.bSecondName) {
                ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), 0)) << what;
            }
            disk.SetFree(nFree);
            if (rename)
                rename->Reset();
            const HRESULT hr = Save(path);
            // Room is restored before the results are read, so the checks' own reads see no limit.
            disk.SetFree(1 << 20);
            if (rename) {
                // Two renames at most: one attempt and one that puts things back.
                EXPECT_GE(2, FailingRename::Renames()) << what;
            }
            const std::vector<BYTE> &expected = hr == S_OK ? m_Picture : old;
            (hr == S_OK ? nSaved : nKept)++;
            if (hr != S_OK) {
                EXPECT_EQ(HrText(QUIMBRELERR_FILENOTCREATED), HrText(hr)) << what;
            }
            EXPECT_EQ(expected, FileBytes<std::vector<BYTE>>(path)) << what << (hr == S_OK ? ": saved" : ": not saved");
            std::vector<std::string> names = { "picture.bmp" };
            if (c.bSecondName) {
                EXPECT_EQ(expected, FileBytes<std::vector<BYTE>>(other)) << what << ": the other name";
                names.insert(names.begin(), "other name.bmp");
            }
            EXPECT_EQ(names, Files(m_Full)) << what << ": nothing else";
        }
        // Both outcomes must occur. This proves the sweep crossed the point where the picture
        // begins to fit.
        EXPECT_LT(0, nKept) << c.what << ": the sweep starts where the picture does not fit";
        EXPECT_LT(0, nSaved) << c.what << ": the sweep ends where it fits";
    }
}

namespace {
// The file system of 1 MiB that CTest mounts for this program (the
// variable QUIMBREL_SMALL_DISK names its folder), or an empty string and
// the reason there is none.
std::string SmallDisk(std::string *pReason)
{
    char sz[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("QUIMBREL_SMALL_DISK", sz, MAX_PATH);
    // A missing variable (0) or one too long for the buffer counts as no folder.
    if (n == 0 || n >= MAX_PATH) {
        *pReason = "QUIMBREL_SMALL_DISK names no folder (CTest sets it)";
        return "";
    }
    std::string dir = sz;
    std::replace(dir.begin(), dir.end(), '/', '\\');
    ULARGE_INTEGER free, total;
    // A total of exactly 1 MiB shows the folder is the dedicated mount and not the host's disk.
    if (GetDiskFreeSpaceExA((dir + "\\").c_str(), &free, &total, 0) && total.QuadPart == 1 << 20)
        return dir;
    // The mount step may leave its reason in refused.txt. Without that file, the reason points to
    // its output instead.
    std::vector<BYTE> refused = FileBytes<std::vector<BYTE>>(dir + "\\refused.txt");
    *pReason = "no file system of 1 MiB at " + dir + ": "
               + (refused.empty() ? std::string("see the output of its mount") : std::string(refused.begin(), refused.end()));
    return "";
}

LONGLONG FreeBytes(const std::string &dir)
{
    // If the query fails, the zeroed fields make the result 0.
    ULARGE_INTEGER free = {}, total = {};
    GetDiskFreeSpaceExA((dir + "\\").c_str(), &free, &total, 0);
    return (LONGLONG)free.QuadPart;
}

// Writes n bytes that the file system must really hold.
bool PutFiller(const std::string &path, LONGLONG n)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The filler is written in 64 KiB blocks with a trimmed last chunk. For n = 70000 that is
    // 65536 then 4464 bytes.
    std::vector<BYTE> block(65536, 0x5A);
    bool bOk = true;
    for (LONGLONG nLeft = n; bOk && nLeft > 0;) {
        DWORD nChunk = nLeft < (LONGLONG)block.size() ? (DWORD)nLeft : (DWORD)block.size(), nDone = 0;
        bOk = WriteFile(h, block.data(), nChunk, &nDone, 0) && nDone == nChunk;
        nLeft -= nChunk;
    }
    CloseHandle(h);
    return bOk;
}
}

TEST_P(SaveOverFile, ASmallDiskThatFillsGetsTheWholePictureOrKeepsTheOldOne)
{
    std::string reason;
    const std::string disk = SmallDisk(&reason);
    if (disk.empty())
        GTEST_SKIP() << reason;
    // Free space is swept and checked in whole 4096-byte pages.
    const LONGLONG kPage = 4096;

    // Noise does not compress: the new picture takes about 16 pages, the
    // old one about 8.
    UseBuffer(100, 100, 1, ".png");
    const std::vector<BYTE> old = m_Picture;
    UseBuffer(140, 140, 2, ".png");
    // This is a reference to m_Picture, which now holds the 140 x 140 picture. The earlier picture
    // was copied into old first.
    const std::vector<BYTE> &picture = m_Picture;
    ASSERT_LT(12 * kPage, (LONGLONG)picture.size());
    ASSERT_LT(6 * kPage, (LONGLONG)old.size());

    // The second name lives outside dir on the same small disk, since a hard link needs one
    // volume, and Files(dir) never lists it.
    const std::string dir = disk + "\\pictures", path = dir + "\\picture.png", other = disk + "\\other name.png",
                      filler = disk + "\\filler";
    CreateDirectoryA(dir.c_str(), 0);
    struct Case { const char *what; bool bSecondName; };
    const Case cases[] = {
        { "a file with one name (renamed over)", false },
        { "a file with a second name (written in place)", true },
    };
    for (const Case &c : cases) {
        // Every page from none free up to room for the scratch file and
        // the target's growth together, and a few more.
        const LONGLONG nPages = (2 * (LONGLONG)picture.size() - (LONGLONG)old.size()) / kPage + 6;
        int nSaved = 0, nKept = 0;
        for (LONGLONG nFree = 0; nFree <= nPages; ++nFree) {
            const std::string what = std::string(c.what) + ", " + std::to_string(nFree) + " pages free";
            // The earlier run's filler, second name and files all go first, so free space is
            // measured from a clean disk.
            DeleteFileA(filler.c_str());
            DeleteFileA(other.c_str());
            for (const std::string &name : Files(dir))
                DeleteFileA((dir + "\\" + name).c_str());
            PutFileBytes(path, old);
            ASSERT_EQ(old, FileBytes<std::vector<BYTE>>(path)) << what;
            if (c.bSecondName) {
                ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), 0)) << what << ": " << GetLastError();
            }
            ASSERT_TRUE(PutFiller(filler, FreeBytes(disk) - nFree * kPage)) << what;
            // The free space must land exactly on nFree pages, or the run would test a different
            // amount than it names.
            ASSERT_EQ(nFree * kPage, FreeBytes(disk)) << what;

            const HRESULT hr = Save(path);
            if (hr == S_OK) {
                ++nSaved;
                EXPECT_EQ(picture, FileBytes<std::vector<BYTE>>(path)) << what << ": saved, the whole picture";
                if (c.bSecondName) {
                    EXPECT_EQ(picture, FileBytes<std::vector<BYTE>>(other)) << what << ": the other name";
                }
            } else {
                ++nKept;
                EXPECT_EQ(HrText(QUIMBRELERR_FILENOTCREATED), HrText(hr)) << what;
                EXPECT_EQ(old, FileBytes<std::vector<BYTE>>(path)) << what << ": not saved, the old file whole";
                if (c.bSecondName) {
                    EXPECT_EQ(old, FileBytes<std::vector<BYTE>>(other)) << what << ": the other name";
                }
            }
            EXPECT_EQ(std::vector<std::string>{ "picture.png" }, Files(dir)) << what << ": nothing else";
        }
        EXPECT_LT(0, nKept) << c.what << ": the sweep starts where the picture does not fit";
        EXPECT_LT(0, nSaved) << c.what << ": the sweep ends where it fits";
    }
    // The disk is left empty except for the folder, which is removed last.
    DeleteFileA(filler.c_str());
    DeleteFileA(other.c_str());
    for (const std::string &name : Files(dir))
        DeleteFileA((dir + "\\" + name).c_str());
    RemoveDirectoryA(dir.c_str());
}
