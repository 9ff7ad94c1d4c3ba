// Reads one picture from a file or a memory block into the held form (see
// loadsource.h), the form plug-ins return too: Load opens the source and
// hands it to the readers in turn. CopyPixels converts the picture into
// caller rows.
#ifndef QUIMBREL_GRAPHICLOADER_H
#define QUIMBREL_GRAPHICLOADER_H

#include <windows.h>

#include "loadsource.h"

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
    // picture's offset in the file, or the block's size. Raises CLoadFailure,
    // holding nothing afterwards.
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

    HLOCAL m_hInfo;
    HLOCAL m_hBits;

private:
    CGraphicLoader(const CGraphicLoader &);
    CGraphicLoader &operator=(const CGraphicLoader &);
};

#endif
