// Loads a built DLL by file name and binds its exports, once per build.
#ifndef QUIMBREL_TESTS_DLLFIXTURE_H
#define QUIMBREL_TESTS_DLLFIXTURE_H

#include <gtest/gtest.h>

#include "support.h"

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

    template <class F>
    void Bind(F &f, const char *name)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(hModule, name)));
        EXPECT_TRUE(f) << name;
    }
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
    void SetUp() override { ASSERT_TRUE(m_Dll.Load(GetParam())) << GetParam() << ": " << GetLastError(); }
    void TearDown() override
    {
        if (m_Dll.hModule)
            FreeLibrary(m_Dll.hModule);
    }
    QuimbrelDll m_Dll;
};

inline std::string DllName(const testing::TestParamInfo<const char *> &info)
{
    return std::string(info.param).substr(0, std::string(info.param).find('.'));
}

#define INSTANTIATE_FOR_BOTH_BUILDS(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Builds, Fixture, testing::Values("QUIMBREL.DLL", "QUIMBRELD.DLL"), DllName)

#endif
