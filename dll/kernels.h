// The kernel methods that CQuimbrelBase leaves pure, written once over a
// kernel policy K that holds one instruction set's operations. CQuimbrelX86
// derives from CQuimbrelKernels<X86Kernels> (quimbrelx86.cpp), CQuimbrelPMMX
// from CQuimbrelKernels<MmxKernels> (quimbrelpmmx.cpp); each class's source
// instantiates the template (kernelmethods.h), so MMX code is compiled in
// the MMX source alone.
//
// What a policy supplies:
// - the per-pixel operations of the ten blends, which the rotated blends
//   share, by the blends' names: AlphaBlendOp(Alpha), ColorKeyAlphaBlendOp(key,
//   Alpha), AddBlendOp, AddAlphaBlendOp(Alpha), SubBlendOp, SubAlphaBlendOp(Alpha),
//   AlphaChannelOp, AlphaChannelAlphaBlendOp(Alpha), AlphaChannelMaskOp and
//   AlphaChannelMaskAlphaBlendOp(Alpha): op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const;
// - SpanOps, an OpsWithSpan<...> (walks.h) of those whose rows must go to
//   their Span, checked by the blends' driver;
// - Blend(s, d, w), the rule transitions' blend for weights 1 to 255;
// - the operations of the blended shapes, ShapeAlphaOp, ShapeAddOp and
//   ShapeSubOp, made from the colour, and of the filters, ToneOp(table,
//   weight) and BrightOp(amount), with MakeTint(table, colour) for Sepia:
//   op(QUIMBRELCOLOR *p) const on one pixel and Row(p, n) on n pixels of a
//   row, in place;
// - WalkScope, held around every walk: the MMX policy empties the MMX state
//   when it ends;
// - SourceGiven(lpSrcQUIMBREL) and RuleGiven(lpRuleQUIMBREL), false for a
//   refused source or rule, defined in the class's own source so that the
//   debug build's report names it.
#ifndef QUIMBREL_KERNELS_H
#define QUIMBREL_KERNELS_H

#include "quimbrelbase.h"

// Row() for a shape or filter operation that only knows single pixels.
template <class Op>
struct RowOfPixels
{
    void Row(QUIMBRELCOLOR *p, LONG n) const
    {
        const Op &op = static_cast<const Op &>(*this);
        for (; n > 0; --n)
            op(p++);
    }
};

enum TransKind
{
    kTransPlain,
    kTransColorKey,
    kTransAlphaChannel,
};

template <class K>
class CQuimbrelKernels : public CQuimbrelBase
{
public:
    // IQuimbrel, in the order of its method table.
    STDMETHOD(AlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(ColorKeyAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(AddBlendBlt)(QUIMBREL_BLT_PARAMS) override;
    STDMETHOD(AddAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(SubBlendBlt)(QUIMBREL_BLT_PARAMS) override;
    STDMETHOD(SubAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(AlphaChannelBlt)(QUIMBREL_BLT_PARAMS) override;
    STDMETHOD(AlphaChannelAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(AlphaChannelMaskBlt)(QUIMBREL_BLT_PARAMS) override;
    STDMETHOD(AlphaChannelMaskAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha) override;
    STDMETHOD(RotateAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateColorKeyAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAddBlendBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAddAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateSubBlendBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateSubAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAlphaChannelBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAlphaChannelAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAlphaChannelMaskBlt)(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt) override;
    STDMETHOD(RotateAlphaChannelMaskAlphaBlendBlt)(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle,
                                                   POINT *CenterPt) override;
    STDMETHOD(UniversalTransBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                 long RuleFlags) override;
    STDMETHOD(UniversalTransColorKeyBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                         long RuleFlags) override;
    STDMETHOD(UniversalTransAlphaChannelBlt)(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase, BYTE Vague,
                                             long RuleFlags) override;
    STDMETHOD(RectangleAlpha)(long x, long y, long Width, long Height, long Color) override;
    STDMETHOD(RectangleAdd)(long x, long y, long Width, long Height, long Color) override;
    STDMETHOD(RectangleSub)(long x, long y, long Width, long Height, long Color) override;
    STDMETHOD(LineAlpha)(long x0, long y0, long x1, long y1, long Color) override;
    STDMETHOD(LineAdd)(long x0, long y0, long x1, long y1, long Color) override;
    STDMETHOD(LineSub)(long x0, long y0, long x1, long y1, long Color) override;
    STDMETHOD(EllipseAlpha)(long x0, long y0, long rx, long ry, long Color) override;
    STDMETHOD(EllipseAdd)(long x0, long y0, long rx, long ry, long Color) override;
    STDMETHOD(EllipseSub)(long x0, long y0, long rx, long ry, long Color) override;
    STDMETHOD(Mono)(long x, long y, long Width, long Height, BYTE Strength) override;
    STDMETHOD(Sepia)(long x, long y, long Width, long Height, BYTE Strength, long Color) override;
    STDMETHOD(Bright)(long x, long y, long Width, long Height, long Amount) override;

    // The workers of the methods with a source: source (and rule) already
    // converted, null when not a buffer of this class.
    HRESULT AlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT ColorKeyAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT AddBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT AddAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT SubBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT SubAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT AlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT AlphaChannelAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT AlphaChannelMaskBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST);
    HRESULT AlphaChannelMaskAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha);
    HRESULT RotateAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha, long angle,
                                    POINT *CenterPt);
    HRESULT RotateColorKeyAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha,
                                            long angle, POINT *CenterPt);
    HRESULT RotateAddBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt);
    HRESULT RotateAddAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha, long angle,
                                       POINT *CenterPt);
    HRESULT RotateSubBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt);
    HRESULT RotateSubAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha, long angle,
                                       POINT *CenterPt);
    HRESULT RotateAlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle,
                                      POINT *CenterPt);
    HRESULT RotateAlphaChannelAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha,
                                                long angle, POINT *CenterPt);
    HRESULT RotateAlphaChannelMaskBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle,
                                          POINT *CenterPt);
    HRESULT RotateAlphaChannelMaskAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha,
                                                    long angle, POINT *CenterPt);
    HRESULT UniversalTransBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                  CQuimbrelKernels *lpRuleQUIMBREL, short Phase, BYTE Vague, long RuleFlags);
    HRESULT UniversalTransColorKeyBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                          CQuimbrelKernels *lpRuleQUIMBREL, short Phase, BYTE Vague, long RuleFlags);
    HRESULT UniversalTransAlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                              CQuimbrelKernels *lpRuleQUIMBREL, short Phase, BYTE Vague,
                                              long RuleFlags);

private:
    // A blend or a transition takes its source (and rule) only from a
    // buffer of its own class.
    CQuimbrelKernels *OwnClass(IQuimbrel *p) const;

    // The drivers: each clips, then walks inside the policy's WalkScope.
    template <class Op>
    HRESULT WalkBlend(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, const Op &op);
    template <class Op>
    HRESULT WalkRotateBlend(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, long angle, POINT *CenterPt, const Op &op);
    template <TransKind Kind>
    HRESULT WalkTransition(CQuimbrelKernels *pSrc, QUIMBREL_BLT_REQUEST, CQuimbrelKernels *pRule, short Phase,
                           BYTE Vague, long RuleFlags);
    template <class Op>
    HRESULT WalkRect(long x, long y, long nWidth, long nHeight, const Op &op);
    template <class Op>
    HRESULT WalkLine(long x0, long y0, long x1, long y1, const Op &op);
    template <class Op>
    HRESULT WalkEllipse(long x0, long y0, long rx, long ry, const Op &op);
};

#endif
