// The demo: a client of the debug build that loads pictures of four
// formats, composes a small scene with a rule transition, blends, a
// rotation of an arrow and a translucent band in both implementations, and
// saves it as PNG and JPEG.
//
// usage: demo PICTURES-DIR OUTPUT-DIR
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "quimbrel.h"

namespace {
// The factory export as main calls it: a creation mode, the slot for the new interface pointer and
// the interface id.
typedef HRESULT(WINAPI *FactoryCreateFn)(long, void **, REFIID);
typedef long(WINAPI *ErrorTextFn)(HRESULT, LPSTR, long);

// Looked up in main; while it is null, Report prints no text for a failing code.
ErrorTextFn g_ErrorText;
// Counts every failed step of both kernel modes; main returns 1 when it is not zero.
int g_Failures;

// Prints one line per step and returns whether hr succeeded, so a success code other than S_OK
// prints its text but is not counted as a failure.
bool Report(HRESULT hr, const char *what)
{
    // Stays empty for S_OK, so the trimming loop below then has nothing to do.
    char text[256] = "";
    if (hr != S_OK && g_ErrorText)
        g_ErrorText(hr, text, sizeof(text));
    // System texts end in a line break.
    for (size_t n = strlen(text); n && (text[n - 1] == '\r' || text[n - 1] == '\n'); --n)
        text[n - 1] = '\0';
    printf("    %-28s 0x%08lX %s\n", what, (unsigned long)hr, hr == S_OK ? "ok" : text);
    if (FAILED(hr))
        ++g_Failures;
    return SUCCEEDED(hr);
}

struct Bstr
{
    // The BSTR lives as long as this object, so each call below gets b while its Bstr is still in
    // scope.
    explicit Bstr(const std::string &s)
    {
        wchar_t w[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w, MAX_PATH);
        b = SysAllocString(w);
    }
    ~Bstr() { SysFreeString(b); }
    BSTR b;
};

// Releases and clears, so a pointer that was never filled, or one released already, is passed
// over.
template <class T>
void SafeRelease(T *&p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Reads a whole file, for the memory path of the factory.
std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened gives an empty string; otherwise it is read in 4096-byte pieces
    // until fread returns 0.
    std::string data;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            data.append(chunk, n);
        fclose(f);
    }
    return data;
}

void Compose(IQuimbrelFactory *f, const std::string &pictures, const std::string &out, const char *tag)
{
    // All start null so that the cleanup at done releases only what was created.
    IQuimbrel *backdrop = nullptr, *night = nullptr, *sprite = nullptr, *arrow = nullptr, *rule = nullptr;
    IQuimbrel *scene = nullptr;
    Bstr backdropName(pictures + "\\backdrop.jpg"), nightName(pictures + "\\night.bmp");
    Bstr ruleName(pictures + "\\rule.png"), arrowName(pictures + "\\arrow.png");
    std::string spriteBytes = ReadFile(pictures + "\\sprite.png");

    Report(f->CreateBufferFromFile(backdropName.b, 0, nullptr, 0, 0, &backdrop), "load backdrop.jpg");
    Report(f->CreateBufferFromFile(nightName.b, 0, nullptr, 0, 0, &night), "load night.bmp");
    Report(f->CreateBufferFromFile(ruleName.b, 0, nullptr, 0, 0, &rule), "load rule.png");
    Report(f->CreateBufferFromFile(arrowName.b, 0, nullptr, 0, 0, &arrow), "load arrow.png");
    Report(f->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&spriteBytes[0]), (long)spriteBytes.size(),
                                     nullptr, 0, 0, &sprite), "load sprite.png from memory");
    // A failed load leaves its pointer null, and the scene needs all five pictures, so any gap
    // skips straight to the counts and the releases.
    if (!backdrop || !night || !sprite || !arrow || !rule)
        goto done;
    // The drawing goes onto a copy, so the backdrop itself is left as it was loaded.
    Report(f->DuplicateBuffer(backdrop, &scene), "copy the backdrop");
    if (!scene)
        goto done;
    {
        // Night falls over the day along the rule's levels, halfway through
        // and with a soft edge.
        Report(scene->UniversalTransBlt(night, 0, 0, nullptr, nullptr, nullptr, rule, (short)0x8000, 64, 0),
               "UniversalTransBlt");

        // A sprite by its own alpha, one at half strength, one added and one
        // stretched; the arrow as it is and turned by 30 degrees
        // counter-clockwise about its centre.
        SIZE s = { 64, 64 }, big = { 128, 96 }, a = { 64, 32 };
        Report(scene->AlphaChannelBlt(sprite, 20, 120, &s, nullptr, nullptr), "AlphaChannelBlt");
        Report(scene->AlphaChannelAlphaBlendBlt(sprite, 100, 130, &s, nullptr, nullptr, 128),
               "AlphaChannelAlphaBlendBlt");
        Report(scene->AddBlendBlt(sprite, 180, 140, &s, nullptr, nullptr), "AddBlendBlt");
        // The same sprite drawn into the larger 128 by 96 size, which is what makes this call a
        // stretched one.
        Report(scene->AlphaChannelBlt(sprite, 180, 10, &big, nullptr, nullptr), "AlphaChannelBlt stretched");
        Report(scene->AlphaChannelBlt(arrow, 100, 64, &a, nullptr, nullptr), "AlphaChannelBlt arrow");
        Report(scene->RotateAlphaChannelBlt(arrow, 250, 150, &a, nullptr, nullptr, QUIMBRELAngle360To512(30),
                                            nullptr), "RotateAlphaChannelBlt");
        Report(scene->RectangleAlpha(0, 210, 320, 30, (long)0xA0000000u), "RectangleAlpha");
        // A horizontal line along row 225, from column 0 to column 319.
        Report(scene->Line(0, 225, 319, 225, (long)QUIMBRELCOLOR_WHITE), "Line");

        Bstr png(out + "\\scene-" + tag + ".png"), jpg(out + "\\scene-" + tag + ".jpg");
        Report(scene->SaveAsFile(png.b), "save PNG");
        QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 1, 90 };
        // Takes the size that SaveAsFileEx reports; it still prints 0 if the call does not set it.
        long bytes = 0;
        Report(scene->SaveAsFileEx(jpg.b, &info, &bytes), "save progressive JPEG");
        printf("    wrote scene-%s.png and scene-%s.jpg (%ld bytes)\n", tag, tag, bytes);
    }
// Reached on both paths, so the counts show what the factory still holds before the releases
// below.
done:
    long count = 0, mem = 0;
    f->GetBufferCount(&count);
    f->GetUseSysMem(&mem);
    printf("    %ld buffers alive, %ld bytes\n", count, mem);
    // Released in the reverse order of creation.
    SafeRelease(scene);
    SafeRelease(rule);
    SafeRelease(arrow);
    SafeRelease(sprite);
    SafeRelease(night);
    SafeRelease(backdrop);
}
}

int main(int argc, char **argv)
{
    // Without arguments the pictures come from "pictures" and the output goes to the working
    // directory.
    std::string pictures = argc > 1 ? argv[1] : "pictures";
    std::string out = argc > 2 ? argv[2] : ".";
    // A directory that already exists makes this call fail, which is ignored; a real problem shows
    // up later as failed saves.
    CreateDirectoryA(out.c_str(), nullptr);

    HMODULE hDll = LoadLibraryA("QUIMBRELD.DLL");
    if (!hDll) {
        printf("QUIMBRELD.DLL could not be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    // GetProcAddress returns a FARPROC; the detour through void * converts it to each export's own
    // type.
    FactoryCreateFn create = reinterpret_cast<FactoryCreateFn>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELFactoryCreate")));
    g_ErrorText = reinterpret_cast<ErrorTextFn>(reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELGetErrorText")));
    long (WINAPI *isMMX)() = reinterpret_cast<long (WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELIsMMX")));
    long (WINAPI *version)() = reinterpret_cast<long (WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(hDll, "QUIMBRELGetVersion")));
    // All four exports are required, the error text too, even though Report could do without it.
    if (!create || !isMMX || !version || !g_ErrorText) {
        printf("QUIMBRELD.DLL lacks its exports\n");
        return 1;
    }
    // The version number holds two decimal places: 123, for example, prints as 1.23.
    printf("QUIMBRELD.DLL version %ld.%02ld, processor %s MMX\n", version() / 100, version() % 100,
           isMMX() ? "with" : "without");

    // Each mode's tag goes into the file names, so the portable and MMX scenes are saved side by
    // side.
    struct { long mode; const char *tag, *name; } modes[] = {
        { QUIMBRELCREATE_X86, "X86", "portable" },
        { QUIMBRELCREATE_PMMX, "PMMX", "MMX" },
    };
    for (auto &m : modes) {
        IQuimbrelFactory *f = nullptr;
        printf("%s kernels:\n", m.name);
        // A factory that cannot be created counts as a failure and its mode is skipped.
        if (!Report(create(m.mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory), "QUIMBRELFactoryCreate"))
            continue;
        Compose(f, pictures, out, m.tag);
        f->Release();
    }
    // Freed only after every factory and buffer has been released.
    FreeLibrary(hDll);
    printf("%s\n", g_Failures ? "some steps failed" : "all steps succeeded");
    return g_Failures ? 1 : 0;
}
