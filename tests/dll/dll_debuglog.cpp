// The debug build's log as host programs see it: copies of this program in
// a directory of their own load a copy of the DLL there, so the log lands
// beside them and the load counter is that file's alone.
#include "dllfixture.h"
#include "logtext.h"

#include <string>
#include <vector>

namespace {
const char kRoleVariable[] = "QUIMBREL_LOG_CHILD";

std::string ThisProgram()
{
    char sz[MAX_PATH];
    GetModuleFileNameA(0, sz, MAX_PATH);
    return sz;
}

std::string DirectoryOf(const std::string &path)
{
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string Variable(const char *name)
{
    char sz[512];
    DWORD n = GetEnvironmentVariableA(name, sz, sizeof(sz));
    return n && n < sizeof(sz) ? std::string(sz, n) : std::string();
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

// A directory holding a copy of this program and of both DLLs; the folder's
// name ends in suffix, and the copy may have a name of its own.
class HostDirectory
{
public:
    explicit HostDirectory(const std::string &suffix = "", const std::string &name = "")
    {
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        m_Dir = std::string(szTemp) + "quimbrel_log_" + std::to_string(GetCurrentProcessId()) + suffix + "\\";
        CreateDirectoryA(m_Dir.c_str(), 0);
        std::string program = ThisProgram();
        m_Program = m_Dir + (name.empty() ? program.substr(program.find_last_of("\\/") + 1) : name);
        m_bReady = CopyFileA(program.c_str(), m_Program.c_str(), FALSE) &&
                   CopyFileA((DirectoryOf(program) + "QUIMBRELD.DLL").c_str(), (m_Dir + "QUIMBRELD.DLL").c_str(), FALSE) &&
                   CopyFileA((DirectoryOf(program) + "QUIMBREL.DLL").c_str(), (m_Dir + "QUIMBREL.DLL").c_str(), FALSE);
    }
    ~HostDirectory()
    {
        for (const std::string &name : Files())
            DeleteFileA((m_Dir + name).c_str());
        RemoveDirectoryA(m_Dir.c_str());
    }
    bool Ready() const { return m_bReady; }
    const std::string &Dir() const { return m_Dir; }

    std::vector<std::string> Files(const char *pattern = "*") const { return ListFiles(m_Dir + pattern); }

    // Starts the copy as a client: role "<dll> <tag> [<loaded event> <go event>]".
    HANDLE Start(const std::string &role)
    {
        SetEnvironmentVariableA(kRoleVariable, role.c_str());
        std::string cmd = "\"" + m_Program + "\" --gtest_filter=LogClient.Run";
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        SECURITY_ATTRIBUTES sa = { sizeof(sa), 0, TRUE };
        HANDLE hNul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, 0);
        si.hStdOutput = si.hStdError = hNul;
        si.hStdInput = 0;
        PROCESS_INFORMATION pi = {};
        BOOL ok = CreateProcessA(0, &cmd[0], 0, 0, TRUE, 0, 0, m_Dir.c_str(), &si, &pi);
        SetEnvironmentVariableA(kRoleVariable, 0);
        CloseHandle(hNul);
        if (!ok)
            return 0;
        CloseHandle(pi.hThread);
        return pi.hProcess;
    }

    static DWORD Finish(HANDLE hProcess)
    {
        DWORD code = 99;
        if (WaitForSingleObject(hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(hProcess, &code);
        CloseHandle(hProcess);
        return code;
    }

    // The example's log of the client that ran as tag.
    std::string Expected(const std::string &tag) const
    {
        std::string adr = ReadWholeFile(m_Dir + tag + ".adr");
        size_t space = adr.find(' ');
        if (space == std::string::npos)
            return "(no addresses from " + tag + ")";
        return ExampleLog(adr.substr(0, space), adr.substr(space + 1));
    }

private:
    std::string m_Dir, m_Program;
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
    std::ofstream(std::string(szTag) + ".adr", std::ios::binary) << LogAddress(f) << ' ' << LogAddress(p);
    f->Release();
    p->Release();
    FreeLibrary(dll.hModule);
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
    SetEvent(hGo);
    EXPECT_EQ(0u, HostDirectory::Finish(hFirst));
    CloseHandle(hLoaded);
    CloseHandle(hGo);

    EXPECT_EQ(host.Expected("first"), ReadWholeFile(host.Dir() + "QUIMBRELD[0].log"));
    EXPECT_EQ(host.Expected("second"), ReadWholeFile(host.Dir() + "QUIMBRELD[1].log")) << "the second load gets the next number";

    // With no process left the count starts again, and the old file goes.
    HANDLE hThird = host.Start("QUIMBRELD.DLL third");
    ASSERT_TRUE(hThird);
    EXPECT_EQ(0u, HostDirectory::Finish(hThird));
    EXPECT_EQ(host.Expected("third"), ReadWholeFile(host.Dir() + "QUIMBRELD[0].log"));
    EXPECT_EQ(host.Expected("second"), ReadWholeFile(host.Dir() + "QUIMBRELD[1].log"));
}

TEST(DebugLog, TheRetailBuildWritesNone)
{
    HostDirectory host;
    ASSERT_TRUE(host.Ready()) << host.Dir();
    HANDLE h = host.Start("QUIMBREL.DLL retail");
    ASSERT_TRUE(h);
    EXPECT_EQ(0u, HostDirectory::Finish(h));
    EXPECT_FALSE(ReadWholeFile(host.Dir() + "retail.adr").empty()) << "the client ran";
    EXPECT_TRUE(host.Files("*.log").empty()) << host.Files("*.log").front();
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
        EXPECT_EQ(std::vector<std::string>{ "QUIMBRELD[0].log" }, host.Files("*.log")) << c.what;
        EXPECT_EQ(host.Expected("client"), ReadWholeFile(host.Dir() + "QUIMBRELD[0].log")) << c.what;
    }
    EXPECT_EQ(1, nRun) << "no case for code page " << GetACP();
    std::string want = Variable("QUIMBREL_EXPECT_ACP");
    if (!want.empty()) {
        EXPECT_EQ(want, std::to_string(GetACP())) << "the code page CTest asked for";
    }
}
