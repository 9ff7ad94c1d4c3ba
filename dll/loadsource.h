// The source the picture readers read.
#ifndef QUIMBREL_LOADSOURCE_H
#define QUIMBREL_LOADSOURCE_H

#include <windows.h>
#include <cstdio>

class CFile;

// A picture to read: the open file from the picture's offset, or a memory
// block within its size. Reads stop at the end of the file or block;
// positions count from the start of the picture.
class CLoadSource
{
public:
    CLoadSource(CFile &file, LONG nOffset);
    // nSize: not negative.
    CLoadSource(const BYTE *pMemory, LONG nSize);

    bool IsMemory() const { return m_pFile == 0; }
    // Memory only: the block and its size.
    const BYTE *Memory() const { return m_pMemory; }
    LONG Size() const { return (LONG)m_nSize; }
    // File only: the file, the picture's offset in it, and its stream where
    // the last read or seek left it.
    CFile &File() const { return *m_pFile; }
    LONG Offset() const { return (LONG)m_nBase; }
    FILE *Stream() const;

    // Copies up to nBytes; returns how many were there.
    size_t Read(void *p, size_t nBytes);
    bool ReadExact(void *p, size_t nBytes) { return Read(p, nBytes) == nBytes; }
    void SeekTo(ULONGLONG nPos);
    void Skip(ULONGLONG nBytes) { SeekTo(m_nPos + nBytes); }

private:
    CFile *m_pFile;
    const BYTE *m_pMemory;
    ULONGLONG m_nSize;   // memory only
    LONGLONG m_nBase;    // file only: the picture's offset
    ULONGLONG m_nPos;
    bool m_bSeekFailed;  // file only: the position cannot be reached
};

#endif
