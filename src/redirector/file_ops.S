/* The requests on an open file of the real-mode build, written out by hand:
 * the same handle_close, handle_read, handle_write, handle_lock and
 * handle_seek_end as redirector/file_ops.cpp, their C++ twin, which the
 * native build uses (the file-operation tables run on both builds). See the
 * twin for what each request does and why; the comments here say how.
 *
 * void redir::handle_xxx(), each called from redir_dispatch with a 16-bit
 * near call, the SFT at the caller's ES:DI. Every register
 * the compiled code keeps comes back unchanged (PUSHAL in fo_enter, POPAL
 * at each exit), ES = DS, DF = 0.
 *
 * Inside: FS:BX is the SFT. BX survives the calls into the shared routines and
 * the exchange, FS does not (the exchange reads the tick byte through it):
 * fo_query loads it again before it returns. The request payload is built
 * in place in tx_frame, which the exchange leaves as it is apart from the
 * header, so what one chunk's request holds (the file id, the position)
 * is still there for the next; an accepted reply's payload is always
 * rx_frame's (that is where the exchange takes replies in), so it is read
 * there directly. The ReplyRef that query() and transact() fill lives on
 * the stack of fo_query and fo_transact for the length of the call.
 *
 * The helpers carry C++ names (none is declared in C++) because
 * check_near_calls.py holds every routine called with CALLW to a C++
 * signature that it can see is not variadic.
 */
#include "dos_layout.inc"
#include "platform/dos/reply_ref.inc"
#include "platform/dos/move_bytes.inc"

        .set REGS, RB_CALLER_REGS
        .set RQ, RB_TX_FRAME + FRM_PAYLOAD      /* the request payload */
        .set RP, RB_RX_FRAME + FRM_PAYLOAD      /* the reply payload */
        /* The Ask of each query: the function and the reply length in AX
         * (fo_query adds the two codes, the same for all three). */
        .set ASK_READ, FN_READ | (LEN_ANY << 8)
        .set ASK_WRITE, FN_WRITE | (REPLY_LEN_WRITE << 8)
        .set ASK_SEEK, FN_SEEK_END | (REPLY_LEN_SEEK << 8)
        .set ASK_CODES, ERR_FILE_NOT_FOUND | (CODE_STATUS << 8)
        .if ASK_EXPECT != 1 || ASK_NO_REPLY_CODE != 2 || ASK_BAD_LEN_CODE != 3
        .error "fo_query builds an Ask as func, expect, no_reply_code, bad_len_code"
        .endif

        /* Pairs of words moved as one dword. */
        .if SFT_DATE != SFT_TIME + 2 || CLOSE_RQ_DATE != CLOSE_RQ_TIME + 2
        .error "the SFT's and the close request's time and date are not adjacent"
        .endif
        .if CALLER_REGS_CX != CALLER_REGS_DX + 2
        .error "the caller's DX and CX are not adjacent (the seek offset)"
        .endif
        .if READ_RQ_POS != WRITE_RQ_POS
        .error "fo_dta puts sft_pos where read and write requests both have it"
        .endif
        .if REPLY_PAYLOAD != 0 || REPLY_STATUS != 4 || REPLY_SIZE != 8
        .error "fo_transact pops a ReplyRef as two dwords, the status the second's low word"
        .endif
        .if SFT_HANDLES != 0
        .error "handle_close addresses sft_handles as (%bx)"
        .endif

#define FO_ENTER        _ZN5redir8fo_enterEv
#define FO_SFT          _ZN5redir6fo_sftEv
#define FO_DTA          _ZN5redir6fo_dtaEv
#define FO_QUERY        _ZN5redir8fo_queryEtt
#define FO_TRANSACT     _ZN5redir11fo_transactEht
#define SET_ERROR       _ZN5redir9set_errorEt
#define QUERY           _ZN5redir5queryENS_3AskEtR8ReplyRef
#define TRANSACT        _ZN5redir8transactEhtR8ReplyRef

        .code16
        .section .text.resident_file_ops, "ax", @progbits

/* handle_close: the handle count drops (unless 0); the server hears of the
 * close only when no handle is left, with the time and date when a program
 * set them. Only an empty reply with a refusal is an error. */
        .globl  _ZN5redir12handle_closeEv
_ZN5redir12handle_closeEv:
        callw   FO_ENTER
        movw    %fs:(%bx), %cx          /* sft_handles */
        jcxz    1f
        decw    %fs:(%bx)
        loop    close_done              /* another handle still uses the SFT */
1:      movw    %ax, RQ + CLOSE_RQ_ID
        movw    $CLOSE_RQ_LEN, %dx
        testb   $SFT_DEV_DATE_SET >> 8, %fs:SFT_DEV_INFO + 1(%bx)
        jz      2f
        movl    %fs:SFT_TIME(%bx), %eax /* time, then date */
        movl    %eax, RQ + CLOSE_RQ_TIME
        movb    $CLOSE_RQ_LEN_STAMPED, %dl
2:      movb    $FN_CLOSE, %al
        callw   FO_TRANSACT
        testw   %ax, %ax
        jnz     close_done
        orw     %cx, %ax                /* the status of an empty reply */
        jz      close_done
        callw   SET_ERROR
close_done:
        popal
        retw

/* handle_seek_end: CX:DX out, the position from the end as DX:AX back. */
        .globl  _ZN5redir15handle_seek_endEv
_ZN5redir15handle_seek_endEv:
        callw   FO_ENTER
        movw    %ax, RQ + SEEK_RQ_ID
        movl    REGS + CALLER_REGS_DX, %eax     /* DX, then CX */
        movl    %eax, RQ + SEEK_RQ_OFFSET
        movw    $ASK_SEEK, %ax
        movw    $SEEK_RQ_LEN, %dx
        callw   FO_QUERY
        je      close_done
        movw    RP + SEEK_RP_POS, %ax
        movw    %ax, REGS + CALLER_REGS_AX
        movw    RP + SEEK_RP_POS + 2, %ax
        movw    %ax, REGS + CALLER_REGS_DX
        jmp     close_done

/* handle_lock: BL = 0 locks, 1 unlocks, CX ranges from the caller's DS:DX.
 * A second record of length 0 when CX = 2 is OpenDOS's own and is left
 * out. A refusal fails with its status, a reply with a payload or none
 * with 2. */
        .globl  _ZN5redir11handle_lockEv
_ZN5redir11handle_lockEv:
        callw   FO_ENTER
        movw    %ax, RQ + LOCK_RQ_ID
        movw    REGS + CALLER_REGS_BX, %ax
        cmpb    $1, %al
        ja      fo_not_found
        movw    REGS + CALLER_REGS_CX, %cx
        cmpw    $LOCK_MAX_RANGES, %cx
        ja      fo_not_found
        pushw   %ax
        movw    %cx, RQ + LOCK_RQ_COUNT
        imulw   $LOCK_RECORD_LEN, %cx, %cx
        pushw   %cx
        movw    $RQ + LOCK_RQ_RECORDS, %di
        movw    REGS + CALLER_REGS_DX, %si
        movw    REGS + CALLER_REGS_DS, %ds
        MOVE_BYTES
        pushw   %ss
        popw    %ds
        popw    %dx                     /* the records' bytes */
        cmpw    $2 * LOCK_RECORD_LEN, %dx
        jne     1f
        cmpl    $0, RQ + LOCK_RQ_RECORDS + LOCK_RECORD_LEN + LOCK_RECORD_LENGTH
        jne     1f
        shrb    RQ + LOCK_RQ_COUNT      /* two records become the program's one */
        shrw    %dx
1:      addw    $LOCK_RQ_RECORDS, %dx
        popw    %ax
        addb    $FN_LOCK, %al
        callw   FO_TRANSACT
        xchgw   %ax, %cx                /* AX: the status, CX: the length */
        testw   %ax, %ax
        jnz     fo_fail
        jcxz    fo_done
        /* A payload under status 0: on into fo_not_found. */

/* The shared tail: an error (AX the code) or none, then back. */
fo_not_found:
        movw    $ERR_FILE_NOT_FOUND, %ax
        jmp     fo_fail
fo_denied:
        movw    $ERR_ACCESS_DENIED, %ax
fo_fail:
        callw   SET_ERROR
fo_done:
        popal
        retw

/* handle_read: chunks of at most a frame's payload from sft_pos on into the
 * DTA while the caller's CX is not reached; a short reply is the end of the
 * file. SI: the bytes done, BP:DI: where the next ones go, the request's
 * position field: sft_pos + SI. */
        .globl  _ZN5redir11handle_readEv
_ZN5redir11handle_readEv:
        callw   FO_ENTER
        testb   $SFT_ACCESS_WRITE, %fs:SFT_OPEN_MODE(%bx)
        jnz     fo_denied
        movw    %ax, RQ + READ_RQ_ID    /* the same in every chunk's request */
        callw   FO_DTA
        xorw    %si, %si
read_next:
        movw    REGS + CALLER_REGS_CX, %cx
        subw    %si, %cx
        jz      read_end
        cmpw    $FRAME_MAX_PAYLOAD, %cx
        jbe     1f
        movw    $FRAME_MAX_PAYLOAD, %cx
1:      movw    %cx, RQ + READ_RQ_COUNT
        pushw   %cx
        movw    $ASK_READ, %ax
        movw    $READ_RQ_LEN, %dx
        callw   FO_QUERY
        popw    %dx                     /* the chunk */
        je      fo_done
        movw    %ax, %cx
        cmpw    %dx, %cx
        jbe     2f
        movw    %dx, %cx                /* bytes beyond the chunk were not asked for */
2:      addw    %cx, %si
        addw    %cx, RQ + READ_RQ_POS
        adcw    $0, RQ + READ_RQ_POS + 2
        pushw   %si
        movw    $RP, %si
        movw    %bp, %es
        MOVE_BYTES
        pushw   %ds
        popw    %es
        popw    %si
        cmpw    %dx, %ax
        jae     read_next               /* shorter than the chunk: the end of the file */
read_end:
        movl    RQ + READ_RQ_POS, %eax
        movl    %eax, %fs:SFT_POS(%bx)
        movw    %si, REGS + CALLER_REGS_CX
        jmp     fo_done

/* handle_write: chunks of at most 1024 bytes from the DTA, each at sft_pos,
 * which moves on by what the server counts (never more than was sent);
 * sft_size follows when the position passes it, and always for CX = 0,
 * which is sent as a query without data. The caller's CX is the count so
 * far after each chunk; a short count ends the call. BP:SI: the next bytes
 * of the DTA, DI: the bytes left, DX: the bytes done. */
        .globl  _ZN5redir12handle_writeEv
_ZN5redir12handle_writeEv:
        callw   FO_ENTER
        testb   $SFT_ACCESS_MASK, %fs:SFT_OPEN_MODE(%bx)
        jz      fo_denied
        movw    %ax, RQ + WRITE_RQ_ID
        callw   FO_DTA
        movw    %di, %si
        movw    REGS + CALLER_REGS_CX, %di
        xorw    %dx, %dx
write_next:
        movw    %di, %cx
        cmpw    $FRAME_MAX_WRITE_DATA, %cx
        jbe     1f
        movw    $FRAME_MAX_WRITE_DATA, %cx
1:      pushw   %di
        pushw   %dx
        pushw   %cx
        movw    $RQ + WRITE_RQ_DATA, %di
        movw    %bp, %ds
        MOVE_BYTES
        pushw   %ss
        popw    %ds
        leaw    -RQ(%di), %dx           /* the payload: up to where the copy ended */
        movw    $ASK_WRITE, %ax
        callw   FO_QUERY
        popw    %cx                     /* the chunk */
        popw    %dx
        popw    %di
        je      write_done
        movw    RP + WRITE_RP_COUNT, %ax
        cmpw    %cx, %ax
        jbe     2f
        movw    %cx, %ax                /* never more than was sent */
2:      addw    %ax, %dx
        subw    %ax, %di
        movw    %dx, REGS + CALLER_REGS_CX
        pushw   %ax
        movzwl  %ax, %eax
        addl    RQ + WRITE_RQ_POS, %eax
        movl    %eax, RQ + WRITE_RQ_POS /* the next chunk's position */
        movl    %eax, %fs:SFT_POS(%bx)
        jcxz    3f                      /* CX = 0 sets the size to the position */
        cmpl    %fs:SFT_SIZE(%bx), %eax
        jbe     4f
3:      movl    %eax, %fs:SFT_SIZE(%bx)
4:      popw    %ax
        cmpw    %cx, %ax
        jne     write_done              /* a short write ends the call */
        testw   %di, %di
        jnz     write_next
write_done:
        popal
        retw

/* fo_enter, called first thing by each handler: PUSHAL under the handler's
 * return address (CX is the compiled caller's to lose), FS:BX = the SFT,
 * AX = its file id. */
FO_ENTER:
        popw    %cx
        pushal
        pushw   %cx
        callw   FO_SFT
        movw    %fs:SFT_FILE_ID(%bx), %ax
        retw

/* fo_dta: BP:DI = the caller's buffer (sda_dta), ES = DS again, and
 * sft_pos in the request's position field (the same in read and write). */
FO_DTA:
        movl    %fs:SFT_POS(%bx), %eax
        movl    %eax, RQ + READ_RQ_POS
        lesw    RB_SDA_PTR, %di
        lesw    %es:SDA_DTA(%di), %di
        movw    %es, %bp
        pushw   %ds
        popw    %es
        retw

/* fo_transact: transact(AL = the function, DX = the payload length), with
 * a ReplyRef of its own. AX: its result, CX: the reply's status (0 when
 * no reply came). */
FO_TRANSACT:
        subw    $REPLY_SIZE, %sp
        movl    %esp, %ecx
        callw   TRANSACT
        popl    %ecx                    /* the payload pointer */
        popl    %ecx                    /* the status */
        retw

/* fo_query: query(the Ask, DX = the payload length), with a ReplyRef of its
 * own; AL: the function, AH: the reply length expected. AX: its result, ZF
 * set for net_no_reply (the error outcome is written then). FS:BX is the
 * SFT again (fo_sft). */
FO_QUERY:
        pushw   $ASK_CODES
        pushw   %ax
        popl    %eax
        subw    $REPLY_SIZE, %sp
        movl    %esp, %ecx
        callw   QUERY
        addw    $REPLY_SIZE, %sp
        cmpw    $NET_NO_REPLY, %ax
/* fo_sft: FS:BX = the SFT at the caller's ES:DI; the flags stay. */
FO_SFT:
        movw    REGS + CALLER_REGS_DI, %bx
        movw    REGS + CALLER_REGS_ES, %fs
        retw

        .section .note.GNU-stack, "", @progbits
