/*
 * Hands out class objects. GetComClassObject looks the CLSID up in g_ClassTable, or in
 * g_ComClasses when that is null, then creates the entry's object and queries it. DllCanUnloadNow
 * answers from the module lock count.
 */
#include "classfactory.h"

#include "factory.h"
#include "quimbrel.h"

const COMCLASSENTRY g_ComClasses[] = {
    { &CLSID_QuimbrelFactory, &CComSimpleClassFactory<CQuimbrelFactory>::Create,
      "QUIMBREL.QuimbrelFactory.1", "VORTELL PALIX Graphic Libraries Factory Object" },
    { 0, 0, 0, 0 },
};

HRESULT GetComClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    const COMCLASSENTRY *p = g_ClassTable ? g_ClassTable : g_ComClasses;
    for (; p->pclsid; ++p) {
        if (!IsEqualCLSID(rclsid, *p->pclsid))
            continue;
        IUnknown *pUnk = p->pfnCreate();
        if (!pUnk)
            return E_OUTOFMEMORY;
        HRESULT hr = pUnk->QueryInterface(riid, ppv);
        // Drops the reference the object was created with, so only the one QueryInterface gave
        // through ppv is left.
        pUnk->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    return GetComClassObject(rclsid, riid, ppv);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return GetModuleLockCount() == 0 ? S_OK : S_FALSE;
}
