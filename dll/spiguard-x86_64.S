/* int QuimbrelGuardedCall(void (*pfn)(void *), void *pArg)

   Calls pfn(pArg) inside a frame with an exception handler of its own and
   returns 0. A structured exception that no frame inside handles (a fault
   or a RaiseException in a plug-in) ends the call instead: the handler
   unwinds the frames inside, running their unwind handlers, and the call
   returns 1. GCC has no __try/__except, and its catch (...) lets such
   exceptions pass. */

        .text

        .globl  QuimbrelGuardedCall
        .def    QuimbrelGuardedCall; .scl 2; .type 32; .endef
        .seh_proc QuimbrelGuardedCall
QuimbrelGuardedCall:
        subq    $40, %rsp               /* home space, and rsp 16-aligned at the call */
        .seh_stackalloc 40
        .seh_endprologue
        .seh_handler GuardHandler, @except
        movq    %rcx, %rax
        movq    %rdx, %rcx
        callq   *%rax
        xorl    %eax, %eax
.Lresume:                               /* the unwind lands here with rax = 1 */
        addq    $40, %rsp
        ret
        .seh_endproc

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
        /* RtlUnwindEx(frame, .Lresume, record, 1, dispatch->ContextRecord,
                       dispatch->HistoryTable); it does not come back. */
        movq    0x28(%r9), %rax
        movq    %rax, 32(%rsp)
        movq    0x40(%r9), %rax
        movq    %rax, 40(%rsp)
        movq    %rcx, %r8
        movq    %rdx, %rcx
        leaq    .Lresume(%rip), %rdx
        movl    $1, %r9d
        callq   *__imp_RtlUnwindEx(%rip)
.Lsearch:
        movl    $1, %eax                /* ExceptionContinueSearch */
        addq    $56, %rsp
        ret
        .seh_endproc
