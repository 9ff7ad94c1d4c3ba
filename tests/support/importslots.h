// The import address table of a loaded module, slot by slot: what the
// tests' seams rewrite to put a function of their own between a module and
// the system.
#ifndef QUIMBREL_TEST_IMPORTSLOTS_H
#define QUIMBREL_TEST_IMPORTSLOTS_H

#include <windows.h>

// Calls f(pszDll, pszName, pSlot) for every imported function of hModule;
// pszName is null for one imported by ordinal.
template <class F>
void ForEachImportSlot(HMODULE hModule, F f)
{
    if (!hModule)
        return;
    BYTE *base = reinterpret_cast<BYTE *>(hModule);
    const IMAGE_NT_HEADERS *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; ++d) {
        const char *pszDll = reinterpret_cast<const char *>(base + d->Name);
        // The names table, where the linker kept one; the slots otherwise.
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData && slots->u1.Function; ++names, ++slots) {
            const char *pszName = nullptr;
            if (d->OriginalFirstThunk && !IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                pszName = reinterpret_cast<const char *>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData)->Name);
            f(pszDll, pszName, &slots->u1.Function);
        }
    }
}

// Writes a slot, which the loader leaves read-only.
inline void WriteImportSlot(ULONG_PTR *pSlot, ULONG_PTR value)
{
    DWORD old;
    VirtualProtect(pSlot, sizeof(*pSlot), PAGE_READWRITE, &old);
    *pSlot = value;
    VirtualProtect(pSlot, sizeof(*pSlot), old, &old);
}

#endif
