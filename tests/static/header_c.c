/* A C client of the header, compiled as strict C17 with warnings as errors
 * by both targets' compilers: the header must not need C++ or extensions. */
#include "quimbrel.h"

/* Every enumeration in a constant expression, and the colours as the pixels
 * they stand for. */
static const QUIMBRELCOLOR kColors[] = { QUIMBRELCOLOR_WHITE, QUIMBRELCOLOR_SEPIA };
typedef char BlackIsOpaque[(QUIMBRELCOLOR)QUIMBRELCOLOR_BLACK == 0xFF000000u ? 1 : -1];
typedef char CodesFail[FAILED(QUIMBRELERR_INVALIDPARAMS) && SUCCEEDED(QUIMBRELS_INVALIDPOSITION) ? 1 : -1];

/* The interfaces through their C method tables. */
HRESULT DrawSepia(IQuimbrelFactory *factory, IQuimbrel **ret)
{
    HRESULT hr = factory->lpVtbl->CreateBuffer(factory, 8, 8, (long)kColors[0], 0, ret);
    if (SUCCEEDED(hr))
        hr = (*ret)->lpVtbl->Sepia(*ret, 0, 0, 8, 8, 255, (long)kColors[1]);
    return hr;
}
