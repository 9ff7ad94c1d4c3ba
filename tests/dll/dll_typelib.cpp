// The type library inside the built DLLs, read back by the system's own
// type-library reader. Run with a Japanese locale: the method help strings
// are stored in code page 932.
#include "dllfixture.h"

#include <vector>

namespace {
// {5A1C7E20-3B94-4D6F-8E21-6C0F9A3B7D45}
const GUID kLibId = { 0x5A1C7E20, 0x3B94, 0x4D6F, { 0x8E, 0x21, 0x6C, 0x0F, 0x9A, 0x3B, 0x7D, 0x45 } };

// Converts a wide string to UTF-8 so test expectations can be written as plain narrow literals and
// printed by gtest on failure.
std::string Narrow(const wchar_t *w)
{
    // A null BSTR becomes the literal "(null)", which the tests compare against to mean "no name",
    // "no help string" or "no help file".
    if (!w)
        return "(null)";
    // The buffer bounds every converted string at 1024 bytes, terminator included.
    char sz[1024];
    // Length -1 converts through the terminator; a result that does not fit the buffer fails here
    // and comes back as "(bad)", so no test can match it by accident.
    if (!WideCharToMultiByte(CP_UTF8, 0, w, -1, sz, sizeof(sz), 0, 0))
        return "(bad)";
    return sz;
}

// Name and help string of a type (index -1: the library) or a member.
struct Doc
{
    // Each holds the Narrow result, so a missing name or help string reads as "(null)".
    std::string name, help;
};

// The GetDocumentation result is not checked: on failure both BSTRs stay null and both fields read
// "(null)", which an expectation of a real name then rejects. Pass MEMBERID_NIL for the type
// itself or a member's memid for that member.
Doc DocOf(ITypeInfo *ti, MEMBERID id)
{
    BSTR name = 0, help = 0;
    ti->GetDocumentation(id, &name, &help, 0, 0);
    Doc d = { Narrow(name), Narrow(help) };
    SysFreeString(name);
    SysFreeString(help);
    return d;
}

// Resolves a reference to another type (a base interface, an enum or record used as a field or
// parameter type) and gives that type's own name. If the reference cannot be followed, the result
// is "(no type)".
std::string RefName(ITypeInfo *ti, HREFTYPE ref)
{
    ITypeInfo *target = 0;
    if (FAILED(ti->GetRefTypeInfo(ref, &target)))
        return "(no type)";
    // The referenced type's name is taken with MEMBERID_NIL. The target is released right after,
    // so no reference outlives the call.
    std::string name = DocOf(target, MEMBERID_NIL).name;
    target->Release();
    return name;
}

// "I4", "UI1", "POINT*", "IQuimbrel**" and the like.
std::string TypeName(ITypeInfo *ti, const TYPEDESC &t)
{
    // Pointers recurse and append one star per level. For example, VT_PTR to VT_PTR to a
    // user-defined IQuimbrel gives "IQuimbrel*" and then "IQuimbrel**". Any kind not listed
    // becomes "VT" plus its number, so a mismatch shows the actual variant type in the failure
    // message.
    switch (t.vt) {
    case VT_PTR: return TypeName(ti, *t.lptdesc) + "*";
    case VT_USERDEFINED: return RefName(ti, t.hreftype);
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_I8: return "I8";
    case VT_UI1: return "UI1";
    case VT_BSTR: return "BSTR";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    case VT_INT: return "INT";
    default: return "VT" + std::to_string(t.vt);
    }
}

// What one interface method must look like: its name, how many parameters the reader reports, and
// whether the last one is the return value.
struct Member
{
    std::string name;
    // The count includes the retval parameter, as FUNCDESC::cParams does. GetScanLine's 2, for
    // example, is one input plus the out value.
    int params;
    bool retval; // the last parameter is out and retval, the others in
};

// IQuimbrel's methods in table order. B: the six blit parameters.
const int B = 6;
// The order is the vtable order. Entry i is checked against FUNCDESC i and slot 3 + i, and the
// entry count fixes the expected cbSizeVft. Entry 16, RotateAlphaBlendBlt, with B + 3 = 9
// parameters, is the one RotateAlphaBlendBltTakesAngleAndCentre inspects in detail.
const Member kBufferMethods[] = {
    { "SaveAsFile", 1, false }, { "SaveAsFileEx", 3, true }, { "Blt", B, false }, { "ColorKeyBlt", B, false },
    { "AlphaBlendBlt", B + 1, false }, { "ColorKeyAlphaBlendBlt", B + 1, false }, { "AddBlendBlt", B, false },
    { "AddAlphaBlendBlt", B + 1, false }, { "SubBlendBlt", B, false }, { "SubAlphaBlendBlt", B + 1, false },
    { "AlphaChannelBlt", B, false }, { "AlphaChannelAlphaBlendBlt", B + 1, false }, { "AlphaChannelMaskBlt", B, false },
    { "AlphaChannelMaskAlphaBlendBlt", B + 1, false }, { "RotateBlt", B + 2, false }, { "RotateColorKeyBlt", B + 2, false },
    { "RotateAlphaBlendBlt", B + 3, false }, { "RotateColorKeyAlphaBlendBlt", B + 3, false },
    { "RotateAddBlendBlt", B + 2, false }, { "RotateAddAlphaBlendBlt", B + 3, false }, { "RotateSubBlendBlt", B + 2, false },
    { "RotateSubAlphaBlendBlt", B + 3, false }, { "RotateAlphaChannelBlt", B + 2, false },
    { "RotateAlphaChannelAlphaBlendBlt", B + 3, false }, { "RotateAlphaChannelMaskBlt", B + 2, false },
    { "RotateAlphaChannelMaskAlphaBlendBlt", B + 3, false }, { "UniversalTransBlt", B + 4, false },
    { "UniversalTransColorKeyBlt", B + 4, false }, { "UniversalTransAlphaChannelBlt", B + 4, false },
    { "RGBToAlphaBlt", B, false }, { "RToAlphaBlt", B, false }, { "GToAlphaBlt", B, false }, { "BToAlphaBlt", B, false },
    { "AlphaToAlphaBlt", B, false }, { "ColorKeyToColorBlt", B + 1, false }, { "ColorKeyToAlpha", 0, false },
    { "SetColorKey", 1, false }, { "SetClipArea", 4, false }, { "SetClipRect", 1, false }, { "GetClipRect", 1, true },
    { "GetSize", 1, true }, { "GetWidth", 1, true }, { "GetHeight", 1, true }, { "GetDC", 1, true },
    { "GetBitmap", 1, true }, { "GetBits", 1, true }, { "GetScanLine", 2, true }, { "GetScanLineBuffer", 1, true },
    { "GetColorKey", 1, true }, { "GetPixels", 1, true }, { "GetSizeImage", 1, true }, { "GetFileName", 1, true },
    { "SetPixel", 3, false }, { "GetPixel", 3, true }, { "Draw", 1, false }, { "Clear", 1, false },
    { "Rectangle", 5, false }, { "RectangleAlpha", 5, false }, { "RectangleAdd", 5, false }, { "RectangleSub", 5, false },
    { "Line", 5, false }, { "LineAlpha", 5, false }, { "LineAdd", 5, false }, { "LineSub", 5, false },
    { "Ellipse", 5, false }, { "EllipseAlpha", 5, false }, { "EllipseAdd", 5, false }, { "EllipseSub", 5, false },
    { "Nega", 4, false }, { "Mono", 5, false }, { "Sepia", 6, false }, { "Bright", 5, false }, { "Mosaic", 6, false },
};

// The factory interface's methods in vtable order, checked the same way as the buffer methods.
const Member kFactoryMethods[] = {
    { "Initialize", 1, false }, { "CreateBuffer", 5, true }, { "CreateBufferFromFile", 6, true },
    { "CreateBufferFromMemory", 6, true }, { "CreateBufferFromResource", 5, true }, { "DuplicateBuffer", 2, true },
    { "GetUseSysMem", 1, true }, { "GetBufferCount", 1, true }, { "EnumBuffers", 2, false },
};

// Builds the full path of a DLL that sits beside the running test executable.
std::wstring DllPath(const char *file)
{
    wchar_t sz[MAX_PATH];
    GetModuleFileNameW(0, sz, MAX_PATH);
    std::wstring path(sz);
    // Keeps everything up to and including the last slash or backslash. With no separator, npos +
    // 1 wraps to 0 and the whole path is erased, leaving just the file name.
    path.erase(path.find_last_of(L"\\/") + 1);
    // Each char is widened on its own, which keeps ASCII file names intact.
    return path + std::wstring(file, file + strlen(file));
}
}

// Each test runs once per DLL file name given as the parameter, and every test reads the same type
// library back from that file.
class TypeLib : public testing::TestWithParam<const char *>
{
protected:
    // A load failure stops the test before the body runs and leaves m_pLib null.
    void SetUp() override
    {
        HRESULT hr = LoadTypeLib(DllPath(GetParam()).c_str(), &m_pLib);
        ASSERT_EQ(S_OK, hr) << HrText(hr);
    }
    // Releases the type infos gathered by Info first, then the library itself.
    void TearDown() override
    {
        for (ITypeInfo *ti : m_Infos)
            ti->Release();
        // Needed because SetUp may have failed to load the library.
        if (m_pLib)
            m_pLib->Release();
    }
    // Fetches a type info by library index and records it, so tests never release what they get.
    // Calling it twice for one index stores two references, and TearDown releases both.
    ITypeInfo *Info(UINT index)
    {
        ITypeInfo *ti = 0;
        // A failed fetch is a non-fatal expectation and returns null, so callers follow it with
        // ASSERT_TRUE.
        EXPECT_EQ(S_OK, m_pLib->GetTypeInfo(index, &ti)) << index;
        if (ti)
            m_Infos.push_back(ti);
        return ti;
    }
    // Each member's attributes, released by the caller's scope.
    struct Attr
    {
        ITypeInfo *ti;
        TYPEATTR *p;
        // The attributes stay null if GetTypeAttr fails, which is why every user asserts on p. ti
        // is not AddRef'd here, so it must outlive the Attr; infos from Info live until TearDown.
        Attr(ITypeInfo *t) : ti(t), p(0) { ti->GetTypeAttr(&p); }
        // Releases only what was actually obtained, when the enclosing scope ends, including early
        // exits from a failed ASSERT.
        ~Attr() { if (p) ti->ReleaseTypeAttr(p); }
    };
    void ExpectMethods(UINT index, const Member *methods, size_t count, const char *interfaceName);

    // Null until SetUp succeeds; TearDown relies on that.
    ITypeLib *m_pLib = nullptr;
    // Every ITypeInfo handed out by Info, released in TearDown.
    std::vector<ITypeInfo *> m_Infos;
};
INSTANTIATE_FOR_BOTH_BUILDS(TypeLib);

TEST_P(TypeLib, LibraryAttributes)
{
    TLIBATTR *attr = nullptr;
    ASSERT_EQ(S_OK, m_pLib->GetLibAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(kLibId, attr->guid));
    EXPECT_EQ(1, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    EXPECT_EQ(0x0409u, attr->lcid);
    // The expected system kind follows the pointer size of the test process itself: 8-byte
    // pointers expect SYS_WIN64.
    EXPECT_EQ(sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32, attr->syskind);
    // The reader marks every library it loaded from a file.
    EXPECT_EQ(0, attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    // Released before the next ASSERT, so an early return there leaks nothing.
    m_pLib->ReleaseTLibAttr(attr);

    BSTR name = 0, help = 0, file = 0;
    // Index -1 asks for the library's own documentation rather than a type's.
    ASSERT_EQ(S_OK, m_pLib->GetDocumentation(-1, &name, &help, 0, &file));
    EXPECT_EQ("QUIMBREL", Narrow(name));
    EXPECT_EQ("QUIMBREL 1.0 Type Library", Narrow(help));
    // The help-file BSTR comes back null, which Narrow turns into "(null)".
    EXPECT_EQ("(null)", Narrow(file)) << "no help file";
    SysFreeString(name);
    SysFreeString(help);
    SysFreeString(file);
}

TEST_P(TypeLib, SixteenTypesInOrder)
{
    struct Case { TYPEKIND kind; const char *name; };
    // The table's position equals the library index: 0–5 enums, 6–11 the union and records, 12 the
    // module, 13–15 the interfaces and the coclass. The other tests index by these numbers.
    const Case cases[] = {
        { TKIND_ENUM, "QUIMBRELPICTURETYPE" }, { TKIND_ENUM, "QUIMBRELBITSPERPIXEL" }, { TKIND_ENUM, "QUIMBRELCREATEMODE" },
        { TKIND_ENUM, "QUIMBRELCOLORLIST" }, { TKIND_ENUM, "QUIMBRELRULEFLAGS" }, { TKIND_ENUM, "QUIMBRELERR" },
        { TKIND_RECORD, "_QUIMBRELARGB" }, { TKIND_UNION, "QUIMBRELARGB" }, { TKIND_RECORD, "QUIMBRELSAVEPICINFO" },
        { TKIND_RECORD, "POINT" }, { TKIND_RECORD, "SIZE" }, { TKIND_RECORD, "RECT" }, { TKIND_MODULE, "QUIMBRELDLLAPI" },
        { TKIND_INTERFACE, "IQuimbrelFactory" }, { TKIND_INTERFACE, "IQuimbrel" }, { TKIND_COCLASS, "QuimbrelFactory" },
    };
    // Asserted first so that indexing cases[i] up to 15 stays inside the table.
    ASSERT_EQ(16u, m_pLib->GetTypeInfoCount());
    for (UINT i = 0; i < 16; ++i) {
        // Starts at TKIND_MAX so that a call that leaves it unfilled cannot match any expected
        // kind.
        TYPEKIND kind = TKIND_MAX;
        EXPECT_EQ(S_OK, m_pLib->GetTypeInfoType(i, &kind));
        EXPECT_EQ(cases[i].kind, kind) << i;
        ITypeInfo *ti = Info(i);
        ASSERT_TRUE(ti);
        Doc d = DocOf(ti, MEMBERID_NIL);
        EXPECT_EQ(cases[i].name, d.name) << i;
        // Only indices 0–12 (enums, records, union, module) must have a null GUID and no help
        // string. The interfaces and the coclass carry GUIDs and are checked in their own tests.
        if (i <= 12) {
            Attr a(ti);
            ASSERT_TRUE(a.p);
            EXPECT_TRUE(IsEqualGUID(GUID_NULL, a.p->guid)) << cases[i].name << " has no identifier";
            EXPECT_EQ("(null)", d.help) << cases[i].name << " has no help string";
        }
    }
}

TEST_P(TypeLib, EnumerationsHoldTheirConstantsInOrder)
{
    struct Constant { const char *name; LONG value; };
    // index is the library position from SixteenTypesInOrder; constants are in declaration order.
    struct Case { UINT index; std::vector<Constant> constants; };
    const Case cases[] = {
        { 0, { { "QUIMBRELPICTYPE_BMP", 10 }, { "QUIMBRELPICTYPE_JPG", 20 }, { "QUIMBRELPICTYPE_PNG", 30 }, { "QUIMBRELPICTYPE_TGA", 40 } } },
        { 1, { { "QUIMBRELPICBPP_24", 30 }, { "QUIMBRELPICBPP_32", 40 } } },
        { 2, { { "QUIMBRELCREATE_AUTO", 0 }, { "QUIMBRELCREATE_X86", 0x100 }, { "QUIMBRELCREATE_PMMX", 0x200 } } },
        { 3, { { "QUIMBRELCOLOR_WHITE", -1 }, { "QUIMBRELCOLOR_BLACK", (LONG)0xFF000000 }, { "QUIMBRELCOLOR_RED", (LONG)0xFFFF0000 },
               { "QUIMBRELCOLOR_GREEN", (LONG)0xFF00FF00 }, { "QUIMBRELCOLOR_BLUE", (LONG)0xFF0000FF },
               { "QUIMBRELCOLOR_YELLOW", (LONG)0xFFFFFF00 }, { "QUIMBRELCOLOR_CYAN", (LONG)0xFF00FFFF },
               { "QUIMBRELCOLOR_MAGENTA", (LONG)0xFFFF00FF }, { "QUIMBRELCOLOR_GRAY", (LONG)0xFF808080 },
               { "QUIMBRELCOLOR_SEPIA", (LONG)0xFFF0C891 } } },
        { 4, { { "QUIMBRELRULE_DEFAULT", 0 }, { "QUIMBRELRULE_MIRRORLEFTRIGHT", 1 }, { "QUIMBRELRULE_MIRRORUPDOWN", 2 } } },
        { 5, { { "QUIMBRELERR_OUTOFMEMORY", (LONG)0x8007000E }, { "QUIMBRELERR_QUIMBRELALREADYCREATED", (LONG)0x80040200 },
               { "QUIMBRELERR_DIBNOTCREATED", (LONG)0x80040201 }, { "QUIMBRELERR_MEMORYDCNOTCREATED", (LONG)0x80040202 },
               { "QUIMBRELERR_FILENOTFOUND", (LONG)0x80040203 }, { "QUIMBRELERR_FILENOTCREATED", (LONG)0x80040204 },
               { "QUIMBRELERR_NOTINITIALIZED", (LONG)0x80040205 }, { "QUIMBRELERR_INVALIDOBJECT", (LONG)0x80040206 },
               { "QUIMBRELERR_INVALIDPARAMS", (LONG)0x80040207 }, { "QUIMBRELERR_UNSUPPORTEDFILE", (LONG)0x80040208 },
               { "QUIMBRELERR_UNSUPPORTEDBITCOUNT", (LONG)0x80040209 }, { "QUIMBRELERR_UNSUPPORTEDFORMAT", (LONG)0x8004030A },
               { "QUIMBRELERR_EXCEPTION", (LONG)0x8004030B }, { "QUIMBRELERR_ALREADYINITIALIZED", (LONG)0x8004030C },
               { "QUIMBRELS_ROTATEBLT64BIT", 0x00041000 }, { "QUIMBRELS_INVALIDPOSITION", 0x00041001 } } },
    };
    for (const Case &c : cases) {
        ITypeInfo *ti = Info(c.index);
        ASSERT_TRUE(ti);
        Attr a(ti);
        ASSERT_TRUE(a.p);
        // Counts must agree before constants[v] is read, or the loop could run past the vector.
        ASSERT_EQ(c.constants.size(), (size_t)a.p->cVars) << c.index;
        for (UINT v = 0; v < a.p->cVars; ++v) {
            VARDESC *vd = nullptr;
            ASSERT_EQ(S_OK, ti->GetVarDesc(v, &vd));
            EXPECT_EQ(c.constants[v].name, DocOf(ti, vd->memid).name) << c.index << "/" << v;
            // Only a constant has lpvarValue set, so this is asserted before the value is read.
            ASSERT_EQ(VAR_CONST, vd->varkind);
            VARIANT value;
            VariantInit(&value);
            // Converts whatever integer variant the constant is stored as into VT_I4. That way the
            // values compare as LONG: 0xFF000000 cast to LONG is negative, and QUIMBRELCOLOR_WHITE
            // is simply -1.
            EXPECT_EQ(S_OK, VariantChangeType(&value, vd->lpvarValue, 0, VT_I4));
            EXPECT_EQ(c.constants[v].value, value.lVal) << c.constants[v].name;
            ti->ReleaseVarDesc(vd);
        }
    }
}

TEST_P(TypeLib, RecordsAndTheUnionAreLaidOutForClients)
{
    struct Field { const char *name, *type; LONG offset; };
    struct Case { UINT index; ULONG size; std::vector<Field> fields; };
    // Index 7 is the union: both members sit at offset 0 and the size is 4, that of the larger
    // member. The others are packed 1-byte or 4-byte fields; for example, four 4-byte fields at 0,
    // 4, 8, 12 make 16.
    const Case cases[] = {
        { 6, 4, { { "Blue", "UI1", 0 }, { "Green", "UI1", 1 }, { "Red", "UI1", 2 }, { "Alpha", "UI1", 3 } } },
        { 7, 4, { { "argb", "_QUIMBRELARGB", 0 }, { "Color", "I4", 0 } } },
        { 8, 16, { { "PicType", "QUIMBRELPICTURETYPE", 0 }, { "PicBPP", "QUIMBRELBITSPERPIXEL", 4 },
                   { "JPEGProgression", "I4", 8 }, { "JPEGQuality", "I4", 12 } } },
        { 9, 8, { { "x", "I4", 0 }, { "y", "I4", 4 } } },
        { 10, 8, { { "cx", "I4", 0 }, { "cy", "I4", 4 } } },
        { 11, 16, { { "Left", "I4", 0 }, { "Top", "I4", 4 }, { "Right", "I4", 8 }, { "Bottom", "I4", 12 } } },
    };
    for (const Case &c : cases) {
        ITypeInfo *ti = Info(c.index);
        ASSERT_TRUE(ti);
        Attr a(ti);
        ASSERT_TRUE(a.p);
        // The instance size is what a client allocates for the type.
        EXPECT_EQ(c.size, a.p->cbSizeInstance) << c.index;
        ASSERT_EQ(c.fields.size(), (size_t)a.p->cVars) << c.index;
        for (UINT v = 0; v < a.p->cVars; ++v) {
            VARDESC *vd = nullptr;
            ASSERT_EQ(S_OK, ti->GetVarDesc(v, &vd));
            const Field &f = c.fields[v];
            EXPECT_EQ(f.name, DocOf(ti, vd->memid).name) << c.index << "/" << v;
            // Enum and record fields resolve to the referenced type's name. PicType, for example,
            // reads as QUIMBRELPICTURETYPE.
            EXPECT_EQ(f.type, TypeName(ti, vd->elemdescVar.tdesc)) << f.name;
            EXPECT_EQ(VAR_PERINSTANCE, vd->varkind) << f.name;
            EXPECT_EQ(f.offset, (LONG)vd->oInst) << f.name;
            ti->ReleaseVarDesc(vd);
        }
    }
}

TEST_P(TypeLib, ModuleDeclaresTheExportsByName)
{
    // name is the function's name in the module type; entry is the DLL export that GetDllEntry
    // must report for it.
    struct Case { const char *name, *entry; std::vector<std::string> params; const char *result; };
    const std::vector<std::string> kNone, kArgb = { "argb" }, kAngle = { "angle" };
    const Case cases[] = {
        { "QUIMBRELGetVersion", "QUIMBRELGetVersion", kNone, "I4" },
        { "QUIMBRELIsMMX", "QUIMBRELIsMMX", kNone, "I4" },
        { "QUIMBRELCOLOR_ARGB", "QUIMBRELColorARGB", { "a", "r", "g", "b" }, "I4" },
        { "QUIMBRELCOLOR_RGBA", "QUIMBRELColorRGBA", { "r", "g", "b", "a" }, "I4" },
        { "QUIMBRELCOLOR_XRGB", "QUIMBRELColorXRGB", { "r", "g", "b" }, "I4" },
        { "QUIMBRELCOLOR_RGB", "QUIMBRELColorRGB", { "r", "g", "b" }, "I4" },
        { "QUIMBRELCOLOR_SETALPHA", "QUIMBRELColorSetAlpha", { "a" }, "I4" },
        { "QUIMBRELCOLOR_SETRED", "QUIMBRELColorSetRed", { "r" }, "I4" },
        { "QUIMBRELCOLOR_SETGREEN", "QUIMBRELColorSetGreen", { "g" }, "I4" },
        { "QUIMBRELCOLOR_SETBLUE", "QUIMBRELColorSetBlue", { "b" }, "I4" },
        { "QUIMBRELCOLOR_GETALPHA", "QUIMBRELColorGetAlpha", kArgb, "UI1" },
        { "QUIMBRELCOLOR_GETRED", "QUIMBRELColorGetRed", kArgb, "UI1" },
        { "QUIMBRELCOLOR_GETGREEN", "QUIMBRELColorGetGreen", kArgb, "UI1" },
        { "QUIMBRELCOLOR_GETBLUE", "QUIMBRELColorGetBlue", kArgb, "UI1" },
        { "QUIMBRELCOLOR_GETREVALPHA", "QUIMBRELColorGetRevAlpha", kArgb, "UI1" },
        { "QUIMBRELANGLE_360To512", "QUIMBRELAngle360To512", kAngle, "I4" },
        { "QUIMBRELANGLE_512To360", "QUIMBRELAngle512To360", kAngle, "I4" },
    };
    // Library index 12 is the module, per SixteenTypesInOrder.
    ITypeInfo *ti = Info(12);
    ASSERT_TRUE(ti);
    Attr a(ti);
    ASSERT_TRUE(a.p);
    // 17 equals the number of cases, so cases[i] stays in range for every i below cFuncs.
    ASSERT_EQ(17, a.p->cFuncs);
    for (UINT i = 0; i < a.p->cFuncs; ++i) {
        const Case &c = cases[i];
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, ti->GetFuncDesc(i, &fd));
        // Room for the function name plus up to seven parameter names; the largest case here has
        // four. Unfilled slots stay null.
        BSTR names[8] = {};
        UINT count = 0;
        // GetNames puts the function's own name first and its parameter names after it, hence
        // names[p + 1] below.
        ti->GetNames(fd->memid, names, 8, &count);
        EXPECT_EQ(c.name, Narrow(names[0])) << i;
        EXPECT_EQ(FUNC_STATIC, fd->funckind) << c.name;
        EXPECT_EQ(CC_STDCALL, fd->callconv) << c.name;
        EXPECT_EQ(c.result, TypeName(ti, fd->elemdescFunc.tdesc)) << c.name;
        ASSERT_EQ(c.params.size(), (size_t)fd->cParams) << c.name;
        for (SHORT p = 0; p < fd->cParams; ++p) {
            EXPECT_EQ(c.params[p], Narrow(names[p + 1])) << c.name;
            // The parameter's type is chosen from its name. argb and angle are I4; every
            // single-channel parameter (a, r, g, b) is UI1. For example, QUIMBRELCOLOR_ARGB takes
            // four UI1 values and returns I4.
            EXPECT_EQ(c.params[p] == "argb" || c.params[p] == "angle" ? "I4" : "UI1",
                      TypeName(ti, fd->lprgelemdescParam[p].tdesc)) << c.name << " " << c.params[p];
            EXPECT_EQ(PARAMFLAG_FIN, fd->lprgelemdescParam[p].paramdesc.wParamFlags) << c.name << " " << c.params[p];
        }
        // All eight slots are freed, including the null ones GetNames left unfilled.
        for (BSTR &s : names)
            SysFreeString(s);

        BSTR dll = 0, entry = 0;
        WORD ordinal = 0xFFFF;
        // GetDllEntry yields both the DLL the function lives in and its export name, which differs
        // from the module name for most of the color and angle functions.
        EXPECT_EQ(S_OK, ti->GetDllEntry(fd->memid, INVOKE_FUNC, &dll, &entry, &ordinal)) << c.name;
        EXPECT_EQ("QUIMBREL.DLL", Narrow(dll)) << c.name;
        EXPECT_EQ(c.entry, Narrow(entry)) << c.name;
        SysFreeString(dll);
        SysFreeString(entry);
        ti->ReleaseFuncDesc(fd);
    }
}

// Checks one interface against a method table: its name and help, that it derives only from
// IUnknown, its vtable size, and each method's name, help, kind, return type, slot and parameter
// directions.
void TypeLib::ExpectMethods(UINT index, const Member *methods, size_t count, const char *interfaceName)
{
    ITypeInfo *ti = Info(index);
    ASSERT_TRUE(ti);
    Attr a(ti);
    ASSERT_TRUE(a.p);
    EXPECT_EQ(interfaceName, DocOf(ti, MEMBERID_NIL).name);
    EXPECT_EQ(std::string(interfaceName) + " Interface", DocOf(ti, MEMBERID_NIL).help);
    // Zero flags means the interface is neither dual nor dispatchable, so clients call it only
    // through the vtable.
    EXPECT_EQ(0, a.p->wTypeFlags) << interfaceName << ": neither dual nor automation";
    // Three IUnknown slots come first, then one per method. The factory's nine methods with 8-byte
    // pointers give (3 + 9) * 8 = 96 bytes.
    EXPECT_EQ((3 + count) * sizeof(void *), (size_t)a.p->cbSizeVft) << interfaceName << ": method table entries";
    ASSERT_EQ(1, a.p->cImplTypes);
    HREFTYPE base = 0;
    ASSERT_EQ(S_OK, ti->GetRefTypeOfImplType(0, &base));
    EXPECT_EQ("IUnknown", RefName(ti, base)) << interfaceName;

    // Asserted before indexing methods[i], since count comes from the caller's table.
    ASSERT_EQ(count, (size_t)a.p->cFuncs) << interfaceName;
    // The fixed text every method's help string starts with, followed by the method's name. Narrow
    // turns it into UTF-8 so it compares directly with the help that DocOf returns.
    wchar_t method[] = L"\xFF92\xFF7F\xFF6F\xFF84\xFF9E ";
    for (UINT i = 0; i < a.p->cFuncs; ++i) {
        const Member &m = methods[i];
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, ti->GetFuncDesc(i, &fd));
        Doc d = DocOf(ti, fd->memid);
        EXPECT_EQ(m.name, d.name) << interfaceName << " #" << i;
        EXPECT_EQ(Narrow(method) + m.name, d.help) << m.name;
        EXPECT_EQ(FUNC_PUREVIRTUAL, fd->funckind) << m.name;
        EXPECT_EQ(CC_STDCALL, fd->callconv) << m.name;
        EXPECT_EQ("HRESULT", TypeName(ti, fd->elemdescFunc.tdesc)) << m.name;
        // A method's slot comes after the three IUnknown ones. Method 0 sits at 24 bytes with
        // 8-byte pointers and at 12 with 4-byte ones.
        EXPECT_EQ((SHORT)((3 + i) * sizeof(void *)), fd->oVft) << m.name;
        ASSERT_EQ(m.params, fd->cParams) << m.name;
        for (SHORT p = 0; p < fd->cParams; ++p) {
            // Only the last parameter of a retval method is out-and-retval. For SaveAsFileEx,
            // parameters 0 and 1 are in and parameter 2 is out | retval.
            bool ret = m.retval && p == fd->cParams - 1;
            USHORT expected = ret ? (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) : PARAMFLAG_FIN;
            EXPECT_EQ(expected, fd->lprgelemdescParam[p].paramdesc.wParamFlags) << m.name << " parameter " << p;
        }
        ti->ReleaseFuncDesc(fd);
    }
}

TEST_P(TypeLib, InterfacesListTheirMethods)
{
    // The help strings are decoded through the ANSI code page, so any page other than 932 would
    // make every help comparison fail. The test stops with a hint instead.
    ASSERT_EQ(932u, GetACP()) << "run with LC_ALL=ja_JP.UTF-8";
    ExpectMethods(13, kFactoryMethods, sizeof(kFactoryMethods) / sizeof(kFactoryMethods[0]), "IQuimbrelFactory");
    ExpectMethods(14, kBufferMethods, sizeof(kBufferMethods) / sizeof(kBufferMethods[0]), "IQuimbrel");
    // Fetching again adds two more references, which TearDown releases with the rest.
    Attr factory(Info(13)), buffer(Info(14));
    ASSERT_TRUE(factory.p && buffer.p);
    EXPECT_TRUE(IsEqualGUID(IID_IQuimbrelFactory, factory.p->guid));
    EXPECT_TRUE(IsEqualGUID(IID_IQuimbrel, buffer.p->guid));
}

TEST_P(TypeLib, RotateAlphaBlendBltTakesAngleAndCentre)
{
    ITypeInfo *ti = Info(14);
    ASSERT_TRUE(ti);
    FUNCDESC *fd = nullptr;
    // Method 16 of IQuimbrel is RotateAlphaBlendBlt in kBufferMethods order.
    ASSERT_EQ(S_OK, ti->GetFuncDesc(16, &fd));
    BSTR names[16] = {};
    UINT count = 0;
    ti->GetNames(fd->memid, names, 16, &count);
    const char *expected[][2] = {
        { "RotateAlphaBlendBlt", "HRESULT" }, { "SrcQuimbrel", "IQuimbrel*" }, { "nDstX", "I4" }, { "nDstY", "I4" },
        { "DstSize", "SIZE*" }, { "SrcPt", "POINT*" }, { "SrcSize", "SIZE*" }, { "Alpha", "UI1" }, { "angle", "I4" },
        { "CenterPt", "POINT*" },
    };
    // Ten names means the method's own name plus its nine parameters.
    ASSERT_EQ(10u, count);
    ASSERT_EQ(9, fd->cParams);
    EXPECT_EQ(expected[0][0], Narrow(names[0]));
    for (int p = 0; p < 9; ++p) {
        EXPECT_EQ(expected[p + 1][0], Narrow(names[p + 1])) << p;
        // Pointer parameters carry the referenced type's name, so SrcQuimbrel reads as IQuimbrel*
        // and CenterPt as POINT*.
        EXPECT_EQ(expected[p + 1][1], TypeName(ti, fd->lprgelemdescParam[p].tdesc)) << expected[p + 1][0];
        EXPECT_EQ(PARAMFLAG_FIN, fd->lprgelemdescParam[p].paramdesc.wParamFlags) << expected[p + 1][0];
    }
    for (BSTR &s : names)
        SysFreeString(s);
    ti->ReleaseFuncDesc(fd);
}

TEST_P(TypeLib, CoclassMakesTheFactory)
{
    // Library index 15 is the coclass.
    ITypeInfo *ti = Info(15);
    ASSERT_TRUE(ti);
    Attr a(ti);
    ASSERT_TRUE(a.p);
    EXPECT_TRUE(IsEqualGUID(CLSID_QuimbrelFactory, a.p->guid));
    // Exactly the creatable flag: clients may create the coclass, and nothing else is set.
    EXPECT_EQ(TYPEFLAG_FCANCREATE, a.p->wTypeFlags);
    EXPECT_EQ("(null)", DocOf(ti, MEMBERID_NIL).help) << "no help string";
    ASSERT_EQ(1, a.p->cImplTypes);
    INT flags = 0;
    EXPECT_EQ(S_OK, ti->GetImplTypeFlags(0, &flags));
    // The single implemented interface must be the default one, which is what clients get from
    // creating the coclass.
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, ti->GetRefTypeOfImplType(0, &ref));
    EXPECT_EQ("IQuimbrelFactory", RefName(ti, ref));
}
