/* Find first (1Bh) and find next (1Ch) of the real-mode build, written out
 * by hand: the same handle_search as redirector/search.cpp, its C++ twin,
 * which the native build uses (the search table runs on both builds).
 *
 * void redir::handle_search(uint8_t sub), called from redir_dispatch with a
 * 16-bit near call, sub in AL. The search block is the one
 * the DTA in the SDA points to for find first, the caller's ES:DI for find
 * next. Find first sends the attribute mask and the path of sda_fn1 (a
 * name shorter than 2 characters is refused with "path not found", no query
 * sent); find next sends the block's two server values, its attribute and
 * its template. A reply that is not exactly a find reply, or none, is
 * judged by query() (no reply: "file not found" for find first, "no more
 * files" for find next). On success the found entry goes to
 * sda_found_entry with cluster 0, find first also sets the block's drive
 * byte (with the network bit), template and attribute, and both store the
 * server's two search values in the block.
 *
 * An accepted reply's payload is always rx_frame's payload (net_transact,
 * exchange.S), so it is read from there. Every register the compiled code
 * keeps comes back unchanged, ES = DS.
 */
#include "dos_layout.inc"
#include "platform/dos/reply_ref.inc"
#include "platform/dos/move_bytes.inc"

        .set REQ, RB_TX_FRAME + FRM_PAYLOAD
        .set RP, RB_RX_FRAME + FRM_PAYLOAD
        .set SDB_SAVED, -4              /* from BP, a far pointer: the search block, */
                                        /* for find next at its SDB_DIR_ENTRY */
        .set ASK_FIRST, SUB_FINDFIRST | (REPLY_LEN_FIND << 8) | (ERR_FILE_NOT_FOUND << 16) | (CODE_STATUS << 24)
        .set ASK_NEXT, SUB_FINDNEXT | (REPLY_LEN_FIND << 8) | (ERR_NO_MORE_FILES << 16) | (CODE_STATUS << 24)

        .if REPLY_STATUS + 2 > REPLY_SIZE
        .error "the ReplyRef does not fit its stack room"
        .endif
        /* The copies below run through each layout in order. */
        .if FF_RQ_ATTR != 0 || FF_RQ_PATH != 1
        .error "find first request: the mask, then the path"
        .endif
        .if FN_RQ_DIR != 0 || FN_RQ_POS != 2 || FN_RQ_ATTR != 4 || FN_RQ_TEMPLATE != 5
        .error "find next request: directory, position, attribute, template"
        .endif
        .if SDB_DRIVE != 0 || SDB_TEMPLATE != 1 || SDB_ATTR != SDB_TEMPLATE + FCB_NAME_LEN
        .error "search block: drive, template, attribute"
        .endif
        .if SDB_DIR_ENTRY != SDB_ATTR + 1 || SDB_DIR_CLUSTER != SDB_DIR_ENTRY + 2
        .error "search block: position, then directory, behind the attribute"
        .endif
        .if DIRENT_NAME != 0 || DIRENT_ATTR != FCB_NAME_LEN || DIRENT_DATE != DIRENT_TIME + 2
        .error "directory entry: name, attribute; date behind time"
        .endif
        .if DIRENT_CLUSTER != DIRENT_DATE + 2 || DIRENT_SIZE != DIRENT_CLUSTER + 2
        .error "directory entry: cluster and size behind the date"
        .endif
        .if FIND_RP_NAME != FIND_RP_ATTR + 1 || FIND_RP_TIME != FIND_RP_NAME + FCB_NAME_LEN
        .error "find reply: attribute, name, time"
        .endif
        .if FIND_RP_DATE != FIND_RP_TIME + 2 || FIND_RP_SIZE != FIND_RP_DATE + 2 || FIND_RP_DIR != FIND_RP_SIZE + 4
        .error "find reply: date, size and directory behind the time"
        .endif
        .if NET_NO_REPLY != 0xFFFF || PATH_REFUSED != 0xFFFF
        .error "no reply and a refused path are tested by incrementing to 0"
        .endif

        .code16
        .section .text.resident_search, "ax", @progbits

        .globl  _ZN5redir13handle_searchEh
_ZN5redir13handle_searchEh:
        pushal
        movw    %sp, %bp
        movb    %al, %bl                /* BL: the subfunction, kept across calls */
        movw    $REQ, %di
        cmpb    $SUB_FINDFIRST, %al
        jne     search_next_request

        lfsw    RB_SDA_PTR, %si
        pushl   %fs:SDA_DTA(%si)        /* SDB_SAVED(%bp) */
        movb    %fs:SDA_SEARCH_ATTR(%si), %al
        stosb
        movzwl  %di, %eax
        callw   _ZN5redir12put_fn1_pathEPh
        incw    %ax                     /* the path's length + 1, 0 if refused */
        jz      search_refused
        xchgw   %ax, %dx
        movl    $ASK_FIRST, %eax
        jmp     search_ask

search_refused:
        movb    $ERR_PATH_NOT_FOUND, %al /* AH is 0 here */
        callw   _ZN5redir9set_errorEt
        jmp     search_return

search_next_request:
        movw    RB_CALLER_REGS + CALLER_REGS_DI, %si
        movw    RB_CALLER_REGS + CALLER_REGS_ES, %fs
        movw    %fs:SDB_DIR_CLUSTER(%si), %ax
        stosw
        movw    %fs:SDB_DIR_ENTRY(%si), %ax
        stosw
        movb    %fs:SDB_ATTR(%si), %al
        stosb
        incw    %si                     /* SDB_TEMPLATE */
        MOVE_FCB_NAME %fs
        incw    %si                     /* SDB_DIR_ENTRY */
        pushw   %fs                     /* SDB_SAVED(%bp) */
        pushw   %si
        movw    $FN_RQ_LEN, %dx
        movl    $ASK_NEXT, %eax

search_ask:
        subw    $REPLY_SIZE, %sp
        movl    %esp, %ecx
        callw   _ZN5redir5queryENS_3AskEtR8ReplyRef
        incw    %ax
        jz      search_return

        /* The found entry: name, attribute, time and date, cluster 0, size. */
        lesw    RB_SDA_PTR, %di
        addw    $SDA_FOUND_ENTRY, %di
        movw    $RP + FIND_RP_ATTR, %si
        lodsb                           /* the attribute, behind the name */
        MOVE_FCB_NAME
        stosb
        addw    $DIRENT_TIME - DIRENT_ATTR - 1, %di
        movsw                           /* time */
        movsw                           /* date */
        xorw    %ax, %ax
        stosw
        movsw                           /* size */
        movsw                           /* SI: RP + FIND_RP_DIR */

        lesw    SDB_SAVED(%bp), %di
        cmpb    $SUB_FINDFIRST, %bl
        jne     1f
        /* Find first: drive, template and attribute, DI: SDB_DIR_ENTRY. */
        movb    RB_REQ_DRIVE, %al
        orb     $SDB_DRIVE_NETWORK, %al
        stosb
        pushw   %si
        lfsw    RB_SDA_PTR, %si
        addw    $SDA_FCB_NAME, %si
        MOVE_FCB_NAME %fs
        movb    %fs:SDA_SEARCH_ATTR - SDA_FCB_NAME - FCB_NAME_LEN(%si), %al
        stosb
        popw    %si
1:      movw    RP + FIND_RP_POS, %ax
        stosw
        movsw                           /* the directory value */
search_return:
        movw    %bp, %sp
        pushw   %ds
        popw    %es
        popal
        retw

        .section .note.GNU-stack, "", @progbits
