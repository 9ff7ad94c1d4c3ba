// The MMX implementation, with the same colour results as the portable one;
// its policy MmxKernels is in quimbrelpmmx.cpp, the library's only source
// compiled with MMX.
#ifndef QUIMBREL_QUIMBRELPMMX_H
#define QUIMBREL_QUIMBRELPMMX_H

#include "kernels.h"

struct MmxKernels;

class CQuimbrelPMMX : public CQuimbrelKernels<MmxKernels>
{
public:
    CQuimbrelPMMX();
    virtual ~CQuimbrelPMMX();
};

#endif
