// Byte order in picture files and held pictures: little-endian values in
// byte buffers, and colour entries between blue-green-red and red-green-blue.
#ifndef QUIMBREL_BYTEORDER_H
#define QUIMBREL_BYTEORDER_H

#include <windows.h>
#include <cstddef>

inline WORD GetLe16(const BYTE *p)
{
    return (WORD)(p[0] | p[1] << 8);
}

inline void PutLe16(BYTE *p, unsigned v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

// Copies nCount colour entries, nSrcStep and nDstStep bytes apart, with
// their first and third bytes exchanged; any bytes after the third stay as
// they are. pSrc may be pDst.
inline void CopySwappingRedBlue(const BYTE *pSrc, size_t nSrcStep, BYTE *pDst, size_t nDstStep, size_t nCount)
{
    for (; nCount > 0; --nCount, pSrc += nSrcStep, pDst += nDstStep) {
        const BYTE first = pSrc[0], second = pSrc[1], third = pSrc[2];
        pDst[0] = third;
        pDst[1] = second;
        pDst[2] = first;
    }
}

#endif
