// A client bound to the retail DLL through its import library, as a C++
// program that includes quimbrel.h would be.
#include <gtest/gtest.h>

#include "quimbrel.h"
#include "support.h"

// Every export is called directly, so the program links only if the import library provides each
// of them.
TEST(ImportLibrary, EveryFunctionIsBoundAndCalled)
{
    EXPECT_EQ(100, QUIMBRELGetVersion());
    EXPECT_EQ(1, QUIMBRELIsMMX());
    char sz[256];
    // Only a positive length is checked, not the text itself.
    EXPECT_GT(QUIMBRELGetErrorText((HRESULT)0x80040207, sz, sizeof(sz)), 0);
    BSTR s = SysAllocString(L"x");
    // On S_OK the string is freed and s is nulled.
    EXPECT_EQ(S_OK, QUIMBRELFreeBSTR(&s));

    struct Case { DWORD got, expected; const char *name; };
    // Every call runs while the array is being built, before any expectation. The names only label
    // failures.
    const Case cases[] = {
        { QUIMBRELColorARGB(0x80, 0x12, 0x34, 0x56), 0x80123456u, "ColorARGB" },
        { QUIMBRELColorRGBA(0x12, 0x34, 0x56, 0x80), 0x80123456u, "ColorRGBA" },
        { QUIMBRELColorXRGB(0x12, 0x34, 0x56), 0xFF123456u, "ColorXRGB" },
        { QUIMBRELColorRGB(0x12, 0x34, 0x56), 0xFF123456u, "ColorRGB" },
        { QUIMBRELColorSetAlpha(0x40), 0x40FFFFFFu, "ColorSetAlpha" },
        { QUIMBRELColorSetRed(0x40), 0xFF400000u, "ColorSetRed" },
        { QUIMBRELColorSetGreen(0x40), 0xFF004000u, "ColorSetGreen" },
        { QUIMBRELColorSetBlue(0x40), 0xFF000040u, "ColorSetBlue" },
        { QUIMBRELColorGetAlpha(0x80123456u), 0x80, "ColorGetAlpha" },
        { QUIMBRELColorGetRed(0x80123456u), 0x12, "ColorGetRed" },
        { QUIMBRELColorGetGreen(0x80123456u), 0x34, "ColorGetGreen" },
        { QUIMBRELColorGetBlue(0x80123456u), 0x56, "ColorGetBlue" },
        { QUIMBRELColorGetRevAlpha(0x80123456u), 0x7F, "ColorGetRevAlpha" },
        { (DWORD)QUIMBRELAngle360To512(-90), (DWORD)-128, "Angle360To512" },
        { (DWORD)QUIMBRELAngle512To360(-1), (DWORD)-1, "Angle512To360" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, c.got) << c.name;
}

TEST(ImportLibrary, AFactoryThroughTheBoundExport)
{
    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, QUIMBRELFactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
    IQuimbrel *p = nullptr;
    // A 5 × 4 buffer holds 20 pixels.
    ASSERT_EQ(S_OK, f->CreateBuffer(5, 4, (long)0xFF102030u, 0, &p));
    long pixels = 0;
    p->GetPixels(&pixels);
    EXPECT_EQ(20, pixels);
    p->Release();
    f->Release();
}
