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
