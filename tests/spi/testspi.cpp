// The tests' own plug-ins, one source built once per behaviour (SPI_KIND).
// Each writes what happens to it into the file that QUIMBREL_SPI_LOG
// names, one line an event, under its own file name:
//   "<name> attach", "<name> detach",
//   "<name> IsSupported handle pos=<n> -> <answer>" or "... address=<hex> -> <answer>",
//   "<name> GetPicture file=<path> offset=<n> flag=<n>" or "... memory=<hex> size=<n> flag=<n>".
// The decoder reads pictures of this form: "QSPI", width and height as
// 16-bit values, then the pixels top-down as blue, green, red.
// The malformed one takes "QBAD" and a variant byte, and hands back
// deliberately wrong blocks.
// The blocks one takes "QSPB", the header block's size as a 32-bit value
// and that many bytes, and hands back those bytes as the header block and
// all that follows as the pixel block, whatever they say: the fuzzer's way
// of making a real plug-in return any blocks. A size past the end takes
// what there is.
// The packed one hands one block, a whole packed DIB, through both handles.
// The throwing ones hand over a header block, then throw a standard
// exception or an int out of GetPicture; faultget and raise do the same
// with an access violation and a structured exception of their own, and
// faultasked takes an access violation in IsSupported. raisezero decodes
// as the decoder does, then raises a structured exception of code 0.
// These six write "<name> handed info=<hex> bits=<hex>" once their blocks
// are set, so that the tests can see the host free each block once.
// fpattach and fpdetach decode as the decoder does and leave the
// floating-point exceptions unmasked in DllMain. The mangler takes "QSPM",
// what to leave behind (MANGLE_*) and in which call (MANGLE_IN_*), then the
// decoder's width, height and pixels; its exports are in mangle-<target>.S.
// Asked to, it loads a picture of its own through the library that called
// it, from spi-throwstd or spi-throwint beside the test program, each
// holding that throwing plug-in alone, with the log off meanwhile.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "spikinds.h"

#ifndef SPI_KIND
#error SPI_KIND names the behaviour
#endif

typedef int(WINAPI *ProgressProc)(int, int, LONG_PTR);

#if SPI_KIND == SPI_MANGLER
#include "quimbrel.h"

// What the mangler's export that runs now leaves behind when its body
// returns (MANGLE_*); the export reads it and sets it back to 0.
extern "C" int g_nMangle;
int g_nMangle = 0;
// Where the export that runs now returns to: the host's code.
extern "C" const void *g_pHostCall;
const void *g_pHostCall = 0;

extern "C" [[noreturn]] void ThrowStd() { throw std::runtime_error("the plug-in gives up"); }
#endif

namespace {
char g_szName[MAX_PATH];
HANDLE g_hLock = INVALID_HANDLE_VALUE;

void Log(const char *pszFormat, ...)
{
    char szPath[MAX_PATH];
    if (!GetEnvironmentVariableA("QUIMBREL_SPI_LOG", szPath, sizeof(szPath)))
        return;
    char szLine[1024];
    int n = snprintf(szLine, sizeof(szLine), "%s ", g_szName);
    va_list args;
    va_start(args, pszFormat);
    n += vsnprintf(szLine + n, sizeof(szLine) - n - 2, pszFormat, args);
    va_end(args);
    if (n > (int)sizeof(szLine) - 2)
        n = (int)sizeof(szLine) - 2;
    szLine[n++] = '\n';
    HANDLE h = CreateFileA(szPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD nDone;
    WriteFile(h, szLine, (DWORD)n, &nDone, 0);
    CloseHandle(h);
}

// A plug-in of this interface reads up to 2 KB of the start, from a handle
// at its position or from an address.
const DWORD PEEK = 2048;

[[maybe_unused]] DWORD Peek(LONG_PTR dw, BYTE *pOut)
{
    memset(pOut, 0, PEEK);
    if (((ULONG_PTR)dw >> 16) != 0) {
        memcpy(pOut, reinterpret_cast<const void *>(dw), PEEK);
        return PEEK;
    }
    DWORD nGot = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(dw), pOut, PEEK, &nGot, 0))
        return 0;
    return nGot;
}

// Where a handle stands before the plug-in reads from it.
[[maybe_unused]] void LogIsSupported(LONG_PTR dw, LONG nPos, int nAnswer)
{
    if (((ULONG_PTR)dw >> 16) != 0)
        Log("IsSupported address=%llx -> %d", (unsigned long long)(ULONG_PTR)dw, nAnswer);
    else
        Log("IsSupported handle pos=%ld -> %d", (long)nPos, nAnswer);
}

// The picture's bytes, from the file at its offset or from memory; the
// caller frees them.
[[maybe_unused]] BYTE *ReadPicture(LPCSTR pBuf, LONG len, unsigned int flag, DWORD *pSize)
{
    if (flag & 1) {
        Log("GetPicture memory=%llx size=%ld flag=%u", (unsigned long long)(ULONG_PTR)pBuf, (long)len, flag);
        if (len < 0)
            return 0;
        BYTE *p = new BYTE[len + 1];
        memcpy(p, pBuf, (size_t)len);
        *pSize = (DWORD)len;
        return p;
    }
    Log("GetPicture file=%s offset=%ld flag=%u", pBuf, (long)len, flag);
    // Without sharing: this open fails while the host still holds the file.
    HANDLE h = CreateFileA(pBuf, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD nFile = GetFileSize(h, 0);
    BYTE *p = 0;
    if (nFile != INVALID_FILE_SIZE && len >= 0 && (DWORD)len <= nFile &&
        SetFilePointer(h, len, 0, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
        p = new BYTE[nFile - len + 1];
        if (!ReadFile(h, p, nFile - len, pSize, 0)) {
            delete[] p;
            p = 0;
        }
    }
    CloseHandle(h);
    return p;
}

[[maybe_unused]] HLOCAL Block(const void *p, SIZE_T n)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, n);
    if (h && p && n) {
        memcpy(LocalLock(h), p, n);
        LocalUnlock(h);
    }
    return h;
}

[[maybe_unused]] BITMAPINFOHEADER Header(LONG w, LONG h, WORD bits)
{
    BITMAPINFOHEADER bih;
    memset(&bih, 0, sizeof(bih));
    bih.biSize = sizeof(bih);
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    return bih;
}

[[maybe_unused]] void LogHanded(HLOCAL hInfo, HLOCAL hBits)
{
    Log("handed info=%llx bits=%llx", (unsigned long long)(ULONG_PTR)hInfo, (unsigned long long)(ULONG_PTR)hBits);
}

// Read at run time, so that the compiler cannot see the write through it fault.
[[maybe_unused]] int *volatile g_pNowhere = 0;

[[maybe_unused]] unsigned Get16(const BYTE *p) { return p[0] | p[1] << 8; }

#if SPI_KIND == SPI_DECODER || SPI_KIND == SPI_FP_ATTACH || SPI_KIND == SPI_FP_DETACH || SPI_KIND == SPI_MANGLER || \
    SPI_KIND == SPI_RAISES_ZERO
// 24-bit rows bottom-up, padded to 4 bytes, of a picture in the decoder's
// form from its fifth byte on.
int DeliverQspi(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    if (n < 8)
        return 2;
    LONG w = (LONG)Get16(p + 4), h = (LONG)Get16(p + 6);
    DWORD stride = (DWORD)(w * 3 + 3) & ~3u;
    if (n < 8 + (ULONGLONG)w * h * 3)
        return 2;
    BITMAPINFOHEADER bih = Header(w, h, 24);
    bih.biSizeImage = stride * h;
    *pHBInfo = Block(&bih, sizeof(bih));
    *pHBm = Block(0, stride * h);
    BYTE *pBits = static_cast<BYTE *>(LocalLock(*pHBm));
    for (LONG y = 0; y < h; ++y)
        memcpy(pBits + (h - 1 - y) * stride, p + 8 + y * w * 3, (size_t)w * 3);
    LocalUnlock(*pHBm);
    return 0;
}
#endif

#if SPI_KIND == SPI_FP_ATTACH || SPI_KIND == SPI_FP_DETACH || SPI_KIND == SPI_MANGLER
extern "C" void MangleFp();
#endif

#if SPI_KIND == SPI_DECODER || SPI_KIND == SPI_FP_ATTACH || SPI_KIND == SPI_FP_DETACH
int Answer(const BYTE *pPeek, DWORD n) { return n >= 8 && !memcmp(pPeek, "QSPI", 4); }
int Deliver(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm) { return DeliverQspi(p, n, pHBInfo, pHBm); }
#elif SPI_KIND == SPI_MANGLER
// Far more stack than any thread has, a page a call.
int Overflow(int nDepth)
{
    volatile char page[4096];
    page[nDepth & 4095] = (char)nDepth;
    if (g_pNowhere)
        return page[0];
    return Overflow(nDepth + 1) + page[1];
}

// A load through the library that called this plug-in, from the directory
// beside the test program that holds the given plug-in alone: its code.
HRESULT LoadThroughHost(const char *pszPlugIn)
{
    char szDir[MAX_PATH], szPlugIn[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, szDir, MAX_PATH);
    while (n > 0 && szDir[n - 1] != '\\' && szDir[n - 1] != '/')
        --n;
    snprintf(szDir + n, MAX_PATH - n, "spi-%s", pszPlugIn);
    snprintf(szPlugIn, MAX_PATH, "%s\\%s.spi", szDir, pszPlugIn);
    // Without it the load would fail with the code of a standard exception.
    if (GetFileAttributesA(szPlugIn) == INVALID_FILE_ATTRIBUTES)
        return E_FAIL;
    HMODULE hHost = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(g_pHostCall), &hHost))
        return E_FAIL;
    typedef HRESULT(WINAPI * FactoryCreateProc)(long, void **, REFIID);
    FactoryCreateProc pCreate = reinterpret_cast<FactoryCreateProc>(
        reinterpret_cast<void *>(GetProcAddress(hHost, "QUIMBRELFactoryCreate")));
    IQuimbrelFactory *pFactory = 0;
    if (!pCreate || FAILED(pCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&pFactory), IID_IQuimbrelFactory)))
        return E_NOINTERFACE;
    WCHAR wszDir[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, szDir, -1, wszDir, MAX_PATH);
    BSTR dir = SysAllocString(wszDir);
    // The other plug-in's lines would cross this one's turn in the log.
    char szLog[MAX_PATH];
    DWORD nLog = GetEnvironmentVariableA("QUIMBREL_SPI_LOG", szLog, sizeof(szLog));
    SetEnvironmentVariableA("QUIMBREL_SPI_LOG", 0);
    BYTE picture[] = "QSPI\1\0\1\0\x10\x20\x30";
    IQuimbrel *pBuffer = 0;
    HRESULT hr = pFactory->CreateBufferFromMemory(picture, sizeof(picture), dir, 0, 0, &pBuffer);
    if (nLog && nLog < sizeof(szLog))
        SetEnvironmentVariableA("QUIMBREL_SPI_LOG", szLog);
    if (pBuffer) {
        pBuffer->Release();
        hr = E_UNEXPECTED;
    }
    SysFreeString(dir);
    pFactory->Release();
    return hr;
}

// What the picture asks of this call: overflow here, or have the export
// leave the rest behind once the call is done. False: something asked of
// it went wrong, and the call fails.
bool Arm(const BYTE *p, int nCall)
{
    if (p[5] != nCall)
        return true;
    if (p[4] == MANGLE_NESTED_STD || p[4] == MANGLE_NESTED_INT) {
        const bool bStd = p[4] == MANGLE_NESTED_STD;
        if (LoadThroughHost(bStd ? "throwstd" : "throwint") != (bStd ? QUIMBRELERR_UNSUPPORTEDFILE : QUIMBRELERR_EXCEPTION))
            return false;
        g_nMangle = MANGLE_REGS;
        return true;
    }
    if (p[4] == MANGLE_OVERFLOW)
        Overflow(0);
    if (p[4] == MANGLE_MSVC_THROW) {
        // Its code, its magic number, then the object, its type's throw
        // information and (x86_64) the module they lie in.
        static int nThrown = 7;
        const ULONG_PTR info[4] = { 0x19930520, (ULONG_PTR)&nThrown, 0, (ULONG_PTR)GetModuleHandleA(0) };
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, sizeof(void *) == 8 ? 4 : 3, info);
    }
    g_nMangle = p[4];
    return true;
}

int Answer(const BYTE *pPeek, DWORD n)
{
    if (n < 10 || memcmp(pPeek, "QSPM", 4))
        return 0;
    return Arm(pPeek, MANGLE_IN_ISSUPPORTED) ? 1 : 0;
}

int Deliver(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    if (n < 10 || !Arm(p, MANGLE_IN_GETPICTURE))
        return 2;
    return DeliverQspi(p + 2, n - 2, pHBInfo, pHBm);
}
#elif SPI_KIND == SPI_RAISES_ZERO
int Answer(const BYTE *pPeek, DWORD n) { return n >= 8 && !memcmp(pPeek, "QSPI", 4); }

// A code of 0 is a code like any other: nothing tells it from a return but
// the way the call ended.
int Deliver(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    int nResult = DeliverQspi(p, n, pHBInfo, pHBm);
    LogHanded(*pHBInfo, *pHBm);
    RaiseException(0, EXCEPTION_NONCONTINUABLE, 0, 0);
    return nResult;
}
#elif SPI_KIND == SPI_MALFORMED
int Answer(const BYTE *pPeek, DWORD n) { return n >= 5 && !memcmp(pPeek, "QBAD", 4); }

// Blocks of a 4 x 3 picture gone wrong in one way each.
int Deliver(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    if (n < 5)
        return 2;
    const DWORD stride24 = 12, stride8 = 4;
    BYTE rows[3 * 12];
    for (unsigned i = 0; i < sizeof(rows); ++i)
        rows[i] = (BYTE)(0x40 + i);
    BITMAPINFOHEADER bih = Header(4, 3, 24);
    switch (p[4]) {
    case 0: // header block of 20 bytes
        *pHBInfo = Block(&bih, 20);
        *pHBm = Block(rows, 3 * stride24);
        break;
    case 1: { // 8 bits, two palette entries of 256
        bih.biBitCount = 8;
        BYTE info[40 + 8];
        memcpy(info, &bih, 40);
        const BYTE palette[8] = { 0x10, 0x20, 0x30, 0, 0x50, 0x60, 0x70, 0 };
        memcpy(info + 40, palette, 8);
        *pHBInfo = Block(info, sizeof(info));
        const BYTE indices[3 * 4] = { 0, 1, 2, 3, 1, 0, 1, 0, 3, 3, 0, 1 };
        *pHBm = Block(indices, 3 * stride8);
        break;
    }
    case 2: // one row of three
        *pHBInfo = Block(&bih, 40);
        *pHBm = Block(rows, stride24);
        break;
    case 3: // negative height
        bih.biHeight = -3;
        *pHBInfo = Block(&bih, 40);
        *pHBm = Block(rows, 3 * stride24);
        break;
    case 4: // absurd size, a few bytes of rows
        bih.biWidth = 0x7FFFFFFF;
        bih.biHeight = 0x7FFFFFFF;
        *pHBInfo = Block(&bih, 40);
        *pHBm = Block(rows, 16);
        break;
    case 5: // a bit count the buffer does not take
        bih.biBitCount = 16;
        *pHBInfo = Block(&bih, 40);
        *pHBm = Block(rows, 3 * 8);
        break;
    case 6: // a header and no rows
        *pHBInfo = Block(&bih, 40);
        break;
    case 7: { // 8 bits, a header size past any there is, no palette at all
        bih.biBitCount = 8;
        bih.biSize = 0xFFFFFFFFu;
        bih.biClrUsed = 0x7FFFFFFF;
        *pHBInfo = Block(&bih, 40);
        const BYTE indices[3 * 4] = { 0, 1, 2, 3, 1, 0, 1, 0, 3, 3, 0, 1 };
        *pHBm = Block(indices, 3 * stride8);
        break;
    }
    default:
        return 2;
    }
    return 0;
}
#elif SPI_KIND == SPI_BLOCKS
int Answer(const BYTE *pPeek, DWORD n) { return n >= 8 && !memcmp(pPeek, "QSPB", 4); }

// Blocks of the sizes given, zero bytes included: LocalAlloc makes a
// movable block of nothing, which does not lock.
int Deliver(const BYTE *p, DWORD n, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    if (n < 8)
        return 2;
    DWORD nInfo = (DWORD)Get16(p + 4) | (DWORD)Get16(p + 6) << 16;
    if (nInfo > n - 8)
        nInfo = n - 8;
    *pHBInfo = Block(p + 8, nInfo);
    *pHBm = Block(p + 8 + nInfo, n - 8 - nInfo);
    return *pHBInfo && *pHBm ? 0 : 3;
}
#elif SPI_KIND == SPI_PACKED
int Answer(const BYTE *, DWORD) { return 1; }

// A 2 x 2 24-bit picture: header and rows in one block.
int Deliver(const BYTE *, DWORD, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    BYTE packed[40 + 2 * 8];
    BITMAPINFOHEADER bih = Header(2, 2, 24);
    bih.biSizeImage = 2 * 8;
    memcpy(packed, &bih, 40);
    memset(packed + 40, 0x7F, 2 * 8);
    *pHBInfo = *pHBm = Block(packed, sizeof(packed));
    LogHanded(*pHBInfo, *pHBm);
    return 0;
}
#elif SPI_KIND == SPI_THROWS_STD || SPI_KIND == SPI_THROWS_INT || SPI_KIND == SPI_FAULTS_GETTING || SPI_KIND == SPI_RAISES
int Answer(const BYTE *, DWORD) { return 1; }

int Deliver(const BYTE *, DWORD, HLOCAL *pHBInfo, HLOCAL *pHBm)
{
    BITMAPINFOHEADER bih = Header(4, 3, 24);
    *pHBInfo = Block(&bih, sizeof(bih));
    LogHanded(*pHBInfo, *pHBm);
#if SPI_KIND == SPI_THROWS_STD
    throw std::runtime_error("the plug-in gives up");
#elif SPI_KIND == SPI_THROWS_INT
    throw 7;
#elif SPI_KIND == SPI_FAULTS_GETTING
    *g_pNowhere = 1;
    return 0;
#else
    RaiseException(0xE0515350, EXCEPTION_NONCONTINUABLE, 0, 0);
    return 0;
#endif
}
#elif SPI_KIND == SPI_FAULTS_ASKED
int Answer(const BYTE *, DWORD)
{
    *g_pNowhere = 1;
    return 1;
}
int Deliver(const BYTE *, DWORD, HLOCAL *, HLOCAL *) { return 0; }
#elif SPI_KIND == SPI_DECLINE || SPI_KIND == SPI_LOCKER
int Answer(const BYTE *, DWORD) { return 0; }
int Deliver(const BYTE *, DWORD, HLOCAL *, HLOCAL *) { return 0; }
#elif SPI_KIND == SPI_FAILS
int Answer(const BYTE *, DWORD) { return 1; }
// A header set before failing: the host frees it.
int Deliver(const BYTE *, DWORD, HLOCAL *pHBInfo, HLOCAL *)
{
    BITMAPINFOHEADER bih = Header(4, 3, 24);
    *pHBInfo = Block(&bih, sizeof(bih));
    return 3;
}
#elif SPI_KIND == SPI_NULL_HEADER
int Answer(const BYTE *, DWORD) { return 1; }
// Success, rows and no header: not a picture.
int Deliver(const BYTE *, DWORD, HLOCAL *, HLOCAL *pHBm)
{
    *pHBm = Block(0, 64);
    return 0;
}
#elif SPI_KIND == SPI_NO_GETPICTURE
int Answer(const BYTE *, DWORD) { return 1; }
#endif
}

// The mangler's exports are the assembly's, which call these bodies.
#if SPI_KIND == SPI_MANGLER
#define SPI_EXPORT(name) extern "C" int WINAPI name##Body
#else
#define SPI_EXPORT(name) extern "C" __declspec(dllexport) int WINAPI name
#endif

#if SPI_KIND != SPI_NO_EXPORTS
SPI_EXPORT(IsSupported)(LPCSTR pszFileName, LONG_PTR dw)
{
    LONG nPos = ((ULONG_PTR)dw >> 16) ? 0 : (LONG)SetFilePointer(reinterpret_cast<HANDLE>(dw), 0, 0, FILE_CURRENT);
    BYTE peek[PEEK];
    DWORD n = pszFileName ? 0 : Peek(dw, peek);
    int nAnswer = Answer(peek, n);
    LogIsSupported(dw, nPos, nAnswer);
    return nAnswer;
}
#endif

#if SPI_KIND != SPI_NO_EXPORTS && SPI_KIND != SPI_NO_GETPICTURE
SPI_EXPORT(GetPicture)(LPCSTR pBuf, LONG len, unsigned int flag, HLOCAL *pHBInfo, HLOCAL *pHBm, ProgressProc lpProgress,
                       LONG_PTR lData)
{
    // The host hands empty slots: anything in them would be lost here.
    if (lpProgress || lData || *pHBInfo || *pHBm)
        return 4;
    DWORD n = 0;
    BYTE *p = ReadPicture(pBuf, len, flag, &n);
    if (!p)
        return 1;
    int nResult = Deliver(p, n, pHBInfo, pHBm);
    delete[] p;
    return nResult;
}
#endif

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        char szPath[MAX_PATH];
        DWORD n = GetModuleFileNameA(hInstance, szPath, sizeof(szPath));
        const char *pszName = szPath + n;
        while (pszName > szPath && pszName[-1] != '\\' && pszName[-1] != '/')
            --pszName;
        lstrcpynA(g_szName, pszName, sizeof(g_szName));
        Log("attach");
#if SPI_KIND == SPI_LOCKER
        char szLock[MAX_PATH];
        if (GetEnvironmentVariableA("QUIMBREL_SPI_LOCK", szLock, sizeof(szLock)))
            g_hLock = CreateFileA(szLock, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
#endif
#if SPI_KIND == SPI_FP_ATTACH
        MangleFp();
#endif
    } else if (dwReason == DLL_PROCESS_DETACH) {
        if (g_hLock != INVALID_HANDLE_VALUE)
            CloseHandle(g_hLock);
        Log("detach");
#if SPI_KIND == SPI_FP_DETACH
        MangleFp();
#endif
    }
    return TRUE;
}
