// The processor test behind QUIMBRELCREATE_AUTO.
#include "quimbrel.h"

#include <cpuid.h>
#include <x86intrin.h>

enum { FLAGS_ID = 0x00200000, EDX_MMX = 1u << 23 };

extern "C" long WINAPI QUIMBRELIsMMX()
{
    // A processor that cannot flip the identification flag has no CPUID.
    unsigned long long before = __readeflags();
    __writeeflags(before ^ FLAGS_ID);
    unsigned long long after = __readeflags();
    __writeeflags(before);
    if (((before ^ after) & FLAGS_ID) == 0)
        return 0;
    unsigned int eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return (edx & EDX_MMX) ? 1 : 0;
}
