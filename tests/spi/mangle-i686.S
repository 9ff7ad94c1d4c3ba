/* What the tests' plug-ins leave behind against the calling convention,
   and the mangler's stdcall exports, which call the C++ bodies and then
   leave behind what the picture asked for (spikinds.h). */
#include "spikinds.h"

        .section .rdata,"dr"
        .p2align 3
Zero:
        .double 0.0
Unmasked:
        .long   0                       /* MXCSR: every exception unmasked */
UnmaskedCw:
        .word   0x0340                  /* x87: every exception unmasked */

        .text
/* Every floating-point exception unmasked, in MXCSR and in the x87 control
   word, with 1/0 pending on the x87 and its result left on the x87 stack. */
        .globl  _MangleFp
        .def    _MangleFp; .scl 2; .type 32; .endef
_MangleFp:
        fld1
        fdivl   Zero
        fldcw   UnmaskedCw
        ldmxcsr Unmasked
        ret

#if SPI_KIND == SPI_MANGLER
/* Every callee-saved register changed. */
        .def    MangleRegs; .scl 3; .type 32; .endef
MangleRegs:
        movl    $0xBAD00001, %ebx
        movl    $0xBAD00002, %ebp
        movl    $0xBAD00003, %esi
        movl    $0xBAD00004, %edi
        ret

        .def    Fault; .scl 3; .type 32; .endef
Fault:
        pushl   %ebx
        pushl   $0x12345
        xorl    %eax, %eax
        movl    (%eax), %eax
        int3

        .section .drectve
        .ascii  " -export:IsSupported@8 -export:GetPicture@28"
        .text

        .globl  _IsSupported@8
        .def    _IsSupported@8; .scl 2; .type 32; .endef
_IsSupported@8:
        movl    (%esp), %eax                    /* where it returns to */
        movl    %eax, _g_pHostCall
        pushl   8(%esp)
        pushl   8(%esp)
        call    _IsSupportedBody@8
        movl    $8, %edx
        jmp     AfterBody

        .globl  _GetPicture@28
        .def    _GetPicture@28; .scl 2; .type 32; .endef
_GetPicture@28:
        movl    (%esp), %eax                    /* where it returns to */
        movl    %eax, _g_pHostCall
        pushl   28(%esp)
        pushl   28(%esp)
        pushl   28(%esp)
        pushl   28(%esp)
        pushl   28(%esp)
        pushl   28(%esp)
        pushl   28(%esp)
        call    _GetPictureBody@28
        movl    $28, %edx

/* esp at the return address, eax the result, edx the bytes of arguments
   that stdcall pops. */
AfterBody:
        movl    _g_nMangle, %ecx
        movl    $0, _g_nMangle
        cmpl    $MANGLE_NOUNWIND, %ecx
        jne     1f
        call    MangleRegs
        call    Fault
1:      cmpl    $MANGLE_THROW, %ecx
        jne     2f
        call    MangleRegs
        call    _MangleFp
        call    _ThrowStd
        int3
2:      cmpl    $MANGLE_FP, %ecx
        jne     3f
        call    _MangleFp
3:      cmpl    $MANGLE_REGS, %ecx
        jne     4f
        call    MangleRegs
4:      cmpl    $MANGLE_DF, %ecx
        jne     5f
        std
5:      cmpl    $MANGLE_SP_LOW, %ecx
        jne     6f
        xorl    %edx, %edx                      /* returns as cdecl does */
6:      cmpl    $MANGLE_SP_HIGH, %ecx
        jne     7f
        addl    $4, %edx
7:      popl    %ecx
        addl    %edx, %esp
        jmpl    *%ecx
#endif
