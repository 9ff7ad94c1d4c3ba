// The portable implementation: the kernel methods on 32-bit integer
// operations, whose policy X86Kernels is in quimbrelx86.cpp.
#ifndef QUIMBREL_QUIMBRELX86_H
#define QUIMBREL_QUIMBRELX86_H

#include "kernels.h"

struct X86Kernels;

class CQuimbrelX86 : public CQuimbrelKernels<X86Kernels>
{
public:
    CQuimbrelX86();
    virtual ~CQuimbrelX86();
};

#endif
