#include "quimbrelbase.h"

#include <algorithm>
#include <cstring>

#include "debugout.h"
#include "dibheader.h"
#include "graphicloader.h"
#include "runtime.h"

namespace {
// What the file and memory loads share: read the picture, refuse bit counts
// a buffer cannot take, size the buffer by the picture and copy it in.
HRESULT FillFromPicture(CQuimbrelBase *pBuffer, const void *source, LONG nOffsetOrSize, BOOL bFromMemory,
                        const char *pszSpiDir, HDC hDC)
{
    CGraphicLoader loader;
    HRESULT hr = CodeOfLoad([&] { loader.Load(source, nOffsetOrSize, bFromMemory, pszSpiDir); });
    if (FAILED(hr))
        return hr;
    WORD nBitCount;
    {
        CLocalLock info(loader.GetInfoHandle());
        if (!info.Get())
            return E_OUTOFMEMORY;
        // A plug-in's header block may be too short to hold a header at all.
        if (info.Size() < sizeof(BITMAPINFOHEADER))
            return QUIMBRELERR_UNSUPPORTEDFILE;
        nBitCount = reinterpret_cast<const BITMAPINFOHEADER *>(info.Get())->biBitCount;
    }
    if (nBitCount != 8 && nBitCount != 24 && nBitCount != 32)
        return QUIMBRELERR_UNSUPPORTEDBITCOUNT;
    SIZE size;
    if (!loader.GetSize(&size))
        return E_OUTOFMEMORY;
    // The copy writes whole rows, so only the rows it does not give (a
    // plug-in's short block) are filled with a new buffer's opaque black.
    hr = pBuffer->CreateUnfilledBuffer(size.cx, size.cy, hDC);
    if (FAILED(hr))
        return hr;
    LONG nRows;
    loader.CopyPixels(pBuffer->m_pBits, size.cx * 4, PIXFMT_A8R8G8B8, &nRows);
    std::fill_n(pBuffer->m_pBits, (size_t)(size.cy - nRows) * (size_t)size.cx, (QUIMBRELCOLOR)0xFF000000u);
    return S_OK;
}
}

HRESULT CQuimbrelBase::LoadFromFile(const char *pszPath, long nOffset, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    HRESULT hr = FillFromPicture(this, pszPath, nOffset, FALSE, pszSpiDir, hDC);
    if (FAILED(hr))
        return hr;
    // Only a full path of at most 255 characters is kept, though the name
    // holds MAX_PATH: a longer one is not written, its size (256 or more) or
    // 0 comes back instead, and the name is left empty.
    const DWORD nKept = 256;
    static_assert(nKept <= sizeof(m_szFileName), "the name holds every path that is kept");
    DWORD n = GetFullPathNameA(pszPath, nKept, m_szFileName, 0);
    if (n == 0 || n >= nKept)
        m_szFileName[0] = '\0';
    m_ColorKey = ColorKey;
    QUIMBREL_LOG(LoadFile, pszPath, nOffset, pszSpiDir);
    return S_OK;
}

HRESULT CQuimbrelBase::LoadFromMemory(const BYTE *pMemory, long nSize, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    HRESULT hr = FillFromPicture(this, pMemory, nSize, TRUE, pszSpiDir, hDC);
    if (FAILED(hr))
        return hr;
    m_ColorKey = ColorKey;
    QUIMBREL_LOG(LoadMemory, pMemory, nSize, pszSpiDir);
    return S_OK;
}

HRESULT CQuimbrelBase::LoadFromResource(HINSTANCE hInstance, LPCSTR pszName, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    // The work DC goes before the bitmap, on every way out.
    HBITMAP hBitmap = LoadBitmapA(hInstance, pszName);
    if (!hBitmap)
        return QUIMBRELERR_DIBNOTCREATED;
    CScopeGuard freeBitmap([hBitmap] { DeleteObject(hBitmap); });
    HDC hWorkDC = CreateCompatibleDC(hDC);
    if (!hWorkDC)
        return QUIMBRELERR_MEMORYDCNOTCREATED;
    CScopeGuard freeWorkDC([hWorkDC] { DeleteDC(hWorkDC); });
    BITMAP bm;
    if (!GetObjectA(hBitmap, sizeof(bm), &bm))
        return QUIMBRELERR_UNSUPPORTEDFORMAT;
    HRESULT hr = CreateBuffer(bm.bmWidth, bm.bmHeight, 0xFF000000u, hDC);
    if (FAILED(hr))
        return hr;
    BITMAPINFOHEADER bih = MakeInfoHeader(bm.bmWidth, -bm.bmHeight, 32, (DWORD)m_nSizeImage);
    if (!GetDIBits(hWorkDC, hBitmap, 0, (UINT)bm.bmHeight, m_pBits, reinterpret_cast<BITMAPINFO *>(&bih), DIB_RGB_COLORS))
        return QUIMBRELERR_UNSUPPORTEDFORMAT;
    m_ColorKey = ColorKey;
    QUIMBREL_LOG(LoadResource, pszName);
    return S_OK;
}

HRESULT CQuimbrelBase::Copy(CQuimbrelBase *pModel)
{
    // Every pixel is copied over right after: nothing to fill first.
    HRESULT hr = CreateUnfilledBuffer(pModel->m_nWidth, pModel->m_nHeight, pModel->m_hRefDC);
    if (FAILED(hr))
        return hr;
    memcpy(m_pBits, pModel->m_pBits, (size_t)pModel->m_nSizeImage);
    memcpy(m_szFileName, pModel->m_szFileName, sizeof(m_szFileName));
    m_ColorKey = pModel->m_ColorKey;
    m_rcClip = pModel->m_rcClip;
    QUIMBREL_LOG(Copy, pModel);
    return S_OK;
}
