/* Program start-up and the transient services that need registers C++ cannot
 * name: DOS interrupt calls with a full register set, moving the data area,
 * exit and keep-process.
 *
 * DOS enters a .COM at PSP:0100h with CS = DS = ES = SS = PSP and all of
 * conventional memory given to it. The image is resident code first, so the
 * first three bytes jump over it into the start-up here, which:
 *   - checks that the data segment (PSP + data_paragraph) and its 3500 bytes
 *     fit, and shrinks the program's block to exactly that (INT 21h AH=4Ah),
 *     so that the resident block can be allocated later;
 *   - makes the data segment DS = SS = ES, with the start-up stack right
 *     above the variables, the upper half of ESP zero and DF clear;
 *   - zeroes everything from the uninitialised variables up to the end of
 *     the block, runs the transient code's static constructors, and hands
 *     over to dos_start (C++), which never returns.
 *
 * All functions here follow the compiler's convention (-mregparm=3, 32-bit
 * calls): arguments in EAX, EDX, ECX; EBX, ESI, EDI, EBP preserved.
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
        .section .text.com_entry, "ax", @progbits
        .globl com_start
com_start:
        .byte   0xE9                    /* 3-byte jump into the transient part */
        .word   startup - (com_start + 3)

        .section .text.startup, "ax", @progbits
startup:
        movw    %cs, %dx
        addw    $data_paragraph, %dx    /* the data segment */
        movw    %dx, %ax
        addw    $RB_PARAS, %ax
        jc      startup_no_memory
        cmpw    PSP_TOP_SEG, %ax
        ja      startup_no_memory
        movw    $(data_paragraph + RB_PARAS), %bx
        movb    $0x4A, %ah
        int     $0x21
        jc      startup_no_memory
        cli
        movw    %dx, %ss
        movl    $stack_top, %esp
        sti
        movw    %dx, %ds
        movw    %dx, %es
        cld
        movw    $bss_start, %di
        movw    $RB_SIZE, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    $init_array_start, %si
1:      cmpw    $init_array_end, %si
        jae     2f
        pushw   %si
        calll   *%cs:(%si)
        popw    %si
        addw    $4, %si
        jmp     1b
2:      calll   dos_start
startup_no_memory:
        movw    $startup_no_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .section vardel_texts, "a", @progbits
startup_no_memory_text:
        .ascii  "Memory alloc error!\r\n$"

        .section .text.transient_services, "ax", @progbits

/* Loads the registers of the Regs record at DS:AX (DS and ES last). */
.macro LOAD_REGS
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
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
.endm

/* Stores the registers and flags back into the record and restores the
 * compiled code's state (DS = ES = SS, DF = 0). */
.macro STORE_REGS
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
        addw    $2, %sp
        movw    %ds, %ax
        movw    %ax, %es
        cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
.endm

/* void plat_int21(Regs&) */
        .globl _Z10plat_int21R4Regs
_Z10plat_int21R4Regs:
        LOAD_REGS
        int     $0x21
        STORE_REGS
        retl

/* void plat_int2f(Regs&) */
        .globl _Z10plat_int2fR4Regs
_Z10plat_int2fR4Regs:
        LOAD_REGS
        int     $0x2F
        STORE_REGS
        retl

/* void plat_relocate(uint16_t seg): copy the whole data area to seg:0, then
 * make seg the data segment and, in the next step, the stack segment. SP and
 * BP stay: the copy holds this very stack at the same offsets. */
        .globl _Z13plat_relocatet
_Z13plat_relocatet:
        pushl   %esi
        pushl   %edi
        movw    %ax, %es
        xorw    %si, %si
        xorw    %di, %di
        movw    $RB_SIZE, %cx
        rep movsb
        movw    %ax, %ds
        movw    %ax, %ss
        popl    %edi
        popl    %esi
        retl

/* [[noreturn]] void plat_exit(uint8_t code) */
        .globl _Z9plat_exith
_Z9plat_exith:
        movb    $0x4C, %ah
        int     $0x21
        hlt

/* [[noreturn]] void plat_keep(uint16_t paragraphs) */
        .globl _Z9plat_keept
_Z9plat_keept:
        movw    %ax, %dx
        movw    $0x3100, %ax
        int     $0x21
        hlt

        .section .note.GNU-stack, "", @progbits
