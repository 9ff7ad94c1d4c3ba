#include "pending.h"
#include "quimbrelpmmx.h"

CQuimbrelPMMX::CQuimbrelPMMX()
{
    RegisterClassTable(*reinterpret_cast<const void *const *>(this));
}

CQuimbrelPMMX::~CQuimbrelPMMX() {}

#define QUIMBREL_PENDING(name, params) \
    STDMETHODIMP CQuimbrelPMMX::name params { return E_NOTIMPL; }
QUIMBREL_KERNEL_METHODS(QUIMBREL_PENDING)
