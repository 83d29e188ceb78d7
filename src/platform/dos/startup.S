/* Program start-up and the transient services that need registers C++ cannot
 * name: DOS interrupt calls with a full register set, moving the data area,
 * exit and keep-process.
 *
 * DOS enters a .COM at PSP:0100h with CS = DS = ES = SS = PSP and all of
 * conventional memory given to it. The image is resident code first, so the
 * first three bytes jump over it into the start-up here, which:
 *   - refuses a CPU older than the 386 before any 32-bit instruction runs
 *     (startup_cpu_check, in 8086 instructions only);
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
#include "regs_record.inc"

        .if RB_PARAS * 16 < RB_SIZE
        .error "the start-up keeps RB_PARAS paragraphs for the RB_SIZE bytes of the data area"
        .endif

        .code16
        .section .text.com_entry, "ax", @progbits
        .globl com_start
com_start:
        .byte   0xE9                    /* 3-byte jump into the transient part */
        .word   startup - (com_start + 3)

        .section .text.startup, "ax", @progbits
startup:
        /* The CPU, by what FLAGS bits 12-15 do under POPF (Intel's test):
         * an 8086, 8088 or 80186 keeps them all set, a 286 in real mode
         * keeps them all clear, a 386 lets some of IOPL and NT be set.
         * Nothing here may be a 186, 286 or 386 instruction; the flags go
         * back as they were. */
        .globl  startup_cpu_check
startup_cpu_check:
        pushfw
        popw    %bx                     /* the flags as DOS left them */
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f                      /* 8086, 8088, 80186 */
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0xF000, %ax
        jnz     startup_386
1:      pushw   %bx
        popfw
        movw    $startup_old_cpu_text, %dx
        jmp     startup_fail
startup_386:
        movw    %cs, %dx
        addw    $data_paragraph, %dx    /* the data segment */
        movw    %dx, %ax
        addw    $RB_PARAS, %ax
        jc      startup_no_memory
        cmpw    PSP_TOP_SEG, %ax
        ja      startup_no_memory
        movw    $(data_paragraph + RB_PARAS), %bx
        movb    $DOS_FN_RESIZE, %ah
        int     $INT21_VECTOR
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
        addw    $4, %si                 /* the next 32-bit code address */
        jmp     1b
2:      calll   dos_start
startup_no_memory:
        movw    $startup_no_memory_text, %dx
startup_fail:
        movb    $DOS_FN_PRINT, %ah
        int     $INT21_VECTOR
        movw    $(DOS_FN_EXIT << 8) | 1, %ax /* exit code 1, as the installer's failures */
        int     $INT21_VECTOR

        .section vardel_texts, "a", @progbits
startup_no_memory_text:
        .ascii  "Memory alloc error!\r\n$"
startup_old_cpu_text:
        .ascii  "Vardel needs a 386 or later\r\n$"

        .section .text.transient_services, "ax", @progbits

/* void plat_int21(Regs&) */
        .globl _Z10plat_int21R4Regs
_Z10plat_int21R4Regs:
        SAVE_CALLEE_REGS
        LOAD_REGS
        int     $INT21_VECTOR
        STORE_REGS 2
        RESTORE_CALLEE_REGS
        retl

/* void plat_int2f(Regs&) */
        .globl _Z10plat_int2fR4Regs
_Z10plat_int2fR4Regs:
        SAVE_CALLEE_REGS
        LOAD_REGS
        int     $INT2F_VECTOR
        STORE_REGS 2
        RESTORE_CALLEE_REGS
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
        movb    $DOS_FN_EXIT, %ah
        int     $INT21_VECTOR
        hlt

/* [[noreturn]] void plat_keep(uint16_t paragraphs) */
        .globl _Z9plat_keept
_Z9plat_keept:
        movw    %ax, %dx
        movw    $DOS_FN_KEEP << 8, %ax
        int     $INT21_VECTOR
        hlt

        .section .note.GNU-stack, "", @progbits
