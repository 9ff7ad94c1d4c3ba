// Methods whose turn has not come answer E_NOTIMPL.
#ifndef QUIMBREL_PENDING_H
#define QUIMBREL_PENDING_H
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QUIMBREL_NOT_BUILT(Class, name, params) \
    STDMETHODIMP Class::name params { return E_NOTIMPL; }
#endif
