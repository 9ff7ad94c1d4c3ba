#include "quimbrelbase.h"
#include "pending.h"

QUIMBREL_NOT_BUILT(CQuimbrelBase, SaveAsFile, (BSTR FileName))
QUIMBREL_NOT_BUILT(CQuimbrelBase, SaveAsFileEx, (BSTR FileName, QUIMBRELSAVEPICINFO *PicInfo, long *Size))
