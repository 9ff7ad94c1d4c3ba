// Plug-in directories through the built libraries' factories.
#include "dllfixture.h"

#include "spisupport.h"

class SpiDll : public DllTest {};
INSTANTIATE_FOR_BOTH_BUILDS(SpiDll);

TEST_P(SpiDll, CasesThroughTheFactory)
{
    for (QUIMBRELCREATEMODE mode : { QUIMBRELCREATE_X86, QUIMBRELCREATE_PMMX }) {
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
        RunSpiCasesThrough(f, std::string(GetParam()) + " mode " + std::to_string(mode), m_Dll.hModule);
        f->Release();
    }
}

// Stack overflows in a plug-in on a thread of the client's own, one after
// another: each fails its load, and the thread goes on to the next.
TEST_P(SpiDll, StackOverflowsOnAThreadOfTheClients)
{
    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
    PlugInDir dir({ "mangler" });
    Bstr spiDir(dir.Path());
    struct Work
    {
        IQuimbrelFactory *pFactory;
        BSTR spiDir;
        std::vector<HRESULT> results;
        ULONG nGuarantee;
        static DWORD WINAPI Run(void *p)
        {
            Work *w = static_cast<Work *>(p);
            for (int when : { MANGLE_IN_GETPICTURE, MANGLE_IN_ISSUPPORTED, MANGLE_IN_GETPICTURE }) {
                std::string bytes = ManglerPicture(MANGLE_OVERFLOW, when);
                IQuimbrel *pBuffer = nullptr;
                w->results.push_back(w->pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), (long)bytes.size(),
                                                                         w->spiDir, 0, 0, &pBuffer));
                if (pBuffer)
                    pBuffer->Release();
            }
            // 0 asks for the guarantee without changing it.
            w->nGuarantee = 0;
            SetThreadStackGuarantee(&w->nGuarantee);
            return 0;
        }
    } work = { f, spiDir, {}, 0 };
    const SIZE_T stack = 256 * 1024;
    HANDLE hThread = CreateThread(0, stack, &Work::Run, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, 0);
    ASSERT_TRUE(hThread) << GetLastError();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 60000));
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(hThread, &code);
    CloseHandle(hThread);
    EXPECT_EQ(0u, code) << "the thread's exit code";
    EXPECT_EQ(std::vector<HRESULT>(3, QUIMBRELERR_EXCEPTION), work.results) << "the three loads' codes";
    EXPECT_EQ(32u * 1024, work.nGuarantee) << "the thread's stack guarantee afterwards";
    EXPECT_EQ("", dir.Loaded()) << "plug-ins left loaded";
    f->Release();
}

// The guard finds its frame again through a thread-local slot of the
// library's, also when that slot is past the first 64, which a thread keeps
// apart from the others.
TEST_P(SpiDll, PlugInsThatMoveTheStackWithTheGuardsSlotPast64)
{
    // A library loaded anew takes its slot at its first plug-in load.
    FreeLibrary(m_Dll.hModule);
    m_Dll.hModule = nullptr;
    if (GetModuleHandleA(GetParam()))
        GTEST_SKIP() << GetParam() << " stays loaded: its slot is taken already";
    std::vector<DWORD> taken;
    for (DWORD i = TlsAlloc(); i != TLS_OUT_OF_INDEXES; i = TlsAlloc()) {
        taken.push_back(i);
        if (i >= 64)
            break;
    }
    ASSERT_TRUE(!taken.empty() && taken.back() >= 64) << "thread-local slots taken up to " << (taken.empty() ? 0 : taken.back());
    ASSERT_TRUE(m_Dll.Load(GetParam())) << GetParam() << ": " << GetLastError();

    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
    PlugInDir dir({ "mangler" });
    Bstr spiDir(dir.Path());
    for (int what : { MANGLE_SP_LOW, MANGLE_SP_HIGH, MANGLE_REGS }) {
        std::string bytes = ManglerPicture(what, MANGLE_IN_GETPICTURE), changes;
        IQuimbrel *p = nullptr;
        HRESULT hr = (HRESULT)(LONG)CallMethodKeepingState(
            f, &IQuimbrelFactory::CreateBufferFromMemory,
            { (LONG_PTR)&bytes[0], (LONG_PTR)bytes.size(), (LONG_PTR)(BSTR)spiDir, 0, 0, (LONG_PTR)&p }, &changes);
        EXPECT_EQ(S_OK, hr) << "mangling " << what << ": got " << HrText(hr);
        EXPECT_EQ("", changes) << "mangling " << what << ": what the call left changed";
        EXPECT_EQ("", dir.Loaded()) << "mangling " << what << ": plug-ins left loaded";
        if (p)
            p->Release();
    }
    f->Release();
    for (DWORD i : taken)
        TlsFree(i);
}
