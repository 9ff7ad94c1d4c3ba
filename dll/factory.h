// The factory behind IQuimbrelFactory: it keeps the creator of one
// implementation class and the list of the live buffers it made.
#ifndef QUIMBREL_FACTORY_H
#define QUIMBREL_FACTORY_H

#include <list>

#include "quimbrel.h"
#include "comref.h"
#include "runtime.h"

class CQuimbrelBase;

// Makes one instance of a fixed implementation class; Initialize stores one of these per factory.
class CFactoryBase
{
public:
    virtual ~CFactoryBase() {}
    virtual CQuimbrelBase *Create() = 0;
};

template <class T>
class CFactory : public CFactoryBase
{
public:
    // Nothrow new returns null when memory runs out; CreateObject turns that into E_OUTOFMEMORY.
    virtual CQuimbrelBase *Create() { return new (std::nothrow) T; }
};

class CQuimbrelFactory : public IQuimbrelFactory
{
public:
    CQuimbrelFactory();
    virtual ~CQuimbrelFactory();

    STDMETHOD(QueryInterface)(REFIID riid, void **ppv);
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();

    STDMETHOD(Initialize)(QUIMBRELCREATEMODE Mode);
    STDMETHOD(CreateBuffer)(long Width, long Height, long FillColor, LONG_PTR hDC, IQuimbrel **Ret);
    STDMETHOD(CreateBufferFromFile)(BSTR FileName, long Offset, BSTR SpiDir, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret);
    STDMETHOD(CreateBufferFromMemory)(BYTE *Memory, long Size, BSTR SpiDir, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret);
    STDMETHOD(CreateBufferFromResource)(LONG_PTR hInstance, LONG_PTR BitmapID, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret);
    STDMETHOD(DuplicateBuffer)(IQuimbrel *Original, IQuimbrel **Ret);
    STDMETHOD(GetUseSysMem)(long *Use);
    STDMETHOD(GetBufferCount)(long *Count);
    STDMETHOD(EnumBuffers)(LONG_PTR *EnumBuffersCallback, LONG_PTR lParam);

    static const COMINTERFACEENTRY *GetInterfaceMap();

    // Fails with QUIMBRELERR_NOTINITIALIZED while no creator is stored.
    HRESULT CreateObject(REFIID riid, void **ppv);
    // These take any interface identifier; the public methods pass IID_IQuimbrel.
    HRESULT CreateBufferImpl(long Width, long Height, long FillColor, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret);
    HRESULT CreateBufferFromFileImpl(BSTR FileName, long Offset, BSTR SpiDir, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret);
    HRESULT CreateBufferFromMemoryImpl(BYTE *Memory, long Size, BSTR SpiDir, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret);
    HRESULT CreateBufferFromResourceImpl(LONG_PTR hInstance, LONG_PTR BitmapID, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret);
    HRESULT DuplicateBufferImpl(CQuimbrelBase *pOriginal, REFIID riid, IQuimbrel **Ret);

    // Unlinks a buffer; running enumerations step over it.
    void RemoveBuffer(CQuimbrelBase *pBuffer);

    // Empty until Initialize stores a creator; Initialize and CreateObject both test whether it is
    // present.
    CAutoOwner<CFactoryBase> m_pCreator;
    // Raw pointers to the buffers, which the destructor detaches one by one and GetBufferCount
    // counts.
    std::list<CQuimbrelBase *> m_Buffers;
    // Summed in 64 bits: 2 GiB of buffers do not wrap it. GetUseSysMem
    // reports it as a long, saturated.
    LONGLONG m_nUseSysMem;
    // Starts at one in the constructor.
    CComRef m_Ref;

private:
    // One per running EnumBuffers call, kept on that call's stack; next is the buffer the
    // enumeration visits next.
    struct EnumCursor
    {
        std::list<CQuimbrelBase *>::iterator next;
        EnumCursor *pOuter;
    };
    // Points to the innermost running enumeration, with outer ones linked through pOuter; null
    // when none is running.
    EnumCursor *m_pCursors;

    template <class Fill>
    HRESULT CreateAndFill(REFIID riid, IQuimbrel **Ret, Fill fill);
};

#endif
