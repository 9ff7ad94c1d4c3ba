// Loads a built DLL by file name and binds its exports, once per build.
#ifndef QUIMBREL_TESTS_DLLFIXTURE_H
#define QUIMBREL_TESTS_DLLFIXTURE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "support.h"

// The two builds of the library, by file name.
inline const char *const kBuilds[] = { "QUIMBREL.DLL", "QUIMBRELD.DLL" };

// Holds the loaded module and one pointer per export. Each starts null, and a failed lookup leaves
// it null.
struct QuimbrelDll
{
    HMODULE hModule = nullptr;
    HRESULT(WINAPI *FactoryCreate)(long, void **, REFIID) = nullptr;
    long(WINAPI *GetVersion)() = nullptr;
    long(WINAPI *GetErrorText)(HRESULT, LPSTR, long) = nullptr;
    long(WINAPI *IsMMX)() = nullptr;
    HRESULT(WINAPI *FreeBSTR)(BSTR *) = nullptr;
    HRESULT(WINAPI *CanUnloadNow)() = nullptr;
    HRESULT(WINAPI *GetClassObject)(REFCLSID, REFIID, void **) = nullptr;

    // GetProcAddress returns FARPROC, so the cast goes through void *. A missing export records a
    // non-fatal failure naming it and leaves f null, and loading continues.
    template <class F>
    void Bind(F &f, const char *name)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(hModule, name)));
        EXPECT_TRUE(f) << name;
    }
    // Returns false only when LoadLibraryA fails. Missing exports are reported by Bind but do not
    // change the result.
    bool Load(const char *file)
    {
        hModule = LoadLibraryA(file);
        if (!hModule)
            return false;
        Bind(FactoryCreate, "QUIMBRELFactoryCreate");
        Bind(GetVersion, "QUIMBRELGetVersion");
        Bind(GetErrorText, "QUIMBRELGetErrorText");
        Bind(IsMMX, "QUIMBRELIsMMX");
        Bind(FreeBSTR, "QUIMBRELFreeBSTR");
        Bind(CanUnloadNow, "DllCanUnloadNow");
        Bind(GetClassObject, "DllGetClassObject");
        return true;
    }
};

class DllTest : public testing::TestWithParam<const char *>
{
protected:
    // ASSERT ends the test at once if loading fails, with the file name and the system error code
    // in the message.
    void SetUp() override { ASSERT_TRUE(m_Dll.Load(GetParam())) << GetParam() << ": " << GetLastError(); }
    void TearDown() override
    {
        // Frees only a module that SetUp actually loaded.
        if (m_Dll.hModule)
            FreeLibrary(m_Dll.hModule);
    }
    QuimbrelDll m_Dll;
};

// Cuts the name at its first dot, so "QUIMBREL.DLL" becomes "QUIMBREL". Test parameter names may
// hold only letters, digits and underscores.
inline std::string DllName(const testing::TestParamInfo<const char *> &info)
{
    return std::string(info.param).substr(0, std::string(info.param).find('.'));
}

#define INSTANTIATE_FOR_BOTH_BUILDS(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Builds, Fixture, testing::ValuesIn(kBuilds), DllName)

// A build and a kernel class, for the tests of drawn pixels.
typedef std::tuple<const char *, ModeCase> BuildAndMode;

// gtest finds this by argument-dependent lookup, so a ModeCase prints as its name rather than as
// raw bytes.
inline void PrintTo(const ModeCase &mode, std::ostream *os)
{
    *os << mode.name;
}

// "QUIMBRELD_PMMX" and the like.
inline std::string BuildAndModeName(const testing::TestParamInfo<BuildAndMode> &info)
{
    const std::string dll = std::get<0>(info.param);
    return dll.substr(0, dll.find('.')) + "_" + std::get<1>(info.param).name;
}

// Combine pairs every build with every mode: two builds by two modes gives four instances per
// test.
#define INSTANTIATE_FOR_BOTH_BUILDS_AND_CLASSES(Fixture)                                                   \
    INSTANTIATE_TEST_SUITE_P(Targets, Fixture,                                                              \
                             testing::Combine(testing::ValuesIn(kBuilds), testing::ValuesIn(kModes)),   \
                             BuildAndModeName)

#endif
