#include "textconv.h"

#include <cwchar>
#include <new>

bool WideToLibraryText(const wchar_t *pszWide, char (&szOut)[QUIMBREL_TEXT_MAX])
{
    szOut[0] = '\0';
    if (!pszWide || !*pszWide)
        return true;
    // Without these flags the system spells what code page 932 lacks with a
    // look-alike (e for e acute, a backslash for the yen sign): the name of
    // another file.
    BOOL bDefaultUsed = FALSE;
    int n = WideCharToMultiByte(LIBRARY_CODEPAGE, WC_NO_BEST_FIT_CHARS, pszWide, -1, szOut, QUIMBREL_TEXT_MAX, 0,
                                &bDefaultUsed);
    // The file calls take the bytes in the process's code page: under any
    // other than 932 they may spell another name (0xB1, a half-width
    // katakana letter, reads as a plus-minus sign in code page 1252).
    if (n <= 0 || bDefaultUsed || !ReadsBackAs(szOut, CP_ACP, pszWide)) {
        szOut[0] = '\0';
        return false;
    }
    szOut[QUIMBREL_TEXT_MAX - 1] = '\0';
    return true;
}

bool ReadsBackAs(const char *psz, UINT nCodePage, const wchar_t *pszWide)
{
    wchar_t szBack[QUIMBREL_TEXT_MAX];
    int n = MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, psz, -1, szBack, QUIMBREL_TEXT_MAX);
    return n > 0 && wcscmp(szBack, pszWide) == 0;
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

const char *PathLastComponent(const char *pszPath, UINT nCodePage)
{
    const char *pszName = pszPath;
    for (const char *p = pszPath; *p; ++p) {
        if (IsDBCSLeadByteEx(nCodePage, (BYTE)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':')
            pszName = p + 1;
    }
    return pszName;
}
