#include "pending.h"
#include "quimbrelx86.h"

CQuimbrelX86::CQuimbrelX86()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelX86::~CQuimbrelX86() {}

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelX86::name params { return E_NOTIMPL; }
QUIMBREL_KERNEL_METHODS(QUIMBREL_PENDING)
