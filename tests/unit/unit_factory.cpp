/*
 * Tests the buffer factory: initialization, the choice between the two buffer classes, the
 * processor check behind automatic mode, and the factory's bookkeeping of live buffers. Most tests
 * run once per mode through ModeTest, which supplies m_pFactory and NewBuffer. The counts checked
 * throughout are the number of buffers and their bytes at four per pixel, and buffers are shown to
 * keep working after their factory is gone. Enumeration, duplication, failed creation and the
 * module lock are each checked for what they change and what they leave alone.
 */
#include "fixtures.h"

#include <algorithm>
#include <cpuid.h>
#include <cstring>
#include <x86intrin.h>
#include <vector>

TEST(Factory, InitializeChoosesOnceAndToleratesUnknownModes)
{
    CQuimbrelFactory *f = new CQuimbrelFactory;
    IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
    // Before Initialize, creation fails and leaves the out-pointer untouched.
    EXPECT_EQ(QUIMBRELERR_NOTINITIALIZED, f->CreateBuffer(2, 2, 0, 0, &p));
    EXPECT_EQ(reinterpret_cast<IQuimbrel *>(1), p) << "not written";
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, f->CreateBufferFromFile(nullptr, 0, nullptr, 0, 0, &p))
        << "the argument check comes first";
    long count = -1;
    EXPECT_EQ(S_OK, f->GetBufferCount(&count));
    EXPECT_EQ(0, count);

    // Unknown modes return S_FALSE and leave the factory uninitialized, as the next creation
    // shows.
    EXPECT_EQ(S_FALSE, f->Initialize((QUIMBRELCREATEMODE)0x300));
    EXPECT_EQ(S_FALSE, f->Initialize((QUIMBRELCREATEMODE)-1));
    EXPECT_EQ(QUIMBRELERR_NOTINITIALIZED, f->CreateBuffer(2, 2, 0, 0, &p));
    EXPECT_EQ(S_OK, f->Initialize(QUIMBRELCREATE_X86));
    // Once a valid mode is set, every later Initialize is refused, AUTO included.
    EXPECT_EQ(QUIMBRELERR_ALREADYINITIALIZED, f->Initialize(QUIMBRELCREATE_AUTO));
    EXPECT_EQ(QUIMBRELERR_ALREADYINITIALIZED, f->Initialize(QUIMBRELCREATE_PMMX));
    ASSERT_EQ(S_OK, f->CreateBuffer(2, 2, 0, 0, &p));
    EXPECT_TRUE(dynamic_cast<CQuimbrelX86 *>(static_cast<CQuimbrelBase *>(p))) << "the first valid mode holds";
    p->Release();
    f->Release();
}

TEST(Factory, AutoModeFollowsTheProcessorTest)
{
    // Asked twice, to show the answer is a stable 0 or 1.
    long mmx = QUIMBRELIsMMX();
    EXPECT_TRUE(mmx == 0 || mmx == 1);
    EXPECT_EQ(mmx, QUIMBRELIsMMX());
    CQuimbrelFactory *f = new CQuimbrelFactory;
    ASSERT_EQ(S_OK, f->Initialize(QUIMBRELCREATE_AUTO));
    IQuimbrel *p = nullptr;
    ASSERT_EQ(S_OK, f->CreateBuffer(1, 1, 0, 0, &p));
    CQuimbrelBase *b = static_cast<CQuimbrelBase *>(p);
    if (mmx)
        EXPECT_TRUE(dynamic_cast<CQuimbrelPMMX *>(b));
    else
        EXPECT_TRUE(dynamic_cast<CQuimbrelX86 *>(b));
    p->Release();
    f->Release();
}

TEST(ProcessorTest, AgreesWithCpuidAndRestoresTheFlags)
{
    unsigned int eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    // The EFLAGS identification bit, bit 21.
    const unsigned long long id = 0x00200000;
    for (unsigned long long flip : { 0ull, id }) {
        // Whichever way the identification bit stands, the test gives it back.
        unsigned long long before = __readeflags();
        // Runs once with the bit as it was and once flipped.
        __writeeflags(before ^ flip);
        unsigned long long set = __readeflags();
        long mmx = QUIMBRELIsMMX();
        unsigned long long after = __readeflags();
        __writeeflags(before);
        // Whatever the call does with the bit, it must leave it as it stood before the call.
        EXPECT_EQ(set & id, after & id) << "identification bit flipped: " << (flip != 0);
        EXPECT_EQ((edx >> 23) & 1, (unsigned)mmx) << "CPUID function 1, EDX bit 23";
    }
}

class FactoryModes : public ModeTest {};
INSTANTIATE_FOR_BOTH_MODES(FactoryModes);

static void ExpectCounts(IQuimbrelFactory *f, long count, long bytes, const char *when)
{
    long c = -1, b = -1;
    EXPECT_EQ(S_OK, f->GetBufferCount(&c));
    EXPECT_EQ(S_OK, f->GetUseSysMem(&b));
    EXPECT_EQ(count, c) << when;
    EXPECT_EQ(bytes, b) << when;
}

TEST_P(FactoryModes, CountsLiveBuffersAndTheirBytes)
{
    IQuimbrel *a = NewBuffer(10, 10, 0xFFFFFFFFu);
    IQuimbrel *b = NewBuffer(20, 5);
    // 10x10 and 20x5 are 100 pixels each, so 800 bytes at four per pixel.
    ExpectCounts(m_pFactory, 2, 800, "two buffers");
    long key = 0;
    a->GetColorKey(&key);
    EXPECT_EQ((long)0xFF000000u, key) << "an empty buffer's key is opaque black, whatever its fill";
    a->Release();
    ExpectCounts(m_pFactory, 1, 400, "after releasing the first");
    b->Release();
    ExpectCounts(m_pFactory, 0, 0, "none left");
    EXPECT_EQ(E_POINTER, m_pFactory->GetBufferCount(nullptr));
    EXPECT_EQ(E_POINTER, m_pFactory->GetUseSysMem(nullptr));
}

// 53 buffers of 64 MiB, as the factory counts them (the pixels themselves
// are one each): 3.3 GiB, which a long cannot hold.
TEST_P(FactoryModes, UseSysMemPastTwoGibibytesStaysAtTheLargestLong)
{
    const LONG kSize = 64 << 20;
    std::vector<IQuimbrel *> buffers;
    for (int i = 0; i < 53; ++i) {
        IQuimbrel *p = NewBuffer(1, 1);
        ASSERT_TRUE(p);
        CQuimbrelBase *b = static_cast<CQuimbrelBase *>(p);
        // Detached before the size is changed and attached after it, so the factory counts 64 MiB
        // for this buffer.
        b->DetachFactory();
        b->m_nSizeImage = kSize;
        ASSERT_EQ(S_OK, b->AttachFactory(m_pFactory));
        buffers.push_back(p);
        long use = -1;
        EXPECT_EQ(S_OK, m_pFactory->GetUseSysMem(&use));
        // Through 31 buffers the total is exact, since 31 x 64 MiB is 64 MiB short of 2 GiB. From
        // the 32nd buffer on, 2 GiB no longer fits and 0x7FFFFFFF is reported.
        EXPECT_EQ(std::min<long long>((long long)kSize * (i + 1), 0x7FFFFFFF), use) << i + 1 << " buffers";
    }
    // Released below the limit, the total is exact again.
    while (buffers.size() > 31) {
        buffers.back()->Release();
        buffers.pop_back();
    }
    ExpectCounts(m_pFactory, 31, 31 * kSize, "31 buffers of 64 MiB left");
    for (IQuimbrel *p : buffers)
        p->Release();
    ExpectCounts(m_pFactory, 0, 0, "none left");
}

TEST_P(FactoryModes, BuffersOutliveTheirFactory)
{
    IQuimbrel *a = NewBuffer(4, 4, 0xFF123456u);
    IQuimbrel *b = NewBuffer(3, 3);
    CQuimbrelFactory *f = m_pFactory;
    // Cleared so TearDown does not release the factory again.
    m_pFactory = nullptr;
    // Release reaches 0: the live buffers hold no reference to the factory.
    EXPECT_EQ(0u, f->Release());
    EXPECT_EQ(nullptr, static_cast<CQuimbrelBase *>(a)->GetFactory());
    long w = 0;
    EXPECT_EQ(S_OK, a->GetWidth(&w));
    EXPECT_EQ(4, w);
    EXPECT_EQ(S_OK, a->SetClipArea(1, 1, 2, 2));
    a->Release();
    b->Release();
}

namespace {
struct EnumLog
{
    std::vector<IQuimbrel *> seen;
    int stopAfter = -1;
    IQuimbrel *releaseOnVisit = nullptr;  // released when the walk hands it over
    IQuimbrel *releaseOther = nullptr;    // released on the first call
};

BOOL WINAPI LogBuffers(IQuimbrel *p, LONG_PTR lParam)
{
    EnumLog *log = reinterpret_cast<EnumLog *>(lParam);
    log->seen.push_back(p);
    if (p == log->releaseOnVisit)
        p->Release();
    if (log->releaseOther) {
        log->releaseOther->Release();
        log->releaseOther = nullptr;
    }
    // A non-zero result keeps the walk going; with stopAfter 1 it returns FALSE after the first
    // buffer.
    return log->stopAfter < 0 || (int)log->seen.size() < log->stopAfter;
}
}

TEST_P(FactoryModes, EnumBuffersWalksInListOrder)
{
    IQuimbrel *a = NewBuffer(1, 1), *b = NewBuffer(1, 1), *c = NewBuffer(1, 1);
    EXPECT_EQ(E_POINTER, m_pFactory->EnumBuffers(nullptr, 0));

    EnumLog all;
    // The callback is passed as LONG_PTR * to match the method's signature, and lParam carries the
    // log.
    EXPECT_EQ(S_OK, m_pFactory->EnumBuffers(reinterpret_cast<LONG_PTR *>(&LogBuffers), (LONG_PTR)&all));
    EXPECT_EQ((std::vector<IQuimbrel *>{ a, b, c }), all.seen);

    EnumLog first;
    first.stopAfter = 1;
    EXPECT_EQ(S_OK, m_pFactory->EnumBuffers(reinterpret_cast<LONG_PTR *>(&LogBuffers), (LONG_PTR)&first));
    EXPECT_EQ(1u, first.seen.size()) << "a zero result ends the walk";

    EnumLog releasing;
    releasing.releaseOnVisit = b;
    EXPECT_EQ(S_OK, m_pFactory->EnumBuffers(reinterpret_cast<LONG_PTR *>(&LogBuffers), (LONG_PTR)&releasing));
    EXPECT_EQ((std::vector<IQuimbrel *>{ a, b, c }), releasing.seen) << "the walk survives the release";
    // a and c remain: two one-pixel buffers, 8 bytes.
    ExpectCounts(m_pFactory, 2, 8, "b released inside the walk");

    EnumLog skipping;
    // c is released while a is being visited, before the walk reaches c; b is already gone.
    skipping.releaseOther = c;
    EXPECT_EQ(S_OK, m_pFactory->EnumBuffers(reinterpret_cast<LONG_PTR *>(&LogBuffers), (LONG_PTR)&skipping));
    EXPECT_EQ((std::vector<IQuimbrel *>{ a }), skipping.seen) << "a buffer destroyed ahead of the walk is skipped";
    a->Release();
}

TEST_P(FactoryModes, DuplicateCopiesPixelsKeyClipAndName)
{
    IQuimbrel *model = NewBuffer(5, 4, 0xFF00FF00u);
    CQuimbrelBase *m = static_cast<CQuimbrelBase *>(model);
    // Pixel 7 is row 1, column 2 at width 5. It differs from the fill, so copying the fill alone
    // would not pass.
    m->m_pBits[7] = 0x12345678u;
    strcpy(m->m_szFileName, "C:\\pictures\\model.bmp");
    model->SetColorKey(0x00ABCDEF);
    model->SetClipArea(1, 1, 2, 2);

    IQuimbrel *copy = nullptr;
    ASSERT_EQ(S_OK, m_pFactory->DuplicateBuffer(model, &copy));
    CQuimbrelBase *c = static_cast<CQuimbrelBase *>(copy);
    // 5 x 4 pixels of 4 bytes each.
    EXPECT_EQ(0, memcmp(m->m_pBits, c->m_pBits, 5 * 4 * 4));
    long key = 0;
    copy->GetColorKey(&key);
    EXPECT_EQ(0x00ABCDEF, key);
    RECT rc = {};
    copy->GetClipRect(&rc);
    // SetClipArea takes a width and height, so (1, 1, 2, 2) gives right and bottom of 3.
    RECT expected = { 1, 1, 3, 3 };
    EXPECT_TRUE(EqualRect(&expected, &rc)) << "the model's clip rectangle, not the whole buffer";
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, copy->GetFileName(&name));
    EXPECT_STREQ(L"C:\\pictures\\model.bmp", name);
    SysFreeString(name);
    c->m_pBits[7] = 0;
    EXPECT_EQ(0x12345678u, m->m_pBits[7]) << "the copy has pixels of its own";
    // Two 5x4 buffers: 2 x 20 x 4 = 160 bytes.
    ExpectCounts(m_pFactory, 2, 160, "model and copy");
    copy->Release();
    model->Release();
}

TEST_P(FactoryModes, DuplicateRefusesWhatIsNotOurBuffer)
{
    ForeignQuimbrel foreign;
    // Null, and an object that is not one of the factory's buffers.
    for (IQuimbrel *original : { static_cast<IQuimbrel *>(nullptr), foreign.Get() }) {
        IQuimbrel *copy = reinterpret_cast<IQuimbrel *>(1);
        EXPECT_EQ(QUIMBRELERR_INVALIDOBJECT, m_pFactory->DuplicateBuffer(original, &copy));
        EXPECT_EQ(reinterpret_cast<IQuimbrel *>(1), copy);
    }
    ExpectCounts(m_pFactory, 0, 0, "nothing made");
}

TEST_P(FactoryModes, DuplicateAcceptsEitherClassAndMakesItsOwn)
{
    CQuimbrelFactory *other = new CQuimbrelFactory;
    // The other factory gets the opposite mode, so the original is of the other buffer class.
    other->Initialize(GetParam().mode == QUIMBRELCREATE_X86 ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86);
    IQuimbrel *foreignClass = nullptr;
    ASSERT_EQ(S_OK, other->CreateBuffer(3, 3, 0xFF112233u, 0, &foreignClass));
    IQuimbrel *copy = nullptr;
    ASSERT_EQ(S_OK, m_pFactory->DuplicateBuffer(foreignClass, &copy));
    IQuimbrel *own = NewBuffer(1, 1);
    EXPECT_TRUE(static_cast<CQuimbrelBase *>(own)->IsSameClass(copy)) << "the copy is of this factory's class";
    // Pixel 8, the last of the 3x3 copy, still holds the original's fill.
    EXPECT_EQ(0xFF112233u, static_cast<CQuimbrelBase *>(copy)->m_pBits[8]);
    own->Release();
    copy->Release();
    foreignClass->Release();
    other->Release();
}

TEST_P(FactoryModes, FailedCreationLeavesCountsAndNullResult)
{
    IQuimbrel *keep = NewBuffer(2, 2);
    IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
    LONG lock = GetModuleLockCount();
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, m_pFactory->CreateBuffer(-3, 2, 0, 0, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(lock, GetModuleLockCount()) << "the half-built buffer is gone";
    // A resource identifier of 0 is refused as a bad parameter.
    EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, m_pFactory->CreateBufferFromResource(0, 0, 0, 0, &p));
    // Only keep remains: 2x2 pixels, 16 bytes.
    ExpectCounts(m_pFactory, 1, 16, "after the failures");
    keep->Release();
}

TEST(FactoryRefs, CreationQueryAndReleaseMoveTheModuleLock)
{
    LONG start = GetModuleLockCount();
    CQuimbrelFactory *f = new CQuimbrelFactory;
    // Creating the factory takes one module lock; the successful QueryInterface takes another, and
    // the refused one none.
    EXPECT_EQ(start + 1, GetModuleLockCount());
    IUnknown *unk = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)));
    // IUnknown is answered with the IQuimbrelFactory face.
    EXPECT_EQ(static_cast<void *>(static_cast<IQuimbrelFactory *>(f)), static_cast<void *>(unk));
    void *none = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, f->QueryInterface(IID_IQuimbrel, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(start + 2, GetModuleLockCount());
    // Release returns the count that remains: 1, then 0 for the factory's own reference.
    EXPECT_EQ(1u, unk->Release());
    EXPECT_EQ(0u, f->Release());
    EXPECT_EQ(start, GetModuleLockCount());
}
