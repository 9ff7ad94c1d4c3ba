// The MMX implementation: the same colour results as the portable one.
#ifndef QUIMBREL_QUIMBRELPMMX_H
#define QUIMBREL_QUIMBRELPMMX_H

#include "quimbrelbase.h"

class CQuimbrelPMMX : public CQuimbrelBase
{
public:
    CQuimbrelPMMX();
    virtual ~CQuimbrelPMMX();

    // The blends take their source only as a buffer of this class.
    typedef CQuimbrelPMMX SourceClass;
    QUIMBREL_BLENDS(QUIMBREL_DECLARE_BLT_METHOD)
    QUIMBREL_BLENDS(QUIMBREL_DECLARE_ROTATE_METHOD)
    QUIMBREL_KERNEL_METHODS(QUIMBREL_DECLARE_METHOD)
};

#endif
