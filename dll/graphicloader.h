// Reads one picture from a file or a memory block into the held form (see
// heldsizes.h), the form plug-ins return too: Load opens the source and
// hands it to the readers in turn. CopyPixels converts the picture into
// caller rows.
#ifndef QUIMBREL_GRAPHICLOADER_H
#define QUIMBREL_GRAPHICLOADER_H

#include <windows.h>

#include "loadfailure.h"
// The blocks it holds are locked with CLocalLock.
#include "localblocks.h"

class CGraphicLoader
{
public:
    CGraphicLoader();
    virtual ~CGraphicLoader();
    virtual void Free();

    // source: the file's path, or the memory block; offsetOrSize: the
    // picture's offset in the file, or the block's size. Raises CLoadFailure
    // with its context, holding nothing afterwards.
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

// Runs a load step and answers with a code: S_OK, or the code that the
// failure ending it carries; anything that is no loader failure is
// QUIMBRELERR_EXCEPTION.
template <class Step>
HRESULT CodeOfLoad(Step step)
{
    try {
        step();
        return S_OK;
    } catch (const CLoadFailure &f) {
        return f.GetCode();
    } catch (...) {
        return QUIMBRELERR_EXCEPTION;
    }
}

#endif
