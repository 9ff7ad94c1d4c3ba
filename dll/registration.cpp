// Self-registration: the registry values of every class of the table, then
// the type library that the DLL carries.
#include "quimbrel.h"

#include <cstdio>

#include "classfactory.h"
#include "globals.h"

namespace {
enum { CLSID_TEXT_MAX = 80, KEY_NAME_MAX = 256 };

// A class's keys under HKEY_CLASSES_ROOT, parents first: removal walks the
// table backwards.
enum KeyBase { CLASS_KEY, PROGID_KEY };
struct ClassKey
{
    KeyBase base;
    const char *pszSubkey; // null: the key itself
};
const ClassKey s_Keys[] = {
    { CLASS_KEY, 0 },
    { CLASS_KEY, "InprocServer32" },
    { CLASS_KEY, "ProgID" },
    { PROGID_KEY, 0 },
    { PROGID_KEY, "CLSID" },
};

// The six values, in the order they are written.
enum ValueText { DESCRIPTION, MODULE_PATH, APARTMENT, PROGID, CLSID_TEXT };
struct ClassValue
{
    int nKey;
    const char *pszName; // null: the default value
    ValueText text;
};
const ClassValue s_Values[] = {
    { 0, 0, DESCRIPTION },
    { 1, 0, MODULE_PATH },
    { 1, "ThreadingModel", APARTMENT },
    { 2, 0, PROGID },
    { 3, 0, DESCRIPTION },
    { 4, 0, CLSID_TEXT },
};

HRESULT ClsidToString(REFCLSID rclsid, char *pszBuffer, int nSize)
{
    LPOLESTR pszWide = 0;
    HRESULT hr = StringFromCLSID(rclsid, &pszWide);
    if (FAILED(hr))
        return hr;
    if (!WideCharToMultiByte(CP_ACP, 0, pszWide, -1, pszBuffer, nSize, 0, 0))
        pszBuffer[0] = '\0';
    CoTaskMemFree(pszWide);
    return S_OK;
}

// "CLSID\{...}" or the ProgID, then a backslash and the subkey; false when
// the name does not fit.
bool KeyName(char (&szKey)[KEY_NAME_MAX], const ClassKey &key, const char *pszClsid, const char *pszProgID)
{
    bool bClass = key.base == CLASS_KEY;
    int n = snprintf(szKey, KEY_NAME_MAX, "%s%s%s%s", bClass ? "CLSID\\" : "", bClass ? pszClsid : pszProgID,
                     key.pszSubkey ? "\\" : "", key.pszSubkey ? key.pszSubkey : "");
    return n >= 0 && n < KEY_NAME_MAX;
}

bool SetClassValue(const char *pszKey, const char *pszName, const char *pszText)
{
    HKEY hKey = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, 0, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, 0, &hKey, 0)
        != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText),
                            (DWORD)lstrlenA(pszText) + 1);
    RegCloseKey(hKey);
    return r == ERROR_SUCCESS;
}

HRESULT RegisterComServer();
HRESULT UnregisterComServer();

HRESULT RegisterComClass(REFCLSID rclsid, const char *pszModulePath, const char *pszDescription,
                         const char *pszProgID)
{
    char szClsid[CLSID_TEXT_MAX];
    HRESULT hr = ClsidToString(rclsid, szClsid, CLSID_TEXT_MAX);
    if (FAILED(hr))
        return hr;
    for (const ClassValue &v : s_Values) {
        const char *pszTexts[] = { pszDescription, pszModulePath, "Apartment", pszProgID, szClsid };
        char szKey[KEY_NAME_MAX];
        if (!KeyName(szKey, s_Keys[v.nKey], szClsid, pszProgID) || !SetClassValue(szKey, v.pszName, pszTexts[v.text])) {
            // Half a registration would send COM to a class it cannot load.
            UnregisterComServer();
            return S_FALSE;
        }
    }
    return S_OK;
}

HRESULT UnregisterComClass(REFCLSID rclsid, const char *pszProgID)
{
    char szClsid[CLSID_TEXT_MAX];
    HRESULT hr = ClsidToString(rclsid, szClsid, CLSID_TEXT_MAX);
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    for (size_t i = sizeof(s_Keys) / sizeof(s_Keys[0]); i-- > 0;) {
        char szKey[KEY_NAME_MAX];
        if (!KeyName(szKey, s_Keys[i], szClsid, pszProgID) || RegDeleteKeyA(HKEY_CLASSES_ROOT, szKey) != ERROR_SUCCESS)
            hr = S_FALSE;
    }
    return hr;
}

// The type library is the DLL's own resource. The module path came from the
// system in the ANSI code page, so it goes back to wide text through it.
HRESULT LoadOwnTypeLib(ITypeLib **ppTypeLib, wchar_t (&szPath)[MAX_PATH])
{
    if (!MultiByteToWideChar(CP_ACP, 0, g_ModulePath, -1, szPath, MAX_PATH))
        szPath[0] = L'\0';
    return LoadTypeLib(szPath, ppTypeLib);
}

HRESULT RegisterComServer()
{
    for (const COMCLASSENTRY *p = g_ClassTable; p && p->pclsid; ++p) {
        HRESULT hr = RegisterComClass(*p->pclsid, g_ModulePath, p->pszDescription, p->pszProgID);
        if (FAILED(hr))
            return hr;
    }
    wchar_t szPath[MAX_PATH];
    ITypeLib *pTypeLib = 0;
    HRESULT hr = LoadOwnTypeLib(&pTypeLib, szPath);
    if (FAILED(hr))
        return hr;
    hr = RegisterTypeLib(pTypeLib, szPath, 0);
    pTypeLib->Release();
    return hr;
}

HRESULT UnregisterComServer()
{
    for (const COMCLASSENTRY *p = g_ClassTable; p && p->pclsid; ++p) {
        HRESULT hr = UnregisterComClass(*p->pclsid, p->pszProgID);
        if (FAILED(hr))
            return hr;
    }
    wchar_t szPath[MAX_PATH];
    ITypeLib *pTypeLib = 0;
    HRESULT hr = LoadOwnTypeLib(&pTypeLib, szPath);
    if (FAILED(hr))
        return hr;
    TLIBATTR *pAttr = 0;
    hr = pTypeLib->GetLibAttr(&pAttr);
    if (FAILED(hr)) {
        pTypeLib->Release();
        return hr;
    }
    // Whether anything was registered or not, the server is gone now.
    UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid, pAttr->syskind);
    pTypeLib->ReleaseTLibAttr(pAttr);
    pTypeLib->Release();
    return S_OK;
}
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    return RegisterComServer();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    return UnregisterComServer();
}
