// Shared test helpers: the debug-output spy and the two implementation modes.
#ifndef QUIMBREL_TESTS_SUPPORT_H
#define QUIMBREL_TESTS_SUPPORT_H

#include <windows.h>
#include <string>
#include <vector>

#include "quimbrel.h"

// Collects what the code under test sends to the debugger output while it
// lives. OutputDebugStringA raises DBG_PRINTEXCEPTION_C, which a vectored
// handler sees before the system swallows it.
class DebugOutputSpy
{
public:
    DebugOutputSpy();
    ~DebugOutputSpy();
    const std::vector<std::string> &Lines() const { return m_Lines; }
    bool Contains(const std::string &text) const;
    void Clear() { m_Lines.clear(); }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *p);
    static DebugOutputSpy *s_pActive;
    void *m_hHandler;
    std::vector<std::string> m_Lines;
};

struct ModeCase
{
    QUIMBRELCREATEMODE mode;
    const char *name;
};

inline const ModeCase kModes[] = {
    { QUIMBRELCREATE_X86, "X86" },
    { QUIMBRELCREATE_PMMX, "PMMX" },
};

// The names of the files (not directories) that match a search pattern, in
// the order the system lists them.
inline std::vector<std::string> ListFiles(const std::string &pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

inline std::string HrText(HRESULT hr)
{
    char sz[16];
    wsprintfA(sz, "0x%08lX", (unsigned long)hr);
    return sz;
}

#endif
