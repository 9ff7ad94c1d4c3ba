// The state of one non-rotating blit: what ClipBlt leaves for the walks.
// Steps and skips are byte offsets into the 32-bit pixel rows.
#ifndef QUIMBREL_BLTSTATE_H
#define QUIMBREL_BLTSTATE_H

#include <windows.h>

struct BLTSTATE
{
    LONG nDstX;     // in: requested column; out: first drawn column
    LONG nDstY;     // in: requested row; out: first drawn row
    LONG nSrcX;     // source column of each row's first drawn pixel
    LONG nSrcY;     // source row of the first drawn row
    LONG nWidth;    // drawn columns, at least 1
    LONG nHeight;   // drawn rows, at least 1
    LONG nSrcStep;  // +4, or -4 on a mirrored x axis
    LONG nSrcSkip;  // plain: added at each row end; stretched: one source row
    LONG nDstSkip;  // added to the destination at each row end
    BYTE bStretch;  // 0 plain walk, 1 stretched walk
    LONG nErrX;     // stretched: x error at each row start
    LONG nErrY;     // stretched: y error before the first row
    LONG nDstW;     // stretched: unclipped destination width
    LONG nDstH;     // stretched: unclipped destination height
    LONG nRemX;     // stretched: source width mod destination width
    LONG nRemY;     // stretched: source height mod destination height
    LONG nIntStepX; // stretched: whole source pixels per column, in bytes
    LONG nIntStepY; // stretched: whole source rows per row, in bytes
};

#endif
