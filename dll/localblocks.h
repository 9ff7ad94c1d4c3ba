// The movable local-memory blocks a picture is held in: allocating one of
// the loader's two, freeing both, and locking one for a scope.
#ifndef QUIMBREL_LOCALBLOCKS_H
#define QUIMBREL_LOCALBLOCKS_H

#include <windows.h>

#include "runtime.h"

// Allocates a zeroed movable block into hBlock, one of the loader's two,
// where it is freed should the reader fail later; raises the out-of-memory
// exception.
HLOCAL AllocBlock(HLOCAL &hBlock, ULONGLONG nBytes);

// Frees the blocks that are there and clears both handles.
void FreeBlocks(HLOCAL &hInfo, HLOCAL &hBits);

// Locks a movable block for one scope.
class CLocalLock
{
public:
    explicit CLocalLock(HLOCAL h) : m_h(h), m_p(h ? static_cast<BYTE *>(LocalLock(h)) : 0) {}
    ~CLocalLock()
    {
        if (m_p)
            LocalUnlock(m_h);
    }
    BYTE *Get() const { return m_p; }
    SIZE_T Size() const { return m_p ? LocalSize(m_h) : 0; }
    // The locked block or the out-of-memory exception.
    BYTE *GetOrThrow() const
    {
        if (!m_p)
            throw CBadAlloc();
        return m_p;
    }

private:
    CLocalLock(const CLocalLock &);
    CLocalLock &operator=(const CLocalLock &);
    HLOCAL m_h;
    BYTE *m_p;
};

#endif
