#include "globals.h"

#include "comref.h"
#include "debugout.h"
#include "graytable.h"
#include "runtime.h"
#include "sintable.h"

// Construction order matters: the module lock first, then the allocation
// handler, the code map and, in the debug build, the log; destruction runs
// the other way round.
CComRef g_ModuleRef(0);
CNewThrow g_NewThrow;
std::map<HRESULT, UINT> g_ErrorTextMap;
#ifdef QUIMBREL_DEBUG
CDebugOut g_DebugOut;
#endif

char g_ModulePath[MAX_PATH];
const COMCLASSENTRY *g_ClassTable;
HINSTANCE g_hInstance;

void InitComModule(HINSTANCE hInstance, const COMCLASSENTRY *pTable)
{
    // A cut path would register a file that is not there: keep none.
    DWORD n = GetModuleFileNameA(hInstance, g_ModulePath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        g_ModulePath[0] = '\0';
    g_ClassTable = pTable;
    // The runtime's locale stays as the host set it: a setlocale would
    // change it for a host that shares the C runtime. The library's texts
    // are Japanese all the same, as its conversions name code page 932
    // themselves (textconv.h).
}

void AttachLibrary(HINSTANCE hInstance)
{
    InitComModule(hInstance, g_ComClasses);
    g_hInstance = hInstance;
    // The kernels' tables.
    CSinCosTable();
    InitGrayTable();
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
