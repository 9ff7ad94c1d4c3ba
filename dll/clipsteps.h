// Steps of clipping that the clippers share.
#ifndef QUIMBREL_CLIPSTEPS_H
#define QUIMBREL_CLIPSTEPS_H

#include <windows.h>

// One axis of a rectangle cut to [lo, hi), in 64 bits: the start moves up
// to lo, the count loses what that passed (cut) and then what lies past
// hi. False when nothing is left.
inline bool CutToRange(LONGLONG &pos, LONGLONG &count, LONGLONG lo, LONGLONG hi, LONGLONG &cut)
{
    cut = 0;
    if (pos >= hi)
        return false;
    if (pos < lo) {
        cut = lo - pos;
        count -= cut;
        pos = lo;
    }
    if (pos + count > hi)
        count = hi - pos;
    return count >= 1;
}

// A source size beyond the buffer becomes the buffer's extent; the
// destination size follows while the two were equal. False for a zero size.
template <class T>
inline bool TakeSourceSize(T v, T extent, T &src, T &dst)
{
    if (v > extent) {
        if (v == dst)
            dst = extent;
        src = extent;
        return true;
    }
    if (!v)
        return false;
    src = v;
    return true;
}

// The part of the source size past the buffer's edge, seen from a point
// inside it, is cut, and again the destination follows while equal.
template <class T>
inline void CutSourceSize(T point, T extent, T &src, T &dst)
{
    if (src > extent - point) {
        if (src == dst)
            dst = extent - point;
        src = extent - point;
    }
}

#endif
