#include "loadsource.h"

#include <cstring>
#include <initializer_list>

#include "file.h"

// ---------------------------------------------------------------------------
// The failure

CLoadFailure::CLoadFailure(HRESULT hr, const char *pszText) : ExceptionEx("%s", pszText ? pszText : ""), m_hr(hr)
{
    m_szContext[0] = '\0';
}

void CLoadFailure::SetContext(const char *pszContext)
{
    lstrcpynA(m_szContext, pszContext, sizeof(m_szContext));
}

// ---------------------------------------------------------------------------
// Geometry and blocks of the held form

bool held::PixelBlockSize(LONGLONG nWidth, LONGLONG nHeight, LONGLONG nBitCount, DWORD *pStride, DWORD *pBytes)
{
    if (nWidth < 1 || nHeight < 1 || nBitCount < 1 || nWidth * nHeight > 0x7FFFFFFF / 4)
        return false;
    // Both factors are below 2^31 and 2^16, so the product stays far inside 63 bits.
    LONGLONG nStride = (nWidth * nBitCount + 31) / 32 * 4;
    if (nStride > 0x7FFFFFFF / nHeight)
        return false;
    *pStride = (DWORD)nStride;
    *pBytes = (DWORD)(nStride * nHeight);
    return true;
}

DWORD held::PaletteOffset(DWORD biSize)
{
    return biSize >= INFO_SIZE && biSize <= MAX_INFO_SIZE ? biSize : (DWORD)INFO_SIZE;
}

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

// ---------------------------------------------------------------------------
// The source

CLoadSource::CLoadSource(CFile &file, LONG nOffset)
    : m_pFile(&file), m_pMemory(0), m_nSize(0), m_nBase(nOffset), m_nPos(0), m_bSeekFailed(false)
{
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
