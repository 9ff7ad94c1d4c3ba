#include "debug.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

// Names the file from the project's root ("dll/quimbrelx86.cpp"), whatever
// directory the build compiled it in.
static const char *ProjectRelative(const char *pszFile)
{
    const char *pszBest = pszFile;
    for (const char *p = pszFile; (p = strstr(p, "dll/")) != 0; ++p)
        pszBest = p;
    return pszBest;
}

void QuimbrelAssertFailed(const char *pszExpr, const char *pszFile, int nLine)
{
    char szText[600];
    snprintf(szText, sizeof(szText), "Assertion failed: %s, file %s, line %d\n",
             pszExpr, ProjectRelative(pszFile), nLine);
    OutputDebugStringA(szText);
}
