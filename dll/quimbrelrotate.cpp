#include "quimbrelbase.h"
#include "pending.h"

QUIMBREL_NOT_BUILT(CQuimbrelBase, RotateBlt, (QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt))
QUIMBREL_NOT_BUILT(CQuimbrelBase, RotateColorKeyBlt, (QUIMBREL_BLT_PARAMS, long angle, POINT *CenterPt))
