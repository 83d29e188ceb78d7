/* The frame checksum, written out by hand: VARDEL.COM runs this, and
 * frame_sum.cpp beside it is its C++ twin for the native build; the same
 * tests run on both builds.
 *
 * Called with 16-bit near calls (CALLW and RETW; check_near_calls.py holds
 * every caller to that), the arguments as -mregparm=3 passes them: in EAX, EDX, ECX, a FarPtr as one register (offset in the low
 * word, segment in the high word), the result in AX; EBX, ESI, EDI, EBP and the segment
 * registers come back unchanged (ES is restored from DS), the upper halves
 * of ESI and EDI are never touched. Only 16-bit parts of the arguments are
 * used, since the caller need not extend them.
 */
        .code16
        .section .text.resident_frame_sum, "ax", @progbits

/* uint16_t frame_sum(const uint8_t* bytes, uint16_t n): the BSD sum,
 * rotate right by one then add the byte. It runs over every byte of every
 * frame, so it is as short per byte as a serial rotate-and-add gets:
 * LODSB, ROR, ADD (AH stays 0, so each add is of the zero-extended byte),
 * SUM_UNROLL bytes per LOOP (as many as a LOOP can jump back over). The
 * n mod SUM_UNROLL bytes at the start go first, two per turn of a short
 * loop (an odd one alone): the resident code has no indirect jump into the
 * long one. A run shorter than SUM_UNROLL (most queries and many replies)
 * skips the division. */
        .set SUM_UNROLL, 25
        .macro SUM_STEP
        lodsb
        rorw    $1, %dx
        addw    %ax, %dx
        .endm

        .globl  _Z9frame_sumPKht
_Z9frame_sumPKht:
        pushw   %si
        movw    %ax, %si
        movw    %dx, %cx                /* n */
        xorw    %dx, %dx                /* the sum */
        xorw    %ax, %ax
        cmpw    $SUM_UNROLL, %cx
        jae     1f
        pushw   %ax                     /* a short run: no whole turns */
        jmp     2f
1:      xchgw   %ax, %cx
        movw    $SUM_UNROLL, %cx
        divw    %cx                     /* AX: whole turns, DX: the bytes before */
        movw    %dx, %cx
        xorw    %dx, %dx
        pushw   %ax
        xorw    %ax, %ax
2:      shrw    $1, %cx                 /* the bytes before: an odd one, then pairs */
        jnc     3f
        SUM_STEP
3:      jcxz    5f
4:      SUM_STEP
        SUM_STEP
        loop    4b
5:      popw    %cx                     /* the whole turns */
        jcxz    7f
6:      .rept   SUM_UNROLL
        SUM_STEP
        .endr
        loop    6b
7:      movw    %dx, %ax
        popw    %si
        retw

        .section .note.GNU-stack, "", @progbits
