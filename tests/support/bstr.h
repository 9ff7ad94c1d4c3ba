// A BSTR that frees itself, for the names and folders the tests pass.
#ifndef QUIMBREL_TESTS_BSTR_H
#define QUIMBREL_TESTS_BSTR_H

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

// Made from a text in the ANSI code page, as a client converts the names it
// has, or from a wide one; either ends at its first NUL, as SysAllocString
// reads it.
class Bstr
{
public:
    explicit Bstr(const std::string &s) : m_b(nullptr)
    {
        const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
        m_b = SysAllocStringLen(nullptr, n > 0 ? (UINT)n - 1 : 0);
        if (m_b && n > 1)
            MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, m_b, n);
    }
    explicit Bstr(const std::wstring &s) : m_b(SysAllocString(s.c_str())) {}
    Bstr(Bstr &&other) noexcept : m_b(other.m_b) { other.m_b = nullptr; }
    Bstr &operator=(Bstr &&other) noexcept
    {
        std::swap(m_b, other.m_b);
        return *this;
    }
    ~Bstr() { SysFreeString(m_b); }

    // Only a named one hands its string out, so that nothing keeps it past
    // the statement that made it.
    operator BSTR() const & { return m_b; }
    operator BSTR() const && = delete;

private:
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR m_b;
};

#endif
