/*
 * Checks the runtime helpers through their visible results: the formatted text of ExceptionEx and
 * its 511-character cap, Raise throwing a separate copy, allocation failure with CNewThrow's
 * handler installed, the ownership hand-over rules of CAutoOwner, and arrays shared by
 * CSharedArray until the last holder goes. Object lifetimes are observed through destructor
 * counters, handlers through std::get_new_handler, and assertion reports through a spy on debug
 * output. The handler test requires the library's handler to be installed when it starts, and it
 * puts that handler back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug.h"
#include "runtime.h"
#include "support.h"

TEST(ExceptionEx, KeepsAtMost511Characters)
{
    struct Case { size_t length; size_t kept; };
    // The lengths sit on both sides of the cap: 510 and 511 come back whole, while 512 and 2000
    // are cut to 511, so the message keeps 511 characters plus its terminator. A length of 0 gives
    // an empty message.
    const Case cases[] = { { 0, 0 }, { 510, 510 }, { 511, 511 }, { 512, 511 }, { 2000, 511 } };
    for (const Case &c : cases) {
        std::string text(c.length, 'x');
        // The text goes in as a %s argument, so the cap applies to the formatted result and the
        // 'x' characters are never read as format directives.
        ExceptionEx ex("%s", text.c_str());
        EXPECT_EQ(c.kept, strlen(ex.what())) << "formatted length " << c.length;
    }
}

TEST(ExceptionEx, FormatsLikePrintf)
{
    ExceptionEx ex("%s at %d: %08X", "File Not Found", 12, 0xBEEFu);
    EXPECT_STREQ("File Not Found at 12: 0000BEEF", ex.what());
}

TEST(ExceptionEx, RaiseThrowsACopyCaughtAsStdException)
{
    ExceptionEx original("File Not Found");
    try {
        original.Raise();
        FAIL() << "Raise returned";
    } catch (const std::exception &e) {
        EXPECT_STREQ("File Not Found", e.what());
        // A different address from the original shows that Raise throws a copy, and the next check
        // shows the original keeps its own text.
        EXPECT_NE(static_cast<const void *>(&original), static_cast<const void *>(&e));
    }
    EXPECT_STREQ("File Not Found", original.what());
}

TEST(ExceptionEx, CopyOwnsItsText)
{
    ExceptionEx *p = new ExceptionEx("first %d", 1);
    ExceptionEx copy(*p);
    // The source is destroyed before the copy is read, so the copy must hold its own text rather
    // than point into the source.
    delete p;
    EXPECT_STREQ("first 1", copy.what());
}

// Sizes no allocator can satisfy, kept opaque so the calls are not folded.
static volatile size_t g_Impossible = ~(size_t)0 / 4;
// Keeps the compiler from eliding an allocation whose result is unused.
static void *volatile g_Sink;

TEST(CNewThrow, PlainAllocationOfImpossibleSizeRaisesBadAllocation)
{
    try {
        // A quarter of the address space can never be granted, so this allocation has to fail and
        // end in std::bad_alloc.
        char *p = new char[g_Impossible];
        g_Sink = p;
        delete[] p;
        FAIL() << "allocation succeeded";
    } catch (const std::bad_alloc &e) {
        EXPECT_STREQ("bad allocation", e.what());
    }
}

TEST(CNewThrow, NonThrowingAllocationReturnsNull)
{
    // The nothrow form reports the same failure as a null pointer even while the library's handler
    // is installed.
    char *p = new (std::nothrow) char[g_Impossible];
    g_Sink = p;
    EXPECT_EQ(nullptr, p);
    // delete[] on null does nothing, and it frees the block if the allocation succeeded after all.
    delete[] p;
}

// This is a handler distinct from CNewThrow::NewHandler, so the test can tell which of the two is
// installed.
static void OtherHandler() { throw std::bad_alloc(); }

TEST(CNewThrow, DestructorPutsBackThePreviousHandler)
{
    std::new_handler before = std::get_new_handler();
    EXPECT_EQ(&CNewThrow::NewHandler, before) << "the library's handler is in force";
    std::set_new_handler(&OtherHandler);
    {
        CNewThrow inner;
        EXPECT_EQ(&CNewThrow::NewHandler, std::get_new_handler());
    }
    // The destructor puts back the handler that was in force at construction, here OtherHandler,
    // rather than a fixed default.
    EXPECT_EQ(&OtherHandler, std::get_new_handler());
    // Later tests expect the library's handler, so it is restored here.
    std::set_new_handler(before);
}

namespace {
// Each destruction adds one to the caller's counter, which shows when and how often an owner
// deleted the object.
struct Tracked
{
    explicit Tracked(int *pDeaths) : m_pDeaths(pDeaths) {}
    ~Tracked() { ++*m_pDeaths; }
    int *m_pDeaths;
};
}

TEST(CAutoOwner, NullHolderOwnsNothing)
{
    CAutoOwner<Tracked> holder;
    EXPECT_FALSE(holder.Owns());
    EXPECT_EQ(nullptr, holder.Get());
}

TEST(CAutoOwner, AssignmentBetweenOwnersDeletesTheTargetsObject)
{
    int deathsX = 0, deathsY = 0;
    Tracked *x = new Tracked(&deathsX);
    {
        CAutoOwner<Tracked> a(x);
        CAutoOwner<Tracked> b(new Tracked(&deathsY));
        // Assigning hands ownership across: b deletes Y first, then owns X, while a stops owning
        // but still points at X, so X dies exactly once.
        b = a;
        EXPECT_EQ(1, deathsY) << "B's own object is deleted";
        EXPECT_EQ(0, deathsX);
        EXPECT_TRUE(b.Owns());
        EXPECT_FALSE(a.Owns());
        EXPECT_EQ(x, a.Get()) << "the source keeps pointing at X";
        EXPECT_EQ(x, b.Get());
    }
    EXPECT_EQ(1, deathsX) << "X is deleted once, by B";
}

TEST(CAutoOwner, NonOwnerOfTheSameObjectLeavesTheTargetOwning)
{
    int deaths = 0;
    Tracked *x = new Tracked(&deaths);
    {
        CAutoOwner<Tracked> owner(x);
        CAutoOwner<Tracked> viewer(x);
        viewer.Release();
        // The source does not own the object, so the target keeps its ownership; otherwise x would
        // be left with no owner and would leak.
        owner = viewer;
        EXPECT_TRUE(owner.Owns());
        owner = owner;
        EXPECT_TRUE(owner.Owns()) << "self-assignment changes nothing";
    }
    EXPECT_EQ(1, deaths);
}

TEST(CAutoOwner, ReleaseKeepsThePointerAndStopsOwning)
{
    int deaths = 0;
    Tracked *x = new Tracked(&deaths);
    {
        CAutoOwner<Tracked> holder(x);
        // Release gives back the pointer and leaves the holder pointing at it, so the caller now
        // has to delete it, as done below.
        EXPECT_EQ(x, holder.Release());
        EXPECT_EQ(x, holder.Get());
    }
    EXPECT_EQ(0, deaths);
    delete x;
}

TEST(CAutoOwner, ArrayFormGivesElementAccess)
{
    // The array form indexes with operator[]. Only elements 0 and 2 are written and read.
    CAutoOwner<int[]> holder(new int[3]);
    holder[0] = 7;
    holder[2] = 9;
    EXPECT_EQ(7, holder.Get()[0]);
    EXPECT_EQ(9, holder[2]);
}

TEST(CSharedArray, LastCopyFreesTheArray)
{
    int deaths = 0;
    // A Counted element counts its destruction only once p is set, so the 2 at the end means that
    // exactly both elements were destroyed.
    struct Counted { int *p = nullptr; ~Counted() { if (p) ++*p; } };
    Counted *array = new Counted[2];
    array[0].p = &deaths;
    array[1].p = &deaths;
    CSharedArray<Counted> *first = new CSharedArray<Counted>(array);
    {
        CSharedArray<Counted> second(*first);
        EXPECT_EQ(2, second.Count());
        // Deleting one holder leaves the array alive while another still refers to it.
        delete first;
        EXPECT_EQ(0, deaths) << "the array stays usable through the second copy";
        EXPECT_EQ(&deaths, second[1].p);
    }
    // The last holder going away destroys every element of the array.
    EXPECT_EQ(2, deaths);
}

TEST(DebugAssertions, ReportNameTheExpressionAndTheFileWithoutStopping)
{
    DebugOutputSpy spy;
    // g_Impossible is nonzero, so the assertion fails. The test still carries on, which shows that
    // a failed assertion reports and does not stop.
    QUIMBREL_ASSERT(g_Impossible == 0);
    ASSERT_EQ(1u, spy.Lines().size());
    const std::string &line = spy.Lines()[0];
    EXPECT_NE(std::string::npos, line.find("g_Impossible == 0")) << line;
    EXPECT_NE(std::string::npos, line.find("tests/unit/unit_runtime.cpp")) << line;
}
