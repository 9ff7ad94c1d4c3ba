// The two walks of a rotating blit. Each visits the clipped box row by row,
// maps every destination pixel back into the source by adding the steps of
// the record, and hands the pixels whose sample lies inside the source
// window to the operation:
//     void op(QUIMBRELCOLOR *pDst, QUIMBRELCOLOR src) const
// Only the window test guards the source reads, so ClipRotateBlt keeps the
// window inside the source buffer; positions are stepped unsigned, so a
// position far outside the window wraps without undefined behaviour.
#ifndef QUIMBREL_ROTATEWALK_H
#define QUIMBREL_ROTATEWALK_H

#include "quimbrelbase.h"
#include "rotatestate.h"
#include "walks.h"

// lo <= v < hi for signed values, in one unsigned comparison.
inline bool InWindow(DWORD v, LONG lo, LONG hi)
{
    return v - (DWORD)lo < (DWORD)hi - (DWORD)lo;
}

// The record's window and row skip, copied out: the operation's stores to
// 32-bit pixels could otherwise alias the record's 32-bit fields.
struct RotateWindow
{
    LONG nMinU, nMaxU, nMinV, nMaxV;
    ptrdiff_t nDstSkip;

    explicit RotateWindow(const ROTATEBLTSTATE &rst)
        : nMinU(rst.nMinU), nMaxU(rst.nMaxU), nMinV(rst.nMinV), nMaxV(rst.nMaxV),
          nDstSkip(rst.nDstSkip / (LONG)sizeof(QUIMBRELCOLOR))
    {
    }
};

inline ULONGLONG Join32(LONG nHi, LONG nLo)
{
    return ((ULONGLONG)(DWORD)nHi << 32) | (DWORD)nLo;
}

// The two forms of a position. 16.16 in one 32-bit value, compared whole
// with a 16.16 window; 32.32 in 64 bits, whose integer half is compared
// with a window in whole pixels and indexes the source directly.
struct Fixed1616
{
    typedef DWORD Value;
    static DWORD Window(DWORD p) { return p; }
    static DWORD Index(DWORD p) { return (DWORD)((LONG)p >> 16); }
};

struct Fixed3232
{
    typedef ULONGLONG Value;
    static DWORD Window(ULONGLONG p) { return (DWORD)(p >> 32); }
    static DWORD Index(ULONGLONG p) { return (DWORD)(p >> 32); }
};

template <class Fixed, class Op>
struct RotateWalker
{
    typedef typename Fixed::Value Value;
    const LPQUIMBRELCOLOR *ppSrc;
    QUIMBRELCOLOR *t;
    Value u, v;
    const Value dudx, dvdx, dudy, dvdy;
    const RotateWindow win;
    const Op op;

    QUIMBREL_WALK void Pixel()
    {
        if (InWindow(Fixed::Window(u), win.nMinU, win.nMaxU) && InWindow(Fixed::Window(v), win.nMinV, win.nMaxV))
            op(t, ppSrc[Fixed::Index(v)][Fixed::Index(u)]);
        u += dudx;
        v += dvdx;
        ++t;
    }
    QUIMBREL_WALK void NextRow()
    {
        u += dudy;
        v += dvdy;
        t += win.nDstSkip;
    }
};

// Both walks count with the packed counter that every walk shares.
template <class Op>
QUIMBREL_WALK void RotateWalk16(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst,
                                const Op &op)
{
    RotateWalker<Fixed1616, Op> w = { ppSrc, pDst, (DWORD)rst.nU, (DWORD)rst.nV, (DWORD)rst.nDuDx, (DWORD)rst.nDvDx,
                                      (DWORD)rst.nDuDy, (DWORD)rst.nDvDy, RotateWindow(rst), op };
    WalkRect(w, rst.nWidth, rst.nHeight);
}

template <class Op>
QUIMBREL_WALK void RotateWalk32(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst,
                                const Op &op)
{
    RotateWalker<Fixed3232, Op> w = { ppSrc, pDst, Join32(rst.nUHi, rst.nU), Join32(rst.nVHi, rst.nV),
                                      Join32(rst.nDuDxHi, rst.nDuDx), Join32(rst.nDvDxHi, rst.nDvDx),
                                      Join32(rst.nDuDyHi, rst.nDuDy), Join32(rst.nDvDyHi, rst.nDvDy),
                                      RotateWindow(rst), op };
    WalkRect(w, rst.nWidth, rst.nHeight);
}

// Walks a record that ClipRotateBlt filled for dst from src, in the mode it
// chose: S_OK after the 16.16 walk, QUIMBRELS_ROTATEBLT64BIT after the
// 32.32 walk.
template <class Op>
QUIMBREL_WALK HRESULT RotateWalk(const ROTATEBLTSTATE &rst, const CQuimbrelBase &src, CQuimbrelBase &dst,
                                 const Op &op)
{
    QUIMBRELCOLOR *pDst = dst.m_ppLines[rst.nDstY] + rst.nDstX;
    if (rst.b64Bit) {
        RotateWalk32(rst, src.m_ppLines, pDst, op);
        return QUIMBRELS_ROTATEBLT64BIT;
    }
    RotateWalk16(rst, src.m_ppLines, pDst, op);
    return S_OK;
}

// Clips one rotating request and walks it: S_OK or QUIMBRELS_ROTATEBLT64BIT
// by the walk taken, QUIMBRELS_INVALIDPOSITION when nothing was left to draw.
template <class Op>
QUIMBREL_WALK HRESULT ClipAndWalkRotate(CQuimbrelBase *pDst, CQuimbrelBase *pSrc, LONG nDstX, LONG nDstY,
                                        SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize, LONG angle,
                                        POINT *CenterPt, const Op &op)
{
    ROTATEBLTSTATE rst = {};
    rst.nDstX = nDstX;
    rst.nDstY = nDstY;
    rst.nAngle = angle;
    if (!pDst->ClipRotateBlt(pSrc, rst, DstSize, SrcPt, SrcSize, CenterPt))
        return QUIMBRELS_INVALIDPOSITION;
    return RotateWalk(rst, *pSrc, *pDst, op);
}

#endif
