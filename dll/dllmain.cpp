#include <windows.h>

#include <cstdlib>

#include "globals.h"

// The statically linked C++ runtime keeps an emergency pool for exceptions
// thrown while memory is short (about 73 KB), allocated when the DLL loads
// and never given back: every LoadLibrary and FreeLibrary would leave one
// behind. GCC's runtime frees it with this function, which the headers of
// GCC 12 do not declare.
namespace __gnu_cxx {
void __freeres();
}

namespace {
// Set by the detach notification when FreeLibrary unloads the DLL; at
// process exit the system takes the whole address space back anyway.
bool s_bFreeLibrary;

// Runs after every global destructor of the DLL (they may still throw and
// catch, and use the pool when memory is short): registered before any of
// them, it is the last of the DLL's exit functions.
void FreeRuntimePool()
{
    if (s_bFreeLibrary)
        __gnu_cxx::__freeres();
}

__attribute__((constructor(101))) void RegisterRuntimePoolRelease()
{
    atexit(&FreeRuntimePool);
}
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        AttachLibrary(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        DetachLibrary();
        s_bFreeLibrary = lpReserved == 0;
    }
    return TRUE;
}
