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

inline std::string HrText(HRESULT hr)
{
    char sz[16];
    wsprintfA(sz, "0x%08lX", (unsigned long)hr);
    return sz;
}

#endif
