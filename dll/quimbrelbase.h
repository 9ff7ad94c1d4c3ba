// The image buffer behind IQuimbrel: a 32-bit top-down DIB section with its
// own memory DC, a row table, colour key and clip rectangle. The kernel
// methods are pure here and live in CQuimbrelX86 and CQuimbrelPMMX.
#ifndef QUIMBREL_QUIMBRELBASE_H
#define QUIMBREL_QUIMBRELBASE_H

#include "quimbrel.h"
#include "bltmethods.h"
#include "comref.h"

class CQuimbrelFactory;
struct BLTSTATE;
struct ROTATEBLTSTATE;
struct RULESCAN;
struct TRANSTABLE;

#define QUIMBREL_BLT_PARAMS \
    IQuimbrel *SrcQuimbrel, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize

// The kernel methods each implementation class supplies beside the ten
// blends of QUIMBREL_BLENDS and their rotated twins, as lists so the base
// (pure) and the classes cannot drift apart.
#define QUIMBREL_TRANS_PARAMS QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague, long RuleFlags
#define QUIMBREL_TRANSITIONS(X)                        \
    X(UniversalTransBlt, (QUIMBREL_TRANS_PARAMS))         \
    X(UniversalTransColorKeyBlt, (QUIMBREL_TRANS_PARAMS)) \
    X(UniversalTransAlphaChannelBlt, (QUIMBREL_TRANS_PARAMS))

// The blended shapes and the filters: methods without a source.
#define QUIMBREL_BLENDED_SHAPES(X)                                                  \
    X(RectangleAlpha, (long x, long y, long Width, long Height, long Color))        \
    X(RectangleAdd, (long x, long y, long Width, long Height, long Color))          \
    X(RectangleSub, (long x, long y, long Width, long Height, long Color))          \
    X(LineAlpha, (long x0, long y0, long x1, long y1, long Color))                  \
    X(LineAdd, (long x0, long y0, long x1, long y1, long Color))                    \
    X(LineSub, (long x0, long y0, long x1, long y1, long Color))                    \
    X(EllipseAlpha, (long x0, long y0, long rx, long ry, long Color))               \
    X(EllipseAdd, (long x0, long y0, long rx, long ry, long Color))                 \
    X(EllipseSub, (long x0, long y0, long rx, long ry, long Color))
#define QUIMBREL_FILTERS(X)                                                         \
    X(Mono, (long x, long y, long Width, long Height, BYTE Strength))               \
    X(Sepia, (long x, long y, long Width, long Height, BYTE Strength, long Color))  \
    X(Bright, (long x, long y, long Width, long Height, long Bright))

#define QUIMBREL_KERNEL_METHODS(X) \
    QUIMBREL_TRANSITIONS(X)        \
    QUIMBREL_BLENDED_SHAPES(X)     \
    QUIMBREL_FILTERS(X)

// A transition's worker takes source and rule as buffers of its class.
#define QUIMBREL_DECLARE_TRANS_WORKER(name, params)                                                        \
    HRESULT name##Impl(SourceClass *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,   \
                       SIZE *SrcSize, SourceClass *lpRuleQUIMBREL, short Phase, BYTE Vague, long RuleFlags);

#define QUIMBREL_DECLARE_PURE(name, params) STDMETHOD(name) params = 0;
#define QUIMBREL_DECLARE_METHOD(name, params) STDMETHOD(name) params;

class CQuimbrelBase : public IQuimbrel
{
public:
    CQuimbrelBase();
    virtual ~CQuimbrelBase();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv);
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();

    // IQuimbrel, in the order of its method table
    STDMETHOD(SaveAsFile)(BSTR FileName);
    STDMETHOD(SaveAsFileEx)(BSTR FileName, QUIMBRELSAVEPICINFO *PicInfo, long *Size);
    STDMETHOD(Blt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(ColorKeyBlt)(QUIMBREL_BLT_PARAMS);
    STDMETHOD(RotateBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt);
    STDMETHOD(RotateColorKeyBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt);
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
    STDMETHOD(Line)(long x0, long y0, long x1, long y1, long Color);
    STDMETHOD(Ellipse)(long x0, long y0, long rx, long ry, long Color);
    STDMETHOD(Nega)(long x, long y, long Width, long Height);
    STDMETHOD(Mosaic)(long x, long y, long Width, long Height, long BlockWidth, long BlockHeight);

    QUIMBREL_BLENDS(QUIMBREL_DECLARE_BLEND_PURE)
    QUIMBREL_BLENDS(QUIMBREL_DECLARE_ROTATE_PURE)
    QUIMBREL_KERNEL_METHODS(QUIMBREL_DECLARE_PURE)

    // Workers of the plain blits, and the clipper of every non-rotating blit:
    // false when the request leaves nothing to draw.
    typedef CQuimbrelBase SourceClass;
    QUIMBREL_PLAIN_BLITS(QUIMBREL_DECLARE_BLT_WORKER)
    bool ClipBlt(CQuimbrelBase *lpSrc, BLTSTATE &st, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize) const;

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

    // The rotations and their clipper, which the rotated blends share.
    bool ClipRotateBlt(CQuimbrelBase *lpSrc, ROTATEBLTSTATE &rst, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize,
                       POINT *CenterPt);
    HRESULT RotateBltImpl(CQuimbrelBase *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,
                          SIZE *SrcSize, long angle, POINT *CenterPt);
    HRESULT RotateColorKeyBltImpl(CQuimbrelBase *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,
                                  SIZE *SrcSize, long angle, POINT *CenterPt);
    // Cuts a rectangle to the clip rectangle in place; false when nothing
    // is left. Negative sizes count as their magnitudes.
    bool ClipRect(long &x, long &y, long &nWidth, long &nHeight) const;

    // The rule transitions' set-up: where the rule is read for a clipped
    // request, and the weight of each rule level.
    void SetupRuleScan(RULESCAN &rs, const BLTSTATE &st, LONG RuleFlags) const;
    static void MakeTransTable(TRANSTABLE &tt, WORD Phase, BYTE Vague);

    static const COMINTERFACEENTRY *GetInterfaceMap();

    // The library's buffer behind an interface pointer, or null for anything
    // else. Only the pointer's method table is compared: a client's own
    // IQuimbrel is never called.
    static CQuimbrelBase *FromInterface(IQuimbrel *p);
    // Whether p is a buffer of the same implementation class as this one.
    bool IsSameClass(IQuimbrel *p) const;

    CQuimbrelFactory *GetFactory() const { return m_pFactory; }

    // Largest buffer the library builds: the byte size and the factory's
    // total are signed 32-bit values.
    static bool IsValidSize(long nWidth, long nHeight);

protected:
    static void RegisterClassTable(const void *pVtbl);
    void FreeSurface();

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
