/* The frame checksum, written out by hand: VARDEL.COM runs this, and
 * frame_sum.cpp beside it is its C++ twin for the native build; the same
 * tests run on both builds.
 *
 * Called from compiled code (-mregparm=3) with 16-bit near calls (CALLW and
 * RETW, see near_calls.py; check_near_calls.py holds every caller to that):
 * arguments in EAX, EDX, ECX, a FarPtr as one register (offset in the low
 * word, segment in the high word), the result in AX; EBX, ESI, EDI, EBP and the segment
 * registers come back unchanged (ES is restored from DS), the upper halves
 * of ESI and EDI are never touched. Only 16-bit parts of the arguments are
 * used, since the caller need not extend them.
 */
        .code16
        .section .text.resident_frame_sum, "ax", @progbits

/* uint16_t frame_sum(const uint8_t* bytes, uint16_t n): the BSD sum,
 * rotate right by one then add the byte, two bytes per turn (an odd first
 * byte alone). AH stays 0, so each add is of the zero-extended byte. */
        .globl  _Z9frame_sumPKht
_Z9frame_sumPKht:
        pushw   %si
        movw    %ax, %si
        movw    %dx, %cx
        xorw    %dx, %dx
        xorw    %ax, %ax
        shrw    $1, %cx
        jnc     1f
        lodsb
        movw    %ax, %dx
1:      jcxz    3f
2:      lodsb
        rorw    $1, %dx
        addw    %ax, %dx
        lodsb
        rorw    $1, %dx
        addw    %ax, %dx
        loop    2b
3:      movw    %dx, %ax
        popw    %si
        retw

        .section .note.GNU-stack, "", @progbits
