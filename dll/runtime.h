// Exceptions, the throwing allocation handler and the small owning holders
// the library uses while failures travel as exceptions.
#ifndef QUIMBREL_RUNTIME_H
#define QUIMBREL_RUNTIME_H

#include <exception>
#include <new>
#include <string>

// The library's own exception: one formatted English text of at most 511
// characters.
class ExceptionEx : public std::exception
{
public:
    enum { MAX_TEXT = 511 };

    explicit ExceptionEx(const char *pszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    ExceptionEx(const ExceptionEx &other);
    ExceptionEx &operator=(const ExceptionEx &other);
    virtual ~ExceptionEx() throw();

    virtual const char *what() const throw();
    virtual void Raise() const;

private:
    char m_szText[MAX_TEXT + 1];
};

// bad_alloc with the library's own text.
class CBadAlloc : public std::bad_alloc
{
public:
    virtual const char *what() const throw();
};

// Installs the throwing allocation-failure handler for the lifetime of the
// object. The DLL carries its own runtime, so the host's handler is untouched.
class CNewThrow
{
public:
    CNewThrow();
    virtual ~CNewThrow();

    static void NewHandler();

private:
    std::new_handler m_pfnPrevHandler;
};

extern CNewThrow g_NewThrow;

namespace quimbrel_detail {
template <class T> struct DeleteOne { static void Delete(T *p) { delete p; } };
template <class T> struct DeleteOne<T[]> { static void Delete(T *p) { delete[] p; } };
template <class T> struct Element { typedef T Type; };
template <class T> struct Element<T[]> { typedef T Type; };
}

// An owning pointer that hands ownership over on assignment. CAutoOwner<T[]>
// holds an array and deletes it with the array form.
template <class T>
class CAutoOwner
{
public:
    typedef typename quimbrel_detail::Element<T>::Type Elem;

    explicit CAutoOwner(Elem *p = 0) : m_bOwns(p != 0), m_p(p) {}
    CAutoOwner(CAutoOwner &other) : m_bOwns(other.m_bOwns), m_p(other.m_p) { other.m_bOwns = false; }
    ~CAutoOwner() { if (m_bOwns) quimbrel_detail::DeleteOne<T>::Delete(m_p); }

    CAutoOwner &operator=(CAutoOwner &other)
    {
        if (&other == this)
            return *this;
        if (m_p != other.m_p) {
            if (m_bOwns)
                quimbrel_detail::DeleteOne<T>::Delete(m_p);
            m_bOwns = other.m_bOwns;
        } else if (other.m_bOwns) {
            m_bOwns = true;
        }
        m_p = other.m_p;
        other.m_bOwns = false;
        return *this;
    }

    Elem *Get() const { return m_p; }
    Elem *operator->() const { return m_p; }
    Elem *Release() { m_bOwns = false; return m_p; }
    Elem &operator[](long i) const { return m_p[i]; }
    bool Owns() const { return m_bOwns; }

private:
    bool m_bOwns;
    Elem *m_p;
};

// Runs a clean-up when the scope ends, unless dismissed first: what a
// failing step leaves behind goes on every early return.
template <class F>
class CScopeGuard
{
public:
    explicit CScopeGuard(F f) : m_f(f), m_bActive(true) {}
    ~CScopeGuard()
    {
        if (m_bActive)
            m_f();
    }
    void Dismiss() { m_bActive = false; }

private:
    CScopeGuard(const CScopeGuard &);
    CScopeGuard &operator=(const CScopeGuard &);
    F m_f;
    bool m_bActive;
};

// A reference-counted holder of one array, shared by its copies.
template <class T>
class CSharedArray
{
public:
    explicit CSharedArray(T *p) : m_pnCount(new long(1)), m_p(p) {}
    CSharedArray(const CSharedArray &other) : m_pnCount(other.m_pnCount), m_p(other.m_p) { ++*m_pnCount; }
    ~CSharedArray()
    {
        if (--*m_pnCount == 0) {
            delete m_pnCount;
            delete[] m_p;
        }
    }

    T &operator[](long i) const { return m_p[i]; }
    T *Get() const { return m_p; }
    long Count() const { return *m_pnCount; }

private:
    CSharedArray &operator=(const CSharedArray &);
    long *m_pnCount;
    T *m_p;
};

#endif
