# Functions for the test of check_emms.py, laid out by hand: each one the
# check must flag (bad_*) or pass (clean_*), whatever the block order.
	.text

# MMX emptied before the x87 runs; still a function that mixes the two.
bad_mix:
	movd	4(%esp), %mm0
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	emms
	fldl	8(%esp)
	fstpl	8(%esp)
	ret

# The MMX block lies after the only ret and jumps back to it: read in
# the order of the code, every ret comes before any MMX instruction.
bad_late_block:
	movl	4(%esp), %eax
	testl	%eax, %eax
	jne	L1
L2:
	ret
	.p2align 4
L1:
	movd	%eax, %mm0
	paddb	%mm0, %mm0
	movd	%mm0, %eax
	jmp	L2

clean_late_block:
	movl	4(%esp), %eax
	testl	%eax, %eax
	jne	L3
L4:
	ret
	.p2align 4
L3:
	movd	%eax, %mm0
	paddb	%mm0, %mm0
	movd	%mm0, %eax
	emms
	jmp	L4

# The MMX block in the cold section, as the compiler splits functions.
bad_cold_split:
	movl	4(%esp), %eax
	testl	%eax, %eax
	jne	L5
L6:
	ret

	.section .text.unlikely,"x"
bad_cold_split.cold:
L5:
	movd	%eax, %mm0
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	jmp	L6
	.text

# A switch: the MMX case is reached through the jump table alone, and
# leaves by the shared ret.
bad_table:
	movl	4(%esp), %eax
	cmpl	$2, %eax
	ja	L7
	jmp	*L8(,%eax,4)
	.section .rdata,"dr"
	.align 4
L8:
	.long	L7
	.long	L9
	.long	L10
	.text
L7:
	xorl	%eax, %eax
L11:
	ret
L9:
	movl	$1, %eax
	jmp	L11
L10:
	movd	%eax, %mm0
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	jmp	L11

clean_table:
	movl	4(%esp), %eax
	cmpl	$2, %eax
	ja	L12
	jmp	*L13(,%eax,4)
	.section .rdata,"dr"
	.align 4
L13:
	.long	L12
	.long	L14
	.long	L15
	.text
L12:
	xorl	%eax, %eax
L16:
	ret
L14:
	movl	$1, %eax
	jmp	L16
L15:
	movd	%eax, %mm0
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	emms
	jmp	L16

# A call into the x87 with the state live: libm's sqrt, and a function
# of this file.
bad_call_sqrt:
	movd	4(%esp), %mm0
	subl	$12, %esp
	call	_sqrt
	addl	$12, %esp
	movd	%mm0, %eax
	emms
	ret

bad_call_x87:
	movd	4(%esp), %mm0
	call	uses_x87
	movd	%mm0, %eax
	emms
	ret

# Integer helpers called with the state live: the runtime's 64-bit
# division, and a function of this file without x87.
clean_calls:
	movd	4(%esp), %mm0
	pushl	$0
	pushl	$10
	pushl	$0
	pushl	$100
	call	___udivdi3
	addl	$16, %esp
	call	integer_only
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	emms
	ret

# Leaving through a tail call with the state live.
bad_tail_call:
	movd	4(%esp), %mm0
	paddw	%mm0, %mm0
	movd	%mm0, %eax
	jmp	integer_only

uses_x87:
	fld1
	fstp	%st(0)
	ret

integer_only:
	leal	1(%eax), %eax
	ret
