; ATTR.COM - shows or changes a file's attributes through INT 21h AX=4300h
; and AX=4301h, for real-DOS sessions where no ATTRIB program is at hand.
;   ATTR [+R|-R|+H|-H|+S|-S|+A|-A ...] FILE
; Prints the attributes after any change as "ARHS FILE" with '-' for a
; clear bit. Errorlevel 1 when DOS refuses, with the DOS error code shown.
        org 100h
start:  mov si, 81h
        xor bx, bx              ; bl = bits to set, bh = bits to clear
next:   call skipsp
        cmp al, 0Dh
        je usage
        cmp al, '+'
        je flag
        cmp al, '-'
        je flag
        dec si                  ; back to the name's first character
        mov [name], si          ; the file name runs to the next blank or CR
nm:     lodsb
        cmp al, ' '
        je nmend
        cmp al, 0Dh
        jne nm
nmend:  mov byte [si-1], 0
        jmp apply
flag:   mov ah, al
        lodsb
        and al, 0DFh            ; upper case
        mov dl, 01h
        cmp al, 'R'
        je gotf
        mov dl, 02h
        cmp al, 'H'
        je gotf
        mov dl, 04h
        cmp al, 'S'
        je gotf
        mov dl, 20h
        cmp al, 'A'
        jne usage
gotf:   cmp ah, '+'
        jne clr
        or bl, dl
        jmp next
clr:    or bh, dl
        jmp next
apply:  mov dx, [name]
        mov ax, 4300h
        int 21h
        jc fail
        test bx, bx
        jz show
        or cl, bl
        not bh
        and cl, bh
        xor ch, ch
        mov dx, [name]
        mov ax, 4301h
        int 21h
        jc fail
        mov dx, [name]
        mov ax, 4300h
        int 21h
        jc fail
show:   mov di, line
        mov al, '-'
        test cl, 20h
        jz s1
        mov al, 'A'
s1:     stosb
        mov al, '-'
        test cl, 01h
        jz s2
        mov al, 'R'
s2:     stosb
        mov al, '-'
        test cl, 02h
        jz s3
        mov al, 'H'
s3:     stosb
        mov al, '-'
        test cl, 04h
        jz s4
        mov al, 'S'
s4:     stosb
        mov dx, line
        mov ah, 09h
        int 21h
        mov si, [name]
pn:     lodsb
        test al, al
        jz pend
        mov dl, al
        mov ah, 02h
        int 21h
        jmp pn
pend:   mov dx, crlf
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
fail:   aam                     ; error code (below 100) as two digits
        add ax, 3030h
        xchg al, ah
        mov [ecode], ax
        mov dx, errmsg
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
usage:  mov dx, usemsg
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
skipsp: lodsb
        cmp al, ' '
        je skipsp
        cmp al, 09h
        je skipsp
        ret
name    dw 0
line    db '---- $'
crlf    db 13, 10, '$'
errmsg  db 'ATTR: DOS error '
ecode   db '00', 13, 10, '$'
usemsg  db 'usage: ATTR [+R|-R|+H|-H|+S|-S|+A|-A ...] FILE', 13, 10, '$'
