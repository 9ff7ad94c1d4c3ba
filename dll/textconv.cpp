#include "textconv.h"

#include <new>

static const UINT LIBRARY_CODEPAGE = 932;

bool WideToLibraryText(const wchar_t *pszWide, char (&szOut)[QUIMBREL_TEXT_MAX])
{
    szOut[0] = '\0';
    if (!pszWide || !*pszWide)
        return true;
    int n = WideCharToMultiByte(LIBRARY_CODEPAGE, 0, pszWide, -1, szOut, QUIMBREL_TEXT_MAX, 0, 0);
    if (n <= 0) {
        szOut[0] = '\0';
        return false;
    }
    szOut[QUIMBREL_TEXT_MAX - 1] = '\0';
    return true;
}

bool LibraryTextToWide(const char *psz, wchar_t *pszOut, int cchOut)
{
    if (cchOut <= 0)
        return false;
    pszOut[0] = L'\0';
    if (!psz || !*psz)
        return true;
    int n = MultiByteToWideChar(LIBRARY_CODEPAGE, 0, psz, -1, pszOut, cchOut);
    if (n <= 0) {
        // Too long for the buffer: keep what fits.
        n = MultiByteToWideChar(LIBRARY_CODEPAGE, 0, psz, -1, 0, 0);
        if (n <= 0)
            return false;
        wchar_t *pTmp = new (std::nothrow) wchar_t[n];
        if (!pTmp)
            return false;
        MultiByteToWideChar(LIBRARY_CODEPAGE, 0, psz, -1, pTmp, n);
        lstrcpynW(pszOut, pTmp, cchOut);
        delete[] pTmp;
    }
    pszOut[cchOut - 1] = L'\0';
    return true;
}
