/* The requests that act on a path name alone, in the real-mode build,
 * written out by hand: the same handle_path_op and handle_rename as
 * redirector/name_ops.cpp, their C++ twin, which the native build uses (the
 * name_ops table of the redirector tests runs on both builds).
 *
 * void redir::handle_path_op(uint8_t sub), the subfunction in AL: remove
 * (01h), make (03h) or change (05h) directory, delete (13h). Remove directory
 * first refuses the drive's root ("X:\" alone) with "access denied" (under
 * FreeDOS while the root is not the current directory), then,
 * with "current directory", a name that would remove the
 * drive's current directory or one of its parents: sda_fn1 leads the
 * cds_path of the CDS at sda_cur_cds byte for byte (case-sensitive, never
 * past its 67 bytes), and the match ends at a component boundary -- at the
 * end of cds_path, before one of its backslashes, or after a backslash that
 * ends sda_fn1 (the root); an empty name leads every path. Then the path
 * (put_fn1_path) goes to the server under the subfunction's own function
 * code. Under OpenDOS a delete asked by INT 21h AH=41h (the SDA's function
 * byte) whose name holds a wildcard is "file not found" before any query
 * (the FCB delete, AH=13h, takes patterns); under FreeDOS a
 * change of directory goes without a trailing backslash (not the root's),
 * as that kernel's own drive takes it. A short name is "path not found",
 * for delete "file not found"; no
 * reply is "path not found" for change directory and "file not found" for
 * the others; a reply of the wrong size is the same, except that delete
 * hands its status on.
 *
 * void redir::handle_rename(): sda_fn1 to sda_fn2. A device as the new name
 * (the kernel writes it "X:/NAME") is "access denied", names on different
 * drives (first bytes not equal) "not same device", under OpenDOS an AH=56h
 * rename (the SDA's function byte) with a wildcard in either name "file not
 * found", a short old name
 * "file not found";
 * the old name (measured by far_strlen, through put_fn1_path) follows its
 * length byte, then the new one, measured by name_len_no_wild, so that a
 * wildcard or a short new name is "path not found".
 *
 * Both are called from redir_dispatch with 16-bit near calls and return
 * with RETW; they call query, set_error, put_fn1_path, put_path
 * and name_len_no_wild the same way. Every register the compiled code keeps
 * comes back unchanged (PUSHAW/POPAW: these routines change only the low
 * halves of BX, SI, DI and BP), ES = DS, DF = 0.
 */
#include "dos_layout.inc"

        .set PAYLOAD, RB_TX_FRAME + FRM_PAYLOAD
        .if SUB_RMDIR >= SUB_CHDIR || SUB_MKDIR >= SUB_CHDIR || SUB_DELETE <= SUB_CHDIR
        .error "handle_path_op sorts the subfunctions by one comparison with change directory"
        .endif
        .if ERR_PATH_NOT_FOUND != ERR_FILE_NOT_FOUND + 1 || CODE_STATUS != 0
        .error "delete's codes come from the short-name error with DEC"
        .endif
        .if RENAME_RQ_OLD_LEN != 0 || RENAME_RQ_OLD != 1
        .error "handle_rename expects the old name's length byte first, the old name right behind it"
        .endif

        .code16
        .section .text.resident_name_ops, "ax", @progbits

        .globl  _ZN5redir14handle_path_opEh
_ZN5redir14handle_path_opEh:
        pushaw
        cmpb    $SUB_RMDIR, %al
        cbw                             /* every subfunction is below 80h */
        xchgw   %ax, %bx                /* BX: the subfunction, the Ask's low word */
        jne     path_send

        /* Remove directory: the root, or does sda_fn1 lead the current
         * directory? */
        lfsw    RB_SDA_PTR, %si
        movw    $ERR_ACCESS_DENIED, %ax
        cmpw    $'\\', %fs:SDA_FN1+2(%si)     /* "X:\" and its NUL */
        jne     4f
        cmpb    $DOS_KIND_FREEDOS, RB_DOS_KIND
        jne     name_error
        lesw    %fs:SDA_CUR_CDS(%si), %di
        cmpb    $0, %es:CDS_PATH+3(%di)         /* FreeDOS, the root current: 16 below */
        jne     name_error                      /* (name_error gives ES back) */
4:      lesw    %fs:SDA_CUR_CDS(%si), %di       /* ES:DI: the CDS, its cds_path first */
        addw    $SDA_FN1, %si                   /* FS:SI: the name */
        movw    $CDS_PATH_LEN, %cx              /* bytes of cds_path left */
1:      lodsb   %fs:(%si)
        testb   %al, %al
        jz      2f
        jcxz    path_other_dir          /* the name goes on past cds_path */
        scasb
        jne     path_other_dir
        decw    %cx
        jmp     1b
2:      movw    $ERR_CURRENT_DIR, %ax   /* name_error gives ES back */
        cmpw    $CDS_PATH_LEN, %cx
        je      name_error              /* an empty name leads every path */
        jcxz    name_error              /* all of cds_path: nothing follows */
        movb    %es:(%di), %dl          /* what follows the match in cds_path */
        testb   %dl, %dl
        jz      name_error              /* the current directory itself */
        cmpb    $'\\', %dl
        je      name_error              /* a parent */
        cmpb    $'\\', %fs:-2(%si)
        je      name_error              /* the root: the name ends in a backslash */
path_other_dir:
        pushw   %ds
        popw    %es

path_send:
        cmpb    $SUB_DELETE, %bl
        jne     3f
        cmpb    $DOS_KIND_OPENDOS, RB_DOS_KIND
        jne     3f
        lfsw    RB_SDA_PTR, %si
        cmpb    $DOS_FN_DELETE, %fs:SDA_DOS_FUNCTION(%si)
        jne     3f                      /* the FCB delete takes patterns */
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN1, %ax
        callw   _Z16name_len_no_wild6FarPtr
        incw    %ax                     /* FFFFh: a wildcard */
        movw    $ERR_FILE_NOT_FOUND, %ax
        jz      name_error
3:      movl    $PAYLOAD, %eax
        callw   _ZN5redir12put_fn1_pathEPh
        xchgw   %ax, %dx                /* DX: the payload length */
        movw    $ERR_PATH_NOT_FOUND, %cx        /* for a short name */
        movw    $ERR_FILE_NOT_FOUND * 0x101, %ax /* no reply (AL), wrong size (AH) */
        cmpb    $SUB_CHDIR, %bl
        jb      1f                      /* remove or make directory */
        movw    $ERR_PATH_NOT_FOUND * 0x101, %ax
        jne     2f
        cmpb    $DOS_KIND_FREEDOS, RB_DOS_KIND
        jne     1f
        leaw    -2(%edx), %di           /* DI: the length less 2, unsigned */
        cmpw    $PATH_REFUSED - 2, %di
        jae     1f                      /* "\" alone, or refused */
        cmpb    $'\\', PAYLOAD+1(%di)   /* the last character */
        jne     1f
        decw    %dx
        jmp     1f
2:      decw    %cx                     /* delete: "file not found", */
        movw    %cx, %ax                /* and the status for a wrong size */
1:      cmpw    $PATH_REFUSED, %dx
        jne     name_query
        xchgw   %ax, %cx

name_error:                             /* AX: the error code */
        pushw   %ds
        popw    %es
        callw   _ZN5redir9set_errorEt
        popaw
        retw

        .globl  _ZN5redir13handle_renameEv
_ZN5redir13handle_renameEv:
        pushaw
        lfsw    RB_SDA_PTR, %si
        movw    $ERR_ACCESS_DENIED, %ax
        cmpb    $'/', %fs:SDA_FN2+2(%si)        /* a device: "X:/NAME" */
        je      name_error
        movb    %fs:SDA_FN1(%si), %al
        cmpb    %fs:SDA_FN2(%si), %al
        movw    $ERR_NOT_SAME_DEVICE, %ax
        jne     name_error              /* not on one drive */
        cmpb    $DOS_KIND_OPENDOS, RB_DOS_KIND
        jne     3f
        cmpb    $DOS_FN_RENAME, %fs:SDA_DOS_FUNCTION(%si)
        jne     3f                      /* the FCB rename takes patterns */
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN1, %ax
        pushl   %eax
        callw   _Z16name_len_no_wild6FarPtr
        popl    %edx
        incw    %ax
        jz      4f
        xchgl   %eax, %edx
        addw    $SDA_FN2 - SDA_FN1, %ax
        callw   _Z16name_len_no_wild6FarPtr
        incw    %ax
4:      movw    $ERR_FILE_NOT_FOUND, %ax
        jz      name_error
3:
        movl    $PAYLOAD + RENAME_RQ_OLD, %eax
        callw   _ZN5redir12put_fn1_pathEPh
        incw    %ax                     /* 0 for a short name */
        jnz     2f
1:      movw    $ERR_FILE_NOT_FOUND, %ax
        jmp     name_error
2:      decw    %ax
        movb    %al, PAYLOAD + RENAME_RQ_OLD_LEN
        incw    %ax
        xchgw   %ax, %bx                /* BX: the length byte and the old name */
        movl    RB_SDA_PTR, %eax
        addw    $SDA_FN2, %ax
        pushl   %eax                    /* the new name */
        callw   _Z16name_len_no_wild6FarPtr
        xchgw   %ax, %cx
        popl    %edx
        movzwl  %bx, %eax
        addw    $PAYLOAD, %ax           /* right behind the old name */
        callw   _ZN5redir8put_pathEPh6FarPtrt
        movw    %bx, %dx
        addw    %ax, %dx                /* the payload length; a refusal carries */
        movw    $ERR_PATH_NOT_FOUND, %ax
        jc      name_error
        movw    $ERR_FILE_NOT_FOUND * 0x101, %ax
        movw    $FN_RENAME, %bx

        /* The query: BX the function code, AX the codes for no reply (AL)
         * and for a reply of the wrong size (AH), DX the payload length. */
name_query:
        pushw   %ax
        pushw   %bx
        popl    %eax                    /* the Ask */
        pushaw                          /* room for the ReplyRef */
        movl    %esp, %ecx
        callw   _ZN5redir5queryENS_3AskEtR8ReplyRef
        popaw
        popaw
        retw

        .section .note.GNU-stack, "", @progbits
