/* LONG_PTR __cdecl CallWithKnownState(const void *pfn, const LONG_PTR *pArgs,
                                       int nArgs, const CpuState *pIn, CpuState *pOut)

   Loads ebx, ebp, esi, edi, MXCSR and the x87 control word from *pIn,
   calls the stdcall pfn with pArgs[0..nArgs-1] and stores into *pOut what
   they hold afterwards, with the x87 status and tag words, the flags and
   how far esp came back off. Its own frame is found through a variable
   afterwards, not through esp: the tests call it from one thread. */

#define STATE_MXCSR    16
#define STATE_FCW      20
#define STATE_FSW      22
#define STATE_FTW      24
#define STATE_FLAGS    28
#define STATE_SP       32

#define OWN_MXCSR      0
#define OWN_FCW        4
#define RESULT         8
#define ENV            12
#define FRAME          40
#define ARGS           FRAME+16+4

        .data
        .p2align 2
FrameAtCall:
        .long   0

        .text
        .globl  _CallWithKnownState
        .def    _CallWithKnownState; .scl 2; .type 32; .endef
_CallWithKnownState:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $FRAME, %esp
        stmxcsr OWN_MXCSR(%esp)
        fnstcw  OWN_FCW(%esp)
        movl    %esp, FrameAtCall

        movl    ARGS+12(%esp), %eax             /* pIn */
        ldmxcsr STATE_MXCSR(%eax)
        fldcw   STATE_FCW(%eax)
        movl    ARGS+4(%esp), %edx              /* pArgs */
        movl    ARGS+8(%esp), %ecx              /* nArgs */
1:      testl   %ecx, %ecx
        jz      2f
        pushl   -4(%edx,%ecx,4)
        decl    %ecx
        jmp     1b
2:      movl    FrameAtCall, %ecx
        movl    ARGS(%ecx), %edx                /* pfn */
        movl    0(%eax), %ebx
        movl    4(%eax), %ebp
        movl    8(%eax), %esi
        movl    12(%eax), %edi
        call    *%edx

        pushfl
        popl    %ecx                            /* the flags, read where esp stands */
        movl    %esp, %edx
        movl    FrameAtCall, %esp
        subl    %esp, %edx
        movl    %eax, RESULT(%esp)
        movl    ARGS+16(%esp), %eax             /* pOut */
        movl    %edx, STATE_SP(%eax)
        movl    %ecx, STATE_FLAGS(%eax)
        movl    %ebx, 0(%eax)
        movl    %ebp, 4(%eax)
        movl    %esi, 8(%eax)
        movl    %edi, 12(%eax)
        stmxcsr STATE_MXCSR(%eax)
        fnstcw  STATE_FCW(%eax)
        fnstsw  STATE_FSW(%eax)
        fnstenv ENV(%esp)
        movw    ENV+8(%esp), %dx                /* the tag word */
        movw    %dx, STATE_FTW(%eax)

        cld
        fninit
        fldcw   OWN_FCW(%esp)
        ldmxcsr OWN_MXCSR(%esp)
        movl    RESULT(%esp), %eax
        addl    $FRAME, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
