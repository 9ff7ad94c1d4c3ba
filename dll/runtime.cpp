/*
 * Formats the library's exception text into a fixed buffer, which copies and assignment carry
 * whole, and installs a new handler that throws CBadAlloc while a CNewThrow lives, putting the
 * previous handler back when it is destroyed.
 */
#include "runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ExceptionEx::ExceptionEx(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // vsnprintf cuts at the buffer and always terminates it.
    if (vsnprintf(m_szText, sizeof(m_szText), pszFormat ? pszFormat : "", args) < 0)
        m_szText[0] = '\0';
    va_end(args);
}

ExceptionEx::ExceptionEx(const ExceptionEx &other) : std::exception(other)
{
    memcpy(m_szText, other.m_szText, sizeof(m_szText));
}

ExceptionEx &ExceptionEx::operator=(const ExceptionEx &other)
{
    memcpy(m_szText, other.m_szText, sizeof(m_szText));
    return *this;
}

ExceptionEx::~ExceptionEx() throw() {}

const char *ExceptionEx::what() const throw()
{
    return m_szText;
}

void ExceptionEx::Raise() const
{
    throw ExceptionEx(*this);
}

const char *CBadAlloc::what() const throw()
{
    return "bad allocation";
}

CNewThrow::CNewThrow() : m_pfnPrevHandler(std::set_new_handler(&CNewThrow::NewHandler)) {}

CNewThrow::~CNewThrow()
{
    std::set_new_handler(m_pfnPrevHandler);
}

// A new handler that throws makes a failing operator new raise CBadAlloc instead of calling the
// handler again.
void CNewThrow::NewHandler()
{
    throw CBadAlloc();
}
