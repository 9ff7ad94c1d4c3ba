// Little-endian values in byte buffers, as picture files hold them.
#ifndef QUIMBREL_BYTEORDER_H
#define QUIMBREL_BYTEORDER_H

#include <windows.h>

inline WORD GetLe16(const BYTE *p)
{
    return (WORD)(p[0] | p[1] << 8);
}

inline void PutLe16(BYTE *p, unsigned v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

#endif
