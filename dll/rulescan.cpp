// Where a rule transition reads its rule, and with what weights.
#include "rulescan.h"

#include "bltstate.h"
#include "quimbrelbase.h"

// The mirrors are taken within the drawn rectangle, not the whole rule.
void CQuimbrelBase::SetupRuleScan(RULESCAN &rs, const BLTSTATE &st, LONG RuleFlags) const
{
    const bool mirrorX = (RuleFlags & QUIMBRELRULE_MIRRORLEFTRIGHT) != 0;
    const bool mirrorY = (RuleFlags & QUIMBRELRULE_MIRRORUPDOWN) != 0;
    rs.nX = mirrorX ? st.nDstX + st.nWidth - 1 : st.nDstX;
    rs.nY = mirrorY ? st.nDstY + st.nHeight - 1 : st.nDstY;
    rs.nStep = mirrorX ? -4 : 4;
    // One rule row on or back, less the row just walked. A walk of one row
    // never takes the skip, and only such a walk can be wide enough for it
    // to leave 32 bits.
    const LONGLONG W = m_nWidth, w = st.nWidth;
    rs.nSkip = (LONG)(((mirrorY ? -W : W) - (mirrorX ? -w : w)) * 4);
}

void CQuimbrelBase::MakeTransTable(TRANSTABLE &tt, WORD Phase, BYTE Vague)
{
    const LONG v = Vague ? Vague : 1;
    const DWORD p = (DWORD)Phase + ((DWORD)Phase >> 15);
    // The front on the scale of weighted levels, 0 to v + 256.
    const LONG t = (LONG)((p * (DWORD)(v + 256)) >> 16);
    for (LONG i = 0; i < 256; ++i) {
        const LONG e = t - (i + (i >> 7));
        if (e <= 0)
            tt.dwWeight[i] = 256;
        else if (e >= v)
            tt.dwWeight[i] = 0;
        else
            tt.dwWeight[i] = (DWORD)(256 - e * 256 / v);
    }
}
