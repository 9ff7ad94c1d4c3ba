// A small client of the debug build: it loads QUIMBRELD.DLL by name, makes
// a factory of each implementation and shows what it made.
#include <windows.h>
#include <cstdio>

#include "quimbrel.h"

typedef HRESULT(WINAPI *FactoryCreateFn)(long, void **, REFIID);

static BOOL WINAPI ShowBuffer(IQuimbrel *p, LONG_PTR lParam)
{
    long w = 0, h = 0, bytes = 0, key = 0;
    p->GetWidth(&w);
    p->GetHeight(&h);
    p->GetSizeImage(&bytes);
    p->GetColorKey(&key);
    LONG_PTR bits = 0;
    p->GetBits(&bits);
    QUIMBRELCOLOR first = bits ? *reinterpret_cast<const QUIMBRELCOLOR *>(bits) : 0;
    printf("    buffer %d: %ld x %ld, %ld bytes, colour key 0x%08lX, first pixel 0x%08lX\n",
           ++*reinterpret_cast<int *>(lParam), w, h, bytes, (unsigned long)key, (unsigned long)first);
    return TRUE;
}

int main()
{
    HMODULE hDll = LoadLibraryA("QUIMBRELD.DLL");
    if (!hDll) {
        printf("QUIMBRELD.DLL could not be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    FactoryCreateFn create = reinterpret_cast<FactoryCreateFn>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELFactoryCreate")));
    long (WINAPI *isMMX)() = reinterpret_cast<long (WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELIsMMX")));
    long (WINAPI *version)() = reinterpret_cast<long (WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELGetVersion")));
    if (!create || !isMMX || !version) {
        printf("QUIMBRELD.DLL lacks its exports\n");
        return 1;
    }
    printf("QUIMBRELD.DLL version %ld.%02ld, processor %s MMX\n", version() / 100, version() % 100,
           isMMX() ? "with" : "without");

    struct { long mode; const char *name; } modes[] = {
        { QUIMBRELCREATE_X86, "portable (X86)" },
        { QUIMBRELCREATE_PMMX, "MMX (PMMX)" },
    };
    int status = 0;
    for (auto &m : modes) {
        IQuimbrelFactory *f = nullptr;
        HRESULT hr = create(m.mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory);
        if (FAILED(hr)) {
            printf("factory %s: failed 0x%08lX\n", m.name, (unsigned long)hr);
            status = 1;
            continue;
        }
        printf("factory %s:\n", m.name);
        IQuimbrel *a = nullptr, *b = nullptr, *c = nullptr;
        f->CreateBuffer(640, 480, (long)QUIMBRELCOLOR_BLUE, 0, &a);
        f->CreateBuffer(32, 32, (long)QUIMBRELCOLOR_SEPIA, 0, &b);
        if (b) {
            b->SetColorKey((long)QUIMBRELCOLOR_MAGENTA);
            f->DuplicateBuffer(b, &c);
        }
        int n = 0;
        f->EnumBuffers(reinterpret_cast<LONG_PTR *>(&ShowBuffer), reinterpret_cast<LONG_PTR>(&n));
        long count = 0, bytes = 0;
        f->GetBufferCount(&count);
        f->GetUseSysMem(&bytes);
        printf("    %ld buffers, %ld bytes in all\n", count, bytes);
        if (c) c->Release();
        if (b) b->Release();
        if (a) a->Release();
        f->Release();
    }
    FreeLibrary(hDll);
    return status;
}
