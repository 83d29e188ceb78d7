/* The two interrupt-level entry points of the resident program, redir_entry
 * (INT 2Fh) and rx_upcall (packet driver receiver), plus chain_to_prev.
 *
 * Hand-written because their byte layout binds other programs: the installer
 * and the unloader find the signatures and the segment constants at fixed
 * offsets from the entry points, and the packet driver calls rx_upcall with
 * registers the compiler knows nothing of. Every `.org` below pins an offset;
 * the assembler fails the build when code before it grows too long.
 *
 * redir_entry sorts every INT 2Fh call on the caller's stack, without
 * enabling interrupts, before it touches the private stack: a call it does
 * not serve (also one some program issues at interrupt time while a request
 * is being served) leaves the private stack alone. Only a served request
 * switches to the private stack inside the resident block and calls
 * redir_serve (redirector/entry_filter.S) for the record, with DS = SS = ES = the block,
 * DF = 0 and the upper half of ESP zero, as compiled code needs. The
 * interrupted program's 32-bit registers, FS and GS survive the C++ code.
 *
 * Caller's register record (SS:BP after the three saves), lowest first:
 * ES DS DI SI BP SP BX DX CX AX IP CS FLAGS, then the caller's stack word.
 */
#include "dos_layout.inc"

        /* The record is a CallerRegs (state/resident_block.h), in the order
         * PUSHAW, DS and ES leave the registers under the interrupt frame. */
        .if CALLER_REGS_ES != 0 || CALLER_REGS_DS != 2 || CALLER_REGS_DI != 4 || CALLER_REGS_SI != 6
        .error "CallerRegs: ES, DS, DI, SI first, as the entry pushes them last"
        .endif
        .if CALLER_REGS_BP != 8 || CALLER_REGS_SP != 10 || CALLER_REGS_BX != 12 || CALLER_REGS_DX != 14
        .error "CallerRegs: BP, SP, BX, DX, as PUSHAW leaves them"
        .endif
        .if CALLER_REGS_CX != 16 || CALLER_REGS_AX != 18 || CALLER_REGS_IP != 20 || CALLER_REGS_CS != 22
        .error "CallerRegs: CX, AX, then the interrupt frame's IP and CS"
        .endif
        .if CALLER_REGS_FLAGS != 24 || CALLER_REGS_SIZE != 26
        .error "CallerRegs: the interrupt frame's FLAGS last"
        .endif
        .set REC_STACK_WORD, CALLER_REGS_SIZE /* the caller's stack word, above the record */
        .set PUSHAD_ESP_SLOT, 12        /* ESP's place in what PUSHAL leaves */
        /* The drive of a request, by where DOS names it (request_drive in
         * entry_filter.cpp): the subfunctions below SUB_CLOSE by sda_fn1,
         * SUB_CLOSE..SUB_UNLOCK_OLD by the SFT. */
        .irp sub, SUB_RMDIR, SUB_MKDIR, SUB_CHDIR
        .if \sub >= SUB_CLOSE
        .error "a subfunction by name would be taken for one on an open file"
        .endif
        .endr
        .irp sub, SUB_COMMIT, SUB_READ, SUB_WRITE, SUB_LOCK
        .if \sub < SUB_CLOSE || \sub > SUB_UNLOCK_OLD
        .error "a subfunction on an open file falls outside SUB_CLOSE..SUB_UNLOCK_OLD"
        .endif
        .endr
        .irp sub, SUB_DISKINFO, SUB_SETATTR, SUB_GETATTR, SUB_RENAME, SUB_DELETE, SUB_OPEN, SUB_CREATE, \
                SUB_FINDFIRST, SUB_FINDNEXT, SUB_SEEK_END, SUB_QUALIFY, SUB_EXT_ATTR, SUB_EXTOPEN
        .if \sub >= SUB_CLOSE && \sub <= SUB_UNLOCK_OLD
        .error "a subfunction not on an open file falls inside SUB_CLOSE..SUB_UNLOCK_OLD"
        .endif
        .endr
        .if MUX_FN_CHECK != 0 || SUB_INSTALL_CHECK != 0
        .error "the entry tests the installation checks with TEST AL, AL"
        .endif

        .code16
        .section .text.resident_entries, "ax", @progbits

/* ---- INT 2Fh ------------------------------------------------------------ */
        .globl redir_entry
redir_entry:
        pushaw                          /* AX CX DX BX SP BP SI DI */
        pushw   %ds
        pushw   %es
        movw    %sp, %bp
        jmp     entry_load_segment      /* short jump over the signature */

/* Back to the caller with the registers of the record. */
entry_return:
        popw    %es
        popw    %ds
        popaw
        iretw
        .org    redir_entry + ENTRY_SIGNATURE_OFFSET, 0x90
entry_signature:
        .long   ENTRY_SIGNATURE
entry_load_segment:
        cld
        .org    redir_entry + ENTRY_SEGMENT_CONST_OFFSET - 1
        .byte   0xB8                    /* movw $imm16, %ax */
        .globl  entry_segment_const
entry_segment_const:
        .word   0
        movw    %ax, %ds

        /* Sorting, step by step; nothing here enables interrupts. */
        movw    REC_STACK_WORD(%bp), %ax
        movw    %ax, RB_STACK_PARAM_WORD
        movw    CALLER_REGS_AX(%bp), %ax
        cmpb    RB_MUX_ID, %ah
        jne     entry_not_own_id
        testb   %al, %al
        jz      entry_answer_install
        cmpb    $MUX_FN_UNLOAD, %al
        jne     entry_chain
        cmpw    $MUX_IDENT_1, CALLER_REGS_CX(%bp)
        jne     entry_chain
        /* AL = 01h with the identification word: where the UnloadRecord is. */
        movw    $0, CALLER_REGS_AX(%bp)
        movw    %ds, CALLER_REGS_BX(%bp)
        movw    $UNLOAD_RECORD_OFFSET, CALLER_REGS_CX(%bp)
        movw    %ds, RB_STACK_PARAM_WORD
        jmp     entry_return

entry_not_own_id:
        cmpb    $REDIR_AH, %ah
        jne     entry_chain
        testb   %al, %al
        jz      entry_chain
        cmpb    $SUBFN_COUNT - 1, %al /* the last subfunction */
        ja      entry_chain
        movzbw  %al, %bx
        cmpb    $SUBFN_NOT_SERVED, RB_SUBFN_TABLE(%bx)
        je      entry_chain

        /* The request's drive, by where the subfunction names it. */
        movw    CALLER_REGS_ES(%bp), %es
        movw    CALLER_REGS_DI(%bp), %di
        cmpb    $SUB_CLOSE, %al
        jb      entry_drive_by_name     /* rmdir, mkdir, chdir */
        cmpb    $SUB_UNLOCK_OLD, %al
        jbe     entry_drive_of_sft      /* close..unlock */
        cmpb    $SUB_FINDNEXT, %al      /* one per entry of a listing: early */
        je      entry_drive_of_sdb
        cmpb    $SUB_SEEK_END, %al
        je      entry_drive_of_sft
        cmpb    $SUB_EXT_ATTR, %al
        je      entry_drive_of_sft
        cmpb    $SUB_DISKINFO, %al
        je      entry_drive_letter      /* CDS at ES:DI */
        cmpb    $SUB_FINDFIRST, %al
        je      entry_drive_letter
        cmpb    $SUB_QUALIFY, %al
        je      entry_drive_of_given_name
entry_drive_by_name:
        lesw    RB_SDA_PTR, %di
        addw    $SDA_FN1, %di
entry_drive_letter:
        movb    %es:(%di), %al
        cmpb    $'a', %al
        jb      1f
        cmpb    $'z', %al
        ja      1f
        subb    $('a' - 'A'), %al
1:      subb    $'A', %al
        jmp     entry_have_drive
entry_drive_of_sft:
        movb    %es:SFT_DEV_INFO(%di), %al
        andb    $SFT_DRIVE_MASK, %al
        jmp     entry_have_drive
entry_drive_of_given_name:              /* qualify: TRUENAME's name at DS:SI */
        lesw    RB_SDA_PTR, %di
        cmpb    $DOS_FN_TRUENAME, %es:SDA_DOS_FUNCTION(%di)
        jne     entry_chain             /* the kernel's own name calls: it goes on by itself */
        movb    %es:SDA_CURRENT_DRIVE(%di), %al
        movw    CALLER_REGS_DS(%bp), %es
        movw    CALLER_REGS_SI(%bp), %di
        cmpb    $':', %es:1(%di)        /* its own letter, or else the current drive */
        je      entry_drive_letter
        jmp     entry_have_drive
entry_drive_of_sdb:                     /* the SDA's search block, sda_sdb */
        lesw    RB_SDA_PTR, %di
        movb    %es:SDA_SDB+SDB_DRIVE(%di), %al
        andb    $SDB_DRIVE_MASK, %al
entry_have_drive:
        movb    %al, RB_REQ_DRIVE
        cmpb    $DRIVE_COUNT - 1, %al /* Z: */
        ja      entry_chain
        movzbw  %al, %bx
        cmpb    $DRIVE_UNMAPPED, RB_DRIVE_MAP(%bx)
        je      entry_chain

        /* Served: onto the private stack, run the C++ side, and back. */
        cli
        movw    %ss, RB_SAVED_CALLER_SS
        movw    %sp, RB_SAVED_CALLER_SP
        movw    %ds, %ax
        movw    %ax, %ss
        movw    $RB_PRIVATE_STACK_TOP, %sp
        movw    %ax, %es
        sti
        pushal                          /* the caller's 32-bit registers */
        pushw   %fs
        pushw   %gs
        movzwl  %sp, %esp
        movw    RB_SAVED_CALLER_SS, %ax /* redir_serve(the record), 16-bit call */
        shll    $16, %eax
        movw    RB_SAVED_CALLER_SP, %ax
        callw   _Z11redir_serve6FarPtr
        popw    %gs
        popw    %fs
        movw    %sp, %bp                /* give ESP back its upper half */
        movl    PUSHAD_ESP_SLOT(%bp), %eax
        movw    %sp, %ax
        movl    %eax, %esp
        popal
        cli
        movw    RB_SAVED_CALLER_SS, %ss
        movw    RB_SAVED_CALLER_SP, %sp
        sti
        jmp     entry_return

/* Own multiplex id, AL = 00h: installed, with the two identification words. */
entry_answer_install:
        movb    $MUX_ANSWER_IN_USE, CALLER_REGS_AX(%bp)
        movw    $MUX_IDENT_1, CALLER_REGS_BX(%bp)
        movw    $MUX_IDENT_2, CALLER_REGS_CX(%bp)
        jmp     entry_return

/* chain_to_prev: pass the call on with every register as the caller left
 * it. The record's DX, CX and AX words (already restored into registers)
 * become the previous handler's FLAGS and far address, so that after POPF
 * and RETF the caller's interrupt frame is on top of the stack again. */
        .globl chain_to_prev
chain_to_prev:
entry_chain:
        movw    CALLER_REGS_FLAGS(%bp), %ax
        andw    $~(FLAG_IF | FLAG_TF), %ax /* interrupts and trap off */
        movw    CALLER_REGS_DX(%bp), %dx
        movw    %ax, CALLER_REGS_DX(%bp)
        movw    RB_PREV_INT2F_OFF, %ax
        movw    CALLER_REGS_CX(%bp), %cx
        movw    %ax, CALLER_REGS_CX(%bp)
        movw    RB_PREV_INT2F_SEG, %ax
        xchgw   CALLER_REGS_AX(%bp), %ax
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %bp
        popw    %bx                     /* the saved SP: dropped */
        popw    %bx
        popfw
        lretw

/* ---- Packet driver receiver --------------------------------------------- */
/* First call (AX = 0, CX = length): offer rx_frame unless the frame is too
 * long or the buffer holds a frame not yet released. Second call: the copy
 * is complete, -n becomes +n. Keeps DS, BX and the flags. */
        .globl rx_upcall
rx_upcall:
        .byte   0xE9                    /* 3-byte jump over the signature */
        .word   upcall_body - (rx_upcall + 3)
        .org    rx_upcall + UPCALL_SIGNATURE_OFFSET
upcall_signature:
        .long   UPCALL_SIGNATURE
upcall_body:
        pushw   %ds
        pushw   %bx
        pushfw
        .org    rx_upcall + UPCALL_SEGMENT_CONST_OFFSET - 1
        .byte   0xBB                    /* movw $imm16, %bx */
        .globl  upcall_segment_const
upcall_segment_const:
        .word   0
        movw    %bx, %ds
        testw   %ax, %ax
        jnz     upcall_done
        cmpw    $FRAME_MAX_LEN, %cx
        ja      upcall_refuse
        cmpw    $0, RB_RX_STATE
        jg      upcall_refuse
        movw    %cx, RB_RX_STATE
        negw    RB_RX_STATE
        movw    %bx, %es
        movw    $RB_RX_FRAME, %di
        popfw                           /* upcall_return, without the jump */
        popw    %bx
        popw    %ds
        lretw
upcall_refuse:
        xorw    %di, %di
        movw    %di, %es
        jmp     upcall_return
upcall_done:
        negw    RB_RX_STATE
upcall_return:
        popfw
        popw    %bx
        popw    %ds
        lretw

        .section .note.GNU-stack, "", @progbits
