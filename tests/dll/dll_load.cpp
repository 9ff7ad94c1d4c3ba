// Loading and unloading the library: what the host sees of it.
#include "dllfixture.h"

#include <clocale>
#include <new>

namespace {
void HostHandler() { throw std::bad_alloc(); }

DWORD WINAPI CreateOneBuffer(void *pv)
{
    QuimbrelDll *dll = static_cast<QuimbrelDll *>(pv);
    IQuimbrelFactory *f = nullptr;
    if (FAILED(dll->FactoryCreate(QUIMBRELCREATE_AUTO, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory)))
        return 1;
    IQuimbrel *p = nullptr;
    HRESULT hr = f->CreateBuffer(2, 2, 0, 0, &p);
    f->Release();
    if (p)
        p->Release();
    return FAILED(hr) ? 2 : 0;
}

// The process's committed private memory: what the system has to back,
// whether it was touched or not.
SIZE_T CommittedPrivateBytes()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (const BYTE *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);
         p = static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize)
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            total += mbi.RegionSize;
    return total;
}

// One load and unload, with or without a factory and a buffer in between.
bool LoadCycle(const char *file, bool bUseObjects)
{
    QuimbrelDll dll;
    if (!dll.Load(file))
        return false;
    bool ok = true;
    if (bUseObjects)
        ok = CreateOneBuffer(&dll) == 0;
    return FreeLibrary(dll.hModule) && ok && !GetModuleHandleA(file);
}
}

class Load : public testing::TestWithParam<const char *> {};
INSTANTIATE_FOR_BOTH_BUILDS(Load);

TEST_P(Load, TheHostKeepsItsHandlerAndLocale)
{
    std::new_handler before = std::set_new_handler(&HostHandler);
    std::string locale = setlocale(LC_ALL, 0);
    for (int round = 0; round < 3; ++round) {
        QuimbrelDll dll;
        ASSERT_TRUE(dll.Load(GetParam())) << GetLastError();
        EXPECT_EQ(&HostHandler, std::get_new_handler()) << "round " << round;
        EXPECT_EQ(locale, setlocale(LC_ALL, 0)) << "round " << round;
        EXPECT_EQ(S_OK, dll.CanUnloadNow()) << "nothing holds a freshly loaded library";
        char sz[256];
        EXPECT_GT(dll.GetErrorText((HRESULT)0x80040207, sz, sizeof(sz)), 0) << "the code map is filled at every load";
        EXPECT_GT(dll.GetErrorText((HRESULT)0x00041001, sz, sizeof(sz)), 0);
        EXPECT_TRUE(FreeLibrary(dll.hModule));
        EXPECT_EQ(nullptr, GetModuleHandleA(GetParam())) << "unloaded";
        EXPECT_EQ(&HostHandler, std::get_new_handler());
    }
    std::set_new_handler(before);
}

TEST_P(Load, ThreadsComingAndGoingChangeNothing)
{
    QuimbrelDll dll;
    ASSERT_TRUE(dll.Load(GetParam()));
    for (int i = 0; i < 4; ++i) {
        HANDLE h = CreateThread(0, 0, &CreateOneBuffer, &dll, 0, 0);
        ASSERT_TRUE(h);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 10000));
        DWORD code = 99;
        GetExitCodeThread(h, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(h);
    }
    EXPECT_EQ(S_OK, dll.CanUnloadNow());
    FreeLibrary(dll.hModule);
}

// FreeLibrary gives back what the load took, the C++ runtime's emergency
// pool for exceptions included: many load and unload cycles leave the
// committed memory where it was, give or take the heap's own rounding.
TEST_P(Load, LoadAndUnloadCyclesGiveTheirMemoryBack)
{
    const int kCycles = 200;
    const SIZE_T kAllowedPerCycle = 2048;
    for (bool bUseObjects : { false, true }) {
        const char *what = bUseObjects ? "with a factory and a buffer" : "load and unload only";
        // The first cycles fill the process's own caches.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(LoadCycle(GetParam(), bUseObjects)) << what;
        SIZE_T before = CommittedPrivateBytes();
        for (int i = 0; i < kCycles; ++i)
            ASSERT_TRUE(LoadCycle(GetParam(), bUseObjects)) << what << ", cycle " << i;
        SIZE_T after = CommittedPrivateBytes();
        long long grown = (long long)after - (long long)before;
        EXPECT_LT(grown, (long long)(kCycles * kAllowedPerCycle))
            << what << ": " << grown / kCycles << " bytes a cycle stay committed";
    }
}
