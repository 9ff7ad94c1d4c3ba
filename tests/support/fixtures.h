// A factory of the library's own classes for the tests that link the core,
// one per implementation mode.
#ifndef QUIMBREL_TESTS_FIXTURES_H
#define QUIMBREL_TESTS_FIXTURES_H

#include <gtest/gtest.h>

#include "factory.h"
#include "quimbrelbase.h"
#include "quimbrelpmmx.h"
#include "quimbrelx86.h"
#include "support.h"

class ModeTest : public testing::TestWithParam<ModeCase>
{
protected:
    void SetUp() override
    {
        m_pFactory = new CQuimbrelFactory;
        ASSERT_EQ(S_OK, m_pFactory->Initialize(GetParam().mode));
    }
    void TearDown() override
    {
        if (m_pOther)
            m_pOther->Release();
        if (m_pFactory)
            m_pFactory->Release();
    }

    bool Mmx() const { return GetParam().mode == QUIMBRELCREATE_PMMX; }

    IQuimbrel *NewBuffer(long w, long h, QUIMBRELCOLOR fill = 0xFF000000u)
    {
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBuffer(w, h, (long)fill, 0, &p);
        EXPECT_EQ(S_OK, hr) << HrText(hr) << " creating " << w << "x" << h;
        return p;
    }

    // A buffer of the other implementation class, from a second factory.
    IQuimbrel *NewOtherBuffer(long w, long h, QUIMBRELCOLOR fill = 0xFF000000u)
    {
        if (!m_pOther) {
            m_pOther = new CQuimbrelFactory;
            EXPECT_EQ(S_OK, m_pOther->Initialize(Mmx() ? QUIMBRELCREATE_X86 : QUIMBRELCREATE_PMMX));
        }
        IQuimbrel *p = nullptr;
        EXPECT_EQ(S_OK, m_pOther->CreateBuffer(w, h, (long)fill, 0, &p));
        return p;
    }

    CQuimbrelFactory *m_pFactory = nullptr;
    CQuimbrelFactory *m_pOther = nullptr;
};

// An IQuimbrel of somebody else's making. Its method table is empty, so any
// call into it by the library crashes the test.
struct ForeignQuimbrel
{
    const void *const *vtbl = kNoMethods;
    static constexpr const void *kNoMethods[80] = {};
    IQuimbrel *Get() { return reinterpret_cast<IQuimbrel *>(this); }
};

inline std::string ModeName(const testing::TestParamInfo<ModeCase> &info)
{
    return info.param.name;
}

#define INSTANTIATE_FOR_BOTH_MODES(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Modes, Fixture, testing::ValuesIn(kModes), ModeName)

#endif
