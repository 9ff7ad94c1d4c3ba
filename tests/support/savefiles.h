// Helpers of the saving tests: whether a file is there and little-endian
// fields.
#ifndef QUIMBREL_TESTS_SAVEFILES_H
#define QUIMBREL_TESTS_SAVEFILES_H

#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

inline bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline unsigned Get16(const std::vector<BYTE> &b, size_t at)
{
    return at + 2 <= b.size() ? (unsigned)(b[at] | b[at + 1] << 8) : 0xDEADu;
}

inline unsigned long Get32(const std::vector<BYTE> &b, size_t at)
{
    return at + 4 <= b.size() ? (unsigned long)Get16(b, at) | (unsigned long)Get16(b, at + 2) << 16 : 0xDEADBEEFul;
}

#endif
