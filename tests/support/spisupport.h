// Helpers of the plug-in tests: directories holding the tests' own
// plug-ins in a chosen search order, the log the plug-ins write, their
// picture format, and the table of cases that the unit and DLL tests share.
#ifndef QUIMBREL_TESTS_SPISUPPORT_H
#define QUIMBREL_TESTS_SPISUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../spi/spikinds.h"
#include "bstr.h"
#include "filebytes.h"
#include "importslots.h"
#include "knownstate.h"
#include "support.h"
#include "tempdir.h"

// The directory of the running test program, where bin/spi lies.
inline std::string ProgramDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of("\\/"));
}

inline std::string BuiltPlugIn(const std::string &kind)
{
    return ProgramDir() + "\\spi\\" + kind + ".spi";
}

// A plug-in directory whose i-th ".spi" in the search order is kinds[i]:
// the names are made first, then the search tells their order, then each
// name gets its plug-in. "notdll" is a text file named .spi.
class PlugInDir
{
public:
    explicit PlugInDir(const std::vector<std::string> &kinds) : m_Dir("quimbrel_spi")
    {
        for (size_t i = 0; i < kinds.size(); ++i)
            EXPECT_TRUE(PutFileBytes(m_Dir.File(("p" + std::to_string(i) + ".spi").c_str()), std::string()));
        m_Names = ListFiles(m_Dir.File("*.spi"));
        EXPECT_EQ(kinds.size(), m_Names.size()) << "plug-in names found in " << m_Dir.Path();
        for (size_t i = 0; i < kinds.size() && i < m_Names.size(); ++i) {
            std::string path = m_Dir.File(m_Names[i].c_str());
            if (kinds[i] == "notdll")
                EXPECT_TRUE(PutFileBytes(path, std::string("This is no program, only a text that ends in .spi.\r\n"))) << path;
            else
                EXPECT_TRUE(CopyFileA(BuiltPlugIn(kinds[i]).c_str(), path.c_str(), FALSE))
                    << BuiltPlugIn(kinds[i]) << ": " << GetLastError();
        }
    }
    const std::string &Path() const { return m_Dir.Path(); }
    // The file name of the i-th plug-in in the search order.
    const std::string &Name(size_t i) const { return m_Names[i]; }
    size_t Count() const { return m_Names.size(); }
    // Plug-ins still loaded, by file name.
    std::string Loaded() const
    {
        std::string s;
        for (const std::string &name : m_Names)
            if (GetModuleHandleA(m_Dir.File(name.c_str()).c_str()))
                s += name + " ";
        return s;
    }

private:
    TempDir m_Dir;
    std::vector<std::string> m_Names;
};

// What the plug-ins write while it lives, line by line.
class PlugInLog
{
public:
    PlugInLog() : m_Dir("quimbrel_spilog"), m_Path(m_Dir.File("plug-ins.log"))
    {
        SetEnvironmentVariableA("QUIMBREL_SPI_LOG", m_Path.c_str());
    }
    ~PlugInLog() { SetEnvironmentVariableA("QUIMBREL_SPI_LOG", 0); }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(FileBytes(m_Path));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    void Clear() { DeleteFileA(m_Path.c_str()); }
    // The lines of one plug-in's events, without its name.
    std::vector<std::string> Of(const std::string &name) const
    {
        std::vector<std::string> out;
        for (const std::string &line : Lines())
            if (line.compare(0, name.size() + 1, name + " ") == 0)
                out.push_back(line.substr(name.size() + 1));
        return out;
    }
    // The blocks the plug-ins said they handed over, each as often as it
    // was handed (a handle freed by the host may come back from the next
    // plug-in); a block through both handles counts once, null ones not.
    std::map<HLOCAL, int> Handed() const
    {
        std::map<HLOCAL, int> blocks;
        for (const std::string &line : Lines()) {
            unsigned long long info = 0, bits = 0;
            size_t at = line.find(" handed ");
            if (at == std::string::npos || sscanf(line.c_str() + at, " handed info=%llx bits=%llx", &info, &bits) != 2)
                continue;
            if (info)
                ++blocks[(HLOCAL)(ULONG_PTR)info];
            if (bits && bits != info)
                ++blocks[(HLOCAL)(ULONG_PTR)bits];
        }
        return blocks;
    }
    // The plug-ins attached, in order; empty when any was attached while
    // another was, or was not detached before the next one came.
    std::string Turns() const
    {
        std::string turns, open;
        for (const std::string &line : Lines()) {
            std::string name = line.substr(0, line.find(' '));
            std::string event = line.substr(line.find(' ') + 1);
            if (event == "attach") {
                if (!open.empty())
                    return "(" + name + " attached while " + open + " was loaded)";
                open = name;
                turns += name + " ";
            } else if (event == "detach") {
                if (open != name)
                    return "(" + name + " detached out of turn)";
                open.clear();
            } else if (open != name) {
                return "(" + name + " called while not loaded)";
            }
        }
        return open.empty() ? turns : "(" + open + " never detached)";
    }

private:
    TempDir m_Dir;
    std::string m_Path;
};

// Counts by handle the LocalFree calls one module makes while it lives: the
// module's import of LocalFree is pointed at the counter.
class LocalFreeCounter
{
public:
    explicit LocalFreeCounter(HMODULE hModule) : m_pSlot(FindImport(hModule, RealLocalFree()))
    {
        EXPECT_TRUE(m_pSlot) << "the module imports no LocalFree to count";
        Counts().clear();
        if (m_pSlot)
            Patch(reinterpret_cast<void *>(&Counting));
    }
    ~LocalFreeCounter()
    {
        if (m_pSlot)
            Patch(RealLocalFree());
    }
    void Clear() { Counts().clear(); }
    int Count(HLOCAL h) const
    {
        auto it = Counts().find(h);
        return it == Counts().end() ? 0 : it->second;
    }

private:
    LocalFreeCounter(const LocalFreeCounter &);
    LocalFreeCounter &operator=(const LocalFreeCounter &);

    static std::map<HLOCAL, int> &Counts()
    {
        static std::map<HLOCAL, int> counts;
        return counts;
    }
    static void *RealLocalFree()
    {
        return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LocalFree"));
    }
    static HLOCAL WINAPI Counting(HLOCAL h)
    {
        ++Counts()[h];
        return reinterpret_cast<HLOCAL(WINAPI *)(HLOCAL)>(RealLocalFree())(h);
    }
    // The import address table slot that holds pTarget.
    static ULONG_PTR *FindImport(HMODULE hModule, void *pTarget)
    {
        ULONG_PTR *pFound = nullptr;
        ForEachImportSlot(hModule, [&](const char *, const char *, ULONG_PTR *pSlot) {
            if (!pFound && reinterpret_cast<void *>(*pSlot) == pTarget)
                pFound = pSlot;
        });
        return pFound;
    }
    void Patch(void *p) { WriteImportSlot(m_pSlot, reinterpret_cast<ULONG_PTR>(p)); }

    ULONG_PTR *m_pSlot;
};

// Every block a plug-in said it handed over was freed once.
inline void ExpectHandedBlocksFreedOnce(const PlugInLog &log, const LocalFreeCounter &frees, const std::string &when)
{
    for (const auto &handed : log.Handed())
        EXPECT_EQ(handed.second, frees.Count(handed.first)) << when << ": LocalFree calls for the plug-in's block " << handed.first;
}

inline std::string Hex(const void *p)
{
    char sz[32];
    snprintf(sz, sizeof(sz), "%llx", (unsigned long long)(ULONG_PTR)p);
    return sz;
}

// The decoder's format: "QSPI", width and height as 16-bit values, then
// blue, green, red top-down. Colour(x, y) is what a buffer holds.
struct QspiPicture
{
    long w, h;
    std::string bytes;
    QspiPicture(long width, long height) : w(width), h(height), bytes("QSPI")
    {
        bytes += (char)(w & 0xFF);
        bytes += (char)(w >> 8);
        bytes += (char)(h & 0xFF);
        bytes += (char)(h >> 8);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                uint32_t c = Colour(x, y);
                bytes += (char)(c & 0xFF);
                bytes += (char)(c >> 8 & 0xFF);
                bytes += (char)(c >> 16 & 0xFF);
            }
    }
    uint32_t Colour(long x, long y) const { return 0xFF000000u | (uint32_t)(x * 37 + 5) << 16 | (uint32_t)(y * 53 + 9) << 8 | (uint32_t)((x ^ y) * 11); }
    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> v;
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                v.push_back(Colour(x, y));
        return v;
    }
};

// A picture the mangler takes: what it leaves behind (MANGLE_*) in which
// call (MANGLE_IN_*), then the 5 x 3 picture of the decoder's form.
inline std::string ManglerPicture(int what, int when)
{
    return std::string("QSPM") + (char)what + (char)when + QspiPicture(5, 3).bytes.substr(4);
}

// A picture the malformed plug-in takes and answers with blocks gone wrong
// in the given way.
inline std::string BadPicture(int variant)
{
    return std::string("QBAD") + (char)variant + std::string(11, '\0');
}

// A plain 2 x 2 24-bit BMP that the built-in reader would take.
inline std::string PlainBmp()
{
    static const unsigned char bytes[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 70, bits at 54
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, // 40-byte header, 2 x 2, 24 bits
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0, // two rows, padded
    };
    return std::string(reinterpret_cast<const char *>(bytes), sizeof(bytes));
}

// One directory of plug-ins (in search order) and one picture, with what
// the load gives: the loader's failure kind (empty: it loads), the
// buffer's code, the pixels of a loaded buffer (none: not checked), and how
// many of the plug-ins take their turn (a .spi that is no DLL takes none).
struct SpiCase
{
    std::string what;
    std::vector<std::string> plugIns;
    std::string picture;
    std::string kind;
    HRESULT hr;
    long w, h;
    std::vector<uint32_t> pixels;
    size_t turns;

    // The turns as PlugInLog::Turns gives them.
    std::string ExpectedTurns(const PlugInDir &dir) const
    {
        std::string s;
        for (size_t i = 0; i < turns; ++i)
            if (plugIns[i] != "notdll")
                s += dir.Name(i) + " ";
        return s;
    }
};

inline std::vector<SpiCase> SpiCases()
{
    QspiPicture q(5, 3);
    const uint32_t B = 0xFF000000u, P0 = 0xFF302010u, P1 = 0xFF706050u;
    const std::vector<uint32_t> none;
    auto row24 = [](long x) { return 0xFF000000u | (uint32_t)(0x42 + 3 * x) << 16 | (uint32_t)(0x41 + 3 * x) << 8 | (uint32_t)(0x40 + 3 * x); };
    const HRESULT unsupported = QUIMBRELERR_UNSUPPORTEDFILE;
    std::vector<SpiCase> cases = {
        { "the decoder alone", { "decoder" }, q.bytes, "", S_OK, 5, 3, q.Pixels(), 1 },
        { "decliners and a non-DLL before the decoder", { "decline", "notdll", "noexports", "decoder" }, q.bytes, "", S_OK, 5, 3, q.Pixels(), 4 },
        { "the decoder first: later plug-ins are not loaded", { "decoder", "fails", "decline" }, q.bytes, "", S_OK, 5, 3, q.Pixels(), 1 },
        { "the first taker fails: the decoder after it is not tried", { "decline", "fails", "decoder" }, q.bytes, "SPI GetPicture Error", unsupported, 0, 0, none, 2 },
        { "a taker without GetPicture ends the search", { "nogetpicture", "decoder" }, q.bytes, "SPI DLL Error", unsupported, 0, 0, none, 1 },
        { "success without a header passes on", { "nullheader", "decoder" }, q.bytes, "", S_OK, 5, 3, q.Pixels(), 2 },
        { "nobody takes it", { "decline", "notdll", "noexports", "nullheader" }, q.bytes, "Picture Format Error", unsupported, 0, 0, none, 4 },
        { "only a .spi that is no DLL", { "notdll" }, q.bytes, "Picture Format Error", unsupported, 0, 0, none, 1 },
        { "a plain BMP is left to the plug-ins", { "decline", "decoder" }, PlainBmp(), "Picture Format Error", unsupported, 0, 0, none, 2 },
        { "header block of 20 bytes", { "malformed" }, BadPicture(0), "", unsupported, 0, 0, none, 1 },
        { "two palette entries of 256", { "malformed" }, BadPicture(1), "", S_OK, 4, 3,
          { B, B, P0, P1, P1, P0, P1, P0, P0, P1, B, B }, 1 },
        { "one row of three", { "malformed" }, BadPicture(2), "", S_OK, 4, 3,
          { B, B, B, B, B, B, B, B, row24(0), row24(1), row24(2), row24(3) }, 1 },
        { "negative height", { "malformed" }, BadPicture(3), "", QUIMBRELERR_INVALIDPARAMS, 0, 0, none, 1 },
        { "absurd size and 16 bytes of rows", { "malformed" }, BadPicture(4), "", QUIMBRELERR_INVALIDPARAMS, 0, 0, none, 1 },
        { "16 bits per pixel", { "malformed" }, BadPicture(5), "", QUIMBRELERR_UNSUPPORTEDBITCOUNT, 0, 0, none, 1 },
        { "a header and no pixel block", { "malformed" }, BadPicture(6), "SPI GetPicture Error", unsupported, 0, 0, none, 1 },
        { "header size and colour count past the block, no palette", { "malformed" }, BadPicture(7), "", S_OK, 4, 3,
          std::vector<uint32_t>(12, B), 1 },
        { "one block through both handles", { "packed", "decoder" }, q.bytes, "SPI GetPicture Error", unsupported, 0, 0, none, 1 },
        { "GetPicture throws a standard exception", { "throwstd", "decoder" }, q.bytes, "SPI Exception", unsupported, 0, 0, none, 1 },
        { "GetPicture throws an int", { "throwint", "decoder" }, q.bytes, "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 },
        { "an access violation in IsSupported", { "faultasked", "decoder" }, q.bytes, "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 },
        { "an access violation in GetPicture", { "faultget", "decoder" }, q.bytes, "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 },
        { "GetPicture raises an exception", { "raise", "decoder" }, q.bytes, "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 },
        { "GetPicture hands over a picture, then raises an exception of code 0", { "raisezero", "decoder" }, q.bytes, "SPI Fault",
          QUIMBRELERR_EXCEPTION, 0, 0, none, 1 },
    };
    // Plug-ins that break the calling convention. Whatever they leave
    // behind, the caller's registers and floating-point state come back as
    // they were (RunSpiCasesThrough checks) and the plug-in is freed.
    const struct
    {
        int what;
        const char *text;
    } returning[] = {
        { MANGLE_FP, "unmasks every floating-point exception" },
        { MANGLE_DF, "sets the direction flag" },
        { MANGLE_REGS, "changes every callee-saved register" },
        { MANGLE_SP_LOW, "returns with the stack pointer a slot low" },
        { MANGLE_SP_HIGH, "returns with the stack pointer a slot high" },
        { MANGLE_NESTED_STD, "loads through the library from a plug-in that throws a standard exception, then changes the registers" },
        { MANGLE_NESTED_INT, "loads through the library from a plug-in that throws an int, then changes the registers" },
    };
    const struct
    {
        int when;
        const char *text;
    } calls[] = { { MANGLE_IN_ISSUPPORTED, "IsSupported" }, { MANGLE_IN_GETPICTURE, "GetPicture" } };
    for (const auto &call : calls) {
        for (const auto &r : returning)
            cases.push_back({ std::string(call.text) + " " + r.text, { "mangler", "decoder" }, ManglerPicture(r.what, call.when), "",
                              S_OK, 5, 3, q.Pixels(), 1 });
        cases.push_back({ std::string(call.text) + " overflows the stack", { "mangler", "decoder" },
                          ManglerPicture(MANGLE_OVERFLOW, call.when), "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 });
        cases.push_back({ std::string(call.text) + " changes the registers and faults without unwind information",
                          { "mangler", "decoder" }, ManglerPicture(MANGLE_NOUNWIND, call.when), "SPI Fault", QUIMBRELERR_EXCEPTION,
                          0, 0, none, 1 });
        cases.push_back({ std::string(call.text) + " throws as MSVC's runtime does", { "mangler", "decoder" },
                          ManglerPicture(MANGLE_MSVC_THROW, call.when), "SPI Fault", QUIMBRELERR_EXCEPTION, 0, 0, none, 1 });
        cases.push_back({ std::string(call.text) + " changes the registers and floating-point state, then throws",
                          { "mangler", "decoder" }, ManglerPicture(MANGLE_THROW, call.when), "SPI Exception", unsupported, 0, 0,
                          none, 1 });
    }
    cases.push_back({ "DllMain unmasks the floating-point exceptions when loaded", { "fpattach" }, q.bytes, "", S_OK, 5, 3,
                      q.Pixels(), 1 });
    cases.push_back({ "DllMain unmasks the floating-point exceptions when freed", { "fpdetach" }, q.bytes, "", S_OK, 5, 3,
                      q.Pixels(), 1 });
    return cases;
}

// Loads each case through a factory from a file and from memory, and checks
// the code, the pixels, that the call kept the caller's registers, flags
// and floating-point state, the plug-ins' turns, that none stays loaded, that
// the factory counts no buffer more, that the picture file is not held and
// that the blocks handed over are freed once by hModule, the loader's module.
inline void RunSpiCasesThrough(IQuimbrelFactory *pFactory, const std::string &what, HMODULE hModule)
{
    TempDir pictures("quimbrel_spipic");
    LocalFreeCounter frees(hModule);
    long nBuffers = -1, nMemory = -1;
    pFactory->GetBufferCount(&nBuffers);
    pFactory->GetUseSysMem(&nMemory);
    for (const SpiCase &c : SpiCases()) {
        PlugInDir dir(c.plugIns);
        PlugInLog log;
        std::string file = pictures.File("picture.bin");
        EXPECT_TRUE(PutFileBytes(file, c.picture)) << file;
        Bstr spiDir(dir.Path()), name(file);
        for (bool memory : { false, true }) {
            std::string when = what + ", " + c.what + (memory ? ", from memory" : ", from a file");
            log.Clear();
            frees.Clear();
            IQuimbrel *p = nullptr;
            std::string bytes = c.picture;
            std::string changes;
            HRESULT hr = (HRESULT)(LONG)(
                memory ? CallMethodKeepingState(pFactory, &IQuimbrelFactory::CreateBufferFromMemory,
                                                { (LONG_PTR)&bytes[0], (LONG_PTR)bytes.size(), (LONG_PTR)(BSTR)spiDir, 0, 0, (LONG_PTR)&p },
                                                &changes)
                       : CallMethodKeepingState(pFactory, &IQuimbrelFactory::CreateBufferFromFile,
                                                { (LONG_PTR)(BSTR)name, 0, (LONG_PTR)(BSTR)spiDir, 0, 0, (LONG_PTR)&p }, &changes));
            EXPECT_EQ(c.hr, hr) << when << ": expected " << HrText(c.hr) << ", got " << HrText(hr);
            EXPECT_EQ("", changes) << when << ": what the call left changed";
            EXPECT_EQ(c.ExpectedTurns(dir), log.Turns()) << when << ": plug-ins loaded, one at a time";
            EXPECT_EQ("", dir.Loaded()) << when << ": plug-ins left loaded";
            HANDLE hHeld = CreateFileA(file.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
            EXPECT_NE(INVALID_HANDLE_VALUE, hHeld) << when << ": the picture file is still open";
            if (hHeld != INVALID_HANDLE_VALUE)
                CloseHandle(hHeld);
            ExpectHandedBlocksFreedOnce(log, frees, when);
            if (!p) {
                long n = -1, nBytes = -1;
                pFactory->GetBufferCount(&n);
                pFactory->GetUseSysMem(&nBytes);
                EXPECT_EQ(nBuffers, n) << when << ": buffers the factory counts";
                EXPECT_EQ(nMemory, nBytes) << when << ": memory the factory counts";
                continue;
            }
            long w = 0, h = 0;
            p->GetWidth(&w);
            p->GetHeight(&h);
            EXPECT_EQ(c.w, w) << when;
            EXPECT_EQ(c.h, h) << when;
            for (long y = 0; y < h && y < c.h && !c.pixels.empty(); ++y)
                for (long x = 0; x < w && x < c.w; ++x) {
                    long colour = 0;
                    p->GetPixel(x, y, &colour);
                    EXPECT_EQ(c.pixels[y * c.w + x], (uint32_t)colour) << when << " (" << x << "," << y << ")";
                }
            p->Release();
        }
    }
}

#endif
