// A stand-in for the library, for the installer's tests: it answers the
// version export with FAKE_VERSION and registers itself as the library's
// registration does, with the results FAKE_REGISTER_RESULT and
// FAKE_UNREGISTER_RESULT (S_OK by default; a failure changes nothing). A
// build without an export defines FAKE_NO_VERSION, FAKE_NO_REGISTER or
// FAKE_NO_UNREGISTER. Every call is appended to the file named by
// QUIMBREL_FAKE_LOG as "<call> <module path>", and so are loading and
// freeing. The version export also loads the seam that QUIMBREL_FAKE_SEAM
// names into the installer (seam.cpp).
#include <windows.h>
#include <olectl.h>

#ifndef FAKE_REGISTER_RESULT
#define FAKE_REGISTER_RESULT S_OK
#endif
#ifndef FAKE_UNREGISTER_RESULT
#define FAKE_UNREGISTER_RESULT S_OK
#endif

#define FAKE_EXPORT extern "C" __declspec(dllexport)

static HINSTANCE g_hInstance;
static const char kServerKey[] = "CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}\\InprocServer32";
static const char kClassKey[] = "CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}";

static void ModulePath(char (&szPath)[MAX_PATH])
{
    DWORD cch = GetModuleFileNameA(g_hInstance, szPath, MAX_PATH);
    szPath[cch < MAX_PATH ? cch : MAX_PATH - 1] = '\0';
}

static void LogCall(const char *pszCall)
{
    char szLog[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA("QUIMBREL_FAKE_LOG", szLog, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return;
    char szPath[MAX_PATH];
    ModulePath(szPath);
    HANDLE hFile = CreateFileA(szLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    char szLine[MAX_PATH + 32];
    int cb = wsprintfA(szLine, "%s %s\n", pszCall, szPath);
    DWORD written;
    WriteFile(hFile, szLine, cb, &written, nullptr);
    CloseHandle(hFile);
}

// A detach by FreeLibrary is logged, the one at process exit is not: a
// library left loaded shows as a "load" without its "free".
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hInstance = hInstance;
        LogCall("load");
    } else if (dwReason == DLL_PROCESS_DETACH && !pvReserved) {
        LogCall("free");
    }
    return TRUE;
}

#ifndef FAKE_NO_VERSION
// Outside DllMain: the seam looks at the installer's windows. It is never
// freed, so that what it replaced stays.
static void LoadSeam()
{
    wchar_t szSeam[MAX_PATH];
    DWORD cch = GetEnvironmentVariableW(L"QUIMBREL_FAKE_SEAM", szSeam, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return;
    typedef void (*AttachFn)();
    HMODULE hSeam = LoadLibraryW(szSeam);
    FARPROC pfnAttach = hSeam ? GetProcAddress(hSeam, "SeamAttach") : nullptr;
    if (pfnAttach)
        reinterpret_cast<AttachFn>(reinterpret_cast<void *>(pfnAttach))();
}

FAKE_EXPORT LONG WINAPI QUIMBRELGetVersion()
{
    LogCall("version");
    LoadSeam();
    return FAKE_VERSION;
}
#endif

#ifndef FAKE_NO_REGISTER
FAKE_EXPORT HRESULT WINAPI DllRegisterServer()
{
    LogCall("register");
    if (FAILED(FAKE_REGISTER_RESULT))
        return FAKE_REGISTER_RESULT;
    char szPath[MAX_PATH];
    ModulePath(szPath);
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr))
        return SELFREG_E_CLASS;
    RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(szPath), lstrlenA(szPath) + 1);
    RegCloseKey(hKey);
    return FAKE_REGISTER_RESULT;
}
#endif

#ifndef FAKE_NO_UNREGISTER
FAKE_EXPORT HRESULT WINAPI DllUnregisterServer()
{
    LogCall("unregister");
    if (FAILED(FAKE_UNREGISTER_RESULT))
        return FAKE_UNREGISTER_RESULT;
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kServerKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
    return FAKE_UNREGISTER_RESULT;
}
#endif
