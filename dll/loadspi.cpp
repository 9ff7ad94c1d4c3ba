// Plug-in reader: hands the source to the ".spi" DLLs of a directory, one
// at a time, until one delivers the picture in the held form.
#include "readers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "file.h"
#include "loadfailure.h"
#include "localblocks.h"
#include "spiguard.h"

#ifdef _WIN64
DWORD QuimbrelGuardSlot = TLS_OUT_OF_INDEXES;
#endif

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

#ifdef _WIN64
// The guard's thread-local slot, taken once and given back when the
// library goes.
class CGuardSlot
{
public:
    CGuardSlot() { QuimbrelGuardSlot = TlsAlloc(); }
    ~CGuardSlot()
    {
        if (QuimbrelGuardSlot != TLS_OUT_OF_INDEXES)
            TlsFree(QuimbrelGuardSlot);
        QuimbrelGuardSlot = TLS_OUT_OF_INDEXES;
    }
};
#endif

bool GuardReady()
{
#ifdef _WIN64
    static CGuardSlot slot;
    return QuimbrelGuardSlot != TLS_OUT_OF_INDEXES;
#else
    return true;
#endif
}

// What a handler of a plug-in's stack overflow needs to run on: the
// dispatch and the unwind back to the guard take about 7 KB under Wine,
// and the plug-in's own unwind handlers run there too.
const ULONG STACK_GUARANTEE = 32 * 1024;

// Makes the next stack overflow on this thread one that the guard can
// handle: raised with STACK_GUARANTEE bytes of stack left, also after an
// overflow has used up the guard page, when the next one would end the
// process unseen. Where the stack is committed down to its last pages (after
// an overflow; Wine commits thread stacks whole, with a guard page at the
// very bottom), a guard page is put that far above the bottom.
void ArmStackGuard()
{
    // Not on every system (32-bit Windows XP lacks it): looked up by name.
    typedef BOOL(WINAPI * SetGuaranteeProc)(PULONG);
    static const SetGuaranteeProc pSetGuarantee = reinterpret_cast<SetGuaranteeProc>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadStackGuarantee")));
    ULONG nGuarantee = STACK_GUARANTEE;
    if (pSetGuarantee) {
        ULONG n = STACK_GUARANTEE; // never lowers what the thread has; gives back what it had
        if (pSetGuarantee(&n) && n > nGuarantee)
            nGuarantee = n;
    }

    MEMORY_BASIC_INFORMATION here = {};
    if (!VirtualQuery(&here, &here, sizeof(here)))
        return;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const SIZE_T page = si.dwPageSize;
    nGuarantee = (ULONG)((nGuarantee + page - 1) & ~(page - 1));
    // The lowest page the thread may use: above what is only reserved and
    // the no-access page at the bottom.
    BYTE *const pBottom = static_cast<BYTE *>(here.AllocationBase);
    BYTE *p = pBottom;
    MEMORY_BASIC_INFORMATION mbi = {};
    while (VirtualQuery(p, &mbi, sizeof(mbi)) && mbi.AllocationBase == pBottom &&
           (mbi.State != MEM_COMMIT || mbi.Protect == PAGE_NOACCESS))
        p += mbi.RegionSize;
    if (mbi.AllocationBase != pBottom || mbi.State != MEM_COMMIT)
        return;
    // Committed only far above the bottom: the system's own guard page is
    // there and keeps the guarantee as the stack grows.
    if (p > pBottom + nGuarantee + 4 * page)
        return;
    BYTE *pGuard = p + nGuarantee;
    if (pGuard + 4 * page > reinterpret_cast<BYTE *>(&here) || !VirtualQuery(pGuard, &mbi, sizeof(mbi)) ||
        mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD))
        return;
    DWORD old;
    VirtualProtect(pGuard, page, PAGE_READWRITE | PAGE_GUARD, &old);
}

// What the guard puts back on its own way out and a C++ exception of the
// plug-in skips: the caller's floating-point control and direction flag,
// and (x86_64) the guard's slot, so that a guard further out on this thread
// (a plug-in that loads through the library) finds its own frame there, not
// the one the exception left.
class CCallerState
{
public:
    explicit CCallerState(const QuimbrelGuardRecord &call)
        : m_call(call)
#ifdef _WIN64
          ,
          m_pOuterFrame(TlsGetValue(QuimbrelGuardSlot))
#endif
    {
    }
    void Restore() const
    {
        QuimbrelRestoreCallerState(&m_call);
#ifdef _WIN64
        TlsSetValue(QuimbrelGuardSlot, m_pOuterFrame);
#endif
    }

private:
    const QuimbrelGuardRecord &m_call;
#ifdef _WIN64
    void *m_pOuterFrame;
#endif
};

// Runs one call into a plug-in, its DLL's entry point through LoadLibrary
// and FreeLibrary included, through the guard: whatever the plug-in leaves
// in registers, flags and floating-point control, the host goes on with its
// own. Its C++ exceptions are caught here; the guard catches structured
// exceptions (a fault, RaiseException, a stack overflow).
template <class... A>
CallEnd CallPlugIn(LONG_PTR *pResult, const void *pfn, A... args)
{
    static_assert(sizeof...(args) <= GUARD_MAX_ARGS, "the guard passes this many arguments");
    QuimbrelGuardRecord call;
    memset(&call, 0, sizeof(call));
    call.pfn = pfn;
    const LONG_PTR values[] = { (LONG_PTR)args... };
    memcpy(call.args, values, sizeof(values));
    call.nArgs = (int)sizeof...(args);
#ifndef _WIN64
    // Every x86_64 processor has MXCSR, and that guard keeps it always.
    call.sse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
#endif
    const CCallerState caller(call);
    try {
        if (QuimbrelGuardedCall(&call)) {
            if (call.code == (DWORD)STATUS_STACK_OVERFLOW)
                ArmStackGuard();
            return CALL_OTHER_EXCEPTION;
        }
        *pResult = call.result;
        return CALL_RETURNED;
    } catch (const std::exception &) {
        caller.Restore();
        return CALL_STANDARD_EXCEPTION;
    } catch (...) {
        caller.Restore();
        return CALL_OTHER_EXCEPTION;
    }
}

template <class F>
const void *Code(F pfn)
{
    return reinterpret_cast<const void *>(pfn);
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

// A plug-in's DLL, loaded and freed through the guard: its entry point runs
// in both. A load that raised loads nothing; a free that raised leaves the
// DLL as the loader left it and fails the load.
class CPlugInModule
{
public:
    explicit CPlugInModule(const char *pszPath) : m_h(0)
    {
        LONG_PTR h = 0;
        RaiseForCallEnd(CallPlugIn(&h, Code(&LoadLibraryA), pszPath));
        m_h = reinterpret_cast<HMODULE>(h);
    }
    ~CPlugInModule()
    {
        LONG_PTR done;
        if (m_h)
            CallPlugIn(&done, Code(&FreeLibrary), m_h);
    }
    void Free()
    {
        HMODULE h = m_h;
        m_h = 0;
        LONG_PTR done;
        if (h)
            RaiseForCallEnd(CallPlugIn(&done, Code(&FreeLibrary), h));
    }
    HMODULE m_h;

private:
    CPlugInModule(const CPlugInModule &);
    CPlugInModule &operator=(const CPlugInModule &);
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

    if (!GuardReady())
        throw CLoadFailure(QUIMBRELERR_EXCEPTION, "SPI Fault");
    ArmStackGuard();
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
        LONG_PTR nAnswer = 0;
        CallEnd end = CALL_RETURNED;
        if (pIsSupported)
            end = CallPlugIn(&nAnswer, Code(pIsSupported), (LPCSTR)0, nValue);
        file.Close();
        RaiseForCallEnd(end);

        if ((int)nAnswer != 0) {
            SpiGetPictureProc pGetPicture = PlugInExport<SpiGetPictureProc>(plugIn.m_h, "GetPicture");
            if (!pGetPicture)
                throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "SPI DLL Error");
            LONG_PTR nResult = 0;
            end = CallPlugIn(&nResult, Code(pGetPicture), pszName, offsetOrSize, (unsigned int)fromMemory, &m_hInfo,
                             &m_hBits, (SpiProgressProc)0, (LONG_PTR)0);
            // One block through both handles (a packed DIB) has no rows
            // where the held form has them: it is held once, so that it is
            // freed once, and refused below.
            if (m_hBits == m_hInfo)
                m_hBits = 0;
            RaiseForCallEnd(end);
            // A failure; or success without rows, a picture of nothing.
            if ((int)nResult != 0 || (m_hInfo && !m_hBits))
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
