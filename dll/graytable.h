// The grey of each level, which the mono filter blends towards and the
// sepia tint is made from; filled once when the library is attached.
#ifndef QUIMBREL_GRAYTABLE_H
#define QUIMBREL_GRAYTABLE_H

#include "quimbrel.h"

// Entry i is blue, green and red all i, alpha 0.
extern QUIMBRELCOLOR g_GrayTable[256];
void InitGrayTable();

#endif
