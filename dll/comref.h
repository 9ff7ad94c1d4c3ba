// Reference counts, the module lock and the table-driven QueryInterface
// shared by every COM class of the library.
#ifndef QUIMBREL_COMREF_H
#define QUIMBREL_COMREF_H

#include <windows.h>
#include <unknwn.h>

class CComRef
{
public:
    explicit CComRef(LONG nCount = 0) : m_nCount(nCount) {}
    CComRef(const CComRef &other) : m_nCount(other.m_nCount) {}
    virtual ~CComRef() {}

    CComRef &operator++() { InterlockedIncrement(&m_nCount); return *this; }
    CComRef &operator--() { InterlockedDecrement(&m_nCount); return *this; }
    CComRef operator++(int) { CComRef before(*this); InterlockedIncrement(&m_nCount); return before; }
    CComRef operator--(int) { CComRef before(*this); InterlockedDecrement(&m_nCount); return before; }

    bool operator==(LONG n) const { return m_nCount == n; }
    bool operator==(int n) const { return m_nCount == n; }
    operator LONG() const { return m_nCount; }

private:
    CComRef &operator=(const CComRef &);
    volatile LONG m_nCount;
};

extern CComRef g_ModuleRef;

void LockModule();
void UnlockModule();
LONG GetModuleLockCount();

struct COMINTERFACEENTRY
{
    const IID *piid;
    DWORD dwOffset;
};

HRESULT QueryInterfaceFromTable(void *pObject, const COMINTERFACEENTRY *pMap, REFIID riid, void **ppv);

// AddRef and Release by the rules every object of the library follows: the
// module lock moves with each reference.
#define QUIMBREL_IMPLEMENT_REFCOUNT(Class)                                   \
    STDMETHODIMP_(ULONG) Class::AddRef()                                     \
    {                                                                        \
        LockModule();                                                        \
        return (ULONG)(LONG)++m_Ref;                                         \
    }                                                                        \
    STDMETHODIMP_(ULONG) Class::Release()                                    \
    {                                                                        \
        UnlockModule();                                                      \
        if (--m_Ref == 0) {                                                  \
            delete this;                                                     \
            return 0;                                                        \
        }                                                                    \
        return (ULONG)(LONG)m_Ref;                                           \
    }

#endif
