// Plug-in reader. Until the plug-in host is built no plug-in takes the
// picture, so a load with a plug-in directory fails as no format.
#include "graphicloader.h"

BOOL CGraphicLoader::LoadSpi(const void *, LONG, BOOL, const char *)
{
    return FALSE;
}
