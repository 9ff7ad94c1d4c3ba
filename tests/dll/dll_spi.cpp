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
