#include "sintable.h"

#include <cmath>

LONG g_SinTable[512];
BYTE g_bSinTableInit;

CSinCosTable::CSinCosTable()
{
    if (g_bSinTableInit)
        return;
    // No entry lies near a whole number but the exact 0 and 65536, so the
    // truncation is the same for any correctly rounded sine.
    for (int i = 0; i < 512; ++i)
        g_SinTable[i] = (LONG)(std::sin(i * 3.141592653589793 / 256) * 65536);
    g_bSinTableInit = 1;
}

CSinCosTable::~CSinCosTable() {}
