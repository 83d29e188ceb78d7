/* Disk information (0Ch), set attributes (0Eh) and get attributes (0Fh) of
 * the real-mode build, written out by hand: the same handlers as
 * redirector/attr_disk.cpp, their C++ twin, which the native build uses
 * (the attribute and disk table runs on both builds). Each answers in the
 * caller's registers (caller_regs).
 *
 * void redir::handle_diskinfo(), handle_setattr(), handle_getattr(), each
 * called from redir_dispatch with a 16-bit near call.
 *
 * Disk information: a reply other than exactly 6 bytes (or none) is "file
 * not found"; otherwise the reply's status is the caller's AX, not an error
 * (sectors per cluster, media descriptor; under FreeDOS only its low byte,
 * AH = 0, as that kernel takes the whole of AX as sectors per cluster), and
 * BX, CX, DX get the total, the sector size and the free count.
 * Set attributes sends the low byte of the word DOS pushed (stack_param_word)
 * and the path of sda_fn1; get attributes the path alone, and fills CX
 * (time), DX (date), DI and BX (the size's low and high word) and AL (the
 * attribute; AH stays 0 as the dispatcher left it). A name shorter than 2
 * characters is "file not found" for both, no query sent; query() judges
 * their replies.
 *
 * An accepted reply's payload is always rx_frame's payload (net_transact,
 * exchange.S), so it is read from there. Every register the compiled code
 * keeps comes back unchanged, ES = DS.
 */
#include "dos_layout.inc"
#include "platform/dos/reply_ref.inc"

        .set REQ, RB_TX_FRAME + FRM_PAYLOAD
        .set RP, RB_RX_FRAME + FRM_PAYLOAD
        .set ASK_SETATTR, FN_SETATTR | (0 << 8) | (ERR_FILE_NOT_FOUND << 16) | (ERR_FILE_NOT_FOUND << 24)
        .set ASK_GETATTR, FN_GETATTR | (REPLY_LEN_GETATTR << 8) | (ERR_FILE_NOT_FOUND << 16) | (CODE_STATUS << 24)

        /* The register moves run through caller_regs and the replies in order. */
        .if REPLY_PAYLOAD != 0 || REPLY_STATUS != 4 || REPLY_SIZE != 8
        .error "disk information pops the ReplyRef as two dwords: the pointer, the status"
        .endif
        .if CALLER_REGS_DX != CALLER_REGS_BX + 2 || CALLER_REGS_CX != CALLER_REGS_DX + 2
        .error "caller_regs: BX, DX, CX in a row"
        .endif
        .if CALLER_REGS_AX != CALLER_REGS_CX + 2
        .error "caller_regs: AX behind CX"
        .endif
        .if DISK_RP_TOTAL != 0 || DISK_RP_SECTOR != 2 || DISK_RP_FREE != 4
        .error "disk information reply: total, sector size, free"
        .endif
        .if GETATTR_RP_ATTR != GETATTR_RP_SIZE + 4
        .error "get attributes reply: the attribute behind the size"
        .endif
        .if SETATTR_RQ_ATTR != 0 || SETATTR_RQ_PATH != 1
        .error "set attributes request: the attribute, then the path"
        .endif
        .if PATH_REFUSED != 0xFFFF || NET_NO_REPLY != 0xFFFF
        .error "a refused path and no reply are tested by incrementing to 0"
        .endif

        .code16
        .section .text.resident_attr_disk, "ax", @progbits

        .globl  _ZN5redir15handle_diskinfoEv
_ZN5redir15handle_diskinfoEv:
        pushal
        subw    $REPLY_SIZE, %sp
        movl    %esp, %ecx
        movb    $FN_DISKINFO, %al
        xorw    %dx, %dx                /* no payload */
        callw   _ZN5redir8transactEhtR8ReplyRef
        popl    %edx                    /* the payload pointer */
        popl    %edx                    /* DX: the status */
        cmpw    $REPLY_LEN_DISKINFO, %ax
        jne     attr_not_found
        cmpb    $DOS_KIND_FREEDOS, RB_DOS_KIND
        jne     1f
        movb    $0, %dh
1:      movw    %dx, RB_CALLER_REGS + CALLER_REGS_AX
        movw    $RP + DISK_RP_TOTAL, %si
        movw    $RB_CALLER_REGS + CALLER_REGS_BX, %di
        movsw                           /* BX: the total */
        lodsw                           /* the sector size, for CX */
        movsw                           /* DX: the free count */
        stosw
        jmp     attr_return

        .globl  _ZN5redir14handle_getattrEv
_ZN5redir14handle_getattrEv:
        pushal
        xorw    %di, %di                /* the path starts the payload */
        movl    $ASK_GETATTR, %ebx
        jmp     attr_path

        .globl  _ZN5redir14handle_setattrEv
_ZN5redir14handle_setattrEv:
        pushal
        movb    RB_STACK_PARAM_WORD, %al /* the attribute byte DOS pushed */
        movb    %al, REQ + SETATTR_RQ_ATTR
        movw    $SETATTR_RQ_PATH, %di
        movl    $ASK_SETATTR, %ebx

        /* The path of sda_fn1 at DI in the payload, then the query EBX asks. */
attr_path:
        leal    REQ(%di), %eax
        callw   _ZN5redir12put_fn1_pathEPh
        incw    %ax
        jz      attr_not_found
        decw    %ax
        addw    %di, %ax
        xchgw   %ax, %dx
        movl    %ebx, %eax
        subw    $REPLY_SIZE, %sp
        movl    %esp, %ecx
        callw   _ZN5redir5queryENS_3AskEtR8ReplyRef
        addw    $REPLY_SIZE, %sp
        incw    %ax
        jz      attr_return
        testw   %di, %di                /* getattr's path starts the payload */
        jnz     attr_return
        movw    $RP + GETATTR_RP_SIZE, %si
        movw    $RB_CALLER_REGS + CALLER_REGS_DI, %di
        movsw                           /* DI: the size's low word */
        movw    $RB_CALLER_REGS + CALLER_REGS_BX, %di
        movsw                           /* BX: its high word */
        movw    RP + GETATTR_RP_DATE, %ax
        stosw                           /* DX */
        movw    RP + GETATTR_RP_TIME, %ax
        stosw                           /* CX */
        movsb                           /* AL: the attribute */
        jmp     attr_return

attr_not_found:
        movw    $ERR_FILE_NOT_FOUND, %ax
        callw   _ZN5redir9set_errorEt
attr_return:
        popal
        retw

        .section .note.GNU-stack, "", @progbits
