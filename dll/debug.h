// Debug-build checks. Assertions are reports, never stops: they go to the
// debugger output and the host keeps running. The retail build has none.
#ifndef QUIMBREL_DEBUG_H
#define QUIMBREL_DEBUG_H

void QuimbrelAssertFailed(const char *pszExpr, const char *pszFile, int nLine);

#ifdef QUIMBREL_DEBUG
#define QUIMBREL_ASSERT(expr) \
    ((expr) ? (void)0 : QuimbrelAssertFailed(#expr, __FILE__, __LINE__))
#else
#define QUIMBREL_ASSERT(expr) ((void)0)
#endif

#endif
