#include "quimbrelbase.h"

#include <cstring>

#include "debugout.h"
#include "runtime.h"

namespace {
struct LoadFailure
{
    HRESULT hr;
    ExceptionEx ex;
};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
HRESULT CQuimbrelBase::LoadFromFile(const char *pszPath, long nOffset, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    return E_NOTIMPL;
}

HRESULT CQuimbrelBase::LoadFromMemory(const BYTE *pMemory, long nSize, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    return E_NOTIMPL;
}
#pragma GCC diagnostic pop

HRESULT CQuimbrelBase::LoadFromResource(HINSTANCE hInstance, LPCSTR pszName, QUIMBRELCOLOR ColorKey, HDC hDC)
{
    HBITMAP hBitmap = 0;
    HDC hWorkDC = 0;
    HRESULT hr = S_OK;
    try {
        hBitmap = LoadBitmapA(hInstance, pszName);
        if (!hBitmap)
            throw LoadFailure{ QUIMBRELERR_DIBNOTCREATED, ExceptionEx("::LoadBitmap") };
        hWorkDC = CreateCompatibleDC(hDC);
        if (!hWorkDC)
            throw LoadFailure{ QUIMBRELERR_MEMORYDCNOTCREATED, ExceptionEx("::CreateCompatibleDC") };
        BITMAP bm;
        if (!GetObjectA(hBitmap, sizeof(bm), &bm))
            throw LoadFailure{ QUIMBRELERR_UNSUPPORTEDFORMAT, ExceptionEx("::GetObject") };
        hr = CreateBuffer(bm.bmWidth, bm.bmHeight, 0xFF000000u, hDC);
        if (FAILED(hr))
            throw LoadFailure{ hr, ExceptionEx("CreateBuffer") };
        BITMAPINFOHEADER bih;
        memset(&bih, 0, sizeof(bih));
        bih.biSize = sizeof(bih);
        bih.biWidth = bm.bmWidth;
        bih.biHeight = -bm.bmHeight;
        bih.biPlanes = 1;
        bih.biBitCount = 32;
        bih.biCompression = BI_RGB;
        bih.biSizeImage = (DWORD)m_nSizeImage;
        if (!GetDIBits(hWorkDC, hBitmap, 0, (UINT)bm.bmHeight, m_pBits, reinterpret_cast<BITMAPINFO *>(&bih), DIB_RGB_COLORS))
            throw LoadFailure{ QUIMBRELERR_UNSUPPORTEDFORMAT, ExceptionEx("GetDIBits") };
        m_ColorKey = ColorKey;
        hr = S_OK;
        QUIMBREL_LOG(LoadResource, pszName);
    } catch (const LoadFailure &f) {
        hr = f.hr;
    }
    if (hWorkDC)
        DeleteDC(hWorkDC);
    if (hBitmap)
        DeleteObject(hBitmap);
    return hr;
}

HRESULT CQuimbrelBase::Copy(CQuimbrelBase *pModel)
{
    HRESULT hr = CreateBuffer(pModel->m_nWidth, pModel->m_nHeight, 0xFF000000u, pModel->m_hRefDC);
    if (FAILED(hr))
        return hr;
    memcpy(m_pBits, pModel->m_pBits, (size_t)pModel->m_nSizeImage);
    memcpy(m_szFileName, pModel->m_szFileName, sizeof(m_szFileName));
    m_ColorKey = pModel->m_ColorKey;
    m_rcClip = pModel->m_rcClip;
    QUIMBREL_LOG(Copy, pModel);
    return S_OK;
}
