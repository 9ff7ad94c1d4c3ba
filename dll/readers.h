// The picture readers, as the loader's dispatch calls them: each reads the
// source from the picture's first byte into the loader's two blocks.
// TRUE: taken, both blocks hold the picture, unlocked; FALSE: not this
// format, nothing allocated; a raised failure: this format, but unreadable.
// What a failing reader allocated stays in the blocks for the loader to
// free.
#ifndef QUIMBREL_READERS_H
#define QUIMBREL_READERS_H

#include <windows.h>

#include "loadsource.h"

BOOL LoadBmp(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits);
BOOL LoadJpeg(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits);
BOOL LoadPng(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits);
BOOL LoadTga(CLoadSource &in, HLOCAL &hInfo, HLOCAL &hBits);
// The ".spi" plug-ins of plugInDir instead of the readers above. A file
// source is closed, since the plug-ins open the file themselves.
BOOL LoadSpi(CLoadSource &in, const char *plugInDir, HLOCAL &hInfo, HLOCAL &hBits);

#endif
