/* The dispatcher of the real-mode build, written out by hand: the same
 * redir_dispatch as redirector/dispatcher.cpp, its C++ twin, which the
 * native build uses (every handler table under tests/redirector reaches its
 * handler through it on both builds).
 *
 * void redir_dispatch(), called from redir_serve with a 16-bit near call:
 * the subfunction in caller_regs' AL; caller_regs' AX is set to 0 and CF
 * cleared, then the handler runs, or one of the fixed answers is given:
 * 0Bh (unlocking the old way) is refused with "file not found", 2Dh
 * (extended attributes) answers AX = 2 with CF clear, and commit (07h) and
 * anything else not served succeed with AX = 0.
 *
 * A compare chain with a jump into each handler: no indirect jump (none is
 * allowed in the resident code) and no address of a handler taken. The
 * handlers return to redir_serve with RETW themselves; the three that take
 * the subfunction find it in AL, zero-extended into EAX as compiled code
 * passes it. Read and write, the requests of every data frame, are tested
 * first, then find next, one per entry of a listing. Every register the
 * compiled code keeps comes back unchanged.
 */
#include "dos_layout.inc"

        /* Rmdir, mkdir and chdir are the odd numbers up to chdir's, and
         * nothing even up to it is served. */
        .if SUB_RMDIR != 1 || SUB_MKDIR != 3 || SUB_CHDIR != 5
        .error "rmdir, mkdir and chdir are no longer the odd subfunctions up to 5"
        .endif
        .irp sub, SUB_CLOSE, SUB_READ, SUB_WRITE, SUB_LOCK, SUB_UNLOCK_OLD, SUB_DISKINFO, SUB_SETATTR, \
                SUB_GETATTR, SUB_RENAME, SUB_DELETE, SUB_OPEN, SUB_CREATE, SUB_FINDFIRST, SUB_FINDNEXT, \
                SUB_SEEK_END, SUB_QUALIFY, SUB_EXT_ATTR, SUB_EXTOPEN
        .if \sub <= SUB_CHDIR
        .error "a subfunction up to chdir's would be taken for a path operation"
        .endif
        .endr

        .code16
        .section .text.resident_dispatcher, "ax", @progbits

        .globl  _Z14redir_dispatchv
_Z14redir_dispatchv:
        xorw    %ax, %ax
        xchgw   %ax, RB_CALLER_REGS + CALLER_REGS_AX
        movzbl  %al, %eax
        andb    $~FLAG_CF, RB_CALLER_REGS + CALLER_REGS_FLAGS
        cmpb    $SUB_READ, %al
        je      _ZN5redir11handle_readEv
        cmpb    $SUB_WRITE, %al
        je      _ZN5redir12handle_writeEv
        cmpb    $SUB_FINDNEXT, %al
        je      _ZN5redir13handle_searchEh
        cmpb    $SUB_CHDIR, %al
        ja      1f
        testb   $1, %al
        jnz     dispatch_path_op
        retw
1:      cmpb    $SUB_DELETE, %al
        je      dispatch_path_op
        cmpb    $SUB_OPEN, %al
        je      dispatch_open
        cmpb    $SUB_CREATE, %al
        je      dispatch_open
        cmpb    $SUB_EXTOPEN, %al
        je      dispatch_open
        cmpb    $SUB_FINDFIRST, %al
        je      dispatch_search
        cmpb    $SUB_UNLOCK_OLD, %al
        je      dispatch_unlock_old
        cmpb    $SUB_CLOSE, %al
        je      _ZN5redir12handle_closeEv
        cmpb    $SUB_LOCK, %al
        je      _ZN5redir11handle_lockEv
        cmpb    $SUB_DISKINFO, %al
        je      _ZN5redir15handle_diskinfoEv
        cmpb    $SUB_SETATTR, %al
        je      _ZN5redir14handle_setattrEv
        cmpb    $SUB_GETATTR, %al
        je      _ZN5redir14handle_getattrEv
        cmpb    $SUB_RENAME, %al
        je      _ZN5redir13handle_renameEv
        cmpb    $SUB_SEEK_END, %al
        je      _ZN5redir15handle_seek_endEv
        cmpb    $SUB_QUALIFY, %al
        je      _ZN5redir14handle_qualifyEv
        cmpb    $SUB_EXT_ATTR, %al
        jne     1f
        movb    $ERR_FILE_NOT_FOUND, RB_CALLER_REGS + CALLER_REGS_AX  /* its high byte is 0 */
1:      retw

dispatch_path_op:
        jmp     _ZN5redir14handle_path_opEh
dispatch_open:
        jmp     _ZN5redir11handle_openEh
dispatch_search:
        jmp     _ZN5redir13handle_searchEh
dispatch_unlock_old:
        movb    $ERR_FILE_NOT_FOUND, %al        /* AH is 0 */
        jmp     _ZN5redir9set_errorEt

        .section .note.GNU-stack, "", @progbits
