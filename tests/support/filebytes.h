// Whole files as bytes: read at once, or made anew. The bytes are a
// std::string or a std::vector<BYTE>, as the caller works with them; the
// path is in the ANSI code page or wide.
#ifndef QUIMBREL_TESTS_FILEBYTES_H
#define QUIMBREL_TESTS_FILEBYTES_H

#include <windows.h>

#include <string>
#include <vector>

namespace filebytes {
// Shared for everything: the file may be open elsewhere, even to be
// removed, while a test reads or writes it.
inline HANDLE Open(const std::string &path, DWORD dwAccess, DWORD dwDisposition)
{
    return CreateFileA(path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                       dwDisposition, 0, 0);
}
inline HANDLE Open(const std::wstring &path, DWORD dwAccess, DWORD dwDisposition)
{
    return CreateFileW(path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                       dwDisposition, 0, 0);
}
}

// The whole file; empty when there is none or it cannot be read.
template <class Bytes = std::string, class Path>
Bytes FileBytes(const Path &path)
{
    Bytes bytes;
    HANDLE h = filebytes::Open(path, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    BYTE buffer[65536];
    DWORD n;
    while (ReadFile(h, buffer, sizeof(buffer), &n, 0) && n)
        bytes.insert(bytes.end(), buffer, buffer + n);
    CloseHandle(h);
    return bytes;
}

namespace filebytes {
inline bool Put(HANDLE h, const void *pBytes, size_t nBytes)
{
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const BOOL bOk = !nBytes || WriteFile(h, pBytes, (DWORD)nBytes, &n, 0);
    CloseHandle(h);
    return bOk && n == nBytes;
}
}

// The file made anew with these bytes; false when it could not be made or
// not all of them went out.
template <class Path>
bool PutFileBytes(const Path &path, const std::string &bytes)
{
    return filebytes::Put(filebytes::Open(path, GENERIC_WRITE, CREATE_ALWAYS), bytes.data(), bytes.size());
}
template <class Path>
bool PutFileBytes(const Path &path, const std::vector<BYTE> &bytes)
{
    return filebytes::Put(filebytes::Open(path, GENERIC_WRITE, CREATE_ALWAYS), bytes.data(), bytes.size());
}

#endif
