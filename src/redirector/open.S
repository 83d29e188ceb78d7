/* Open (16h), create (17h) and extended open (2Eh) of the real-mode build,
 * written out by hand: the same handle_open as redirector/open.cpp, its C++
 * twin, which the native build uses (the open table under tests/redirector
 * and the kernel sessions of tests/realmode run on both builds).
 *
 * void redir::handle_open(uint8_t sub), called from redir_dispatch with a
 * 16-bit near call, sub in AL:
 *   - sda_fn1 measured with name_len_no_wild: a wildcard, or a name of
 *     fewer than 2 characters, is refused with "path not found" before any
 *     query (a wildcard under OpenDOS, which hands such names over, with
 *     "file not found", as its own drive answers);
 *   - the payload: the stack parameter word, the SDA's action word and its
 *     mode word, then the path. For an extended open under MS-DOS 7 and 8
 *     (dos_kind_msdos7) the attributes come from the SDA word instead of
 *     the stack word, and the action goes with its low byte only;
 *   - one query whose function code is sub (reply of 25 bytes; no reply:
 *     "file not found"; another length: the reply's status);
 *   - on success the caller's CX takes the reply's action for an extended
 *     open only (under MS-DOS 7 and 8 also the CX of the INT 21h caller's
 *     registers that the kernel saved, whose far pointer is in the SDA:
 *     that kernel never writes the action itself once a redirector has
 *     answered), and the SFT at the caller's ES:DI is filled: the open
 *     mode's low byte, attributes, dev_info = remote | not written |
 *     req_drive, dev_ptr 0, the file id, time, date and size in one copy,
 *     position 0, the local information of a remote file (FFFFFFFFh, 0,
 *     FFh) and the FCB name. Nothing else of the SFT is written, and
 *     nothing at all on a failure.
 *
 * The fields from the attributes to the name lie one after the other in
 * the SFT, so one pass of string stores fills them. The ReplyRef lives on
 * the stack. Every register the compiled code keeps comes back unchanged,
 * ES = DS.
 */
#include "dos_layout.inc"
#include "platform/dos/reply_ref.inc"
#include "platform/dos/move_bytes.inc"

        .set OPEN_PAYLOAD, RB_TX_FRAME + FRM_PAYLOAD
        .set ASK_FIXED, (REPLY_LEN_OPEN << 8) | (ERR_FILE_NOT_FOUND << 16) | (CODE_STATUS << 24)
        .set SFT_DEV_OURS, SFT_DEV_REMOTE | SFT_DEV_UNWRITTEN
        .set TIME_DATE_SIZE_WORDS, (SFT_POS - SFT_TIME) / 2

        .if SDA_EXT_ATTR != SDA_EXT_ACTION + 2 || SDA_EXT_MODE != SDA_EXT_ATTR + 2
        .error "the SDA's action, attribute and mode words are not in the order read"
        .endif
        .if ERR_PATH_NOT_FOUND != ERR_FILE_NOT_FOUND + 1
        .error "a refused name's code comes from file not found with INC"
        .endif
        .if OPEN_RQ_PARAM != 0 || OPEN_RQ_ACTION != OPEN_RQ_PARAM + 2 || OPEN_RQ_MODE != OPEN_RQ_ACTION + 2
        .error "the open request's words are not in the order stored"
        .endif
        .if OPEN_RP_ATTR != 0 || OPEN_RP_NAME != OPEN_RP_ATTR + 1 || OPEN_RP_TIME != OPEN_RP_NAME + FCB_NAME_LEN
        .error "the open reply's attributes, name and time are not in the order copied"
        .endif
        .if SFT_ATTR != SFT_OPEN_MODE + 2 || SFT_DEV_INFO != SFT_ATTR + 1 || SFT_DEV_PTR != SFT_DEV_INFO + 2
        .error "the SFT's mode, attributes and device fields are not in the order stored"
        .endif
        .if SFT_FILE_ID != SFT_DEV_PTR + 4 || SFT_TIME != SFT_FILE_ID + 2 || SFT_SIZE != SFT_TIME + 4
        .error "the SFT's file id, time, date and size are not in the order stored"
        .endif
        .if SFT_POS != SFT_SIZE + 4 || SFT_LOCAL_INFO != SFT_POS + 4 || SFT_NAME != SFT_LOCAL_INFO + 7
        .error "the SFT's position, local information and name are not in the order stored"
        .endif

        .code16
        .section .text.resident_open, "ax", @progbits

        .globl  _ZN5redir11handle_openEh
_ZN5redir11handle_openEh:
        pushaw                          /* only 16-bit halves change below */
        subw    $REPLY_SIZE, %sp    /* the ReplyRef at SS:SP */
        movb    %al, %bl                /* sub, kept by the callees */
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN1, %ax
        pushl   %eax
        callw   _Z16name_len_no_wild6FarPtr
        xchgw   %ax, %cx
        popl    %edx                    /* the name again */
        movw    $OPEN_PAYLOAD + OPEN_RQ_PATH, %ax
        callw   _ZN5redir8put_pathEPh6FarPtrt
        incw    %ax                     /* path_refused (FFFFh) gives 0 */
        jnz     1f
        movb    $ERR_PATH_NOT_FOUND, %al
        cmpb    $DOS_KIND_OPENDOS, RB_DOS_KIND
        jne     6f
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN1, %ax
        callw   _Z16name_len_no_wild6FarPtr
        incw    %ax                     /* 0 for a wildcard */
        movw    $ERR_FILE_NOT_FOUND, %ax
        jz      6f
        incw    %ax                     /* path not found */
6:      callw   _ZN5redir9set_errorEt
        jmp     open_return
1:      xchgw   %ax, %bp                /* BP: the path's length + 1 */

        /* The parameter word, the action and the mode. DS: the SDA's
         * segment for the three words read from it. */
        movw    $OPEN_PAYLOAD + OPEN_RQ_PARAM, %di
        movw    RB_STACK_PARAM_WORD, %dx
        pushw   %ds
        ldsw    RB_SDA_PTR, %si
        addw    $SDA_EXT_ACTION, %si
        lodsw
        xchgw   %ax, %cx                /* CX: the action */
        lodsw                           /* the attributes */
        cmpb    $SUB_EXTOPEN, %bl
        jne     2f
        cmpb    $DOS_KIND_MSDOS7, %ss:RB_DOS_KIND
        jne     2f
        xchgw   %ax, %dx                /* the attributes instead of the stack word */
        movb    $0, %ch                 /* flags of the long-name calls dropped */
2:      xchgw   %ax, %dx
        stosw
        xchgw   %ax, %cx
        stosw
        lodsw                           /* the mode */
        stosw
        popw    %ds

        leaw    OPEN_RQ_PATH - 1(%bp), %dx
        movl    %esp, %ecx
        movl    $ASK_FIXED, %eax
        movb    %bl, %al
        callw   _ZN5redir5queryENS_3AskEtR8ReplyRef
        incw    %ax                     /* net_no_reply: the error is set */
        jz      open_return
        popw    %si                     /* SI: the reply payload */
        pushw   %si
        cmpb    $SUB_EXTOPEN, %bl
        jne     3f
        movw    OPEN_RP_ACTION(%si), %ax
        movw    %ax, RB_CALLER_REGS + CALLER_REGS_CX
        cmpb    $DOS_KIND_MSDOS7, RB_DOS_KIND
        jne     3f
        lfsw    RB_SDA_PTR, %di
        lesw    %fs:SDA_USER_REGS_MSDOS7(%di), %di
        movw    %ax, %es:USER_REGS_CX(%di)      /* ES comes back from the caller's below */

        /* The SFT, from the open mode's low byte up to the name. */
3:      movw    RB_CALLER_REGS + CALLER_REGS_DI, %di
        movw    RB_CALLER_REGS + CALLER_REGS_ES, %es
        addw    $SFT_OPEN_MODE, %di
        movb    OPEN_RP_MODE(%si), %al
        stosb
        incw    %di                     /* DOS keeps the mode's high byte */
        lodsb                           /* the attributes; SI: the name */
        stosb
        movw    $SFT_DEV_OURS, %ax
        orb     RB_REQ_DRIVE, %al
        stosw
        xorw    %ax, %ax                /* dev_ptr */
        stosw
        stosw
        movw    OPEN_RP_ID - OPEN_RP_NAME(%si), %ax
        stosw
        pushw   %di
        addw    $SFT_NAME - SFT_TIME, %di
        MOVE_FCB_NAME                   /* SI: the time */
        popw    %di
        movw    $TIME_DATE_SIZE_WORDS, %cx
        rep movsw
        xorw    %ax, %ax                /* the position */
        stosw
        stosw
        decw    %ax                     /* no cluster, no directory entry */
        stosw
        stosw
        incw    %ax
        stosw
        decw    %ax
        stosb
        pushw   %ds
        popw    %es

open_return:
        addw    $REPLY_SIZE, %sp
        popaw
        retw

        .section .note.GNU-stack, "", @progbits
