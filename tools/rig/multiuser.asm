; MULTIUSR.COM: what two DOS machines see of each other on one corvane.
;   MULTIUSR A   the holder: for each sharing mode and access in turn it holds
;                F:\SHR.DAT (then the read-only F:\SHRO.DAT) open, signals,
;                and waits until B has tried every mode; then it locks bytes
;                100-149 of F:\LOCK.DAT, lets B try, unlocks, lets B try again.
;   MULTIUSR B   the other machine: one row of 15 results per holder mode,
;                then lock, read and write inside A's locked region.
;   MULTIUSR S   one machine alone: the same table for two opens of its own.
;   MULTIUSR X   (and Y) writes 200 KB to F:\WRITEX.BIN (WRITEY.BIN) in 1 KB
;                writes, byte k of block b = k * 7 + b + 1 (+ 2 for Y), so two
;                machines write at the same time.
;   MULTIUSR H   locks bytes 100-149 of F:\LOCK.DAT and waits a minute with
;                the lock held (for a machine that is switched off meanwhile).
;   MULTIUSR T   tries once to lock bytes 120-129 of F:\LOCK.DAT.
;   MULTIUSR P   one machine alone: lock and unlock ranges with every word of
;                the start and length non-zero, to show how DOS passes them.
; The two machines signal each other with small files on F: (create, then
; open until it exists). A result cell is Y (granted), N (error 32), C (the
; critical-error handler was called), 5 (access denied) or x (other error);
; a row with C or x ends with the code of the last of them.
; Every lock call also shows what DOS passed the redirector (INT 2Fh
; AX=110Ah): BX, CX, DS:DX and the first 24 bytes there.
; Build: nasm -f bin -o MULTIUSR.COM multiuser.asm
        org 100h
start:
        mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        and al, 0DFh
        mov [role], al
        ; own critical-error handler: answer "fail" and count it
        mov ax, 2524h
        mov dx, int24
        int 21h
        ; hook INT 2Fh to see the lock calls
        mov ax, 352Fh
        int 21h
        mov [old2f], bx
        mov [old2f+2], es
        mov ax, 252Fh
        mov dx, int2f
        int 21h
        mov al, [role]
        cmp al, 'A'
        je role_a
        cmp al, 'B'
        je role_b
        cmp al, 'S'
        je role_s
        cmp al, 'P'
        je role_p
        cmp al, 'X'
        je role_w
        cmp al, 'H'
        je role_h
        cmp al, 'T'
        je role_t
        cmp al, 'Y'
        je role_w
        mov dx, s_usage
        call puts
        jmp finish

; ---------------------------------------------------------------- role A
role_a:
        mov byte [fileno], '0'
.file:  mov byte [hidx], 0
.hold:  call mode_of_hidx
        mov [hmode], al
        mov dx, s_ahold
        call puts
        mov al, [hmode]
        call puthex8
        mov dx, s_sp
        call puts
        call cur_file
        mov al, [hmode]
        call try_open              ; AL = cell char, BX = handle when Y
        mov [hhandle], bx
        mov [hcell], al
        call putch
        call crlf
        mov byte [flagname+3], 'H'
        call set_flag_idx
        call make_flag
        mov byte [flagname+3], 'B'
        call set_flag_idx
        call wait_flag
        cmp byte [hcell], 'Y'
        jne .next
        mov bx, [hhandle]
        mov ah, 3Eh
        int 21h
.next:  inc byte [hidx]
        cmp byte [hidx], 15
        jb .hold
        inc byte [fileno]
        cmp byte [fileno], '2'
        jb .file
        ; locks
        mov dx, s_lockdat
        mov ax, 3D42h
        int 21h
        jc .nolock
        mov [lhandle], ax
        mov dx, s_alock
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 100
        xor si, si
        mov di, 50
        call lock_call
        mov word [flagname+3], 'L1'
        call make_flag
        mov word [flagname+3], 'L2'
        call wait_flag
        mov dx, s_aunlock
        call puts
        mov ax, 5C01h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 100
        xor si, si
        mov di, 50
        call lock_call
        mov word [flagname+3], 'L3'
        call make_flag
        mov word [flagname+3], 'L4'
        call wait_flag
        mov bx, [lhandle]
        mov ah, 3Eh
        int 21h
        jmp finish
.nolock:
        mov dx, s_nolock
        call puts
        jmp finish

; ---------------------------------------------------------------- role B
role_b:
        mov byte [fileno], '0'
.file:  mov byte [hidx], 0
.row:   mov byte [flagname+3], 'H'
        call set_flag_idx
        call wait_flag
        call mode_of_hidx
        mov [hmode], al
        call put_row_head
        call row_of_opens
        mov byte [flagname+3], 'B'
        call set_flag_idx
        call make_flag
        inc byte [hidx]
        cmp byte [hidx], 15
        jb .row
        inc byte [fileno]
        cmp byte [fileno], '2'
        jb .file
        ; locks
        mov dx, s_lockdat
        mov ax, 3D42h
        int 21h
        jc role_a.nolock
        mov [lhandle], ax
        mov word [flagname+3], 'L1'
        call wait_flag
        mov dx, s_block
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 120
        xor si, si
        mov di, 10
        call lock_call
        ; read and write inside A's region
        mov ax, 4200h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 100
        int 21h
        mov dx, s_bread
        call puts
        mov byte [crit], 0
        mov ah, 3Fh
        mov bx, [lhandle]
        mov cx, 50
        mov dx, iobuf
        int 21h
        call put_result
        mov ax, 4200h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 130
        int 21h
        mov dx, s_bwrite
        call puts
        mov byte [crit], 0
        mov ah, 40h
        mov bx, [lhandle]
        mov cx, 1
        mov dx, s_b
        int 21h
        call put_result
        mov dx, s_bbeside
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 200
        xor si, si
        mov di, 10
        call lock_call
        mov dx, s_bunbeside
        call puts
        mov ax, 5C01h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 200
        xor si, si
        mov di, 10
        call lock_call
        mov word [flagname+3], 'L2'
        call make_flag
        mov word [flagname+3], 'L3'
        call wait_flag
        mov dx, s_bafter
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 120
        xor si, si
        mov di, 10
        call lock_call
        mov dx, s_bunafter
        call puts
        mov ax, 5C01h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 120
        xor si, si
        mov di, 10
        call lock_call
        mov word [flagname+3], 'L4'
        call make_flag
        mov bx, [lhandle]
        mov ah, 3Eh
        int 21h
        jmp finish

; ---------------------------------------------------------------- role S
role_s:
        mov byte [fileno], '0'
.file:  mov byte [hidx], 0
.row:   call mode_of_hidx
        mov [hmode], al
        call put_row_head
        call cur_file
        mov al, [hmode]
        call try_open
        mov [hhandle], bx
        mov [hcell], al
        call putch
        mov al, ' '
        call putch
        cmp byte [hcell], 'Y'
        jne .skiprow
        call row_of_opens
        mov bx, [hhandle]
        mov ah, 3Eh
        int 21h
        jmp .next
.skiprow:
        call crlf
.next:  inc byte [hidx]
        cmp byte [hidx], 15
        jb .row
        inc byte [fileno]
        cmp byte [fileno], '2'
        jb .file
        jmp finish

; ---------------------------------------------------------------- role H, T
role_h:
        call open_lockdat
        mov dx, s_alock
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 100
        xor si, si
        mov di, 50
        call lock_call
        mov word [flagname+3], 'NV'
        call wait_flag
        jmp finish

role_t:
        call open_lockdat
        mov dx, s_block
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        xor cx, cx
        mov dx, 120
        xor si, si
        mov di, 10
        call lock_call
        jmp finish

open_lockdat:
        mov dx, s_lockdat
        mov ax, 3D42h
        int 21h
        jc .no
        mov [lhandle], ax
        ret
.no:    pop ax                     ; no return: report and end
        jmp role_a.nolock

; ---------------------------------------------------------------- role X, Y
role_w:
        mov [wname+8], al
        sub al, 'X' - 1
        mov [wseed], al
        mov ah, 3Ch
        xor cx, cx
        mov dx, wname
        int 21h
        jc .fail
        mov [lhandle], ax
        mov word [wblock], 0
.block: mov di, wbuf
        xor bx, bx                 ; k
        mov dl, [wblock]
        add dl, [wseed]            ; b + seed
.fill:  mov al, bl
        mov cl, 7
        mul cl                     ; AL = k * 7 (low byte)
        add al, dl
        mov [di], al
        inc di
        inc bx
        cmp bx, 1024
        jb .fill
        mov ah, 40h
        mov bx, [lhandle]
        mov cx, 1024
        mov dx, wbuf
        int 21h
        jc .fail
        cmp ax, 1024
        jne .fail
        inc word [wblock]
        cmp word [wblock], 200
        jb .block
        mov bx, [lhandle]
        mov ah, 3Eh
        int 21h
        jc .fail
        mov dx, s_wdone
        call puts
        jmp finish
.fail:  mov dx, s_wfail
        call puts
        jmp finish

; ---------------------------------------------------------------- role P
role_p:
        mov dx, s_lockdat
        mov ax, 3D42h
        int 21h
        jc role_a.nolock
        mov [lhandle], ax
        mov dx, s_plock
        call puts
        mov ax, 5C00h
        mov bx, [lhandle]
        mov cx, 1
        mov dx, 2345h
        mov si, 6
        mov di, 789Ah
        call lock_call
        mov dx, s_punlock
        call puts
        mov ax, 5C01h
        mov bx, [lhandle]
        mov cx, 1
        mov dx, 2345h
        mov si, 6
        mov di, 789Ah
        call lock_call
        mov bx, [lhandle]
        mov ah, 3Eh
        int 21h
        jmp finish

; ---------------------------------------------------------------- helpers
finish:
        push ds
        lds dx, [old2f]
        mov ax, 252Fh
        int 21h
        pop ds
        mov ax, 4C00h
        int 21h

; "file f mode mm: " for the current holder mode
put_row_head:
        mov dx, s_file
        call puts
        mov al, [fileno]
        call putch
        mov dx, s_mode
        call puts
        mov al, [hmode]
        call puthex8
        mov dx, s_colon
        jmp puts

; 15 opens of the current file, one per mode; a granted one is closed.
row_of_opens:
        mov byte [oidx], 0
.o:     mov al, [oidx]
        call mode_of_al
        push ax
        call cur_file
        pop ax
        call try_open
        cmp al, 'Y'
        jne .put
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
.put:   call putch
        inc byte [oidx]
        cmp byte [oidx], 15
        jb .o
        cmp word [lasterr], 0
        je .end
        mov dx, s_last
        call puts
        mov ax, [lasterr]
        call puthex16
        mov word [lasterr], 0
.end:   jmp crlf

; DX = name of file [fileno]
cur_file:
        mov dx, s_shr
        cmp byte [fileno], '0'
        je .r
        mov dx, s_shro
.r:     ret

mode_of_hidx:
        mov al, [hidx]
; AL = index 0..14 -> mode byte (sharing << 4 | access)
mode_of_al:
        xor ah, ah
        mov bl, 3
        div bl                     ; AL = sharing, AH = access
        shl al, 4
        or al, ah
        ret

; open DX with mode AL: AL = cell char, BX = handle
try_open:
        mov byte [crit], 0
        mov ah, 3Dh
        int 21h
        jc .err
        mov bx, ax
        mov al, 'Y'
        ret
.err:   cmp byte [crit], 0
        jne .c
        cmp ax, 32
        je .n
        cmp ax, 5
        je .five
        mov [lasterr], ax
        mov al, 'x'
        ret
.c:     mov [lasterr], ax
        mov al, 'C'
        ret
.n:     mov al, 'N'
        ret
.five:  mov al, '5'
        ret

; flag name digit and letter from fileno and hidx
set_flag_idx:
        mov al, [fileno]
        mov [flagname+4], al
        mov al, [hidx]
        add al, 'A'
        mov [flagname+5], al
        ret

make_flag:
        mov ah, 3Ch
        xor cx, cx
        mov dx, flagname
        int 21h
        jc .r
        mov bx, ax
        mov ah, 3Eh
        int 21h
.r:     ret

; open the flag until it exists (about 60 s at most)
wait_flag:
        xor ax, ax
        mov es, ax
        mov ax, [es:46Ch]
        mov [t0], ax
.again: mov ax, 3D00h
        mov dx, flagname
        int 21h
        jnc .got
        xor ax, ax
        mov es, ax
        mov ax, [es:46Ch]
        sub ax, [t0]
        cmp ax, 1092
        jb .again
        push ds
        pop es
        mov dx, s_timeout
        call puts
        mov dx, flagname
        call putz
        call crlf
        jmp finish
.got:   mov bx, ax
        mov ah, 3Eh
        int 21h
        push ds
        pop es
        ret

; INT 21h AH=5Ch with the registers set; prints the result and the capture
lock_call:
        mov word [cap_n], 0
        mov byte [crit], 0
        int 21h
        call put_result
        cmp word [cap_n], 0
        je .none
        mov dx, s_redir
        call puts
        mov ax, [cap_bx]
        call puthex16
        mov dx, s_cx
        call puts
        mov ax, [cap_cx]
        call puthex16
        mov dx, s_dsdx
        call puts
        mov ax, [cap_ds]
        call puthex16
        mov al, ':'
        call putch
        mov ax, [cap_dx]
        call puthex16
        mov dx, s_ss
        call puts
        mov ax, [cap_ss]
        call puthex16
        mov al, ':'
        call putch
        mov ax, [cap_sp]
        call puthex16
        call crlf
        mov dx, s_bytes
        call puts
        mov si, cap_rec
        mov cx, 24
.b:     lodsb
        call puthex8
        mov al, ' '
        call putch
        loop .b
        call crlf
        ret
.none:  mov dx, s_nocap
        jmp puts

; after an INT 21h call: "CF=c AX=xxxx ext=xxxx"
put_result:
        pushf
        mov [res_ax], ax
        mov dx, s_cf
        call puts
        popf
        mov al, '0'
        jnc .ok
        mov al, '1'
        call putch
        mov dx, s_ax
        call puts
        mov ax, [res_ax]
        call puthex16
        mov dx, s_ext
        call puts
        push ds
        push es
        push bp
        mov ah, 59h
        xor bx, bx
        int 21h
        pop bp
        pop es
        pop ds
        call puthex16
        cmp byte [crit], 0
        je .nocrit
        mov dx, s_crit
        call puts
.nocrit:
        jmp crlf
.ok:    call putch
        mov dx, s_ax
        call puts
        mov ax, [res_ax]
        call puthex16
        jmp crlf

puts:   mov ah, 9
        int 21h
        ret
; NUL-terminated text at DX
putz:   mov si, dx
.l:     lodsb
        or al, al
        jz .r
        call putch
        jmp .l
.r:     ret
putch:  push ax
        push dx
        mov dl, al
        mov ah, 2
        int 21h
        pop dx
        pop ax
        ret
crlf:   mov dx, s_crlf
        jmp puts
puthex16:
        push ax
        mov al, ah
        call puthex8
        pop ax
puthex8:
        push ax
        shr al, 4
        call .nib
        pop ax
.nib:   push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     call putch
        pop ax
        ret

int24:  mov byte [cs:crit], 1
        mov al, 3                  ; fail
        iret

int2f:  cmp ax, 110Ah
        jne .chain
        mov [cs:cap_bx], bx
        mov [cs:cap_cx], cx
        mov [cs:cap_dx], dx
        mov [cs:cap_ds], ds
        mov [cs:cap_ss], ss
        mov [cs:cap_sp], sp
        inc word [cs:cap_n]
        push ds
        push es
        push si
        push di
        push cx
        mov si, dx
        push cs
        pop es
        mov di, cap_rec
        mov cx, 24
        cld
        rep movsb
        pop cx
        pop di
        pop si
        pop es
        pop ds
.chain: jmp far [cs:old2f]

s_usage   db 'usage: MULTIUSR A|B|S', 13, 10, '$'
s_ahold   db 'A holds mode $'
s_sp      db ' on file ', '$'
s_file    db 'file $'
s_mode    db ' holder $'
s_colon   db ': $'
s_alock   db 'A lock 100+50: $'
s_aunlock db 'A unlock 100+50: $'
s_block   db 'B lock 120+10 inside A', 39, 's: $'
s_bread   db 'B read 100+50: $'
s_bwrite  db 'B write at 130: $'
s_bbeside db 'B lock 200+10 beside: $'
s_bunbeside db 'B unlock 200+10: $'
s_bafter  db 'B lock 120+10 after A', 39, 's unlock: $'
s_bunafter db 'B unlock 120+10: $'
s_plock   db 'P lock 0001:2345+0006:789A: $'
s_punlock db 'P unlock 0001:2345+0006:789A: $'
s_wdone   db 'wrote 200 KB', 13, 10, '$'
s_wfail   db 'writing failed', 13, 10, '$'
s_last    db ' last other error $'
s_nolock  db 'cannot open F:\LOCK.DAT', 13, 10, '$'
s_timeout db 'timed out waiting for $'
s_redir   db '  redirector got BX=$'
s_cx      db ' CX=$'
s_dsdx    db ' DS:DX=$'
s_ss      db ' SS:SP=$'
s_bytes   db '  at DS:DX: $'
s_nocap   db '  (no INT 2Fh AX=110Ah call)', 13, 10, '$'
s_cf      db 'CF=$'
s_crit    db ' (critical-error handler called)$'
s_ax      db ' AX=$'
s_ext     db ' ext=$'
s_crlf    db 13, 10, '$'
s_b       db 'B'
s_shr     db 'F:\SHR.DAT', 0
s_shro    db 'F:\SHRO.DAT', 0
s_lockdat db 'F:\LOCK.DAT', 0
flagname  db 'F:\Hxx.FLG', 0
wname     db 'F:\WRITEx.BIN', 0

        align 16
        times 4096 db 0            ; keep the variables a page away from the code
role    db 0
fileno  db 0
hidx    db 0
oidx    db 0
hmode   db 0
hcell   db 0
crit    db 0
hhandle dw 0
lhandle dw 0
lasterr dw 0
res_ax  dw 0
t0      dw 0
old2f   dd 0
cap_n   dw 0
cap_bx  dw 0
cap_cx  dw 0
cap_dx  dw 0
cap_ds  dw 0
cap_ss  dw 0
cap_sp  dw 0
cap_rec times 24 db 0
iobuf   times 64 db 0
wseed   db 0
wblock  dw 0
wbuf    times 1024 db 0
