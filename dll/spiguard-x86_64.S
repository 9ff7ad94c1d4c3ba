/* DWORD QuimbrelGuardedCall(QuimbrelGuardRecord *pCall)   (spiguard.h)

   Calls into a plug-in inside a frame with an exception handler of its
   own. A plug-in may return with any register changed and rsp anywhere:
   only the return address is sure to be ours. So the frame keeps every
   callee-saved register and is found again through a thread-local slot,
   and the caller's floating-point control is put back from the record. A
   structured exception that no frame inside handles (a fault, a stack
   overflow, a RaiseException) ends the call instead: the handler unwinds
   the frames inside, running their unwind handlers, and the call returns
   1 with the exception's code in the record, through the same restore. Unwinding by the rules
   misreads frames that have no unwind information, so the registers come
   from this frame, not from the unwind. GCC has no __try/__except, and its
   catch (...) lets structured exceptions pass. */
#include "spiguard.h"

#define FRAME           248
#define SAVED_XMM       64
#define RECORD          224
#define PREVIOUS        232
#define STATUS          240

/* The thread's own slots in its TEB (winternl.h): TlsSlots for the first
   64 indices, TlsExpansionSlots points to the others. */
#define TEB_TLS_SLOTS           0x1480
#define TEB_TLS_EXPANSION       0x1780

        .text

        .globl  QuimbrelGuardedCall
        .def    QuimbrelGuardedCall; .scl 2; .type 32; .endef
        .seh_proc QuimbrelGuardedCall
QuimbrelGuardedCall:
        pushq   %rbp
        .seh_pushreg %rbp
        pushq   %rbx
        .seh_pushreg %rbx
        pushq   %rsi
        .seh_pushreg %rsi
        pushq   %rdi
        .seh_pushreg %rdi
        pushq   %r12
        .seh_pushreg %r12
        pushq   %r13
        .seh_pushreg %r13
        pushq   %r14
        .seh_pushreg %r14
        pushq   %r15
        .seh_pushreg %r15
        subq    $FRAME, %rsp            /* rsp 16-aligned from here on */
        .seh_stackalloc FRAME
        movaps  %xmm6, SAVED_XMM(%rsp)
        .seh_savexmm %xmm6, SAVED_XMM
        movaps  %xmm7, SAVED_XMM+16(%rsp)
        .seh_savexmm %xmm7, SAVED_XMM+16
        movaps  %xmm8, SAVED_XMM+32(%rsp)
        .seh_savexmm %xmm8, SAVED_XMM+32
        movaps  %xmm9, SAVED_XMM+48(%rsp)
        .seh_savexmm %xmm9, SAVED_XMM+48
        movaps  %xmm10, SAVED_XMM+64(%rsp)
        .seh_savexmm %xmm10, SAVED_XMM+64
        movaps  %xmm11, SAVED_XMM+80(%rsp)
        .seh_savexmm %xmm11, SAVED_XMM+80
        movaps  %xmm12, SAVED_XMM+96(%rsp)
        .seh_savexmm %xmm12, SAVED_XMM+96
        movaps  %xmm13, SAVED_XMM+112(%rsp)
        .seh_savexmm %xmm13, SAVED_XMM+112
        movaps  %xmm14, SAVED_XMM+128(%rsp)
        .seh_savexmm %xmm14, SAVED_XMM+128
        movaps  %xmm15, SAVED_XMM+144(%rsp)
        .seh_savexmm %xmm15, SAVED_XMM+144
        .seh_endprologue
        .seh_handler GuardHandler, @except

        movq    %rcx, RECORD(%rsp)
        movq    %rcx, %rbx
        /* The slot names this frame for the call; a guard further out on
           this thread gets its own back afterwards. */
        movl    QuimbrelGuardSlot(%rip), %ecx
        callq   *__imp_TlsGetValue(%rip)
        movq    %rax, PREVIOUS(%rsp)
        movl    QuimbrelGuardSlot(%rip), %ecx
        movq    %rsp, %rdx
        callq   *__imp_TlsSetValue(%rip)

        stmxcsr GUARD_MXCSR(%rbx)
        fnstcw  GUARD_FCW(%rbx)
        movq    GUARD_ARGS+32(%rbx), %rax
        movq    %rax, 32(%rsp)
        movq    GUARD_ARGS+40(%rbx), %rax
        movq    %rax, 40(%rsp)
        movq    GUARD_ARGS+48(%rbx), %rax
        movq    %rax, 48(%rsp)
        movq    GUARD_ARGS+56(%rbx), %rax
        movq    %rax, 56(%rsp)
        movq    GUARD_ARGS(%rbx), %rcx
        movq    GUARD_ARGS+8(%rbx), %rdx
        movq    GUARD_ARGS+16(%rbx), %r8
        movq    GUARD_ARGS+24(%rbx), %r9
        callq   *GUARD_PFN(%rbx)

        /* Nothing but rip is sure now: the frame comes from the slot. */
        movl    QuimbrelGuardSlot(%rip), %ecx
        cmpl    $64, %ecx
        jae     1f
        movq    %gs:TEB_TLS_SLOTS(,%rcx,8), %rsp
        jmp     2f
1:      movq    %gs:TEB_TLS_EXPANSION, %rdx
        movq    -64*8(%rdx,%rcx,8), %rsp
2:      movq    RECORD(%rsp), %rcx
        movq    %rax, GUARD_RESULT(%rcx)
        xorl    %eax, %eax              /* it returned */
        jmp     .Lrestore
.Lresume:                               /* the unwind lands here, rax the code */
        movq    RECORD(%rsp), %rcx
        movl    %eax, GUARD_CODE(%rcx)
        movl    $1, %eax                /* it raised, whatever the code */
.Lrestore:
        movl    %eax, STATUS(%rsp)
        movq    RECORD(%rsp), %rcx
        callq   QuimbrelRestoreCallerState
        movl    QuimbrelGuardSlot(%rip), %ecx
        movq    PREVIOUS(%rsp), %rdx
        callq   *__imp_TlsSetValue(%rip)
        movl    STATUS(%rsp), %eax
        movaps  SAVED_XMM(%rsp), %xmm6
        movaps  SAVED_XMM+16(%rsp), %xmm7
        movaps  SAVED_XMM+32(%rsp), %xmm8
        movaps  SAVED_XMM+48(%rsp), %xmm9
        movaps  SAVED_XMM+64(%rsp), %xmm10
        movaps  SAVED_XMM+80(%rsp), %xmm11
        movaps  SAVED_XMM+96(%rsp), %xmm12
        movaps  SAVED_XMM+112(%rsp), %xmm13
        movaps  SAVED_XMM+128(%rsp), %xmm14
        movaps  SAVED_XMM+144(%rsp), %xmm15
        addq    $FRAME, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rdi
        popq    %rsi
        popq    %rbx
        popq    %rbp
        ret
        .seh_endproc

/* void QuimbrelRestoreCallerState(const QuimbrelGuardRecord *pCall)

   The direction flag clear, the x87 empty with no exception pending and
   the control word the record keeps, MXCSR as the record keeps it. */
        .globl  QuimbrelRestoreCallerState
        .def    QuimbrelRestoreCallerState; .scl 2; .type 32; .endef
QuimbrelRestoreCallerState:
        cld
        fninit
        fldcw   GUARD_FCW(%rcx)
        ldmxcsr GUARD_MXCSR(%rcx)
        ret

/* EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD *, void *frame,
                                      CONTEXT *, DISPATCHER_CONTEXT *) */
        .def    GuardHandler; .scl 3; .type 32; .endef
        .seh_proc GuardHandler
GuardHandler:
        subq    $56, %rsp               /* home space and two stack arguments */
        .seh_stackalloc 56
        .seh_endprologue
        testl   $0x66, 4(%rcx)          /* ExceptionFlags: already unwinding */
        jnz     .Lsearch
        cmpl    $0x20474343, (%rcx)     /* a C++ exception of GCC's runtime */
        je      .Lsearch
        /* RtlUnwindEx(frame, .Lresume, record, code, dispatch->ContextRecord,
                       dispatch->HistoryTable); it does not come back. */
        movq    0x28(%r9), %rax
        movq    %rax, 32(%rsp)
        movq    0x40(%r9), %rax
        movq    %rax, 40(%rsp)
        movl    (%rcx), %r9d
        movq    %rcx, %r8
        movq    %rdx, %rcx
        leaq    .Lresume(%rip), %rdx
        callq   *__imp_RtlUnwindEx(%rip)
.Lsearch:
        movl    $1, %eax                /* ExceptionContinueSearch */
        addq    $56, %rsp
        ret
        .seh_endproc
