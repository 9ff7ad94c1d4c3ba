/*
 * Entry i times 0x010101 sets blue, green and red all to i.
 */
#include "graytable.h"

QUIMBRELCOLOR g_GrayTable[256];

void InitGrayTable()
{
    for (DWORD i = 0; i < 256; ++i)
        g_GrayTable[i] = i * 0x010101u;
}
