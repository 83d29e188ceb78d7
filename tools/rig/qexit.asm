; QEXIT.COM - ends an unattended QEMU session from DOS: flushes the DOS
; buffers (so files written to A: are complete in the image), then writes
; to QEMU's isa-debug-exit port, which ends QEMU with exit status 1. On a
; machine without that device it simply returns to DOS.
        cpu 8086
        org 100h

EXIT_PORT equ 0F4h

        mov ah, 0Dh             ; disk reset: write every dirty buffer
        int 21h
        xor al, al
        out EXIT_PORT, al
        mov ax, 4C00h
        int 21h
