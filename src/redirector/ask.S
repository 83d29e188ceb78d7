/* Asking the server and the shared error outcome, written out by hand: the
 * same set_error, transact, query, put_path and put_fn1_path as
 * redirector/ask.cpp, their C++ twin, which the native build uses (the
 * handler tables run on both builds).
 *
 * Called with 16-bit near calls (CALLW, RETW; check_near_calls.py holds
 * every caller to that) as compiled code calls them (-mregparm=3):
 * arguments in EAX, EDX, ECX, a FarPtr whole in one register (offset in the
 * low word), a near pointer as its low word, the result in AX. EBX, ESI,
 * EDI, EBP, DS and ES (= DS) come back unchanged. Each routine has a section
 * of its own, so that the link drops the ones nothing calls.
 */
#include "dos_layout.inc"
#include "platform/dos/far_ptr.inc"
#include "platform/dos/reply_ref.inc"
#include "platform/dos/move_bytes.inc"

        .if ASK_FUNC != 0 || ASK_EXPECT != 1 || ASK_NO_REPLY_CODE != 2 || ASK_BAD_LEN_CODE != 3
        .error "query takes the Ask apart as func, expect, no_reply_code, bad_len_code"
        .endif
        .if NAME_HAS_WILD < 0x8000
        .error "put_path refuses a name with a wildcard as a signed length below 2"
        .endif

        .code16

/* void set_error(uint16_t code): AX of caller_regs = code, CF set. */
        .section .text.resident_ask_error, "ax", @progbits
        .globl  _ZN5redir9set_errorEt
_ZN5redir9set_errorEt:
        movw    %ax, RB_CALLER_REGS + CALLER_REGS_AX
        orb     $FLAG_CF, RB_CALLER_REGS + CALLER_REGS_FLAGS
        retw

/* uint16_t query(Ask ask, uint16_t payload_len, ReplyRef& reply): transact,
 * then judge in this order: no reply (or a query too long to send) -> error
 * no_reply_code; a length other
 * than expect (unless expect is len_any) -> error bad_len_code, or the
 * reply's status when that is code_status (0); a status other than 0 -> error
 * with the status. Returns the length, or net_no_reply once the error is
 * written. The Ask arrives in EAX: func, expect, no_reply_code,
 * bad_len_code from the low byte up. */
        .section .text.resident_ask_query, "ax", @progbits
        .globl  _ZN5redir5queryENS_3AskEtR8ReplyRef
_ZN5redir5queryENS_3AskEtR8ReplyRef:
        pushw   %bx
        movw    %cx, %bx                /* BX: the reply */
        pushl   %eax                    /* the ask */
        callw   _ZN5redir8transactEhtR8ReplyRef
        popl    %edx                    /* DH: expect; bytes 2, 3: the codes */
        .if NET_TOO_LONG + 1 != NET_NO_REPLY
        .error "query takes net_too_long and net_no_reply as the two highest results"
        .endif
        cmpw    $NET_TOO_LONG, %ax
        jae     query_no_reply          /* no reply, or nothing sent */
        cmpb    $LEN_ANY, %dh
        je      query_len_ok
        cmpb    %dh, %al
        jne     query_bad_len
        testb   %ah, %ah
        jz      query_len_ok
query_bad_len:
        shrl    $24, %edx               /* DL: bad_len_code */
        jnz     query_code
query_status:
        movw    REPLY_STATUS(%bx), %dx
        jmp     query_fail
query_len_ok:
        cmpw    $0, REPLY_STATUS(%bx)
        jne     query_status
query_return:
        popw    %bx
        retw
query_no_reply:
        shrl    $16, %edx               /* DL: no_reply_code */
query_code:
        movb    $0, %dh
query_fail:
        xchgw   %ax, %dx
        callw   _ZN5redir9set_errorEt
        movw    $NET_NO_REPLY, %ax
        jmp     query_return

/* uint16_t transact(uint8_t func, uint16_t payload_len, ReplyRef& reply):
 * reply.status = 0, then net_transact for the request's drive, discovery
 * off. net_transact takes reply and discovery on the stack above a 32-bit
 * return address and pops them. */
        .section .text.resident_ask_transact, "ax", @progbits
        .globl  _ZN5redir8transactEhtR8ReplyRef
_ZN5redir8transactEhtR8ReplyRef:
        xchgw   %cx, %bx
        movw    $0, REPLY_STATUS(%bx)
        xchgw   %cx, %bx
        pushl   $0                      /* discovery: false */
        pushl   %ecx                    /* reply */
        movw    %dx, %cx                /* payload_len */
        movb    RB_REQ_DRIVE, %dl
        calll   _Z12net_transacthhtR8ReplyRefb
        retw

/* uint16_t put_fn1_path(uint8_t* dst): put_path of sda_fn1, measured with
 * far_strlen; falls into put_path.
 * uint16_t put_path(uint8_t* dst, FarPtr name, uint16_t len): the name
 * from its third character on (without drive letter and colon) to dst;
 * returns the count, or path_refused, nothing copied, when len is below 2
 * (or 0xFFFF, as a signed word below 2). */
        .section .text.resident_ask_path, "ax", @progbits
        .globl  _ZN5redir12put_fn1_pathEPh
_ZN5redir12put_fn1_pathEPh:
        pushw   %ax
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN1, %ax
        pushl   %eax
        callw   _Z10far_strlen6FarPtr
        xchgw   %ax, %cx
        popl    %edx
        popw    %ax
        .globl  _ZN5redir8put_pathEPh6FarPtrt
_ZN5redir8put_pathEPh6FarPtrt:
        cmpw    $2, %cx
        jl      put_path_refused
        pushw   %si
        pushw   %di
        pushw   %ds
        xchgw   %ax, %di                /* DI: dst */
        decw    %cx
        decw    %cx
        movw    %cx, %ax                /* the count */
        movw    %dx, %si
        incw    %si
        incw    %si
        shrl    $16, %edx
        movw    %dx, %ds
        MOVE_BYTES
        popw    %ds
        popw    %di
        popw    %si
        retw
put_path_refused:
        movw    $PATH_REFUSED, %ax
        retw

        .section .note.GNU-stack, "", @progbits
