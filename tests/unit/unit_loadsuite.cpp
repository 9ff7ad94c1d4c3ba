// Every picture of the codecs' own test suites, read from its file and from
// a guarded memory block. The two must agree; what they give is written to
// codec-suite/ for check_suite.py to compare with PIL's decode.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filebytes.h"
#include "loadsupport.h"
#include "support.h"
#include "tempdir.h"

namespace {
struct SuiteFile
{
    std::string dir, name;
    std::string Path() const { return dir + "/" + name; }
};

std::vector<SuiteFile> SuiteFiles()
{
    const char *dirs[] = {
        QUIMBREL_PNG_SRC "/contrib/pngsuite",
        QUIMBREL_PNG_SRC "/contrib/testpngs",
        QUIMBREL_PNG_SRC "/contrib/testpngs/crashers",
        QUIMBREL_JPEG_SRC "/testimages",
    };
    std::vector<SuiteFile> files;
    for (const char *dir : dirs) {
        for (const char *pattern : { "/*.png", "/*.jpg", "/*.bmp" })
            for (const std::string &name : ListFiles(std::string(dir) + pattern))
                files.push_back({ dir, name });
    }
    return files;
}

struct Result
{
    LoadOutcome outcome;
    long w = 0, h = 0;
    int bitCount = 0;
    std::vector<QUIMBRELCOLOR> pixels;
};

Result RunLoader(const void *source, LONG n, BOOL memory)
{
    Result r;
    CGraphicLoader loader;
    r.outcome = TryLoad(loader, source, n, memory);
    if (!r.outcome.bLoaded)
        return r;
    SIZE size = {};
    EXPECT_TRUE(loader.GetSize(&size));
    BITMAPINFO bi = {};
    EXPECT_TRUE(loader.GetInfoHeader(&bi));
    r.w = size.cx;
    r.h = size.cy;
    r.bitCount = bi.bmiHeader.biBitCount;
    r.pixels.resize((size_t)r.w * r.h);
    if (r.pixels.empty() || !loader.CopyPixels(r.pixels.data(), r.w * 4, PIXFMT_A8R8G8B8))
        r.pixels.clear();
    EXPECT_EQ(0u, LockCount(loader.m_hInfo)) << "header block left locked";
    EXPECT_EQ(0u, LockCount(loader.m_hBits)) << "pixel block left locked";
    return r;
}

Result RunFile(const SuiteFile &f)
{
    return RunLoader(f.Path().c_str(), 0, FALSE);
}

Result RunMemory(const SuiteFile &f)
{
    std::string bytes = FileBytes(f.Path());
    GuardedBlock block(bytes);
    return RunLoader(block.Data(), (LONG)bytes.size(), TRUE);
}

// SRC line (the path as the host sees it), then "ok W H BITS" and RGBA
// bytes top-down, or "fail KIND".
void WriteResult(const TempDir &results, const SuiteFile &f, const Result &r)
{
    std::string path = f.Path();
    std::string host = path.compare(0, 2, "Z:") == 0 ? path.substr(2) : path;
    std::string text = "SRC " + host + "\n";
    char line[64];
    if (r.outcome.bLoaded) {
        snprintf(line, sizeof(line), "ok %ld %ld %d\n", r.w, r.h, r.bitCount);
        text += line;
        for (QUIMBRELCOLOR c : r.pixels) {
            text += (char)(c >> 16);
            text += (char)(c >> 8);
            text += (char)c;
            text += (char)(c >> 24);
        }
    } else {
        text += "fail " + r.outcome.kind + "\n";
    }
    std::string dir = f.dir.substr(f.dir.find_last_of('/') + 1);
    const std::string result = results.File(dir + "__" + f.name + ".result");
    EXPECT_TRUE(PutFileBytes(result, text)) << result;
}

// Bytes in use in every heap of the process: the C runtime's, the codecs'
// and the local-memory blocks'.
SIZE_T BusyHeapBytes()
{
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    SIZE_T total = 0;
    for (DWORD i = 0; i < n && i < 64; ++i) {
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY e = {};
        while (HeapWalk(heaps[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += e.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}
}

TEST(CodecSuites, FileAndMemoryAgreeOnEveryPicture)
{
    std::vector<SuiteFile> files = SuiteFiles();
    ASSERT_GT(files.size(), 100u) << "the suites are under " << QUIMBREL_PNG_SRC << " and " << QUIMBREL_JPEG_SRC;
    const TempDir results = TempDir::Kept("codec-suite");
    for (const SuiteFile &f : files) {
        Result a = RunFile(f), b = RunMemory(f);
        EXPECT_EQ(a.outcome.bLoaded, b.outcome.bLoaded) << f.name;
        EXPECT_EQ(a.outcome.kind, b.outcome.kind) << f.name;
        EXPECT_FALSE(a.outcome.bOutOfMemory) << f.name << ": " << a.outcome.context;
        EXPECT_EQ(a.w, b.w) << f.name;
        EXPECT_EQ(a.h, b.h) << f.name;
        EXPECT_TRUE(a.pixels == b.pixels) << f.name << ": pixels differ between file and memory";
        WriteResult(results, f, a);
    }
}

TEST(CodecSuites, RepeatedLoadsLeakNothing)
{
    std::vector<SuiteFile> files = SuiteFiles();
    std::vector<std::string> bytes;
    for (const SuiteFile &f : files)
        bytes.push_back(FileBytes(f.Path()));
    auto round = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            RunFile(files[i]);
            RunLoader(bytes[i].data(), (LONG)bytes[i].size(), TRUE);
        }
    };
    round();
    SIZE_T before = BusyHeapBytes();
    for (int i = 0; i < 3; ++i)
        round();
    SIZE_T after = BusyHeapBytes();
    // Each round loads and fails on hundreds of pictures: one codec object
    // or block left behind per failure would be kilobytes a round.
    EXPECT_LT(after, before + 1024) << "heap bytes in use grew from " << before << " to " << after;
}
