#include "localblocks.h"

#include <initializer_list>

HLOCAL AllocBlock(HLOCAL &hBlock, ULONGLONG nBytes)
{
    // An empty movable block cannot be locked, so it is no picture either.
    if (nBytes == 0 || nBytes > 0x7FFFFFFF)
        throw CBadAlloc();
    hBlock = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, (SIZE_T)nBytes);
    if (!hBlock)
        throw CBadAlloc();
    return hBlock;
}

void FreeBlocks(HLOCAL &hInfo, HLOCAL &hBits)
{
    for (HLOCAL *ph : { &hInfo, &hBits }) {
        if (*ph)
            LocalFree(*ph);
        *ph = 0;
    }
}
