// The state of one rotating blit: filled by CQuimbrelBase::ClipRotateBlt,
// walked by the rotated walks of walks.h.
#ifndef QUIMBREL_ROTATESTATE_H
#define QUIMBREL_ROTATESTATE_H

#include <windows.h>

// Positions and steps are 16.16 fixed point, or with b64Bit set the low
// (fraction) halves of 32.32 values whose integer halves are the Hi fields.
// The source window is in 16.16, or with b64Bit set in whole pixels.
struct ROTATEBLTSTATE
{
    LONG nDstX;
    LONG nDstY;
    LONG nAngle;
    LONG nSrcX;
    LONG nSrcY;
    LONG nU;
    LONG nV;
    LONG nWidth;
    LONG nHeight;
    LONG nDstSkip;
    LONG nDuDx;
    LONG nDvDx;
    LONG nDuDy;
    LONG nDvDy;
    LONG nMinU;
    LONG nMinV;
    LONG nMaxU;
    LONG nMaxV;
    BYTE b64Bit;
    LONG nUHi;
    LONG nVHi;
    LONG nDuDxHi;
    LONG nDvDxHi;
    LONG nDuDyHi;
    LONG nDvDyHi;
};

#endif
