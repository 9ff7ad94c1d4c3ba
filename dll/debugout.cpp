#include "debugout.h"

// The one value of the section that every process loading this file
// shares. Both builds carry the section; only the debug log counts in it.
volatile LONG g_LoadCounter __attribute__((section(".shpalix"), shared)) = 0;

#ifdef QUIMBREL_DEBUG

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "textconv.h"

char g_LogFilePath[MAX_PATH];

namespace {
// Keeps this process's lines whole and in order. It lives from the log's
// construction to its destruction; outside that the path is empty and no
// line comes near it.
CRITICAL_SECTION g_LogLock;

// The host program's drive and directory, in the ANSI spelling that the file
// calls read, as the length of its prefix of szHost; 0 when there is no
// folder to trust. A cut path names another folder, and so does a path the
// code page spells with a look-alike (O for an omega): the neighbour's log.
int HostFolder(char (&szHost)[MAX_PATH])
{
    DWORD n = GetModuleFileNameA(0, szHost, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    szHost[n] = '\0';
    wchar_t szWide[MAX_PATH];
    n = GetModuleFileNameW(0, szWide, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    szWide[n] = L'\0';
    if (!ReadsBackAs(szHost, CP_ACP, szWide))
        return 0;
    // Only a full path: a relative one would follow the current directory.
    bool bFull = (szHost[0] == '\\' && szHost[1] == '\\') ||
                 (((szHost[0] | 0x20) >= 'a' && (szHost[0] | 0x20) <= 'z') && szHost[1] == ':' && szHost[2] == '\\');
    if (!bFull)
        return 0;
    // Everything up to the last separator. The system spells the path in the
    // ANSI code page, where 0x5C may end a character.
    return (int)(PathLastComponent(szHost, CP_ACP) - szHost);
}

// Starts this load's file empty. Another run's file is replaced, never added
// to: objects sit at the same addresses from run to run, so its lines would
// pair with ours. False when it cannot be started afresh.
bool StartFile(const char *pszPath)
{
    HANDLE h = CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}
}

// Addresses print in eight digits on Win32, as the log always showed them,
// and in the full pointer width on Win64.
#ifdef _WIN64
#define ADR "0x%016" PRIXPTR
#else
#define ADR "0x%08" PRIXPTR
#endif

namespace {
// A line that did not fit (a full disk) goes again, so that the next one
// does not continue it: the file is set back to where the line started.
// Only under the lock, where nobody else can have written after it. The
// appending handle may not set the end, so a handle that may does it.
void CutBack(LARGE_INTEGER end)
{
    HANDLE h = CreateFileA(g_LogFilePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    if (SetFilePointerEx(h, end, 0, FILE_BEGIN))
        SetEndOfFile(h);
    CloseHandle(h);
}
}

CDebugOut::CDebugOut()
{
    InitializeCriticalSection(&g_LogLock);
    // Taking the number and counting it on in one step keeps two processes
    // that load at once from sharing a file.
    LONG nLoad = InterlockedExchangeAdd(&g_LoadCounter, 1);
    char szName[256];
    snprintf(szName, sizeof(szName), "QUIMBRELD[%ld]", (long)nLoad);

    // A host without a folder to trust, or too deep for a full name, or
    // whose old log cannot be started afresh, gets no log.
    g_LogFilePath[0] = '\0';
    char szHost[MAX_PATH];
    int nDir = HostFolder(szHost);
    if (nDir > 0) {
        char szPath[MAX_PATH];
        int nPath = snprintf(szPath, sizeof(szPath), "%.*s%s.log", nDir, szHost, szName);
        if (nPath > 0 && nPath < (int)sizeof(szPath) && StartFile(szPath))
            memcpy(g_LogFilePath, szPath, nPath + 1);
    }
    Output("load\n{\n");
}

CDebugOut::~CDebugOut()
{
    Output("}\nunload");
    EnterCriticalSection(&g_LogLock);
    g_LogFilePath[0] = '\0';
    LeaveCriticalSection(&g_LogLock);
    DeleteCriticalSection(&g_LogLock);
}

void CDebugOut::Output(const char *pszFormat, ...)
{
    char szLine[256];
    va_list args;
    va_start(args, pszFormat);
    if (vsnprintf(szLine, sizeof(szLine), pszFormat, args) < 0)
        szLine[0] = '\0';
    va_end(args);
    if (!g_LogFilePath[0])
        return;
    // Stored as the runtime's text mode stores it: CR LF for every LF.
    char szText[2 * sizeof(szLine)];
    DWORD cbText = 0;
    for (const char *p = szLine; *p; ++p) {
        if (*p == '\n')
            szText[cbText++] = '\r';
        szText[cbText++] = *p;
    }
    // Opened and closed per line, so the file is whole on disk after each
    // one. A handle that may only append has the system put each write at
    // the end of the file as it finds it, so that other processes' lines land
    // beside ours, not on them. Where the system finds the end and writes in
    // two steps, the lock on a byte far past any line keeps the other
    // processes out between them; the critical section keeps this process's
    // threads in order.
    EnterCriticalSection(&g_LogLock);
    HANDLE h = g_LogFilePath[0] ? CreateFileA(g_LogFilePath, FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_APPEND_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0)
                                : INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) {
        OVERLAPPED lock = {};
        lock.OffsetHigh = 0x7FFFFFFF;
        BOOL bLocked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock);
        // Under the lock the end is where this line starts, and stays so.
        LARGE_INTEGER end;
        bool bEndKnown = bLocked && GetFileSizeEx(h, &end);
        DWORD cbWritten = 0;
        if ((!WriteFile(h, szText, cbText, &cbWritten, 0) || cbWritten != cbText) && cbWritten && bEndKnown)
            CutBack(end);
        if (bLocked)
            UnlockFileEx(h, 0, 1, 0, &lock);
        CloseHandle(h);
    }
    LeaveCriticalSection(&g_LogLock);
}

void CDebugOut::NewFactory(const void *pFactory)
{
    Output("\t@new IQuimbrelFactory : adr=" ADR ";\n", (uintptr_t)pFactory);
}

void CDebugOut::DeleteFactory(const void *pFactory)
{
    Output("\t@del IQuimbrelFactory : adr=" ADR ";\n", (uintptr_t)pFactory);
}

void CDebugOut::NewBuffer(const void *pBuffer)
{
    Output("\t@new IQuimbrel        : adr=" ADR ";\n", (uintptr_t)pBuffer);
}

void CDebugOut::DeleteBuffer(const void *pBuffer)
{
    Output("\t@del IQuimbrel        : adr=" ADR ";\n", (uintptr_t)pBuffer);
}

void CDebugOut::Create(long nWidth, long nHeight)
{
    Output("\t+--- Create           : size=(%ld,%ld);\n", nWidth, nHeight);
}

void CDebugOut::LoadFile(const char *pszFile, long nOffset, const char *pszSpiDir)
{
    Output("\t+--- Load             : file=\"%s\", offset=%ld, spidir=\"%s\";\n",
           pszFile ? pszFile : "(null)", nOffset, pszSpiDir ? pszSpiDir : "(null)");
}

void CDebugOut::LoadMemory(const void *pMemory, long nSize, const char *pszSpiDir)
{
    Output("\t+--- Load             : memory=" ADR ", size=%ld, spidir=\"%s\";\n",
           (uintptr_t)pMemory, nSize, pszSpiDir ? pszSpiDir : "(null)");
}

void CDebugOut::LoadResource(const void *pBitmapID)
{
    Output("\t+--- Load             : bitmapid=" ADR ";\n", (uintptr_t)pBitmapID);
}

void CDebugOut::Copy(const void *pOriginal)
{
    Output("\t+--- Copy             : original=" ADR ";\n", (uintptr_t)pOriginal);
}

#endif
