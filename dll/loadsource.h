// What the picture readers share, below them all: the typed source they
// read, the held picture's blocks they fill, and the failure they raise.
// The held form is a packed DIB in two movable local-memory blocks: the
// 40-byte header with the palette after it, and the rows bottom-up, padded
// to 4 bytes.
#ifndef QUIMBREL_LOADSOURCE_H
#define QUIMBREL_LOADSOURCE_H

#include <windows.h>
#include <cstdio>

#include "quimbrel.h"
#include "runtime.h"

class CFile;

// What a load fails with. The place that knows the failure gives it its
// fixed text, which what() returns, and the code the buffer answers with;
// Load adds the context that names the source.
class CLoadFailure : public ExceptionEx
{
public:
    CLoadFailure(HRESULT hr, const char *pszText);

    HRESULT GetCode() const { return m_hr; }
    // "ErrorMsg=...", then the file and offset or the block and size; empty
    // until Load has named the source.
    const char *GetContext() const { return m_szContext; }
    void SetContext(const char *pszContext);

private:
    HRESULT m_hr;
    char m_szContext[MAX_TEXT + 1];
};

// Geometry of a held picture, shared by the readers and the conversions.
namespace held {
enum {
    INFO_SIZE = 40,
    PALETTE_ENTRIES = 256,
    PALETTE_BYTES = PALETTE_ENTRIES * 4,
    // The longest info header there is; a larger biSize is not believed.
    MAX_INFO_SIZE = 124,
};

// Bytes from one row to the next, rows padded to 4 bytes, and the bytes of
// all rows. False when the picture has no rows, would not fit a buffer
// (width x height x 4 past 2^31 - 1) or its rows would not fit 31 bits.
bool PixelBlockSize(LONGLONG nWidth, LONGLONG nHeight, LONGLONG nBitCount, DWORD *pStride, DWORD *pBytes);

// Where the palette starts in the header block: after biSize bytes when
// that is a header size there is, else after the 40-byte header.
DWORD PaletteOffset(DWORD biSize);
}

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
