; QPROBE: the INT 2Fh AX=1123h calls a kernel makes for a find first and a
; TRUENAME on F:, and what the handler behind this hook answers: the name at
; DS:SI, the buffer at ES:DI afterwards, AX and the carry flag.
; nasm -f bin -o QPROBE.COM qprobe.asm
        org 100h
        mov ax, 352Fh
        int 21h
        mov [prev], bx
        mov [prev+2], es
        mov ax, 252Fh
        mov dx, hook
        int 21h
        push ds
        pop es
        mov ax, 1123h                    ; asked directly
        mov si, n_all
        mov di, tn
        int 2Fh
        mov ax, 1123h
        mov si, n_r
        mov di, tn
        int 2Fh
        mov ah, 4Eh                      ; find first F:\*.*
        mov cx, 10h
        mov dx, n_all
        int 21h
        mov ah, 60h                      ; truename F:\R.TXT
        mov si, n_r
        mov di, tn
        int 21h
        mov ah, 3Dh                      ; open F:\R.TXT
        mov al, 0
        mov dx, n_r
        int 21h
        jc .noopen
        mov bx, ax
        mov ah, 3Eh
        int 21h
.noopen:
        push ds
        lds dx, [prev]
        mov ax, 252Fh
        int 21h
        pop ds
        mov si, log
        mov cx, [nrec]
.rec:   jcxz .done
        push cx
        mov dx, si                       ; "in" text
        call prz
        lea dx, [si+80]                  ; "out" text
        call prz
        mov ax, [si+160]
        call hex16
        mov ax, [si+162]
        and ax, 1
        call hex16
        mov dx, crlf
        mov ah, 9
        int 21h
        add si, 164
        pop cx
        dec cx
        jmp .rec
.done:  mov ax, 4C00h
        int 21h

; prints the NUL-terminated text at DX (at most 79), then " | "
prz:    push si
        mov si, dx
.l:     lodsb
        or al, al
        jz .e
        mov dl, al
        mov ah, 2
        int 21h
        jmp .l
.e:     mov dx, bar
        mov ah, 9
        int 21h
        pop si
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
.p:     mov dl, al
        mov ah, 2
        int 21h
        ret

hook:   cmp ax, 1123h
        je .q
        jmp far [cs:prev]
.q:     cmp word [cs:nrec], 30
        jae .pass
        push es
        push di
        push si
        push cx
        push ax
        mov di, [cs:nrec]
        imul di, di, 164
        add di, log
        mov [cs:cur], di
        push cs
        pop es
        mov cx, 79
.c1:    lodsb
        stosb
        or al, al
        loopnz .c1
        pop ax
        pop cx
        pop si
        pop di
        pop es
.pass:  pushf
        call far [cs:prev]
        pushf
        cmp word [cs:nrec], 30
        jae .out
        push ds
        push si
        push es
        push di
        push cx
        push ax
        mov si, di
        push es
        pop ds
        mov di, [cs:cur]
        push cs
        pop es
        mov [es:di+160], ax
        pop ax
        push ax
        add di, 80
        mov cx, 79
.c2:    lodsb
        stosb
        or al, al
        loopnz .c2
        mov di, [cs:cur]
        mov bp, sp
        mov ax, [bp+12]                  ; the flags after the call
        mov [es:di+162], ax
        inc word [cs:nrec]
        pop ax
        pop cx
        pop di
        pop es
        pop si
        pop ds
.out:   popf
        retf 2

n_all   db 'F:\*.*', 0
n_r     db 'F:\R.TXT', 0
bar     db ' | $'
crlf    db 13, 10, '$'
        align 16
        times 4096 db 0
prev    dd 0
nrec    dw 0
cur     dw 0
tn      times 130 db 0
log:
