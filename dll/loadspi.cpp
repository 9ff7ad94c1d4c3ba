// Plug-in reader: hands the source to the ".spi" DLLs of a directory, one
// at a time, until one delivers the picture in the held form.
#include "readers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "file.h"
#include "loadfailure.h"
#include "localblocks.h"

// Calls pfn(pArg) and returns 0, or returns 1 once a structured exception
// that nothing inside handled has unwound it (spiguard-<target>.S).
extern "C" int QuimbrelGuardedCall(void (*pfn)(void *), void *pArg);

namespace {
// The two exports of a plug-in, stdcall on 32-bit Windows. What the
// interface calls a 32-bit value carries a handle or an address, so it is
// pointer-sized on 64-bit Windows.
typedef int(WINAPI *SpiProgressProc)(int nNum, int nDenom, LONG_PTR lData);
typedef int(WINAPI *SpiIsSupportedProc)(LPCSTR pszFileName, LONG_PTR dw);
typedef int(WINAPI *SpiGetPictureProc)(LPCSTR pBuf, LONG len, unsigned int flag, HLOCAL *pHBInfo, HLOCAL *pHBm,
                                       SpiProgressProc lpProgress, LONG_PTR lData);

// Plug-ins read this much of the picture's start through an address.
const LONG SPI_PEEK_BYTES = 2048;

template <class F>
F PlugInExport(HMODULE hModule, const char *pszName)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(hModule, pszName)));
}

class CFindHandle
{
public:
    CFindHandle() : m_h(INVALID_HANDLE_VALUE) {}
    ~CFindHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            FindClose(m_h);
    }
    HANDLE m_h;
};

class CPlugInModule
{
public:
    explicit CPlugInModule(const char *pszPath) : m_h(LoadLibraryA(pszPath)) {}
    ~CPlugInModule() { Free(); }
    void Free()
    {
        if (m_h)
            FreeLibrary(m_h);
        m_h = 0;
    }
    HMODULE m_h;

private:
    CPlugInModule(const CPlugInModule &);
    CPlugInModule &operator=(const CPlugInModule &);
};

class CReadHandle
{
public:
    CReadHandle() : m_h(INVALID_HANDLE_VALUE) {}
    ~CReadHandle() { Close(); }
    void Close()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }
    HANDLE m_h;
};

// How a plug-in call ended. What it raised is told apart inside the catch,
// while its DLL is still loaded: the exception's type information, what()
// and destructor live there, so that nothing of it may outlive the call.
enum CallEnd
{
    CALL_RETURNED,
    CALL_STANDARD_EXCEPTION,
    CALL_OTHER_EXCEPTION,
};

// Runs one call into a plug-in. Its C++ exceptions are caught here; a
// structured exception (a fault, RaiseException) is none, and the guard
// around Run catches it.
template <class F>
CallEnd CallPlugIn(F call)
{
    struct Frame
    {
        F *pCall;
        CallEnd end;
        static void Run(void *p)
        {
            Frame *pFrame = static_cast<Frame *>(p);
            try {
                (*pFrame->pCall)();
                pFrame->end = CALL_RETURNED;
            } catch (const std::exception &) {
                pFrame->end = CALL_STANDARD_EXCEPTION;
            } catch (...) {
                pFrame->end = CALL_OTHER_EXCEPTION;
            }
        }
    };
    Frame frame = { &call, CALL_OTHER_EXCEPTION };
    if (QuimbrelGuardedCall(&Frame::Run, &frame) != 0)
        return CALL_OTHER_EXCEPTION;
    return frame.end;
}

// The host's own failure for a call that raised: a standard exception
// fails that picture, anything else (a thrown int, a fault) ends the load
// as an exception.
void RaiseForCallEnd(CallEnd end)
{
    if (end == CALL_STANDARD_EXCEPTION)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "SPI Exception");
    if (end == CALL_OTHER_EXCEPTION)
        throw CLoadFailure(QUIMBRELERR_EXCEPTION, "SPI Fault");
}

// "%s\\%s" into a path buffer; false when it does not fit.
bool JoinPath(char (&szOut)[MAX_PATH], const char *pszDir, const char *pszName)
{
    int n = snprintf(szOut, sizeof(szOut), "%s\\%s", pszDir, pszName);
    return n >= 0 && n < (int)sizeof(szOut);
}

// The host of one load: the loader's two blocks, which a plug-in's
// GetPicture sets.
class CPlugInHost
{
public:
    CPlugInHost(HLOCAL &hInfo, HLOCAL &hBits) : m_hInfo(hInfo), m_hBits(hBits) {}
    BOOL Load(CLoadSource &in, const char *plugInDir);

private:
    void Free() { FreeBlocks(m_hInfo, m_hBits); }
    HLOCAL &m_hInfo;
    HLOCAL &m_hBits;
};
}

BOOL LoadSpi(CLoadSource &in, const char *plugInDir, HLOCAL &hInfo, HLOCAL &hBits)
{
    return CPlugInHost(hInfo, hBits).Load(in, plugInDir);
}

BOOL CPlugInHost::Load(CLoadSource &in, const char *plugInDir)
{
    // What the plug-in interface takes: the block's address and size, or
    // the file's name and the picture's offset, and which of the two.
    const BOOL fromMemory = in.IsMemory() ? TRUE : FALSE;
    const void *source = in.Memory();
    const LONG offsetOrSize = fromMemory ? in.Size() : in.Offset();

    // The plug-ins open the file themselves, by its full path.
    std::string strPath;
    if (!fromMemory) {
        CFile *pFile = &in.File();
        strPath = pFile->GetDirectory() + pFile->GetFileName();
        pFile->Close();
    }
    const char *pszName = fromMemory ? static_cast<const char *>(source) : strPath.c_str();

    // An address lets a plug-in read 2 KB: a shorter block is handed as a
    // zero-padded copy, never itself.
    BYTE peek[SPI_PEEK_BYTES];
    LONG_PTR nAddress = (LONG_PTR)source;
    if (fromMemory && offsetOrSize < SPI_PEEK_BYTES) {
        memset(peek, 0, sizeof(peek));
        memcpy(peek, source, offsetOrSize > 0 ? (size_t)offsetOrSize : 0);
        nAddress = (LONG_PTR)peek;
    }

    char szPattern[MAX_PATH];
    CFindHandle find;
    WIN32_FIND_DATAA fd;
    if (JoinPath(szPattern, plugInDir, "*.spi"))
        find.m_h = FindFirstFileA(szPattern, &fd);
    if (find.m_h == INVALID_HANDLE_VALUE)
        throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "SPI No DLL");

    do {
        char szPlugIn[MAX_PATH];
        if (!JoinPath(szPlugIn, plugInDir, fd.cFileName))
            continue;
        CPlugInModule plugIn(szPlugIn);
        if (!plugIn.m_h)
            continue;

        LONG_PTR nValue = nAddress;
        CReadHandle file;
        if (!fromMemory) {
            file.m_h = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, 0);
            // A failed open's value would pass for an address: that plug-in
            // is not asked.
            if (file.m_h == INVALID_HANDLE_VALUE || ((ULONG_PTR)file.m_h >> 16) != 0)
                continue;
            SetFilePointer(file.m_h, offsetOrSize, 0, FILE_BEGIN);
            nValue = (LONG_PTR)file.m_h;
        }
        SpiIsSupportedProc pIsSupported = PlugInExport<SpiIsSupportedProc>(plugIn.m_h, "IsSupported");
        int nAnswer = 0;
        CallEnd end = CALL_RETURNED;
        if (pIsSupported)
            end = CallPlugIn([&] { nAnswer = pIsSupported(0, nValue); });
        file.Close();
        RaiseForCallEnd(end);

        if (nAnswer != 0) {
            SpiGetPictureProc pGetPicture = PlugInExport<SpiGetPictureProc>(plugIn.m_h, "GetPicture");
            if (!pGetPicture)
                throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "SPI DLL Error");
            int nResult = 0;
            end = CallPlugIn(
                [&] { nResult = pGetPicture(pszName, offsetOrSize, (unsigned int)fromMemory, &m_hInfo, &m_hBits, 0, 0); });
            // One block through both handles (a packed DIB) has no rows
            // where the held form has them: it is held once, so that it is
            // freed once, and refused below.
            if (m_hBits == m_hInfo)
                m_hBits = 0;
            RaiseForCallEnd(end);
            // A failure; or success without rows, a picture of nothing.
            if (nResult != 0 || (m_hInfo && !m_hBits))
                throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "SPI GetPicture Error");
            // Rows without a header are no picture; the next plug-in would
            // overwrite them.
            if (!m_hInfo)
                Free();
        }
        plugIn.Free();
        if (m_hInfo)
            break;
    } while (FindNextFileA(find.m_h, &fd));
    return m_hInfo != 0;
}
