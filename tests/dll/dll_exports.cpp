/*
 * Tests the library's exported functions on each build named by the fixture's parameter, through
 * the loaded module in m_Dll. Factory and class-object exports are called through m_Dll's
 * wrappers. The colour, angle, ordinal and version checks look up addresses in m_Dll.hModule by
 * name or ordinal. Most tests end by checking that CanUnloadNow is back to S_OK. That only holds
 * if every factory, buffer, class object and server lock taken in the test has been released, so
 * each test must balance its own references.
 */
#include "dllfixture.h"

#include <vector>

class Exports : public DllTest {};
INSTANTIATE_FOR_BOTH_BUILDS(Exports);

TEST_P(Exports, FactoryCreateGivesAnInitialisedFactory)
{
    // Each pass releases everything it created, so the module must be unloadable again before the
    // next mode is tried.
    for (long mode : { (long)QUIMBRELCREATE_X86, (long)QUIMBRELCREATE_PMMX, (long)QUIMBRELCREATE_AUTO }) {
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory)) << mode;
        EXPECT_EQ(S_FALSE, m_Dll.CanUnloadNow()) << "the factory holds the module";
        IQuimbrel *p = nullptr;
        // The fill is 0xAARRGGBB, the packing the colour exports produce (ARGB of 0x80, 0x12,
        // 0x34, 0x56 gives 0x80123456).
        ASSERT_EQ(S_OK, f->CreateBuffer(3, 2, (long)0xFF0000FFu, 0, &p));
        // FactoryCreate has already initialised the factory with the mode, so a second Initialize
        // is refused.
        EXPECT_EQ(QUIMBRELERR_ALREADYINITIALIZED, f->Initialize(QUIMBRELCREATE_X86));
        long bytes = 0;
        p->GetSizeImage(&bytes);
        // 3 × 2 pixels × 4 bytes each gives 24.
        EXPECT_EQ(24, bytes);
        p->Release();
        // The count reaches 0 here only if the buffer released above left no reference on the
        // factory.
        EXPECT_EQ(0u, f->Release());
        EXPECT_EQ(S_OK, m_Dll.CanUnloadNow()) << "nothing left alive";
    }
}

TEST_P(Exports, FactoryCreateRefusals)
{
    EXPECT_EQ(E_POINTER, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, nullptr, IID_IQuimbrelFactory));
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
    // The out pointer starts as 1, so the test can see that a refusal writes null into it rather
    // than leaving it.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, &p, IID_IQuimbrel));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());

    IQuimbrelFactory *f = nullptr;
    // S_FALSE still hands back a factory, which must be released like any other.
    EXPECT_EQ(S_FALSE, m_Dll.FactoryCreate(0x300, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory))
        << "an unknown mode leaves the factory uninitialised";
    ASSERT_TRUE(f);
    IQuimbrel *b = nullptr;
    // Without a valid mode the factory refuses to make buffers.
    EXPECT_EQ(QUIMBRELERR_NOTINITIALIZED, f->CreateBuffer(1, 1, 0, 0, &b));
    f->Release();
}

TEST_P(Exports, ClassObjectAndServerLock)
{
    IClassFactory *cf = nullptr;
    ASSERT_EQ(S_OK, m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, reinterpret_cast<void **>(&cf)));
    EXPECT_EQ(S_FALSE, m_Dll.CanUnloadNow());

    void *p = reinterpret_cast<void *>(1);
    // A non-null outer object asks for aggregation, which is refused and nulls the out pointer.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, cf->CreateInstance(reinterpret_cast<IUnknown *>(cf), IID_IQuimbrelFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(E_POINTER, cf->CreateInstance(nullptr, IID_IQuimbrelFactory, nullptr));

    IQuimbrelFactory *f = nullptr;
    // CreateInstance takes no mode, so the factory it makes can count buffers but not create them.
    ASSERT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IQuimbrelFactory, reinterpret_cast<void **>(&f)));
    long count = -1;
    EXPECT_EQ(S_OK, f->GetBufferCount(&count));
    IQuimbrel *b = nullptr;
    EXPECT_EQ(QUIMBRELERR_NOTINITIALIZED, f->CreateBuffer(1, 1, 0, 0, &b));
    f->Release();

    // The lock outlives the class object's release and keeps CanUnloadNow at S_FALSE. Only
    // LockServer(FALSE) undoes it, called here through a fresh class object.
    EXPECT_EQ(S_OK, cf->LockServer(TRUE));
    cf->Release();
    EXPECT_EQ(S_FALSE, m_Dll.CanUnloadNow()) << "the server lock keeps the module";
    ASSERT_EQ(S_OK, m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IUnknown, reinterpret_cast<void **>(&cf)));
    EXPECT_EQ(S_OK, cf->LockServer(FALSE));
    cf->Release();
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
}

TEST_P(Exports, ClassObjectRefusals)
{
    void *p = reinterpret_cast<void *>(1);
    // The class object is handed out only as IClassFactory or IUnknown, not as the factory
    // interface.
    EXPECT_EQ(E_NOINTERFACE, m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IQuimbrelFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
    p = reinterpret_cast<void *>(1);
    // An unknown CLSID is refused before the out pointer is written, unlike the E_NOINTERFACE case
    // above, which nulls it.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_Dll.GetClassObject(IID_IQuimbrel, IID_IClassFactory, &p));
    EXPECT_EQ(reinterpret_cast<void *>(1), p) << "left as the caller set it";
    EXPECT_EQ(E_POINTER, m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, nullptr));
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
}

TEST_P(Exports, VersionAndProcessorTest)
{
    EXPECT_EQ(100, m_Dll.GetVersion());
    long mmx = m_Dll.IsMMX();
    EXPECT_EQ(1, mmx) << "every x86-64 processor has MMX";
}

TEST_P(Exports, FreeBSTR)
{
    // FreeBSTR takes the address of the BSTR so it can null it after freeing; a null it finds is
    // reported as S_FALSE.
    EXPECT_EQ(E_POINTER, m_Dll.FreeBSTR(nullptr));
    BSTR s = SysAllocString(L"name");
    EXPECT_EQ(S_OK, m_Dll.FreeBSTR(&s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(S_FALSE, m_Dll.FreeBSTR(&s)) << "a second call finds null";
}

TEST_P(Exports, ColourFunctions)
{
    // The colour and angle exports are not wrapped by the fixture, so they are bound by name and
    // cast to these signatures. Each typedef must match the export it is used for.
    typedef DWORD(WINAPI * Make4)(BYTE, BYTE, BYTE, BYTE);
    typedef DWORD(WINAPI * Make3)(BYTE, BYTE, BYTE);
    typedef DWORD(WINAPI * Make1)(BYTE);
    typedef BYTE(WINAPI * Get)(DWORD);
    // A missing name is recorded as a failure, and the address is returned untyped for the caller
    // to cast.
    auto proc = [&](const char *name) {
        FARPROC f = GetProcAddress(m_Dll.hModule, name);
        EXPECT_TRUE(f) << name;
        return reinterpret_cast<void *>(f);
    };
    // ARGB and RGBA take the same channels in a different argument order, and both pack them as
    // 0xAARRGGBB.
    EXPECT_EQ(0x80123456u, reinterpret_cast<Make4>(proc("QUIMBRELColorARGB"))(0x80, 0x12, 0x34, 0x56));
    EXPECT_EQ(0x80123456u, reinterpret_cast<Make4>(proc("QUIMBRELColorRGBA"))(0x12, 0x34, 0x56, 0x80));
    // The three-channel forms set alpha to 0xFF.
    EXPECT_EQ(0xFF123456u, reinterpret_cast<Make3>(proc("QUIMBRELColorXRGB"))(0x12, 0x34, 0x56));
    EXPECT_EQ(0xFF123456u, reinterpret_cast<Make3>(proc("QUIMBRELColorRGB"))(0x12, 0x34, 0x56));

    struct One { const char *name; BYTE arg; DWORD result; };
    // The setters build a whole colour: SetAlpha(0) leaves the colour channels at 0xFF, while
    // SetRed(0x40) gives full alpha and zero green and blue.
    const One ones[] = {
        { "QUIMBRELColorSetAlpha", 0, 0x00FFFFFFu },
        { "QUIMBRELColorSetAlpha", 0x7F, 0x7FFFFFFFu },
        { "QUIMBRELColorSetRed", 0x40, 0xFF400000u },
        { "QUIMBRELColorSetGreen", 0x40, 0xFF004000u },
        { "QUIMBRELColorSetBlue", 0x40, 0xFF000040u },
    };
    for (const One &c : ones)
        EXPECT_EQ(c.result, reinterpret_cast<Make1>(proc(c.name))(c.arg)) << c.name;

    struct Getter { const char *name; BYTE result; };
    // All of them read 0x80123456. RevAlpha gives 0xFF − 0x80 = 0x7F.
    const Getter getters[] = {
        { "QUIMBRELColorGetAlpha", 0x80 }, { "QUIMBRELColorGetRed", 0x12 }, { "QUIMBRELColorGetGreen", 0x34 },
        { "QUIMBRELColorGetBlue", 0x56 }, { "QUIMBRELColorGetRevAlpha", 0x7F },
    };
    for (const Getter &c : getters)
        EXPECT_EQ(c.result, reinterpret_cast<Get>(proc(c.name))(0x80123456u)) << c.name;
}

TEST_P(Exports, AngleFunctions)
{
    typedef long(WINAPI * Angle)(long);
    Angle to512 = reinterpret_cast<Angle>(reinterpret_cast<void *>(GetProcAddress(m_Dll.hModule, "QUIMBRELAngle360To512")));
    Angle to360 = reinterpret_cast<Angle>(reinterpret_cast<void *>(GetProcAddress(m_Dll.hModule, "QUIMBRELAngle512To360")));
    ASSERT_TRUE(to512 && to360);
    struct Case { long in, out; };
    // 512 steps make a full turn: 90° × 512 / 360 = 128, and 359° gives 510.57, expected as 510.
    // 720° gives 1024, so there is no wrap.
    const Case deg[] = { { 90, 128 }, { 359, 510 }, { -1, -1 }, { 720, 1024 }, { 0, 0 }, { -90, -128 } };
    for (const Case &c : deg)
        EXPECT_EQ(c.out, to512(c.in)) << "360To512(" << c.in << ")";
    // 511 steps give 359.3, expected as 359. One step gives 0, but −1 gives −1, so negative inputs
    // are not the mirror image of positive ones here.
    const Case steps[] = { { 128, 90 }, { 1, 0 }, { -1, -1 }, { 511, 359 }, { 512, 360 }, { -512, -360 } };
    for (const Case &c : steps)
        EXPECT_EQ(c.out, to360(c.in)) << "512To360(" << c.in << ")";
}

TEST_P(Exports, OrdinalsReachTheSameFunctions)
{
    struct Case { WORD ordinal; const char *name; };
    // Ordinals 1 to 9 cover the core exports, and the colour and angle functions sit at 100 to
    // 114. Each ordinal must resolve to the same address as its name.
    const Case cases[] = {
        { 1, "QUIMBRELFactoryCreate" }, { 2, "QUIMBRELGetVersion" }, { 3, "QUIMBRELGetErrorText" },
        { 4, "QUIMBRELIsMMX" }, { 5, "QUIMBRELFreeBSTR" }, { 6, "DllCanUnloadNow" },
        { 7, "DllGetClassObject" }, { 8, "DllRegisterServer" }, { 9, "DllUnregisterServer" },
        { 100, "QUIMBRELColorARGB" }, { 112, "QUIMBRELColorGetRevAlpha" },
        { 113, "QUIMBRELAngle360To512" }, { 114, "QUIMBRELAngle512To360" },
    };
    for (const Case &c : cases) {
        FARPROC byName = GetProcAddress(m_Dll.hModule, c.name);
        EXPECT_TRUE(byName) << c.name;
        EXPECT_EQ(byName, GetProcAddress(m_Dll.hModule, MAKEINTRESOURCEA(c.ordinal))) << c.name;
    }
    // These ordinals are gaps or lie just past the last export, so they must resolve to nothing.
    for (WORD unused : { 10, 50, 99, 115 })
        EXPECT_EQ(nullptr, GetProcAddress(m_Dll.hModule, MAKEINTRESOURCEA(unused))) << unused;
}

TEST_P(Exports, VersionResourceAsTheSystemReadsIt)
{
    // version.dll is loaded at run time and its functions are bound by name, so the test program
    // needs no link to it.
    HMODULE hVersion = LoadLibraryA("version.dll");
    ASSERT_TRUE(hVersion);
    typedef DWORD(WINAPI * SizeFn)(LPCSTR, LPDWORD);
    typedef BOOL(WINAPI * InfoFn)(LPCSTR, DWORD, DWORD, LPVOID);
    typedef BOOL(WINAPI * QueryFn)(LPCVOID, LPCSTR, LPVOID *, PUINT);
    SizeFn size = reinterpret_cast<SizeFn>(reinterpret_cast<void *>(GetProcAddress(hVersion, "GetFileVersionInfoSizeA")));
    InfoFn info = reinterpret_cast<InfoFn>(reinterpret_cast<void *>(GetProcAddress(hVersion, "GetFileVersionInfoA")));
    QueryFn query = reinterpret_cast<QueryFn>(reinterpret_cast<void *>(GetProcAddress(hVersion, "VerQueryValueA")));
    ASSERT_TRUE(size && info && query);

    char path[MAX_PATH];
    // The module's own path makes the version data come from this build's file.
    GetModuleFileNameA(m_Dll.hModule, path, MAX_PATH);
    DWORD handle = 0, n = size(path, &handle);
    ASSERT_GT(n, 0u);
    std::vector<char> block(n);
    ASSERT_TRUE(info(path, 0, n, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root query "\\" yields the fixed-size block.
    ASSERT_TRUE(query(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    // The high word holds the major number and the low word the minor, so 0x00010000 is 1.0. This
    // matches the "1, 0, 0, 0" strings below.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    bool debug = std::string(GetParam()) == "QUIMBRELD.DLL";
    // Only the debug build may carry VS_FF_DEBUG among the flags that the mask marks as valid.
    EXPECT_EQ(debug ? (DWORD)VS_FF_DEBUG : 0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);
    EXPECT_EQ((DWORD)VOS__WINDOWS32, fixed->dwFileOS);
    EXPECT_EQ((DWORD)VFT_DLL, fixed->dwFileType);

    struct Case { const char *key, *value; };
    const Case strings[] = {
        { "FileDescription", "QUIMBREL" }, { "InternalName", "QUIMBREL" },
        { "OriginalFilename", "QUIMBREL.DLL" }, { "FileVersion", "1, 0, 0, 0" }, { "ProductVersion", "1, 0, 0, 0" },
    };
    for (const Case &c : strings) {
        char *text = nullptr;
        // The hex digits after StringFileInfo are the language and code page pair that the
        // Translation query below must return.
        std::string key = std::string("\\StringFileInfo\\041104B0\\") + c.key;
        ASSERT_TRUE(query(block.data(), key.c_str(), reinterpret_cast<void **>(&text), &length)) << c.key;
        EXPECT_STREQ(c.value, text) << c.key;
    }
    WORD *translation = nullptr;
    ASSERT_TRUE(query(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length));
    // Four bytes hold exactly one pair of WORDs.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0411, translation[0]);
    EXPECT_EQ(0x04B0, translation[1]);
    FreeLibrary(hVersion);
}

TEST_P(Exports, ClassObjectCountsAndInterfaces)
{
    IClassFactory *cf = nullptr;
    ASSERT_EQ(S_OK, m_Dll.GetClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, reinterpret_cast<void **>(&cf)));
    // AddRef returning 2 shows that GetClassObject hands out one reference.
    EXPECT_EQ(2u, cf->AddRef()) << "the class object comes with one reference";
    EXPECT_EQ(1u, cf->Release());
    IUnknown *unk = nullptr;
    ASSERT_EQ(S_OK, cf->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)));
    // The IUnknown query returns the same pointer with one extra reference, which the Release
    // below drops back to 1.
    EXPECT_EQ(static_cast<IUnknown *>(cf), unk) << "IUnknown is the class factory's own pointer";
    EXPECT_EQ(1u, unk->Release());
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, cf->QueryInterface(IID_IQuimbrelFactory, &p));
    EXPECT_EQ(nullptr, p);

    struct Case { const IID *iid; HRESULT hr; const char *what; };
    const Case cases[] = {
        { &IID_IQuimbrelFactory, S_OK, "IQuimbrelFactory" },
        { &IID_IUnknown, S_OK, "IUnknown" },
        { &IID_IQuimbrel, E_NOINTERFACE, "IQuimbrel" },
        { &IID_IClassFactory, E_NOINTERFACE, "IClassFactory" },
    };
    for (const Case &c : cases) {
        IUnknown *obj = reinterpret_cast<IUnknown *>(1);
        // obj starts as 1, so a refusal must visibly null it.
        EXPECT_EQ(c.hr, cf->CreateInstance(nullptr, *c.iid, reinterpret_cast<void **>(&obj))) << c.what;
        if (FAILED(c.hr)) {
            EXPECT_EQ(nullptr, obj) << c.what;
            continue;
        }
        ASSERT_TRUE(obj);
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, obj->QueryInterface(IID_IQuimbrelFactory, reinterpret_cast<void **>(&f)));
        // CreateInstance gives one reference and QueryInterface a second. The two Releases must
        // therefore return 1 and then 0.
        EXPECT_EQ(static_cast<void *>(obj), static_cast<void *>(f)) << c.what;
        EXPECT_EQ(1u, f->Release()) << c.what << ": the client holds exactly one reference";
        EXPECT_EQ(0u, obj->Release()) << c.what;
    }
    // This drops the reference GetClassObject gave, which is the class object's last one.
    EXPECT_EQ(0u, cf->Release());
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow()) << "every object created for the calls is gone";
}
