; FATPROBE: runs one fixed list of INT 21h calls on the drive it is given,
; in a fresh directory X:\FP, and prints one line per call, so the same run
; on the kernel's own FAT drive and on a mapped drive can be compared line
; by line. It covers the name calls whose answers depend on how a path is
; read: device names inside a path, trailing backslashes, a rename onto
; itself or into another directory, wildcards where none belong, FCB calls
; (space-padded names), set-attributes with odd bits and the volume label
; searched from a subdirectory.
;   FATPROBE X      (X: the drive letter; the default drive becomes X:)
; Line: "nn label: C=c AX=hhhh" and what the call returns besides (CX, the
; name found, the bytes read). A critical error is failed (INT 24h AL=3).
; nasm -f bin -o FATPROBE.COM fatprobe.asm
        org 100h
        cpu 386

start:
        mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        cmp al, 0Dh
        je usage
        and al, 0DFh
        mov [drive], al
        ; INT 24h: fail every critical error rather than ask
        mov ax, 2524h
        mov dx, crit
        int 21h
        ; every '@' in the names becomes the drive letter
        mov si, names_start
.patch: cmp si, names_end
        jae .patched
        cmp byte [si], '@'
        jne .np
        mov al, [drive]
        mov [si], al
.np:    inc si
        jmp .patch
.patched:
        mov ah, 19h
        int 21h
        mov [old_drive], al
        mov dl, [drive]
        sub dl, 'A'
        mov ah, 0Eh
        int 21h
        mov ah, 1Ah
        mov dx, dta
        int 21h
        mov si, steps
        mov byte [num], 1
.step:  lodsw
        test ax, ax
        jz .done
        mov [lbl], ax
        lodsb
        mov [op], al
        lodsb
        mov [arg], al
        lodsw
        mov [p1], ax
        lodsw
        mov [p2], ax
        push si
        call run_step
        pop si
        inc byte [num]
        jmp .step
.done:  mov dl, [old_drive]
        mov ah, 0Eh
        int 21h
        mov ax, 4C00h
        int 21h

usage:  mov dx, usage_text
        mov ah, 9
        int 21h
        mov ax, 4C01h
        int 21h

crit:   mov al, 3
        iret

; ---- one step: [op] [arg] [p1] [p2] ----
run_step:
        ; header "nn label: "
        mov al, [num]
        call hex8
        mov dl, ' '
        call putc
        mov si, [lbl]
        call puts
        mov dl, ':'
        call putc
        mov dl, ' '
        call putc
        movzx bx, byte [op]
        shl bx, 1
        jmp [op_table + bx]

; result printers
res:    ; CF and AX as the call left them (pushf'd by the caller)
        mov [r_ax], ax
        pushf
        pop ax
        and al, 1
        mov [r_cf], al
        mov dl, 'C'
        call putc
        mov dl, '='
        call putc
        mov dl, [r_cf]
        add dl, '0'
        call putc
        mov si, s_ax
        call puts
        mov ax, [r_ax]
        call hex16
        cmp byte [r_cf], 1       ; CF again as the call left it
        cmc
        ret
crlf:   mov dl, 0Dh
        call putc
        mov dl, 0Ah
        jmp putc

op_md:  mov ah, 39h
        jmp name_call
op_rd:  mov ah, 3Ah
        jmp name_call
op_cd:  mov ah, 3Bh
        jmp name_call
op_del: mov ah, 41h
name_call:
        mov dx, [p1]
        int 21h
        call res
        jmp crlf

op_create:
        mov ah, 3Ch
        movzx cx, byte [arg]
        jmp open_call
op_mknew:
        mov ah, 5Bh
        movzx cx, byte [arg]
        jmp open_call
op_open:
        mov ah, 3Dh
        mov al, [arg]
open_call:
        mov dx, [p1]
        int 21h
        call res
        jc crlf
        mov ax, [r_ax]
        mov [handle], ax
        jmp crlf

op_ext: mov ax, 6C00h
        mov bx, 2
        xor cx, cx
        movzx dx, byte [arg]
        mov si, [p1]
        int 21h
        call res
        jc crlf
        mov ax, [r_ax]
        mov [handle], ax
        mov si, s_cx
        call puts
        mov ax, cx
        call hex16
        jmp crlf

op_close:
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        call res
        jmp crlf

op_write:
        mov ah, 40h
        mov bx, [handle]
        movzx cx, byte [arg]
        mov dx, [p1]
        int 21h
        call res
        jmp crlf

op_read:
        mov ah, 3Fh
        mov bx, [handle]
        mov cx, 16
        mov dx, buf
        int 21h
        call res
        jc crlf
        mov cx, [r_ax]
        mov dl, ' '
        call putc
        mov si, buf
        jcxz .e
.l:     lodsb
        cmp al, ' '
        jae .p
        mov al, '.'
.p:     mov dl, al
        call putc
        loop .l
.e:     jmp crlf

op_getattr:
        mov ax, 4300h
        mov dx, [p1]
        int 21h
        call res
        jc crlf
        mov si, s_cx
        call puts
        mov ax, cx
        call hex16
        jmp crlf

op_setattr:
        mov ax, 4301h
        movzx cx, byte [arg]
        mov dx, [p1]
        int 21h
        call res
        jmp crlf

op_ax43:  ; AX=43xxh with AL = arg, CX = 0
        mov ah, 43h
        mov al, [arg]
        xor cx, cx
        mov dx, [p1]
        int 21h
        call res
        jmp crlf

op_find:
        mov ah, 4Eh
        movzx cx, byte [arg]
        mov dx, [p1]
        int 21h
        jmp found
op_fnext:
        mov ah, 4Fh
        int 21h
found:  call res
        jc crlf
        mov dl, ' '
        call putc
        mov si, dta + 1Eh
        call puts
        mov si, s_attr
        call puts
        mov al, [dta + 15h]
        call hex8
        jmp crlf

op_ren: mov ah, 56h
        mov dx, [p1]
        mov di, [p2]
        int 21h
        call res
        jmp crlf

op_cwd: mov ah, 47h
        xor dl, dl
        mov si, buf
        int 21h
        call res
        jc crlf
        mov dl, ' '
        call putc
        mov dl, '\'
        call putc
        mov si, buf
        call puts
        jmp crlf

op_true:
        mov ah, 60h
        mov si, [p1]
        mov di, buf
        int 21h
        call res
        jc crlf
        mov dl, ' '
        call putc
        mov si, buf
        call puts
        jmp crlf

; FCB calls on the default drive: p1 = 11-byte name, p2 = new name (rename)
fcb_setup:
        mov di, fcb
        mov cx, 44
        xor al, al
        rep stosb
        mov si, [p1]
        mov di, fcb + 1
        mov cx, 11
        rep movsb
        mov si, [p2]
        test si, si
        jz .n
        mov di, fcb + 17
        mov cx, 11
        rep movsb
.n:     mov dx, fcb
        ret
fcb_res:
        ; AL as the call left it
        mov [r_ax], ax
        mov si, s_al
        call puts
        mov al, byte [r_ax]
        call hex8
        ret
op_fcb: ; arg = the AH of the call
        call fcb_setup
        mov ah, [arg]
        int 21h
        call fcb_res
        cmp byte [arg], 11h
        je .name
        cmp byte [arg], 12h
        je .name
        jmp crlf
.name:  cmp byte [r_ax], 0
        jne crlf
        mov dl, ' '
        call putc
        mov si, dta + 1
        mov cx, 11
.l:     lodsb
        mov dl, al
        call putc
        loop .l
        jmp crlf
op_fcbio: ; create or open the FCB (arg), write (16h create) or read, close
        call fcb_setup
        mov ah, [arg]
        int 21h
        call fcb_res
        cmp byte [r_ax], 0
        jne crlf
        mov word [fcb + 0Eh], 5   ; record size
        mov dx, fcb
        cmp byte [arg], 16h
        jne .rd
        mov ah, 15h               ; sequential write of 5 bytes from the DTA
        mov dword [dta], 'hell'
        mov byte [dta + 4], 'o'
        int 21h
        jmp .cl
.rd:    mov ah, 14h
        int 21h
.cl:    push ax
        mov si, s_io
        call puts
        pop ax
        call hex8
        mov ah, 10h
        mov dx, fcb
        int 21h
        push ax
        mov si, s_close
        call puts
        pop ax
        call hex8
        jmp crlf
op_xfind: ; extended FCB find first, attribute arg, name p1
        mov di, xfcb
        mov cx, 7
        xor al, al
        rep stosb
        mov byte [xfcb], 0FFh
        mov al, [arg]
        mov [xfcb + 6], al
        call fcb_setup
        mov dx, xfcb
        mov ah, 11h
        int 21h
        call fcb_res
        cmp byte [r_ax], 0
        jne crlf
        mov dl, ' '
        call putc
        mov si, dta + 8          ; extended FCB in the DTA: name after 7+1
        mov cx, 11
.l:     lodsb
        mov dl, al
        call putc
        loop .l
        jmp crlf

; ---- output ----
putc:   mov ah, 2
        int 21h
        ret
puts:   lodsb
        test al, al
        jz .e
        mov dl, al
        call putc
        jmp puts
.e:     ret
hex16:  push ax
        mov al, ah
        call hex8
        pop ax
hex8:   push ax
        shr al, 4
        call nib
        pop ax
nib:    and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .d
        add al, 7
.d:     mov dl, al
        jmp putc

OP_MD    equ 0
OP_RD    equ 1
OP_CD    equ 2
OP_DEL   equ 3
OP_CREATE equ 4
OP_MKNEW equ 5
OP_OPEN  equ 6
OP_EXT   equ 7
OP_CLOSE equ 8
OP_WRITE equ 9
OP_READ  equ 10
OP_GETATTR equ 11
OP_SETATTR equ 12
OP_AX43  equ 13
OP_FIND  equ 14
OP_FNEXT equ 15
OP_REN   equ 16
OP_CWD   equ 17
OP_TRUE  equ 18
OP_FCB   equ 19
OP_FCBIO equ 20
OP_XFIND equ 21
op_table:
        dw op_md, op_rd, op_cd, op_del, op_create, op_mknew, op_open, op_ext
        dw op_close, op_write, op_read, op_getattr, op_setattr, op_ax43, op_find, op_fnext
        dw op_ren, op_cwd, op_true, op_fcb, op_fcbio, op_xfind

; step: label, op, arg, p1, p2
%macro S 4-5 0
        dw %%l
        db %2, %3
        dw %4, %5
[section .lbl]
%%l:    db %1, 0
__SECT__
%endmacro

section .text
steps:
        S "md fp", OP_MD, 0, n_fp
        S "md sub", OP_MD, 0, n_sub
        S "cd fp", OP_CD, 0, n_fp
        S "create a.txt", OP_CREATE, 0, n_a
        S "write", OP_WRITE, 5, t_hello
        S "close", OP_CLOSE, 0, 0
        ; --- device names ---
        S "getattr sub\nul", OP_GETATTR, 0, n_sub_nul
        S "getattr nul", OP_GETATTR, 0, n_nul
        S "getattr root nul", OP_GETATTR, 0, n_root_nul
        S "getattr miss\nul", OP_GETATTR, 0, n_miss_nul
        S "getattr sub\nul.txt", OP_GETATTR, 0, n_sub_nultxt
        S "getattr sub\nul lower", OP_GETATTR, 0, n_sub_nullc
        S "find sub\nul 0", OP_FIND, 0, n_sub_nul
        S "find sub\nul 16", OP_FIND, 16h, n_sub_nul
        S "find miss\nul", OP_FIND, 0, n_miss_nul
        S "find sub\nul.*", OP_FIND, 0, n_sub_nulstar
        S "find sub\n?l", OP_FIND, 0, n_sub_nulq
        S "true sub\nul", OP_TRUE, 0, n_sub_nul
        S "true miss\nul", OP_TRUE, 0, n_miss_nul
        S "open sub\nul", OP_OPEN, 2, n_sub_nul
        S "write", OP_WRITE, 5, t_hello
        S "read", OP_READ, 0, 0
        S "close", OP_CLOSE, 0, 0
        S "open miss\nul", OP_OPEN, 0, n_miss_nul
        S "create sub\nul", OP_CREATE, 0, n_sub_nul
        S "write", OP_WRITE, 5, t_hello
        S "close", OP_CLOSE, 0, 0
        S "mknew sub\nul", OP_MKNEW, 0, n_sub_nul
        S "close", OP_CLOSE, 0, 0
        S "ext 12 sub\nul", OP_EXT, 12h, n_sub_nul
        S "close", OP_CLOSE, 0, 0
        S "create miss\nul", OP_CREATE, 0, n_miss_nul
        S "open sub\nul.txt", OP_OPEN, 0, n_sub_nultxt
        S "close", OP_CLOSE, 0, 0
        S "del sub\nul", OP_DEL, 0, n_sub_nul
        S "ren a.txt nul", OP_REN, 0, n_a, n_nul
        S "ren nul b.txt", OP_REN, 0, n_nul, n_b
        S "md sub\nul", OP_MD, 0, n_sub_nul
        S "rd sub\nul", OP_RD, 0, n_sub_nul
        S "cd sub\nul", OP_CD, 0, n_sub_nul
        S "setattr sub\nul", OP_SETATTR, 0, n_sub_nul
        S "getattr nul\x", OP_GETATTR, 0, n_nul_x
        S "create nul\x", OP_CREATE, 0, n_nul_x
        S "getattr con", OP_GETATTR, 0, n_con
        S "find con", OP_FIND, 0, n_con
        S "open con", OP_OPEN, 0, n_con
        S "close", OP_CLOSE, 0, 0
        S "create con", OP_CREATE, 0, n_con
        S "close", OP_CLOSE, 0, 0
        S "getattr clock$", OP_GETATTR, 0, n_clock
        S "find clock$", OP_FIND, 0, n_clock
        S "create clock$", OP_CREATE, 0, n_clock
        S "close", OP_CLOSE, 0, 0
        S "getattr aux", OP_GETATTR, 0, n_aux
        S "open aux", OP_OPEN, 0, n_aux
        S "close", OP_CLOSE, 0, 0
        S "getattr prn", OP_GETATTR, 0, n_prn
        S "open prn", OP_OPEN, 1, n_prn
        S "close", OP_CLOSE, 0, 0
        S "getattr com1.txt", OP_GETATTR, 0, n_com1
        S "open com1.txt", OP_OPEN, 0, n_com1
        S "close", OP_CLOSE, 0, 0
        S "getattr lpt1", OP_GETATTR, 0, n_lpt1
        S "create lpt1", OP_CREATE, 0, n_lpt1
        S "close", OP_CLOSE, 0, 0
        S "getattr com9", OP_GETATTR, 0, n_com9
        S "create com9", OP_CREATE, 0, n_com9
        S "close", OP_CLOSE, 0, 0
        S "del com9", OP_DEL, 0, n_com9
        S "getattr lpt4", OP_GETATTR, 0, n_lpt4
        S "create lpt4", OP_CREATE, 0, n_lpt4
        S "close", OP_CLOSE, 0, 0
        S "del lpt4", OP_DEL, 0, n_lpt4
        S "create com5", OP_CREATE, 0, n_com5
        S "close", OP_CLOSE, 0, 0
        S "del com5", OP_DEL, 0, n_com5
        S "create com4", OP_CREATE, 0, n_com4
        S "close", OP_CLOSE, 0, 0
        S "del com4", OP_DEL, 0, n_com4
        S "create lpt3", OP_CREATE, 0, n_lpt3
        S "close", OP_CLOSE, 0, 0
        S "find config$", OP_FIND, 0, n_config
        S "find com5", OP_FIND, 0, n_com5
        S "find lpt4", OP_FIND, 0, n_lpt4
        S "find com4", OP_FIND, 0, n_com4
        S "find lpt3", OP_FIND, 0, n_lpt3
        S "find sub\*.*", OP_FIND, 16h, n_sub_all
        S "fnext", OP_FNEXT, 0, 0
        S "fnext", OP_FNEXT, 0, 0
        ; --- error codes ---
        S "md tb\", OP_MD, 0, n_tb_bs
        S "getattr tb", OP_GETATTR, 0, n_tb
        S "getattr sub\", OP_GETATTR, 0, n_sub_bs
        S "cd sub\", OP_CD, 0, n_sub_bs
        S "cwd", OP_CWD, 0, 0
        S "cd fp", OP_CD, 0, n_fp
        S "ren a.txt a.txt", OP_REN, 0, n_a, n_a
        S "ren a.txt lower", OP_REN, 0, n_a, n_a_lc
        S "md d1", OP_MD, 0, n_d1
        S "ren d1 sub\d1", OP_REN, 0, n_d1, n_sub_d1
        S "ren d1 d2", OP_REN, 0, n_d1, n_d2
        S "ren a.txt sub\a.txt", OP_REN, 0, n_a, n_sub_a
        S "ren sub\a.txt a.txt", OP_REN, 0, n_sub_a, n_a
        S "rd a.txt", OP_RD, 0, n_a
        S "del sub", OP_DEL, 0, n_sub
        S "del sub\.", OP_DEL, 0, n_sub_dot
        S "del .", OP_DEL, 0, n_dot
        S "create w1.txt", OP_CREATE, 0, n_w1
        S "close", OP_CLOSE, 0, 0
        S "create w2.txt", OP_CREATE, 0, n_w2
        S "close", OP_CLOSE, 0, 0
        S "del w?.txt", OP_DEL, 0, n_wq
        S "getattr w1.txt", OP_GETATTR, 0, n_w1
        S "open a?.txt", OP_OPEN, 0, n_aq
        S "create b?.txt", OP_CREATE, 0, n_bq
        S "ren a?.txt c.txt", OP_REN, 0, n_aq, n_c
        S "ren a.txt c?.txt", OP_REN, 0, n_a, n_cq
        S "getattr a?.txt", OP_GETATTR, 0, n_aq
        S "create two..dots", OP_CREATE, 0, n_twodots
        S "create dotend.", OP_CREATE, 0, n_dotend
        S "close", OP_CLOSE, 0, 0
        S "getattr dotend", OP_GETATTR, 0, n_dotend_nodot
        S "create .x", OP_CREATE, 0, n_dotx
        S "setattr sub 12", OP_SETATTR, 12h, n_sub
        S "setattr sub 10", OP_SETATTR, 10h, n_sub
        S "setattr sub 02", OP_SETATTR, 02h, n_sub
        S "getattr sub", OP_GETATTR, 0, n_sub
        S "setattr sub 00", OP_SETATTR, 0, n_sub
        S "setattr a.txt 08", OP_SETATTR, 08h, n_a
        S "setattr a.txt 10", OP_SETATTR, 10h, n_a
        S "ax4302 a.txt", OP_AX43, 2, n_a
        S "ax4303 a.txt", OP_AX43, 3, n_a
        S "find empty", OP_FIND, 0, n_empty
        S "find x:", OP_FIND, 0, n_drv
        S "find fp\", OP_FIND, 0, n_fp_bs
        ; --- volume label ---
        S "find \label", OP_FIND, 8, n_root_all
        S "cd sub", OP_CD, 0, n_sub
        S "find sub\label", OP_FIND, 8, n_sub_all
        S "find label rel", OP_FIND, 8, n_rel_all
        S "xfcb label", OP_XFIND, 8, f_all
        S "find sub\label 3f", OP_FIND, 3Fh, n_sub_all
        S "cd fp", OP_CD, 0, n_fp
        ; --- FCBs (current directory \FP) ---
        S "fcb create", OP_FCBIO, 16h, f_fcb
        S "fcb open", OP_FCBIO, 0Fh, f_fcb
        S "fcb find", OP_FCB, 11h, f_fcb
        S "fcb find ?", OP_FCB, 11h, f_fcbq
        S "fcb ren", OP_FCB, 17h, f_fcb, f_fcb2
        S "fcb del", OP_FCB, 13h, f_fcb2
        S "fcb create noext", OP_FCBIO, 16h, f_noext
        S "fcb del noext", OP_FCB, 13h, f_noext
        S "fcb create 1", OP_FCBIO, 16h, f_w1
        S "fcb create 2", OP_FCBIO, 16h, f_w2
        S "fcb del w?", OP_FCB, 13h, f_wq
        S "getattr w1.txt", OP_GETATTR, 0, n_w1
        S "fcb open nul", OP_FCBIO, 0Fh, f_nul
        dw 0

names_start:
n_fp:   db "@:\FP", 0
n_fp_bs: db "@:\FP\", 0
n_sub:  db "@:\FP\SUB", 0
n_sub_bs: db "@:\FP\SUB\", 0
n_sub_dot: db "@:\FP\SUB\.", 0
n_dot:  db ".", 0
n_a:    db "@:\FP\A.TXT", 0
n_a_lc: db "@:\FP\a.txt", 0
n_b:    db "@:\FP\B.TXT", 0
n_c:    db "@:\FP\C.TXT", 0
n_sub_a: db "@:\FP\SUB\A.TXT", 0
n_sub_nul: db "@:\FP\SUB\NUL", 0
n_sub_nultxt: db "@:\FP\SUB\NUL.TXT", 0
n_sub_nullc: db "@:\FP\SUB\nul", 0
n_sub_nulstar: db "@:\FP\SUB\NUL.*", 0
n_sub_nulq: db "@:\FP\SUB\N?L", 0
n_sub_all: db "@:\FP\SUB\????????.???", 0
n_root_all: db "@:\????????.???", 0
n_rel_all: db "????????.???", 0
n_nul:  db "@:\FP\NUL", 0
n_root_nul: db "@:\NUL", 0
n_miss_nul: db "@:\FP\MISS\NUL", 0
n_nul_x: db "@:\FP\NUL\X.TXT", 0
n_con:  db "@:\FP\SUB\CON", 0
n_clock: db "@:\FP\CLOCK$", 0
n_aux:  db "@:\FP\AUX", 0
n_prn:  db "@:\FP\PRN", 0
n_com1: db "@:\FP\COM1.TXT", 0
n_lpt1: db "@:\FP\LPT1", 0
n_com9: db "@:\FP\COM9", 0
n_lpt4: db "@:\FP\LPT4", 0
n_com5: db "@:\FP\COM5", 0
n_com4: db "@:\FP\COM4", 0
n_lpt3: db "@:\FP\LPT3", 0
n_config: db "@:\FP\CONFIG$", 0
n_tb:   db "@:\FP\TB", 0
n_tb_bs: db "@:\FP\TB\", 0
n_d1:   db "@:\FP\D1", 0
n_d2:   db "@:\FP\D2", 0
n_sub_d1: db "@:\FP\SUB\D1", 0
n_w1:   db "@:\FP\W1.TXT", 0
n_w2:   db "@:\FP\W2.TXT", 0
n_wq:   db "@:\FP\W?.TXT", 0
n_aq:   db "@:\FP\A?.TXT", 0
n_bq:   db "@:\FP\B?.TXT", 0
n_cq:   db "@:\FP\C?.TXT", 0
n_twodots: db "@:\FP\TWO..DOTS", 0
n_dotend: db "@:\FP\DOTEND.", 0
n_dotend_nodot: db "@:\FP\DOTEND", 0
n_dotx: db "@:\FP\.X", 0
n_empty: db 0
n_drv:  db "@:", 0
names_end:
f_fcb:  db "FCB     TXT"
f_fcbq: db "FC?     TXT"
f_fcb2: db "FCB2    TXT"
f_noext: db "NOEXT      "
f_w1:   db "W1      TXT"
f_w2:   db "W2      TXT"
f_wq:   db "W?      TXT"
f_nul:  db "NUL        "
f_all:  db "???????????"
t_hello: db "hello"
s_ax:   db " AX=", 0
s_cx:   db " CX=", 0
s_al:   db "AL=", 0
s_attr: db " attr=", 0
s_io:   db " io=", 0
s_close: db " close=", 0
usage_text: db "usage: FATPROBE X", 13, 10, "$"

section .lbl
section .bss
drive:  resb 1
old_drive: resb 1
num:    resb 1
op:     resb 1
arg:    resb 1
r_cf:   resb 1
lbl:    resw 1
p1:     resw 1
p2:     resw 1
r_ax:   resw 1
handle: resw 1
xfcb:   resb 7
fcb:    resb 44
dta:    resb 128
buf:    resb 128
