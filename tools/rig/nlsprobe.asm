; NLSPROBE: what a kernel's national tables say about file names, and what
; its file system makes of names with national and odd bytes.
;   NLSPROBE            the active and system code page (INT 21h AX=6601h),
;                       the file-name upper-case table (AX=6504h, bytes
;                       80h-FFh) and the file-name terminator table (AX=6505h)
;   NLSPROBE d          also, on drive d (e.g. NLSPROBE F), for each test name:
;                       create (AH=3Ch), find first (AH=4Eh) and delete
;                       (AH=41h), printing the result codes and the bytes of
;                       the name the search returns
; Output lines are hex; a rig job compares drive A: with a mapped drive.
; nasm -f bin -o NLSPROBE.COM nlsprobe.asm
        org 100h
        cpu 386

start:
        mov dx, m_cp
        call puts
        mov ax, 6601h
        int 21h
        jc .nocp
        mov ax, bx
        call hex16
        mov dl, ' '
        call putc
        mov ax, dx
        call hex16
        jmp .cpdone
.nocp:  call hex16
.cpdone:
        call crlf

        ; file-name upper-case table
        mov dx, m_up
        call puts
        mov ax, 6504h
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        mov cx, 5
        push ds
        pop es
        mov di, info
        int 21h
        jc .upfail
        call crlf
        les si, [info+1]
        mov cx, [es:si]                 ; table length (80h)
        add si, 2
        xor bx, bx
.uploop:
        cmp bx, cx
        jae .updone
        mov al, [es:si+bx]
        call hex8
        inc bx
        test bl, 0Fh
        jnz .upsp
        call crlf
        jmp .uploop
.upsp:  mov dl, ' '
        call putc
        jmp .uploop
.upfail:
        call hex16
        call crlf
.updone:
        ; file-name terminator table
        mov dx, m_term
        call puts
        mov ax, 6505h
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        mov cx, 5
        push ds
        pop es
        mov di, info
        int 21h
        jc .tfail
        les si, [info+1]
        mov cx, [es:si]                 ; table length
        add si, 2
        xor bx, bx
.tloop: cmp bx, cx
        jae .tdone
        mov al, [es:si+bx]
        call hex8
        mov dl, ' '
        call putc
        inc bx
        jmp .tloop
.tfail: call hex16
.tdone: call crlf
        push ds
        pop es

        ; names on a drive
        mov al, [80h]
        or al, al
        jz .exit
        mov al, [82h]
        mov [drv], al
        mov ah, 1Ah
        mov dx, dta
        int 21h
        mov si, names
.nloop: cmp byte [si], 0
        je .exit
        ; build "d:\name" in path
        mov di, path
        mov al, [drv]
        stosb
        mov ax, 5C3Ah                   ; ':' then '\'
        stosw
        push si
.cpy:   lodsb
        stosb
        or al, al
        jnz .cpy
        mov [next], si
        pop si
        ; show the name's bytes
        mov dx, m_name
        call puts
        call hexz
        ; create
        mov dx, m_cr
        call puts
        mov ah, 3Ch
        xor cx, cx
        mov dx, path
        int 21h
        jc .crerr
        mov bx, ax
        mov ah, 3Eh
        int 21h
        xor ax, ax
.crerr: call hex16
        ; find first
        mov dx, m_ff
        call puts
        mov ah, 4Eh
        mov cx, 10h
        mov dx, path
        int 21h
        jc .fferr
        push si
        mov si, dta+1Eh
        call hexz
        pop si
        jmp .del
.fferr: call hex16
.del:   mov dx, m_del
        call puts
        mov ah, 41h
        mov dx, path
        int 21h
        jc .delerr
        xor ax, ax
.delerr:
        call hex16
        call crlf
        mov si, [next]
        jmp .nloop
.exit:  mov ax, 4C00h
        int 21h

; print the bytes at ds:si up to the NUL as hex
hexz:   push si
.l:     lodsb
        or al, al
        jz .e
        call hex8
        mov dl, ' '
        call putc
        jmp .l
.e:     pop si
        ret

hex16:  push ax
        mov al, ah
        call hex8
        pop ax
hex8:   push ax
        shr al, 4
        call nib
        pop ax
        push ax
        call nib
        pop ax
        ret
nib:    and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     mov dl, al
putc:   push ax
        mov ah, 02h
        int 21h
        pop ax
        ret
crlf:   mov dx, m_crlf
puts:   push ax
        mov ah, 09h
        int 21h
        pop ax
        ret

m_cp    db 'codepage active/system: $'
m_up    db 'upcase 80-FF:$'
m_term  db 'terminators: $'
m_name  db 'name $'
m_cr    db 'create $'
m_ff    db ' found $'
m_del   db ' del $'
m_crlf  db 13, 10, '$'
; test names, each NUL-terminated; an empty one ends the list
names   db 'caf', 82h, 'p.txt', 0       ; e acute, lower case
        db 81h, 'berp.txt', 0           ; u umlaut, lower case
        db 'x y.txt', 0                 ; inner space
        db 7Fh, '.txt', 0
        db 0FFh, '.txt', 0
        db 0E5h, 'ab.txt', 0            ; E5h as first byte
        db 'na', 8Bh, 've.txt', 0       ; i diaeresis (no upper case in 437)
        db 0A0h, 0A4h, 0E1h, '.txt', 0  ; a acute, n tilde, E1h
        db 8Dh, 98h, 0A7h, 9Fh, '.txt', 0 ; 857: dotless i, I dot, g breve, s cedilla
        db 'ab.c d', 0                  ; space in the extension
        db 0
drv     db 0
next    dw 0
info    times 5 db 0
path    times 80 db 0
dta     times 64 db 0
