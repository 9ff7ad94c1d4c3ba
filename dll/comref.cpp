/*
 * Keeps the module lock count in g_ModuleRef for DllCanUnloadNow. It also answers QueryInterface
 * from a table of interface offsets ending in a null IID, adding one reference to the interface it
 * returns.
 */
#include "comref.h"

void LockModule()
{
    g_ModuleRef++;
}

void UnlockModule()
{
    g_ModuleRef--;
}

LONG GetModuleLockCount()
{
    return (LONG)g_ModuleRef;
}

HRESULT QueryInterfaceFromTable(void *pObject, const COMINTERFACEENTRY *pMap, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown *pUnk = 0;
    if (IsEqualIID(riid, IID_IUnknown)) {
        // IUnknown always comes from the table's first entry.
        pUnk = (IUnknown *)((BYTE *)pObject + pMap[0].dwOffset);
    } else {
        for (const COMINTERFACEENTRY *p = pMap; p->piid; ++p) {
            if (IsEqualIID(riid, *p->piid)) {
                pUnk = (IUnknown *)((BYTE *)pObject + p->dwOffset);
                break;
            }
        }
    }
    *ppv = pUnk;
    if (!pUnk)
        return E_NOINTERFACE;
    pUnk->AddRef();
    return S_OK;
}
