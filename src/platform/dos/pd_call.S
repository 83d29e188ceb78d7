/* plat_pd_call: the one way into the packet driver for the compiled code
 * (the driver set-up and the unloader; the resident query exchange,
 * exchange.S, makes its one call itself). The registers come from a Regs
 * record; the call is made as a driver expects it (flags pushed, interrupts
 * disabled, far call through the block's pd_entry), so that the driver's
 * interrupt return restores the caller's interrupt state. The far address is
 * pushed before DS is loaded from the record, and the call goes through the
 * stack copy. Results and flags are stored back into the record.
 */
#include "dos_layout.inc"
#include "regs_record.inc"

        .code16
        .section .text.pd_call, "ax", @progbits

/* void plat_pd_call(Regs&) */
        .globl _Z12plat_pd_callR4Regs
_Z12plat_pd_callR4Regs:
        pushal                          /* every register the compiled code keeps */
        pushw   RB_PD_ENTRY + 2
        pushw   RB_PD_ENTRY
        LOAD_REGS
        pushfw
        cli
        lcallw  *%ss:4(%esp)            /* SP: flags, record, entry offset, segment */
        STORE_REGS 6                    /* the record and the entry's copy */
        popal
        retl

        .section .note.GNU-stack, "", @progbits
