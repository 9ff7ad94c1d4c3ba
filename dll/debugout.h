// The debug build's log: one file per load of the library beside the host
// program, one line per buffer and factory event. The retail build has no
// log; there every QUIMBREL_LOG line compiles to nothing.
#ifndef QUIMBREL_DEBUGOUT_H
#define QUIMBREL_DEBUGOUT_H

#include <windows.h>

// Counts the loads of the library among all processes that have it loaded.
extern volatile LONG g_LoadCounter;

#ifdef QUIMBREL_DEBUG

class CDebugOut
{
public:
    CDebugOut();
    virtual ~CDebugOut();

    // Formats into 256 characters (longer lines are cut to 255) and appends
    // to this load's file; a file that cannot be opened loses the line.
    static void Output(const char *pszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // One function per kind of line, so callers carry no formats.
    static void NewFactory(const void *pFactory);
    static void DeleteFactory(const void *pFactory);
    static void NewBuffer(const void *pBuffer);
    static void DeleteBuffer(const void *pBuffer);
    static void Create(long nWidth, long nHeight);
    static void LoadFile(const char *pszFile, long nOffset, const char *pszSpiDir);
    static void LoadMemory(const void *pMemory, long nSize, const char *pszSpiDir);
    static void LoadResource(const void *pBitmapID);
    static void Copy(const void *pOriginal);
};

// This load's log file; empty when the load has none.
extern char g_LogFilePath[MAX_PATH];
extern CDebugOut g_DebugOut;

// QUIMBREL_LOG(Create, nWidth, nHeight) and the like: one line of the log.
#define QUIMBREL_LOG(kind, ...) CDebugOut::kind(__VA_ARGS__)

#else

#define QUIMBREL_LOG(kind, ...) ((void)0)

#endif

#endif
