// Seams around the file functions of a test program, of a loaded library
// and of their C runtime: imports pointed at stand-ins that model disks the
// test machine cannot make.
#ifndef QUIMBREL_TESTS_FILESEAMS_H
#define QUIMBREL_TESTS_FILESEAMS_H

#include <windows.h>
#include <string>
#include <vector>

// The modules whose imports a seam covers: a library (or the program when
// null) and the C runtimes that carry out its stdio.
inline std::vector<HMODULE> ModulesOf(HMODULE hModule)
{
    return { hModule ? hModule : GetModuleHandleA(0), GetModuleHandleA("msvcrt.dll"),
             GetModuleHandleA("ucrtbase.dll") };
}

// The kernel32 function itself, whatever an import slot now holds.
template <class F>
F Real(F, const char *pszName)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), pszName)));
}

// Points the modules' imports of kernel32 functions at stand-ins for as
// long as it lives.
class ImportHooks
{
public:
    explicit ImportHooks(const std::vector<HMODULE> &modules) : m_Modules(modules) {}
    ~ImportHooks()
    {
        for (const Hook &h : m_Hooks)
            for (HMODULE m : m_Modules)
                Patch(m, h.pfnTo, h.pfnFrom);
    }
    // The number of import slots that now lead to pfnTo.
    int Add(const char *pszName, void *pfnTo)
    {
        void *pfnFrom = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), pszName));
        m_Hooks.push_back({ pfnFrom, pfnTo });
        int n = 0;
        for (HMODULE m : m_Modules)
            n += Patch(m, pfnFrom, pfnTo);
        return n;
    }

private:
    ImportHooks(const ImportHooks &);
    ImportHooks &operator=(const ImportHooks &);

    static int Patch(HMODULE hModule, void *pfnFrom, void *pfnTo)
    {
        if (!hModule || !pfnFrom)
            return 0;
        BYTE *base = reinterpret_cast<BYTE *>(hModule);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!imports.VirtualAddress)
            return 0;
        int n = 0;
        for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name; ++d)
            for (auto *t = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk); t->u1.Function; ++t) {
                if (reinterpret_cast<void *>(t->u1.Function) != pfnFrom)
                    continue;
                DWORD old;
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), PAGE_READWRITE, &old);
                t->u1.Function = reinterpret_cast<ULONG_PTR>(pfnTo);
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), old, &old);
                ++n;
            }
        return n;
    }

    struct Hook
    {
        void *pfnFrom, *pfnTo;
    };
    std::vector<HMODULE> m_Modules;
    std::vector<Hook> m_Hooks;
};

#endif
