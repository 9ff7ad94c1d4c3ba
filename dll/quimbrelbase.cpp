/*
 * Builds and holds the image buffer's surface: a 32-bit top-down DIB section, a memory DC with the
 * section selected, and a table of row pointers into its bits. CreateUnfilledBuffer makes all
 * three, and CreateBuffer then fills them through Clear. The clip rectangle, the getters and the
 * file name read this state. FromInterface tells the library's buffers apart from other IQuimbrel
 * objects by the method tables that the implementation classes record through RecordClassTable.
 * The destructor detaches from the factory, frees the row table, then frees the surface.
 */
#include "quimbrelbase.h"

#include <new>
#include <cstring>

#include "debug.h"
#include "debugout.h"
#include "dibheader.h"
#include "factory.h"
#include "runtime.h"
#include "textconv.h"

namespace {
const COMINTERFACEENTRY s_InterfaceMap[] = {
    { &IID_IQuimbrel, 0 },
    { 0, 0 },
};

// Method tables of the implementation classes, recorded by their
// constructors; a pointer whose table is none of these is not our buffer.
const void *s_ClassTables[BufferClasses::kCount];
}

CQuimbrelBase::CQuimbrelBase()
    : m_hRefDC(0), m_hBitmap(0), m_hMemDC(0), m_pBits(0), m_ppLines(0),
      m_ColorKey(0xFF000000u), m_nPixels(0), m_nSizeImage(0), m_nWidth(0), m_nHeight(0),
      m_pFactory(0), m_Ref(1)
{
    LockModule();
    m_szFileName[0] = '\0';
    SetRectEmpty(&m_rcClip);
    QUIMBREL_LOG(NewBuffer, this);
}

CQuimbrelBase::~CQuimbrelBase()
{
    // Detaching comes first, while m_nSizeImage still holds the amount that AttachFactory added to
    // the factory's total.
    DetachFactory();
    delete[] m_ppLines;
    m_ppLines = 0;
    FreeSurface();
    QUIMBREL_LOG(DeleteBuffer, this);
}

// The memory DC goes first, with the section still selected.
void CQuimbrelBase::FreeSurface()
{
    if (m_hMemDC) {
        DeleteDC(m_hMemDC);
        m_hMemDC = 0;
    }
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
        m_hBitmap = 0;
    }
    // m_pBits points into the section, so it is cleared with it. The row table is not freed here,
    // which is why the destructor deletes it separately.
    m_pBits = 0;
}

const COMINTERFACEENTRY *CQuimbrelBase::GetInterfaceMap()
{
    return s_InterfaceMap;
}

STDMETHODIMP CQuimbrelBase::QueryInterface(REFIID riid, void **ppv)
{
    return QueryInterfaceFromTable(this, GetInterfaceMap(), riid, ppv);
}

QUIMBREL_IMPLEMENT_REFCOUNT(CQuimbrelBase)

void CQuimbrelBase::RecordClassTable(size_t slot, const void *pVtbl)
{
    s_ClassTables[slot] = pVtbl;
}

CQuimbrelBase *CQuimbrelBase::FromInterface(IQuimbrel *p)
{
    if (!p)
        return 0;
    // Reads the object's first pointer-sized word, the method table pointer, without calling
    // anything through p.
    const void *pVtbl = *reinterpret_cast<const void *const *>(p);
    for (size_t i = 0; i < BufferClasses::kCount; ++i)
        if (s_ClassTables[i] && s_ClassTables[i] == pVtbl)
            return static_cast<CQuimbrelBase *>(p);
    return 0;
}

bool CQuimbrelBase::IsSameClass(IQuimbrel *p) const
{
    return p && *reinterpret_cast<const void *const *>(p) == *reinterpret_cast<const void *const *>(this);
}

bool CQuimbrelBase::IsValidSize(long nWidth, long nHeight)
{
    // The pixel count is formed in 64 bits and capped at 0x7FFFFFFF / 4, so the byte size fits a
    // signed 32-bit value. For example, 23170 x 23170 (536848900 pixels) passes, and 32768 x 16384
    // (536870912) fails.
    return nWidth >= 1 && nHeight >= 1 && (LONGLONG)nWidth * nHeight <= 0x7FFFFFFF / 4;
}

HRESULT CQuimbrelBase::CreateBuffer(long nWidth, long nHeight, QUIMBRELCOLOR Fill, HDC hDC)
{
    HRESULT hr = CreateUnfilledBuffer(nWidth, nHeight, hDC);
    if (SUCCEEDED(hr))
        Clear((long)Fill);
    return hr;
}

HRESULT CQuimbrelBase::CreateUnfilledBuffer(long nWidth, long nHeight, HDC hDC)
{
    // A buffer is created once. A second call fails and leaves the existing surface as it is.
    if (m_hBitmap)
        return QUIMBRELERR_QUIMBRELALREADYCREATED;
    if (!IsValidSize(nWidth, nHeight))
        return QUIMBRELERR_INVALIDPARAMS;
    // A failing step frees what the ones before it made.
    CScopeGuard freeSurface([this] { FreeSurface(); });
    // The negative height makes the section top-down, so row y begins y * nWidth pixels after
    // m_pBits, as the row table below assumes.
    BITMAPINFOHEADER bih = MakeInfoHeader(nWidth, -nHeight, 32, (DWORD)(nWidth * nHeight * 4));

    void *pBits = 0;
    m_hBitmap = CreateDIBSection(0, reinterpret_cast<BITMAPINFO *>(&bih), DIB_RGB_COLORS, &pBits, 0, 0);
    if (!m_hBitmap || !pBits)
        return QUIMBRELERR_DIBNOTCREATED;
    m_pBits = static_cast<QUIMBRELCOLOR *>(pBits);

    m_hMemDC = CreateCompatibleDC(hDC);
    if (!m_hMemDC)
        return QUIMBRELERR_MEMORYDCNOTCREATED;
    SelectObject(m_hMemDC, m_hBitmap);

    m_ppLines = new (std::nothrow) LPQUIMBRELCOLOR[nHeight];
    if (!m_ppLines)
        return E_OUTOFMEMORY;
    for (long y = 0; y < nHeight; ++y)
        m_ppLines[y] = m_pBits + (size_t)y * nWidth;
    // Dismissed only after the last step that can fail. The size fields are set after this point,
    // so a failure leaves them at zero.
    freeSurface.Dismiss();

    m_hRefDC = hDC;
    m_nSizeImage = (LONG)bih.biSizeImage;
    m_nPixels = nWidth * nHeight;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    // The clip starts as the whole buffer.
    SetClipArea(0, 0, nWidth, nHeight);
    QUIMBREL_LOG(Create, nWidth, nHeight);
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::SetColorKey(long ColorKey)
{
    m_ColorKey = (QUIMBRELCOLOR)ColorKey;
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::SetClipArea(long x, long y, long W, long H)
{
    // The edges are formed in 32 bits, so a right edge that wraps is empty.
    RECT rc = { x, y, (LONG)((DWORD)x + (DWORD)W), (LONG)((DWORD)y + (DWORD)H) };
    return SetClipRect(&rc);
}

STDMETHODIMP CQuimbrelBase::SetClipRect(RECT *rcClipArea)
{
    if (!rcClipArea)
        return E_POINTER;
    RECT rcBuffer = { 0, 0, m_nWidth, m_nHeight };
    RECT rc;
    // A request that misses the buffer fails and keeps the old clip. For example, on a 100 x 100
    // buffer, SetClipArea(-10, -10, 20, 20) becomes (0, 0, 10, 10).
    if (!IntersectRect(&rc, rcClipArea, &rcBuffer))
        return QUIMBRELERR_INVALIDPARAMS;
    m_rcClip = rc;
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::GetClipRect(RECT *rcClipArea)
{
    if (!rcClipArea)
        return E_POINTER;
    *rcClipArea = m_rcClip;
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::GetSize(SIZE *pSize)
{
    if (!pSize)
        return E_POINTER;
    pSize->cx = m_nWidth;
    pSize->cy = m_nHeight;
    return S_OK;
}

#define QUIMBREL_GETTER(Method, Type, Value) \
    STDMETHODIMP CQuimbrelBase::Method(Type *p) \
    {                                           \
        if (!p)                                 \
            return E_POINTER;                   \
        *p = (Type)(Value);                     \
        return S_OK;                            \
    }

QUIMBREL_GETTER(GetWidth, long, m_nWidth)
QUIMBREL_GETTER(GetHeight, long, m_nHeight)
QUIMBREL_GETTER(GetDC, LONG_PTR, m_hMemDC)
QUIMBREL_GETTER(GetBitmap, LONG_PTR, m_hBitmap)
QUIMBREL_GETTER(GetBits, LONG_PTR, m_pBits)
QUIMBREL_GETTER(GetScanLineBuffer, LONG_PTR, m_ppLines)
QUIMBREL_GETTER(GetColorKey, long, m_ColorKey)
QUIMBREL_GETTER(GetPixels, long, m_nPixels)
QUIMBREL_GETTER(GetSizeImage, long, m_nSizeImage)

STDMETHODIMP CQuimbrelBase::GetScanLine(long Line, LONG_PTR *BitsAddr)
{
    if (!BitsAddr)
        return E_POINTER;
    // Before creation this is a success with a null address, not an error.
    if (!m_ppLines) {
        *BitsAddr = 0;
        return S_OK;
    }
    if (Line < 0 || Line >= m_nHeight) {
        *BitsAddr = 0;
        return QUIMBRELERR_INVALIDPARAMS;
    }
    *BitsAddr = (LONG_PTR)m_ppLines[Line];
    return S_OK;
}

STDMETHODIMP CQuimbrelBase::GetFileName(BSTR *FileName)
{
    if (!FileName)
        return E_POINTER;
    // Returns S_FALSE and leaves *FileName untouched when no name was kept, as after a memory,
    // resource or failed file-name load.
    if (!m_szFileName[0])
        return S_FALSE;
    wchar_t szWide[MAX_PATH];
    LibraryTextToWide(m_szFileName, szWide, MAX_PATH);
    *FileName = SysAllocString(szWide);
    return S_OK;
}

HRESULT CQuimbrelBase::AttachFactory(CQuimbrelFactory *pFactory)
{
    try {
        // The list is extended first, so a failed allocation changes neither the factory's memory
        // total nor m_pFactory.
        pFactory->m_Buffers.push_back(this);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    pFactory->m_nUseSysMem += m_nSizeImage;
    m_pFactory = pFactory;
    return S_OK;
}

HRESULT CQuimbrelBase::DetachFactory()
{
    if (m_pFactory) {
        m_pFactory->RemoveBuffer(this);
        m_pFactory->m_nUseSysMem -= m_nSizeImage;
        m_pFactory = 0;
    }
    return S_OK;
}
