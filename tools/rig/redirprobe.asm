; REDIRPROBE: what a DOS kernel hands the network redirector, seen from an
; INT 2Fh hook loaded after VARDEL. It records every AH=11h call it sees
; (registers, the stack word above the interrupt frame, the result) with
; one block of extra bytes per kind of call, then runs a fixed set of file
; operations on F: and prints the records and the results as hex.
;   REDIRPROBE      (F: mapped; F:\R.TXT holds a few bytes)
; Records: sub, AX BX CX DX SI DI DS ES, stack word, AX and FLAGS after,
; then 128 bytes: SDA 2C0h-33Fh for open/create/ext-open, the SFT's first
; 40h bytes at close (before the call), the name at DS:SI and the buffer at
; ES:DI after the call for 23h.
; nasm -f bin -o REDIRPROBE.COM redirprobe.asm
        org 100h
        cpu 386

start:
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

        ; --- 1. create, write, set date/time, get it, close, reopen, get ---
        mov byte [armed], 1
        mov ah, 3Ch
        xor cx, cx
        mov dx, n_d1
        int 21h
        call res_ax                      ; R1 create
        mov [h1], ax
        mov ah, 40h
        mov bx, [h1]
        mov cx, 5
        mov dx, n_d1
        int 21h
        call res_ax                      ; R2 write
        mov ax, 5701h
        mov bx, [h1]
        mov cx, 1863h                    ; 03:03:06
        mov dx, 1422h                    ; 1990-01-02
        int 21h
        call res_ax                      ; R3 set date
        mov ax, 5700h
        mov bx, [h1]
        int 21h
        call res_cxdx                    ; R4 get date while open
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        call res_ax                      ; R5 close
        mov ax, 3D00h
        mov dx, n_d1
        int 21h
        call res_ax                      ; R6 reopen
        mov [h1], ax
        mov ax, 5700h
        mov bx, [h1]
        int 21h
        call res_cxdx                    ; R7 date after reopen
        ; set a date on a file opened read-only, not written
        mov ax, 5701h
        mov bx, [h1]
        mov cx, 0000h
        mov dx, 2021h                    ; 1996-01-01
        int 21h
        call res_ax                      ; R8
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        call res_ax                      ; R9
        mov ax, 3D00h
        mov dx, n_d1
        int 21h
        mov [h1], ax
        mov ax, 5700h
        mov bx, [h1]
        int 21h
        call res_cxdx                    ; R10
        mov ah, 3Eh
        mov bx, [h1]
        int 21h

        ; --- 2. DUP, close one handle, read through the other -------------
        mov ax, 3D00h
        mov dx, n_r
        int 21h
        call res_ax                      ; R11 open R.TXT
        mov [h1], ax
        mov ah, 45h
        mov bx, [h1]
        int 21h
        call res_ax                      ; R12 dup
        mov [h2], ax
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        call res_ax                      ; R13 close first
        mov ah, 3Fh
        mov bx, [h2]
        mov cx, 4
        mov dx, rdbuf
        int 21h
        call res_ax                      ; R14 read through the dup
        mov ax, [rdbuf]
        call res_ax                      ; R15 first two bytes read
        mov ah, 3Eh
        mov bx, [h2]
        int 21h
        call res_ax                      ; R16

        ; --- 3. extended open and open modes ------------------------------
        mov ax, 716Ch                    ; long-name open, as COMMAND.COM asks
        mov bx, 0040h
        xor cx, cx
        mov dx, 0001h
        xor di, di
        mov si, n_r
        stc
        int 21h
        call res_ax                      ; R17a
        jc .no71
        mov bx, ax
        mov ah, 3Eh
        int 21h
.no71:  mov ax, 6C00h
        mov bx, 0040h
        xor cx, cx
        mov dx, 0101h
        mov si, n_r
        int 21h
        call res_ax                      ; R17b
        jc .no6c
        mov bx, ax
        mov ah, 3Eh
        int 21h
.no6c:
        mov ax, 6C00h
        mov bx, 2042h
        mov cx, 0020h
        mov dx, 0011h
        mov si, n_x
        int 21h
        call res_ax                      ; R17
        mov [h1], ax
        call res_cxdx                    ; R18 action in CX
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        mov ax, 3D42h
        mov dx, n_x
        int 21h
        call res_ax                      ; R19 open 42h
        mov [h1], ax
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        mov ah, 3Ch
        mov cx, 0020h
        mov dx, n_y
        int 21h
        call res_ax                      ; R20 create with attr 20h
        mov [h1], ax
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        mov ah, 5Bh
        mov cx, 0020h
        mov dx, n_z
        int 21h
        call res_ax                      ; R21 create new
        mov [h1], ax
        mov ah, 3Eh
        mov bx, [h1]
        int 21h

        ; --- 4. truename -----------------------------------------------
        mov byte [log23], 1
        mov si, n_t1
        call truename                    ; R22
        mov si, n_t2
        call truename                    ; R23
        mov si, n_t3
        call truename                    ; R24

        ; relative names on the current drive F:, and SDA+16h meanwhile
        mov ah, 0Eh
        mov dl, 5
        int 21h
        push ds
        lds si, [sda_off]
        mov al, [si+16h]
        pop ds
        xor ah, ah
        call res_ax                      ; SDA+16h with F: current
        mov si, n_t4
        call truename
        mov ah, 0Eh
        mov dl, 0
        int 21h
        push ds
        lds si, [sda_off]
        mov al, [si+16h]
        pop ds
        xor ah, ah
        call res_ax                      ; SDA+16h with A: current
        ; --- 5. free space ---------------------------------------------
        mov byte [log23], 1
        mov ah, 36h
        mov dl, 6
        int 21h
        mov [res+0], ax
        mov [res+2], bx
        mov [res+4], cx
        mov [res+6], dx
        mov si, res
        mov cx, 8
        call dump_line                   ; AH=36h AX BX CX DX
        mov ax, 7303h
        mov dx, n_root
        mov di, fsbuf
        mov cx, 44
        mov word [fsbuf], 44
        stc
        int 21h
        call res_ax
        mov si, fsbuf
        mov cx, 44
        call dump_line                   ; 7303h buffer

        mov byte [armed], 0
        lds dx, [cs:prev]
        mov ax, 252Fh
        int 21h
        push cs
        pop ds

        ; print the records
        mov si, log
        mov cx, [nrec]
.rec:   jcxz .done
        push cx
        push si
        mov cx, 24
        call dump_line
        pop si
        push si
        add si, 24
        mov cx, 64
        call dump_line
        pop si
        push si
        add si, 24+64
        mov cx, 64
        call dump_line
        pop si
        add si, RECSZ
        pop cx
        dec cx
        jmp .rec
.done:
        mov ax, 4C00h
        int 21h

truename:
        mov ah, 60h
        mov di, tnbuf
        mov byte [di], 0
        int 21h
        call res_ax
        mov si, tnbuf
        mov dx, si
.l:     lodsb
        or al, al
        jnz .l
        mov byte [si-1], '$'
        mov ah, 9
        int 21h
        mov dx, crlf
        mov ah, 9
        int 21h
        ret

; prints "R ax cf" for the result of the last call
res_ax:
        pushf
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

res_cxdx:
        push ax
        mov al, 'C'
        call putc
        mov ax, cx
        call hex16
        mov al, 'D'
        call putc
        mov ax, dx
        call hex16
        call newline
        pop ax
        ret

; SI = bytes, CX = count
dump_line:
.b:     lodsb
        call hex8
        loop .b
        call newline
        ret

hex16:  push ax
        mov al, ' '
        call putc
        pop ax
        push ax
        mov al, ah
        call hex8n
        pop ax
        call hex8n
        ret
hex8:   push ax
        mov al, ' '
        call putc
        pop ax
hex8n:  push ax
        shr al, 4
        call nib
        pop ax
        and al, 0Fh
nib:    add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     call putc
        ret
putc:   push ax
        push dx
        mov dl, al
        mov ah, 2
        int 21h
        pop dx
        pop ax
        ret
newline:
        push ax
        mov al, 13
        call putc
        mov al, 10
        call putc
        pop ax
        ret

RECSZ   equ 24+128

; ---- the INT 2Fh hook ------------------------------------------------------
hook:
        cmp ah, 11h
        jne .chain
        cmp byte [cs:armed], 1
        jne .chain
        cmp word [cs:nrec], 60
        jae .chain
        cmp al, 23h
        jne .rec23
        cmp byte [cs:log23], 1
        jne .chain
.rec23:
        push bp
        mov bp, sp
        push es
        push di
        push si
        push cx
        push ds
        push ax
        push es
        push di
        mov di, [cs:nrec]
        imul di, di, RECSZ
        add di, log
        push cs
        pop es
        mov [cs:cur], di
        stosb                            ; sub
        mov al, 0
        stosb
        mov ax, [bp-12]                  ; AX
        stosw
        mov ax, bx
        stosw
        mov ax, cx
        stosw
        mov ax, dx
        stosw
        mov ax, si
        stosw
        pop ax                           ; DI
        stosw
        mov ax, ds
        stosw
        pop ax                           ; ES
        stosw
        mov ax, [bp+8]                   ; stack word above IP CS FLAGS
        stosw
        add di, 4                        ; results later
        pop ax
        push ax
        ; extras before the call
        cmp al, 06h
        je .sft
        cmp al, 16h
        je .sda
        cmp al, 17h
        je .sda
        cmp al, 2Eh
        je .sda
        jmp .call
.sft:   lds si, [bp-4]                   ; ES:DI at entry
        mov cx, 64
        rep movsb
        jmp .call
.sda:   lds si, [cs:sda_off]
        add si, 2C0h
        mov cx, 128
        rep movsb
.call:  pop ax
        pop ds
        pop cx
        pop si
        pop di
        pop es
        pop bp
        sub sp, 2                        ; the stack word again, above the
        push bp                          ; frame of the call below
        mov bp, sp
        push ax
        mov ax, [bp+10]
        mov [bp+2], ax
        pop ax
        pop bp
        pushf
        call far [cs:prev]
        pushf
        push bp
        mov bp, sp
        push es
        push di
        push si
        push ds
        push cx
        push ax
        mov di, [cs:cur]
        push cs
        pop es
        mov [es:di+20], ax
        mov ax, [bp+2]
        mov [es:di+22], ax
        cmp byte [es:di], 23h
        jne .nt
        ; 23h: name at DS:SI (64) and result at ES:DI (64)
        add di, 24
        mov cx, 64
        rep movsb
        mov si, [bp-4]
        mov ds, [bp-2]
        mov cx, 64
        rep movsb
.nt:    inc word [cs:nrec]
        pop ax
        pop cx
        pop ds
        pop si
        pop di
        pop es
        pop bp
        push bp                          ; the result flags into the frame
        mov bp, sp
        push ax
        mov ax, [bp+2]
        mov [bp+10], ax
        pop ax
        pop bp
        add sp, 4
        iret
.chain: jmp far [cs:prev]

n_d1    db 'F:\D1.TXT', 0
n_r     db 'F:\R.TXT', 0
n_x     db 'F:\X.TXT', 0
n_y     db 'F:\Y.TXT', 0
n_z     db 'F:\Z.TXT', 0
n_t1    db 'F:\SUB\..\A.TXT', 0
n_t2    db 'f:/b.txt', 0
n_t3    db 'F:c.txt', 0
n_t4    db 'G.TXT', 0
n_root  db 'F:\', 0
crlf    db 13, 10, '$'

        align 16
        times 4096 db 0                  ; keep the data a page from the code
prev    dd 0
sda_off dw 0
sda_seg dw 0
armed   db 0
log23   db 1
        align 2
nrec    dw 0
cur     dw 0
tmp     dw 0
h1      dw 0
h2      dw 0
res     times 8 db 0
rdbuf   times 8 db 0
tnbuf   times 130 db 0
fsbuf   times 48 db 0
log:
