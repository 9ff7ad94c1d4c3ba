// The portable implementation: 32-bit integer kernels.
#ifndef QUIMBREL_QUIMBRELX86_H
#define QUIMBREL_QUIMBRELX86_H

#include "quimbrelbase.h"

class CQuimbrelX86 : public CQuimbrelBase
{
public:
    CQuimbrelX86();
    virtual ~CQuimbrelX86();

    // The blends take their source only as a buffer of this class.
    typedef CQuimbrelX86 SourceClass;
    QUIMBREL_BLENDS(QUIMBREL_DECLARE_BLT_METHOD)
    QUIMBREL_BLENDS(QUIMBREL_DECLARE_ROTATE_METHOD)
    QUIMBREL_KERNEL_METHODS(QUIMBREL_DECLARE_METHOD)
};

#endif
