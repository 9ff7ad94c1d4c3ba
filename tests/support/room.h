// Whether the machine has what a test of gigabytes needs: such a test
// skips, saying why, where it has not.
#ifndef QUIMBREL_TESTS_ROOM_H
#define QUIMBREL_TESTS_ROOM_H

#include <windows.h>

#include <string>

// Empty when a 64-bit process has nMemory bytes of free memory and, with a
// folder named, nDisk bytes free on its disk; else why not.
inline std::string NoRoom(ULONGLONG nMemory, const std::string &dir = "", ULONGLONG nDisk = 0)
{
    if (sizeof(void *) < 8)
        return "needs a 64-bit process";
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return "the free memory is not known";
    if (status.ullAvailPhys < nMemory)
        return "needs " + std::to_string(nMemory >> 30) + " GiB of free memory, " +
               std::to_string(status.ullAvailPhys >> 20) + " MiB free";
    ULARGE_INTEGER free = {};
    if (!dir.empty() && (!GetDiskFreeSpaceExA(dir.c_str(), &free, 0, 0) || free.QuadPart < nDisk))
        return "needs " + std::to_string(nDisk >> 30) + " GiB of free disk, " + std::to_string(free.QuadPart >> 20) +
               " MiB free";
    return "";
}

#endif
