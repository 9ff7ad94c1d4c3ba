// The image buffer behind IQuimbrel: a 32-bit top-down DIB section with its
// own memory DC, a row table, colour key and clip rectangle. The kernel
// methods are pure here; CQuimbrelKernels (kernels.h) writes them once for
// CQuimbrelX86 and CQuimbrelPMMX.
#ifndef QUIMBREL_QUIMBRELBASE_H
#define QUIMBREL_QUIMBRELBASE_H

#include <cstddef>
#include <type_traits>

#include "quimbrel.h"
#include "comref.h"

class CQuimbrelFactory;
class CQuimbrelX86;
class CQuimbrelPMMX;
struct NoWalkScope;
struct BLTSTATE;
struct ROTATEBLTSTATE;
struct RULESCAN;
struct TRANSTABLE;

// A list of classes, and where a class stands in it.
template <class... Classes>
struct ClassList
{
    static const size_t kCount = sizeof...(Classes);
    // kCount for a class that is not in the list.
    template <class C>
    static constexpr size_t IndexOf()
    {
        const bool is[] = { std::is_same<C, Classes>::value... };
        for (size_t i = 0; i < kCount; ++i)
            if (is[i])
                return i;
        return kCount;
    }
};

// The implementation classes of the buffer. Each records its method table
// in a slot of its own, so that FromInterface knows all of them; a class
// that registers without being listed here does not compile.
typedef ClassList<CQuimbrelX86, CQuimbrelPMMX> BufferClasses;

// What every blit and rotation takes: the source, then the request.
#define QUIMBREL_BLT_REQUEST long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize
#define QUIMBREL_BLT_PARAMS IQuimbrel *SrcQuimbrel, QUIMBREL_BLT_REQUEST

class CQuimbrelBase : public IQuimbrel
{
public:
    CQuimbrelBase();
    virtual ~CQuimbrelBase();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv);
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();

    // IQuimbrel, in the order of its method table; the kernel methods are pure.
    STDMETHOD(SaveAsFile)(BSTR FileName);
    STDMETHOD(SaveAsFileEx)(BSTR FileName, QUIMBRELSAVEPICINFO *PicInfo, long *Size);
    STDMETHOD(Blt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(ColorKeyBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(AlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(ColorKeyAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(AddBlendBlt)(QUIMBREL_BLT_PARAMS) = 0;
    STDMETHOD(AddAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(SubBlendBlt)(QUIMBREL_BLT_PARAMS) = 0;
    STDMETHOD(SubAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(AlphaChannelBlt)(QUIMBREL_BLT_PARAMS) = 0;
    STDMETHOD(AlphaChannelAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(AlphaChannelMaskBlt)(QUIMBREL_BLT_PARAMS) = 0;
    STDMETHOD(AlphaChannelMaskAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) = 0;
    STDMETHOD(RotateBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt);
    STDMETHOD(RotateColorKeyBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt);
    STDMETHOD(RotateAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateColorKeyAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAddBlendBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAddAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateSubBlendBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateSubAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAlphaChannelBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAlphaChannelAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAlphaChannelMaskBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) = 0;
    STDMETHOD(RotateAlphaChannelMaskAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) = 0;
    STDMETHOD(UniversalTransBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                 long RuleFlags) = 0;
    STDMETHOD(UniversalTransColorKeyBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                         long RuleFlags) = 0;
    STDMETHOD(UniversalTransAlphaChannelBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                             long RuleFlags) = 0;
    STDMETHOD(RGBToAlphaBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(RToAlphaBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(GToAlphaBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(BToAlphaBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(AlphaToAlphaBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(ColorKeyToColorBlt)(QUIMBREL_BLT_PARAMS, long Color);
    STDMETHOD(ColorKeyToAlpha)();
    STDMETHOD(SetColorKey)(long ColorKey);
    STDMETHOD(SetClipArea)(long x, long y, long W, long H);
    STDMETHOD(SetClipRect)(RECT *rcClipArea);
    STDMETHOD(GetClipRect)(RECT *rcClipArea);
    STDMETHOD(GetSize)(SIZE *pSize);
    STDMETHOD(GetWidth)(long *Width);
    STDMETHOD(GetHeight)(long *Height);
    STDMETHOD(GetDC)(LONG_PTR *hDC);
    STDMETHOD(GetBitmap)(LONG_PTR *Bitmap);
    STDMETHOD(GetBits)(LONG_PTR *BitsAddr);
    STDMETHOD(GetScanLine)(long Line, LONG_PTR *BitsAddr);
    STDMETHOD(GetScanLineBuffer)(LONG_PTR *ScanLineAddr);
    STDMETHOD(GetColorKey)(long *ColorKey);
    STDMETHOD(GetPixels)(long *Pixels);
    STDMETHOD(GetSizeImage)(long *SizeImage);
    STDMETHOD(GetFileName)(BSTR *FileName);
    STDMETHOD(SetPixel)(long x, long y, long Color);
    STDMETHOD(GetPixel)(long x, long y, long *Color);
    STDMETHOD(Draw)(LONG_PTR hDC);
    STDMETHOD(Clear)(long Color);
    STDMETHOD(Rectangle)(long x, long y, long Width, long Height, long Color);
    STDMETHOD(RectangleAlpha)(long x, long y, long Width, long Height, long Color) = 0;
    STDMETHOD(RectangleAdd)(long x, long y, long Width, long Height, long Color) = 0;
    STDMETHOD(RectangleSub)(long x, long y, long Width, long Height, long Color) = 0;
    STDMETHOD(Line)(long x0, long y0, long x1, long y1, long Color);
    STDMETHOD(LineAlpha)(long x0, long y0, long x1, long y1, long Color) = 0;
    STDMETHOD(LineAdd)(long x0, long y0, long x1, long y1, long Color) = 0;
    STDMETHOD(LineSub)(long x0, long y0, long x1, long y1, long Color) = 0;
    STDMETHOD(Ellipse)(long x0, long y0, long rx, long ry, long Color);
    STDMETHOD(EllipseAlpha)(long x0, long y0, long rx, long ry, long Color) = 0;
    STDMETHOD(EllipseAdd)(long x0, long y0, long rx, long ry, long Color) = 0;
    STDMETHOD(EllipseSub)(long x0, long y0, long rx, long ry, long Color) = 0;
    STDMETHOD(Nega)(long x, long y, long Width, long Height);
    STDMETHOD(Mono)(long x, long y, long Width, long Height, BYTE Strength) = 0;
    STDMETHOD(Sepia)(long x, long y, long Width, long Height, BYTE Strength, long Color) = 0;
    STDMETHOD(Bright)(long x, long y, long Width, long Height, long Amount) = 0;
    STDMETHOD(Mosaic)(long x, long y, long Width, long Height, long BlockWidth, long BlockHeight);

    // The workers of the plain blits and rotations: the source already
    // converted, null when it is not a buffer of this library.
    HRESULT BltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT ColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT RotateBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt);
    HRESULT RotateColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt);
    HRESULT RGBToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT RToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT GToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT BToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT AlphaToAlphaBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT ColorKeyToColorBltImpl(CQuimbrelBase *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long Color);

    // The clippers: false when the request leaves nothing to draw. ClipBlt
    // is in quimbrelblt.cpp, ClipRotateBlt in quimbrelrotate.cpp, ClipRect
    // in clip.cpp.
    bool ClipBlt(CQuimbrelBase *lpSrc, BLTSTATE &st, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize) const;
    bool ClipRotateBlt(CQuimbrelBase *lpSrc, ROTATEBLTSTATE &rst, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize,
                       POINT *CenterPt);
    // Cuts a rectangle to the clip rectangle in place. Negative sizes count
    // as their magnitudes.
    bool ClipRect(long &x, long &y, long &nWidth, long &nHeight) const;
    // The rule transitions' set-up (rulescan.cpp): where the rule is read
    // for a clipped request, and the weight of each rule level.
    void SetupRuleScan(RULESCAN &rs, const BLTSTATE &st, LONG RuleFlags) const;
    static void MakeTransTable(TRANSTABLE &tt, WORD Phase, BYTE Vague);

    // Not part of the interface: used by the factory and the loaders.
    HRESULT CreateBuffer(long nWidth, long nHeight, QUIMBRELCOLOR Fill, HDC hDC);
    // CreateBuffer without the fill, for a step that writes the pixels
    // itself: they are as the new section gives them until then.
    HRESULT CreateUnfilledBuffer(long nWidth, long nHeight, HDC hDC);
    HRESULT AttachFactory(CQuimbrelFactory *pFactory);
    HRESULT DetachFactory();
    HRESULT LoadFromFile(const char *pszPath, long nOffset, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC);
    HRESULT LoadFromMemory(const BYTE *pMemory, long nSize, const char *pszSpiDir, QUIMBRELCOLOR ColorKey, HDC hDC);
    HRESULT LoadFromResource(HINSTANCE hInstance, LPCSTR pszName, QUIMBRELCOLOR ColorKey, HDC hDC);
    HRESULT Copy(CQuimbrelBase *pModel);

    static const COMINTERFACEENTRY *GetInterfaceMap();

    // The library's buffer behind an interface pointer, or null for anything
    // else. Only the pointer's method table is compared: a client's own
    // IQuimbrel is never called.
    static CQuimbrelBase *FromInterface(IQuimbrel *p);
    // Whether p is a buffer of the same implementation class as this one.
    bool IsSameClass(IQuimbrel *p) const;

    CQuimbrelFactory *GetFactory() const { return m_pFactory; }

    // Largest buffer the library builds: the byte size is a signed 32-bit
    // value; the factory sums them in 64 bits.
    static bool IsValidSize(long nWidth, long nHeight);

protected:
    // Called by the constructor of each class of BufferClasses with its
    // this, while the method table is the class's own.
    template <class Class>
    void RegisterClassTable(const Class *self)
    {
        constexpr size_t slot = BufferClasses::IndexOf<Class>();
        static_assert(slot < BufferClasses::kCount, "every implementation class must be listed in BufferClasses");
        RecordClassTable(slot, *reinterpret_cast<const void *const *>(self));
    }
    static void RecordClassTable(size_t slot, const void *pVtbl);
    void FreeSurface();

    // The drivers: clip a request, then walk it with the operation inside
    // Scope (clip.h).
    template <class Scope = NoWalkScope, class Op>
    HRESULT ClipAndWalkBlt(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, const Op &op);
    template <class Scope = NoWalkScope, class Op>
    HRESULT ClipAndWalkRotate(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt, const Op &op);
    template <class Scope = NoWalkScope, class Op>
    HRESULT ClipAndWalkInPlace(long x, long y, long nWidth, long nHeight, const Op &op);

public:
    HDC m_hRefDC;
    HBITMAP m_hBitmap;
    HDC m_hMemDC;
    QUIMBRELCOLOR *m_pBits;
    LPQUIMBRELCOLOR *m_ppLines;
    QUIMBRELCOLOR m_ColorKey;
    LONG m_nPixels;
    LONG m_nSizeImage;
    LONG m_nWidth;
    LONG m_nHeight;
    char m_szFileName[MAX_PATH];
    RECT m_rcClip;
    CQuimbrelFactory *m_pFactory;
    CComRef m_Ref;
};

#endif
