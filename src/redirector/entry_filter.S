/* Serving a sorted request, written out by hand: the same redir_serve as
 * redirector/entry_filter.cpp, its C++ twin, which the native build uses
 * (the redirector's tables, the FCB name's among them, run on both builds).
 *
 * void redir_serve(FarPtr record), called on the private stack with a
 * 16-bit near call, the record's far address in EAX:
 *   - unless the request is disk information, sda_fcb_name from the last
 *     component of sda_fn1: eleven spaces, then each character at an index
 *     that a dot sets to 8; characters that would fall at index 11 or later
 *     are dropped, and the name is measured as far_strlen does (at most the
 *     128 bytes of its buffer);
 *   - the record copied into caller_regs, redir_dispatch, caller_regs
 *     copied back over the record.
 * Every register the compiled code keeps comes back unchanged, ES = DS.
 */
#include "dos_layout.inc"
#include "platform/dos/far_ptr.inc"

        .code16
        .section .text.resident_entry_filter, "ax", @progbits

        .globl  _Z11redir_serve6FarPtr
_Z11redir_serve6FarPtr:
        pushal
        movw    %ax, %bx
        shrl    $16, %eax
        movw    %ax, %fs                /* FS:BX = the record */
        cmpb    $SUB_DISKINFO, %fs:CALLER_REGS_AX(%bx)
        je      serve_copy

        lesw    RB_SDA_PTR, %di
        leaw    SDA_FN1(%di), %si
        movw    %si, %dx                /* where the last component starts */
        movw    $SDA_NAME_LEN, %cx
1:      lodsb   %es:(%si), %al
        testb   %al, %al
        jz      2f
        cmpb    $'\\', %al
        jne     3f
        movw    %si, %dx
3:      loop    1b
        incw    %si                     /* no NUL: all 128 bytes count */
2:      decw    %si                     /* SI: the name's end */
        xchgw   %si, %dx                /* SI: the component, DX: the end */
        addw    $SDA_FCB_NAME, %di
        pushw   %di
        movw    $FCB_NAME_LEN, %cx
        movb    $' ', %al
        rep stosb
        popw    %di
        xorw    %cx, %cx                /* the index in the FCB name */
4:      cmpw    %dx, %si
        jae     6f
        lodsb   %es:(%si), %al
        cmpb    $'.', %al
        jne     5f
        movw    $FCB_EXT_AT, %cx
        jmp     4b
5:      cmpw    $FCB_NAME_LEN, %cx
        jae     4b
        xchgw   %cx, %bp
        movb    %al, %es:(%bp,%di)
        xchgw   %cx, %bp
        incw    %cx
        jmp     4b
6:      pushw   %ds
        popw    %es

serve_copy:
        pushw   %ds
        pushw   %fs
        pushw   %bx
        movw    $RB_CALLER_REGS, %di
        movw    %bx, %si
        movw    $CALLER_REGS_SIZE, %cx
        pushw   %fs
        popw    %ds
        rep movsb
        movw    %ss, %ax
        movw    %ax, %ds
        callw   _Z14redir_dispatchv
        popw    %di
        popw    %es                     /* ES:DI = the record */
        movw    $RB_CALLER_REGS, %si
        movw    $CALLER_REGS_SIZE, %cx
        rep movsb
        popw    %es
        popal
        retw

        .section .note.GNU-stack, "", @progbits
