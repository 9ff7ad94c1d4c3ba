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

    // The count the interlocked operation itself produced. A reference
    // count decides and reports with this: reading the counter again after
    // the operation may see another thread's change, or freed memory.
    LONG Increment() { return InterlockedIncrement(&m_nCount); }
    LONG Decrement() { return InterlockedDecrement(&m_nCount); }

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
// module lock moves with each reference. Release decides on, and returns,
// the value its one interlocked decrement gave, so of two threads dropping
// the last two references exactly one sees 0 and deletes; the object is
// not read after its own decrement. The module lock is given back after
// the deletion, so the library cannot be unloaded under a destructor.
#define QUIMBREL_IMPLEMENT_REFCOUNT(Class)                                   \
    STDMETHODIMP_(ULONG) Class::AddRef()                                     \
    {                                                                        \
        LockModule();                                                        \
        return (ULONG)m_Ref.Increment();                                     \
    }                                                                        \
    STDMETHODIMP_(ULONG) Class::Release()                                    \
    {                                                                        \
        LONG nCount = m_Ref.Decrement();                                     \
        if (nCount == 0)                                                     \
            delete this;                                                     \
        UnlockModule();                                                      \
        return (ULONG)nCount;                                                \
    }

#endif
