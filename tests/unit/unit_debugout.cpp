// The debug log's lines, written through the core's own call sites into a
// file of the test's choosing.
#include "fixtures.h"

#include <sstream>

#include "bstr.h"
#include "debugout.h"
#include "filebytes.h"
#include "fileseams.h"
#include "logtext.h"
#include "tempdir.h"

namespace {
// Lines per writer of the tests of writers at once: enough that writers
// that can land on one another do.
const long kLinesPerThread = 2000, kLinesPerProcess = 1000;

// Points the log at a fresh file for one test and back at the load's own
// file afterwards.
class LogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saves the whole path buffer so TearDown can put back the file chosen at load, which
        // LoadLog checks later.
        memcpy(m_szSaved, g_LogFilePath, sizeof(m_szSaved));
        m_Path = m_Dir.File("unit_debugout.log");
        // From here on, every QUIMBREL_LOG call in this process writes to the test's own file.
        lstrcpynA(g_LogFilePath, m_Path.c_str(), MAX_PATH);
    }
    void TearDown() override
    {
        memcpy(g_LogFilePath, m_szSaved, sizeof(m_szSaved));
        DeleteFileA(m_Path.c_str());
    }
    // Reads the log as raw bytes, so the CR LF endings are compared exactly.
    std::string Text() const { return FileBytes(m_Path); }

    TempDir m_Dir{ "quimbrel_debugout" };
    std::string m_Path;
    char m_szSaved[MAX_PATH];
};
}

TEST_F(LogFile, EveryKindOfLineByteForByte)
{
    // A fixed fake address: LogAddress formats it the way the log does, so no real object is
    // needed.
    const void *p = reinterpret_cast<const void *>(0x1234ABCD);
    // The colons of the entry lines stand in one column.
    const std::string kNew = "\t@new ", kDel = "\t@del ", kStep = "\t+--- ";
    // Captureless lambdas convert to plain function pointers, which is what write holds.
    struct Case { void (*write)(const void *); std::string expected; };
    // Every entry name is padded to 17 characters before its colon: Create is 6 plus 11 spaces,
    // Load and Copy are 4 plus 13, and IQuimbrel is 9 plus 8. IQuimbrelFactory's 16 take one
    // space. A null plug-in directory is written as (null), a name holding %d comes out literally,
    // and a resource identifier is written as an address.
    const Case cases[] = {
        { [](const void *q) { QUIMBREL_LOG(NewFactory, q); }, kNew + "IQuimbrelFactory : adr=" + LogAddress(p) + ";\r\n" },
        { [](const void *q) { QUIMBREL_LOG(DeleteFactory, q); }, kDel + "IQuimbrelFactory : adr=" + LogAddress(p) + ";\r\n" },
        { [](const void *q) { QUIMBREL_LOG(NewBuffer, q); }, kNew + "IQuimbrel" + std::string(8, ' ') + ": adr=" + LogAddress(p) + ";\r\n" },
        { [](const void *q) { QUIMBREL_LOG(DeleteBuffer, q); }, kDel + "IQuimbrel" + std::string(8, ' ') + ": adr=" + LogAddress(p) + ";\r\n" },
        { [](const void *) { QUIMBREL_LOG(Create, 640, 480); }, kStep + "Create" + std::string(11, ' ') + ": size=(640,480);\r\n" },
        { [](const void *) { QUIMBREL_LOG(Create, -1, 0); }, kStep + "Create" + std::string(11, ' ') + ": size=(-1,0);\r\n" },
        { [](const void *) { QUIMBREL_LOG(LoadFile, "C:\\pics\\a.bmp", 16, nullptr); },
          kStep + "Load" + std::string(13, ' ') + ": file=\"C:\\pics\\a.bmp\", offset=16, spidir=\"(null)\";\r\n" },
        { [](const void *) { QUIMBREL_LOG(LoadFile, "a%d.bmp", -3, "C:\\spi"); },
          kStep + "Load" + std::string(13, ' ') + ": file=\"a%d.bmp\", offset=-3, spidir=\"C:\\spi\";\r\n" },
        { [](const void *q) { QUIMBREL_LOG(LoadMemory, q, 1078, nullptr); },
          kStep + "Load" + std::string(13, ' ') + ": memory=" + LogAddress(p) + ", size=1078, spidir=\"(null)\";\r\n" },
        { [](const void *) { QUIMBREL_LOG(LoadResource, MAKEINTRESOURCEA(101)); },
          kStep + "Load" + std::string(13, ' ') + ": bitmapid=" + LogAddress(reinterpret_cast<const void *>(101)) + ";\r\n" },
        { [](const void *q) { QUIMBREL_LOG(Copy, q); }, kStep + "Copy" + std::string(13, ' ') + ": original=" + LogAddress(p) + ";\r\n" },
    };
    // Every expected line joined together, for the second pass, which writes them all into one
    // file.
    std::string all;
    for (const Case &c : cases) {
        // Each case starts with no file, so Text() holds only that case's line.
        DeleteFileA(m_Path.c_str());
        c.write(p);
        EXPECT_EQ(c.expected, Text());
        all += c.expected;
    }
    // Second pass into one file: each write must append to the earlier lines, not replace them.
    DeleteFileA(m_Path.c_str());
    for (const Case &c : cases)
        c.write(p);
    EXPECT_EQ(all, Text()) << "each line is appended to what is there";
}

TEST_F(LogFile, LongLinesAreCutTo255Characters)
{
    // The fixed parts of a Load line. The name fills the rest, so the formatted line, counting its
    // single line feed, has the chosen length.
    const std::string head = "\t+--- Load             : file=\"", tail = "\", offset=0, spidir=\"(null)\";\n";
    // Formatted lengths: fits, fits exactly, loses its line end, loses more.
    for (size_t length : { 254, 255, 256, 600 }) {
        DeleteFileA(m_Path.c_str());
        // For length 256 the name is 256 minus both fixed parts, so the formatted line is 256
        // characters and the line feed is the one that gets cut.
        std::string name(length - head.size() - tail.size(), 'n');
        QUIMBREL_LOG(LoadFile, name.c_str(), 0, nullptr);
        std::string line = head + name + tail;
        // Up to 255 the line lands whole, its line feed written as CR LF; beyond that only the
        // first 255 formatted characters land.
        if (length <= 255)
            EXPECT_EQ(line.substr(0, line.size() - 1) + "\r\n", Text()) << length;
        else
            EXPECT_EQ(line.substr(0, 255), Text()) << length << ": the first 255 characters, no line end";
    }
}

TEST_F(LogFile, AFileThatCannotBeOpenedLosesTheLine)
{
    // A path under directories that do not exist, so the log file cannot be opened.
    std::string missing = m_Path + ".dir\\sub\\x.log";
    lstrcpynA(g_LogFilePath, missing.c_str(), MAX_PATH);
    QUIMBREL_LOG(Create, 1, 1);
    // The failed attempt must not create the file either.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str()));
    // An empty path is exercised too; all that is checked is that logging still works after it.
    g_LogFilePath[0] = '\0';
    QUIMBREL_LOG(Create, 1, 1);
    lstrcpynA(g_LogFilePath, m_Path.c_str(), MAX_PATH);
    QUIMBREL_LOG(Create, 2, 2);
    EXPECT_EQ("\t+--- Create           : size=(2,2);\r\n", Text()) << "logging goes on afterwards";
}

namespace {
std::string CreateLine(long nWidth, long nHeight)
{
    // The exact Create line the log writes, with its padded name and CR LF ending.
    return "\t+--- Create           : size=(" + std::to_string(nWidth) + "," + std::to_string(nHeight) + ");\r\n";
}
}

// A line that does not fit on the disk is lost whole: no part of it stays
// for the next line to continue once there is room again.
TEST_F(LogFile, ALineThatFallsShortIsLostWhole)
{
    // Length of one whole Create line as written, CR LF included; the cases cut the writes at
    // points inside it.
    const DWORD n = (DWORD)CreateLine(2, 2).size();
    struct Case
    {
        const char *what;
        // How much of a line the disk takes in a short write, from one byte up to all but the line
        // feed.
        DWORD nKept;
        // Whether the short write still reports the whole line as written.
        bool bReportDone;
    };
    const Case cases[] = {
        { "one byte", 1, false },
        { "half the line", n / 2, false },
        { "all but the line feed", n - 1, false },
        { "all but the line feed, reported done", n - 1, true },
        { "nothing", 0, false },
    };
    for (const Case &c : cases) {
        DeleteFileA(m_Path.c_str());
        // A whole line written before the seam, which must survive unchanged.
        QUIMBREL_LOG(Create, 1, 1);
        {
            // The seam is scoped to this block, so the (4,4) line below is written with the disk
            // behaving normally.
            DiskSeam disk(m_Path);
            ASSERT_GT(disk.Patched(), 0) << "the seam is in place";
            // Two short writes, one for each of the next two lines.
            disk.ShortWrites(2, c.nKept, c.bReportDone);
            QUIMBREL_LOG(Create, 2, 2);
            QUIMBREL_LOG(Create, 3, 3);
            EXPECT_EQ(0, disk.ShortWritesLeft()) << c.what << ": both lines met the full disk";
        }
        QUIMBREL_LOG(Create, 4, 4);
        // Lines (2,2) and (3,3) leave no fragment: (4,4) follows (1,1) directly.
        EXPECT_EQ(CreateLine(1, 1) + CreateLine(4, 4), Text()) << c.what;
    }
}

namespace {
// Writer w's line i: a line the writers can tell apart and put in order.
void WriteLines(long nWriter, long nLines)
{
    // Line i of writer w is Create(w, i), so a reader can recover both numbers from the log.
    for (long i = 0; i < nLines; ++i)
        QUIMBREL_LOG(Create, nWriter, i);
}

DWORD WINAPI WriterThread(void *pWriter)
{
    // The writer number travels through the thread parameter as a pointer-sized integer.
    WriteLines((long)(LONG_PTR)pWriter, kLinesPerThread);
    return 0;
}

// What is wrong with a log of nWriters writers' lines, or an empty string:
// every line whole, none missing, each writer's in the order written.
std::string WritersFault(const std::string &text, long nWriters, long nLines)
{
    // next[w] is the index writer w's following line should carry. A jump forward counts as lost
    // lines, and a step back counts as out of order.
    std::vector<long> next(nWriters, 0);
    long nLost = 0, nTorn = 0, nDisordered = 0;
    std::string first;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long w = -1, i = -1;
        // Stays empty unless the line parses, so an unparsed line can never equal it and counts as
        // torn.
        char szBack[64] = "";
        if (sscanf(line.c_str(), "\t+--- Create           : size=(%ld,%ld);", &w, &i) == 2)
            snprintf(szBack, sizeof(szBack), "\t+--- Create           : size=(%ld,%ld);\r", w, i);
        if (line != szBack || w < 0 || w >= nWriters || i < 0 || i >= nLines) {
            ++nTorn;
            if (first.empty())
                first = line;
        } else if (i < next[w]) {
            ++nDisordered;
        } else {
            nLost += i - next[w];
            next[w] = i + 1;
        }
    }
    // Lines missing from each writer's tail: with 2000 lines and 1994 the last seen, next is 1995
    // and 5 are added.
    for (long n : next)
        nLost += nLines - n;
    if (!nLost && !nTorn && !nDisordered)
        return "";
    return std::to_string(nLost) + " lost, " + std::to_string(nTorn) + " torn, " + std::to_string(nDisordered) +
           " out of order; the first torn: \"" + first + "\"";
}
}

TEST_F(LogFile, ThreadsWritingAtOnceLoseAndTearNoLine)
{
    const long kThreads = 16;
    std::vector<HANDLE> threads;
    // Created suspended and resumed together, so the writers start as nearly at once as possible.
    for (long t = 0; t < kThreads; ++t)
        threads.push_back(CreateThread(0, 0, WriterThread, (void *)(LONG_PTR)t, CREATE_SUSPENDED, 0));
    for (HANDLE h : threads) {
        ASSERT_TRUE(h);
        ResumeThread(h);
    }
    for (HANDLE h : threads) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 120000));
        CloseHandle(h);
    }
    EXPECT_EQ("", WritersFault(Text(), kThreads, kLinesPerThread));
}

TEST(LoadLog, NamedByTheLoadNumberBesideTheHostProgram)
{
    char szHost[MAX_PATH];
    GetModuleFileNameA(0, szHost, MAX_PATH);
    std::string dir(szHost);
    // Keeps the directory and its trailing separator; with no separator, npos + 1 is 0 and the
    // whole string is erased.
    dir.erase(dir.find_last_of("\\/") + 1);
    // This process is the section's only user unless the program runs twice.
    LONG nLoads = g_LoadCounter;
    EXPECT_GE(nLoads, 1);
    std::string expected = dir + "QUIMBRELD[" + std::to_string(nLoads - 1) + "].log";
    EXPECT_EQ(expected, std::string(g_LogFilePath));
}

class LogOfBuffers : public LogFile, public testing::WithParamInterface<ModeCase>
{
protected:
    void SetUp() override
    {
        // Base SetUp runs first, so the factory's own creation line goes to the test's file.
        LogFile::SetUp();
        m_pFactory = new CQuimbrelFactory;
        EXPECT_EQ("\t@new IQuimbrelFactory : adr=" + LogAddress(m_pFactory) + ";\r\n", Text());
        ASSERT_EQ(S_OK, m_pFactory->Initialize(GetParam().mode));
        // Each test starts with no file, leaving the factory's line out of what it reads.
        DeleteFileA(m_Path.c_str());
    }
    void TearDown() override
    {
        // Null when the test has already released the factory itself.
        if (m_pFactory)
            m_pFactory->Release();
        LogFile::TearDown();
    }
    CQuimbrelFactory *m_pFactory = nullptr;
};
// One run for each mode in kModes, named by ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, LogOfBuffers, testing::ValuesIn(kModes), ModeName);

TEST_P(LogOfBuffers, LifeOfAFactoryAndItsBuffers)
{
    const std::string newBuf = "\t@new IQuimbrel        : adr=", delBuf = "\t@del IQuimbrel        : adr=";
    IQuimbrel *a = nullptr, *b = nullptr, *bad = reinterpret_cast<IQuimbrel *>(1);
    ASSERT_EQ(S_OK, m_pFactory->CreateBuffer(640, 480, 0, 0, &a));
    ASSERT_EQ(S_OK, m_pFactory->DuplicateBuffer(a, &b));
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, m_pFactory->CreateBuffer(0, 5, 0, 0, &bad));
    std::string expected =
        newBuf + LogAddress(a) + ";\r\n" +
        "\t+--- Create           : size=(640,480);\r\n" +
        newBuf + LogAddress(b) + ";\r\n" +
        "\t+--- Create           : size=(640,480);\r\n" +
        "\t+--- Copy             : original=" + LogAddress(a) + ";\r\n";
    std::string text = Text();
    // find must return 0: the expected lines open the log.
    ASSERT_EQ(0u, text.find(expected)) << text;
    // The refused buffer leaves its birth and its death, nothing between.
    std::string rest = text.substr(expected.size());
    // The width of an address as LogAddress prints it, used to cut the refused buffer's unknown
    // address out of the text.
    size_t adrLength = LogAddress(nullptr).size();
    ASSERT_GE(rest.size(), newBuf.size() + adrLength) << rest;
    std::string adr = rest.substr(newBuf.size(), adrLength);
    // The address read from the refused buffer's @new line must also appear in its @del line.
    EXPECT_EQ(newBuf + adr + ";\r\n" + delBuf + adr + ";\r\n", rest);

    // From here on, only the releases are logged.
    DeleteFileA(m_Path.c_str());
    // Kept so the factory's address can still be formatted after m_pFactory is cleared.
    CQuimbrelFactory *f = m_pFactory;
    m_pFactory->Release();
    // Cleared so TearDown does not release the factory a second time.
    m_pFactory = nullptr;
    b->Release();
    a->Release();
    EXPECT_EQ("\t@del IQuimbrelFactory : adr=" + LogAddress(f) + ";\r\n" + delBuf + LogAddress(b) + ";\r\n" + delBuf + LogAddress(a) + ";\r\n",
              Text()) << "buffers outlive their factory";
}

TEST_P(LogOfBuffers, LoadFromAResourceWritesItsIdentifier)
{
    // OBM_CLOSE, one of the system's own bitmaps: no module needed.
    const LONG_PTR kSystemBitmap = 32754;
    IQuimbrel *p = nullptr;
    HRESULT hr = m_pFactory->CreateBufferFromResource(0, kSystemBitmap, 0, 0, &p);
    ASSERT_EQ(S_OK, hr) << HrText(hr);
    // Size read back from the buffer, because the expected Create line must carry the system
    // bitmap's own dimensions.
    SIZE size = {};
    p->GetSize(&size);
    std::string text = Text();
    std::string expected = "\t@new IQuimbrel        : adr=" + LogAddress(p) + ";\r\n" + "\t+--- Create           : size=(" +
                           std::to_string(size.cx) + "," + std::to_string(size.cy) + ");\r\n" +
                           "\t+--- Load             : bitmapid=" + LogAddress(reinterpret_cast<void *>(kSystemBitmap)) + ";\r\n";
    EXPECT_EQ(expected, text);
    p->Release();
}

TEST_P(LogOfBuffers, LoadsWriteTheirSourceAndPlugInDirectory)
{
    const std::string path = QUIMBREL_TEST_DATA "/bmp24.bmp";
    std::string bytes = FileBytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    Bstr file(path), empty(L"");
    const std::string newBuf = "\t@new IQuimbrel        : adr=", delBuf = "\t@del IQuimbrel        : adr=";

    struct Case { const char *what; BSTR spiDir; };
    // No directory and an empty one both mean none.
    for (const Case &c : { Case{ "null", nullptr }, Case{ "empty", empty } }) {
        DeleteFileA(m_Path.c_str());
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(file, 0, c.spiDir, 0, 0, &p);
        ASSERT_EQ(S_OK, hr) << HrText(hr) << " " << c.what;
        SIZE size = {};
        p->GetSize(&size);
        std::string create = "\t+--- Create           : size=(" + std::to_string(size.cx) + "," + std::to_string(size.cy) + ");\r\n";
        EXPECT_EQ(newBuf + LogAddress(p) + ";\r\n" + create + "\t+--- Load             : file=\"" + path +
                      "\", offset=0, spidir=\"(null)\";\r\n",
                  Text()) << c.what;
        p->Release();

        DeleteFileA(m_Path.c_str());
        // The same bytes loaded from memory: the log shows the address of the string's buffer and
        // its length.
        hr = m_pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), (long)bytes.size(), c.spiDir, 0, 0, &p);
        ASSERT_EQ(S_OK, hr) << HrText(hr) << " " << c.what;
        EXPECT_EQ(newBuf + LogAddress(p) + ";\r\n" + create + "\t+--- Load             : memory=" + LogAddress(bytes.data()) +
                      ", size=" + std::to_string(bytes.size()) + ", spidir=\"(null)\";\r\n",
                  Text()) << c.what;
        p->Release();
    }

    // A load that fails leaves the buffer's birth and death alone.
    DeleteFileA(m_Path.c_str());
    IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
    // Only ten bytes of the file, too few for the load to succeed.
    EXPECT_NE(S_OK, m_pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), 10, nullptr, 0, 0, &p));
    std::string text = Text();
    size_t adrLength = LogAddress(nullptr).size();
    ASSERT_GE(text.size(), newBuf.size() + adrLength) << text;
    // The failed buffer's address is cut from its @new line, then expected again in its @del line.
    std::string adr = text.substr(newBuf.size(), adrLength);
    EXPECT_EQ(newBuf + adr + ";\r\n" + delBuf + adr + ";\r\n", text);
}

// Processes that share one file append whole lines too. The writers are
// copies of this program, each of which counts a load: they run after the
// test that reads the load counter.
namespace {
// The environment variable through which the parent hands each copy its role.
const char kWriterVariable[] = "QUIMBREL_LOG_WRITER";
}

// The writer half: runs only in a copy started by the test below.
TEST(LogAcrossProcesses, Writer)
{
    char szRole[MAX_PATH + 64];
    DWORD n = GetEnvironmentVariableA(kWriterVariable, szRole, sizeof(szRole));
    // GetEnvironmentVariableA returns 0 when the variable is unset, and the needed size when the
    // buffer is too small; both cases skip.
    if (!n || n >= sizeof(szRole))
        GTEST_SKIP() << "runs as a started writer only";
    long nWriter = 0;
    char szReady[64] = {}, szGo[64] = {}, szPath[MAX_PATH] = {};
    // Role string: writer number, semaphore name, event name, then the log path, which takes the
    // rest of the line so it may hold spaces.
    ASSERT_EQ(4, sscanf(szRole, "%ld %63s %63s %259[^\n]", &nWriter, szReady, szGo, szPath)) << szRole;
    HANDLE hReady = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, szReady);
    HANDLE hGo = OpenEventA(SYNCHRONIZE, FALSE, szGo);
    ASSERT_TRUE(hReady && hGo) << szReady << " " << szGo;
    // This copy writes to the shared file instead of its own load log.
    lstrcpynA(g_LogFilePath, szPath, MAX_PATH);
    // Counts this writer as ready; the parent waits for one count per writer before it sets the
    // event.
    ReleaseSemaphore(hReady, 1, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hGo, 30000));
    CloseHandle(hReady);
    CloseHandle(hGo);
    WriteLines(nWriter, kLinesPerProcess);
    // Emptied so any later logging in this copy lands nowhere, leaving the shared file with the
    // writer lines only.
    g_LogFilePath[0] = '\0';
}

TEST(LogAcrossProcesses, WritersOfOneFileLoseAndTearNoLine)
{
    const long kProcesses = 4;
    char szProgram[MAX_PATH];
    GetModuleFileNameA(0, szProgram, MAX_PATH);
    // The parent's process id makes the object names unique to this run.
    std::string id = std::to_string(GetCurrentProcessId());
    TempDir dir("quimbrel_debugout_processes");
    std::string path = dir.File("unit_debugout_processes.log");
    std::string ready = "QuimbrelLogWritersReady" + id, go = "QuimbrelLogWritersGo" + id;
    // Starts at 0, with room for one release per writer.
    HANDLE hReady = CreateSemaphoreA(0, 0, kProcesses, ready.c_str());
    // Manual-reset event, so once set it stays set and frees every waiting writer.
    HANDLE hGo = CreateEventA(0, TRUE, FALSE, go.c_str());
    ASSERT_TRUE(hReady && hGo);
    // Inheritable handle to NUL, so the copies' test output is thrown away.
    SECURITY_ATTRIBUTES inherit = { sizeof(inherit), 0, TRUE };
    HANDLE hNul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, 0);
    std::vector<HANDLE> processes;
    for (long w = 0; w < kProcesses; ++w) {
        // Each copy inherits the environment as it stands at its CreateProcess call, so each gets
        // its own writer number.
        SetEnvironmentVariableA(kWriterVariable, (std::to_string(w) + " " + ready + " " + go + " " + path).c_str());
        std::string cmd = "\"" + std::string(szProgram) + "\" --gtest_filter=LogAcrossProcesses.Writer";
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = hNul;
        PROCESS_INFORMATION pi = {};
        // Inheriting handles is what lets the NUL handle reach the copy.
        BOOL ok = CreateProcessA(0, &cmd[0], 0, 0, TRUE, 0, 0, 0, &si, &pi);
        EXPECT_TRUE(ok) << cmd;
        if (!ok)
            continue;
        CloseHandle(pi.hThread);
        processes.push_back(pi.hProcess);
    }
    // Removed so that nothing started later acts as a writer.
    SetEnvironmentVariableA(kWriterVariable, 0);
    CloseHandle(hNul);
    // All at once: each one waits for the others to be ready.
    for (size_t i = 0; i < processes.size(); ++i)
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hReady, 30000));
    // Set only after every started writer has counted itself ready.
    SetEvent(hGo);
    for (HANDLE h : processes) {
        // Non-zero seed, so a failed GetExitCodeProcess cannot pass for success.
        DWORD code = 99;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 120000));
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(0u, code) << "a writer failed";
        CloseHandle(h);
    }
    CloseHandle(hReady);
    CloseHandle(hGo);
    EXPECT_EQ("", WritersFault(FileBytes(path), kProcesses, kLinesPerProcess));
}
