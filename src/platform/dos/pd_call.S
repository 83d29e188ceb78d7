/* plat_pd_call: the one way into the packet driver, resident because the
 * query exchange sends through it. The registers come from a Regs record;
 * the call is made as a driver expects it (flags pushed, interrupts
 * disabled, far call through the block's pd_entry), so that the driver's
 * interrupt return restores the caller's interrupt state. The far address is
 * pushed before DS is loaded from the record, and the call goes through the
 * stack copy. Results and flags are stored back into the record.
 */
#include "dos_layout.inc"

        .set REGS_AX, 0
        .set REGS_BX, 2
        .set REGS_CX, 4
        .set REGS_DX, 6
        .set REGS_SI, 8
        .set REGS_DI, 10
        .set REGS_BP, 12
        .set REGS_DS, 14
        .set REGS_ES, 16
        .set REGS_FLAGS, 18

        .code16
        .section .text.resident_pd_call, "ax", @progbits

/* void plat_pd_call(Regs&) */
        .globl _Z12plat_pd_callR4Regs
_Z12plat_pd_callR4Regs:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   RB_PD_ENTRY + 2
        pushw   RB_PD_ENTRY
        pushw   %ax
        movw    %ax, %si
        pushw   REGS_DS(%si)
        pushw   REGS_SI(%si)
        movw    REGS_AX(%si), %ax
        movw    REGS_BX(%si), %bx
        movw    REGS_CX(%si), %cx
        movw    REGS_DX(%si), %dx
        movw    REGS_DI(%si), %di
        movw    REGS_BP(%si), %bp
        movw    REGS_ES(%si), %es
        popw    %si
        popw    %ds
        pushfw
        cli
        lcallw  *%ss:4(%esp)            /* SP: flags, record, entry offset, segment */
        pushw   %bp
        pushw   %ds
        pushw   %si
        pushfw
        movw    %ss, %si
        movw    %si, %ds
        movw    %sp, %bp
        movw    8(%bp), %si
        movw    %ax, REGS_AX(%si)
        movw    %bx, REGS_BX(%si)
        movw    %cx, REGS_CX(%si)
        movw    %dx, REGS_DX(%si)
        movw    %di, REGS_DI(%si)
        movw    %es, REGS_ES(%si)
        popw    REGS_FLAGS(%si)
        popw    REGS_SI(%si)
        popw    REGS_DS(%si)
        popw    REGS_BP(%si)
        addw    $6, %sp
        movw    %ds, %ax
        movw    %ax, %es
        cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
