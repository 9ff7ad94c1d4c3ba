/*
 * Tests for the reference counter, the module lock count and the table-driven QueryInterface.
 * CComRef is checked for C-style prefix and postfix results, and for Increment and Decrement
 * returning the counter's own new value, even past zero. The QueryInterface tests build a fake
 * object from two IUnknown faces that share one counter, plus a map whose offsets pick a face.
 * They then check the HRESULT, the returned pointer, and that each answer that succeeds does
 * exactly one AddRef.
 */
#include <gtest/gtest.h>

#include "comref.h"

TEST(CComRef, PrefixAndPostfixOperators)
{
    CComRef ref(1);
    EXPECT_EQ(2, (LONG)++ref);
    // Postfix yields the value before the step: before gets 2 while ref moves on to 3.
    CComRef before = ref++;
    EXPECT_EQ(2, (LONG)before);
    EXPECT_EQ(3, (LONG)ref);
    // The comparison sees the old value 3 and leaves 2 behind, so the prefix decrement that
    // follows gives 1.
    EXPECT_TRUE(ref-- == 3);
    EXPECT_EQ(1, (LONG)--ref);
    EXPECT_TRUE(ref == 1);
}

TEST(ModuleLock, LockAndUnlockMoveTheGlobalCount)
{
    // Measured from start because other code in the process may already hold module locks.
    LONG start = GetModuleLockCount();
    LockModule();
    LockModule();
    EXPECT_EQ(start + 2, GetModuleLockCount());
    UnlockModule();
    UnlockModule();
    EXPECT_EQ(start, GetModuleLockCount());
}

namespace {
// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
const IID IID_ITestFirst = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0 } };
const IID IID_ITestSecond = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF1 } };
const IID IID_ITestMissing = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF2 } };

// Two interfaces at different offsets, so the table's offsets are exercised.
struct Counting : public IUnknown
{
    STDMETHOD(QueryInterface)(REFIID, void **) { return E_NOTIMPL; }
    // Both faces step the same shared counter, so the test sees one total whichever face was
    // handed out.
    STDMETHOD_(ULONG, AddRef)() { return (ULONG)++*m_pCount; }
    STDMETHOD_(ULONG, Release)() { return (ULONG)--*m_pCount; }
    LONG *m_pCount;
};

struct TwoFaced
{
    Counting first;
    // kMap's second offset assumes this member follows first directly, sizeof(Counting) bytes in.
    Counting second;
    // Starts at 1 so one AddRef (2) can be told apart from none (1).
    LONG count = 1;
    TwoFaced() { first.m_pCount = &count; second.m_pCount = &count; }
};

// Each entry pairs an IID with a byte offset into the object; the null entry marks the end.
const COMINTERFACEENTRY kMap[] = {
    { &IID_ITestFirst, 0 },
    { &IID_ITestSecond, sizeof(Counting) },
    { 0, 0 },
};
}

TEST(QueryInterfaceFromTable, AnswersFromTheTable)
{
    struct Case { const IID *iid; HRESULT hr; int face; const char *what; };
    // Face 0 is first, 1 is second, and -1 marks a miss; IUnknown is expected to resolve through
    // the first entry.
    const Case cases[] = {
        { &IID_IUnknown, S_OK, 0, "IUnknown from the first entry" },
        { &IID_ITestFirst, S_OK, 0, "first entry" },
        { &IID_ITestSecond, S_OK, 1, "second entry, its offset" },
        { &IID_ITestMissing, E_NOINTERFACE, -1, "not listed" },
    };
    for (const Case &c : cases) {
        // A fresh object in each round, so every case starts from count 1.
        TwoFaced object;
        // Seeded non-null so that a miss must actively clear it.
        void *pv = reinterpret_cast<void *>(1);
        HRESULT hr = QueryInterfaceFromTable(&object, kMap, *c.iid, &pv);
        EXPECT_EQ(c.hr, hr) << c.what;
        if (c.face < 0) {
            EXPECT_EQ(nullptr, pv) << c.what;
            EXPECT_EQ(1, object.count) << c.what << ": no count changed";
        } else {
            EXPECT_EQ(c.face == 0 ? static_cast<void *>(&object.first) : static_cast<void *>(&object.second), pv) << c.what;
            EXPECT_EQ(2, object.count) << c.what << ": one AddRef";
        }
    }
}

TEST(QueryInterfaceFromTable, NullOutPointerIsRefused)
{
    TwoFaced object;
    // With no out-pointer the call fails before any AddRef, leaving the count at 1.
    EXPECT_EQ(E_POINTER, QueryInterfaceFromTable(&object, kMap, IID_IUnknown, nullptr));
    EXPECT_EQ(1, object.count);
}

TEST(CComRef, IncrementAndDecrementReturnTheirOwnResult)
{
    CComRef ref(1);
    EXPECT_EQ(2, ref.Increment());
    EXPECT_EQ(1, ref.Decrement());
    EXPECT_EQ(0, ref.Decrement());
    // Decrement does not stop at zero: 0 goes to -1.
    EXPECT_EQ(-1, ref.Decrement()) << "the counter itself, whatever it holds";
    EXPECT_TRUE(ref == -1);
}
