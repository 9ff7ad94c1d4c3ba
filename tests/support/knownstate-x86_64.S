/* LONG_PTR CallWithKnownState(const void *pfn, const LONG_PTR *pArgs,
                               int nArgs, const CpuState *pIn, CpuState *pOut)

   Loads rbx, rbp, rsi, rdi, r12-r15, xmm6-xmm15, MXCSR and the x87 control
   word from *pIn, calls pfn(pArgs[0], ..., pArgs[7]) and stores into *pOut
   what they hold afterwards, with the x87 status and tag words, the flags
   and how far rsp came back off. Its own frame is found through a variable
   afterwards, not through rsp: the tests call it from one thread. */

#define STATE_XMM      64
#define STATE_MXCSR    224
#define STATE_FCW      228
#define STATE_FSW      230
#define STATE_FTW      232
#define STATE_FLAGS    240
#define STATE_SP       248

#define FRAME          280
#define OWN_XMM        64
#define OWN_MXCSR      224
#define OWN_FCW        228
#define OUT            232
#define ENV            240

        .data
        .p2align 3
FrameAtCall:
        .quad   0

        .text
        .globl  CallWithKnownState
        .def    CallWithKnownState; .scl 2; .type 32; .endef
        .seh_proc CallWithKnownState
CallWithKnownState:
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
        subq    $FRAME, %rsp
        .seh_stackalloc FRAME
        movaps  %xmm6, OWN_XMM(%rsp)
        .seh_savexmm %xmm6, OWN_XMM
        movaps  %xmm7, OWN_XMM+16(%rsp)
        .seh_savexmm %xmm7, OWN_XMM+16
        movaps  %xmm8, OWN_XMM+32(%rsp)
        .seh_savexmm %xmm8, OWN_XMM+32
        movaps  %xmm9, OWN_XMM+48(%rsp)
        .seh_savexmm %xmm9, OWN_XMM+48
        movaps  %xmm10, OWN_XMM+64(%rsp)
        .seh_savexmm %xmm10, OWN_XMM+64
        movaps  %xmm11, OWN_XMM+80(%rsp)
        .seh_savexmm %xmm11, OWN_XMM+80
        movaps  %xmm12, OWN_XMM+96(%rsp)
        .seh_savexmm %xmm12, OWN_XMM+96
        movaps  %xmm13, OWN_XMM+112(%rsp)
        .seh_savexmm %xmm13, OWN_XMM+112
        movaps  %xmm14, OWN_XMM+128(%rsp)
        .seh_savexmm %xmm14, OWN_XMM+128
        movaps  %xmm15, OWN_XMM+144(%rsp)
        .seh_savexmm %xmm15, OWN_XMM+144
        .seh_endprologue

        stmxcsr OWN_MXCSR(%rsp)
        fnstcw  OWN_FCW(%rsp)
        movq    FRAME+8*8+8+32(%rsp), %rax      /* pOut, the fifth argument */
        movq    %rax, OUT(%rsp)
        movq    %rsp, FrameAtCall(%rip)

        movq    %rcx, %r11                      /* pfn */
        movq    %rdx, %r10                      /* pArgs */
        movq    32(%r10), %rax
        movq    %rax, 32(%rsp)
        movq    40(%r10), %rax
        movq    %rax, 40(%rsp)
        movq    48(%r10), %rax
        movq    %rax, 48(%rsp)
        movq    56(%r10), %rax
        movq    %rax, 56(%rsp)

        ldmxcsr STATE_MXCSR(%r9)
        fldcw   STATE_FCW(%r9)
        movups  STATE_XMM(%r9), %xmm6
        movups  STATE_XMM+16(%r9), %xmm7
        movups  STATE_XMM+32(%r9), %xmm8
        movups  STATE_XMM+48(%r9), %xmm9
        movups  STATE_XMM+64(%r9), %xmm10
        movups  STATE_XMM+80(%r9), %xmm11
        movups  STATE_XMM+96(%r9), %xmm12
        movups  STATE_XMM+112(%r9), %xmm13
        movups  STATE_XMM+128(%r9), %xmm14
        movups  STATE_XMM+144(%r9), %xmm15
        movq    0(%r9), %rbx
        movq    8(%r9), %rbp
        movq    16(%r9), %rsi
        movq    24(%r9), %rdi
        movq    32(%r9), %r12
        movq    40(%r9), %r13
        movq    48(%r9), %r14
        movq    56(%r9), %r15
        movq    0(%r10), %rcx
        movq    8(%r10), %rdx
        movq    16(%r10), %r8
        movq    24(%r10), %r9
        callq   *%r11

        /* rax holds the result; rcx, rdx, r8-r11 are free. */
        pushfq
        popq    %r8                             /* the flags, read where rsp stands */
        movq    %rsp, %rdx
        movq    FrameAtCall(%rip), %rsp
        subq    %rsp, %rdx
        movq    OUT(%rsp), %rcx
        movq    %rdx, STATE_SP(%rcx)
        movq    %r8, STATE_FLAGS(%rcx)
        movq    %rbx, 0(%rcx)
        movq    %rbp, 8(%rcx)
        movq    %rsi, 16(%rcx)
        movq    %rdi, 24(%rcx)
        movq    %r12, 32(%rcx)
        movq    %r13, 40(%rcx)
        movq    %r14, 48(%rcx)
        movq    %r15, 56(%rcx)
        movups  %xmm6, STATE_XMM(%rcx)
        movups  %xmm7, STATE_XMM+16(%rcx)
        movups  %xmm8, STATE_XMM+32(%rcx)
        movups  %xmm9, STATE_XMM+48(%rcx)
        movups  %xmm10, STATE_XMM+64(%rcx)
        movups  %xmm11, STATE_XMM+80(%rcx)
        movups  %xmm12, STATE_XMM+96(%rcx)
        movups  %xmm13, STATE_XMM+112(%rcx)
        movups  %xmm14, STATE_XMM+128(%rcx)
        movups  %xmm15, STATE_XMM+144(%rcx)
        stmxcsr STATE_MXCSR(%rcx)
        fnstcw  STATE_FCW(%rcx)
        fnstsw  STATE_FSW(%rcx)
        fnstenv ENV(%rsp)
        movw    ENV+8(%rsp), %dx                /* the tag word */
        movw    %dx, STATE_FTW(%rcx)

        cld
        fninit
        fldcw   OWN_FCW(%rsp)
        ldmxcsr OWN_MXCSR(%rsp)
        movaps  OWN_XMM(%rsp), %xmm6
        movaps  OWN_XMM+16(%rsp), %xmm7
        movaps  OWN_XMM+32(%rsp), %xmm8
        movaps  OWN_XMM+48(%rsp), %xmm9
        movaps  OWN_XMM+64(%rsp), %xmm10
        movaps  OWN_XMM+80(%rsp), %xmm11
        movaps  OWN_XMM+96(%rsp), %xmm12
        movaps  OWN_XMM+112(%rsp), %xmm13
        movaps  OWN_XMM+128(%rsp), %xmm14
        movaps  OWN_XMM+144(%rsp), %xmm15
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
