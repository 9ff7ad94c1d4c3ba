// Calls into the code under test with known values in everything that the
// calling convention says a callee keeps, and tells what changed
// (knownstate-<target>.S).
#ifndef QUIMBREL_TESTS_KNOWNSTATE_H
#define QUIMBREL_TESTS_KNOWNSTATE_H

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

// What a callee keeps, and on the way out what else is read: the x87
// status and tag words, the flags and how far the stack pointer came back
// from where it belongs. The offsets are the assembly's.
struct alignas(16) CpuState
{
#ifdef _WIN64
    ULONG_PTR gpr[8]; // rbx rbp rsi rdi r12 r13 r14 r15
    BYTE xmm[10][16]; // xmm6 to xmm15
#else
    ULONG_PTR gpr[4]; // ebx ebp esi edi
#endif
    DWORD mxcsr;
    WORD fcw;
    WORD fsw;
    WORD ftw;
    WORD unused;
    ULONG_PTR flags;
    LONG_PTR spMoved;
};
#ifdef _WIN64
static_assert(offsetof(CpuState, mxcsr) == 224 && offsetof(CpuState, flags) == 240 && offsetof(CpuState, spMoved) == 248,
              "knownstate-x86_64.S reads these offsets");
#else
static_assert(offsetof(CpuState, mxcsr) == 16 && offsetof(CpuState, flags) == 28 && offsetof(CpuState, spMoved) == 32,
              "knownstate-i686.S reads these offsets");
#endif

// Calls pfn with the arguments (x86_64: all eight; i686: the first nArgs,
// stdcall) once the registers, MXCSR and the x87 control word hold what
// *pIn says, and records in *pOut what they hold when it returns.
extern "C" LONG_PTR CallWithKnownState(const void *pfn, const LONG_PTR *pArgs, int nArgs, const CpuState *pIn,
                                       CpuState *pOut);

// Values that nothing would choose by chance: every register its own,
// rounding toward zero with flush-to-zero on SSE, all exceptions masked.
inline CpuState KnownState()
{
    CpuState s;
    memset(&s, 0, sizeof(s));
    for (size_t i = 0; i < sizeof(s.gpr) / sizeof(s.gpr[0]); ++i)
        s.gpr[i] = (ULONG_PTR)0x5A17C0DE00000000ull ^ (ULONG_PTR)(0x01010101u * (i + 1)) ^ ((ULONG_PTR)i << 28);
#ifdef _WIN64
    for (int r = 0; r < 10; ++r)
        for (int b = 0; b < 16; ++b)
            s.xmm[r][b] = (BYTE)(0x60 + r * 16 + b);
#endif
    s.mxcsr = 0x7F80; // masks, round toward zero
    s.fcw = 0x0E7F;   // masks, 53-bit precision, round toward zero
    return s;
}

// What a call left other than it found, in words; empty when it kept all.
inline std::string StateChanges(const CpuState &in, const CpuState &out)
{
#ifdef _WIN64
    static const char *const names[] = { "rbx", "rbp", "rsi", "rdi", "r12", "r13", "r14", "r15" };
#else
    static const char *const names[] = { "ebx", "ebp", "esi", "edi" };
#endif
    std::string s;
    char sz[128];
    for (size_t i = 0; i < sizeof(in.gpr) / sizeof(in.gpr[0]); ++i)
        if (in.gpr[i] != out.gpr[i]) {
            snprintf(sz, sizeof(sz), "%s %llx became %llx; ", names[i], (unsigned long long)in.gpr[i],
                     (unsigned long long)out.gpr[i]);
            s += sz;
        }
#ifdef _WIN64
    for (int r = 0; r < 10; ++r)
        if (memcmp(in.xmm[r], out.xmm[r], 16)) {
            snprintf(sz, sizeof(sz), "xmm%d changed; ", r + 6);
            s += sz;
        }
#endif
    // MXCSR's low six bits are the sticky exception flags, which a callee
    // may leave set; the rest is the caller's.
    if ((in.mxcsr & ~0x3Fu) != (out.mxcsr & ~0x3Fu)) {
        snprintf(sz, sizeof(sz), "MXCSR %04lx became %04lx; ", (unsigned long)in.mxcsr, (unsigned long)out.mxcsr);
        s += sz;
    }
    if ((in.fcw & 0x1F3F) != (out.fcw & 0x1F3F)) {
        snprintf(sz, sizeof(sz), "x87 control word %04x became %04x; ", in.fcw, out.fcw);
        s += sz;
    }
    if (out.fsw & 0x80) {
        snprintf(sz, sizeof(sz), "x87 exception pending (status word %04x); ", out.fsw);
        s += sz;
    }
    if (out.ftw != 0xFFFF) {
        snprintf(sz, sizeof(sz), "x87 registers left in use (tag word %04x); ", out.ftw);
        s += sz;
    }
    if (out.flags & 0x400)
        s += "direction flag set; ";
    if (out.spMoved) {
        snprintf(sz, sizeof(sz), "stack pointer %lld bytes off; ", (long long)out.spMoved);
        s += sz;
    }
    return s;
}

// The vtable slot of a virtual method, from the pointer to member that the
// compiler makes for it (Itanium C++ ABI: 1 + the slot's byte offset).
template <class M>
size_t VirtualSlot(M method)
{
    struct
    {
        ULONG_PTR ptr;
        LONG_PTR adj;
    } raw;
    static_assert(sizeof(method) == sizeof(raw), "a pointer to member of the Itanium C++ ABI");
    memcpy(&raw, &method, sizeof(raw));
    return (raw.ptr & 1) ? (size_t)(raw.ptr - 1) / sizeof(void *) : (size_t)-1;
}

// Calls method on pObject with up to seven arguments through
// CallWithKnownState; *pChanges says what the call did not keep.
template <class I, class M>
LONG_PTR CallMethodKeepingState(I *pObject, M method, std::initializer_list<LONG_PTR> args, std::string *pChanges)
{
    LONG_PTR a[8] = { (LONG_PTR)pObject };
    int n = 1;
    for (LONG_PTR v : args)
        a[n++] = v;
    size_t slot = VirtualSlot(method);
    if (slot == (size_t)-1) {
        *pChanges = "(not a virtual method)";
        return 0;
    }
    const void *pfn = (*reinterpret_cast<void *const *const *>(pObject))[slot];
    CpuState in = KnownState(), out;
    memset(&out, 0, sizeof(out));
    LONG_PTR result = CallWithKnownState(pfn, a, n, &in, &out);
    *pChanges = StateChanges(in, out);
    return result;
}

#endif
