/*
 * Reads a picture from either an open file, starting at the picture's offset, or a memory block of
 * a given size, keeping one position counted from the picture's start. In a block, seeks are
 * clamped to its end. In a file, a seek that fails or lands beyond what a long can hold makes
 * reads return nothing until a later seek succeeds.
 */
#include "loadsource.h"

#include <cstring>

#include "file.h"

CLoadSource::CLoadSource(CFile &file, LONG nOffset)
    : m_pFile(&file), m_pMemory(0), m_nSize(0), m_nBase(nOffset), m_nPos(0), m_bSeekFailed(false)
{
    // Puts the stream at the picture's start, so that the first read begins there.
    SeekTo(0);
}

CLoadSource::CLoadSource(const BYTE *pMemory, LONG nSize)
    : m_pFile(0), m_pMemory(pMemory), m_nSize(nSize > 0 ? (ULONGLONG)nSize : 0), m_nBase(0), m_nPos(0),
      m_bSeekFailed(false)
{
}

FILE *CLoadSource::Stream() const
{
    return m_pFile ? m_pFile->GetStream() : 0;
}

void CLoadSource::SeekTo(ULONGLONG nPos)
{
    if (IsMemory()) {
        m_nPos = nPos < m_nSize ? nPos : m_nSize;
        return;
    }
    m_nPos = nPos;
    // A position the stream cannot express reads as the end of the file.
    LONGLONG nAbsolute = m_nBase + (LONGLONG)(nPos > 0x7FFFFFFF ? 0x80000000ull : nPos);
    m_bSeekFailed = nAbsolute < 0 || nAbsolute > 0x7FFFFFFF || m_pFile->Seek((long)nAbsolute, SEEK_SET) != 0;
}

size_t CLoadSource::Read(void *p, size_t nBytes)
{
    size_t nGot = 0;
    if (IsMemory()) {
        ULONGLONG nLeft = m_nSize - m_nPos;
        nGot = nBytes < nLeft ? nBytes : (size_t)nLeft;
        memcpy(p, m_pMemory + m_nPos, nGot);
    } else if (!m_bSeekFailed) {
        nGot = m_pFile->Read(p, 1, nBytes);
    }
    m_nPos += nGot;
    return nGot;
}
