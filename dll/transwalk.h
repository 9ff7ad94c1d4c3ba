// The rule transitions: the per-pixel rule, the worker shared by both
// classes, and the macro that gives a class its three methods. Kernels
// supplies Blend(s, d, w) for weights 1 to 255 and Done() after the walk.
#ifndef QUIMBREL_TRANSWALK_H
#define QUIMBREL_TRANSWALK_H

#include <cstddef>

#include "bltstate.h"
#include "pixelops.h"
#include "rulescan.h"
#include "walks.h"

enum TransKind
{
    kTransPlain,
    kTransColorKey,
    kTransAlphaChannel,
};

// The rule pixel under the destination pixel picks the weight: 256 copies
// the source, 0 leaves the destination, anything between blends. The rule
// position moves with the destination, whatever happens to the pixel; the
// walks hold their operation const, so it is mutable.
template <class Kernels, TransKind Kind>
struct TransOp
{
    const DWORD *m_pWeights;
    QUIMBRELCOLOR m_Key;
    mutable const QUIMBRELCOLOR *m_pRule;
    ptrdiff_t m_nStep, m_nSkip;

    void operator()(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
    {
        const DWORD level = *m_pRule & 0xFF;
        m_pRule += m_nStep;
        if (Kind == kTransColorKey && src == m_Key)
            return;
        DWORD w = m_pWeights[level];
        if (Kind == kTransAlphaChannel)
            w = (AlphaWeight(src) * w) >> 8;
        if (w == 256)
            *pDst = src;
        else if (w)
            *pDst = Kernels::Blend(src, *pDst, w);
    }
    void NextRow() const { m_pRule += m_nSkip; }
};

// After the class checks: the rule's size before any clipping, then the
// clip, the rule scan, the weights and the walk.
template <class Kernels, TransKind Kind>
HRESULT TransWalk(CQuimbrelBase *pDst, CQuimbrelBase *pSrc, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,
                  SIZE *SrcSize, CQuimbrelBase *pRule, short Phase, BYTE Vague, long RuleFlags)
{
    if (pRule->m_nWidth != pDst->m_nWidth || pRule->m_nHeight != pDst->m_nHeight)
        return QUIMBRELERR_INVALIDPARAMS;
    BLTSTATE st = StartBlt(nDstX, nDstY);
    if (!pDst->ClipBlt(pSrc, st, DstSize, SrcPt, SrcSize))
        return QUIMBRELS_INVALIDPOSITION;
    RULESCAN rs;
    pDst->SetupRuleScan(rs, st, RuleFlags);
    TRANSTABLE tt;
    CQuimbrelBase::MakeTransTable(tt, (WORD)Phase, Vague);
    const ptrdiff_t px = sizeof(QUIMBRELCOLOR);
    const TransOp<Kernels, Kind> op = { tt.dwWeight, pSrc->m_ColorKey, pRule->m_ppLines[rs.nY] + rs.nX,
                                        rs.nStep / px, rs.nSkip / px };
    WalkBlt(st, pSrc, pDst, op);
    Kernels::Done();
    return S_OK;
}

#define QUIMBREL_TRANSITION_TABLE(X)                  \
    X(UniversalTransBlt, kTransPlain)                 \
    X(UniversalTransColorKeyBlt, kTransColorKey)      \
    X(UniversalTransAlphaChannelBlt, kTransAlphaChannel)

// Expanded in the class's own source file, so that the assertions name it;
// that file supplies SourceOf(this, interface) as for the blends.
#define QUIMBREL_DEFINE_TRANS(Class, Kernels, name, kind)                                                   \
    STDMETHODIMP Class::name(QUIMBREL_TRANS_PARAMS)                                                         \
    {                                                                                                       \
        return name##Impl(SourceOf(this, SrcQuimbrel), nDstX, nDstY, DstSize, SrcPt, SrcSize,               \
                          SourceOf(this, RuleQuimbrel), Phase, Vague, RuleFlags);                           \
    }                                                                                                       \
    HRESULT Class::name##Impl(Class *lpSrcQUIMBREL, long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt,   \
                              SIZE *SrcSize, Class *lpRuleQUIMBREL, short Phase, BYTE Vague, long RuleFlags) \
    {                                                                                                       \
        QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);                                                             \
        QUIMBREL_ASSERT(lpRuleQUIMBREL != NULL);                                                            \
        if (!lpSrcQUIMBREL || !lpRuleQUIMBREL)                                                              \
            return QUIMBRELERR_INVALIDOBJECT;                                                               \
        return TransWalk<Kernels, kind>(this, lpSrcQUIMBREL, nDstX, nDstY, DstSize, SrcPt, SrcSize,         \
                                        lpRuleQUIMBREL, Phase, Vague, RuleFlags);                           \
    }

#endif
