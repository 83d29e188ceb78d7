/* The two name measures, written out by hand: VARDEL.COM runs these, and
 * name_len.cpp beside it is their C++ twin for the native build; the same
 * tests run on both builds.
 *
 * Called with 16-bit near calls (CALLW and RETW; check_near_calls.py holds
 * every caller to that), the arguments as -mregparm=3 passes them: in EAX, EDX, ECX, a FarPtr as one register (offset in the low
 * word, segment in the high word), the result in AX; EBX, ESI, EDI, EBP and the segment
 * registers come back unchanged (ES is restored from DS), the upper halves
 * of ESI and EDI are never touched. Only 16-bit parts of the arguments are
 * used, since the caller need not extend them.
 */
#include "dos_layout.inc"
#include "platform/dos/far_ptr.inc"

        .code16
        .section .text.resident_name_len, "ax", @progbits

/* uint16_t far_strlen(FarPtr s): bytes before the NUL, at most the 128 of
 * a DOS name buffer. */
        .globl  _Z10far_strlen6FarPtr
_Z10far_strlen6FarPtr:
        pushw   %di
        movw    %ax, %di
        shrl    $16, %eax
        movw    %ax, %es
        movw    $SDA_NAME_LEN, %cx
        movw    %cx, %dx
        xorb    %al, %al
        repne scasb
        jne     1f
        incw    %cx                     /* the NUL itself does not count */
1:      subw    %cx, %dx
        movw    %dx, %ax
        pushw   %ds
        popw    %es
        popw    %di
        retw

/* uint16_t name_len_no_wild(FarPtr s): the same length, or FFFFh as soon
 * as a '?' or '*' comes before the NUL. Measured by far_strlen, then one
 * scan of the name for each wildcard: every open and path request runs it
 * over its whole name. */
        .globl  _Z16name_len_no_wild6FarPtr
_Z16name_len_no_wild6FarPtr:
        pushl   %eax
        callw   _Z10far_strlen6FarPtr
        popl    %edx                    /* the name */
        pushw   %di
        movw    %dx, %di
        shrl    $16, %edx
        movw    %dx, %es
        movw    %ax, %dx                /* its length */
        movb    $'?', %al
        movw    %dx, %cx
        jcxz    2f
        repne scasb
        je      1f
        subw    %dx, %di
        movb    $'*', %al
        movw    %dx, %cx
        repne scasb
        jne     2f
1:      movw    $NAME_HAS_WILD, %dx
2:      movw    %dx, %ax
        pushw   %ds
        popw    %es
        popw    %di
        retw

        .section .note.GNU-stack, "", @progbits
