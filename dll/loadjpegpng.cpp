// JPEG and PNG readers. Until the codecs are wired in they take nothing,
// and Load goes on to the next reader.
#include "graphicloader.h"

BOOL CGraphicLoader::LoadJpeg(const void *, LONG, BOOL)
{
    return FALSE;
}

BOOL CGraphicLoader::LoadPng(const void *, LONG, BOOL)
{
    return FALSE;
}
