; CAT: copies standard input to standard output, for redirected reads
; (CAT < F:\FILE): the shell's handle on the file reaches CAT duplicated.
; nasm -f bin -o CAT.COM cat.asm
        org 100h
again:  mov ah, 3Fh
        xor bx, bx
        mov cx, 512
        mov dx, buf
        int 21h
        jc fail
        or ax, ax
        jz done
        mov cx, ax
        mov ah, 40h
        mov bx, 1
        mov dx, buf
        int 21h
        jmp again
fail:   mov dx, msg
        mov ah, 9
        int 21h
        mov ax, 4C01h
        int 21h
done:   mov ax, 4C00h
        int 21h
msg     db 'CAT: read error', 13, 10, '$'
        align 16
        times 4096 db 0
buf:
