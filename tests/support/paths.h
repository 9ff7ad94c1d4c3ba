// Paths as the tests and their seams compare them: full, and wide where
// the system's wide calls meet them.
#ifndef QUIMBREL_TESTS_PATHS_H
#define QUIMBREL_TESTS_PATHS_H

#include <windows.h>

#include <string>

// A path in the ANSI code page, widened as the A calls widen it.
inline std::wstring Wide(const char *psz)
{
    wchar_t sz[MAX_PATH * 2] = L"";
    if (psz)
        MultiByteToWideChar(CP_ACP, 0, psz, -1, sz, MAX_PATH * 2);
    return sz;
}

// The full path; empty when it does not fit in MAX_PATH.
inline std::string FullPath(const std::string &path)
{
    char sz[MAX_PATH] = "";
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, sz, 0);
    return n > 0 && n < MAX_PATH ? std::string(sz) : std::string();
}

// The full path, also past MAX_PATH, without the "\\?\" that marks a long one.
inline std::wstring FullPath(const std::wstring &path)
{
    wchar_t sz[MAX_PATH * 2] = L"";
    GetFullPathNameW(path.c_str(), MAX_PATH * 2, sz, 0);
    std::wstring full = sz;
    return full.compare(0, 4, L"\\\\?\\") == 0 ? full.substr(4) : full;
}

// Whether two paths name one place, as the file system compares names.
inline bool SamePath(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(FullPath(a).c_str(), -1, FullPath(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

#endif
