/*
 * Each spy makes itself the single active instance and puts its handler first in the vectored
 * chain; the handler appends every debug-print string to that instance, and Contains searches
 * those lines for a substring.
 */
#include "support.h"

DebugOutputSpy *DebugOutputSpy::s_pActive;

DebugOutputSpy::DebugOutputSpy()
{
    s_pActive = this;
    m_hHandler = AddVectoredExceptionHandler(1, &DebugOutputSpy::Handler);
}

DebugOutputSpy::~DebugOutputSpy()
{
    RemoveVectoredExceptionHandler(m_hHandler);
    s_pActive = 0;
}

bool DebugOutputSpy::Contains(const std::string &text) const
{
    for (size_t i = 0; i < m_Lines.size(); ++i)
        if (m_Lines[i].find(text) != std::string::npos)
            return true;
    return false;
}

LONG CALLBACK DebugOutputSpy::Handler(EXCEPTION_POINTERS *p)
{
    const EXCEPTION_RECORD *r = p->ExceptionRecord;
    if (s_pActive && r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2) {
        const char *text = reinterpret_cast<const char *>(r->ExceptionInformation[1]);
        if (text)
            s_pActive->m_Lines.push_back(text);
    }
    // Continuing the search passes the exception on to later handlers unchanged.
    return EXCEPTION_CONTINUE_SEARCH;
}
