// What a load fails with. The place that knows the failure gives it its
// fixed text, which what() returns, and the code the buffer answers with;
// Load adds the context that names the source.
#ifndef QUIMBREL_LOADFAILURE_H
#define QUIMBREL_LOADFAILURE_H

#include <windows.h>

#include "quimbrel.h" // the codes a failure carries
#include "runtime.h"

class CLoadFailure : public ExceptionEx
{
public:
    CLoadFailure(HRESULT hr, const char *pszText);

    HRESULT GetCode() const { return m_hr; }
    // "ErrorMsg=...", then the file and offset or the block and size; empty
    // until Load has named the source.
    const char *GetContext() const { return m_szContext; }
    void SetContext(const char *pszContext);

private:
    HRESULT m_hr;
    char m_szContext[MAX_TEXT + 1];
};

#endif
