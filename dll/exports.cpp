// The plain exports.
#include "quimbrel.h"

#include <cstring>

#include "classfactory.h"
#include "globals.h"

// Creates the factory through the module's class object and initializes it with Mode. The class
// factory's reference is released first. pObject starts null, and *ppv receives it whatever
// Initialize returns, so the caller gets the object together with the initialization result.
extern "C" HRESULT WINAPI QUIMBRELFactoryCreate(long Mode, void **ppv, REFIID riid)
{
    if (!ppv)
        return E_POINTER;
    IClassFactory *pClassFactory = 0;
    HRESULT hr = GetComClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, reinterpret_cast<void **>(&pClassFactory));
    if (FAILED(hr))
        return hr;
    IUnknown *pObject = 0;
    hr = pClassFactory->CreateInstance(0, riid, reinterpret_cast<void **>(&pObject));
    pClassFactory->Release();
    if (SUCCEEDED(hr)) {
        // Whatever interface was asked for, the object behind it is the factory.
        IQuimbrelFactory *pFactory = static_cast<IQuimbrelFactory *>(reinterpret_cast<IUnknown *>(pObject));
        hr = pFactory->Initialize((QUIMBRELCREATEMODE)Mode);
    }
    *ppv = pObject;
    return hr;
}

extern "C" long WINAPI QUIMBRELGetVersion()
{
    return 100;
}

extern "C" long WINAPI QUIMBRELGetErrorText(HRESULT hr, LPSTR pszBuffer, long nSize)
{
    // A size below one leaves no room even for the terminating null.
    if (!pszBuffer || nSize <= 0)
        return 0;
    // Library error codes map to string resources of this module; LoadStringA then returns the
    // count of characters copied, without the null.
    std::map<HRESULT, UINT>::const_iterator it = g_ErrorTextMap.find(hr);
    if (it != g_ErrorTextMap.end())
        return LoadStringA(g_hInstance, it->second, pszBuffer, (int)nSize);
    const DWORD dwFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD dwLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    // Any other code is looked up as system message text; n is its length without the null, or
    // zero on failure.
    DWORD n = FormatMessageA(dwFlags, 0, (DWORD)hr, dwLanguage, pszBuffer, (DWORD)nSize, 0);
    if (n != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return (long)n;
    // The system fills no buffer that is too small: hand over the whole
    // characters that fit.
    LPSTR pszText = 0;
    if (!FormatMessageA(dwFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, 0, (DWORD)hr, dwLanguage,
                        reinterpret_cast<LPSTR>(&pszText), 0, 0))
        return 0;
    LPCSTR pszEnd = pszText;
    // Whole characters are taken with CharNextA, so a double-byte character is never split. With
    // nSize 4 and the text "Access denied", pNext reaches 4 after "Acc"; 4 > 3 stops the loop, and
    // 3 characters plus the null are written.
    for (LPCSTR p = pszText; *p;) {
        LPCSTR pNext = CharNextA(p);
        if (pNext - pszText > nSize - 1)
            break;
        p = pszEnd = pNext;
    }
    long nCopied = (long)(pszEnd - pszText);
    memcpy(pszBuffer, pszText, (size_t)nCopied);
    pszBuffer[nCopied] = '\0';
    LocalFree(pszText);
    return nCopied;
}

extern "C" HRESULT WINAPI QUIMBRELFreeBSTR(BSTR *pbstr)
{
    if (!pbstr)
        return E_POINTER;
    // A pointer already cleared reports S_FALSE, so a second call on the same pointer frees
    // nothing.
    if (!*pbstr)
        return S_FALSE;
    SysFreeString(*pbstr);
    *pbstr = 0;
    return S_OK;
}

extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorARGB(BYTE a, BYTE r, BYTE g, BYTE b)
{
    // Alpha goes to the top byte: ARGB(0x80, 0x12, 0x34, 0x56) gives 0x80123456.
    return ((QUIMBRELCOLOR)a << 24) | ((QUIMBRELCOLOR)r << 16) | ((QUIMBRELCOLOR)g << 8) | b;
}
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorRGBA(BYTE r, BYTE g, BYTE b, BYTE a) { return QUIMBRELColorARGB(a, r, g, b); }
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorXRGB(BYTE r, BYTE g, BYTE b) { return QUIMBRELColorARGB(0xFF, r, g, b); }
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorRGB(BYTE r, BYTE g, BYTE b) { return QUIMBRELColorARGB(0xFF, r, g, b); }
// The other channels are set to full, so SetAlpha(0x80) gives 0x80FFFFFF. SetRed, SetGreen and
// SetBlue each give an opaque color with only their own channel set.
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorSetAlpha(BYTE a) { return ((QUIMBRELCOLOR)a << 24) | 0x00FFFFFFu; }
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorSetRed(BYTE r) { return 0xFF000000u | ((QUIMBRELCOLOR)r << 16); }
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorSetGreen(BYTE g) { return 0xFF000000u | ((QUIMBRELCOLOR)g << 8); }
extern "C" QUIMBRELCOLOR WINAPI QUIMBRELColorSetBlue(BYTE b) { return 0xFF000000u | b; }
extern "C" BYTE WINAPI QUIMBRELColorGetAlpha(QUIMBRELCOLOR argb) { return (BYTE)(argb >> 24); }
extern "C" BYTE WINAPI QUIMBRELColorGetRed(QUIMBRELCOLOR argb) { return (BYTE)(argb >> 16); }
extern "C" BYTE WINAPI QUIMBRELColorGetGreen(QUIMBRELCOLOR argb) { return (BYTE)(argb >> 8); }
extern "C" BYTE WINAPI QUIMBRELColorGetBlue(QUIMBRELCOLOR argb) { return (BYTE)argb; }
// Alpha 128 gives 127, and alpha 255 gives 0.
extern "C" BYTE WINAPI QUIMBRELColorGetRevAlpha(QUIMBRELCOLOR argb) { return (BYTE)(255 - (argb >> 24)); }

extern "C" long WINAPI QUIMBRELAngle360To512(long angle)
{
    // Maps a 360-step circle onto a 512-step one; the product is taken in unsigned 32 bits and the
    // quotient truncated. For example, 90 gives 128 and 1 gives 1.
    return (long)((DWORD)angle * 512u) / 360;
}

extern "C" long WINAPI QUIMBRELAngle512To360(long angle)
{
    // The reverse, dividing by 512 with a shift: 128 gives 90 and 1 gives 0.
    return (long)((DWORD)angle * 360u) >> 9;
}
