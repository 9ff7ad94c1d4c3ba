/* The guard around every call into a plug-in (spiguard-<target>.S): the
   record it reads and writes, laid out alike for C++ and the assembly. */
#ifndef QUIMBREL_SPIGUARD_H
#define QUIMBREL_SPIGUARD_H

#ifdef _WIN64
#define GUARD_WORD 8
#else
#define GUARD_WORD 4
#endif
#define GUARD_MAX_ARGS 8
#define GUARD_PFN 0
#define GUARD_ARGS GUARD_WORD
#define GUARD_RESULT (GUARD_WORD * (1 + GUARD_MAX_ARGS))
#define GUARD_NARGS (GUARD_RESULT + GUARD_WORD)
#define GUARD_MXCSR (GUARD_NARGS + 4)
#define GUARD_FCW (GUARD_NARGS + 8)
#define GUARD_SSE (GUARD_NARGS + 10)
#define GUARD_CODE (GUARD_NARGS + 12)

#ifndef __ASSEMBLER__
#include <windows.h>

#include <cstddef>

struct QuimbrelGuardRecord
{
    // The call: pfn(args[0], ..., args[nArgs - 1]), stdcall on i686, and
    // its result once it returned; the code of what it raised otherwise.
    const void *pfn;
    LONG_PTR args[GUARD_MAX_ARGS];
    LONG_PTR result;
    int nArgs;
    // The caller's floating-point control, as the guard found it; sse says
    // whether MXCSR exists (i686).
    DWORD mxcsr;
    WORD fcw;
    WORD sse;
    DWORD code;
};
static_assert(offsetof(QuimbrelGuardRecord, nArgs) == GUARD_NARGS && offsetof(QuimbrelGuardRecord, result) == GUARD_RESULT &&
                  offsetof(QuimbrelGuardRecord, mxcsr) == GUARD_MXCSR && offsetof(QuimbrelGuardRecord, fcw) == GUARD_FCW &&
                  offsetof(QuimbrelGuardRecord, sse) == GUARD_SSE && offsetof(QuimbrelGuardRecord, code) == GUARD_CODE,
              "the guard's assembly reads these offsets");

// Makes the call inside a frame with an exception handler of its own and
// returns 0 once it returned, or 1 when a structured exception that nothing
// inside handled unwound it; its code, which may be any value, 0 included,
// is then in pCall->code. Either way the caller goes on
// with the callee-saved registers, the stack pointer, the direction flag,
// MXCSR and the x87 control word as they were before the call, and no x87
// exception pending. A C++ exception of this compiler's runtime (x86_64)
// passes on to the caller's handlers, which put the direction flag and the
// floating-point control back with QuimbrelRestoreCallerState; unwinding
// through the guard's frame restores the registers.
extern "C" DWORD QuimbrelGuardedCall(QuimbrelGuardRecord *pCall);
extern "C" void QuimbrelRestoreCallerState(const QuimbrelGuardRecord *pCall);

#ifdef _WIN64
// The thread-local slot where the guard finds its frame after the call,
// whatever the callee left in rsp. Set before the first call.
extern "C" DWORD QuimbrelGuardSlot;
#endif
#endif

#endif
