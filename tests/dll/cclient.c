/*
 * A C client of the header: every method of both interfaces, IUnknown's
 * included, called through the COBJMACROS macros. Built as C89 and as C99
 * with warnings as errors by both targets; dll_cclient runs it and makes the
 * same calls from C++. It writes a line for each call (what it returned and
 * what it handed out) and a line for each row of pixels a call left, so that
 * the two can be compared line by line.
 *
 * usage: cclient DLL X86|PMMX FOLDER
 * FOLDER receives the pictures it saves and results.txt.
 */
#define COBJMACROS
#include <stdio.h>
#include <string.h>

#include "quimbrel.h"

#include "cclientshared.h"

/* Every enumeration in a constant expression, and the colours as the pixels
 * they stand for. */
static const QUIMBRELCOLOR kColors[] = { QUIMBRELCOLOR_WHITE, QUIMBRELCOLOR_SEPIA };
/* Each array has size 1 when its condition holds and -1 otherwise, so a wrong constant, or one
   that is not a C constant expression, stops the C build. */
typedef char BlackIsOpaque[(QUIMBRELCOLOR)QUIMBRELCOLOR_BLACK == 0xFF000000u ? 1 : -1];
typedef char SepiaIsItsPixel[(QUIMBRELCOLOR)QUIMBRELCOLOR_SEPIA == 0xFFF0C891u ? 1 : -1];
typedef char CodesFail[FAILED(QUIMBRELERR_INVALIDPARAMS) && SUCCEEDED(QUIMBRELS_INVALIDPOSITION) ? 1 : -1];
typedef char ModesDiffer[QUIMBRELCREATE_X86 != QUIMBRELCREATE_PMMX ? 1 : -1];

/* The library's exports are looked up by name at run time from the DLL named on the command line. */
typedef HRESULT (WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);
typedef HRESULT (WINAPI *FreeBSTRProc)(BSTR *);

/* Set once in main before Run: the results file, the library's BSTR freer, and the output folder
   as wide text. */
static FILE *g_pOut;
static FreeBSTRProc g_pfnFreeBSTR;
static WCHAR g_szFolder[MAX_PATH];

/* Each line is a label and the HRESULT as eight hex digits, so the outputs of the C and C++
   clients can be compared line by line. */
static void Note(const char *what, HRESULT hr)
{
    fprintf(g_pOut, "%s %08lX\n", what, (unsigned long)hr);
}

/* The value is read here, after the call that fills it has been made. */
static void NoteValue(const char *what, HRESULT hr, const LONG *value)
{
    fprintf(g_pOut, "%s %08lX %ld\n", what, (unsigned long)hr, (long)*value);
}

/* Writes one output line per row. pixels is read as width-wide rows stored one after another. */
static void NoteRows(const char *what, const DWORD *pixels, long width, long height)
{
    long x, y;
    for (y = 0; y < height; ++y) {
        fprintf(g_pOut, "%s row %ld:", what, y);
        for (x = 0; x < width; ++x)
            fprintf(g_pOut, " %08lX", (unsigned long)pixels[y * width + x]);
        fputc('\n', g_pOut);
    }
}

/* The buffer's size and every pixel, read through its bits. */
static void NotePixels(const char *what, IQuimbrel *p)
{
    LONG width = 0, height = 0;
    LONG_PTR bits = 0;
    /* A null buffer from a failed create still writes a line, so later lines stay aligned with the
       other client's output. */
    if (!p) {
        fprintf(g_pOut, "%s no buffer\n", what);
        return;
    }
    IQuimbrel_GetWidth(p, &width);
    IQuimbrel_GetHeight(p, &height);
    IQuimbrel_GetBits(p, &bits);
    fprintf(g_pOut, "%s %ld x %ld\n", what, (long)width, (long)height);
    if (bits)
        NoteRows(what, (const DWORD *)bits, width, height);
}

/* Writes the pattern row by row through the rows' addresses. */
static void Fill(IQuimbrel *p, unsigned long seed)
{
    LONG width = 0, height = 0;
    LONG_PTR row = 0;
    long x, y;
    IQuimbrel_GetWidth(p, &width);
    IQuimbrel_GetHeight(p, &height);
    for (y = 0; y < height; ++y) {
        /* Stops at the first row the buffer refuses. Pattern comes from the shared header so both
           clients write the same values. */
        if (FAILED(IQuimbrel_GetScanLine(p, y, &row)))
            return;
        for (x = 0; x < width; ++x)
            ((DWORD *)row)[x] = Pattern(seed, x, y);
    }
}

/* The caller frees the returned BSTR. main has checked that the folder leaves 16 characters for
   the backslash and the name. */
static BSTR Path(const WCHAR *name)
{
    WCHAR sz[MAX_PATH];
    lstrcpyW(sz, g_szFolder);
    lstrcatW(sz, L"\\");
    lstrcatW(sz, name);
    return SysAllocString(sz);
}

/* Keeps the pixel counts of at most 16 buffers but counts every visit. Returning FALSE once count
   reaches stopAfter asks EnumBuffers to stop. */
static BOOL CALLBACK Visit(IQuimbrel *p, LONG_PTR lParam)
{
    Visits *v = (Visits *)lParam;
    LONG pixels = 0;
    IQuimbrel_GetPixels(p, &pixels);
    if (v->count < 16)
        v->pixels[v->count] = pixels;
    ++v->count;
    return v->count < v->stopAfter;
}

static void NoteEnum(IQuimbrelFactory *f, int stopAfter)
{
    Visits v;
    HRESULT hr;
    int i;
    memset(&v, 0, sizeof(v));
    v.stopAfter = stopAfter;
    /* The callback travels as an address in the interface's LONG_PTR*. */
    hr = IQuimbrelFactory_EnumBuffers(f, (LONG_PTR *)(LONG_PTR)Visit, (LONG_PTR)&v);
    /* The count is printed after the call, so the line shows how many visits happened, and with
       stopAfter 2 whether the stop was honoured. */
    fprintf(g_pOut, "EnumBuffers %08lX %d:", (unsigned long)hr, v.count);
    for (i = 0; i < v.count && i < 16; ++i)
        fprintf(g_pOut, " %ld", v.pixels[i]);
    fputc('\n', g_pOut);
}

static void NoteFactory(IQuimbrelFactory *f, const char *when)
{
    /* -1 marks a value the call left untouched. */
    LONG count = -1, use = -1;
    HRESULT hr = IQuimbrelFactory_GetBufferCount(f, &count);
    fprintf(g_pOut, "%s GetBufferCount %08lX %ld\n", when, (unsigned long)hr, (long)count);
    hr = IQuimbrelFactory_GetUseSysMem(f, &use);
    fprintf(g_pOut, "%s GetUseSysMem %08lX %ld\n", when, (unsigned long)hr, (long)use);
}

/* The loaded buffer's file name is the full path of the file it came from. */
static void NoteFileName(const char *what, IQuimbrel *p, const WCHAR *name)
{
    /* With no name, the line only records whether a name came back. Otherwise got is compared,
       ignoring case, with the full path that GetFullPathNameW makes of the same folder path. */
    BSTR got = 0, path = name ? Path(name) : 0;
    WCHAR full[MAX_PATH];
    HRESULT hr = IQuimbrel_GetFileName(p, &got);
    int same = 0;
    if (path && GetFullPathNameW(path, MAX_PATH, full, 0))
        same = got && lstrcmpiW(got, full) == 0;
    fprintf(g_pOut, "%s GetFileName %08lX %s\n", what, (unsigned long)hr,
            path ? (same ? "the full path" : "another name") : (got ? "a name" : "none"));
    /* got came from the library and goes back through its own freer. path was made here by
       SysAllocString. */
    g_pfnFreeBSTR(&got);
    SysFreeString(path);
}

/* The factory through the class object, as COM would make it. */
static IQuimbrelFactory *Factory(HMODULE dll, long mode)
{
    /* Casting through a plain function pointer type converts the FARPROC without an
       incompatible-pointer warning, which would fail the warnings-as-errors builds. */
    GetClassObjectProc pfnGetClassObject =
        (GetClassObjectProc)(void (*)(void))GetProcAddress(dll, "DllGetClassObject");
    IClassFactory *cf = 0;
    IQuimbrelFactory *f = 0;
    IUnknown *unk = 0;
    /* Starts as 1, not 0, so Handed can show whether a failing call wrote the out pointer. */
    IQuimbrel *none = (IQuimbrel *)1;
    HRESULT hr;
    if (!pfnGetClassObject)
        return 0;
    Note("DllGetClassObject", pfnGetClassObject(&CLSID_QuimbrelFactory, &IID_IClassFactory, (void **)&cf));
    if (!cf)
        return 0;
    Note("CreateInstance", IClassFactory_CreateInstance(cf, 0, &IID_IQuimbrelFactory, (void **)&f));
    IClassFactory_Release(cf);
    if (!f)
        return 0;

    /* Records the result of each order of calls: a buffer asked for before Initialize, Initialize
       with an unknown mode, with the requested mode, and then a second time. */
    hr = IQuimbrelFactory_CreateBuffer(f, 4, 4, 0, 0, &none);
    fprintf(g_pOut, "CreateBuffer before Initialize %08lX %s\n", (unsigned long)hr, Handed(none));
    Note("Initialize unknown mode", IQuimbrelFactory_Initialize(f, (QUIMBRELCREATEMODE)0x7));
    Note("Initialize", IQuimbrelFactory_Initialize(f, (QUIMBRELCREATEMODE)mode));
    Note("Initialize again", IQuimbrelFactory_Initialize(f, QUIMBRELCREATE_AUTO));

    hr = IQuimbrelFactory_QueryInterface(f, &IID_IUnknown, (void **)&unk);
    fprintf(g_pOut, "factory QueryInterface IUnknown %08lX %s\n", (unsigned long)hr,
            unk == (IUnknown *)f ? "itself" : "another");
    if (unk)
        IUnknown_Release(unk);
    none = (IQuimbrel *)1;
    hr = IQuimbrelFactory_QueryInterface(f, &IID_IQuimbrel, (void **)&none);
    fprintf(g_pOut, "factory QueryInterface IQuimbrel %08lX %s\n", (unsigned long)hr, Handed(none));
    /* AddRef and Release print the counts they return, recording the factory's reference count at
       this point. */
    fprintf(g_pOut, "factory AddRef %lu\n", (unsigned long)IQuimbrelFactory_AddRef(f));
    fprintf(g_pOut, "factory Release %lu\n", (unsigned long)IQuimbrelFactory_Release(f));
    return f;
}

static void NoteInterfaces(IQuimbrel *d)
{
    IUnknown *unk = 0;
    IQuimbrel *q = 0;
    /* Starts as 1 so the line shows whether the refused QueryInterface cleared the out pointer. */
    IQuimbrelFactory *wrong = (IQuimbrelFactory *)1;
    HRESULT hr = IQuimbrel_QueryInterface(d, &IID_IUnknown, (void **)&unk);
    fprintf(g_pOut, "QueryInterface IUnknown %08lX %s\n", (unsigned long)hr,
            unk == (IUnknown *)d ? "itself" : "another");
    if (unk)
        IUnknown_Release(unk);
    hr = IQuimbrel_QueryInterface(d, &IID_IQuimbrel, (void **)&q);
    fprintf(g_pOut, "QueryInterface IQuimbrel %08lX %s\n", (unsigned long)hr, q == d ? "itself" : "another");
    if (q)
        IQuimbrel_Release(q);
    hr = IQuimbrel_QueryInterface(d, &IID_IQuimbrelFactory, (void **)&wrong);
    fprintf(g_pOut, "QueryInterface IQuimbrelFactory %08lX %s\n", (unsigned long)hr, Handed(wrong));
    fprintf(g_pOut, "AddRef %lu\n", (unsigned long)IQuimbrel_AddRef(d));
    fprintf(g_pOut, "Release %lu\n", (unsigned long)IQuimbrel_Release(d));
}

/* What a buffer says of itself. */
static void NoteMeasures(IQuimbrel *p)
{
    /* Values are preset so that a call which writes nothing shows up in the output. */
    LONG width = 0, height = 0, pixels = 0, image = 0, key = 0;
    SIZE size;
    RECT clip;
    LONG_PTR bits = 0, row0 = 0, rows = 0, row = 0;
    HRESULT hr;
    long y;
    int rowsAgree = 1;
    size.cx = size.cy = -1;
    Note("GetSize", IQuimbrel_GetSize(p, &size));
    fprintf(g_pOut, "size %ld %ld\n", (long)size.cx, (long)size.cy);
    NoteValue("GetWidth", IQuimbrel_GetWidth(p, &width), &width);
    NoteValue("GetHeight", IQuimbrel_GetHeight(p, &height), &height);
    NoteValue("GetPixels", IQuimbrel_GetPixels(p, &pixels), &pixels);
    NoteValue("GetSizeImage", IQuimbrel_GetSizeImage(p, &image), &image);
    NoteValue("GetColorKey", IQuimbrel_GetColorKey(p, &key), &key);
    clip.left = clip.top = clip.right = clip.bottom = -1;
    Note("GetClipRect", IQuimbrel_GetClipRect(p, &clip));
    fprintf(g_pOut, "clip %ld %ld %ld %ld\n", (long)clip.left, (long)clip.top, (long)clip.right, (long)clip.bottom);

    Note("GetBits", IQuimbrel_GetBits(p, &bits));
    Note("GetScanLine 0", IQuimbrel_GetScanLine(p, 0, &row0));
    Note("GetScanLineBuffer", IQuimbrel_GetScanLineBuffer(p, &rows));
    for (y = 0; y < height && rows; ++y) {
        hr = IQuimbrel_GetScanLine(p, y, &row);
        /* Each row must match its entry in the GetScanLineBuffer table and start width * 4 bytes
           after the previous row. For example, row 2 of a 16-wide buffer starts at bits + 128. */
        if (FAILED(hr) || ((LONG_PTR *)rows)[y] != row || row != bits + y * width * 4)
            rowsAgree = 0;
    }
    fprintf(g_pOut, "rows %s\n", bits && bits == row0 && rowsAgree ? "top down from the bits" : "elsewhere");
    row = 0;
    /* Row index height is one past the last row, so this records the code returned for a row out
       of range. */
    Note("GetScanLine past the bottom", IQuimbrel_GetScanLine(p, height, &row));
}

/* The buffer's DC and bitmap are GDI's own objects over its pixels. */
static void NoteGdi(IQuimbrel *d)
{
    LONG_PTR dc = 0, bitmap = 0, bits = 0;
    BITMAP bm;
    HDC target;
    HBITMAP dib;
    HGDIOBJ old;
    BITMAPINFO bi;
    void *pixels = 0;
    long i;

    Note("GetDC", IQuimbrel_GetDC(d, &dc));
    /* OBJ_MEMDC tells a memory DC from any other kind of DC handle. */
    fprintf(g_pOut, "dc %s\n", dc && GetObjectType((HGDIOBJ)dc) == OBJ_MEMDC ? "a memory DC" : "another");
    Note("GetBitmap", IQuimbrel_GetBitmap(d, &bitmap));
    IQuimbrel_GetBits(d, &bits);
    memset(&bm, 0, sizeof(bm));
    /* bmBits is filled only for a DIB section, so comparing it with GetBits shows whether the
       bitmap and the buffer share one block of pixels. */
    GetObjectW((HGDIOBJ)bitmap, sizeof(bm), &bm);
    fprintf(g_pOut, "bitmap %ld x %ld, %d bits, %s\n", (long)bm.bmWidth, (long)bm.bmHeight, (int)bm.bmBitsPixel,
            bm.bmBits && (LONG_PTR)bm.bmBits == bits ? "over the buffer's pixels" : "elsewhere");
    /* GDI writes alpha 0. */
    PatBlt((HDC)dc, 0, 0, 3, 2, WHITENESS);
    /* GDI may batch drawing calls, so GdiFlush makes the PatBlt land before the pixels are read. */
    GdiFlush();
    NotePixels("PatBlt through GetDC", d);

    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 20;
    /* A negative height makes the DIB top down, so pixels[y * 20 + x] is row y, as NoteRows reads
       it. */
    bi.bmiHeader.biHeight = -14;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dib = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &pixels, 0, 0);
    target = CreateCompatibleDC(0);
    if (!dib || !pixels || !target) {
        fprintf(g_pOut, "no DIB section to draw to\n");
        return;
    }
    old = SelectObject(target, dib);
    /* Every target pixel starts at one known value, so the dump shows which pixels Draw wrote. */
    for (i = 0; i < 20 * 14; ++i)
        ((DWORD *)pixels)[i] = 0x11223344;
    Note("Draw", IQuimbrel_Draw(d, (LONG_PTR)target));
    GdiFlush();
    NoteRows("Draw", (const DWORD *)pixels, 20, 14);
    /* The DC's original bitmap is selected back before the DC and the DIB are deleted. */
    SelectObject(target, old);
    DeleteDC(target);
    DeleteObject(dib);
}

/* Each drawing call on d, put back to base first; d's clip rectangle cuts
 * every one of them. */
#define STEP(what, call) \
    do { \
        IQuimbrel_Blt(d, base, 0, 0, 0, 0, 0); \
        Note(what, call); \
        NotePixels(what, d); \
    } while (0)

/* Calls each drawing method of IQuimbrel on d, mostly with the same stretched request from s, and
   dumps d after each call. base holds d's starting picture, and rule is the buffer passed to the
   UniversalTrans calls. */
static void Draw(IQuimbrel *d, IQuimbrel *base, IQuimbrel *s, IQuimbrel *rule)
{
    SIZE dstSize, srcSize;
    POINT srcPt, center;
    RECT clip;
    LONG color = 0;
    const BYTE alpha = 0xA0;
    const long angle = 45, tint = (long)kColors[1];
    const short phase = 0x5A00;

    /* Stretched, mirrored upside down, from inside the source. */
    dstSize.cx = 11;
    /* A negative cy is how this request asks for the mirror. It draws 11 x 7 pixels at (2, 1) from
       the 7 x 6 rectangle of s at (1, 0), with the centre used by the Rotate calls. */
    dstSize.cy = -7;
    srcPt.x = 1;
    srcPt.y = 0;
    srcSize.cx = 7;
    srcSize.cy = 6;
    center.x = 7;
    center.y = 5;

    STEP("Blt", IQuimbrel_Blt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    /* Null size and point pointers take the whole source. x = -3 puts the left columns of s
       outside the buffer. */
    STEP("Blt whole", IQuimbrel_Blt(d, s, -3, 4, 0, 0, 0));
    STEP("ColorKeyBlt", IQuimbrel_ColorKeyBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaBlendBlt", IQuimbrel_AlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("ColorKeyAlphaBlendBlt", IQuimbrel_ColorKeyAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AddBlendBlt", IQuimbrel_AddBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AddAlphaBlendBlt", IQuimbrel_AddAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("SubBlendBlt", IQuimbrel_SubBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("SubAlphaBlendBlt", IQuimbrel_SubAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AlphaChannelBlt", IQuimbrel_AlphaChannelBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaChannelAlphaBlendBlt",
         IQuimbrel_AlphaChannelAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AlphaChannelMaskBlt", IQuimbrel_AlphaChannelMaskBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaChannelMaskAlphaBlendBlt",
         IQuimbrel_AlphaChannelMaskAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));

    STEP("RotateBlt", IQuimbrel_RotateBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    /* A null centre with angle -100 records rotation about the centre the library chooses by
       default. */
    STEP("RotateBlt about the middle", IQuimbrel_RotateBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, -100, 0));
    STEP("RotateColorKeyBlt", IQuimbrel_RotateColorKeyBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaBlendBlt",
         IQuimbrel_RotateAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateColorKeyAlphaBlendBlt",
         IQuimbrel_RotateColorKeyAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAddBlendBlt", IQuimbrel_RotateAddBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAddAlphaBlendBlt",
         IQuimbrel_RotateAddAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateSubBlendBlt", IQuimbrel_RotateSubBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateSubAlphaBlendBlt",
         IQuimbrel_RotateSubAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAlphaChannelBlt",
         IQuimbrel_RotateAlphaChannelBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaChannelAlphaBlendBlt",
         IQuimbrel_RotateAlphaChannelAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAlphaChannelMaskBlt",
         IQuimbrel_RotateAlphaChannelMaskBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaChannelMaskAlphaBlendBlt",
         IQuimbrel_RotateAlphaChannelMaskAlphaBlendBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle,
                                                       &center));

    STEP("UniversalTransBlt", IQuimbrel_UniversalTransBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, rule, phase, 48,
                                                          QUIMBRELRULE_MIRRORLEFTRIGHT));
    STEP("UniversalTransColorKeyBlt", IQuimbrel_UniversalTransColorKeyBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize,
                                                                          rule, phase, 48, QUIMBRELRULE_MIRRORUPDOWN));
    STEP("UniversalTransAlphaChannelBlt",
         IQuimbrel_UniversalTransAlphaChannelBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, rule, phase, 0,
                                                 QUIMBRELRULE_DEFAULT));
    /* s is 8 x 6 while d is 16 x 12, so this rule differs in size from the destination. */
    STEP("UniversalTransBlt of a rule of another size",
         IQuimbrel_UniversalTransBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, s, phase, 48, QUIMBRELRULE_DEFAULT));

    STEP("RGBToAlphaBlt", IQuimbrel_RGBToAlphaBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("RToAlphaBlt", IQuimbrel_RToAlphaBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("GToAlphaBlt", IQuimbrel_GToAlphaBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("BToAlphaBlt", IQuimbrel_BToAlphaBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaToAlphaBlt", IQuimbrel_AlphaToAlphaBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("ColorKeyToColorBlt", IQuimbrel_ColorKeyToColorBlt(d, s, 2, 1, &dstSize, &srcPt, &srcSize, 0x7F00FF80));
    /* Records what the library returns and leaves in d for a null source. */
    STEP("Blt without a source", IQuimbrel_Blt(d, 0, 2, 1, &dstSize, &srcPt, &srcSize));

    /* A height of -5 records how a negative extent is treated. */
    STEP("Rectangle", IQuimbrel_Rectangle(d, 2, 3, 9, -5, 0xFF3060C0));
    STEP("RectangleAlpha", IQuimbrel_RectangleAlpha(d, 2, 3, 9, 5, (long)0x80C04020));
    STEP("RectangleAdd", IQuimbrel_RectangleAdd(d, 2, 3, 9, 5, (long)0x80C04020));
    STEP("RectangleSub", IQuimbrel_RectangleSub(d, 2, 3, 9, 5, (long)0xFF102030));
    STEP("Line", IQuimbrel_Line(d, 0, 11, 15, 2, (long)0xFFFFFFFF));
    STEP("LineAlpha", IQuimbrel_LineAlpha(d, 15, 0, 1, 9, (long)0x80C04020));
    STEP("LineAdd", IQuimbrel_LineAdd(d, 3, 0, 3, 11, (long)0x80C04020));
    STEP("LineSub", IQuimbrel_LineSub(d, 0, 6, 15, 6, (long)0xFF102030));
    STEP("Ellipse", IQuimbrel_Ellipse(d, 8, 6, 5, 3, (long)0xFF3060C0));
    STEP("EllipseAlpha", IQuimbrel_EllipseAlpha(d, 8, 6, 9, 4, (long)0x80C04020));
    STEP("EllipseAdd", IQuimbrel_EllipseAdd(d, 2, 2, 4, 6, (long)0x80C04020));
    STEP("EllipseSub", IQuimbrel_EllipseSub(d, 14, 10, 6, 5, (long)0xFF102030));
    STEP("Nega", IQuimbrel_Nega(d, 1, 2, 10, 8));
    STEP("Mono", IQuimbrel_Mono(d, 1, 2, 10, 8, 200));
    STEP("Sepia", IQuimbrel_Sepia(d, 1, 2, 10, 8, 180, tint));
    STEP("Bright", IQuimbrel_Bright(d, 1, 2, 10, 8, 40));
    STEP("Bright darker", IQuimbrel_Bright(d, 0, 0, 16, 12, -70));
    STEP("Mosaic", IQuimbrel_Mosaic(d, 0, 0, 16, 12, 3, 2));
    STEP("Clear", IQuimbrel_Clear(d, (long)0x12345678));

    /* Not a STEP: d is restored once, so the SetPixel write and both attempts outside the clip
       show in a single dump. */
    IQuimbrel_Blt(d, base, 0, 0, 0, 0, 0);
    Note("SetPixel", IQuimbrel_SetPixel(d, 5, 5, (long)0x89ABCDEF));
    NoteValue("GetPixel", IQuimbrel_GetPixel(d, 5, 5, &color), &color);
    /* (0, 0) and (15, 11) lie outside the clip area (1, 1, 14, 10) that Run set before Draw. */
    Note("SetPixel outside the clip", IQuimbrel_SetPixel(d, 0, 0, 0));
    color = 0;
    NoteValue("GetPixel outside the clip", IQuimbrel_GetPixel(d, 15, 11, &color), &color);
    NotePixels("SetPixel", d);

    /* A clip rectangle through both of its setters. */
    clip.left = 4;
    clip.top = 3;
    clip.right = 9;
    clip.bottom = 12;
    Note("SetClipRect", IQuimbrel_SetClipRect(d, &clip));
    /* Zeroed so that GetClipRect must write all four fields. */
    memset(&clip, 0, sizeof(clip));
    Note("GetClipRect", IQuimbrel_GetClipRect(d, &clip));
    fprintf(g_pOut, "clip %ld %ld %ld %ld\n", (long)clip.left, (long)clip.top, (long)clip.right, (long)clip.bottom);
    /* A rectangle over the whole buffer in colour 0 shows in the dump only where the new clip lets
       it through. */
    Note("Clear inside SetClipRect", IQuimbrel_Rectangle(d, 0, 0, 16, 12, 0));
    NotePixels("SetClipRect", d);
    /* x = 16 starts at the right edge of the 16-wide buffer, so the area lies wholly outside. The
       next call then sets the earlier clip back. */
    Note("SetClipArea outside", IQuimbrel_SetClipArea(d, 16, 0, 4, 4));
    Note("SetClipArea", IQuimbrel_SetClipArea(d, 1, 1, 14, 10));
}

/* Saves d in three formats with explicit options and once by extension, then loads each file back
   to record its measures, pixels and file name. It then loads from an offset, from memory and from
   bad input. */
static void SaveAndLoad(IQuimbrelFactory *f, IQuimbrel *d)
{
    static const WCHAR *const kNames[] = { L"d.png", L"d.tga", L"d.jpg", L"d.bmp" };
    QUIMBRELSAVEPICINFO info[3];
    BSTR path;
    LONG size = 0;
    IQuimbrel *p = 0;
    static BYTE bytes[8192];
    long n;
    int i;

    /* The JPEG fields are set to 0 for the formats that are not JPEG. JPEG is saved at 24 bits,
       progressive, at quality 90. */
    info[0].PicType = QUIMBRELPICTYPE_PNG;
    info[0].PicBPP = QUIMBRELPICBPP_32;
    info[0].JPEGProgression = 0;
    info[0].JPEGQuality = 0;
    info[1].PicType = QUIMBRELPICTYPE_TGA;
    info[1].PicBPP = QUIMBRELPICBPP_32;
    info[1].JPEGProgression = 0;
    info[1].JPEGQuality = 0;
    info[2].PicType = QUIMBRELPICTYPE_JPG;
    info[2].PicBPP = QUIMBRELPICBPP_24;
    info[2].JPEGProgression = 1;
    info[2].JPEGQuality = 90;
    for (i = 0; i < 3; ++i) {
        path = Path(kNames[i]);
        /* -1 shows whether SaveAsFileEx wrote the size. */
        size = -1;
        NoteValue("SaveAsFileEx", IQuimbrel_SaveAsFileEx(d, path, &info[i], &size), &size);
        SysFreeString(path);
    }
    path = Path(L"d.bmp");
    Note("SaveAsFile", IQuimbrel_SaveAsFile(d, path));
    SysFreeString(path);
    path = Path(L"d.xyz");
    /* .xyz records what SaveAsFile returns for an extension it has no format for. */
    Note("SaveAsFile of an unknown extension", IQuimbrel_SaveAsFile(d, path));
    SysFreeString(path);
    /* d was made in memory, so this records whether any name comes back. */
    NoteFileName("made", d, 0);

    /* The fourth name, d.bmp, is the file written by SaveAsFile rather than SaveAsFileEx. */
    for (i = 0; i < 4; ++i) {
        path = Path(kNames[i]);
        p = 0;
        Note("CreateBufferFromFile", IQuimbrelFactory_CreateBufferFromFile(f, path, 0, 0, 0x00ABCDEF, 0, &p));
        SysFreeString(path);
        if (!p)
            continue;
        NoteMeasures(p);
        NotePixels("loaded", p);
        NoteFileName("loaded", p, kNames[i]);
        fprintf(g_pOut, "Release %lu\n", (unsigned long)IQuimbrel_Release(p));
    }
    path = Path(L"missing.png");
    p = (IQuimbrel *)1;
    Note("CreateBufferFromFile of a missing file", IQuimbrelFactory_CreateBufferFromFile(f, path, 0, 0, 0, 0, &p));
    fprintf(g_pOut, "%s\n", Handed(p));
    SysFreeString(path);

    /* The bitmap again, behind four bytes of something else. */
    memcpy(bytes, "JUNK", 4);
    /* The bitmap's bytes go after the four-byte prefix, so d.bin holds n + 4 bytes and the load at
       offset 4 starts where d.bmp starts. */
    n = ReadFolderFile(g_szFolder, L"d.bmp", bytes + 4, (long)sizeof(bytes) - 4);
    fprintf(g_pOut, "d.bmp %ld bytes\n", n);
    WriteFolderFile(g_szFolder, L"d.bin", bytes, n + 4);
    path = Path(L"d.bin");
    p = 0;
    Note("CreateBufferFromFile at an offset", IQuimbrelFactory_CreateBufferFromFile(f, path, 4, 0, 0, 0, &p));
    SysFreeString(path);
    NotePixels("at an offset", p);
    if (p)
        IQuimbrel_Release(p);

    /* The TGA saved earlier is read whole into bytes. Passing no name to NoteFileName records
       whether a memory buffer reports a file name. */
    n = ReadFolderFile(g_szFolder, L"d.tga", bytes, (long)sizeof(bytes));
    p = 0;
    Note("CreateBufferFromMemory", IQuimbrelFactory_CreateBufferFromMemory(f, bytes, n, 0, 0x00FEDCBA, 0, &p));
    NotePixels("from memory", p);
    if (p) {
        NoteFileName("from memory", p, 0);
        IQuimbrel_Release(p);
    }
    p = (IQuimbrel *)1;
    /* Ten bytes records the failure for input this short and whether p is cleared. */
    Note("CreateBufferFromMemory of too few bytes", IQuimbrelFactory_CreateBufferFromMemory(f, bytes, 10, 0, 0, 0, &p));
    fprintf(g_pOut, "%s\n", Handed(p));
}

/* Loads pictures from this program's own resources by numeric id, by name, and by an id that has
   no resource. */
static void FromResources(IQuimbrelFactory *f)
{
    LONG_PTR module = (LONG_PTR)GetModuleHandleW(0);
    IQuimbrel *p = 0;
    Note("CreateBufferFromResource 101", IQuimbrelFactory_CreateBufferFromResource(f, module, 101, 0x00ABCDEF, 0, &p));
    NotePixels("resource 101", p);
    if (p)
        IQuimbrel_Release(p);
    p = 0;
    /* A resource name travels as the address of a wide string in the LONG_PTR parameter. */
    Note("CreateBufferFromResource PICTURE8",
         IQuimbrelFactory_CreateBufferFromResource(f, module, (LONG_PTR)L"PICTURE8", 0, 0, &p));
    NotePixels("resource PICTURE8", p);
    if (p)
        IQuimbrel_Release(p);
    p = (IQuimbrel *)1;
    Note("CreateBufferFromResource 999", IQuimbrelFactory_CreateBufferFromResource(f, module, 999, 0, 0, &p));
    fprintf(g_pOut, "%s\n", Handed(p));
}

/* Later steps depend on earlier ones. base is duplicated from d after Fill, d's clip area is set
   before Draw, and the buffer counts are read with four buffers alive (d, s, rule, base), with
   five once copy exists, and with one once only d remains. */
static int Run(HMODULE dll, long mode)
{
    IQuimbrelFactory *f = Factory(dll, mode);
    IQuimbrel *d = 0, *s = 0, *rule = 0, *base = 0, *copy = 0, *none = (IQuimbrel *)1;
    HRESULT hr;
    LONG key = 0;
    if (!f)
        return 1;

    /* A width of 0 records the failure and whether none is cleared. */
    hr = IQuimbrelFactory_CreateBuffer(f, 0, 12, 0, 0, &none);
    fprintf(g_pOut, "CreateBuffer of width 0 %08lX %s\n", (unsigned long)hr, Handed(none));
    Note("CreateBuffer", IQuimbrelFactory_CreateBuffer(f, 16, 12, (long)QUIMBRELCOLOR_GRAY, 0, &d));
    Note("CreateBuffer source", IQuimbrelFactory_CreateBuffer(f, 8, 6, 0, 0, &s));
    Note("CreateBuffer rule", IQuimbrelFactory_CreateBuffer(f, 16, 12, 0, 0, &rule));
    if (!d || !s || !rule)
        return 1;
    NotePixels("made", d);
    NoteMeasures(d);
    NoteInterfaces(d);

    /* Different seeds give d, s and rule different patterns. */
    Fill(d, 1);
    Fill(s, 2);
    Fill(rule, 3);
    Note("SetColorKey", IQuimbrel_SetColorKey(s, (long)0x5500AA00));
    NoteValue("GetColorKey", IQuimbrel_GetColorKey(s, &key), &key);
    /* Two source pixels equal the key, and one differs from it only in the lowest bit, so the
       keyed blits show whether the key must match exactly. */
    IQuimbrel_SetPixel(s, 2, 1, (long)0x5500AA00);
    IQuimbrel_SetPixel(s, 5, 3, (long)0x5500AA00);
    IQuimbrel_SetPixel(s, 6, 4, (long)0x5500AA01);
    NotePixels("source", s);
    /* Made after Fill, so base holds the picture that every STEP restores d to. */
    Note("DuplicateBuffer", IQuimbrelFactory_DuplicateBuffer(f, d, &base));
    if (!base)
        return 1;
    NotePixels("duplicate", base);
    NoteFactory(f, "four buffers");
    /* 99 lets the walk visit all four buffers, and 2 asks it to stop after the second. */
    NoteEnum(f, 99);
    NoteEnum(f, 2);

    Note("SetClipArea", IQuimbrel_SetClipArea(d, 1, 1, 14, 10));
    NoteMeasures(d);
    Draw(d, base, s, rule);

    Note("DuplicateBuffer source", IQuimbrelFactory_DuplicateBuffer(f, s, &copy));
    if (copy) {
        NoteMeasures(copy);
        /* Applied to a copy so s keeps its keyed pixels for later use. */
        Note("ColorKeyToAlpha", IQuimbrel_ColorKeyToAlpha(copy));
        NotePixels("ColorKeyToAlpha", copy);
    }

    /* d is restored so the saved files hold the filled picture. */
    IQuimbrel_Blt(d, base, 0, 0, 0, 0, 0);
    SaveAndLoad(f, d);
    FromResources(f);
    NoteGdi(d);

    NoteFactory(f, "five buffers");
    /* 99 is printed when DuplicateBuffer gave no copy. */
    fprintf(g_pOut, "Release copy %lu\n", (unsigned long)(copy ? IQuimbrel_Release(copy) : 99));
    fprintf(g_pOut, "Release base %lu\n", (unsigned long)IQuimbrel_Release(base));
    fprintf(g_pOut, "Release rule %lu\n", (unsigned long)IQuimbrel_Release(rule));
    fprintf(g_pOut, "Release source %lu\n", (unsigned long)IQuimbrel_Release(s));
    NoteFactory(f, "one buffer");
    /* The factory is released while d is still held, and d is then drawn to and dumped. */
    fprintf(g_pOut, "factory Release %lu\n", (unsigned long)IQuimbrelFactory_Release(f));
    /* A buffer outlives its factory. */
    Note("Nega after the factory", IQuimbrel_Nega(d, 0, 0, 16, 12));
    NotePixels("after the factory", d);
    /* The last release prints the count d's final reference leaves. */
    fprintf(g_pOut, "Release %lu\n", (unsigned long)IQuimbrel_Release(d));
    return 0;
}

int main(int argc, char **argv)
{
    HMODULE dll;
    long mode;
    char results[MAX_PATH];
    int rc;
    /* Exactly three arguments are required, and the mode must be X86 or PMMX. */
    if (argc != 4 || (strcmp(argv[2], "X86") && strcmp(argv[2], "PMMX"))) {
        fprintf(stderr, "usage: cclient DLL X86|PMMX FOLDER\n");
        return 2;
    }
    mode = strcmp(argv[2], "X86") ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86;
    /* The folder is converted to wide text for Path, and 16 characters must stay free for
       "\results.txt" and the picture names. */
    if (!MultiByteToWideChar(CP_ACP, 0, argv[3], -1, g_szFolder, MAX_PATH) || strlen(argv[3]) + 16 > MAX_PATH) {
        fprintf(stderr, "cclient: folder name too long\n");
        return 2;
    }
    strcpy(results, argv[3]);
    strcat(results, "\\results.txt");
    /* Opened in binary mode, so each line ends in the bare newline that fprintf writes. */
    g_pOut = fopen(results, "wb");
    if (!g_pOut) {
        fprintf(stderr, "cclient: cannot write %s\n", results);
        return 1;
    }
    dll = LoadLibraryA(argv[1]);
    /* A DLL without the QUIMBRELFreeBSTR export is rejected, like one that fails to load.
       GetLastError gives the code of whichever step failed. */
    g_pfnFreeBSTR = dll ? (FreeBSTRProc)(void (*)(void))GetProcAddress(dll, "QUIMBRELFreeBSTR") : 0;
    if (!g_pfnFreeBSTR) {
        fprintf(stderr, "cclient: cannot load %s (%lu)\n", argv[1], (unsigned long)GetLastError());
        fclose(g_pOut);
        return 1;
    }
    rc = Run(dll, mode);
    /* The end line records Run's result, which is 1 when a needed object could not be made. */
    fprintf(g_pOut, "end %d\n", rc);
    fclose(g_pOut);
    return rc;
}
