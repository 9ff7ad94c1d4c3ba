// The portable implementation: 32-bit integer kernels.
#ifndef QUIMBREL_QUIMBRELX86_H
#define QUIMBREL_QUIMBRELX86_H

#include "quimbrelbase.h"

class CQuimbrelX86 : public CQuimbrelBase
{
public:
    CQuimbrelX86();
    virtual ~CQuimbrelX86();

    QUIMBREL_KERNEL_METHODS(QUIMBREL_DECLARE_METHOD)
};

#endif
