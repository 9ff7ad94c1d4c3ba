#include <windows.h>

#include "globals.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        AttachLibrary(hInstance);
    else if (dwReason == DLL_PROCESS_DETACH)
        DetachLibrary();
    return TRUE;
}
