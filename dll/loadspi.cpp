// Plug-in reader: hands the source to the ".spi" DLLs of a directory, one
// at a time, until one delivers the picture in the held form.
#include "readers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "file.h"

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
        int nAnswer = pIsSupported ? pIsSupported(0, nValue) : 0;
        file.Close();

        if (nAnswer != 0) {
            SpiGetPictureProc pGetPicture = PlugInExport<SpiGetPictureProc>(plugIn.m_h, "GetPicture");
            if (!pGetPicture)
                throw ExceptionEx("SPI DLL Error");
            if (pGetPicture(pszName, offsetOrSize, (unsigned int)fromMemory, &m_hInfo, &m_hBits, 0, 0) != 0)
                throw ExceptionEx("SPI GetPicture Error");
            // Success without rows would make a picture of nothing.
            if (m_hInfo && !m_hBits)
                throw ExceptionEx("SPI GetPicture Error");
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
