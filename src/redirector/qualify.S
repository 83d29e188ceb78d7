/* The qualify-name call of the real-mode build, written out by hand: the
 * same handle_qualify as redirector/qualify.cpp, its C++ twin, which the
 * native build uses (the TRUENAME table of the kernel tests runs on both).
 *
 * void redir::handle_qualify(), called from redir_dispatch with a 16-bit
 * near call: the name at the caller's DS:SI, on the drive
 * req_drive, qualified into the caller's ES:DI as DOS keeps names. A
 * relative name starts from the drive's current directory in its CDS; '/'
 * as '\', upper case, each name cut to 8 and its extension to 3 characters,
 * '*' filled out with '?'; an empty component and "." vanish, ".." takes
 * the component before it away (never the drive's root). A result of 126
 * characters or more (no room left for a closing '\' and the NUL in the
 * caller's 128-byte buffer) is refused with "path not found" and leaves
 * that buffer untouched.
 *
 * It works in the request payload area, as the twin does: the name as
 * given, then the path to qualify, then the result. Every register the
 * compiled code keeps comes back unchanged, ES = DS.
 */
#include "dos_layout.inc"

        .set SCRATCH_NAME, RB_TX_FRAME + FRM_PAYLOAD
        .set SCRATCH_PATH, SCRATCH_NAME + SDA_NAME_LEN
        .set SCRATCH_OUT, SCRATCH_PATH + CDS_PATH_LEN + SDA_NAME_LEN
        .set OUT_ROOT, SCRATCH_OUT + 2          /* after "X:" */
        .set OUT_MAX, SCRATCH_OUT + SDA_NAME_LEN - 2
        .set CDS_TEXT_LEN, CDS_PATH_LEN - 2     /* the path without "X:" */
        .if SCRATCH_OUT + SDA_NAME_LEN > RB_TX_FRAME + FRM_PAYLOAD + FRAME_MAX_PAYLOAD
        .error "the qualify-name scratch area does not fit the request payload"
        .endif

        .code16
        .section .text.resident_qualify, "ax", @progbits

        .globl  _ZN5redir14handle_qualifyEv
_ZN5redir14handle_qualifyEv:
        pushal
        /* The name as given, at most its 128-byte buffer, NUL-terminated. */
        movw    $SCRATCH_NAME, %di
        movw    RB_CALLER_REGS + CALLER_REGS_SI, %si
        movw    $SDA_NAME_LEN, %cx
        pushw   %ds
        movw    RB_CALLER_REGS + CALLER_REGS_DS, %ds
        rep movsb
        popw    %ds
        movb    $0, -1(%di)
        movw    $SCRATCH_NAME, %si
        cmpb    $':', 1(%si)
        jne     1f
        incw    %si                     /* past the drive letter and colon */
        incw    %si
1:      movb    (%si), %al              /* DI: SCRATCH_PATH, right behind the name */
        cmpb    $'\\', %al
        je      3f
        cmpb    $'/', %al
        je      3f
        /* Relative: the drive's current directory first, then a '\'. */
        pushw   %si
        movb    $CDS_ENTRY_SIZE, %al
        mulb    RB_REQ_DRIVE
        movw    RB_CDS_BASE, %si
        addw    %ax, %si
        addw    $CDS_PATH + 2, %si
        movw    $CDS_TEXT_LEN, %cx
        pushw   %ds
        movw    RB_CDS_BASE + 2, %ds
        rep movsb
        popw    %ds
        popw    %si
        movb    $0, -1(%di)
        movw    $SCRATCH_PATH, %di
        xorb    %al, %al
        movw    $CDS_TEXT_LEN, %cx
        repne scasb
        decw    %di                     /* at the NUL */
        movb    $'\\', %al
        stosb
3:      lodsb                           /* the name, its NUL included */
        stosb
        testb   %al, %al
        jnz     3b

        /* The result: "X:", then each component behind a '\'. SI: the
         * path, DI: the result's end, BX: where the component began, DH:
         * room left in its name or extension, DL: how many characters it
         * has while they are all dots (any other makes it 3, more than
         * ".."). */
        movw    $SCRATCH_PATH, %si
        movw    $SCRATCH_OUT, %di
        movb    RB_REQ_DRIVE, %al
        addb    $'A', %al
        movb    $':', %ah
        stosw
qualify_component:
        movw    %di, %bx
        movb    $'\\', %al
        stosb
        movw    $FCB_EXT_AT << 8, %dx
qualify_char:
        lodsb
        testb   %al, %al
        jz      qualify_end
        cmpb    $'\\', %al
        je      qualify_end
        cmpb    $'/', %al
        je      qualify_end
        cmpb    $'.', %al
        jne     1f
        movb    $FCB_EXT_LEN + 1, %dh   /* the dot itself, then 3 */
        incb    %dl
        jmp     qualify_put
1:      movb    $3, %dl
        cmpb    $'a', %al
        jb      2f
        cmpb    $'z', %al
        ja      2f
        subb    $'a' - 'A', %al
2:      cmpb    $'*', %al
        jne     qualify_put
        movb    $'?', %al
        cmpb    $1, %dh
        jbe     qualify_put
        decw    %si                     /* the '*' again, until the room is filled */
qualify_put:
        testb   %dh, %dh
        jz      qualify_char
        decb    %dh
        cmpw    $OUT_MAX, %di
        jae     qualify_refuse
        stosb
        jmp     qualify_char
qualify_end:
        cmpb    $2, %dl
        ja      2f
        movw    %bx, %di                /* "", "." and ".." leave nothing of their own */
        jne     2f
1:      cmpw    $OUT_ROOT, %di          /* "..": back to the previous '\' */
        jbe     2f
        decw    %di
        cmpb    $'\\', (%di)
        jne     1b
2:      testb   %al, %al
        jnz     qualify_component

        cmpw    $OUT_ROOT, %di
        jne     1f
        movb    $'\\', %al              /* the root alone */
        stosb
        xorb    %al, %al
1:      stosb
        movw    %di, %cx
        movw    $SCRATCH_OUT, %si
        subw    %si, %cx
        movw    RB_CALLER_REGS + CALLER_REGS_DI, %di
        movw    RB_CALLER_REGS + CALLER_REGS_ES, %es
        rep movsb
        jmp     qualify_return

qualify_refuse:
        movw    $ERR_PATH_NOT_FOUND, RB_CALLER_REGS + CALLER_REGS_AX
        orb     $FLAG_CF, RB_CALLER_REGS + CALLER_REGS_FLAGS
qualify_return:
        pushw   %ds
        popw    %es
        popal
        retw

        .section .note.GNU-stack, "", @progbits
