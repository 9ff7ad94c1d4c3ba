// The debug build's log as host programs see it: copies of this program in
// a directory of their own load a copy of the DLL there, so the log lands
// beside them and the load counter is that file's alone.
#include "dllfixture.h"
#include "filebytes.h"
#include "logtext.h"

#include <string>
#include <vector>

namespace {
const char kRoleVariable[] = "QUIMBREL_LOG_CHILD";
// The event a client sets when it ends without a failure, where its
// process cannot be waited for.
const char kEndVariable[] = "QUIMBREL_LOG_CHILD_END";

// Paths are wide: a host's folder may hold what the ANSI code page cannot
// spell, or be too long for the ANSI calls.
std::wstring Widen(const std::string &s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, 0, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    return w;
}

std::string Utf8(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, 0, 0, 0, 0);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, 0, 0);
    return s;
}

std::wstring ThisProgram()
{
    wchar_t sz[MAX_PATH];
    GetModuleFileNameW(0, sz, MAX_PATH);
    return sz;
}

std::wstring DirectoryOf(const std::wstring &path)
{
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring TempFolder(const std::wstring &suffix)
{
    wchar_t sz[MAX_PATH];
    GetTempPathW(MAX_PATH, sz);
    return sz + (L"quimbrel_log_" + std::to_wstring(GetCurrentProcessId()) + suffix + L"\\");
}

std::string Variable(const char *name)
{
    char sz[512];
    DWORD n = GetEnvironmentVariableA(name, sz, sizeof(sz));
    return n && n < sizeof(sz) ? std::string(sz, n) : std::string();
}

// The names of the files (not folders) that match a pattern.
std::vector<std::string> FilesIn(const std::wstring &pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(Utf8(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

// Removes a folder (ending in a backslash) with all it holds.
void RemoveTree(const std::wstring &dir);

// A folder made for one test and removed with all it holds at its end.
struct ScratchFolder
{
    explicit ScratchFolder(const std::wstring &dir) : m_Dir(dir) { CreateDirectoryW(m_Dir.c_str(), 0); }
    ~ScratchFolder() { RemoveTree(m_Dir); }
    const std::wstring m_Dir;
};

void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(dir + name + L"\\");
            } else {
                DeleteFileW((dir + name).c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// The log the client of the example leaves: a factory, one 640 x 480
// buffer, the factory released first.
std::string ExampleLog(const std::string &factory, const std::string &buffer)
{
    return "load\r\n{\r\n"
           "\t@new IQuimbrelFactory : adr=" + factory + ";\r\n"
           "\t@new IQuimbrel        : adr=" + buffer + ";\r\n"
           "\t+--- Create           : size=(640,480);\r\n"
           "\t@del IQuimbrelFactory : adr=" + factory + ";\r\n"
           "\t@del IQuimbrel        : adr=" + buffer + ";\r\n"
           "}\r\nunload";
}

// A folder (a full path ending in a backslash) holding a copy of this
// program and of both DLLs; the copy may have a name of its own. The
// folder's own parent must exist.
class HostDirectory
{
public:
    HostDirectory(const std::wstring &dir, const std::wstring &name) : m_Dir(dir)
    {
        CreateDirectoryW(m_Dir.c_str(), 0);
        std::wstring program = ThisProgram();
        m_Program = m_Dir + (name.empty() ? program.substr(program.find_last_of(L"\\/") + 1) : name);
        m_bReady = CopyFileW(program.c_str(), m_Program.c_str(), FALSE) &&
                   CopyFileW((DirectoryOf(program) + L"QUIMBRELD.DLL").c_str(), (m_Dir + L"QUIMBRELD.DLL").c_str(), FALSE) &&
                   CopyFileW((DirectoryOf(program) + L"QUIMBREL.DLL").c_str(), (m_Dir + L"QUIMBREL.DLL").c_str(), FALSE);
    }
    // A folder of the temp folder whose name ends in suffix; suffix and
    // name are spelled in the ANSI code page.
    explicit HostDirectory(const std::string &suffix = "", const std::string &name = "")
        : HostDirectory(TempFolder(Widen(suffix)), Widen(name))
    {
    }
    ~HostDirectory() { RemoveTree(m_Dir); }
    bool Ready() const { return m_bReady; }
    const std::wstring &Dir() const { return m_Dir; }
    const std::wstring &Program() const { return m_Program; }

    std::vector<std::string> Files(const wchar_t *pattern = L"*") const { return FilesIn(m_Dir + pattern); }
    std::string Text(const wchar_t *name) const { return FileBytes(m_Dir + name); }

    // Starts the copy as a client: role "<dll> <tag> [<loaded event> <go
    // event>]", in its own folder unless another is named. Returns what
    // Finish waits for.
    HANDLE Start(const std::string &role, const std::wstring &current = L"")
    {
        SetEnvironmentVariableA(kRoleVariable, role.c_str());
        std::wstring cmd = L"\"" + m_Program + L"\" " + kClientSwitch;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        SECURITY_ATTRIBUTES sa = { sizeof(sa), 0, TRUE };
        HANDLE hNul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, 0);
        si.hStdOutput = si.hStdError = hNul;
        si.hStdInput = 0;
        PROCESS_INFORMATION pi = {};
        const std::wstring &folder = current.empty() ? m_Dir : current;
        HANDLE h = 0;
        if (CreateProcessW(0, &cmd[0], 0, 0, TRUE, 0, 0, folder.c_str(), &si, &pi)) {
            CloseHandle(pi.hThread);
            h = pi.hProcess;
        } else if (m_Program.size() >= MAX_PATH) {
            h = StartThroughWineLoader(folder, si);
        }
        SetEnvironmentVariableA(kRoleVariable, 0);
        CloseHandle(hNul);
        return h;
    }

    // The client's exit code; 0 also for a client that set its end event.
    static DWORD Finish(HANDLE h)
    {
        DWORD code = 99;
        if (WaitForSingleObject(h, 30000) == WAIT_OBJECT_0 && !GetExitCodeProcess(h, &code))
            code = 0;
        CloseHandle(h);
        return code;
    }

    // The example's log of the client that ran as tag, from the addresses
    // it left in its current folder.
    std::string Expected(const std::string &tag, const std::wstring &current = L"") const
    {
        std::string adr = FileBytes((current.empty() ? m_Dir : current) + Widen(tag) + L".adr");
        size_t space = adr.find(' ');
        if (space == std::string::npos)
            return "(no addresses from " + tag + ")";
        return ExampleLog(adr.substr(0, space), adr.substr(space + 1));
    }

private:
    static constexpr const wchar_t *kClientSwitch = L"--gtest_filter=LogClient.Run";

    // Wine starts no program by a path of MAX_PATH characters or more, but
    // its loader, run as a Unix program, does. That process cannot be
    // waited for: the client sets an event at its end instead, which is
    // returned (null when not under Wine).
    HANDLE StartThroughWineLoader(const std::wstring &current, STARTUPINFOW &si) const
    {
        typedef char *(CDECL * UnixName)(const wchar_t *);
        typedef wchar_t *(CDECL * DosName)(const char *);
        HMODULE hKernel = GetModuleHandleA("kernel32.dll");
        UnixName pUnixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(GetProcAddress(hKernel, "wine_get_unix_file_name")));
        DosName pDosName = reinterpret_cast<DosName>(reinterpret_cast<void *>(GetProcAddress(hKernel, "wine_get_dos_file_name")));
        std::string loader = Variable("WINELOADER");
        if (!pUnixName || !pDosName || loader.empty())
            return 0;
        char *pszProgram = pUnixName(m_Program.c_str());
        wchar_t *pszLoader = pDosName(loader.c_str());
        HANDLE hEnd = 0;
        if (pszProgram && pszLoader) {
            std::string end = "QuimbrelLogClientEnd" + std::to_string(GetCurrentProcessId());
            hEnd = CreateEventA(0, TRUE, FALSE, end.c_str());
            std::wstring cmd = Widen(loader) + L" \"" + Widen(pszProgram) + L"\" " + kClientSwitch;
            SetEnvironmentVariableA(kEndVariable, end.c_str());
            PROCESS_INFORMATION pi = {};
            if (CreateProcessW(pszLoader, &cmd[0], 0, 0, TRUE, 0, 0, current.c_str(), &si, &pi)) {
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            } else {
                CloseHandle(hEnd);
                hEnd = 0;
            }
            SetEnvironmentVariableA(kEndVariable, 0);
        }
        HeapFree(GetProcessHeap(), 0, pszProgram);
        HeapFree(GetProcessHeap(), 0, pszLoader);
        return hEnd;
    }

    std::wstring m_Dir, m_Program;
    bool m_bReady = false;
};
}

// The client half: runs only in a copy started by the tests below.
TEST(LogClient, Run)
{
    std::string role = Variable(kRoleVariable);
    if (role.empty())
        GTEST_SKIP() << "runs as a started client only";
    char szDll[64] = {}, szTag[64] = {}, szLoaded[128] = {}, szGo[128] = {};
    ASSERT_GE(sscanf(role.c_str(), "%63s %63s %127s %127s", szDll, szTag, szLoaded, szGo), 2) << role;
    QuimbrelDll dll;
    ASSERT_TRUE(dll.Load(szDll)) << szDll;
    if (szLoaded[0]) {
        HANDLE hLoaded = OpenEventA(EVENT_MODIFY_STATE, FALSE, szLoaded);
        HANDLE hGo = OpenEventA(SYNCHRONIZE, FALSE, szGo);
        ASSERT_TRUE(hLoaded && hGo);
        SetEvent(hLoaded);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hGo, 30000));
        CloseHandle(hLoaded);
        CloseHandle(hGo);
    }
    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, dll.FactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
    IQuimbrel *p = nullptr;
    ASSERT_EQ(S_OK, f->CreateBuffer(640, 480, 0, 0, &p));
    // Into the current directory, which is the copy's own: its path may hold
    // bytes that only look like separators.
    PutFileBytes(std::string(szTag) + ".adr", LogAddress(f) + ' ' + LogAddress(p));
    f->Release();
    p->Release();
    FreeLibrary(dll.hModule);
    std::string end = Variable(kEndVariable);
    if (!end.empty() && !HasFailure()) {
        HANDLE hEnd = OpenEventA(EVENT_MODIFY_STATE, FALSE, end.c_str());
        ASSERT_TRUE(hEnd) << end;
        SetEvent(hEnd);
        CloseHandle(hEnd);
    }
}

TEST(DebugLog, EachLoadWritesItsOwnFileBesideTheHost)
{
    HostDirectory host;
    ASSERT_TRUE(host.Ready()) << host.Dir();
    std::string id = std::to_string(GetCurrentProcessId());
    HANDLE hLoaded = CreateEventA(0, TRUE, FALSE, ("QuimbrelLogLoaded" + id).c_str());
    HANDLE hGo = CreateEventA(0, TRUE, FALSE, ("QuimbrelLogGo" + id).c_str());

    // The first client holds the library while a second loads it.
    HANDLE hFirst = host.Start("QUIMBRELD.DLL first QuimbrelLogLoaded" + id + " QuimbrelLogGo" + id);
    ASSERT_TRUE(hFirst);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hLoaded, 30000));
    HANDLE hSecond = host.Start("QUIMBRELD.DLL second");
    ASSERT_TRUE(hSecond);
    EXPECT_EQ(0u, HostDirectory::Finish(hSecond));
    // The number counts loads, not the processes holding the library: with
    // the first alone again, the next load is the third.
    HANDLE hThird = host.Start("QUIMBRELD.DLL third");
    ASSERT_TRUE(hThird);
    EXPECT_EQ(0u, HostDirectory::Finish(hThird));
    SetEvent(hGo);
    EXPECT_EQ(0u, HostDirectory::Finish(hFirst));
    CloseHandle(hLoaded);
    CloseHandle(hGo);

    EXPECT_EQ(host.Expected("first"), host.Text(L"QUIMBRELD[0].log"));
    EXPECT_EQ(host.Expected("second"), host.Text(L"QUIMBRELD[1].log")) << "the second load gets the next number";
    EXPECT_EQ(host.Expected("third"), host.Text(L"QUIMBRELD[2].log")) << "two processes held it, three had loaded it";

    // With no process left the count starts again, and the old file goes.
    HANDLE hFourth = host.Start("QUIMBRELD.DLL fourth");
    ASSERT_TRUE(hFourth);
    EXPECT_EQ(0u, HostDirectory::Finish(hFourth));
    EXPECT_EQ(host.Expected("fourth"), host.Text(L"QUIMBRELD[0].log"));
    EXPECT_EQ(host.Expected("second"), host.Text(L"QUIMBRELD[1].log"));
}

TEST(DebugLog, TheRetailBuildWritesNone)
{
    HostDirectory host;
    ASSERT_TRUE(host.Ready()) << host.Dir();
    HANDLE h = host.Start("QUIMBREL.DLL retail");
    ASSERT_TRUE(h);
    EXPECT_EQ(0u, HostDirectory::Finish(h));
    EXPECT_FALSE(host.Text(L"retail.adr").empty()) << "the client ran";
    EXPECT_TRUE(host.Files(L"*.log").empty()) << host.Files(L"*.log").front();
}

TEST(DebugLog, TheHostsFolderIsReadInTheAnsiCodePage)
{
    // The log goes beside the host however the system spells its path: in
    // code page 932 a character may end in 0x5C, and what leads a character
    // there is a letter of its own in code page 1252.
    struct Case { UINT nCodePage; const char *suffix, *name, *what; };
    const Case cases[] = {
        { 932, "_\x95\x5C", "\x83\x5C\x83\x74\x83\x67.exe", "trail bytes 0x5C in the folder and the name" },
        { 1252, "_caf\xE9", "\xE9t\xE9.exe", "Shift-JIS lead bytes before the separator" },
    };
    int nRun = 0;
    for (const Case &c : cases) {
        if (c.nCodePage != GetACP())
            continue;
        ++nRun;
        HostDirectory host(c.suffix, c.name);
        ASSERT_TRUE(host.Ready()) << c.what << ": " << host.Dir();
        HANDLE h = host.Start("QUIMBRELD.DLL client");
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(0u, HostDirectory::Finish(h)) << c.what;
        EXPECT_EQ(std::vector<std::string>{ "QUIMBRELD[0].log" }, host.Files(L"*.log")) << c.what;
        EXPECT_EQ(host.Expected("client"), host.Text(L"QUIMBRELD[0].log")) << c.what;
    }
    EXPECT_EQ(1, nRun) << "no case for code page " << GetACP();
    std::string want = Variable("QUIMBREL_EXPECT_ACP");
    if (!want.empty()) {
        EXPECT_EQ(want, std::to_string(GetACP())) << "the code page CTest asked for";
    }
}

namespace {
// Files named like a log, placed where a wrong reading of the host's path
// would put the log: none may be deleted or written, and no log may appear
// beside them.
class Decoys
{
public:
    void Place(const std::wstring &dir)
    {
        CreateDirectoryW(dir.c_str(), 0);
        std::string text = "decoy in " + Utf8(dir) + "\r\n";
        EXPECT_TRUE(PutFileBytes(dir + kName, text)) << Utf8(dir);
        m_Placed.push_back({ dir, text });
    }
    // What became of them, or an empty string when nothing did.
    std::string Damage() const
    {
        std::string damage;
        for (const auto &decoy : m_Placed) {
            if (FileBytes(decoy.first + kName) != decoy.second)
                damage += "changed: " + Utf8(decoy.first) + "\n";
            if (FilesIn(decoy.first + L"*.log") != std::vector<std::string>{ "QUIMBRELD[0].log" })
                damage += "a log beside: " + Utf8(decoy.first) + "\n";
        }
        return damage;
    }

private:
    static constexpr const wchar_t *kName = L"QUIMBRELD[0].log";
    std::vector<std::pair<std::wstring, std::string>> m_Placed;
};

// A folder name that the ANSI code page spells with a look-alike, and the
// neighbour that spelling names; false when it spells every candidate.
bool LookAlikeFolder(std::wstring &name, std::wstring &lookAlike)
{
    for (const wchar_t *candidate : { L"\u03A9mega", L"caf\u00E9" }) {
        char sz[64];
        BOOL bDefault = FALSE;
        if (!WideCharToMultiByte(CP_ACP, 0, candidate, -1, sz, sizeof(sz), 0, &bDefault) || bDefault)
            continue;
        if (Widen(sz) != candidate) {
            name = candidate;
            lookAlike = Widen(sz);
            return true;
        }
    }
    return false;
}
}

TEST(DebugLog, AHostPathThatCannotBeReadWholeGetsNoLogAndTouchesNoDecoy)
{
    // Decoys beside, above and under the host, in the client's current
    // folder and in the folder the host's ANSI path may name instead.
    const ScratchFolder scratch(TempFolder(L"_decoys"));
    const std::wstring &base = scratch.m_Dir, current = base + L"current\\", deep = base + L"deep\\";
    CreateDirectoryW(deep.c_str(), 0);
    const std::wstring program = ThisProgram().substr(ThisProgram().find_last_of(L"\\/") + 1);
    // A folder whose name makes the program's full path n characters long.
    auto deepHost = [&](size_t n, wchar_t fill) {
        return deep + std::wstring(n - deep.size() - 1 - program.size(), fill) + L"\\";
    };
    std::wstring lookAlikeName, lookAlike;
    ASSERT_TRUE(LookAlikeFolder(lookAlikeName, lookAlike)) << "no look-alike folder for code page " << GetACP();

    struct Case { std::wstring host, neighbour; bool bLogged; UINT nCodePage; const char *what; };
    const Case cases[] = {
        { deepHost(259, L'd'), L"", true, 0, "a host path of 259 characters, which fits" },
        { deepHost(260, L'd'), L"", false, 0, "a host path of 260 characters" },
        { deepHost(262, L'd'), L"", false, 0, "a host path of 262 characters" },
        { deepHost(300, L'd'), L"", false, 0, "a host path of 300 characters" },
        // Two bytes a character: 200 characters, over 259 bytes.
        { deepHost(200, L'\u30C7'), L"", false, 932, "a host path of 200 characters and over 259 bytes" },
        { base + lookAlikeName + L"\\", base + lookAlike + L"\\", false, 0, "a folder the code page spells with a look-alike" },
    };
    for (const Case &c : cases) {
        if (c.nCodePage && c.nCodePage != GetACP())
            continue;
        HostDirectory host(c.host, L"");
        ASSERT_TRUE(host.Ready()) << c.what << ": " << Utf8(host.Dir());
        ASSERT_EQ(c.host.size() + program.size(), host.Program().size()) << c.what;
        Decoys decoys;
        if (!c.bLogged)
            decoys.Place(c.host);
        decoys.Place(DirectoryOf(c.host.substr(0, c.host.size() - 1)));
        decoys.Place(c.host + L"sub\\");
        decoys.Place(current);
        if (!c.neighbour.empty())
            decoys.Place(c.neighbour);
        // The client looks the library up beside itself, not in its current folder.
        HANDLE h = host.Start("QUIMBRELD.DLL client", current);
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(0u, HostDirectory::Finish(h)) << c.what;
        EXPECT_NE("(no addresses from client)", host.Expected("client", current)) << c.what << ": the client ran";
        EXPECT_EQ("", decoys.Damage()) << c.what;
        if (c.bLogged) {
            EXPECT_EQ(host.Expected("client", current), host.Text(L"QUIMBRELD[0].log")) << c.what;
        }
        DeleteFileW((current + L"client.adr").c_str());
    }
}

TEST(DebugLog, AnOldLogIsStartedAfreshOrLeftAsItIs)
{
    // What an earlier run left: the same addresses may come again.
    const std::string old = "load\r\n{\r\n\t@new IQuimbrel        : adr=" + LogAddress(nullptr) + ";\r\n}\r\nunload";
    // A viewer holding the old file open: one that shares writing lets the
    // file be started afresh; one that does not leaves this run no log.
    struct Case { DWORD dwShare; bool bFresh; const char *what; };
    const Case cases[] = {
        { FILE_SHARE_READ | FILE_SHARE_WRITE, true, "held open without delete sharing" },
        { FILE_SHARE_READ, false, "held open for reading alone" },
    };
    for (const Case &c : cases) {
        HostDirectory host;
        ASSERT_TRUE(host.Ready()) << c.what;
        const std::wstring path = host.Dir() + L"QUIMBRELD[0].log";
        ASSERT_TRUE(PutFileBytes(path, old)) << c.what;
        HANDLE hViewer = CreateFileW(path.c_str(), GENERIC_READ, c.dwShare, 0, OPEN_EXISTING, 0, 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, hViewer) << c.what;
        HANDLE h = host.Start("QUIMBRELD.DLL client");
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(0u, HostDirectory::Finish(h)) << c.what;
        CloseHandle(hViewer);
        EXPECT_EQ(c.bFresh ? host.Expected("client") : old, host.Text(L"QUIMBRELD[0].log")) << c.what;
        EXPECT_EQ(std::vector<std::string>{ "QUIMBRELD[0].log" }, host.Files(L"*.log")) << c.what;
    }
}
