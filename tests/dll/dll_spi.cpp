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
    BSTR spiDir = SysAllocStringLen(0, (UINT)dir.Path().size());
    MultiByteToWideChar(CP_ACP, 0, dir.Path().c_str(), -1, spiDir, (int)dir.Path().size() + 1);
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
    SysFreeString(spiDir);
    f->Release();
}
