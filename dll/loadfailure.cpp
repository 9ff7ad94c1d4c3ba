/*
 * Carries the failure's code and text, with null text taken as empty; the context starts empty,
 * and SetContext truncates it to the buffer.
 */
#include "loadfailure.h"

CLoadFailure::CLoadFailure(HRESULT hr, const char *pszText) : ExceptionEx("%s", pszText ? pszText : ""), m_hr(hr)
{
    m_szContext[0] = '\0';
}

void CLoadFailure::SetContext(const char *pszContext)
{
    lstrcpynA(m_szContext, pszContext, sizeof(m_szContext));
}
