// The factory's total of buffer bytes as GetUseSysMem reports it: exact up
// to the largest long, that largest long beyond, and exact again once
// buffers are released below it. Real buffers of 1 GiB, so one class only
// (the total does not depend on it; unit_factory counts both classes'
// buffers past the limit).
#include "dllfixture.h"

class UseSysMem : public DllTest {};
INSTANTIATE_FOR_BOTH_BUILDS(UseSysMem);

TEST_P(UseSysMem, PastTwoGibibytesTheTotalStaysAtTheLargestLong)
{
    // 16384 x 16384 pixels of four bytes: 1 GiB a buffer.
    const long kSide = 16384;
    const long kGiB = 0x40000000;
    {
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_X86, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
        IQuimbrel *a = nullptr, *b = nullptr, *c = nullptr;
        ASSERT_EQ(S_OK, f->CreateBuffer(kSide, kSide, 0, 0, &a));
        long use = -1;
        EXPECT_EQ(S_OK, f->GetUseSysMem(&use));
        EXPECT_EQ(kGiB, use);

        ASSERT_EQ(S_OK, f->CreateBuffer(kSide, kSide, 0, 0, &b));
        use = -1;
        EXPECT_EQ(S_OK, f->GetUseSysMem(&use));
        EXPECT_EQ(0x7FFFFFFFL, use) << "2 GiB does not fit a long: the largest one";
        ASSERT_EQ(S_OK, f->CreateBuffer(10, 10, 0, 0, &c));
        use = -1;
        EXPECT_EQ(S_OK, f->GetUseSysMem(&use));
        EXPECT_EQ(0x7FFFFFFFL, use) << "2 GiB and 400 bytes";
        long count = 0;
        f->GetBufferCount(&count);
        EXPECT_EQ(3, count);

        b->Release();
        use = -1;
        EXPECT_EQ(S_OK, f->GetUseSysMem(&use));
        EXPECT_EQ(kGiB + 400, use) << "below the limit the total is exact again";
        a->Release();
        c->Release();
        use = -1;
        EXPECT_EQ(S_OK, f->GetUseSysMem(&use));
        EXPECT_EQ(0, use);
        f->Release();
    }
}
