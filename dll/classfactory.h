// The class-object table and the class factory behind DllGetClassObject.
#ifndef QUIMBREL_CLASSFACTORY_H
#define QUIMBREL_CLASSFACTORY_H

#include <new>

#include "comref.h"

struct COMCLASSENTRY
{
    const CLSID *pclsid;
    IUnknown *(*pfnCreate)();
    const char *pszProgID;
    const char *pszDescription;
};

extern const COMCLASSENTRY g_ComClasses[];
extern const COMCLASSENTRY *g_ClassTable;

HRESULT GetComClassObject(REFCLSID rclsid, REFIID riid, void **ppv);

template <class T>
class CComSimpleClassFactory final : public IClassFactory
{
public:
    static IUnknown *Create() { return new (std::nothrow) CComSimpleClassFactory; }

    STDMETHOD(QueryInterface)(REFIID riid, void **ppv)
    {
        static const COMINTERFACEENTRY map[] = { { &IID_IClassFactory, 0 }, { 0, 0 } };
        return QueryInterfaceFromTable(this, map, riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)()
    {
        LockModule();
        return (ULONG)(LONG)++m_Ref;
    }
    STDMETHOD_(ULONG, Release)()
    {
        UnlockModule();
        if (--m_Ref == 0) {
            delete this;
            return 0;
        }
        return (ULONG)(LONG)m_Ref;
    }
    STDMETHOD(CreateInstance)(IUnknown *pOuter, REFIID riid, void **ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = 0;
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        T *pObject;
        try {
            pObject = new (std::nothrow) T;
        } catch (const std::bad_alloc &) {
            pObject = 0;
        }
        if (!pObject)
            return E_OUTOFMEMORY;
        HRESULT hr = pObject->QueryInterface(riid, ppv);
        pObject->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL fLock)
    {
        if (fLock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    CComSimpleClassFactory() : m_Ref(1) { LockModule(); }
    CComRef m_Ref;
};

#endif
