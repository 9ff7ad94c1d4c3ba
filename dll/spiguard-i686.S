/* DWORD __cdecl QuimbrelGuardedCall(QuimbrelGuardRecord *pCall)   (spiguard.h)

   Calls into a plug-in with an exception registration of its own on the
   thread's chain (fs:[0]). A plug-in may return with any register changed
   and esp anywhere, as one exported cdecl instead of stdcall does: only the
   return address is sure to be ours. So the frame keeps ebx, esi, edi and
   ebp, esp is taken back from the registration, which fs:[0] names, and
   the caller's floating-point control is put back from the record. A
   structured exception that no registration inside handles (a fault, a
   stack overflow, a RaiseException) ends the call instead: the handler
   unwinds the registrations inside, running their unwind handlers, and the
   call returns 1 with the exception's code in the record, through the same
   restore. GCC has no __try/__except. */
#include "spiguard.h"

/* The frame from the registration up: the registration (next, handler),
   the four saved registers, the return address, the argument. */
#define RECORD          28

        .text

        .globl  _QuimbrelGuardedCall
        .def    _QuimbrelGuardedCall; .scl 2; .type 32; .endef
_QuimbrelGuardedCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   $_GuardHandler          /* the registration: handler, */
        pushl   %fs:0                   /* and the one it hides */
        movl    %esp, %fs:0
        movl    RECORD(%esp), %ebx
        fnstcw  GUARD_FCW(%ebx)
        testw   $1, GUARD_SSE(%ebx)
        jz      1f
        stmxcsr GUARD_MXCSR(%ebx)
1:      movl    GUARD_NARGS(%ebx), %ecx
2:      testl   %ecx, %ecx              /* the arguments, the last first */
        jz      3f
        pushl   GUARD_ARGS-4(%ebx,%ecx,4)
        decl    %ecx
        jmp     2b
3:      call    *GUARD_PFN(%ebx)
        movl    %eax, %edx              /* the result */
        xorl    %eax, %eax              /* the outcome: it returned */
/* eax the outcome, edx the result or the code. The guard's registration is
   the one that fs:[0] names, unless a plug-in left one of its own above it. */
.Lframe:
        movl    %fs:0, %ecx
4:      cmpl    $_GuardHandler, 4(%ecx)
        je      5f
        movl    (%ecx), %ecx
        jmp     4b
5:      movl    %ecx, %esp
        movl    RECORD(%esp), %ecx
        testl   %eax, %eax
        jnz     6f
        movl    %edx, GUARD_RESULT(%ecx)
        jmp     7f
6:      movl    %edx, GUARD_CODE(%ecx)
7:      pushl   %ecx
        call    _QuimbrelRestoreCallerState
        addl    $4, %esp
        popl    %fs:0
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* void __cdecl QuimbrelRestoreCallerState(const QuimbrelGuardRecord *pCall)

   The direction flag clear, the x87 empty with no exception pending and
   the control word the record keeps, MXCSR as the record keeps it where
   there is one. */
        .globl  _QuimbrelRestoreCallerState
        .def    _QuimbrelRestoreCallerState; .scl 2; .type 32; .endef
_QuimbrelRestoreCallerState:
        movl    4(%esp), %ecx
        cld
        fninit
        fldcw   GUARD_FCW(%ecx)
        testw   $1, GUARD_SSE(%ecx)
        jz      1f
        ldmxcsr GUARD_MXCSR(%ecx)
1:      ret

/* EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD *,
       void *registration, CONTEXT *, void *dispatcher context) */
        .def    _GuardHandler; .scl 3; .type 32; .endef
_GuardHandler:
        movl    4(%esp), %eax
        testl   $6, 4(%eax)             /* ExceptionFlags: already unwinding */
        jnz     .Lsearch
        /* RtlUnwind(registration, .Lunwound, record, 0) calls the handlers
           of the registrations inside with the unwinding flag, takes them
           off the chain and returns. */
        pushl   $0
        pushl   %eax
        pushl   $.Lunwound
        pushl   20(%esp)
        call    *__imp__RtlUnwind@16
.Lunwound:
        /* Leave the dispatcher's frames behind: back in the guard's frame,
           whose registration is the first on the chain now. */
        movl    4(%esp), %eax
        movl    (%eax), %edx            /* the exception's code */
        movl    $1, %eax                /* the outcome: it raised, whatever the code */
        jmp     .Lframe
.Lsearch:
        movl    $1, %eax                /* ExceptionContinueSearch */
        ret
