// Two threads changing the count of one object at once. While the object
// lives, two AddRef calls return the two new counts and two Release calls
// the two counts after their own decrements: each the value its own
// interlocked operation gave, never a later read. Dropping the last two
// references, the object is destroyed exactly once, and of the two Release
// calls one returns 1 and the other 0. The destructions are counted through
// the DLL's import of the C runtime's free, which keeps the watched
// object's block instead of freeing it, so that a second destruction is
// counted rather than corrupting the heap.
#include "dllfixture.h"
#include "importslots.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
typedef void(__cdecl *FreeFn)(void *);

std::atomic<void *> s_pWatched{ nullptr };
std::atomic<long> s_nWatchedFrees{ 0 };
FreeFn s_pfnFree = nullptr;

void __cdecl CountingFree(void *p)
{
    if (p && p == s_pWatched.load()) {
        ++s_nWatchedFrees;
        return;
    }
    s_pfnFree(p);
}

// Points the DLL's imports of msvcrt's free at CountingFree while it lives.
class FreeHook
{
public:
    explicit FreeHook(HMODULE hModule)
    {
        s_pfnFree = nullptr;
        ForEachImportSlot(hModule, [this](const char *pszDll, const char *pszName, ULONG_PTR *pSlot) {
            if (lstrcmpiA(pszDll, "msvcrt.dll") != 0 || !pszName || strcmp(pszName, "free") != 0)
                return;
            FreeFn original = reinterpret_cast<FreeFn>(*pSlot);
            if (s_pfnFree && s_pfnFree != original)
                return;
            s_pfnFree = original;
            WriteImportSlot(pSlot, reinterpret_cast<ULONG_PTR>(&CountingFree));
            m_Slots.push_back(pSlot);
        });
    }
    ~FreeHook()
    {
        for (ULONG_PTR *slot : m_Slots)
            WriteImportSlot(slot, reinterpret_cast<ULONG_PTR>(s_pfnFree));
    }
    bool Installed() const { return !m_Slots.empty(); }

private:
    std::vector<ULONG_PTR *> m_Slots;
};

// A second thread that calls AddRef or Release on the object it is handed,
// at the same moment as the caller. The partner comes to the start line
// first and spins there; the caller, once it sees the partner waiting,
// gives the start, so that both leave the line together. Then one side or
// the other waits a few turns, a different number every round, so that
// over the rounds the two calls meet at every distance either way round.
class CountPartner
{
public:
    CountPartner() { m_hThread = CreateThread(0, 0, &Run, this, 0, 0); }
    ~CountPartner()
    {
        m_pObject = nullptr;
        m_bStop = true;
        m_nRound.fetch_add(1);
        if (m_hThread) {
            WaitForSingleObject(m_hThread, 10000);
            CloseHandle(m_hThread);
        }
    }
    bool Started() const { return m_hThread != nullptr; }

    // AddRef (or Release) of p here and on the partner thread at once; the
    // two results.
    void Together(IUnknown *p, bool bAddRef, int round, ULONG *pMine, ULONG *pTheirs)
    {
        m_pObject = p;
        m_bAddRef = bAddRef;
        m_nDelay = (round / 2) % 64;
        m_bPartnerWaits = round % 2 == 0;
        m_nAtStart.store(0);
        m_bStart.store(false);
        m_nRound.fetch_add(1);
        Wait(4000, [this] { return m_nAtStart.load() == 1; });
        m_bStart.store(true);
        if (!m_bPartnerWaits)
            Delay(m_nDelay);
        *pMine = bAddRef ? p->AddRef() : p->Release();
        Wait(4000, [this] { return m_nDone.load() == m_nRound.load(); });
        *pTheirs = m_nTheirs;
    }

private:
    static void Delay(int n)
    {
        for (volatile int i = 0; i < n; ++i)
            YieldProcessor();
    }
    // Spins for a while; then, on a machine with more threads than
    // processors, gives the processor away between looks.
    template <class Done>
    static void Wait(int nSpins, Done done)
    {
        for (int i = 0; !done(); ++i) {
            if (i < nSpins)
                YieldProcessor();
            else
                SwitchToThread();
        }
    }
    static DWORD WINAPI Run(void *pv)
    {
        CountPartner *self = static_cast<CountPartner *>(pv);
        long seen = 0;
        for (;;) {
            Wait(4000, [self, seen] { return self->m_nRound.load() != seen; });
            long round = seen = self->m_nRound.load();
            if (self->m_bStop)
                return 0;
            // At the start line the caller is running and about to give
            // the start: spin, so as to leave the moment it does.
            self->m_nAtStart.store(1);
            Wait(1 << 22, [self] { return self->m_bStart.load(); });
            if (self->m_bPartnerWaits)
                Delay(self->m_nDelay);
            self->m_nTheirs = self->m_bAddRef ? self->m_pObject->AddRef() : self->m_pObject->Release();
            self->m_nDone.store(round);
        }
    }

    HANDLE m_hThread = nullptr;
    IUnknown *volatile m_pObject = nullptr;
    volatile bool m_bStop = false;
    volatile int m_nDelay = 0;
    volatile bool m_bPartnerWaits = false;
    volatile bool m_bAddRef = false;
    volatile ULONG m_nTheirs = 0;
    std::atomic<long> m_nRound{ 0 };
    std::atomic<long> m_nDone{ 0 };
    std::atomic<int> m_nAtStart{ 0 };
    std::atomic<bool> m_bStart{ false };
};

// Rounds on one live object cost nothing but the two calls. Rounds that
// destroy cost an object each: a class object next to nothing, a factory
// and a buffer lines of the debug build's log, a buffer a DIB section and a
// DC. The counts of before went wrong within a few thousand live rounds.
const int kLiveRounds = 100000;
const int kRounds = 2000;
const int kClassObjectRounds = 20000;

bool AreBoth(ULONG a, ULONG b, ULONG x, ULONG y)
{
    return (a == x && b == y) || (a == y && b == x);
}
}

class Release : public DllTest
{
protected:
    // Rounds on one object holding one reference: two AddRef calls at once
    // (1 to 3), then two Release calls at once (3 to 1). Then rounds of:
    // make an object (one reference), add a second one, and release both at
    // once.
    void Race(const char *what, int rounds, const std::function<IUnknown *()> &make)
    {
        FreeHook hook(m_Dll.hModule);
        ASSERT_TRUE(hook.Installed()) << "the DLL imports free from msvcrt.dll";
        CountPartner partner;
        ASSERT_TRUE(partner.Started());

        IUnknown *p = make();
        ASSERT_TRUE(p) << what;
        int nBadAddRefs = 0, nBadReleases = 0;
        for (int round = 0; round < kLiveRounds && nBadAddRefs + nBadReleases < 3; ++round) {
            ULONG mine = 99, theirs = 99;
            partner.Together(p, true, round, &mine, &theirs);
            if (!AreBoth(mine, theirs, 2, 3)) {
                ++nBadAddRefs;
                ADD_FAILURE() << what << ", live round " << round << ": AddRef returned " << mine << " and " << theirs;
            }
            partner.Together(p, false, round, &mine, &theirs);
            if (!AreBoth(mine, theirs, 2, 1)) {
                ++nBadReleases;
                ADD_FAILURE() << what << ", live round " << round << ": Release returned " << mine << " and " << theirs;
            }
        }
        EXPECT_EQ(0u, p->Release()) << what << ": the count came back to 1";

        int nTwice = 0, nNever = 0, nBadResults = 0;
        for (int round = 0; round < rounds && nTwice + nNever + nBadResults < 3; ++round) {
            p = make();
            ASSERT_TRUE(p) << what << ", round " << round;
            ASSERT_EQ(2u, p->AddRef());
            s_nWatchedFrees = 0;
            s_pWatched = p;
            ULONG mine = 99, theirs = 99;
            partner.Together(p, false, round, &mine, &theirs);
            s_pWatched = nullptr;
            long frees = s_nWatchedFrees;
            if (frees > 1)
                ++nTwice;
            else if (frees == 0)
                ++nNever;
            const bool bResults = AreBoth(mine, theirs, 1, 0);
            if (!bResults)
                ++nBadResults;
            if (frees)
                s_pfnFree(p);
            if (frees != 1 || !bResults)
                ADD_FAILURE() << what << ", round " << round << ": " << frees << " destructions, Release returned "
                              << mine << " and " << theirs;
        }
        EXPECT_EQ(0, nBadAddRefs) << what << ": AddRef results other than 2 and 3";
        EXPECT_EQ(0, nBadReleases) << what << ": Release results other than 2 and 1";
        EXPECT_EQ(0, nTwice) << what << ": destroyed twice";
        EXPECT_EQ(0, nNever) << what << ": never destroyed";
        EXPECT_EQ(0, nBadResults) << what << ": last Release results other than 1 and 0";
    }
};
INSTANTIATE_FOR_BOTH_BUILDS(Release);

TEST_P(Release, TwoThreadsCountABufferAtOnce)
{
    for (const ModeCase &m : kModes) {
        IQuimbrelFactory *f = nullptr;
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(m.mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
        Race((std::string("a buffer of ") + m.name).c_str(), kRounds, [f]() -> IUnknown * {
            IQuimbrel *p = nullptr;
            return SUCCEEDED(f->CreateBuffer(1, 1, 0, 0, &p)) ? p : nullptr;
        });
        long count = -1;
        f->GetBufferCount(&count);
        EXPECT_EQ(0, count) << m.name << ": every buffer left the factory's list";
        f->Release();
    }
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
}

TEST_P(Release, TwoThreadsCountAFactoryAtOnce)
{
    for (const ModeCase &m : kModes) {
        QuimbrelDll &dll = m_Dll;
        Race((std::string("a factory of ") + m.name).c_str(), kRounds, [&dll, &m]() -> IUnknown * {
            IQuimbrelFactory *f = nullptr;
            HRESULT hr = dll.FactoryCreate(m.mode, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory);
            return SUCCEEDED(hr) ? f : nullptr;
        });
    }
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow()) << "the module lock came back to 0";
}

TEST_P(Release, TwoThreadsCountAClassObjectAtOnce)
{
    QuimbrelDll &dll = m_Dll;
    Race("the class object", kClassObjectRounds, [&dll]() -> IUnknown * {
        IClassFactory *cf = nullptr;
        return SUCCEEDED(dll.GetClassObject(CLSID_QuimbrelFactory, IID_IClassFactory, reinterpret_cast<void **>(&cf)))
                   ? cf
                   : nullptr;
    });
    EXPECT_EQ(S_OK, m_Dll.CanUnloadNow()) << "the module lock came back to 0";
}
