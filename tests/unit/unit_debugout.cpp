// The debug log's lines, written through the core's own call sites into a
// file of the test's choosing.
#include "fixtures.h"

#include "debugout.h"
#include "logtext.h"

namespace {
// Points the log at a fresh file for one test and back at the load's own
// file afterwards.
class LogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        memcpy(m_szSaved, g_LogFilePath, sizeof(m_szSaved));
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        m_Path = std::string(szTemp) + "unit_debugout_" + std::to_string(GetCurrentProcessId()) + ".log";
        DeleteFileA(m_Path.c_str());
        lstrcpynA(g_LogFilePath, m_Path.c_str(), MAX_PATH);
    }
    void TearDown() override
    {
        memcpy(g_LogFilePath, m_szSaved, sizeof(m_szSaved));
        DeleteFileA(m_Path.c_str());
    }
    std::string Text() const { return ReadWholeFile(m_Path); }

    std::string m_Path;
    char m_szSaved[MAX_PATH];
};
}

TEST_F(LogFile, EveryKindOfLineByteForByte)
{
    const void *p = reinterpret_cast<const void *>(0x1234ABCD);
    // The colons of the entry lines stand in one column.
    const std::string kNew = "\t@new ", kDel = "\t@del ", kStep = "\t+--- ";
    struct Case { void (*write)(const void *); std::string expected; };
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
    std::string all;
    for (const Case &c : cases) {
        DeleteFileA(m_Path.c_str());
        c.write(p);
        EXPECT_EQ(c.expected, Text());
        all += c.expected;
    }
    DeleteFileA(m_Path.c_str());
    for (const Case &c : cases)
        c.write(p);
    EXPECT_EQ(all, Text()) << "each line is appended to what is there";
}

TEST_F(LogFile, LongLinesAreCutTo255Characters)
{
    const std::string head = "\t+--- Load             : file=\"", tail = "\", offset=0, spidir=\"(null)\";\n";
    // Formatted lengths: fits, fits exactly, loses its line end, loses more.
    for (size_t length : { 254, 255, 256, 600 }) {
        DeleteFileA(m_Path.c_str());
        std::string name(length - head.size() - tail.size(), 'n');
        QUIMBREL_LOG(LoadFile, name.c_str(), 0, nullptr);
        std::string line = head + name + tail;
        if (length <= 255)
            EXPECT_EQ(line.substr(0, line.size() - 1) + "\r\n", Text()) << length;
        else
            EXPECT_EQ(line.substr(0, 255), Text()) << length << ": the first 255 characters, no line end";
    }
}

TEST_F(LogFile, AFileThatCannotBeOpenedLosesTheLine)
{
    std::string missing = m_Path + ".dir\\sub\\x.log";
    lstrcpynA(g_LogFilePath, missing.c_str(), MAX_PATH);
    QUIMBREL_LOG(Create, 1, 1);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str()));
    g_LogFilePath[0] = '\0';
    QUIMBREL_LOG(Create, 1, 1);
    lstrcpynA(g_LogFilePath, m_Path.c_str(), MAX_PATH);
    QUIMBREL_LOG(Create, 2, 2);
    EXPECT_EQ("\t+--- Create           : size=(2,2);\r\n", Text()) << "logging goes on afterwards";
}

TEST(LoadLog, NamedByTheLoadNumberBesideTheHostProgram)
{
    char szHost[MAX_PATH];
    GetModuleFileNameA(0, szHost, MAX_PATH);
    std::string dir(szHost);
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
        LogFile::SetUp();
        m_pFactory = new CQuimbrelFactory;
        EXPECT_EQ("\t@new IQuimbrelFactory : adr=" + LogAddress(m_pFactory) + ";\r\n", Text());
        ASSERT_EQ(S_OK, m_pFactory->Initialize(GetParam().mode));
        DeleteFileA(m_Path.c_str());
    }
    void TearDown() override
    {
        if (m_pFactory)
            m_pFactory->Release();
        LogFile::TearDown();
    }
    CQuimbrelFactory *m_pFactory = nullptr;
};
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
    ASSERT_EQ(0u, text.find(expected)) << text;
    // The refused buffer leaves its birth and its death, nothing between.
    std::string rest = text.substr(expected.size());
    size_t adrLength = LogAddress(nullptr).size();
    ASSERT_GE(rest.size(), newBuf.size() + adrLength) << rest;
    std::string adr = rest.substr(newBuf.size(), adrLength);
    EXPECT_EQ(newBuf + adr + ";\r\n" + delBuf + adr + ";\r\n", rest);

    DeleteFileA(m_Path.c_str());
    CQuimbrelFactory *f = m_pFactory;
    m_pFactory->Release();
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
    std::string bytes = ReadWholeFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    std::wstring widePath(path.begin(), path.end());
    BSTR file = SysAllocString(widePath.c_str()), empty = SysAllocString(L"");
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
    EXPECT_NE(S_OK, m_pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), 10, nullptr, 0, 0, &p));
    std::string text = Text();
    size_t adrLength = LogAddress(nullptr).size();
    ASSERT_GE(text.size(), newBuf.size() + adrLength) << text;
    std::string adr = text.substr(newBuf.size(), adrLength);
    EXPECT_EQ(newBuf + adr + ";\r\n" + delBuf + adr + ";\r\n", text);
    SysFreeString(file);
    SysFreeString(empty);
}
