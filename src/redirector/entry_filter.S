/* Serving a sorted request, written out by hand: the same redir_serve as
 * redirector/entry_filter.cpp, its C++ twin, which the native build uses
 * (the redirector's tables, the FCB name's among them, run on both builds).
 *
 * void redir_serve(FarPtr record), called on the private stack with a
 * 16-bit near call, the record's far address in EAX:
 *   - unless the request is disk information or the qualify-name call
 *     (served for OpenDOS's TRUENAME only), sda_fcb_name from the last
 *     component of sda_fn1: eleven spaces, then each character at an index
 *     that a dot sets to 8; characters that would fall at index 11 or later
 *     are dropped, and the name is measured as far_strlen does (at most the
 *     128 bytes of its buffer);
 *   - the record copied into caller_regs, redir_dispatch, caller_regs
 *     copied back over the record.
 * Every request runs through here, a find-next or a read of one frame
 * too, so the scans are string instructions (the end, backslash to
 * backslash, the first dot), the part before the first dot is moved whole,
 * and DOS's memory takes 4 stores for the name and 7 for the record.
 * Every register the compiled code keeps comes back unchanged, ES = DS.
 */
#include "dos_layout.inc"
#include "platform/dos/move_bytes.inc"
#include "platform/dos/far_ptr.inc"

        /* The FCB name is built on the private stack with nothing but a
         * running index (a dot sets it to 8), then its 11 bytes go to the
         * SDA: room for 8 + a whole 128-byte name holds every index. */
        .set FCB_BUILD_ROOM, FCB_EXT_AT + SDA_NAME_LEN
        .if CALLER_REGS_SIZE % 4 != 2
        .error "the register record is moved as dwords and one word"
        .endif

        .code16
        .section .text.resident_entry_filter, "ax", @progbits

        .globl  _Z11redir_serve6FarPtr
_Z11redir_serve6FarPtr:
        pushal
        pushl   %eax                    /* the record, for serve_copy */
        movw    %ax, %bx
        shrl    $16, %eax
        movw    %ax, %fs
        movb    %fs:CALLER_REGS_AX(%bx), %al
        cmpb    $SUB_DISKINFO, %al
        je      serve_copy
        cmpb    $SUB_QUALIFY, %al       /* sda_fn1 is its answer's buffer */
        je      serve_copy

        /* The name's end (its NUL, or the buffer's end), by one scan. */
        lesw    RB_SDA_PTR, %di
        lfsw    RB_SDA_PTR, %si         /* FS: the SDA's segment too */
        addw    $SDA_FN1, %di
        movw    %di, %dx                /* DX: where the last component starts */
        movw    $SDA_NAME_LEN, %cx
        xorb    %al, %al
        repne scasb
        jne     1f
        decw    %di
1:      movw    %di, %bx                /* BX: the name's end */
        /* The last backslash, by a scan from one to the next. */
        movw    %dx, %di
        movw    %bx, %cx
        subw    %dx, %cx
        movb    $'\\', %al
2:      jcxz    3f
        repne scasb
        jne     3f
        movw    %di, %dx                /* just past this backslash */
        jmp     2b
        /* The part before the first dot, found by a scan and moved whole;
         * then what follows, a character at a time from index 8 on, a
         * further dot going back to 8. */
3:      movw    %bx, %cx
        subw    %dx, %cx                /* CX: the component's length */
        movw    %dx, %di
        movb    $'.', %al
        jcxz    4f
        repne scasb
        jne     4f                      /* no dot: CX 0, DI the end */
        decw    %di                     /* DI: the dot, CX: the bytes after it */
4:      movw    %cx, %bx
        movw    %di, %cx
        movw    %dx, %si
        subw    %dx, %cx                /* CX: the part before the dot */
        pushw   %ds
        popw    %es
        subw    $FCB_BUILD_ROOM, %sp
        movw    %sp, %bp                /* BP: the FCB name being built */
        movl    $0x20202020, %eax
        movl    %eax, (%bp)
        movl    %eax, 4(%bp)
        movw    %ax, 8(%bp)
        movb    %al, 10(%bp)
        movw    %bp, %di
        rep movsb %fs:(%si), %es:(%di)
        movw    %bx, %cx
        jcxz    6f
        incw    %si                     /* past the dot */
5:      leaw    FCB_EXT_AT(%bp), %di
7:      lodsb   %fs:(%si), %al
        cmpb    $'.', %al
        je      8f
        stosb
        loop    7b
        jmp     6f
8:      loop    5b
6:      movw    %bp, %si
        lesw    RB_SDA_PTR, %di
        addw    $SDA_FCB_NAME, %di
        MOVE_FCB_NAME
        addw    $FCB_BUILD_ROOM, %sp
        pushw   %ds
        popw    %es

/* The record into caller_regs and back, a dword per step. */
serve_copy:
        popl    %eax
        pushl   %eax
        movw    %ax, %si
        shrl    $16, %eax
        movw    $RB_CALLER_REGS, %di
        movw    %ax, %ds
        movw    $CALLER_REGS_SIZE / 4, %cx
        rep movsl
        movsw
        movw    %ss, %ax
        movw    %ax, %ds
        callw   _Z14redir_dispatchv
        popw    %di
        popw    %es                     /* ES:DI = the record */
        movw    $RB_CALLER_REGS, %si
        movw    $CALLER_REGS_SIZE / 4, %cx
        rep movsl
        movsw
        pushw   %ds
        popw    %es
        popal
        retw

        .section .note.GNU-stack, "", @progbits
