#include "globals.h"

#include "comref.h"
#include "runtime.h"
#include "sintable.h"

// Construction order matters: the module lock first, then the allocation
// handler, then the code map.
CComRef g_ModuleRef(0);
CNewThrow g_NewThrow;
std::map<HRESULT, UINT> g_ErrorTextMap;

char g_ModulePath[MAX_PATH];
const COMCLASSENTRY *g_ClassTable;
HINSTANCE g_hInstance;

void InitComModule(HINSTANCE hInstance, const COMCLASSENTRY *pTable)
{
    if (!GetModuleFileNameA(hInstance, g_ModulePath, MAX_PATH))
        g_ModulePath[0] = '\0';
    g_ModulePath[MAX_PATH - 1] = '\0';
    g_ClassTable = pTable;
}

void AttachLibrary(HINSTANCE hInstance)
{
    InitComModule(hInstance, g_ComClasses);
    g_hInstance = hInstance;
    CSinCosTable();
    try {
        for (UINT i = 0; i < 10; ++i)
            g_ErrorTextMap[(HRESULT)(0x80040200u + i)] = 100 + i;
        g_ErrorTextMap[(HRESULT)0x8004030Au] = 110;
        g_ErrorTextMap[(HRESULT)0x8004030Bu] = 111;
        g_ErrorTextMap[(HRESULT)0x8004030Cu] = 112;
        g_ErrorTextMap[(HRESULT)0x00041000] = 1000;
        g_ErrorTextMap[(HRESULT)0x00041001] = 1001;
    } catch (const std::bad_alloc &) {
        // Codes left out fall back to the system's texts.
    }
}

void DetachLibrary()
{
    g_ErrorTextMap.clear();
}
