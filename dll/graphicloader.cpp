#include "graphicloader.h"

#include <cstring>

#include "byteorder.h"
#include "file.h"
#include "pixelformat.h"

// ---------------------------------------------------------------------------
// Failures

CLoadFailure::CLoadFailure(const char *pszKind, LoadFailureKind kind, const char *pszContext)
    : ExceptionEx("%s", pszContext), m_Kind(kind)
{
    lstrcpynA(m_szKind, pszKind ? pszKind : "", sizeof(m_szKind));
}

CLoadFailure::CLoadFailure(const CLoadFailure &other) : ExceptionEx(other), m_Kind(other.m_Kind)
{
    memcpy(m_szKind, other.m_szKind, sizeof(m_szKind));
}

CLoadFailure::~CLoadFailure() throw() {}

HRESULT CurrentLoadFailureCode(bool bFromMemory)
{
    try {
        throw;
    } catch (const CLoadFailure &f) {
        switch (f.GetKindId()) {
        case LOADFAIL_OUT_OF_MEMORY:
            return E_OUTOFMEMORY;
        case LOADFAIL_NULL_POINTER:
            return E_POINTER;
        case LOADFAIL_FILE_NOT_FOUND:
            return bFromMemory ? QUIMBRELERR_UNSUPPORTEDFILE : QUIMBRELERR_FILENOTFOUND;
        case LOADFAIL_MEMORY_SIZE:
            return bFromMemory ? QUIMBRELERR_INVALIDPARAMS : QUIMBRELERR_UNSUPPORTEDFILE;
        case LOADFAIL_OTHER:
            break;
        }
        return QUIMBRELERR_UNSUPPORTEDFILE;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return QUIMBRELERR_EXCEPTION;
    }
}

// ---------------------------------------------------------------------------
// Geometry of the held form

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

HLOCAL CGraphicLoader::AllocBlock(HLOCAL &hBlock, ULONGLONG nBytes)
{
    // An empty movable block cannot be locked, so it is no picture either.
    if (nBytes == 0 || nBytes > 0x7FFFFFFF)
        throw CBadAlloc();
    hBlock = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, (SIZE_T)nBytes);
    if (!hBlock)
        throw CBadAlloc();
    return hBlock;
}

// ---------------------------------------------------------------------------
// Bounded source

CLoadSource::CLoadSource(const void *source, LONG offsetOrSize, BOOL fromMemory)
    : m_pFile(0), m_pMemory(0), m_nSize(0), m_nBase(0), m_nPos(0), m_bSeekFailed(false)
{
    if (fromMemory) {
        m_pMemory = static_cast<const BYTE *>(source);
        m_nSize = offsetOrSize > 0 ? (ULONGLONG)offsetOrSize : 0;
    } else {
        m_pFile = const_cast<CFile *>(static_cast<const CFile *>(source));
        m_nBase = offsetOrSize;
        SeekTo(0);
    }
}

void CLoadSource::SeekTo(ULONGLONG nPos)
{
    if (m_pMemory || !m_pFile) {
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
    if (m_pMemory) {
        ULONGLONG nLeft = m_nSize - m_nPos;
        nGot = nBytes < nLeft ? nBytes : (size_t)nLeft;
        memcpy(p, m_pMemory + m_nPos, nGot);
    } else if (m_pFile && !m_bSeekFailed) {
        nGot = m_pFile->Read(p, 1, nBytes);
    }
    m_nPos += nGot;
    return nGot;
}

// ---------------------------------------------------------------------------
// The loader

CGraphicLoader::CGraphicLoader() : m_hInfo(0), m_hBits(0) {}

CGraphicLoader::~CGraphicLoader()
{
    Free();
}

void CGraphicLoader::Free()
{
    if (m_hInfo) {
        LocalFree(m_hInfo);
        m_hInfo = 0;
    }
    if (m_hBits) {
        LocalFree(m_hBits);
        m_hBits = 0;
    }
}

namespace {
// "0x" and the address in as many digits as a pointer has.
void FormatAddress(const void *p, char *pszOut)
{
    static const char s_Digits[] = "0123456789ABCDEF";
    ULONG_PTR v = (ULONG_PTR)p;
    int nDigits = (int)sizeof(v) * 2;
    pszOut[0] = '0';
    pszOut[1] = 'x';
    for (int i = 0; i < nDigits; ++i)
        pszOut[2 + i] = s_Digits[(v >> (4 * (nDigits - 1 - i))) & 0xF];
    pszOut[2 + nDigits] = '\0';
}

// The loader's own failure texts.
const char s_szNullPointer[] = "Null Pointer";
const char s_szFileNotFound[] = "File Not Found";
const char s_szMemorySize[] = "Memory Size Error";
const char s_szPictureFormat[] = "Picture Format Error";
const char s_szOutOfMemory[] = "bad allocation";

// A failure of Load's own, with its kind, until Load adds the context.
class COwnFailure : public ExceptionEx
{
public:
    COwnFailure(LoadFailureKind kind, const char *pszText) : ExceptionEx("%s", pszText), m_Kind(kind) {}
    LoadFailureKind m_Kind;
};

void RaiseLoadFailure(const char *pszKind, LoadFailureKind kind, const void *source, LONG offsetOrSize,
                      BOOL fromMemory)
{
    char szContext[ExceptionEx::MAX_TEXT + 1];
    if (fromMemory) {
        char szAddress[2 + sizeof(void *) * 2 + 1];
        FormatAddress(source, szAddress);
        ExceptionEx text("ErrorMsg=%s\nMemPtr=%s\nSize=%d", pszKind, szAddress, (int)offsetOrSize);
        lstrcpynA(szContext, text.what(), sizeof(szContext));
    } else {
        const char *pszPath = source ? static_cast<const char *>(source) : "(null)";
        ExceptionEx text("ErrorMsg=%s\nFile=%s\nOffset=%d", pszKind, pszPath, (int)offsetOrSize);
        lstrcpynA(szContext, text.what(), sizeof(szContext));
    }
    throw CLoadFailure(pszKind, kind, szContext);
}
}

void CGraphicLoader::Load(const void *source, LONG offsetOrSize, BOOL fromMemory, const char *plugInDir)
{
    Free();
    try {
        if (!source)
            throw COwnFailure(LOADFAIL_NULL_POINTER, s_szNullPointer);
        CFile file;
        const void *readerSource = source;
        if (!fromMemory) {
            file.Open(static_cast<const char *>(source), "rb");
            if (!file)
                throw COwnFailure(LOADFAIL_FILE_NOT_FOUND, s_szFileNotFound);
            readerSource = &file;
        } else if (offsetOrSize < 0) {
            throw COwnFailure(LOADFAIL_MEMORY_SIZE, s_szMemorySize);
        }
        BOOL bTaken;
        if (plugInDir)
            bTaken = LoadSpi(readerSource, offsetOrSize, fromMemory, plugInDir);
        else
            bTaken = LoadBmp(readerSource, offsetOrSize, fromMemory) || LoadJpeg(readerSource, offsetOrSize, fromMemory) ||
                     LoadPng(readerSource, offsetOrSize, fromMemory) || LoadTga(readerSource, offsetOrSize, fromMemory);
        if (!bTaken)
            throw ExceptionEx("%s", s_szPictureFormat);
    } catch (const std::bad_alloc &) {
        Free();
        RaiseLoadFailure(s_szOutOfMemory, LOADFAIL_OUT_OF_MEMORY, source, offsetOrSize, fromMemory);
    } catch (const COwnFailure &e) {
        Free();
        RaiseLoadFailure(e.what(), e.m_Kind, source, offsetOrSize, fromMemory);
    } catch (const std::exception &e) {
        Free();
        RaiseLoadFailure(e.what(), LOADFAIL_OTHER, source, offsetOrSize, fromMemory);
    }
}

namespace {
// The held picture under lock, every size checked against its blocks, so
// that blocks smaller than their header says are never read past.
class CHeldView
{
public:
    CHeldView(HLOCAL hInfo, HLOCAL hBits, bool bNeedBits)
        : m_Info(hInfo), m_Bits(bNeedBits ? hBits : 0), m_bValid(false), m_nStride(0), m_nRows(0)
    {
        memset(&m_Header, 0, sizeof(m_Header));
        memset(m_Palette, 0, sizeof(m_Palette));
        if (!m_Info.Get() || m_Info.Size() < held::INFO_SIZE || (bNeedBits && !m_Bits.Get()))
            return;
        memcpy(&m_Header, m_Info.Get(), sizeof(m_Header));
        DWORD nOffset = held::PaletteOffset(m_Header.biSize);
        SIZE_T nInfo = m_Info.Size();
        if (nInfo > nOffset) {
            SIZE_T nPalette = nInfo - nOffset < sizeof(m_Palette) ? nInfo - nOffset : sizeof(m_Palette);
            memcpy(m_Palette, m_Info.Get() + nOffset, nPalette);
        }
        m_bValid = true;
        if (!bNeedBits)
            return;
        DWORD nBytes;
        if (!held::PixelBlockSize(m_Header.biWidth, m_Header.biHeight, m_Header.biBitCount, &m_nStride, &nBytes)) {
            m_bValid = false;
            return;
        }
        // Rows lie bottom-up; only the rows wholly inside the block count.
        SIZE_T nHave = m_Bits.Size() / m_nStride;
        m_nRows = nHave < (SIZE_T)m_Header.biHeight ? (LONG)nHave : m_Header.biHeight;
    }

    bool IsValid() const { return m_bValid; }
    const BITMAPINFOHEADER &Header() const { return m_Header; }
    const BYTE *Palette() const { return m_Palette; }
    // Rows present in the block, counted from the bottom.
    LONG Rows() const { return m_nRows; }
    const BYTE *Row(LONG nFromBottom) const { return m_Bits.Get() + (SIZE_T)nFromBottom * m_nStride; }

private:
    CLocalLock m_Info;
    CLocalLock m_Bits;
    bool m_bValid;
    BITMAPINFOHEADER m_Header;
    BYTE m_Palette[held::PALETTE_BYTES];
    DWORD m_nStride;
    LONG m_nRows;
};
}

BOOL CGraphicLoader::GetSize(SIZE *pSize) const
{
    if (!pSize)
        return FALSE;
    CHeldView view(m_hInfo, m_hBits, false);
    if (!view.IsValid())
        return FALSE;
    pSize->cx = view.Header().biWidth;
    pSize->cy = view.Header().biHeight;
    return TRUE;
}

BOOL CGraphicLoader::GetInfoHeader(BITMAPINFO *pInfo) const
{
    if (!pInfo)
        return FALSE;
    CLocalLock info(m_hInfo);
    if (!info.Get() || info.Size() < held::INFO_SIZE)
        return FALSE;
    // A picture without a palette ends after the header: the entry reads 0.
    memset(pInfo, 0, sizeof(*pInfo));
    memcpy(pInfo, info.Get(), info.Size() < sizeof(*pInfo) ? info.Size() : sizeof(*pInfo));
    return TRUE;
}

BOOL CGraphicLoader::GetPaletteBGR(BYTE *pEntries) const
{
    if (!pEntries)
        return FALSE;
    CHeldView view(m_hInfo, m_hBits, false);
    if (!view.IsValid() || view.Header().biBitCount != 8)
        return FALSE;
    memcpy(pEntries, view.Palette(), held::PALETTE_BYTES);
    return TRUE;
}

BOOL CGraphicLoader::GetPaletteRGB(BYTE *pEntries) const
{
    if (!GetPaletteBGR(pEntries))
        return FALSE;
    CopySwappingRedBlue(pEntries, 4, pEntries, 4, held::PALETTE_ENTRIES);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Conversion into caller rows

namespace {
struct Bgra
{
    BYTE b, g, r, a;
};

// Pixel sources by held bit count. Without an alpha channel of their own,
// pixels take the alpha that the output code implies.
struct FromPalette
{
    const BYTE *pPalette;
    BYTE alpha;
    Bgra operator()(const BYTE *pRow, LONG x) const
    {
        const BYTE *e = pPalette + pRow[x] * 4;
        Bgra c = { e[0], e[1], e[2], alpha };
        return c;
    }
};

struct From24
{
    BYTE alpha;
    Bgra operator()(const BYTE *pRow, LONG x) const
    {
        const BYTE *p = pRow + x * 3;
        Bgra c = { p[0], p[1], p[2], alpha };
        return c;
    }
};

struct From32
{
    Bgra operator()(const BYTE *pRow, LONG x) const
    {
        const BYTE *p = pRow + x * 4;
        Bgra c = { p[0], p[1], p[2], p[3] };
        return c;
    }
};

// Output rows top-down: the first one takes the held picture's last row.
struct RowWalk
{
    const CHeldView *pView;
    BYTE *pDst;
    LONG nPitch;

    BYTE *OutRow(LONG nFromBottom) const
    {
        LONG nFromTop = pView->Header().biHeight - 1 - nFromBottom;
        return pDst + (LONG_PTR)nFromTop * nPitch;
    }
};

template <class Layout, class Src>
void ConvertRows(const RowWalk &walk, Src src)
{
    LONG nWidth = walk.pView->Header().biWidth;
    for (LONG y = 0; y < walk.pView->Rows(); ++y) {
        const BYTE *pIn = walk.pView->Row(y);
        BYTE *pOut = walk.OutRow(y);
        for (LONG x = 0; x < nWidth; ++x, pOut += Layout::kBytes) {
            const Bgra c = src(pIn, x);
            PackPixel<Layout>(pOut, c.a, c.r, c.g, c.b);
        }
    }
}

// Pixels without an alpha channel of their own take the layout's implied
// alpha; P8 takes the stored indices, of 8-bit pictures only.
template <class Layout>
BOOL ConvertFrom(const RowWalk &walk)
{
    if constexpr (Layout::kIndexed) {
        if (walk.pView->Header().biBitCount != 8)
            return FALSE;
        for (LONG y = 0; y < walk.pView->Rows(); ++y)
            memcpy(walk.OutRow(y), walk.pView->Row(y), (size_t)walk.pView->Header().biWidth);
        return TRUE;
    } else {
        switch (walk.pView->Header().biBitCount) {
        case 8: {
            FromPalette src = { walk.pView->Palette(), Layout::kImpliedAlpha };
            ConvertRows<Layout>(walk, src);
            return TRUE;
        }
        case 24: {
            From24 src = { Layout::kImpliedAlpha };
            ConvertRows<Layout>(walk, src);
            return TRUE;
        }
        case 32:
            ConvertRows<Layout>(walk, From32());
            return TRUE;
        }
        return FALSE;
    }
}

BOOL ConvertInto(const RowWalk &walk, LONG format)
{
    return WithPixelLayout(format, [&walk](auto layout) { return ConvertFrom<decltype(layout)>(walk); });
}
}

BOOL CGraphicLoader::CopyPixels(void *dst, LONG pitch, LONG format, LONG *pnRows) const
{
    if (pnRows)
        *pnRows = 0;
    if (!dst)
        return FALSE;
    CHeldView view(m_hInfo, m_hBits, true);
    if (!view.IsValid())
        return FALSE;
    RowWalk walk = { &view, static_cast<BYTE *>(dst), pitch };
    if (!ConvertInto(walk, format))
        return FALSE;
    if (pnRows)
        *pnRows = view.Rows();
    return TRUE;
}

int CGraphicLoader::Draw(HDC hDC) const
{
    CHeldView view(m_hInfo, m_hBits, true);
    if (!view.IsValid() || view.Rows() < view.Header().biHeight || view.Header().biCompression != BI_RGB)
        return 0;
    // GDI gets a header of our own making: the held one's biSize and
    // biClrUsed come from the file and could send it past the blocks.
    struct
    {
        BITMAPINFOHEADER bmiHeader;
        BYTE bmiColors[held::PALETTE_BYTES];
    } info;
    info.bmiHeader = view.Header();
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biClrUsed = 0;
    info.bmiHeader.biClrImportant = 0;
    memcpy(info.bmiColors, view.Palette(), sizeof(info.bmiColors));
    const BITMAPINFOHEADER &h = view.Header();
    return SetDIBitsToDevice(hDC, 0, 0, (DWORD)h.biWidth, (DWORD)h.biHeight, 0, 0, 0, (UINT)h.biHeight, view.Row(0),
                             reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS);
}
