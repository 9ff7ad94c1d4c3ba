// Reads one picture from a file or a memory block into the held form: a
// packed DIB in two movable local-memory blocks (the 40-byte header with
// the palette after it, and the rows bottom-up, padded to 4 bytes), the
// form plug-ins return too. CopyPixels converts it into caller rows.
#ifndef QUIMBREL_GRAPHICLOADER_H
#define QUIMBREL_GRAPHICLOADER_H

#include <windows.h>

#include "quimbrel.h"
#include "runtime.h"

class CFile;

// The failures of the loader's own that give a buffer a code of their own;
// every other failure is LOADFAIL_OTHER, known by its text alone.
enum LoadFailureKind
{
    LOADFAIL_OTHER,
    LOADFAIL_NULL_POINTER,
    LOADFAIL_FILE_NOT_FOUND,
    LOADFAIL_MEMORY_SIZE,
    LOADFAIL_OUT_OF_MEMORY,
};

// What Load raises: the kind, as its text (the first failure's text, "bad
// allocation" for the out-of-memory kind) and as a LoadFailureKind, beside
// a context text naming the source, which what() returns.
class CLoadFailure : public ExceptionEx
{
public:
    CLoadFailure(const char *pszKind, LoadFailureKind kind, const char *pszContext);
    CLoadFailure(const CLoadFailure &other);
    virtual ~CLoadFailure() throw();

    const char *GetKind() const { return m_szKind; }
    LoadFailureKind GetKindId() const { return m_Kind; }
    bool IsOutOfMemory() const { return m_Kind == LOADFAIL_OUT_OF_MEMORY; }

private:
    CLoadFailure &operator=(const CLoadFailure &);
    char m_szKind[MAX_TEXT + 1];
    LoadFailureKind m_Kind;
};

// What Load raises instead when a plug-in's call ended with anything but a
// standard exception (a thrown int, a fault): no standard exception itself,
// so that the buffer reports QUIMBRELERR_EXCEPTION. The loader then holds
// nothing.
class CPlugInFault
{
};

// The buffer's code for the exception being handled; call only from inside
// a catch handler. A file load maps a missing file, a memory load a
// negative size to their own codes.
HRESULT CurrentLoadFailureCode(bool bFromMemory);

class CGraphicLoader
{
public:
    CGraphicLoader();
    virtual ~CGraphicLoader();
    virtual void Free();

    // source: the file's path, or the memory block; offsetOrSize: the
    // picture's offset in the file, or the block's size. Raises CLoadFailure
    // or CPlugInFault, holding nothing afterwards.
    void Load(const void *source, LONG offsetOrSize, BOOL fromMemory, const char *plugInDir);

    BOOL GetSize(SIZE *pSize) const;
    BOOL GetInfoHeader(BITMAPINFO *pInfo) const;
    BOOL GetPaletteRGB(BYTE *pEntries) const;
    BOOL GetPaletteBGR(BYTE *pEntries) const;
    HLOCAL GetInfoHandle() const { return m_hInfo; }
    // pnRows, when given, receives how many output rows were written: the
    // last ones, as a pixel block shorter than its header lacks the top
    // rows of the picture; 0 with FALSE.
    BOOL CopyPixels(void *dst, LONG pitch, LONG format, LONG *pnRows = 0) const;
    int Draw(HDC hDC) const;

protected:
    // The readers. For a file, source is the open CFile (see LoaderFile);
    // for memory, the block. TRUE: taken; FALSE: not this format, nothing
    // allocated; a raised failure: this format, but unreadable.
    BOOL LoadBmp(const void *source, LONG offsetOrSize, BOOL fromMemory);
    BOOL LoadJpeg(const void *source, LONG offsetOrSize, BOOL fromMemory);
    BOOL LoadPng(const void *source, LONG offsetOrSize, BOOL fromMemory);
    BOOL LoadTga(const void *source, LONG offsetOrSize, BOOL fromMemory);
    BOOL LoadSpi(const void *source, LONG offsetOrSize, BOOL fromMemory, const char *plugInDir);

    // Allocates a zeroed movable block into m_hInfo or m_hBits, where Free
    // finds it should the reader fail later; raises the out-of-memory kind.
    static HLOCAL AllocBlock(HLOCAL &hBlock, ULONGLONG nBytes);

    static CFile *LoaderFile(const void *source)
    {
        return const_cast<CFile *>(static_cast<const CFile *>(source));
    }

public:
    HLOCAL m_hInfo;
    HLOCAL m_hBits;

private:
    CGraphicLoader(const CGraphicLoader &);
    CGraphicLoader &operator=(const CGraphicLoader &);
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
    // The locked block or the out-of-memory kind.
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

// Bounded reading from a reader's source: the open file from the picture's
// offset, or the memory block within its size. Reads stop at the end of
// the file or block; positions count from the start of the picture.
class CLoadSource
{
public:
    CLoadSource(const void *source, LONG offsetOrSize, BOOL fromMemory);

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
