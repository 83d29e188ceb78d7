/* The far move of platform.h, written out by hand for VARDEL.COM; the
 * native build has the lab's far memory (platform/host/far_memory.cpp) and
 * the same tests run on both builds.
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
        .section .text.resident_far_move, "ax", @progbits

/* void plat_far_move(FarPtr dst, FarPtr src, uint16_t n): one string move,
 * DS and ES pointed at the two segments for its length only (an interrupt
 * in between finds DS changed, as in any DOS program: the entry points
 * load their own). */
        .globl  _Z13plat_far_move6FarPtrS_t
_Z13plat_far_move6FarPtrS_t:
        pushw   %si
        pushw   %di
        pushw   %ds
        movw    %ax, %di
        movw    %dx, %si
        shrl    $16, %eax
        movw    %ax, %es
        shrl    $16, %edx
        movw    %dx, %ds
        rep movsb
        popw    %ds
        pushw   %ds
        popw    %es
        popw    %di
        popw    %si
        retw

        .section .note.GNU-stack, "", @progbits
