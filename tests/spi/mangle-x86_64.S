/* What the tests' plug-ins leave behind against the calling convention,
   and the mangler's exports, which call the C++ bodies and then leave
   behind what the picture asked for (spikinds.h). */
#include "spikinds.h"

        .section .rdata,"dr"
        .p2align 4
Garbage:
        .quad   0xBAD0BAD0BAD0BAD0, 0x0DEFACED0DEFACED
Zero:
        .double 0.0
Unmasked:
        .long   0                       /* MXCSR: every exception unmasked */
UnmaskedCw:
        .word   0x0340                  /* x87: every exception unmasked */

        .text
/* Every floating-point exception unmasked, in MXCSR and in the x87 control
   word, with 1/0 pending on the x87 and its result left on the x87 stack. */
        .globl  MangleFp
        .def    MangleFp; .scl 2; .type 32; .endef
MangleFp:
        fld1
        fdivl   Zero(%rip)
        fldcw   UnmaskedCw(%rip)
        ldmxcsr Unmasked(%rip)
        ret

#if SPI_KIND == SPI_MANGLER
/* Every callee-saved register changed. */
        .def    MangleRegs; .scl 3; .type 32; .endef
MangleRegs:
        movabsq $0xBAD0000000000001, %rbx
        movabsq $0xBAD0000000000002, %rbp
        movabsq $0xBAD0000000000003, %rsi
        movabsq $0xBAD0000000000004, %rdi
        movabsq $0xBAD0000000000005, %r12
        movabsq $0xBAD0000000000006, %r13
        movabsq $0xBAD0000000000007, %r14
        movabsq $0xBAD0000000000008, %r15
        movups  Garbage(%rip), %xmm6
        movups  Garbage(%rip), %xmm7
        movups  Garbage(%rip), %xmm8
        movups  Garbage(%rip), %xmm9
        movups  Garbage(%rip), %xmm10
        movups  Garbage(%rip), %xmm11
        movups  Garbage(%rip), %xmm12
        movups  Garbage(%rip), %xmm13
        movups  Garbage(%rip), %xmm14
        movups  Garbage(%rip), %xmm15
        ret

/* No unwind information, and not a leaf: what it pushed stands where a
   leaf's return address would. The unwinder takes each word from rsp up for
   a leaf's return address while it lies in no module: 0x12345, then the
   rbx that MangleRegs left, then the true one, into the export. So the
   walk reaches the guard by the same words every time, with nothing of the
   pushes undone and the registers it reports wrong. */
        .def    FaultWithoutUnwindInfo; .scl 3; .type 32; .endef
FaultWithoutUnwindInfo:
        pushq   %rbx
        pushq   $0x12345
        xorl    %eax, %eax
        movl    (%rax), %eax
        int3

/* The end of an export: rsp at the return address, eax the result, ecx
   what to leave behind. */
        .def    MangleAndReturn; .scl 3; .type 32; .endef
MangleAndReturn:
        cmpl    $MANGLE_FP, %ecx
        je      MangleFp
        cmpl    $MANGLE_REGS, %ecx
        je      MangleRegs
        cmpl    $MANGLE_DF, %ecx
        jne     1f
        std
        ret
1:      cmpl    $MANGLE_SP_LOW, %ecx
        jne     2f
        popq    %r11
        subq    $8, %rsp
        jmpq    *%r11
2:      cmpl    $MANGLE_SP_HIGH, %ecx
        jne     3f
        popq    %r11
        addq    $8, %rsp
        jmpq    *%r11
3:      ret

/* What the picture asks once the body is done: ecx; inside the export's
   frame, the two that do not return. */
.macro  AFTER_BODY frame
        movl    g_nMangle(%rip), %ecx
        movl    $0, g_nMangle(%rip)
        cmpl    $MANGLE_NOUNWIND, %ecx
        je      8f
        cmpl    $MANGLE_THROW, %ecx
        je      9f
        addq    $\frame, %rsp
        jmp     MangleAndReturn
8:      callq   MangleRegs
        callq   FaultWithoutUnwindInfo
        int3
9:      callq   MangleRegs
        callq   MangleFp
        callq   ThrowStd
        int3
.endm

        .section .drectve
        .ascii  " -export:IsSupported -export:GetPicture"
        .text

        .globl  IsSupported
        .def    IsSupported; .scl 2; .type 32; .endef
        .seh_proc IsSupported
IsSupported:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        movq    40(%rsp), %rax                  /* where it returns to */
        movq    %rax, g_pHostCall(%rip)
        callq   IsSupportedBody
        AFTER_BODY 40
        .seh_endproc

        .globl  GetPicture
        .def    GetPicture; .scl 2; .type 32; .endef
        .seh_proc GetPicture
GetPicture:
        subq    $72, %rsp
        .seh_stackalloc 72
        .seh_endprologue
        movq    72(%rsp), %rax                  /* where it returns to */
        movq    %rax, g_pHostCall(%rip)
        movq    112(%rsp), %rax                 /* the three arguments on the stack */
        movq    %rax, 32(%rsp)
        movq    120(%rsp), %rax
        movq    %rax, 40(%rsp)
        movq    128(%rsp), %rax
        movq    %rax, 48(%rsp)
        callq   GetPictureBody
        AFTER_BODY 72
        .seh_endproc
#endif
