// Memory that ends, or begins, at a page that cannot be touched, so that a
// read or write straying past it faults at once instead of passing unseen.
#ifndef QUIMBREL_TESTS_GUARDPAGES_H
#define QUIMBREL_TESTS_GUARDPAGES_H

#include <windows.h>

#include <cstring>
#include <vector>

#include "quimbrelbase.h"

// A block of bytes between two no-access pages, pushed against the one
// after it or the one before it.
class GuardedBlock
{
public:
    GuardedBlock(size_t bytes, bool bGuardAfter)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        const size_t pages = bytes ? (bytes + page - 1) / page : 1;
        m_pBase = static_cast<BYTE *>(
            VirtualAlloc(nullptr, (pages + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(m_pBase, page, PAGE_NOACCESS, &old);
        VirtualProtect(m_pBase + (pages + 1) * page, page, PAGE_NOACCESS, &old);
        m_pData = m_pBase + page + (bGuardAfter ? pages * page - bytes : 0);
    }
    ~GuardedBlock() { VirtualFree(m_pBase, 0, MEM_RELEASE); }
    BYTE *Data() const { return m_pData; }

private:
    GuardedBlock(const GuardedBlock &);
    GuardedBlock &operator=(const GuardedBlock &);
    BYTE *m_pBase;
    BYTE *m_pData;
};

// Moves a buffer's pixels into a guarded block. The row table is restored
// when this goes.
class GuardedPixels
{
public:
    GuardedPixels(CQuimbrelBase *b, bool bGuardAfter)
        : m_pBuffer(b), m_ppSaved(b->m_ppLines), m_Block((size_t)b->m_nWidth * b->m_nHeight * 4, bGuardAfter)
    {
        QUIMBRELCOLOR *pPixels = reinterpret_cast<QUIMBRELCOLOR *>(m_Block.Data());
        for (long y = 0; y < b->m_nHeight; ++y) {
            m_Rows.push_back(pPixels + (size_t)y * b->m_nWidth);
            memcpy(m_Rows.back(), b->m_ppLines[y], (size_t)b->m_nWidth * 4);
        }
        b->m_ppLines = m_Rows.data();
    }
    ~GuardedPixels() { m_pBuffer->m_ppLines = m_ppSaved; }

private:
    CQuimbrelBase *m_pBuffer;
    LPQUIMBRELCOLOR *m_ppSaved;
    GuardedBlock m_Block;
    std::vector<LPQUIMBRELCOLOR> m_Rows;
};

#endif
