// The class-object table and the class factory behind DllGetClassObject.
#ifndef QUIMBREL_CLASSFACTORY_H
#define QUIMBREL_CLASSFACTORY_H

#include <new>

#include "comref.h"

// One row of a class table; a row with a null pclsid ends the table.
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
    // The private constructor starts the factory with one reference and one module lock; the
    // result is null when allocation fails.
    static IUnknown *Create() { return new (std::nothrow) CComSimpleClassFactory; }

    STDMETHOD(QueryInterface)(REFIID riid, void **ppv)
    {
        // The entry at offset 0 also answers IUnknown, because QueryInterfaceFromTable takes
        // IUnknown from the first row.
        static const COMINTERFACEENTRY map[] = { { &IID_IClassFactory, 0 }, { 0, 0 } };
        return QueryInterfaceFromTable(this, map, riid, ppv);
    }
    // The rules of QUIMBREL_IMPLEMENT_REFCOUNT (comref.h): one interlocked
    // decrement decides and is returned.
    STDMETHOD_(ULONG, AddRef)()
    {
        LockModule();
        return (ULONG)m_Ref.Increment();
    }
    STDMETHOD_(ULONG, Release)()
    {
        LONG nCount = m_Ref.Decrement();
        if (nCount == 0)
            delete this;
        UnlockModule();
        return (ULONG)nCount;
    }
    STDMETHOD(CreateInstance)(IUnknown *pOuter, REFIID riid, void **ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = 0;
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        T *pObject;
        // The nothrow new gives null on allocation failure; the catch also takes a bad_alloc
        // thrown by T's constructor.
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
        // Each lock must be matched by one unlock; DllCanUnloadNow refuses while any lock is held.
        if (fLock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    // This lock is given back by the Release that takes the count to 0.
    CComSimpleClassFactory() : m_Ref(1) { LockModule(); }
    CComRef m_Ref;
};

#endif
