// Helpers of the tests that read the debug build's log.
#ifndef QUIMBREL_TESTS_LOGTEXT_H
#define QUIMBREL_TESTS_LOGTEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

// An address as the log prints it: eight digits on Win32, the pointer
// width on Win64.
inline std::string LogAddress(const void *p)
{
    char sz[32];
    snprintf(sz, sizeof(sz), "0x%0*llX", (int)(2 * sizeof(void *)), (unsigned long long)(uintptr_t)p);
    return sz;
}

#endif
