// The header's C face against its C++ one: cclient (built as C89 and as C99)
// calls every method of both interfaces through the COBJMACROS macros and
// writes what each call gave; the same calls made here through the C++
// interfaces must give the same lines, in both DLLs and both kernel classes.
// The sequence below follows cclient.c step for step.
#include "dllfixture.h"
#include "filebytes.h"
#include "tempdir.h"

#include "cclientshared.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <tuple>

namespace {
// The lines of a results file, or of the calls made here.
class Results
{
public:
    // Formats into a 4096-byte buffer, where vsnprintf cuts off anything longer, then appends to
    // the text; a line is often built over several calls, as NoteRows does one pixel per call.
    void Out(const char *format, ...)
    {
        char sz[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(sz, sizeof(sz), format, args);
        va_end(args);
        m_Text += sz;
    }
    std::vector<std::string> Lines() const { return Split(m_Text); }
    // Splits on '\n' alone, so a '\r' before it stays in the line. Text ending in a newline gives
    // no empty last line: "a\nb\n" and "a\nb" both give {"a", "b"}, while "a\n\nb" keeps the empty
    // middle line.
    static std::vector<std::string> Split(const std::string &text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    std::string m_Text;
};

// EnumBuffers callback: lParam carries the Visits of NoteEnum. It notes each buffer's pixel count
// and returns FALSE once count reaches stopAfter. With stopAfter 2, the first visit makes count 1
// and returns TRUE, and the second makes it 2 and returns FALSE.
BOOL CALLBACK Visit(IQuimbrel *p, LONG_PTR lParam)
{
    Visits *v = reinterpret_cast<Visits *>(lParam);
    long pixels = 0;
    p->GetPixels(&pixels);
    // Only the first 16 counts are kept, but count goes on rising, so the line NoteEnum writes
    // still shows every visit.
    if (v->count < 16)
        v->pixels[v->count] = pixels;
    ++v->count;
    return v->count < v->stopAfter;
}

// cclient's calls through the C++ interfaces, written to the same lines.
class Calls
{
public:
    // Each char of folder becomes one wchar_t. m_Dll is held by reference, so the QuimbrelDll must
    // outlive this object.
    Calls(const QuimbrelDll &dll, const std::string &folder) : m_Dll(dll), m_Folder(folder.begin(), folder.end()) {}
    std::vector<std::string> Lines() const { return m_Out.Lines(); }
    int Run(long mode);

private:
    // Writes the HRESULT as eight hex digits, so S_OK prints as 00000000.
    void Note(const char *what, HRESULT hr) { m_Out.Out("%s %08lX\n", what, (unsigned long)hr); }
    // The value is written even when the call failed, so whatever the method leaves in its out
    // parameter on failure is compared too.
    void NoteValue(const char *what, HRESULT hr, const long *value)
    {
        m_Out.Out("%s %08lX %ld\n", what, (unsigned long)hr, *value);
    }
    // One line per row, reading pixel (x, y) at y * width + x, which treats rows as width packed
    // DWORDs from the top.
    void NoteRows(const char *what, const DWORD *pixels, long width, long height)
    {
        for (long y = 0; y < height; ++y) {
            m_Out.Out("%s row %ld:", what, y);
            for (long x = 0; x < width; ++x)
                m_Out.Out(" %08lX", (unsigned long)pixels[y * width + x]);
            m_Out.Out("\n");
        }
    }
    // A null buffer gives a "no buffer" line, and a buffer whose GetBits gives 0 gets its size
    // line but no rows, so both sides still write the same number of lines.
    void NotePixels(const char *what, IQuimbrel *p)
    {
        if (!p) {
            m_Out.Out("%s no buffer\n", what);
            return;
        }
        long width = 0, height = 0;
        LONG_PTR bits = 0;
        p->GetWidth(&width);
        p->GetHeight(&height);
        p->GetBits(&bits);
        m_Out.Out("%s %ld x %ld\n", what, width, height);
        if (bits)
            NoteRows(what, reinterpret_cast<const DWORD *>(bits), width, height);
    }
    // Writes each row through GetScanLine, not from the bits, so the row layout is taken from the
    // buffer. It stops at the first row that fails, and rows after it keep their pixels.
    void Fill(IQuimbrel *p, unsigned long seed)
    {
        long width = 0, height = 0;
        p->GetWidth(&width);
        p->GetHeight(&height);
        for (long y = 0; y < height; ++y) {
            LONG_PTR row = 0;
            if (FAILED(p->GetScanLine(y, &row)))
                return;
            for (long x = 0; x < width; ++x)
                reinterpret_cast<DWORD *>(row)[x] = Pattern(seed, x, y);
        }
    }
    std::wstring PathOf(const wchar_t *name) const { return m_Folder + L"\\" + name; }
    // The caller owns the BSTR and frees it with SysFreeString.
    BSTR Path(const wchar_t *name) const { return SysAllocString(PathOf(name).c_str()); }
    void NoteEnum(IQuimbrelFactory *f, int stopAfter)
    {
        Visits v = {};
        v.stopAfter = stopAfter;
        // Visit goes in as the LONG_PTR * the interface's parameter takes, and the address of v
        // rides in lParam.
        HRESULT hr = f->EnumBuffers(reinterpret_cast<LONG_PTR *>(Visit), reinterpret_cast<LONG_PTR>(&v));
        m_Out.Out("EnumBuffers %08lX %d:", (unsigned long)hr, v.count);
        for (int i = 0; i < v.count && i < 16; ++i)
            m_Out.Out(" %ld", v.pixels[i]);
        m_Out.Out("\n");
    }
    void NoteFactory(IQuimbrelFactory *f, const char *when)
    {
        // -1 stays when a call does not write its out parameter, which makes an untouched value
        // show up in the line.
        long count = -1, use = -1;
        HRESULT hr = f->GetBufferCount(&count);
        m_Out.Out("%s GetBufferCount %08lX %ld\n", when, (unsigned long)hr, count);
        hr = f->GetUseSysMem(&use);
        m_Out.Out("%s GetUseSysMem %08lX %ld\n", when, (unsigned long)hr, use);
    }
    // With no name, only whether a BSTR came back is written. With a name, it must equal, ignoring
    // case, the full path GetFullPathNameW makes of folder\name. The BSTR is freed through the
    // loaded library's FreeBSTR.
    void NoteFileName(const char *what, IQuimbrel *p, const wchar_t *name)
    {
        BSTR got = 0;
        HRESULT hr = p->GetFileName(&got);
        const char *says = got ? "a name" : "none";
        if (name) {
            wchar_t full[MAX_PATH];
            bool same = GetFullPathNameW(PathOf(name).c_str(), MAX_PATH, full, 0) && got && !lstrcmpiW(got, full);
            says = same ? "the full path" : "another name";
        }
        m_Out.Out("%s GetFileName %08lX %s\n", what, (unsigned long)hr, says);
        m_Dll.FreeBSTR(&got);
    }
    IQuimbrelFactory *Factory(long mode);
    void NoteInterfaces(IQuimbrel *d);
    void NoteMeasures(IQuimbrel *p);
    void NoteGdi(IQuimbrel *d);
    void Draw(IQuimbrel *d, IQuimbrel *base, IQuimbrel *s, IQuimbrel *rule);
    void SaveAndLoad(IQuimbrelFactory *f, IQuimbrel *d);
    void FromResources(IQuimbrelFactory *f);

    const QuimbrelDll &m_Dll;
    std::wstring m_Folder;
    Results m_Out;
};

// Takes the class object, makes the factory and releases the class object, which the factory does
// not need once made. It then writes the outcome of CreateBuffer before any Initialize, of an
// unknown mode 0x7, of the mode asked for and of a second Initialize. Returns null, after the
// lines written so far, where either object is not handed out.
IQuimbrelFactory *Calls::Factory(long mode)
{
    IClassFactory *cf = nullptr;
    Note("DllGetClassObject", m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, (void **)&cf));
    if (!cf)
        return nullptr;
    IQuimbrelFactory *f = nullptr;
    Note("CreateInstance", cf->CreateInstance(nullptr, IID_IQuimbrelFactory, (void **)&f));
    cf->Release();
    if (!f)
        return nullptr;

    // Starts the out pointer at 1 so Handed can tell an untouched pointer from one set to null.
    IQuimbrel *none = reinterpret_cast<IQuimbrel *>(1);
    HRESULT hr = f->CreateBuffer(4, 4, 0, 0, &none);
    m_Out.Out("CreateBuffer before Initialize %08lX %s\n", (unsigned long)hr, Handed(none));
    Note("Initialize unknown mode", f->Initialize((QUIMBRELCREATEMODE)0x7));
    Note("Initialize", f->Initialize((QUIMBRELCREATEMODE)mode));
    Note("Initialize again", f->Initialize(QUIMBRELCREATE_AUTO));

    IUnknown *unk = nullptr;
    hr = f->QueryInterface(IID_IUnknown, (void **)&unk);
    // Compares against f seen as IUnknown, so "itself" means the same identity pointer.
    m_Out.Out("factory QueryInterface IUnknown %08lX %s\n", (unsigned long)hr,
              unk == static_cast<IUnknown *>(f) ? "itself" : "another");
    if (unk)
        unk->Release();
    none = reinterpret_cast<IQuimbrel *>(1);
    hr = f->QueryInterface(IID_IQuimbrel, (void **)&none);
    m_Out.Out("factory QueryInterface IQuimbrel %08lX %s\n", (unsigned long)hr, Handed(none));
    // AddRef and Release are written one after the other, so the reference count at this point is
    // compared as well.
    m_Out.Out("factory AddRef %lu\n", (unsigned long)f->AddRef());
    m_Out.Out("factory Release %lu\n", (unsigned long)f->Release());
    // Returns with the reference CreateInstance gave; Run releases it near its end.
    return f;
}

void Calls::NoteInterfaces(IQuimbrel *d)
{
    IUnknown *unk = nullptr;
    HRESULT hr = d->QueryInterface(IID_IUnknown, (void **)&unk);
    m_Out.Out("QueryInterface IUnknown %08lX %s\n", (unsigned long)hr,
              unk == static_cast<IUnknown *>(d) ? "itself" : "another");
    if (unk)
        unk->Release();
    IQuimbrel *q = nullptr;
    hr = d->QueryInterface(IID_IQuimbrel, (void **)&q);
    m_Out.Out("QueryInterface IQuimbrel %08lX %s\n", (unsigned long)hr, q == d ? "itself" : "another");
    if (q)
        q->Release();
    // Starts at 1 so the line shows whether a query for the wrong interface wrote null, left the
    // pointer alone, or gave an object.
    IQuimbrelFactory *wrong = reinterpret_cast<IQuimbrelFactory *>(1);
    hr = d->QueryInterface(IID_IQuimbrelFactory, (void **)&wrong);
    m_Out.Out("QueryInterface IQuimbrelFactory %08lX %s\n", (unsigned long)hr, Handed(wrong));
    m_Out.Out("AddRef %lu\n", (unsigned long)d->AddRef());
    m_Out.Out("Release %lu\n", (unsigned long)d->Release());
}

void Calls::NoteMeasures(IQuimbrel *p)
{
    // -1 in each field makes a GetSize that writes nothing show in the size line.
    SIZE size = { -1, -1 };
    Note("GetSize", p->GetSize(&size));
    m_Out.Out("size %ld %ld\n", size.cx, size.cy);
    long width = 0, height = 0, pixels = 0, image = 0, key = 0;
    NoteValue("GetWidth", p->GetWidth(&width), &width);
    NoteValue("GetHeight", p->GetHeight(&height), &height);
    NoteValue("GetPixels", p->GetPixels(&pixels), &pixels);
    NoteValue("GetSizeImage", p->GetSizeImage(&image), &image);
    NoteValue("GetColorKey", p->GetColorKey(&key), &key);
    RECT clip = { -1, -1, -1, -1 };
    Note("GetClipRect", p->GetClipRect(&clip));
    m_Out.Out("clip %ld %ld %ld %ld\n", clip.left, clip.top, clip.right, clip.bottom);

    LONG_PTR bits = 0, row0 = 0, rows = 0, row = 0;
    Note("GetBits", p->GetBits(&bits));
    Note("GetScanLine 0", p->GetScanLine(0, &row0));
    Note("GetScanLineBuffer", p->GetScanLineBuffer(&rows));
    // Every row pointer, from GetScanLineBuffer and from GetScanLine, must be bits + y * width *
    // 4: top-down rows of 4-byte pixels with no padding. For width 16, row 2 must be at bits +
    // 128. If GetScanLineBuffer gives 0 the loop is skipped, and only bits == row0 decides.
    bool rowsAgree = true;
    for (long y = 0; y < height && rows; ++y) {
        HRESULT hr = p->GetScanLine(y, &row);
        if (FAILED(hr) || reinterpret_cast<LONG_PTR *>(rows)[y] != row || row != bits + y * width * 4)
            rowsAgree = false;
    }
    m_Out.Out("rows %s\n", bits && bits == row0 && rowsAgree ? "top down from the bits" : "elsewhere");
    row = 0;
    // height is one past the last row; the HRESULT for it is compared, and the row pointer is not.
    Note("GetScanLine past the bottom", p->GetScanLine(height, &row));
}

void Calls::NoteGdi(IQuimbrel *d)
{
    LONG_PTR dc = 0, bitmap = 0, bits = 0;
    Note("GetDC", d->GetDC(&dc));
    // GetObjectType on the handle tells whether GetDC gave a memory DC.
    m_Out.Out("dc %s\n", dc && GetObjectType(reinterpret_cast<HGDIOBJ>(dc)) == OBJ_MEMDC ? "a memory DC" : "another");
    Note("GetBitmap", d->GetBitmap(&bitmap));
    d->GetBits(&bits);
    BITMAP bm = {};
    // If GetBitmap gave no bitmap, GetObjectW fails, bm stays zeroed and the line reads 0 x 0, 0
    // bits, elsewhere.
    GetObjectW(reinterpret_cast<HGDIOBJ>(bitmap), sizeof(bm), &bm);
    m_Out.Out("bitmap %ld x %ld, %d bits, %s\n", (long)bm.bmWidth, (long)bm.bmHeight, (int)bm.bmBitsPixel,
              bm.bmBits && reinterpret_cast<LONG_PTR>(bm.bmBits) == bits ? "over the buffer's pixels" : "elsewhere");
    // WHITENESS over a 3 x 2 block at the top left goes through the buffer's own DC. GdiFlush
    // makes batched GDI work reach the pixels before NotePixels reads them.
    PatBlt(reinterpret_cast<HDC>(dc), 0, 0, 3, 2, WHITENESS);
    GdiFlush();
    NotePixels("PatBlt through GetDC", d);

    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 20;
    // A negative height makes a top-down DIB, so pixels[0] is the top row, which is the order
    // NoteRows reads.
    bi.bmiHeader.biHeight = -14;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *pixels = nullptr;
    HBITMAP dib = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &pixels, 0, 0);
    HDC target = CreateCompatibleDC(0);
    if (!dib || !pixels || !target) {
        m_Out.Out("no DIB section to draw to\n");
        return;
    }
    // The DIB is selected in and the old bitmap restored before DeleteDC and DeleteObject, because
    // GDI cannot delete a bitmap that is still selected into a DC.
    HGDIOBJ old = SelectObject(target, dib);
    // Fills all 20 * 14 pixels with one known value, so the rows after Draw show which pixels Draw
    // wrote.
    for (long i = 0; i < 20 * 14; ++i)
        static_cast<DWORD *>(pixels)[i] = 0x11223344;
    Note("Draw", d->Draw(reinterpret_cast<LONG_PTR>(target)));
    GdiFlush();
    NoteRows("Draw", static_cast<const DWORD *>(pixels), 20, 14);
    SelectObject(target, old);
    DeleteDC(target);
    DeleteObject(dib);
}

void Calls::Draw(IQuimbrel *d, IQuimbrel *base, IQuimbrel *s, IQuimbrel *rule)
{
    const BYTE alpha = 0xA0;
    const long angle = 45, tint = (long)QUIMBRELCOLOR_SEPIA;
    const short phase = 0x5A00;
    // The same destination size, with its negative height, the same source point and the same
    // source size go to every call of the Blt family below.
    SIZE dstSize = { 11, -7 }, srcSize = { 7, 6 };
    POINT srcPt = { 1, 0 }, center = { 7, 5 };
// Each step first copies base back over the whole of d, so every call starts from the same pixels
// and its rows show only its own effect. do { } while (0) makes the macro a single statement.
#define STEP(what, call) \
    do { \
        d->Blt(base, 0, 0, nullptr, nullptr, nullptr); \
        Note(what, d->call); \
        NotePixels(what, d); \
    } while (0)
    STEP("Blt", Blt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("Blt whole", Blt(s, -3, 4, nullptr, nullptr, nullptr));
    STEP("ColorKeyBlt", ColorKeyBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaBlendBlt", AlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("ColorKeyAlphaBlendBlt", ColorKeyAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AddBlendBlt", AddBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AddAlphaBlendBlt", AddAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("SubBlendBlt", SubBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("SubAlphaBlendBlt", SubAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AlphaChannelBlt", AlphaChannelBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaChannelAlphaBlendBlt", AlphaChannelAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));
    STEP("AlphaChannelMaskBlt", AlphaChannelMaskBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaChannelMaskAlphaBlendBlt", AlphaChannelMaskAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha));

    STEP("RotateBlt", RotateBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateBlt about the middle", RotateBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, -100, nullptr));
    STEP("RotateColorKeyBlt", RotateColorKeyBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaBlendBlt", RotateAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateColorKeyAlphaBlendBlt",
         RotateColorKeyAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAddBlendBlt", RotateAddBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAddAlphaBlendBlt", RotateAddAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateSubBlendBlt", RotateSubBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateSubAlphaBlendBlt", RotateSubAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAlphaChannelBlt", RotateAlphaChannelBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaChannelAlphaBlendBlt",
         RotateAlphaChannelAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));
    STEP("RotateAlphaChannelMaskBlt", RotateAlphaChannelMaskBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, angle, &center));
    STEP("RotateAlphaChannelMaskAlphaBlendBlt",
         RotateAlphaChannelMaskAlphaBlendBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, alpha, angle, &center));

    STEP("UniversalTransBlt",
         UniversalTransBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, rule, phase, 48, QUIMBRELRULE_MIRRORLEFTRIGHT));
    STEP("UniversalTransColorKeyBlt",
         UniversalTransColorKeyBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, rule, phase, 48, QUIMBRELRULE_MIRRORUPDOWN));
    STEP("UniversalTransAlphaChannelBlt",
         UniversalTransAlphaChannelBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, rule, phase, 0, QUIMBRELRULE_DEFAULT));
    // s is 8 x 6 while d is 16 x 12, so here the rule buffer is smaller than the destination.
    STEP("UniversalTransBlt of a rule of another size",
         UniversalTransBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, s, phase, 48, QUIMBRELRULE_DEFAULT));

    STEP("RGBToAlphaBlt", RGBToAlphaBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("RToAlphaBlt", RToAlphaBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("GToAlphaBlt", GToAlphaBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("BToAlphaBlt", BToAlphaBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("AlphaToAlphaBlt", AlphaToAlphaBlt(s, 2, 1, &dstSize, &srcPt, &srcSize));
    STEP("ColorKeyToColorBlt", ColorKeyToColorBlt(s, 2, 1, &dstSize, &srcPt, &srcSize, 0x7F00FF80));
    // A null source; the HRESULT and the unchanged or changed pixels are compared.
    STEP("Blt without a source", Blt(nullptr, 2, 1, &dstSize, &srcPt, &srcSize));

    STEP("Rectangle", Rectangle(2, 3, 9, -5, 0xFF3060C0));
    STEP("RectangleAlpha", RectangleAlpha(2, 3, 9, 5, (long)0x80C04020));
    STEP("RectangleAdd", RectangleAdd(2, 3, 9, 5, (long)0x80C04020));
    STEP("RectangleSub", RectangleSub(2, 3, 9, 5, (long)0xFF102030));
    STEP("Line", Line(0, 11, 15, 2, (long)0xFFFFFFFF));
    STEP("LineAlpha", LineAlpha(15, 0, 1, 9, (long)0x80C04020));
    STEP("LineAdd", LineAdd(3, 0, 3, 11, (long)0x80C04020));
    STEP("LineSub", LineSub(0, 6, 15, 6, (long)0xFF102030));
    STEP("Ellipse", Ellipse(8, 6, 5, 3, (long)0xFF3060C0));
    STEP("EllipseAlpha", EllipseAlpha(8, 6, 9, 4, (long)0x80C04020));
    STEP("EllipseAdd", EllipseAdd(2, 2, 4, 6, (long)0x80C04020));
    STEP("EllipseSub", EllipseSub(14, 10, 6, 5, (long)0xFF102030));
    STEP("Nega", Nega(1, 2, 10, 8));
    STEP("Mono", Mono(1, 2, 10, 8, 200));
    STEP("Sepia", Sepia(1, 2, 10, 8, 180, tint));
    STEP("Bright", Bright(1, 2, 10, 8, 40));
    STEP("Bright darker", Bright(0, 0, 16, 12, -70));
    STEP("Mosaic", Mosaic(0, 0, 16, 12, 3, 2));
    STEP("Clear", Clear((long)0x12345678));
#undef STEP

    // Draw's last STEP left the Clear result, so d is restored from base before the pixel calls.
    d->Blt(base, 0, 0, nullptr, nullptr, nullptr);
    long color = 0;
    Note("SetPixel", d->SetPixel(5, 5, (long)0x89ABCDEF));
    NoteValue("GetPixel", d->GetPixel(5, 5, &color), &color);
    // (0, 0) and (15, 11) lie outside the area SetClipArea(1, 1, 14, 10) gave in Run. color is
    // reset to 0 so a GetPixel that writes nothing shows 0.
    Note("SetPixel outside the clip", d->SetPixel(0, 0, 0));
    color = 0;
    NoteValue("GetPixel outside the clip", d->GetPixel(15, 11, &color), &color);
    NotePixels("SetPixel", d);

    RECT clip = { 4, 3, 9, 12 };
    Note("SetClipRect", d->SetClipRect(&clip));
    // Zeroes clip so the line shows what the buffer reports back, not the values just passed in.
    clip = RECT();
    Note("GetClipRect", d->GetClipRect(&clip));
    m_Out.Out("clip %ld %ld %ld %ld\n", clip.left, clip.top, clip.right, clip.bottom);
    // The rectangle covers the whole 16 x 12 buffer, so any pixel that changes lies inside the
    // clip just set.
    Note("Clear inside SetClipRect", d->Rectangle(0, 0, 16, 12, 0));
    NotePixels("SetClipRect", d);
    // The area starts at x 16, the right edge of the 16-wide buffer. The next call puts back the
    // area Run set, so the steps after Draw work under it.
    Note("SetClipArea outside", d->SetClipArea(16, 0, 4, 4));
    Note("SetClipArea", d->SetClipArea(1, 1, 14, 10));
}

void Calls::SaveAndLoad(IQuimbrelFactory *f, IQuimbrel *d)
{
    // Four names but only three save infos: d.png, d.tga and d.jpg come from SaveAsFileEx, and
    // d.bmp from SaveAsFile below. All four are loaded back in the loop.
    const wchar_t *const kNames[] = { L"d.png", L"d.tga", L"d.jpg", L"d.bmp" };
    QUIMBRELSAVEPICINFO info[3] = {
        { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, 0, 0 },
        { QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, 0, 0 },
        { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 1, 90 },
    };
    for (int i = 0; i < 3; ++i) {
        BSTR path = Path(kNames[i]);
        long size = -1;
        NoteValue("SaveAsFileEx", d->SaveAsFileEx(path, &info[i], &size), &size);
        SysFreeString(path);
    }
    BSTR path = Path(L"d.bmp");
    Note("SaveAsFile", d->SaveAsFile(path));
    SysFreeString(path);
    path = Path(L"d.xyz");
    Note("SaveAsFile of an unknown extension", d->SaveAsFile(path));
    SysFreeString(path);
    NoteFileName("made", d, nullptr);

    // Each saved file is loaded, measured, dumped and its file name checked; a file that gives no
    // buffer adds no lines beyond its HRESULT.
    for (const wchar_t *name : kNames) {
        path = Path(name);
        IQuimbrel *p = nullptr;
        Note("CreateBufferFromFile", f->CreateBufferFromFile(path, 0, nullptr, 0x00ABCDEF, 0, &p));
        SysFreeString(path);
        if (!p)
            continue;
        NoteMeasures(p);
        NotePixels("loaded", p);
        NoteFileName("loaded", p, name);
        m_Out.Out("Release %lu\n", (unsigned long)p->Release());
    }
    path = Path(L"missing.png");
    IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
    Note("CreateBufferFromFile of a missing file", f->CreateBufferFromFile(path, 0, nullptr, 0, 0, &p));
    m_Out.Out("%s\n", Handed(p));
    SysFreeString(path);

    // static keeps the 8 KiB off the stack. ReadFolderFile reads at most size bytes, so a larger
    // file is cut short.
    static BYTE bytes[8192];
    memcpy(bytes, "JUNK", 4);
    long n = ReadFolderFile(m_Folder.c_str(), L"d.bmp", bytes + 4, (long)sizeof(bytes) - 4);
    m_Out.Out("d.bmp %ld bytes\n", n);
    // Writes "JUNK" followed by the n bytes of d.bmp; if nothing was read, d.bin holds only
    // "JUNK". Loading at offset 4 then starts at the bitmap's first byte.
    WriteFolderFile(m_Folder.c_str(), L"d.bin", bytes, n + 4);
    path = Path(L"d.bin");
    p = nullptr;
    Note("CreateBufferFromFile at an offset", f->CreateBufferFromFile(path, 4, nullptr, 0, 0, &p));
    SysFreeString(path);
    NotePixels("at an offset", p);
    if (p)
        p->Release();

    // Reads into the start of bytes, so "JUNK" is overwritten and bytes holds the first n bytes of
    // d.tga.
    n = ReadFolderFile(m_Folder.c_str(), L"d.tga", bytes, (long)sizeof(bytes));
    p = nullptr;
    Note("CreateBufferFromMemory", f->CreateBufferFromMemory(bytes, n, nullptr, 0x00FEDCBA, 0, &p));
    NotePixels("from memory", p);
    if (p) {
        NoteFileName("from memory", p, nullptr);
        p->Release();
    }
    p = reinterpret_cast<IQuimbrel *>(1);
    // The first 10 bytes of the same TGA data; the sentinel shows what the out pointer became.
    Note("CreateBufferFromMemory of too few bytes", f->CreateBufferFromMemory(bytes, 10, nullptr, 0, 0, &p));
    m_Out.Out("%s\n", Handed(p));
}

void Calls::FromResources(IQuimbrelFactory *f)
{
    // The running test executable's own module, so the ids are looked up among its resources.
    const LONG_PTR module = reinterpret_cast<LONG_PTR>(GetModuleHandleW(nullptr));
    IQuimbrel *p = nullptr;
    Note("CreateBufferFromResource 101", f->CreateBufferFromResource(module, 101, 0x00ABCDEF, 0, &p));
    NotePixels("resource 101", p);
    if (p)
        p->Release();
    p = nullptr;
    // A named resource goes in as the address of its wide string, cast to LONG_PTR.
    Note("CreateBufferFromResource PICTURE8",
         f->CreateBufferFromResource(module, reinterpret_cast<LONG_PTR>(L"PICTURE8"), 0, 0, &p));
    NotePixels("resource PICTURE8", p);
    if (p)
        p->Release();
    p = reinterpret_cast<IQuimbrel *>(1);
    Note("CreateBufferFromResource 999", f->CreateBufferFromResource(module, 999, 0, 0, &p));
    m_Out.Out("%s\n", Handed(p));
}

// Makes the same calls in the same order as cclient.c. Returns 1 where a needed object is not
// handed out, after the lines so far, and 0 at the end.
int Calls::Run(long mode)
{
    IQuimbrelFactory *f = Factory(mode);
    if (!f)
        return 1;
    IQuimbrel *none = reinterpret_cast<IQuimbrel *>(1);
    HRESULT hr = f->CreateBuffer(0, 12, 0, 0, &none);
    m_Out.Out("CreateBuffer of width 0 %08lX %s\n", (unsigned long)hr, Handed(none));
    IQuimbrel *d = nullptr, *s = nullptr, *rule = nullptr, *base = nullptr, *copy = nullptr;
    // d and rule are 16 x 12 and s is 8 x 6. The seeds 1, 2 and 3 in the Fill calls below give
    // each buffer its own Pattern.
    Note("CreateBuffer", f->CreateBuffer(16, 12, (long)QUIMBRELCOLOR_GRAY, 0, &d));
    Note("CreateBuffer source", f->CreateBuffer(8, 6, 0, 0, &s));
    Note("CreateBuffer rule", f->CreateBuffer(16, 12, 0, 0, &rule));
    if (!d || !s || !rule)
        return 1;
    NotePixels("made", d);
    NoteMeasures(d);
    NoteInterfaces(d);

    Fill(d, 1);
    Fill(s, 2);
    Fill(rule, 3);
    long key = 0;
    Note("SetColorKey", s->SetColorKey((long)0x5500AA00));
    NoteValue("GetColorKey", s->GetColorKey(&key), &key);
    // Two pixels equal the key set just above, and (6, 4) differs from it only in the lowest bit,
    // so the key-driven calls below meet both near and exact matches.
    s->SetPixel(2, 1, (long)0x5500AA00);
    s->SetPixel(5, 3, (long)0x5500AA00);
    s->SetPixel(6, 4, (long)0x5500AA01);
    NotePixels("source", s);
    // base is taken after Fill, so every STEP in Draw restores d to these pixels.
    Note("DuplicateBuffer", f->DuplicateBuffer(d, &base));
    if (!base)
        return 1;
    NotePixels("duplicate", base);
    NoteFactory(f, "four buffers");
    // 99 lets EnumBuffers visit every buffer; 2 makes Visit return FALSE on the second.
    NoteEnum(f, 99);
    NoteEnum(f, 2);

    Note("SetClipArea", d->SetClipArea(1, 1, 14, 10));
    NoteMeasures(d);
    Draw(d, base, s, rule);

    Note("DuplicateBuffer source", f->DuplicateBuffer(s, &copy));
    if (copy) {
        NoteMeasures(copy);
        Note("ColorKeyToAlpha", copy->ColorKeyToAlpha());
        NotePixels("ColorKeyToAlpha", copy);
    }

    d->Blt(base, 0, 0, nullptr, nullptr, nullptr);
    SaveAndLoad(f, d);
    FromResources(f);
    NoteGdi(d);

    NoteFactory(f, "five buffers");
    // 99 stands in when there is no copy, so both sides still write this line.
    m_Out.Out("Release copy %lu\n", (unsigned long)(copy ? copy->Release() : 99));
    m_Out.Out("Release base %lu\n", (unsigned long)base->Release());
    m_Out.Out("Release rule %lu\n", (unsigned long)rule->Release());
    m_Out.Out("Release source %lu\n", (unsigned long)s->Release());
    NoteFactory(f, "one buffer");
    m_Out.Out("factory Release %lu\n", (unsigned long)f->Release());
    // d is still held after the factory's last reference is released; the result of using it then,
    // and its pixels, are compared too.
    Note("Nega after the factory", d->Nega(0, 0, 16, 12));
    NotePixels("after the factory", d);
    m_Out.Out("Release %lu\n", (unsigned long)d->Release());
    return 0;
}

// Cuts the running executable's path after its last slash or backslash and appends file. With no
// separator, find_last_of gives npos, npos + 1 is 0, and only file is left.
std::string Beside(const char *file)
{
    char sz[MAX_PATH];
    GetModuleFileNameA(0, sz, MAX_PATH);
    std::string path(sz);
    return path.erase(path.find_last_of("\\/") + 1) + file;
}

// Runs a program beside this one with the arguments given; its exit code,
// or a text of why it did not end.
std::string RunBeside(const char *program, const std::string &arguments, DWORD *exitCode)
{
    // The command line begins with the program name, so the child gets it as its first argument.
    // &command[0] gives CreateProcessA the writable buffer it needs.
    std::string command = std::string(program) + " " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(Beside(program).c_str(), &command[0], 0, 0, FALSE, 0, 0, 0, &si, &pi))
        return "not started: " + std::to_string(GetLastError());
    CloseHandle(pi.hThread);
    std::string why;
    // 120000 ms. On timeout the child is ended with code 99, exitCode is left as the caller set
    // it, and the text says why; after a normal end the text is empty.
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        why = "did not end within two minutes";
    } else
        GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    return why;
}

// (DLL file name, mode case, cclient executable name).
typedef std::tuple<const char *, ModeCase, const char *> CClientParam;
}

namespace {

// The DLL name up to its first '.', the mode's name and the program up to its first '.': "a.dll",
// a mode named m and "cclient_c89.exe" give "a_m_cclient_c89".
std::string CClientName(const testing::TestParamInfo<CClientParam> &info)
{
    const std::string dll = std::get<0>(info.param), program = std::get<2>(info.param);
    return dll.substr(0, dll.find('.')) + "_" + std::get<1>(info.param).name + "_"
           + program.substr(0, program.find('.'));
}
}

class CClient : public testing::TestWithParam<CClientParam>
{
};

TEST_P(CClient, SameResultsAsFromCpp)
{
    const char *dll = std::get<0>(GetParam());
    const ModeCase mode = std::get<1>(GetParam());
    const char *program = std::get<2>(GetParam());

    // Separate folders, so the files one side saves are never the ones the other side loads.
    TempDir cFolder("cclient_c"), cppFolder("cclient_cpp");
    DWORD exitCode = 99;
    std::string why = RunBeside(program, std::string(dll) + " " + mode.name + " " + cFolder.Path(), &exitCode);
    ASSERT_EQ("", why) << program;
    EXPECT_EQ(0u, exitCode) << program << " " << dll << " " << mode.name;
    const std::vector<std::string> got = Results::Split(FileBytes(cFolder.File("results.txt")));

    QuimbrelDll lib;
    ASSERT_TRUE(lib.Load(dll)) << dll << ": " << GetLastError();
    Calls calls(lib, cppFolder.Path());
    const int rc = calls.Run(mode.mode);
    // The lines are plain text held by calls, so the library can be freed before they are
    // compared.
    FreeLibrary(lib.hModule);
    std::vector<std::string> expected = calls.Lines();
    // The C results must end with a matching "end 0" line, or the line counts and that line
    // differ.
    expected.push_back("end " + std::to_string(rc));
    // Checked after FreeLibrary, so the library is freed even when the calls stop early.
    ASSERT_EQ(0, rc) << "the calls from C++ ended early";

    // The first lines that differ, each with its number.
    int shown = 0;
    // Compares line by line up to the shorter list and reports at most five differing lines; a
    // length difference is reported below.
    for (size_t i = 0; i < expected.size() && i < got.size() && shown < 5; ++i) {
        if (expected[i] != got[i]) {
            ADD_FAILURE() << "line " << i + 1 << "\nfrom C++: " << expected[i] << "\nfrom C:   " << got[i];
            ++shown;
        }
    }
    EXPECT_EQ(expected.size(), got.size()) << "lines; the last from C: " << (got.empty() ? "(none)" : got.back());
}

// A method added to the interfaces is added to cclient too: each macro the
// generated header defines is called there.
TEST(CClientSource, CallsEveryMacroOfBothInterfaces)
{
    const std::string header = FileBytes(QUIMBREL_GENERATED_HEADER), source = FileBytes(QUIMBREL_CCLIENT_SOURCE);
    ASSERT_FALSE(header.empty()) << QUIMBREL_GENERATED_HEADER;
    ASSERT_FALSE(source.empty()) << QUIMBREL_CCLIENT_SOURCE;
    std::vector<std::string> macros, missing;
    for (const std::string &line : Results::Split(header)) {
        // A line matches at most one prefix: "IQuimbrel_" and "IQuimbrelF" differ at their tenth
        // character.
        for (const char *prefix : { "#define IQuimbrelFactory_", "#define IQuimbrel_" }) {
            if (line.compare(0, strlen(prefix), prefix) == 0) {
                // Skips the 8 characters of "#define " and stops at '(', so "#define
                // IQuimbrel_Bright(" gives IQuimbrel_Bright. A line with no '(' keeps the rest of
                // the line.
                const std::string name = line.substr(8, line.find('(') - 8);
                macros.push_back(name);
                // Any occurrence of the name with '(' in the C source counts, a comment included.
                if (source.find(name + "(") == std::string::npos)
                    missing.push_back(name);
            }
        }
    }
    // Three known macros must be among those found, so a header whose lines no longer match the
    // prefixes fails here instead of passing with nothing checked.
    for (const char *name : { "IQuimbrelFactory_QueryInterface", "IQuimbrel_Release", "IQuimbrel_Bright" })
        EXPECT_NE(macros.end(), std::find(macros.begin(), macros.end(), name)) << name << " among the header's macros";
    std::string list;
    for (const std::string &name : missing)
        list += " " + name;
    EXPECT_TRUE(missing.empty()) << "not called by cclient.c:" << list;
}

// Every combination of DLL build, mode and cclient build is one test, named by CClientName.
INSTANTIATE_TEST_SUITE_P(Builds, CClient,
                         testing::Combine(testing::ValuesIn(kBuilds), testing::ValuesIn(kModes),
                                          testing::Values("cclient_c89.exe", "cclient_c99.exe")),
                         CClientName);
