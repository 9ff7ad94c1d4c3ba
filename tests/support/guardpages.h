// Memory that ends, or begins, at a page that cannot be touched, so that a
// read or write straying past it faults at once instead of passing unseen.
#ifndef QUIMBREL_TESTS_GUARDPAGES_H
#define QUIMBREL_TESTS_GUARDPAGES_H

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "quimbrelbase.h"

// A block of bytes between two no-access pages, pushed against the one
// after it or the one before it.
class GuardedBlock
{
public:
    // Room for n bytes.
    GuardedBlock(size_t n, bool bGuardAfter) : m_bReady(false)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        m_nRoom = (n ? (n + page - 1) / page : 1) * page;
        m_pBase = static_cast<BYTE *>(VirtualAlloc(nullptr, m_nRoom + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        m_pRoom = m_pBase + page;
        DWORD old;
        m_bReady = m_pBase && VirtualProtect(m_pBase, page, PAGE_NOACCESS, &old)
                   && VirtualProtect(m_pRoom + m_nRoom, page, PAGE_NOACCESS, &old);
        m_pData = m_pRoom + (bGuardAfter ? m_nRoom - n : 0);
    }
    // A copy of the bytes, against the page after them.
    explicit GuardedBlock(const std::string &bytes) : GuardedBlock(bytes.size(), true) { Place(bytes); }
    ~GuardedBlock() { VirtualFree(m_pBase, 0, MEM_RELEASE); }

    // False when the memory or its guards could not be had.
    bool Ready() const { return m_bReady; }
    BYTE *Data() const { return m_pData; }
    // Puts other bytes, no more than there is room for, against the page
    // after them; where they begin.
    BYTE *Place(const void *pBytes, size_t n)
    {
        m_pData = m_pRoom + m_nRoom - n;
        if (n)
            memcpy(m_pData, pBytes, n);
        return m_pData;
    }
    BYTE *Place(const std::string &bytes) { return Place(bytes.data(), bytes.size()); }

private:
    GuardedBlock(const GuardedBlock &);
    GuardedBlock &operator=(const GuardedBlock &);
    BYTE *m_pBase;
    BYTE *m_pRoom;
    BYTE *m_pData;
    size_t m_nRoom;
    bool m_bReady;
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
