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

// A 32-bit top-down DIB section of w x h, filled with one colour and
// selected into a memory DC of its own: somewhere to draw and read back.
class DcTarget
{
public:
    DcTarget(long w, long h, QUIMBRELCOLOR fill) : m_w(w), m_h(h)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        m_hBitmap = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &bits, 0, 0);
        m_pBits = static_cast<QUIMBRELCOLOR *>(bits);
        m_hDC = CreateCompatibleDC(0);
        m_hOld = SelectObject(m_hDC, m_hBitmap);
        for (long i = 0; i < w * h; ++i)
            m_pBits[i] = fill;
    }
    ~DcTarget()
    {
        SelectObject(m_hDC, m_hOld);
        DeleteDC(m_hDC);
        DeleteObject(m_hBitmap);
    }
    bool Ready() const { return m_hBitmap && m_pBits && m_hDC; }
    HDC Dc() const { return m_hDC; }
    QUIMBRELCOLOR At(long x, long y) const
    {
        GdiFlush();
        return m_pBits[y * m_w + x];
    }

private:
    long m_w, m_h;
    HBITMAP m_hBitmap;
    QUIMBRELCOLOR *m_pBits = nullptr;
    HDC m_hDC;
    HGDIOBJ m_hOld;
};

#endif
