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

inline QUIMBRELCOLOR *NextRow(QUIMBRELCOLOR *p, LONG nSkip)
{
    return reinterpret_cast<QUIMBRELCOLOR *>(reinterpret_cast<BYTE *>(p) + nSkip);
}

// 16.16 positions in one 32-bit value each.
// The walks are inlined into their caller, so that a caller using MMX ends
// them with its own emms.
template <class Op>
QUIMBREL_WALK void RotateWalk16(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst, const Op &op)
{
    DWORD u = (DWORD)rst.nU, v = (DWORD)rst.nV;
    for (LONG y = rst.nHeight; y > 0; --y) {
        for (LONG x = rst.nWidth; x > 0; --x) {
            if (InWindow(u, rst.nMinU, rst.nMaxU) && InWindow(v, rst.nMinV, rst.nMaxV))
                op(pDst, ppSrc[(LONG)v >> 16][(LONG)u >> 16]);
            u += (DWORD)rst.nDuDx;
            v += (DWORD)rst.nDvDx;
            ++pDst;
        }
        u += (DWORD)rst.nDuDy;
        v += (DWORD)rst.nDvDy;
        pDst = NextRow(pDst, rst.nDstSkip);
    }
}

inline ULONGLONG Join32(LONG nHi, LONG nLo)
{
    return ((ULONGLONG)(DWORD)nHi << 32) | (DWORD)nLo;
}

// 32.32 positions: the integer halves are compared with a window in whole
// pixels and index the source directly.
template <class Op>
QUIMBREL_WALK void RotateWalk32(const ROTATEBLTSTATE &rst, const LPQUIMBRELCOLOR *ppSrc, QUIMBRELCOLOR *pDst, const Op &op)
{
    ULONGLONG u = Join32(rst.nUHi, rst.nU), v = Join32(rst.nVHi, rst.nV);
    const ULONGLONG dudx = Join32(rst.nDuDxHi, rst.nDuDx), dvdx = Join32(rst.nDvDxHi, rst.nDvDx);
    const ULONGLONG dudy = Join32(rst.nDuDyHi, rst.nDuDy), dvdy = Join32(rst.nDvDyHi, rst.nDvDy);
    for (LONG y = rst.nHeight; y > 0; --y) {
        for (LONG x = rst.nWidth; x > 0; --x) {
            DWORD iu = (DWORD)(u >> 32), iv = (DWORD)(v >> 32);
            if (InWindow(iu, rst.nMinU, rst.nMaxU) && InWindow(iv, rst.nMinV, rst.nMaxV))
                op(pDst, ppSrc[iv][iu]);
            u += dudx;
            v += dvdx;
            ++pDst;
        }
        u += dudy;
        v += dvdy;
        pDst = NextRow(pDst, rst.nDstSkip);
    }
}

// Walks a record that ClipRotateBlt filled for dst from src, in the mode it
// chose: S_OK after the 16.16 walk, QUIMBRELS_ROTATEBLT64BIT after the
// 32.32 walk.
template <class Op>
QUIMBREL_WALK HRESULT RotateWalk(const ROTATEBLTSTATE &rst, const CQuimbrelBase &src, CQuimbrelBase &dst, const Op &op)
{
    QUIMBRELCOLOR *pDst = dst.m_ppLines[rst.nDstY] + rst.nDstX;
    if (rst.b64Bit) {
        RotateWalk32(rst, src.m_ppLines, pDst, op);
        return QUIMBRELS_ROTATEBLT64BIT;
    }
    RotateWalk16(rst, src.m_ppLines, pDst, op);
    return S_OK;
}

// The record a worker hands to ClipRotateBlt: the position and the angle,
// every other field 0.
inline ROTATEBLTSTATE StartRotate(LONG nDstX, LONG nDstY, LONG angle)
{
    ROTATEBLTSTATE rst = {};
    rst.nDstX = nDstX;
    rst.nDstY = nDstY;
    rst.nAngle = angle;
    return rst;
}

// Clips one rotating request and walks it: S_OK or QUIMBRELS_ROTATEBLT64BIT
// by the walk taken, QUIMBRELS_INVALIDPOSITION when nothing was left to draw.
template <class Op>
QUIMBREL_WALK HRESULT ClipAndWalkRotate(CQuimbrelBase *pDst, CQuimbrelBase *pSrc, LONG nDstX, LONG nDstY, SIZE *DstSize,
                          POINT *SrcPt, SIZE *SrcSize, LONG angle, POINT *CenterPt, const Op &op)
{
    ROTATEBLTSTATE rst = StartRotate(nDstX, nDstY, angle);
    if (!pDst->ClipRotateBlt(pSrc, rst, DstSize, SrcPt, SrcSize, CenterPt))
        return QUIMBRELS_INVALIDPOSITION;
    return RotateWalk(rst, *pSrc, *pDst, op);
}

#endif
