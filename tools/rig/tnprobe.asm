; TNPROBE: what a kernel does around the qualify-name call (INT 2Fh
; AX=1123h) on a mapped F:, and what it does next when the call is answered.
; It hooks INT 2Fh, runs TRUENAME, find first, open, MD/RD and a direct
; 1123h call on F:, and records every AH=11h call meanwhile.
;   TNPROBE     records only (the calls go on to VARDEL and the kernel)
;   TNPROBE A   also answers 1123h itself for a name on F: (its own drive
;               letter, or none with F: current): the name upper-cased,
;               '/' -> '\', into ES:DI, CF clear
; Each record: AX SI DI DS ES in, SDA+16h, AX FLAGS after, the SDA's
; current-CDS pointer (SDA+282h) after, then the name at DS:SI (23h) or
; SDA+9Eh (others) on entry, and ES:DI (23h) or SDA+9Eh after.
; nasm -f bin -o TNPROBE.COM tnprobe.asm
        org 100h
        cpu 386

RECSZ   equ 128
NREC    equ 64

start:
        mov al, [80h]
        or al, al
        jz .nomode
        cmp byte [82h], 'A'
        jne .nomode
        mov byte [answer], 1
.nomode:
        mov ax, 5D06h
        push ds
        int 21h
        mov ax, ds
        pop ds
        mov [sda_seg], ax
        mov [sda_off], si
        mov ax, 352Fh
        int 21h
        mov [prev], bx
        mov [prev+2], es
        mov ax, 252Fh
        mov dx, hook
        int 21h
        push ds
        pop es
        mov byte [curdrv], 0
        mov byte [armed], 1

        mov si, n_t1
        call truename                    ; T1 F:\R.TXT
        mov si, n_t2
        call truename                    ; T2 f:/sub/../r.txt
        mov si, n_t3
        call truename                    ; T3 A:\JOB.BAT
        mov si, n_t5
        call truename                    ; T4 F:
        mov ah, 0Eh
        mov dl, 5
        int 21h
        mov byte [curdrv], 5
        mov si, n_t4
        call truename                    ; T5 R.TXT with F: current
        mov ah, 4Eh                      ; find first *.* with F: current
        mov cx, 10h
        mov dx, n_star
        int 21h
        call res_ax                      ; R6
        mov ah, 0Eh
        mov dl, 0
        int 21h
        mov byte [curdrv], 0
        mov ah, 4Eh                      ; find first F:\*.*
        mov cx, 10h
        mov dx, n_all
        int 21h
        call res_ax                      ; R7
        mov ax, 3D00h
        mov dx, n_t1
        int 21h
        call res_ax                      ; R8 open F:\R.TXT
        jc .noopen
        mov bx, ax
        mov ah, 3Eh
        int 21h
.noopen:
        mov ah, 39h
        mov dx, n_md
        int 21h
        call res_ax                      ; R9 MD F:\PD
        mov ah, 3Ah
        mov dx, n_md
        int 21h
        call res_ax                      ; R10 RD F:\PD
        mov ax, 1123h                    ; asked directly
        mov si, n_t1
        mov di, tnbuf
        mov byte [di], 0
        clc
        int 2Fh
        call res_ax                      ; R11 direct 1123h
        mov ax, 3D00h
        mov dx, n_job
        int 21h
        call res_ax                      ; R12 open A:\JOB.BAT
        jc .noopen2
        mov bx, ax
        mov ah, 3Eh
        int 21h
.noopen2:

        mov ah, 3Ch
        xor cx, cx
        mov dx, n_new
        int 21h
        call res_ax                      ; R13 create F:\NEW.TXT
        jc .nocr
        mov bx, ax
        mov ah, 3Eh
        int 21h
.nocr:  mov ah, 56h
        mov dx, n_new
        mov di, n_new2
        int 21h
        call res_ax                      ; R14 rename to F:\NEW2.TXT
        mov ax, 4300h
        mov dx, n_new2
        int 21h
        call res_ax                      ; R15 get attributes
        mov ax, 4301h
        xor cx, cx
        mov dx, n_new2
        int 21h
        call res_ax                      ; R16 set attributes
        mov si, n_rel
        call truename                    ; T23 JOB.BAT, A: current

        mov byte [armed], 0
        push ds
        lds dx, [prev]
        mov ax, 252Fh
        int 21h
        pop ds

        mov si, log
        mov cx, [nrec]
.rec:   jcxz .done
        push cx
        push si
        mov cx, 20
        call dump_line
        pop si
        push si
        lea dx, [si+24]
        call prz
        pop si
        push si
        lea dx, [si+64]
        call prz
        call newline
        pop si
        add si, RECSZ
        pop cx
        dec cx
        jmp .rec
.done:  mov ax, 4C00h
        int 21h

truename:
        mov ah, 60h
        mov di, tnbuf
        mov byte [di], 0
        int 21h
        call res_ax
        mov dx, tnbuf
        call prz
        call newline
        ret

; "R ax cf"
res_ax: pushf
        push ax
        mov [tmp], ax
        mov al, 'R'
        call putc
        mov ax, [tmp]
        call hex16
        mov al, ' '
        call putc
        pop ax
        popf
        pushf
        push ax
        mov al, '0'
        adc al, 0
        call putc
        call newline
        pop ax
        popf
        ret

; SI = bytes, CX = count
dump_line:
.l:     lodsb
        call hex8
        mov al, ' '
        call putc
        loop .l
        ret

; the NUL-terminated text at DX, at most 40 characters, then " | "
prz:    push si
        push cx
        mov si, dx
        mov cx, 40
.l:     lodsb
        or al, al
        jz .e
        cmp al, ' '
        jae .p
        mov al, '.'
.p:     call putc
        loop .l
.e:     mov al, ' '
        call putc
        mov al, '|'
        call putc
        mov al, ' '
        call putc
        pop cx
        pop si
        ret

newline:
        mov al, 13
        call putc
        mov al, 10
putc:   push ax
        push dx
        mov dl, al
        mov ah, 2
        int 21h
        pop dx
        pop ax
        ret
hex16:  push ax
        mov al, ah
        call hex8
        pop ax
hex8:   push ax
        shr al, 4
        call nib
        pop ax
        and al, 0Fh
nib:    add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     jmp putc

; ---- the hook -------------------------------------------------------------
hook:   cmp ah, 11h
        jne .chain
        cmp byte [cs:armed], 0
        je .chain
        cmp word [cs:nrec], NREC
        jb .rec
.chain: jmp far [cs:prev]

.rec:   push bp
        push bx
        push ds
        push es
        push si
        push di
        push cx
        push ax
        mov bp, di
        mov di, [cs:nrec]
        imul di, di, RECSZ
        add di, log
        mov [cs:cur], di
        mov [cs:di+0], ax
        mov [cs:di+2], si
        mov [cs:di+4], bp
        mov [cs:di+6], ds
        mov [cs:di+8], es
        push ds
        lds bx, [cs:sda_off]
        mov cl, [bx+16h]
        pop ds
        mov [cs:di+10], cl
        push cs
        pop es
        add di, 24
        cmp al, 23h
        je .src
        lds si, [cs:sda_off]
        add si, 9Eh
.src:   mov cx, 39
.c1:    lodsb
        stosb
        or al, al
        loopnz .c1
        mov byte [es:di], 0
        inc word [cs:nrec]
        pop ax
        pop cx
        pop di
        pop si
        pop es
        pop ds
        pop bx
        pop bp
        cmp ax, 1123h
        jne .chain                       ; the stack word DOS pushed must stay above the frame
        cmp byte [cs:answer], 0
        je .pass
        call ours
        jnc .answer
.pass:  pushf
        call far [cs:prev]
        jmp .after
.answer:
        call qualify
        clc
.after: pushf
        push bp
        push ds
        push es
        push si
        push di
        push cx
        push bx
        push ax
        mov bx, [cs:cur]
        mov [cs:bx+12], ax
        mov bp, sp
        mov ax, [bp+16]                  ; the flags after
        mov [cs:bx+14], ax
        lds si, [cs:sda_off]
        mov ax, [si+282h]
        mov [cs:bx+16], ax
        mov ax, [si+284h]
        mov [cs:bx+18], ax
        add si, 9Eh
        cmp byte [cs:bx+0], 23h
        jne .o1
        mov si, di
        push es
        pop ds
.o1:    lea di, [bx+64]
        push cs
        pop es
        mov cx, 39
.c2:    lodsb
        stosb
        or al, al
        loopnz .c2
        mov byte [es:di], 0
        pop ax
        pop bx
        pop cx
        pop di
        pop si
        pop es
        pop ds
        pop bp
        popf
        retf 2

; CF clear when the name at DS:SI is on F: (own letter, or none and F:
; current)
ours:   push ax
        mov al, [si+1]
        cmp al, ':'
        jne .cur
        mov al, [si]
        or al, 20h
        cmp al, 'f'
        je .yes
        jmp .no
.cur:   cmp byte [cs:curdrv], 5
        je .yes
.no:    pop ax
        stc
        ret
.yes:   pop ax
        clc
        ret

; DS:SI name -> ES:DI, upper-cased, '/' -> '\', "F:" and a backslash put in
; front when missing (root is the current directory in this probe)
qualify:
        push ax
        push si
        push di
        cmp byte [si+1], ':'
        jne .nodrv
        add si, 2
.nodrv: mov al, 'F'
        stosb
        mov al, ':'
        stosb
        mov al, [si]
        cmp al, '\'
        je .l
        cmp al, '/'
        je .l
        mov al, '\'
        stosb
.l:     lodsb
        cmp al, '/'
        jne .u
        mov al, '\'
.u:     cmp al, 'a'
        jb .s
        cmp al, 'z'
        ja .s
        sub al, 20h
.s:     stosb
        or al, al
        jnz .l
        pop di
        pop si
        pop ax
        ret

n_t1    db 'F:\R.TXT', 0
n_t2    db 'f:/sub/../r.txt', 0
n_t3    db 'A:\JOB.BAT', 0
n_t4    db 'R.TXT', 0
n_t5    db 'F:', 0
n_star  db '*.*', 0
n_all   db 'F:\*.*', 0
n_md    db 'F:\PD', 0
n_job   db 'A:\JOB.BAT', 0
n_new   db 'F:\NEW.TXT', 0
n_new2  db 'F:\NEW2.TXT', 0
n_sub   db 'F:\SUB', 0
n_root  db 'F:\', 0
n_rel   db 'JOB.BAT', 0
        align 16
        times 4096 db 0
prev    dd 0
sda_off dw 0
sda_seg dw 0
nrec    dw 0
cur     dw 0
tmp     dw 0
answer  db 0
armed   db 0
curdrv  db 0
        align 2
tnbuf   times 130 db 0
log:
