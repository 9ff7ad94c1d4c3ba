// What the rule transitions prepare before they walk: where the rule is
// read, and the weight of each rule level for one phase and softness
// (CQuimbrelBase::SetupRuleScan and MakeTransTable, in rulescan.cpp).
#ifndef QUIMBREL_RULESCAN_H
#define QUIMBREL_RULESCAN_H

#include "quimbrel.h"

// The rule pixel of the first drawn pixel, and the byte steps after every
// pixel and at every row end.
struct RULESCAN
{
    LONG nX;
    LONG nY;
    LONG nStep;
    LONG nSkip;
};

// The weight 0..256 of the source for each rule level.
struct TRANSTABLE
{
    DWORD dwWeight[256];
};

#endif
