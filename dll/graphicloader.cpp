#include "graphicloader.h"

#include <cstring>

#include "byteorder.h"
#include "file.h"
#include "heldsizes.h"
#include "pixelformat.h"
#include "readers.h"

// ---------------------------------------------------------------------------
// The loader

CGraphicLoader::CGraphicLoader() : m_hInfo(0), m_hBits(0) {}

CGraphicLoader::~CGraphicLoader()
{
    Free();
}

void CGraphicLoader::Free()
{
    FreeBlocks(m_hInfo, m_hBits);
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

// Adds the context that names the source to a failure and raises it.
[[noreturn]] void RaiseNamingSource(CLoadFailure f, const void *source, LONG offsetOrSize, BOOL fromMemory)
{
    if (fromMemory) {
        char szAddress[2 + sizeof(void *) * 2 + 1];
        FormatAddress(source, szAddress);
        f.SetContext(ExceptionEx("ErrorMsg=%s\nMemPtr=%s\nSize=%d", f.what(), szAddress, (int)offsetOrSize).what());
    } else {
        const char *pszPath = source ? static_cast<const char *>(source) : "(null)";
        f.SetContext(ExceptionEx("ErrorMsg=%s\nFile=%s\nOffset=%d", f.what(), pszPath, (int)offsetOrSize).what());
    }
    throw f;
}

// The readers that Load tries in turn without a plug-in directory.
typedef BOOL (*Reader)(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits);
const Reader s_Readers[] = { LoadBmp, LoadJpeg, LoadPng, LoadTga };

BOOL ReadSource(CLoadSource &in, const char *plugInDir, HLOCAL &hInfo, HLOCAL &hBits)
{
    if (plugInDir)
        return LoadSpi(in, plugInDir, hInfo, hBits);
    for (Reader read : s_Readers) {
        in.SeekTo(0);
        if (read(in, hInfo, hBits))
            return TRUE;
    }
    return FALSE;
}
}

void CGraphicLoader::Load(const void *source, LONG offsetOrSize, BOOL fromMemory, const char *plugInDir)
{
    Free();
    try {
        if (!source)
            throw CLoadFailure(E_POINTER, "Null Pointer");
        CFile file;
        if (!fromMemory) {
            file.Open(static_cast<const char *>(source), "rb");
            if (!file)
                throw CLoadFailure(QUIMBRELERR_FILENOTFOUND, "File Not Found");
        } else if (offsetOrSize < 0) {
            throw CLoadFailure(QUIMBRELERR_INVALIDPARAMS, "Memory Size Error");
        }
        CLoadSource in = fromMemory ? CLoadSource(static_cast<const BYTE *>(source), offsetOrSize)
                                    : CLoadSource(file, offsetOrSize);
        if (!ReadSource(in, plugInDir, m_hInfo, m_hBits))
            throw CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, "Picture Format Error");
    } catch (const CLoadFailure &f) {
        Free();
        RaiseNamingSource(f, source, offsetOrSize, fromMemory);
    } catch (const std::bad_alloc &) {
        // A reader's block or work buffer, or the codec's own.
        Free();
        RaiseNamingSource(CLoadFailure(E_OUTOFMEMORY, "bad allocation"), source, offsetOrSize, fromMemory);
    } catch (const std::exception &e) {
        // One that carries no code, such as the plug-in host's own: a
        // picture that cannot be read, under the exception's text.
        Free();
        RaiseNamingSource(CLoadFailure(QUIMBRELERR_UNSUPPORTEDFILE, e.what()), source, offsetOrSize, fromMemory);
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
