// The definitions of CQuimbrelKernels' methods, for the two sources that
// instantiate it with their policies (quimbrelx86.cpp, quimbrelpmmx.cpp).
// Each method is a short definition that hands a driver the policy's
// operation; the drivers clip with the base's clippers and walk inside the
// policy's WalkScope.
#ifndef QUIMBREL_KERNELMETHODS_H
#define QUIMBREL_KERNELMETHODS_H

#include "clip.h"
#include "geometry.h"
#include "graytable.h"
#include "kernels.h"
#include "rulescan.h"
#include "weights.h"

// The level of the rule pixel under the destination pixel picks the
// weight: 256 copies the source, 0 leaves the destination, anything between
// blends.
template <class K, TransKind Kind>
struct TransOp
{
    // Indexed by the rule pixel's level. The table is the caller's TRANSTABLE, filled by
    // MakeTransTable, and it must outlive the walk.
    const DWORD *m_pWeights;
    // Read only by the colour-key kind; the other kinds carry it unused.
    QUIMBRELCOLOR m_Key;

    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src, DWORD level) const
    {
        // Kind is a template argument, so the key test exists only in the colour-key form. The
        // compare takes all 32 bits, alpha included, and a keyed source pixel leaves the
        // destination as it is whatever its weight.
        if (Kind == kTransColorKey && src == m_Key)
            return;
        DWORD w = m_pWeights[level];
        // In the alpha-channel form, the source's own alpha and the rule's weight are joined into
        // one weight before the three cases below.
        if (Kind == kTransAlphaChannel)
            w = CombinedWeight(AlphaWeight(src), w);
        // Full weight stores the source without blending and zero skips the pixel, so only weights
        // 1 to 255 go through K::Blend.
        if (w == 256)
            *pDst = src;
        else if (w)
            *pDst = K::Blend(src, *pDst, w);
    }
};

// The Add and Sub rectangles and lines draw nothing for a colour without
// strength or without colour.
inline bool AddsNothing(QUIMBRELCOLOR c)
{
    // The top byte is the strength and the low 24 bits are the colour. 0x00FF0000 and 0x80000000
    // both draw nothing, while 0x80FF0000 draws.
    return !(c >> 24) || !(c & 0x00FFFFFFu);
}

template <class K>
CQuimbrelKernels<K> *CQuimbrelKernels<K>::OwnClass(IQuimbrel *p) const
{
    // Only a buffer of this same instantiation is taken; any other pointer becomes null, which the
    // Impl methods then hand to K::SourceGiven or K::RuleGiven.
    return IsSameClass(p) ? static_cast<CQuimbrelKernels *>(p) : 0;
}

// The base's drivers, inside the policy's scope.

// Checked here, where the policy is complete: its class's header knows it
// only by name.
template <class K>
template <class Op>
QUIMBREL_WALK HRESULT CQuimbrelKernels<K>::WalkBlend(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, const Op &op)
{
    // Fails the build of any instantiation whose policy does not mark its span operations as
    // checked.
    static_assert(K::SpanOps::kChecked, "the policy's operations with a Span");
    // The policy's scope type is passed on as a template argument, and clipping and walking are
    // left to the base's driver.
    return ClipAndWalkBlt<typename K::WalkScope>(pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, op);
}

template <class K>
template <class Op>
QUIMBREL_WALK HRESULT CQuimbrelKernels<K>::WalkRotateBlend(CQuimbrelBase *pSrc, QUIMBREL_BLT_REQUEST, long angle,
                                                            POINT *CenterPt, const Op &op)
{
    // The rotated form goes the same way, with the angle and the centre passed through unchanged.
    return ClipAndWalkRotate<typename K::WalkScope>(pSrc, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt, op);
}

template <class K>
template <class Op>
QUIMBREL_WALK HRESULT CQuimbrelKernels<K>::WalkRect(long x, long y, long nWidth, long nHeight, const Op &op)
{
    // Rectangle operations walk in place on this buffer's own pixels and have no source.
    return ClipAndWalkInPlace<typename K::WalkScope>(x, y, nWidth, nHeight, op);
}

// The drivers of the kernels alone. The rule's size is tested before any
// clipping.
template <class K>
template <TransKind Kind>
inline HRESULT CQuimbrelKernels<K>::WalkTransition(CQuimbrelKernels *pSrc, QUIMBREL_BLT_REQUEST,
                                                   CQuimbrelKernels *pRule, short Phase, BYTE Vague, long RuleFlags)
{
    // The rule must be exactly as large as the destination buffer, not the source. This is tested
    // before clipping, so a mismatched rule fails even where nothing would be drawn.
    if (pRule->m_nWidth != m_nWidth || pRule->m_nHeight != m_nHeight)
        return QUIMBRELERR_INVALIDPARAMS;
    BLTSTATE st = StartBlt(nDstX, nDstY);
    // A blit clipped to nothing returns QUIMBRELS_INVALIDPOSITION without building the rule scan
    // or the table.
    if (!ClipBlt(pSrc, st, DstSize, SrcPt, SrcSize))
        return QUIMBRELS_INVALIDPOSITION;
    RULESCAN rs;
    SetupRuleScan(rs, st, RuleFlags);
    TRANSTABLE tt;
    // Phase reaches the table as a WORD, so a negative short becomes 65536 plus its value: -1
    // arrives as 65535.
    MakeTransTable(tt, (WORD)Phase, Vague);
    // Built after the table is filled, so its weight pointer refers to tt.dwWeight, which lives
    // until the walk has ended.
    const TransOp<K, Kind> op = { tt.dwWeight, pSrc->m_ColorKey };
    // The scope is opened after all the setup and stays open for the whole walk, ending when the
    // method returns.
    const typename K::WalkScope scope;
    // The source and the rule are read through their row tables, and the destination is written
    // through this buffer's row table.
    WalkRule(st, rs, pSrc->m_ppLines, pRule->m_ppLines, m_ppLines, op);
    return S_OK;
}

template <class K>
template <class Op>
inline HRESULT CQuimbrelKernels<K>::WalkLine(long x0, long y0, long x1, long y1, const Op &op)
{
    // The line and ellipse walks open the scope themselves, since they call geometry's walks
    // directly rather than a base driver.
    const typename K::WalkScope scope;
    const LPQUIMBRELCOLOR *ppLines = m_ppLines;
    const Op plot = op; // a copy, as the walks hold theirs
    // The clip rectangle goes to geometry::WalkLine, and the lambda turns each point it is given
    // into a pixel pointer through the row table.
    geometry::WalkLine(x0, y0, x1, y1, m_rcClip, [&](LONG x, LONG y) { plot(ppLines[y] + x); });
    return S_OK;
}

template <class K>
template <class Op>
inline HRESULT CQuimbrelKernels<K>::WalkEllipse(long x0, long y0, long rx, long ry, const Op &op)
{
    const typename K::WalkScope scope;
    const LPQUIMBRELCOLOR *ppLines = m_ppLines;
    const Op own = op; // a copy, as the walks hold theirs
    // Each call covers a run of n pixels of row y starting at x, which the op's Row fills in one
    // go.
    geometry::WalkEllipse(x0, y0, rx, ry, m_rcClip, [&](LONG x, LONG y, LONG n) { own.Row(ppLines[y] + x, n); });
    return S_OK;
}

// The blends.

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    // The public methods convert the interface pointer with OwnClass and pass the rest through
    // unchanged; the Impl forms take a buffer already of this class.
    return AlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha)
{
    // A source that K::SourceGiven refuses fails with QUIMBRELERR_INVALIDOBJECT before any
    // clipping.
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::AlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::ColorKeyAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    return ColorKeyAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::ColorKeyAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                       BYTE Alpha)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The source buffer's own key is used, since the call takes no key argument.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,
                     typename K::ColorKeyAlphaBlendOp(lpSrcQUIMBREL->m_ColorKey, Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AddBlendBlt(QUIMBREL_BLT_PARAMS)
{
    return AddBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AddBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The Add and Sub blends take no constant alpha, so their ops are built without arguments.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::AddBlendOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AddAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    return AddAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AddAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // Differs from AddBlendBltImpl only in the op, which is built with Alpha.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::AddAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::SubBlendBlt(QUIMBREL_BLT_PARAMS)
{
    return SubBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

template <class K>
HRESULT CQuimbrelKernels<K>::SubBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The subtracting form, built like the adding one with a default-built op.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::SubBlendOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::SubAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    return SubAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::SubAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, BYTE Alpha)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::SubAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AlphaChannelBlt(QUIMBREL_BLT_PARAMS)
{
    return AlphaChannelBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The alpha-channel op is built without arguments, so nothing but the pixels it is handed can
    // steer it.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::AlphaChannelOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AlphaChannelAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    return AlphaChannelAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AlphaChannelAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                           BYTE Alpha)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,
                     typename K::AlphaChannelAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AlphaChannelMaskBlt(QUIMBREL_BLT_PARAMS)
{
    return AlphaChannelMaskBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AlphaChannelMaskBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The Mask ops differ from the AlphaChannel ones here only by type; what each does is up to
    // the policy.
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, typename K::AlphaChannelMaskOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::AlphaChannelMaskAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha)
{
    return AlphaChannelMaskAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha);
}

template <class K>
HRESULT CQuimbrelKernels<K>::AlphaChannelMaskAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                               BYTE Alpha)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,
                     typename K::AlphaChannelMaskAlphaBlendOp(Alpha));
}

// The rotated blends: the blends' operations on the samples of a turned
// source.

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt)
{
    // Each rotated form takes the same source and op as its straight blend and adds angle and
    // CenterPt, which reach ClipAndWalkRotate unchanged.
    return RotateAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha, angle,
                                   CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                     BYTE Alpha, long angle, POINT *CenterPt)
{
    // The same source test as the straight blends, so a refused source fails before the angle is
    // looked at.
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateColorKeyAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle,
                                                              POINT *CenterPt)
{
    return RotateColorKeyAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha, angle,
                                           CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateColorKeyAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                             BYTE Alpha, long angle, POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // As in the straight form, the key is the source buffer's, read when the call is made.
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::ColorKeyAlphaBlendOp(lpSrcQUIMBREL->m_ColorKey, Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAddBlendBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateAddBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAddBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle,
                                                   POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    // The adding op without alpha, the same type the straight AddBlendBlt walks with.
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AddBlendOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAddAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt)
{
    return RotateAddAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha, angle,
                                      CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAddAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                        BYTE Alpha, long angle, POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AddAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateSubBlendBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateSubBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateSubBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST, long angle,
                                                   POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::SubBlendOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateSubAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle, POINT *CenterPt)
{
    return RotateSubAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha, angle,
                                      CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateSubAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                        BYTE Alpha, long angle, POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::SubAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAlphaChannelBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateAlphaChannelBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                       long angle, POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AlphaChannelOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAlphaChannelAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle,
                                                                  POINT *CenterPt)
{
    return RotateAlphaChannelAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, Alpha,
                                               angle, CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAlphaChannelAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL,
                                                                 QUIMBREL_BLT_REQUEST, BYTE Alpha, long angle,
                                                                 POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AlphaChannelAlphaBlendOp(Alpha));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAlphaChannelMaskBlt(QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt)
{
    return RotateAlphaChannelMaskBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, angle,
                                         CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAlphaChannelMaskBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                           long angle, POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AlphaChannelMaskOp());
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RotateAlphaChannelMaskAlphaBlendBlt(QUIMBREL_BLT_PARAMS, BYTE Alpha, long angle,
                                                                      POINT *CenterPt)
{
    return RotateAlphaChannelMaskAlphaBlendBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize,
                                                   Alpha, angle, CenterPt);
}

template <class K>
HRESULT CQuimbrelKernels<K>::RotateAlphaChannelMaskAlphaBlendBltImpl(CQuimbrelKernels *lpSrcQUIMBREL,
                                                                     QUIMBREL_BLT_REQUEST, BYTE Alpha, long angle,
                                                                     POINT *CenterPt)
{
    if (!K::SourceGiven(lpSrcQUIMBREL))
        return QUIMBRELERR_INVALIDOBJECT;
    return WalkRotateBlend(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, angle, CenterPt,
                           typename K::AlphaChannelMaskAlphaBlendOp(Alpha));
}

// The rule transitions.

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::UniversalTransBlt(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase,
                                                    BYTE Vague, long RuleFlags)
{
    // The source and the rule are both converted with OwnClass, so a rule of another buffer class
    // arrives as null and is refused.
    return UniversalTransBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize, OwnClass(RuleQuimbrel),
                                 Phase, Vague, RuleFlags);
}

template <class K>
HRESULT CQuimbrelKernels<K>::UniversalTransBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                   CQuimbrelKernels *lpRuleQUIMBREL, short Phase, BYTE Vague,
                                                   long RuleFlags)
{
    // Both are looked at, so that both are reported.
    const bool bSource = K::SourceGiven(lpSrcQUIMBREL), bRule = K::RuleGiven(lpRuleQUIMBREL);
    if (!bSource || !bRule)
        return QUIMBRELERR_INVALIDOBJECT;
    // kTransPlain has no key test and no alpha channel, so the rule's weight alone decides each
    // pixel.
    return WalkTransition<kTransPlain>(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, lpRuleQUIMBREL, Phase,
                                       Vague, RuleFlags);
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::UniversalTransColorKeyBlt(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel, short Phase,
                                                            BYTE Vague, long RuleFlags)
{
    return UniversalTransColorKeyBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize,
                                         OwnClass(RuleQuimbrel), Phase, Vague, RuleFlags);
}

template <class K>
HRESULT CQuimbrelKernels<K>::UniversalTransColorKeyBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                           CQuimbrelKernels *lpRuleQUIMBREL, short Phase, BYTE Vague,
                                                           long RuleFlags)
{
    // Both are looked at, so that both are reported.
    const bool bSource = K::SourceGiven(lpSrcQUIMBREL), bRule = K::RuleGiven(lpRuleQUIMBREL);
    if (!bSource || !bRule)
        return QUIMBRELERR_INVALIDOBJECT;
    // The colour-key kind skips source pixels equal to the source buffer's key and weighs the rest
    // by the rule.
    return WalkTransition<kTransColorKey>(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, lpRuleQUIMBREL, Phase,
                                          Vague, RuleFlags);
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::UniversalTransAlphaChannelBlt(QUIMBREL_BLT_PARAMS, IQuimbrel *RuleQuimbrel,
                                                                short Phase, BYTE Vague, long RuleFlags)
{
    return UniversalTransAlphaChannelBltImpl(OwnClass(SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize,
                                             OwnClass(RuleQuimbrel), Phase, Vague, RuleFlags);
}

template <class K>
HRESULT CQuimbrelKernels<K>::UniversalTransAlphaChannelBltImpl(CQuimbrelKernels *lpSrcQUIMBREL, QUIMBREL_BLT_REQUEST,
                                                               CQuimbrelKernels *lpRuleQUIMBREL, short Phase,
                                                               BYTE Vague, long RuleFlags)
{
    // Both are looked at, so that both are reported.
    const bool bSource = K::SourceGiven(lpSrcQUIMBREL), bRule = K::RuleGiven(lpRuleQUIMBREL);
    if (!bSource || !bRule)
        return QUIMBRELERR_INVALIDOBJECT;
    // The alpha-channel kind joins each source pixel's alpha with the rule's weight.
    return WalkTransition<kTransAlphaChannel>(lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize, lpRuleQUIMBREL,
                                              Phase, Vague, RuleFlags);
}

// The blended rectangles, lines and ellipses: the shapes of the plain
// primitives. The Add and Sub forms of the rectangle and the line test the
// colour before anything else.

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RectangleAlpha(long x, long y, long Width, long Height, long Color)
{
    // The Alpha forms walk even for a colour whose alpha is 0.
    return WalkRect(x, y, Width, Height, typename K::ShapeAlphaOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RectangleAdd(long x, long y, long Width, long Height, long Color)
{
    // The colour test comes before clipping, so a colour that draws nothing returns S_OK even for
    // a rectangle wholly outside the buffer.
    if (AddsNothing((QUIMBRELCOLOR)Color))
        return S_OK;
    return WalkRect(x, y, Width, Height, typename K::ShapeAddOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::RectangleSub(long x, long y, long Width, long Height, long Color)
{
    if (AddsNothing((QUIMBRELCOLOR)Color))
        return S_OK;
    return WalkRect(x, y, Width, Height, typename K::ShapeSubOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::LineAlpha(long x0, long y0, long x1, long y1, long Color)
{
    return WalkLine(x0, y0, x1, y1, typename K::ShapeAlphaOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::LineAdd(long x0, long y0, long x1, long y1, long Color)
{
    // The same test applies to lines: 0x00FFFFFF returns S_OK at once.
    if (AddsNothing((QUIMBRELCOLOR)Color))
        return S_OK;
    return WalkLine(x0, y0, x1, y1, typename K::ShapeAddOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::LineSub(long x0, long y0, long x1, long y1, long Color)
{
    if (AddsNothing((QUIMBRELCOLOR)Color))
        return S_OK;
    return WalkLine(x0, y0, x1, y1, typename K::ShapeSubOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::EllipseAlpha(long x0, long y0, long rx, long ry, long Color)
{
    return WalkEllipse(x0, y0, rx, ry, typename K::ShapeAlphaOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::EllipseAdd(long x0, long y0, long rx, long ry, long Color)
{
    // The ellipse forms have no colour test and walk whatever the colour.
    return WalkEllipse(x0, y0, rx, ry, typename K::ShapeAddOp((QUIMBRELCOLOR)Color));
}

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::EllipseSub(long x0, long y0, long rx, long ry, long Color)
{
    return WalkEllipse(x0, y0, rx, ry, typename K::ShapeSubOp((QUIMBRELCOLOR)Color));
}

// The filters. A strength or amount of 0 returns before any clipping.

template <class K>
STDMETHODIMP CQuimbrelKernels<K>::Mono(long x, long y, long Width, long Height, BYTE Strength)
{
    // A zero strength returns S_OK, even for a rectangle outside the buffer.
    if (!Strength)
        return S_OK;
    // ToneOp gets g_GrayTable as the target for each level, and the strength turned into a weight.
    return WalkRect(x, y, Width, Height, typename K::ToneOp(g_GrayTable, Weight(Strength)));
}

// The tint table is made once the clip has left something to draw.
template <class K>
STDMETHODIMP CQuimbrelKernels<K>::Sepia(long x, long y, long Width, long Height, BYTE Strength, long Color)
{
    if (!Strength)
        return S_OK;
    // Sepia does not go through WalkRect: it clips with ClipRect itself, then starts the walk at
    // row y, column x of the row table.
    if (!ClipRect(x, y, Width, Height))
        return QUIMBRELS_INVALIDPOSITION;
    // The scope is open both while the tint is built and while the walk runs.
    const typename K::WalkScope scope;
    // One entry per level, like g_GrayTable, held on the stack for this call only.
    QUIMBRELCOLOR tint[256];
    K::MakeTint(tint, (QUIMBRELCOLOR)Color);
    // The same ToneOp as the mono filter; only the table differs, with the tint in place of the
    // greys.
    WalkInPlace(m_ppLines[y] + x, m_nWidth, Width, Height, typename K::ToneOp(tint, Weight(Strength)));
    return S_OK;
}

// Only the remainder by 256 counts, with the sign of the amount.
template <class K>
STDMETHODIMP CQuimbrelKernels<K>::Bright(long x, long y, long Width, long Height, long Amount)
{
    // The zero test sees Amount before the remainder is taken.
    if (!Amount)
        return S_OK;
    // The C++ remainder keeps the sign: 300 gives 44 and -300 gives -44. 512 reaches BrightOp as
    // 0, because the zero test above saw 512.
    return WalkRect(x, y, Width, Height, typename K::BrightOp(Amount % 256));
}

#endif
