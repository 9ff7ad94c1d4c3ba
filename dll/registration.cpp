// Self-registration: the registry values of every class of the table, then
// the type library that the DLL carries.
#include "quimbrel.h"

#include <olectl.h>

#include <cstdio>
#include <string>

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
// Indices into s_Keys, in its order.
enum KeyIndex { KEY_CLASS, KEY_CLASS_INPROCSERVER, KEY_CLASS_PROGID, KEY_PROGID, KEY_PROGID_CLSID };
const ClassKey s_Keys[] = {
    { CLASS_KEY, 0 },
    { CLASS_KEY, "InprocServer32" },
    { CLASS_KEY, "ProgID" },
    { PROGID_KEY, 0 },
    { PROGID_KEY, "CLSID" },
};
static_assert(sizeof(s_Keys) / sizeof(s_Keys[0]) == KEY_PROGID_CLSID + 1, "one index a key");

// The six values, in the order they are written.
enum ValueText { DESCRIPTION, MODULE_PATH, APARTMENT, PROGID, CLSID_TEXT };
struct ClassValue
{
    KeyIndex nKey;
    const char *pszName; // null: the default value
    ValueText text;
};
const ClassValue s_Values[] = {
    { KEY_CLASS, 0, DESCRIPTION },
    { KEY_CLASS_INPROCSERVER, 0, MODULE_PATH },
    { KEY_CLASS_INPROCSERVER, "ThreadingModel", APARTMENT },
    { KEY_CLASS_PROGID, 0, PROGID },
    { KEY_PROGID, 0, DESCRIPTION },
    { KEY_PROGID_CLSID, 0, CLSID_TEXT },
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

// What one registration of a class changed, so that a failure takes back
// exactly that and no more: the keys it created, and in the keys that were
// there before it, the values it wrote, each put back as it was (or
// deleted again where there was none). Keys and values that another
// registration left and this one did not touch stay as they are.
class CClassRegistration
{
public:
    CClassRegistration() : m_bKeyCreated(), m_Values() {}

    // Composes the key names; false when one does not fit.
    bool Name(const char *pszClsid, const char *pszProgID)
    {
        for (size_t i = 0; i < KEY_COUNT; ++i)
            if (!KeyName(m_szKeys[i], s_Keys[i], pszClsid, pszProgID))
                return false;
        return true;
    }

    // Writes one value of the table; on failure, the system's error code.
    LONG Write(size_t nValue, const char *pszText)
    {
        const ClassValue &v = s_Values[nValue];
        HKEY hKey = 0;
        DWORD dwDisposition = 0;
        LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, m_szKeys[v.nKey], 0, 0, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 0, &hKey, &dwDisposition);
        if (r != ERROR_SUCCESS)
            return r;
        if (dwDisposition == REG_CREATED_NEW_KEY)
            m_bKeyCreated[v.nKey] = true;
        // A value of a key that was there is kept before it is overwritten:
        // one that cannot be read could not be put back, so it is not
        // overwritten either.
        SavedValue &saved = m_Values[nValue];
        if (!m_bKeyCreated[v.nKey])
            r = Save(hKey, v.pszName, &saved);
        if (r == ERROR_SUCCESS)
            r = RegSetValueExA(hKey, v.pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText),
                               (DWORD)lstrlenA(pszText) + 1);
        if (r == ERROR_SUCCESS && !m_bKeyCreated[v.nKey])
            saved.bWritten = true;
        RegCloseKey(hKey);
        return r;
    }

    // Takes back what the writes so far changed, the last change first.
    void Undo()
    {
        for (size_t i = VALUE_COUNT; i-- > 0;) {
            SavedValue &saved = m_Values[i];
            if (!saved.bWritten)
                continue;
            HKEY hKey = 0;
            if (RegOpenKeyExA(HKEY_CLASSES_ROOT, m_szKeys[s_Values[i].nKey], 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
                continue;
            if (saved.bExisted)
                RegSetValueExA(hKey, s_Values[i].pszName, 0, saved.dwType,
                               reinterpret_cast<const BYTE *>(saved.data.data()), (DWORD)saved.data.size());
            else
                RegDeleteValueA(hKey, s_Values[i].pszName);
            RegCloseKey(hKey);
        }
        // The table lists parents first: subkeys go before them.
        for (size_t i = KEY_COUNT; i-- > 0;)
            if (m_bKeyCreated[i])
                RegDeleteKeyA(HKEY_CLASSES_ROOT, m_szKeys[i]);
    }

private:
    enum { KEY_COUNT = sizeof(s_Keys) / sizeof(s_Keys[0]), VALUE_COUNT = sizeof(s_Values) / sizeof(s_Values[0]) };
    struct SavedValue
    {
        bool bWritten;  // overwritten or created by this registration
        bool bExisted;  // there was a value before
        DWORD dwType;
        std::string data;
    };

    static LONG Save(HKEY hKey, const char *pszName, SavedValue *pSaved)
    {
        DWORD dwType = 0, cb = 0;
        LONG r = RegQueryValueExA(hKey, pszName, 0, &dwType, 0, &cb);
        if (r == ERROR_FILE_NOT_FOUND) {
            pSaved->bExisted = false;
            return ERROR_SUCCESS;
        }
        // Read until the buffer holds all of it: the value may grow between
        // the two calls.
        while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
            // No exception leaves the export: a value that cannot be held
            // is not overwritten.
            try {
                pSaved->data.resize(cb);
            } catch (...) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            cb = (DWORD)pSaved->data.size();
            r = RegQueryValueExA(hKey, pszName, 0, &dwType, reinterpret_cast<BYTE *>(&pSaved->data[0]), &cb);
            if (r == ERROR_SUCCESS) {
                pSaved->data.resize(cb);
                pSaved->bExisted = true;
                pSaved->dwType = dwType;
                return ERROR_SUCCESS;
            }
        }
        return r;
    }

    char m_szKeys[KEY_COUNT][KEY_NAME_MAX];
    bool m_bKeyCreated[KEY_COUNT];
    SavedValue m_Values[VALUE_COUNT];
};

// A registry step that fails takes back what this registration wrote and
// fails the registration with the system's error: COM could not load the
// class from half its entries, and a working registration that was there
// before stays as it was.
HRESULT RegisterComClass(REFCLSID rclsid, const char *pszModulePath, const char *pszDescription,
                         const char *pszProgID)
{
    char szClsid[CLSID_TEXT_MAX];
    HRESULT hr = ClsidToString(rclsid, szClsid, CLSID_TEXT_MAX);
    if (FAILED(hr))
        return hr;
    CClassRegistration registration;
    if (!registration.Name(szClsid, pszProgID))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    const char *pszTexts[] = { pszDescription, pszModulePath, "Apartment", pszProgID, szClsid };
    for (size_t i = 0; i < sizeof(s_Values) / sizeof(s_Values[0]); ++i) {
        LONG r = registration.Write(i, pszTexts[s_Values[i].text]);
        if (r != ERROR_SUCCESS) {
            registration.Undo();
            return HRESULT_FROM_WIN32(r);
        }
    }
    return S_OK;
}

// True unless the key is known to be absent: one that refuses to be opened
// is there all the same.
bool KeyRemains(const char *pszKey)
{
    HKEY hKey = 0;
    LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, KEY_QUERY_VALUE, &hKey);
    if (r == ERROR_SUCCESS)
        RegCloseKey(hKey);
    return r != ERROR_FILE_NOT_FOUND;
}

// Every key goes that can; a key that was never there is no failure. What
// decides is the registry afterwards, not the answer of the delete: a key
// that stays (one holding another program's subkey, or refusing deletion)
// leaves the server half registered, so the removal fails with the
// registry's error for the first key that stayed.
HRESULT UnregisterComClass(REFCLSID rclsid, const char *pszProgID)
{
    char szClsid[CLSID_TEXT_MAX];
    HRESULT hr = ClsidToString(rclsid, szClsid, CLSID_TEXT_MAX);
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    for (size_t i = sizeof(s_Keys) / sizeof(s_Keys[0]); i-- > 0;) {
        // A name that does not fit was never registered either.
        char szKey[KEY_NAME_MAX];
        if (!KeyName(szKey, s_Keys[i], szClsid, pszProgID))
            continue;
        LONG r = RegDeleteKeyA(HKEY_CLASSES_ROOT, szKey);
        if (SUCCEEDED(hr) && KeyRemains(szKey))
            hr = r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND ? HRESULT_FROM_WIN32(r) : SELFREG_E_CLASS;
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

// A class that could not be registered fails the registration at once:
// the type library is not registered for a server that COM cannot load.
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

// A class whose keys stay does not stop the removal: everything else goes,
// and the result is the first class's failure.
HRESULT UnregisterComServer()
{
    HRESULT hrClasses = S_OK;
    for (const COMCLASSENTRY *p = g_ClassTable; p && p->pclsid; ++p) {
        HRESULT hr = UnregisterComClass(*p->pclsid, p->pszProgID);
        if (FAILED(hr) && SUCCEEDED(hrClasses))
            hrClasses = hr;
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
    // A type library that was not registered is no failure: it is gone.
    UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid, pAttr->syskind);
    pTypeLib->ReleaseTLibAttr(pAttr);
    pTypeLib->Release();
    return hrClasses;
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
