/* int __cdecl QuimbrelGuardedCall(void (__cdecl *pfn)(void *), void *pArg)

   Calls pfn(pArg) with an exception registration of its own on the
   thread's chain (fs:[0]) and returns 0. A structured exception that no
   registration inside handles (a fault or a RaiseException in a plug-in)
   ends the call instead: the handler unwinds the registrations inside,
   running their unwind handlers, and the call returns 1. GCC has no
   __try/__except, and its catch (...) lets such exceptions pass. */

        .text

        .globl  _QuimbrelGuardedCall
        .def    _QuimbrelGuardedCall; .scl 2; .type 32; .endef
_QuimbrelGuardedCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   $_GuardHandler          /* the registration: handler, */
        pushl   %fs:0                   /* and the one it hides */
        movl    %esp, %fs:0
        pushl   12(%ebp)
        call    *8(%ebp)
        addl    $4, %esp
        xorl    %eax, %eax
.Lresume:                               /* esp at the registration */
        popl    %fs:0
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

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
        /* Leave the dispatcher's frames behind: back on the guard's own
           stack, our registration first on the chain. */
        movl    8(%esp), %esp
        movl    $1, %eax
        jmp     .Lresume
.Lsearch:
        movl    $1, %eax                /* ExceptionContinueSearch */
        ret
