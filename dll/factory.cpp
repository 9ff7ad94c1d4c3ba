/*
 * Implements the factory object. Initialize chooses once between the x86 and PMMX implementation
 * classes and stores a creator for it. Every creation method converts its arguments, then hands
 * off to CreateAndFill, which makes a buffer through that creator, fills it and attaches it to the
 * factory. Until Initialize succeeds, a creation whose arguments pass their checks fails with
 * QUIMBRELERR_NOTINITIALIZED. The factory keeps its buffers in m_Buffers, which it counts and
 * enumerates, and detaches them all when it is destroyed. RemoveBuffer and EnumBuffers share a
 * chain of cursors, so a buffer that is unlinked during an enumeration is stepped over.
 */
#include "factory.h"

#include "debugout.h"
#include "quimbrelbase.h"
#include "quimbrelpmmx.h"
#include "quimbrelx86.h"
#include "textconv.h"

namespace {
// The map names only IQuimbrelFactory and ends at the null entry; QueryInterfaceFromTable answers
// from it.
const COMINTERFACEENTRY s_InterfaceMap[] = {
    { &IID_IQuimbrelFactory, 0 },
    { 0, 0 },
};
}

// The reference count starts at one, and the module is locked.
CQuimbrelFactory::CQuimbrelFactory() : m_nUseSysMem(0), m_Ref(1), m_pCursors(0)
{
    LockModule();
    QUIMBREL_LOG(NewFactory, this);
}

CQuimbrelFactory::~CQuimbrelFactory()
{
    // The iterator steps on before DetachFactory, so the loop stays valid should the call unlink
    // that buffer from m_Buffers.
    for (std::list<CQuimbrelBase *>::iterator it = m_Buffers.begin(); it != m_Buffers.end();) {
        CQuimbrelBase *pBuffer = *it++;
        pBuffer->DetachFactory();
    }
    QUIMBREL_LOG(DeleteFactory, this);
}

const COMINTERFACEENTRY *CQuimbrelFactory::GetInterfaceMap()
{
    return s_InterfaceMap;
}

STDMETHODIMP CQuimbrelFactory::QueryInterface(REFIID riid, void **ppv)
{
    return QueryInterfaceFromTable(this, GetInterfaceMap(), riid, ppv);
}

QUIMBREL_IMPLEMENT_REFCOUNT(CQuimbrelFactory)

STDMETHODIMP CQuimbrelFactory::Initialize(QUIMBRELCREATEMODE Mode)
{
    // A stored creator marks the factory as initialized; a second call changes nothing.
    if (m_pCreator.Get())
        return QUIMBRELERR_ALREADYINITIALIZED;
    long nMode = (long)Mode;
    if (nMode == QUIMBRELCREATE_AUTO)
        nMode = QUIMBRELIsMMX() ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86;
    try {
        if (nMode == QUIMBRELCREATE_X86) {
            // Plain new throws bad_alloc on failure, which is caught below and returned as
            // E_OUTOFMEMORY.
            CAutoOwner<CFactoryBase> creator(new CFactory<CQuimbrelX86>);
            m_pCreator = creator;
        } else if (nMode == QUIMBRELCREATE_PMMX) {
            CAutoOwner<CFactoryBase> creator(new CFactory<CQuimbrelPMMX>);
            m_pCreator = creator;
        } else {
            // Any other mode returns S_FALSE but stores no creator, so the factory stays
            // uninitialized and may be initialized again.
            return S_FALSE;
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CQuimbrelFactory::CreateObject(REFIID riid, void **ppv)
{
    if (!m_pCreator.Get())
        return QUIMBRELERR_NOTINITIALIZED;
    // The creator uses nothrow new, so running out of memory arrives as null rather than as an
    // exception.
    CQuimbrelBase *pObject = m_pCreator->Create();
    if (!pObject) {
        if (ppv)
            *ppv = 0;
        return E_OUTOFMEMORY;
    }
    // The caller's pointer comes from QueryInterface; the Release then gives back the reference
    // the object was created with.
    HRESULT hr = pObject->QueryInterface(riid, ppv);
    pObject->Release();
    return hr;
}

// The pattern every creation worker follows: make the object, fill it,
// attach it; a failing step destroys the half-built buffer.
template <class Fill>
HRESULT CQuimbrelFactory::CreateAndFill(REFIID riid, IQuimbrel **Ret, Fill fill)
{
    HRESULT hr = CreateObject(riid, reinterpret_cast<void **>(Ret));
    if (FAILED(hr))
        return hr;
    CQuimbrelBase *pBuffer = static_cast<CQuimbrelBase *>(*Ret);
    try {
        // Attaching happens only after a successful fill. An exception from either step becomes
        // QUIMBRELERR_EXCEPTION.
        hr = fill(pBuffer);
        if (SUCCEEDED(hr))
            hr = pBuffer->AttachFactory(this);
    } catch (...) {
        hr = QUIMBRELERR_EXCEPTION;
    }
    // A failure releases the caller's reference and clears *Ret. Any success code, S_FALSE
    // included, is reported as S_OK.
    if (FAILED(hr)) {
        pBuffer->Release();
        *Ret = 0;
        return hr;
    }
    return S_OK;
}

HRESULT CQuimbrelFactory::CreateBufferImpl(long Width, long Height, long FillColor, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret)
{
    return CreateAndFill(riid, Ret, [&](CQuimbrelBase *p) {
        return p->CreateBuffer(Width, Height, (QUIMBRELCOLOR)FillColor, (HDC)hDC);
    });
}

HRESULT CQuimbrelFactory::CreateBufferFromFileImpl(BSTR FileName, long Offset, BSTR SpiDir, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret)
{
    // A missing file name is rejected before any buffer is made. If either text fails to convert,
    // the result is QUIMBRELERR_INVALIDPARAMS.
    if (!FileName)
        return QUIMBRELERR_INVALIDPARAMS;
    char szPath[QUIMBREL_TEXT_MAX], szSpiDir[QUIMBREL_TEXT_MAX];
    if (!WideToLibraryText(FileName, szPath) || !WideToLibraryText(SpiDir, szSpiDir))
        return QUIMBRELERR_INVALIDPARAMS;
    return CreateAndFill(riid, Ret, [&](CQuimbrelBase *p) {
        // An empty converted SpiDir is passed on as null.
        return p->LoadFromFile(szPath, Offset, szSpiDir[0] ? szSpiDir : 0, (QUIMBRELCOLOR)ColorKey, (HDC)hDC);
    });
}

HRESULT CQuimbrelFactory::CreateBufferFromMemoryImpl(BYTE *Memory, long Size, BSTR SpiDir, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret)
{
    // Only the pointer is checked here; Size goes to LoadFromMemory unchanged.
    if (!Memory)
        return E_POINTER;
    char szSpiDir[QUIMBREL_TEXT_MAX];
    if (!WideToLibraryText(SpiDir, szSpiDir))
        return QUIMBRELERR_INVALIDPARAMS;
    return CreateAndFill(riid, Ret, [&](CQuimbrelBase *p) {
        return p->LoadFromMemory(Memory, Size, szSpiDir[0] ? szSpiDir : 0, (QUIMBRELCOLOR)ColorKey, (HDC)hDC);
    });
}

HRESULT CQuimbrelFactory::CreateBufferFromResourceImpl(LONG_PTR hInstance, LONG_PTR BitmapID, long ColorKey, LONG_PTR hDC, REFIID riid, IQuimbrel **Ret)
{
    if (BitmapID == 0)
        return QUIMBRELERR_INVALIDPARAMS;
    // An identifier with its upper bits clear is an integer resource id;
    // anything else is the address of a wide resource name.
    char szName[QUIMBREL_TEXT_MAX];
    LPCSTR pszName;
    // BitmapID 101 shifts to zero and becomes MAKEINTRESOURCEA(101). Any value above 0xFFFF is
    // read as wide text.
    if (((ULONG_PTR)BitmapID >> 16) == 0) {
        pszName = MAKEINTRESOURCEA((WORD)BitmapID);
    } else {
        if (!WideToLibraryText(reinterpret_cast<const wchar_t *>(BitmapID), szName))
            return QUIMBRELERR_INVALIDPARAMS;
        pszName = szName;
    }
    return CreateAndFill(riid, Ret, [&](CQuimbrelBase *p) {
        return p->LoadFromResource((HINSTANCE)hInstance, pszName, (QUIMBRELCOLOR)ColorKey, (HDC)hDC);
    });
}

HRESULT CQuimbrelFactory::DuplicateBufferImpl(CQuimbrelBase *pOriginal, REFIID riid, IQuimbrel **Ret)
{
    // A null original is rejected before any buffer is made.
    if (!pOriginal)
        return QUIMBRELERR_INVALIDOBJECT;
    return CreateAndFill(riid, Ret, [&](CQuimbrelBase *p) { return p->Copy(pOriginal); });
}

STDMETHODIMP CQuimbrelFactory::CreateBuffer(long Width, long Height, long FillColor, LONG_PTR hDC, IQuimbrel **Ret)
{
    return CreateBufferImpl(Width, Height, FillColor, hDC, IID_IQuimbrel, Ret);
}

STDMETHODIMP CQuimbrelFactory::CreateBufferFromFile(BSTR FileName, long Offset, BSTR SpiDir, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret)
{
    return CreateBufferFromFileImpl(FileName, Offset, SpiDir, ColorKey, hDC, IID_IQuimbrel, Ret);
}

STDMETHODIMP CQuimbrelFactory::CreateBufferFromMemory(BYTE *Memory, long Size, BSTR SpiDir, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret)
{
    return CreateBufferFromMemoryImpl(Memory, Size, SpiDir, ColorKey, hDC, IID_IQuimbrel, Ret);
}

STDMETHODIMP CQuimbrelFactory::CreateBufferFromResource(LONG_PTR hInstance, LONG_PTR BitmapID, long ColorKey, LONG_PTR hDC, IQuimbrel **Ret)
{
    return CreateBufferFromResourceImpl(hInstance, BitmapID, ColorKey, hDC, IID_IQuimbrel, Ret);
}

STDMETHODIMP CQuimbrelFactory::DuplicateBuffer(IQuimbrel *Original, IQuimbrel **Ret)
{
    return DuplicateBufferImpl(CQuimbrelBase::FromInterface(Original), IID_IQuimbrel, Ret);
}

STDMETHODIMP CQuimbrelFactory::GetUseSysMem(long *Use)
{
    if (!Use)
        return E_POINTER;
    // The figure is a long: past 2 GiB it stays at the largest one rather
    // than wrapping to a negative total.
    *Use = m_nUseSysMem > 0x7FFFFFFF ? 0x7FFFFFFFL : (long)m_nUseSysMem;
    return S_OK;
}

STDMETHODIMP CQuimbrelFactory::GetBufferCount(long *Count)
{
    if (!Count)
        return E_POINTER;
    *Count = (long)m_Buffers.size();
    return S_OK;
}

STDMETHODIMP CQuimbrelFactory::EnumBuffers(LONG_PTR *EnumBuffersCallback, LONG_PTR lParam)
{
    if (!EnumBuffersCallback)
        return E_POINTER;
    ENUMBUFFERSPROC pfn = reinterpret_cast<ENUMBUFFERSPROC>(EnumBuffersCallback);
    // The cursor steps on before each call and is moved past any buffer the
    // callback destroys; the reference keeps the list alive should the
    // callback release the factory.
    AddRef();
    // The cursor lives on this stack frame and is pushed onto the chain. Nested enumerations
    // therefore each keep their own position, and RemoveBuffer can move all of them.
    EnumCursor cursor = { m_Buffers.begin(), m_pCursors };
    m_pCursors = &cursor;
    while (cursor.next != m_Buffers.end()) {
        CQuimbrelBase *pBuffer = *cursor.next++;
        // A callback returning zero ends the enumeration early; the result is S_OK either way.
        if (!pfn(pBuffer, lParam))
            break;
    }
    // Popping the cursor restores the outer enumeration's cursor before the factory reference is
    // given back.
    m_pCursors = cursor.pOuter;
    Release();
    return S_OK;
}

void CQuimbrelFactory::RemoveBuffer(CQuimbrelBase *pBuffer)
{
    for (std::list<CQuimbrelBase *>::iterator it = m_Buffers.begin(); it != m_Buffers.end();) {
        if (*it != pBuffer) {
            ++it;
            continue;
        }
        // Every cursor whose next buffer is the one being erased moves past it first. With A, B
        // and C listed and a cursor at B, removing B leaves the cursor at C.
        for (EnumCursor *c = m_pCursors; c; c = c->pOuter)
            if (c->next == it)
                ++c->next;
        // The loop continues after erasing, so every duplicate entry of the buffer is removed.
        it = m_Buffers.erase(it);
    }
}
