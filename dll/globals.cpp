#include "globals.h"

#include "quimbrel.h"

#include "comref.h"
#include "debugout.h"
#include "graytable.h"
#include "runtime.h"
#include "sintable.h"
#include "stringids.h"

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

namespace {
// The library's codes and their texts in the string table.
const struct
{
    HRESULT hr;
    UINT nId;
} s_CodeTexts[] = {
    { QUIMBRELERR_QUIMBRELALREADYCREATED, IDS_QUIMBRELALREADYCREATED },
    { QUIMBRELERR_DIBNOTCREATED, IDS_DIBNOTCREATED },
    { QUIMBRELERR_MEMORYDCNOTCREATED, IDS_MEMORYDCNOTCREATED },
    { QUIMBRELERR_FILENOTFOUND, IDS_FILENOTFOUND },
    { QUIMBRELERR_FILENOTCREATED, IDS_FILENOTCREATED },
    { QUIMBRELERR_NOTINITIALIZED, IDS_NOTINITIALIZED },
    { QUIMBRELERR_INVALIDOBJECT, IDS_INVALIDOBJECT },
    { QUIMBRELERR_INVALIDPARAMS, IDS_INVALIDPARAMS },
    { QUIMBRELERR_UNSUPPORTEDFILE, IDS_UNSUPPORTEDFILE },
    { QUIMBRELERR_UNSUPPORTEDBITCOUNT, IDS_UNSUPPORTEDBITCOUNT },
    { QUIMBRELERR_UNSUPPORTEDFORMAT, IDS_UNSUPPORTEDFORMAT },
    { QUIMBRELERR_EXCEPTION, IDS_EXCEPTION },
    { QUIMBRELERR_ALREADYINITIALIZED, IDS_ALREADYINITIALIZED },
    { QUIMBRELS_ROTATEBLT64BIT, IDS_ROTATEBLT64BIT },
    { QUIMBRELS_INVALIDPOSITION, IDS_INVALIDPOSITION },
};
}

void AttachLibrary(HINSTANCE hInstance)
{
    InitComModule(hInstance, g_ComClasses);
    g_hInstance = hInstance;
    // The kernels' tables.
    CSinCosTable();
    InitGrayTable();
    try {
        for (const auto &c : s_CodeTexts)
            g_ErrorTextMap[c.hr] = c.nId;
    } catch (const std::bad_alloc &) {
        // Codes left out fall back to the system's texts.
    }
}

void DetachLibrary()
{
    g_ErrorTextMap.clear();
}
