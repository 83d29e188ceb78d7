/* The query exchange of the real-mode build, written out by hand: the same
 * net_transact as transport/exchange.cpp, its C++ twin, which the native
 * build uses (the same exchange tests run on both builds). It completes the
 * query prepared in tx_frame, sends it through the packet driver and polls
 * rx_state and the BIOS tick byte until a reply passes every test, sending
 * again up to five times.
 *
 * uint16_t net_transact(uint8_t func, uint8_t local_drive,
 *                       uint16_t payload_len, ReplyRef& reply, bool discovery)
 *
 * Called as compiled code calls a function with stack arguments (the
 * transient code's discovery query too): func in AL, local_drive in DL,
 * payload_len in CX, then reply and discovery on the stack above a 32-bit
 * return address, popped here (RETL 8). The result is in AX; every other
 * register the compiled code keeps comes back unchanged, ES = DS, DF = 0.
 *
 * Time: an attempt lasts while the tick byte reads S (its value right after
 * the send), S + 1 or 0; see exchange.cpp.
 */
#include "dos_layout.inc"
#include "platform/dos/reply_ref.inc"

        .if FRM_FUNC != FRM_DRIVE + 1
        .error "the header's drive and function are stored as one word"
        .endif
        .if FRAME_MAC_LEN % 2 || REPLY_STATUS < REPLY_PAYLOAD + 4
        .error "MAC addresses are moved as words, the payload pointer as a dword"
        .endif
        .if FRAME_MAC_LEN != 6
        .error "a reply's addresses are compared as a dword and a word each"
        .endif

        .set ARG_REPLY, 36              /* from BP, above PUSHAL's 32 bytes */
        .set ARG_DISCOVERY, 40
        .set SAVED_AX, 28
        .set TOTAL, -2                  /* the query's frame length */
        .set MAC_WORDS, FRAME_MAC_LEN / 2

        .code16
        .section .text.resident_exchange, "ax", @progbits

        .globl  _Z12net_transacthhtR8ReplyRefb
_Z12net_transacthhtR8ReplyRefb:
        pushal
        movw    %sp, %bp
        xorw    %bx, %bx
        cmpw    $FRAME_MAX_PAYLOAD, %cx
        ja      exchange_too_long
        addw    $FRAME_HEADER_LEN, %cx
        pushw   %cx                     /* TOTAL(%bp) */

        /* The header: length, sequence, server drive, function, checksum. */
        incb    RB_QUERY_SEQ
        movw    %cx, RB_TX_FRAME + FRM_LEN
        movb    RB_QUERY_SEQ, %ah
        movb    %ah, RB_TX_FRAME + FRM_SEQ
        movb    %dl, %bl
        movb    %al, %ah                /* frm_func follows frm_drive */
        movb    RB_DRIVE_MAP(%bx), %al
        movw    %ax, RB_TX_FRAME + FRM_DRIVE
        testb   $FRAME_VER_CSUM_BIT, RB_TX_FRAME + FRM_VER
        jz      1f
        movw    %cx, %dx
        subw    $FRAME_CSUM_START, %dx
        movw    $RB_TX_FRAME + FRAME_CSUM_START, %ax
        callw   _Z9frame_sumPKht
        movw    %ax, RB_TX_FRAME + FRM_CSUM
1:      movw    $0, RB_RX_STATE
        movb    $NET_SENDS_PER_QUERY, %bl

exchange_send:
        /* The driver's send_pkt with the registers plat_pd_call would load
         * from a record holding only AX, CX, DS and SI; its answer is not
         * examined: a lost send shows as a time-out. */
        pushaw
        pushw   %ds
        movw    TOTAL(%bp), %cx
        movw    $PD_FN_SEND_PKT << 8, %ax
        movw    $RB_TX_FRAME, %si
        xorw    %bx, %bx
        xorw    %dx, %dx
        xorw    %di, %di
        xorw    %bp, %bp
        movw    %bx, %es
        pushw   RB_PD_ENTRY + 2
        pushw   RB_PD_ENTRY
        pushfw                          /* the driver returns with IRET */
        cli
        lcallw  *%ss:2(%esp)
        addw    $4, %sp
        popw    %ds
        popaw
        pushw   %ds
        popw    %es
        cld
        pushw   $0
        popw    %fs                     /* FS:BIOS_TICK_LOW, the tick byte */
        movb    %fs:BIOS_TICK_LOW, %bh  /* S */

/* One pass of the wait: the tick byte, then rx_state. While the byte still
 * reads S (most passes) that is one compare with memory; when it reads
 * anything else it is read again and judged (S + 1 or 0: the attempt goes
 * on). */
exchange_wait:
        cmpb    %bh, %fs:BIOS_TICK_LOW
        jne     exchange_tick
exchange_poll:
        cmpw    $1, RB_RX_STATE
        jl      exchange_wait
exchange_examine:
        movw    RB_RX_STATE, %dx        /* n: ours now, the upcall refuses frames */
        /* The tests on the received frame, in exchange.cpp's order (each
         * address as a dword and a word). */
        cmpw    $FRAME_HEADER_LEN, %dx
        jb      exchange_discard
        movl    RB_RX_FRAME + FRM_DST, %eax
        cmpl    RB_TX_FRAME + FRM_SRC, %eax
        jne     exchange_discard
        movw    RB_RX_FRAME + FRM_DST + 4, %ax
        cmpw    RB_TX_FRAME + FRM_SRC + 4, %ax
        jne     exchange_discard
        cmpb    $0, ARG_DISCOVERY(%bp)
        jne     1f
        movl    RB_RX_FRAME + FRM_SRC, %eax
        cmpl    RB_TX_FRAME + FRM_DST, %eax
        jne     exchange_discard
        movw    RB_RX_FRAME + FRM_SRC + 4, %ax
        cmpw    RB_TX_FRAME + FRM_DST + 4, %ax
        jne     exchange_discard
1:      cmpw    $FRAME_TYPE_WORD, RB_RX_FRAME + FRM_TYPE
        jne     exchange_discard
        movb    RB_QUERY_SEQ, %al
        cmpb    %al, RB_RX_FRAME + FRM_SEQ
        jne     exchange_discard
        movw    RB_RX_FRAME + FRM_LEN, %ax
        cmpw    %dx, %ax
        ja      exchange_discard
        cmpw    $FRAME_HEADER_LEN, %ax
        jb      exchange_discard
        movw    %ax, RB_RX_STATE        /* the reply's length from now on */
        testb   $FRAME_VER_CSUM_BIT, RB_TX_FRAME + FRM_VER
        jz      1f
        movw    %ax, %dx
        subw    $FRAME_CSUM_START, %dx
        movw    $RB_RX_FRAME + FRAME_CSUM_START, %ax
        callw   _Z9frame_sumPKht
        cmpw    RB_RX_FRAME + FRM_CSUM, %ax
        jne     exchange_discard

        /* Accepted. */
1:      movw    ARG_REPLY(%bp), %si
        movl    $RB_RX_FRAME + FRM_PAYLOAD, REPLY_PAYLOAD(%si)
        movw    RB_RX_FRAME + FRM_STATUS, %ax
        movw    %ax, REPLY_STATUS(%si)
        cmpb    $0, ARG_DISCOVERY(%bp)
        je      1f
        movw    $RB_RX_FRAME + FRM_SRC, %si   /* the server address */
        movw    $RB_TX_FRAME + FRM_DST, %di
        movw    $MAC_WORDS, %cx
        rep movsw
1:      movw    RB_RX_STATE, %bx
        subw    $FRAME_HEADER_LEN - 2, %bx /* the payload's length + 2, less 2 below */

        /* A query too long to send comes here from the start, with BX = 0:
         * the two decrements make it NET_TOO_LONG. */
        .if NET_TOO_LONG != 0xFFFE
        .error "exchange_too_long makes NET_TOO_LONG from 0 by two decrements"
        .endif
exchange_too_long:
        decw    %bx
        decw    %bx

exchange_return:
        movw    %bx, SAVED_AX(%bp)
        movw    %bp, %sp
        popal
        retl    $8

exchange_tick:
        movb    %fs:BIOS_TICK_LOW, %al
        cmpb    %bh, %al
        je      exchange_poll
        testb   %al, %al
        jz      exchange_poll
        decb    %al
        cmpb    %bh, %al
        je      exchange_poll
        decb    %bl                     /* this attempt is over */
        jnz     exchange_send
        movw    $NET_NO_REPLY, %bx
        jmp     exchange_return

exchange_discard:
        movw    $0, RB_RX_STATE
        jmp     exchange_wait

        .section .note.GNU-stack, "", @progbits
