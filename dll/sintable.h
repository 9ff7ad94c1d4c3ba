// The sine of the 512-step angle in 16.16 fixed point, filled once when the
// library is attached and read-only afterwards.
#ifndef QUIMBREL_SINTABLE_H
#define QUIMBREL_SINTABLE_H

#include <windows.h>

extern LONG g_SinTable[512];
extern BYTE g_bSinTableInit;

// Constructing one fills the table the first time; a later one changes
// nothing.
class CSinCosTable
{
public:
    CSinCosTable();
    virtual ~CSinCosTable();
};

// Any integer is an angle: only its low 9 bits count. The sum is formed
// unsigned so that angles near the top of the range wrap as well.
inline LONG Sin512(LONG angle)
{
    return g_SinTable[(DWORD)angle & 511];
}

inline LONG Cos512(LONG angle)
{
    return g_SinTable[((DWORD)angle + 128) & 511];
}

#endif
