// The library's process-wide state, built in one translation unit so that
// the order of construction is fixed.
#ifndef QUIMBREL_GLOBALS_H
#define QUIMBREL_GLOBALS_H

#include <windows.h>
#include <map>

#include "classfactory.h"

extern std::map<HRESULT, UINT> g_ErrorTextMap;
extern char g_ModulePath[MAX_PATH];
extern HINSTANCE g_hInstance;

void InitComModule(HINSTANCE hInstance, const COMCLASSENTRY *pTable);
// Everything attach does after InitComModule: tables and the code map.
void AttachLibrary(HINSTANCE hInstance);
void DetachLibrary();

#endif
