; BATTERY: a fixed list of INT 21h calls run in a fresh directory \DT of one
; drive, one output line per call, so that the same program run on the
; kernel's own FAT drive and on a network drive in the same DOS session
; gives two transcripts that fat-compare can set side by side.
;   BATTERY X: [Y:] [/T] > OUT.TXT
; X: is the drive under test (it becomes the current drive, \DT the current
; directory); Y: is another drive, the target of a rename across drives.
; /T adds, under each line, every INT 2Fh AH=11h call the line caused, as
; this hook (loaded after any redirector) saw it going in and coming out:
; "> sub w=stack word act/att/mod=SDA 2DDh/2DFh/2E1h sa=search attribute
; fn1 [fn2, or the name at DS:SI of 23h] -> CF AX CX w=stack word after",
; plus the SDA bytes 2DDh-2ECh after the call when the call changed them.
; Lines: "NNN what name [> name2] c=CF ax=AX [more]". Results that must
; differ between two drives (times, the temp file's name, the label's
; text, free space) are never printed; listings print "{name/attr/size ...}"
; in the order found, which fat-compare sorts.
; A critical error is failed (INT 24h answers 3), so nothing waits for a key.
; nasm -f bin -o BATTERY.COM battery.asm
        org 100h
        cpu 386

RECSZ   equ 160
NREC    equ 12

; ---- macros ---------------------------------------------------------------
; T "what": a new line's label; the next INT 2Fh calls are traced.
%macro T 1
        jmp %%o
%%s:    db %1, 0
%%o:    mov word [lbl], %%s
        mov word [lname], 0
        mov word [lname2], 0
        mov byte [armed], 1
%endmacro
; NM reg, {bytes}: reg = address of the NUL-terminated bytes; the line's
; name is these bytes.
%macro NM 2
        jmp %%o
%%s:    db %2, 0
%%o:    mov %1, %%s
        mov word [lname], %%s
%endmacro
%macro NM2 2
        jmp %%o
%%s:    db %2, 0
%%o:    mov %1, %%s
        mov word [lname2], %%s
%endmacro
; plain name-taking call: AH=func, DS:DX=name
%macro NCALL 3
        T %2
        NM dx, {%3}
        mov ah, %1
        int 21h
        call R
        call E
%endmacro
%macro MD 1
        NCALL 39h, "MD", {%1}
%endmacro
%macro RD 1
        NCALL 3Ah, "RD", {%1}
%endmacro
%macro CD 1
        T "CD"
        NM dx, {%1}
        mov ah, 3Bh
        int 21h
        call R
        call pcwd
        call E
%endmacro
%macro DEL 1
        NCALL 41h, "DEL", {%1}
%endmacro
%macro GETA 1
        T "GETATTR"
        NM dx, {%1}
        mov ax, 4300h
        int 21h
        call R
        call pcx
        call E
%endmacro
%macro SETA 2
        T "SETATTR"
        NM dx, {%1}
        mov ax, 4301h
        mov cx, %2
        int 21h
        call R
        mov ax, %2
        call pcxv
        call E
%endmacro
%macro REN 2
        T "REN"
        NM dx, {%1}
        NM2 di, {%2}
        push ds
        pop es
        mov ah, 56h
        int 21h
        call R
        call E
%endmacro
; CREATE func, attr, name: 3Ch/5Bh, then the handle is kept in [h]
%macro CREATE 3
        T "CREATE"
        NM dx, {%3}
        mov ah, %1
        mov cx, %2
        int 21h
        call RX
        call keeph
        mov al, %1
        call pfn
        mov ax, %2
        call pcxv
        call E
%endmacro
%macro OPEN 2
        T "OPEN"
        NM dx, {%2}
        mov ax, 3D00h + %1
        int 21h
        call RX
        call keeph
        mov al, %1
        call pmode
        call E
%endmacro
; XOPEN mode, action, attr, name: AX=6C00h; the handle kept in [h]
%macro XOPEN 4
        T "EXTOPEN"
        NM si, {%4}
        mov ax, 6C00h
        mov bx, %1
        mov dx, %2
        mov cx, %3
        int 21h
        call RX
        call keeph
        call pcx
        mov ax, %1
        mov dx, %2
        call pbxdx
        call E
%endmacro
; one find first with this attribute; prints what it found
%macro FIND 2
        T "FIND"
        NM dx, {%2}
        mov ah, 4Eh
        mov cx, %1
        int 21h
        call R
        mov ax, %1
        call pcxv
        call pfound
        call E
%endmacro
; the whole listing, find first and find next
%macro LIST 2
        T "LIST"
        NM dx, {%2}
        mov cx, %1
        call list
        mov ax, %1
        call pcxv
        call E
%endmacro
%macro TRUE 1
        T "TRUENAME"
        NM si, {%1}
        mov di, tnbuf
        push ds
        pop es
        mov byte [tnbuf], 0
        mov ah, 60h
        int 21h
        call R
        call ptn
        call E
%endmacro
; line-less helpers (silent set-up): MKF name, length
%macro MKF 2
        NM dx, {%1}
        mov cx, %2
        call mkfile
%endmacro
%macro RMF 1
        NM dx, {%1}
        mov ah, 41h
        int 21h
%endmacro
%macro ST 1
        T "  stat"
        NM dx, {%1}
        call stat
        call E
%endmacro

; ---- start ------------------------------------------------------------------
start:
        mov si, 81h
.sk:    lodsb
        cmp al, ' '
        je .sk
        cmp al, 9
        je .sk
        cmp al, 0Dh
        je usage
        and al, 0DFh
        mov [drv], al
        lodsb
        cmp al, ':'
        jne usage
.opt:   lodsb
        cmp al, 0Dh
        je go_on
        cmp al, ' '
        je .opt
        cmp al, '/'
        je .sl
        and al, 0DFh
        cmp al, 'A'
        jb usage
        cmp al, 'Z'
        ja usage
        mov [other], al
        lodsb
        cmp al, ':'
        jne usage
        jmp .opt
.sl:    lodsb
        and al, 0DFh
        cmp al, 'T'
        jne usage
        mov byte [tracing], 1
        jmp .opt
usage:  mov ah, 9
        mov dx, s_usage
        int 21h
        mov ax, 4C01h
        int 21h

go_on:  mov al, [other]
        mov [n_other], al
        mov ax, 5D06h
        push ds
        int 21h
        mov ax, ds
        pop ds
        mov [sda], si
        mov [sda+2], ax
        mov ax, 3524h
        int 21h
        mov [prev24], bx
        mov [prev24+2], es
        mov ax, 2524h
        mov dx, crit
        int 21h
        mov ax, 2523h
        mov dx, brk
        int 21h
        mov ax, 352Fh
        int 21h
        mov [prev], bx
        mov [prev+2], es
        mov ax, 252Fh
        mov dx, hook
        int 21h
        push ds
        pop es
        mov ah, 1Ah
        mov dx, dta
        int 21h
        mov dl, [drv]
        sub dl, 'A'
        mov ah, 0Eh
        int 21h

        T "SETUP MD"
        NM dx, "\DT"
        mov ah, 39h
        int 21h
        call R
        call E
        CD "\DT"
        MD "SUB"
        MD "EMPTY"
        MKF "R.TXT", 10
        MKF "SUB\S.TXT", 3
        ST "R.TXT"
        ST "SUB\S.TXT"

; ---- handles: create ---------------------------------------------------------
        CREATE 3Ch, 0, "NEW.TXT"
        T "WRITE 5"
        call write5
        call E
        call close
        ST "NEW.TXT"
        MKF "R2.TXT", 10
        CREATE 3Ch, 0, "R2.TXT"
        call close
        ST "R2.TXT"
        CREATE 3Ch, 1, "RO.TXT"
        T "WRITE 5 to a read-only create"
        call write5
        call E
        call close
        ST "RO.TXT"
        OPEN 1, "RO.TXT"
        call close
        OPEN 2, "RO.TXT"
        call close
        OPEN 0, "RO.TXT"
        call close
        CREATE 3Ch, 0, "RO.TXT"
        call close
        CREATE 5Bh, 0, "RO.TXT"
        call close
        DEL "RO.TXT"
        SETA "RO.TXT", 0
        DEL "RO.TXT"
        CREATE 3Ch, 2, "HID.TXT"
        call close
        FIND 0, "HID.TXT"
        FIND 2, "HID.TXT"
        CREATE 3Ch, 4, "SYS.TXT"
        call close
        FIND 6, "SYS.TXT"
        CREATE 3Ch, 20h, "ARC.TXT"
        call close
        GETA "ARC.TXT"
        CREATE 3Ch, 10h, "DIRA"
        call close
        GETA "DIRA"
        CREATE 3Ch, 0, "SUB"
        call close
        CREATE 3Ch, 0, "MISSING\X.TXT"
        call close
        CREATE 3Ch, 0, ""
        call close
        CREATE 3Ch, 0, "SUB\"
        call close
        CREATE 3Ch, 0, "W*.TXT"
        call close
        CREATE 3Ch, 0, "W?.TXT"
        call close
        CREATE 3Ch, 0, "."
        call close
        CREATE 3Ch, 0, "TWO..DOTS"
        call close

; ---- handles: create new, create temporary -----------------------------------
        CREATE 5Bh, 0, "N5.TXT"
        T "WRITE 5"
        call write5
        call E
        call close
        ST "N5.TXT"
        CREATE 5Bh, 0, "N5.TXT"
        call close
        ST "N5.TXT"
        CREATE 5Bh, 20h, "N5.TXT"
        call close
        CREATE 5Bh, 0, "SUB"
        call close
        CREATE 5Bh, 0, "MISSING\N.TXT"
        call close
        CREATE 5Bh, 1, "N6.TXT"
        call close
        ST "N6.TXT"
        SETA "N6.TXT", 0
        T "CREATETEMP \DT\"
        mov si, s_tmpdir
        mov di, tmpname
        mov cx, 5
        rep movsb
        mov dx, tmpname
        mov ah, 5Ah
        xor cx, cx
        int 21h
        call R0
        call keeph
        call ptmp
        call close
        call E
        T "DEL the temporary file"
        mov dx, tmpname
        mov ah, 41h
        int 21h
        call R
        call E
        T "CREATETEMP MISSING\"
        mov si, s_tmpbad
        mov di, tmpname
        mov cx, 9
        rep movsb
        mov dx, tmpname
        mov ah, 5Ah
        xor cx, cx
        int 21h
        call R
        call close
        call E

; ---- handles: open modes -------------------------------------------------------
%macro OPENRW 1
        MKF "M.TXT", 10
        OPEN %1, "M.TXT"
        call rwcycle
%endmacro
        OPENRW 00h
        OPENRW 01h
        OPENRW 02h
        OPENRW 03h
        OPENRW 04h
        OPENRW 12h
        OPENRW 22h
        OPENRW 32h
        OPENRW 40h
        OPENRW 42h
        OPENRW 52h
        OPENRW 80h
        OPENRW 0C2h
        OPEN 0, "MISSING.TXT"
        call close
        OPEN 0, "MISSING\R.TXT"
        call close
        OPEN 0, "SUB"
        call close
        OPEN 0, "SUB\"
        call close
        OPEN 0, "R?.TXT"
        call close
        OPEN 0, "R*"
        call close
        OPEN 0, ""
        call close
        OPEN 0, "."
        call close
        OPEN 0, ".."
        call close
        OPEN 0, "R.TXT."
        call close
        OPEN 0, "r.txt"
        call close
        OPEN 0, "SUB\..\R.TXT"
        call close
        OPEN 0, "\DT\\R.TXT"
        call close
        OPEN 0, "TWO..DOTS"
        call close

; ---- handles: seeks and reads past the end, times ---------------------------------
        MKF "SK.TXT", 10
        OPEN 2, "SK.TXT"
        T "SEEK end -3"
        mov ax, 4202h
        mov bx, [h]
        mov cx, -1
        mov dx, -3
        int 21h
        call RX
        call pdx
        call E
        T "READ 8 at end-3"
        call read8
        call E
        T "SEEK 20 from start"
        mov ax, 4200h
        mov bx, [h]
        xor cx, cx
        mov dx, 20
        int 21h
        call RX
        call E
        T "WRITE 0 (extends)"
        mov ah, 40h
        mov bx, [h]
        xor cx, cx
        mov dx, pattern
        int 21h
        call RX
        call E
        T "SET TIME"
        mov ax, 5701h
        mov bx, [h]
        mov cx, 1863h
        mov dx, 1422h
        int 21h
        call R
        call E
        call close
        ST "SK.TXT"
        OPEN 0, "SK.TXT"
        T "GET TIME after reopen"
        mov ax, 5700h
        mov bx, [h]
        int 21h
        call RX
        call pcx
        call pdx
        call E
        mov ax, [h]
        mov [h2], ax
        T "DUP"
        mov ah, 45h
        mov bx, [h]
        int 21h
        call R0
        call E
        call keeph
        xchg ax, [h2]                   ; close the first handle
        mov [h], ax
        call close
        T "READ 8 through the dup"
        mov ax, [h2]
        mov [h], ax
        call read8
        call E
        call close

; ---- handles: extended open, every action --------------------------------------
%macro XBOTH 3
        MKF "E.TXT", 10
        XOPEN %1, %2, %3, "E.TXT"
        call close
        ST "E.TXT"
        RMF "E.TXT"
        SETA "E.TXT", 0
        RMF "E.TXT"
        XOPEN %1, %2, %3, "E.TXT"
        call close
        ST "E.TXT"
        SETA "E.TXT", 0
%endmacro
%macro XMODE 1
        XBOTH %1, 00h, 0
        XBOTH %1, 01h, 0
        XBOTH %1, 02h, 0
        XBOTH %1, 03h, 0
        XBOTH %1, 10h, 0
        XBOTH %1, 11h, 0
        XBOTH %1, 12h, 0
        XBOTH %1, 13h, 0
        XBOTH %1, 20h, 0
        XBOTH %1, 21h, 0
        XBOTH %1, 0FFh, 0
%endmacro
        XMODE 0
        XMODE 2
        XBOTH 1, 12h, 1
        XBOTH 2042h, 11h, 20h
        XBOTH 2, 11h, 2
        XBOTH 40h, 01h, 0
        XBOTH 3, 01h, 0
        T "EXTOPEN AL=01"
        NM si, "R.TXT"
        mov ax, 6C01h
        mov bx, 0
        mov dx, 1
        xor cx, cx
        int 21h
        call R
        call keeph
        call close
        call E
        XOPEN 0, 01h, 0, "SUB"
        call close
        XOPEN 0, 11h, 0, "SUB"
        call close
        XOPEN 0, 12h, 0, "MISSING\E.TXT"
        call close
        XOPEN 0, 11h, 0, "E?.TXT"
        call close

; ---- FCBs ---------------------------------------------------------------------------
        T "FCB PARSE FCB.TXT"
        NM si, "FCB.TXT"
        mov di, fcb
        call fcbparse
        call RX
        call E
        T "FCB CREATE"
        mov ah, 16h
        call fcbcall
        call pfcb
        call E
        T "FCB SEQ WRITE"
        mov ah, 15h
        call fcbcall
        call E
        T "FCB SEQ WRITE"
        mov ah, 15h
        call fcbcall
        call pfcb
        call E
        T "FCB CLOSE"
        mov ah, 10h
        call fcbcall
        call E
        ST "FCB.TXT"
        T "FCB OPEN"
        NM si, "FCB.TXT"
        mov di, fcb
        call fcbparse
        mov ah, 0Fh
        call fcbcall
        call pfcb
        call E
        T "FCB SEQ READ"
        mov ah, 14h
        call fcbcall
        mov al, [fdta]
        call pbyte
        call E
        T "FCB RANDOM READ rec 1"
        mov dword [fcb+21h], 1
        mov ah, 21h
        call fcbcall
        call E
        T "FCB RANDOM WRITE rec 3"
        mov dword [fcb+21h], 3
        mov ah, 22h
        call fcbcall
        call pfcb
        call E
        T "FCB CLOSE"
        mov ah, 10h
        call fcbcall
        call E
        T "FCB FILE SIZE"
        NM si, "FCB.TXT"
        mov di, fcb
        call fcbparse
        mov word [fcb+0Eh], 128
        mov ah, 23h
        call fcbcall
        mov eax, [fcb+21h]
        call p32
        call E
        T "FCB FIND FIRST FCB?????.???"
        NM si, "FCB?????.???"
        mov di, fcb
        call fcbparse
        mov ah, 11h
        call fcbcall
        call pfdta
        call E
        T "FCB FIND NEXT"
        mov ah, 12h
        call fcbcall
        call E
        T "FCB FIND FIRST ext, attr 10h, ????????.???"
        NM si, "????????.???"
        mov di, xfcb+7
        call fcbparse
        mov byte [xfcb+6], 10h
        mov dx, xfcb
        call fcbcalldx
        call pfdta
        call E
        T "FCB FIND FIRST ext, attr 08h (label)"
        NM si, "????????.???"
        mov di, xfcb+7
        call fcbparse
        mov byte [xfcb+6], 08h
        mov dx, xfcb
        call fcbcalldx
        mov al, [fdta+19]
        call pbyte
        call E
        T "FCB RENAME FCB.TXT > FCB2.TXT"
        NM si, "FCB.TXT"
        mov di, fcb
        call fcbparse
        mov di, fcb+11h
        NM si, "FCB2.TXT"
        call parse_name_only
        mov ah, 17h
        call fcbcall
        call E
        T "FCB OPEN FCB.TXT after rename"
        NM si, "FCB.TXT"
        mov di, fcb
        call fcbparse
        mov ah, 0Fh
        call fcbcall
        call E
        T "FCB RENAME onto an existing name"
        NM si, "FCB2.TXT"
        mov di, fcb
        call fcbparse
        mov di, fcb+11h
        NM si, "R.TXT"
        call parse_name_only
        mov ah, 17h
        call fcbcall
        call E
        T "FCB DELETE FCB2.TXT"
        NM si, "FCB2.TXT"
        mov di, fcb
        call fcbparse
        mov ah, 13h
        call fcbcall
        call E
        T "FCB DELETE again"
        mov ah, 13h
        call fcbcall
        call E
        MKF "W1.TXT", 1
        MKF "W2.TXT", 1
        T "FCB DELETE W?.TXT"
        NM si, "W?.TXT"
        mov di, fcb
        call fcbparse
        mov ah, 13h
        call fcbcall
        call E
        LIST 16h, "W*.*"
        T "FCB CREATE SUB (a directory)"
        NM si, "SUB"
        mov di, fcb
        call fcbparse
        mov ah, 16h
        call fcbcall
        call E
        T "FCB OPEN MISSING.TXT"
        NM si, "MISSING.TXT"
        mov di, fcb
        call fcbparse
        mov ah, 0Fh
        call fcbcall
        call E
        T "FCB OPEN NUL"
        NM si, "NUL"
        mov di, fcb
        call fcbparse
        mov ah, 0Fh
        call fcbcall
        call E

; ---- directories ---------------------------------------------------------------------
        MD "TB"
        MD "TB"
        MD "TC\"
        GETA "TC"
        MD "MISSING\X"
        MD ""
        MD "."
        MD ".."
        MD "TWO..DOTS"
        MD "W*"
        MD "R.TXT"
        MD "SUB\DEEP"
        MD "\"
        MD "TB.EXT"
        MD "LONGDIRNAME"
        MD "TRAIL."
        RD "TB"
        RD "TB"
        RD "R.TXT"
        RD "."
        RD ".."
        RD "SUB"
        RD "MISSING"
        RD "\DT"
        RD "TC\"
        RD ""
        RD "SUB\DEEP\"
        RD "SUB\DEEP"
        RD "W*"
        RD "TB.EXT"
        RD "LONGDIRN"
        RD "TRAIL"
        RD "TC"
        RD "\"
        CD "\"
        RD "\"
        RD "DT"
        CD "\DT"
        CD "SUB"
        CD "\DT"
        CD "SUB\"
        CD "\DT"
        CD "MISSING"
        CD "R.TXT"
        CD "."
        CD ".."
        CD "\DT"
        CD ""
        CD "W*"
        CD "SUB\..\SUB"
        CD "\DT"
        CD "\DT\"

; ---- rename -----------------------------------------------------------------------------
        MKF "R3.TXT", 4
        REN "R3.TXT", "R4.TXT"
        REN "R4.TXT", "R4.TXT"
        REN "R4.TXT", "R.TXT"
        REN "MISSING", "X"
        REN "MISSING\A", "X"
        MD "TD"
        REN "TD", "SUB\TD"
        REN "TD", "TE"
        REN "TE", "TD"
        MKF "W1.TXT", 1
        MKF "W2.TXT", 1
        REN "W?.TXT", "V?.TXT"
        REN "R4.TXT", "Q*.TXT"
        REN "R4.TXT", "MISSING\R4.TXT"
        REN "R4.TXT", "TWO..DOTS"
        REN "R4.TXT", "SUB\R4.TXT"
        REN "SUB\R4.TXT", "R4.TXT"
        REN "R4.TXT", ""
        REN "", "X.TXT"
        REN "R4.TXT", "SUB\"
        REN ".", "X"
        REN "R4.TXT", "SUB"
        REN "R4.TXT", "r5.txt"
        REN "R5.TXT", "\DT\R4.TXT"
        T "REN to another drive"
        NM dx, "R4.TXT"
        mov di, n_other
        mov word [lname2], n_other+2    ; the other drive's letter differs by run
        push ds
        pop es
        mov ah, 56h
        int 21h
        call R
        call E
        LIST 16h, "*.*"
        RD "TD"

; ---- delete --------------------------------------------------------------------------------
        MKF "D5.TXT", 1
        DEL "D5.TXT"
        DEL "D5.TXT"
        DEL "MISSING\X"
        DEL "SUB"
        DEL "EMPTY"
        DEL "."
        DEL ".."
        DEL "W?.TXT"
        LIST 16h, "W*.*"
        DEL "*.ZZZ"
        DEL ""
        DEL "SUB\"
        DEL "TWO..DOTS"

; ---- attributes ----------------------------------------------------------------------------
        GETA "R.TXT"
        GETA "SUB"
        GETA "SUB\"
        GETA "\DT\"
        GETA "\DT"
        GETA "\"
        GETA "MISSING"
        GETA "MISSING\X"
        GETA "R?.TXT"
        GETA "."
        GETA ".."
        GETA ""
        GETA "TWO..DOTS"
        SETA "R.TXT", 1
        GETA "R.TXT"
        SETA "R.TXT", 10h
        SETA "R.TXT", 08h
        SETA "R.TXT", 27h
        GETA "R.TXT"
        SETA "R.TXT", 20h
        SETA "SUB", 12h
        GETA "SUB"
        SETA "SUB", 10h
        SETA "SUB", 0
        GETA "SUB"
        SETA "SUB", 2
        GETA "SUB"
        SETA "SUB", 0
        SETA "MISSING", 0
        SETA "R?.TXT", 0
        SETA "SUB\", 0
        T "ATTR AX=4302h"
        NM dx, "R.TXT"
        mov ax, 4302h
        int 21h
        call R
        call E
        T "ATTR AX=43FFh"
        NM dx, "R.TXT"
        mov ax, 43FFh
        int 21h
        call R
        call E

; ---- qualified names ----------------------------------------------------------------------
        TRUE "R.TXT"
        TRUE "sub\..\r.txt"
        TRUE "\DT\SUB\"
        TRUE "LONGFILENAME.TEXT"
        TRUE "W*.*"
        TRUE "MISSING\X"
        TRUE "NUL"
        TRUE "SUB\NUL"
        TRUE "CON.TXT"
        TRUE "A/B"
        TRUE ".."

; ---- searches ------------------------------------------------------------------------------
        LIST 0, "*.*"
        LIST 10h, "*.*"
        LIST 16h, "*.*"
        LIST 37h, "*.*"
        LIST 0, "*.TXT"
        LIST 0, "R.TXT"
        LIST 0, "R"
        LIST 16h, "*"
        LIST 16h, "*."
        LIST 16h, "????????"
        LIST 0, "R*.T?T"
        LIST 16h, "SUB\*.*"
        LIST 16h, "\DT\SUB\S.TXT"
        FIND 0, "MISSING.XYZ"
        FIND 0, "NOPATH\*.*"
        FIND 0, ""
        FIND 16h, ""
        FIND 10h, "SUB"
        FIND 0, "SUB"
        FIND 10h, "SUB\"
        FIND 10h, "."
        FIND 10h, ".."
        FIND 16h, "EMPTY\*.*"
        FIND 08h, "*.*"
        FIND 08h, "\*.*"
        FIND 08h, "\DT\*.*"
        FIND 08h, "SUB\*.*"
        FIND 08h, "????????.???"
        FIND 08h, "R.TXT"
        FIND 18h, "*.*"
        FIND 3Fh, "*.*"
        CD "SUB"
        FIND 08h, "*.*"
        FIND 08h, "????????.???"
        CD "\DT"
        T "FIND NEXT without a find first"
        mov byte [dta], 0
        mov ah, 4Fh
        int 21h
        call R
        call E

; ---- device names ---------------------------------------------------------------------------
%macro DEV 1
        GETA %1
        FIND 16h, %1
        OPEN 0, %1
        call ioctl
        call close
%endmacro
        DEV "NUL"
        DEV "NUL.TXT"
        DEV "\NUL"
        DEV "\DT\NUL"
        DEV "SUB\NUL"
        DEV "SUB\NUL.TXT"
        DEV "EMPTY\NUL"
        DEV "MISSING\NUL"
        DEV "NUL\X"
        DEV "CON"
        DEV "CON.TXT"
        DEV "SUB\CON"
        DEV "AUX"
        DEV "PRN"
        DEV "CLOCK$"
        DEV "CLOCK$.X"
        DEV "SUB\CLOCK$"
        DEV "COM1"
        DEV "COM1.TXT"
        DEV "LPT1"
        DEV "LPT1.TXT"
        DEV "SUB\LPT1"
        DEV "MISSING\LPT1"
        DEV "LPT2"
        DEV "NULL"
        DEV "COM9"
        OPEN 1, "SUB\NUL"
        T "WRITE 5 to SUB\NUL"
        call write5
        call E
        call close
        OPEN 2, "SUB\NUL.TXT"
        T "READ 8 from SUB\NUL.TXT"
        call read8
        call E
        call close
        OPEN 1, "MISSING\NUL"
        call close
        CREATE 3Ch, 0, "SUB\NUL"
        call ioctl
        T "WRITE 5"
        call write5
        call E
        call close
        CREATE 3Ch, 0, "MISSING\NUL"
        call close
        CREATE 5Bh, 0, "SUB\NUL"
        call ioctl
        call close
        XOPEN 1, 12h, 0, "SUB\NUL"
        call ioctl
        call close
        XOPEN 1, 10h, 0, "NUL.TXT"
        call close
        CREATE 3Ch, 0, "CLOCK$"
        call ioctl
        call close
        CREATE 3Ch, 0, "SUB\CLOCK$"
        call ioctl
        call close
        CREATE 3Ch, 0, "LPT1.DAT"
        call ioctl
        call close
        CREATE 3Ch, 0, "AUX"
        call ioctl
        call close
        CREATE 3Ch, 0, "PRN.TXT"
        call ioctl
        call close
        DEL "NUL"
        DEL "SUB\NUL"
        DEL "CLOCK$"
        DEL "MISSING\NUL"
        MD "SUB\NUL"
        MD "CLOCK$"
        RD "NUL"
        CD "NUL"
        CD "SUB\NUL"
        SETA "SUB\NUL", 0
        SETA "CON", 1
        REN "NUL", "X.TXT"
        REN "R.TXT", "NUL"
        REN "R.TXT", "SUB\CLOCK$"
        LIST 16h, "*.*"
        LIST 16h, "SUB\*.*"

; ---- odd characters ---------------------------------------------------------------------------
%macro ODD 1
        CREATE 3Ch, 0, {%1}
        call close
        FIND 16h, {%1}
        DEL {%1}
%endmacro
        ODD "A+B.TXT"
        ODD "A,B"
        ODD "A;B"
        ODD "A=B"
        ODD "A[B]"
        ODD "A B.TXT"
        ODD "lower.txt"
        ODD "MiXeD.TxT"
        ODD {90h, 81h, ".TXT"}
        ODD {0E5h, "X.TXT"}
        ODD {"A", 0FFh, "B"}
        ODD "~TILDE~.TXT"
        ODD "!#$%&'()"
        ODD "-@^.{}_"
        ODD "`Q.TXT"
        ODD "LONGFILENAME.TEXT"
        ODD "A.B.C"
        ODD ".TXT"
        ODD "X."
        ODD "..."
        ODD "\DT\\DBL.TXT"
        ODD "/DT/SL.TXT"
        ODD "SUB/SL2.TXT"
        ODD {"A", 22h, "B"}
        ODD "A<B"
        ODD "A>B"
        ODD "A|B"
        ODD {"A", 7Fh, "B"}
        ODD {"A", 01h, "B"}
        ODD "A:B"
        ODD "NAME .TXT"
        ODD " LEAD.TXT"
        ODD "NINECHARS.TXT"
        ODD "FOUR.EXTS"
        LIST 16h, "*.*"
        LIST 16h, "SUB\*.*"

; ---- the end -------------------------------------------------------------------------------------
        T "END"
        call R0
        call E
        mov ax, 252Fh
        push ds
        lds dx, [prev]
        int 21h
        pop ds
        mov ax, 4C00h
        int 21h

; ---- result lines ------------------------------------------------------------------------------
; R: the registers after a call into r_*, the line's head, " c=F" and, on
; a failure, " ax=XXXX" (AX after a successful call means nothing for most
; calls). RX: the same with AX always.
R:      pushf
        mov byte [show_ax], 0
        jmp regs
RX:     pushf
        mov byte [show_ax], 1
regs:   mov byte [armed], 0
        mov [r_ax], ax
        mov [r_bx], bx
        mov [r_cx], cx
        mov [r_dx], dx
        pop word [r_fl]
        call head
        mov si, s_c
        call puts
        mov al, [r_fl]
        and al, 1
        add al, '0'
        call putc
        test byte [r_fl], 1
        jnz .ax
        cmp byte [show_ax], 0
        je .x
.ax:    mov si, s_ax
        call puts
        mov ax, [r_ax]
        jmp puth4
.x:     ret
; R0: like R, without AX (a handle whose number means nothing here)
R0:     pushf
        mov byte [armed], 0
        mov [r_ax], ax
        mov [r_cx], cx
        pop word [r_fl]
        call head
        mov si, s_c
        call puts
        mov al, [r_fl]
        and al, 1
        add al, '0'
        jmp putc

head:   mov ax, [seq]
        inc word [seq]
        call putdec
        mov al, ' '
        call putc
        mov si, [lbl]
        call puts
        mov si, [lname]
        or si, si
        jz .n2
        mov al, ' '
        call putc
        mov al, '"'
        call putc
        call putesc
        mov al, '"'
        call putc
.n2:    mov si, [lname2]
        or si, si
        jz .r
        mov si, s_to
        call puts
        mov si, [lname2]
        call putesc
        mov al, '"'
        call putc
.r:     ret

pcx:    test byte [r_fl], 1             ; outputs only of a call that worked
        jnz .x
        mov si, s_cx
        mov ax, [r_cx]
        jmp plab4
.x:     ret
pdx:    test byte [r_fl], 1
        jnz .x
        mov si, s_dx
        mov ax, [r_dx]
        jmp plab4
.x:     ret
pcxv:   push ax                         ; " cx=" AX (the value given)
        mov si, s_in
        call puts
        pop ax
        jmp puth4
pfn:    push ax
        mov si, s_fn
        call puts
        pop ax
        jmp puth2
pmode:  push ax
        mov si, s_mode
        call puts
        pop ax
        jmp puth2
pbxdx:  push dx
        push ax
        mov si, s_bx
        call puts
        pop ax
        call puth4
        mov si, s_dl
        call puts
        pop ax
        jmp puth2
pbyte:  push ax
        mov al, ' '
        call putc
        pop ax
        jmp puth2
p32:    push eax
        mov al, ' '
        call putc
        pop eax
        push ax
        shr eax, 16
        call puth4
        pop ax
        jmp puth4
; the handle from a successful call into [h], FFFFh after a failed one
keeph:  mov ax, [r_ax]
        test byte [r_fl], 1
        jz .k
        mov ax, 0FFFFh
.k:     mov [h], ax
        ret

; E: the end of the line, then the INT 2Fh calls it caused
E:      mov byte [armed], 0
        call nl
        cmp byte [tracing], 0
        je .x
        mov bx, trace
.rec:   cmp bx, [tptr]
        jae .x
        push bx
        call prec
        pop bx
        add bx, RECSZ
        jmp .rec
.x:     mov word [tptr], trace
        ret

prec:   mov si, s_tr
        call puts
        mov al, [bx]
        call puth2
        mov si, s_w
        mov ax, [bx+1]
        call plab4
        mov si, s_act
        mov ax, [bx+3]
        call plab4
        mov al, '/'
        call putc
        mov ax, [bx+5]
        call puth4
        mov al, '/'
        call putc
        mov ax, [bx+7]
        call puth4
        mov si, s_sa
        call puts
        mov al, [bx+9]
        call puth2
        mov si, s_bxin
        mov ax, [bx+17]
        call plab4
        mov si, s_cxin
        mov ax, [bx+19]
        call plab4
        mov al, ' '
        call putc
        mov al, '"'
        call putc
        lea si, [bx+32]
        call putesc
        mov al, '"'
        call putc
        cmp byte [bx+80], 0
        je .nof2
        mov si, s_to
        call puts
        lea si, [bx+80]
        call putesc
        mov al, '"'
        call putc
.nof2:  mov si, s_res
        call puts
        mov al, [bx+10]
        and al, 1
        add al, '0'
        call putc
        mov si, s_ax
        mov ax, [bx+11]
        call plab4
        mov si, s_cx
        mov ax, [bx+13]
        call plab4
        mov si, s_w
        mov ax, [bx+15]
        call plab4
        ; the SDA's extended-open words after the call, when they changed
        lea si, [bx+128]
        lea di, [bx+144]
        mov cx, 16
        repe cmpsb
        je .same
        mov si, s_sda
        call puts
        xor cx, cx
.sb:    mov si, cx
        mov al, [bx+si+144]
        call puth2
        inc cx
        cmp cx, 16
        jb .sb
.same:  jmp nl

; ---- output ---------------------------------------------------------------------------------------
putc:   push di
        mov di, [optr]
        cmp di, obuf_end
        jae .x
        mov [di], al
        inc di
        mov [optr], di
.x:     pop di
        ret
puts:   lodsb
        or al, al
        jz .x
        call putc
        jmp puts
.x:     ret
; escaped: bytes below 20h, '"', '\x'-lookalikes above 7Eh as \xHH
putesc: lodsb
        or al, al
        jz .x
        cmp al, 20h
        jb .hex
        cmp al, 7Eh
        ja .hex
        call putc
        jmp putesc
.hex:   push ax
        mov al, '\'
        call putc
        mov al, 'x'
        call putc
        pop ax
        call puth2
        jmp putesc
.x:     ret
; plab4: the text at SI, then AX in hex
plab4:  push ax
        call puts
        pop ax
puth4:  push ax
        mov al, ah
        call puth2
        pop ax
puth2:  push ax
        shr al, 4
        call .dig
        pop ax
        push ax
        and al, 0Fh
        call .dig
        pop ax
        ret
.dig:   add al, '0'
        cmp al, '9'
        jbe .d
        add al, 7
.d:     jmp putc
putdec: mov cx, 1000                    ; AX < 10000, four digits
        xor dx, dx
        div cx
        add al, '0'
        call putc
        mov ax, dx
        mov cl, 100
        div cl
        push ax
        add al, '0'
        call putc
        pop ax
        mov al, ah
        xor ah, ah
        mov cl, 10
        div cl
        push ax
        add al, '0'
        call putc
        pop ax
        mov al, ah
        add al, '0'
        jmp putc
nl:     mov al, 13
        call putc
        mov al, 10
        call putc
        mov ah, 40h
        mov bx, 1
        mov dx, obuf
        mov cx, [optr]
        sub cx, dx
        int 21h
        mov word [optr], obuf
        ret

; ---- helpers -----------------------------------------------------------------------------------------
; mkfile: DX name, CX bytes of the pattern; silent (failures show in the
; lines that use the file)
mkfile: push cx
        mov ah, 3Ch
        xor cx, cx
        int 21h
        pop cx
        jc .x
        mov bx, ax
        mov ah, 40h
        mov dx, pattern
        int 21h
        mov ah, 3Eh
        int 21h
.x:     ret
close:  mov bx, [h]
        cmp bx, 0FFFFh
        je .x
        cmp bx, 5
        jb .x                           ; never a standard handle
        mov ah, 3Eh
        int 21h
        mov word [h], 0FFFFh
.x:     ret
write5: mov ah, 40h
        mov bx, [h]
        mov cx, 5
        mov dx, pattern
        int 21h
        jmp RX
read8:  mov dword [rdbuf], 0
        mov ah, 3Fh
        mov bx, [h]
        mov cx, 8
        mov dx, rdbuf
        int 21h
        call RX
        mov al, ' '
        call putc
        mov si, rdbuf
        mov cx, 8
.c:     lodsb
        cmp al, 20h
        jae .p
        mov al, '.'
.p:     call putc
        loop .c
        ret
; after an open: read 4, write 1, the size by a seek to the end, close
rwcycle:
        T "  read 4"
        mov ah, 3Fh
        mov bx, [h]
        mov cx, 4
        mov dx, rdbuf
        int 21h
        call RX
        call E
        T "  write 1"
        mov ah, 40h
        mov bx, [h]
        mov cx, 1
        mov dx, pattern
        int 21h
        call RX
        call E
        T "  seek end"
        mov ax, 4202h
        mov bx, [h]
        xor cx, cx
        xor dx, dx
        int 21h
        call RX
        call pdx
        call E
        T "  close"
        mov ah, 3Eh
        mov bx, [h]
        int 21h
        call R
        call E
        mov word [h], 0FFFFh
        ret
; IOCTL get device information of [h]: a line with DX (bit 7: a device;
; for a file the drive in bits 0-5 is masked out)
ioctl:  T "  IOCTL 4400h"
        mov ax, 4400h
        mov bx, [h]
        int 21h
        call R0
        test byte [r_fl], 1
        jnz .out
        mov ax, [r_dx]
        test al, 80h
        jnz .dev
        and ax, 0FFC0h
.dev:   push ax
        mov si, s_dx
        call puts
        pop ax
        call puth4
.out:   jmp E
; stat: DX name; " | " and the size and attribute, or the error
stat:   mov byte [armed], 0
        push dx
        call head
        pop dx
        push dx
        mov ah, 1Ah
        mov dx, sdta
        int 21h
        pop dx
        mov ah, 4Eh
        mov cx, 16h
        int 21h
        pushf
        push ax
        mov ah, 1Ah
        mov dx, dta
        int 21h
        pop ax
        popf
        jc .e
        mov si, s_sz
        call puts
        mov eax, [sdta+1Ah]
        call p32
        mov si, s_at
        call puts
        mov al, [sdta+15h]
        jmp puth2
.e:     push ax
        mov si, s_none
        call puts
        pop ax
        jmp puth4
; what a find first left in the DTA, after a successful call
pfound: test byte [r_fl], 1
        jnz .x
        mov si, s_bar
        call puts
        mov al, [dta+15h]
        test al, 08h
        jz .name
        mov si, s_label
        call puts
        jmp .at
.name:  mov si, dta+1Eh
        call putesc
.at:    mov si, s_at
        call puts
        mov al, [dta+15h]
        call puth2
        test al, 40h                    ; a device's size is the kernel's own
        jnz .x
        mov eax, [dta+1Ah]
        call p32
.x:     ret
; list: DX pattern, CX attribute: R of the find first, then every entry
list:   mov ah, 4Eh
        int 21h
        call R
        mov si, s_lb
        call puts
        test byte [r_fl], 1
        jnz .end
.one:   mov al, ' '
        call putc
        mov al, [dta+15h]
        test al, 08h
        jz .nm
        mov si, s_label
        call puts
        jmp .at
.nm:    mov si, dta+1Eh
        call putesc
.at:    mov al, '/'
        call putc
        mov al, [dta+15h]
        call puth2
        mov al, '/'
        call putc
        test byte [dta+15h], 40h
        jnz .dev
        mov eax, [dta+1Ah]
        call p32x
.dev:
        mov byte [armed], 1
        mov ah, 4Fh
        int 21h
        mov byte [armed], 0
        jnc .one
        cmp ax, 12h
        je .end
        push ax
        mov si, s_nx
        call puts
        pop ax
        call puth4
.end:   mov si, s_rb
        jmp puts
p32x:   push eax                        ; without the leading blank
        shr eax, 16
        call puth4
        pop eax
        jmp puth4
; the temporary file's name: only its length and whether it is 8 characters
; of letters and digits
ptmp:   test byte [r_fl], 1
        jnz .x
        mov si, tmpname+4
        xor cx, cx
.l:     lodsb
        or al, al
        jz .e
        inc cx
        jmp .l
.e:     push cx
        mov si, s_len
        call puts
        pop ax
        call puth2
.x:     ret
; the current directory of the drive, after a successful CD
pcwd:   test byte [r_fl], 1
        jnz .x
        mov si, s_cwd
        call puts
        mov ah, 47h
        xor dl, dl
        mov si, tnbuf
        int 21h
        mov si, tnbuf
        call putesc
.x:     ret
; TRUENAME's result with the drive letter shown as '?'
ptn:    test byte [r_fl], 1
        jnz .x
        mov al, ' '
        call putc
        mov si, tnbuf
        cmp byte [si+1], ':'
        jne .p
        mov byte [si], '?'
.p:     call putesc
.x:     ret
; FCB helpers: fcbparse SI name, DI fcb (AX=2900h, drive byte kept 0)
fcbparse:
        push di
        mov cx, 37
        mov al, 0
        rep stosb
        pop di
        mov ax, 2900h
        int 21h
        ret
; only the 11 name bytes at DI (FCB rename's new name)
parse_name_only:
        push di
        mov cx, 11
        mov al, ' '
        rep stosb
        pop di
        dec di                          ; parse writes the drive byte first
        mov al, [di]
        push ax
        mov ax, 2900h
        int 21h
        pop ax
        mov [di], al
        ret
fcbcall:
        mov dx, fcb
fcbcalldx:
        push ax
        mov ah, 1Ah
        push dx
        mov dx, fdta
        int 21h
        pop dx
        pop ax
        cmp dx, xfcb
        jne .n
        mov byte [xfcb], 0FFh
        mov ah, 11h
.n:     mov byte [armed], 1
        int 21h
        call RX
        push ax
        mov ah, 1Ah
        mov dx, dta
        int 21h
        pop ax
        ret
; the FCB's record size and file size
pfcb:   mov si, s_rs
        call puts
        mov ax, [fcb+0Eh]
        call puth4
        mov si, s_sz
        call puts
        mov eax, [fcb+10h]
        jmp p32
; the name a FCB search found (normal FCB, or extended: 7 bytes more)
pfdta:  test byte [r_fl], 1
        jnz .x
        mov si, s_bar
        call puts
        mov si, fdta+1
        cmp byte [fdta], 0FFh
        jne .n
        add si, 7
.n:     mov cx, 11
.c:     lodsb
        call putc
        loop .c
        mov al, '/'
        call putc
        mov al, [si]
        call puth2
.x:     ret

; ---- critical errors fail, Ctrl-Break is ignored --------------------------------------------------------
crit:   mov al, 3
        iret
brk:    iret

; ---- the INT 2Fh hook ---------------------------------------------------------------------------------------
; Records each AH=11h call while a line is armed; hands DOS's stack word on
; to the previous handler directly above the interrupt frame, as DOS left it.
hook:   cmp ah, 11h
        jne .chain
        cmp byte [cs:armed], 1
        jne .chain
        cmp byte [cs:tracing], 1
        jne .chain
        cmp word [cs:tptr], trace_end
        jae .chain
        push bp
        mov bp, sp                      ; BP+2 IP, +4 CS, +6 FLAGS, +8 word
        push es
        push ds
        push di
        push si
        push cx
        push bx
        push ax
        push cs
        pop es
        mov di, [cs:tptr]
        mov [cs:cur], di
        mov [es:di], al
        mov ax, [bp+8]
        mov [es:di+1], ax
        mov [es:di+17], bx
        mov [es:di+19], cx
        mov byte [es:di+80], 0
        push di
        lds si, [cs:sda]
        mov ax, [si+2DDh]
        mov [es:di+3], ax
        mov ax, [si+2DFh]
        mov [es:di+5], ax
        mov ax, [si+2E1h]
        mov [es:di+7], ax
        mov al, [si+24Dh]
        mov [es:di+9], al
        push si
        add si, 2DDh
        add di, 128
        mov cx, 16
        rep movsb
        pop si
        pop di
        push si
        push di
        add si, 9Eh                     ; sda_fn1
        add di, 32
        mov cx, 47
        rep movsb
        mov byte [es:di], 0
        pop di
        pop si
        mov al, [bp-14]                 ; the subfunction
        cmp al, 11h
        jne .n11
        add si, 11Eh                    ; sda_fn2
        jmp .f2
.n11:   cmp al, 23h
        jne .nof2
        mov si, [bp-8]                  ; the name at the caller's DS:SI
        mov ds, [bp-4]
.f2:    add di, 80
        mov cx, 47
        rep movsb
        mov byte [es:di], 0
.nof2:  pop ax
        pop bx
        pop cx
        pop si
        pop di
        pop ds
        pop es
        pop bp
        sub sp, 2                       ; a copy of the word above the frame
        push bp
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
        push ds
        push es
        push di
        push si
        push cx
        push ax
        push cs
        pop es
        mov di, [cs:cur]
        mov [es:di+11], ax
        mov [es:di+13], cx
        mov ax, [bp+2]                  ; the flags after
        mov [es:di+10], al
        mov ax, [bp+4]                  ; the stack word as the handler left it
        mov [es:di+15], ax
        lds si, [cs:sda]
        add si, 2DDh
        add di, 144
        mov cx, 16
        rep movsb
        add word [cs:tptr], RECSZ
        pop ax
        pop cx
        pop si
        pop di
        pop es
        pop ds
        pop bp
        push bp                         ; the result flags into the frame
        mov bp, sp
        push ax
        mov ax, [bp+2]
        mov [bp+10], ax
        pop ax
        pop bp
        add sp, 4
        iret
.chain: jmp far [cs:prev]

; ---- data -----------------------------------------------------------------------------------------------------
s_usage db 'usage: BATTERY X: [Y:] [/T]', 13, 10, '$'
s_c     db ' c=', 0
s_ax    db ' ax=', 0
s_cx    db ' cx=', 0
s_dx    db ' dx=', 0
s_bx    db ' bx=', 0
s_dl    db ' dl=', 0
s_in    db ' in=', 0
s_fn    db ' fn=', 0
s_mode  db ' mode=', 0
s_to    db ' > "', 0
s_bar   db ' |', 0
s_sz    db ' sz=', 0
s_at    db ' at=', 0
s_none  db ' none ', 0
s_label db '<label>', 0
s_lb    db ' {', 0
s_rb    db ' }', 0
s_nx    db ' next-err=', 0
s_len   db ' namelen=', 0
s_cwd   db ' cwd=', 0
s_rs    db ' rs=', 0
s_tr    db '    > ', 0
s_w     db ' w=', 0
s_act   db ' act/att/mod=', 0
s_sa    db ' sa=', 0
s_bxin  db ' bx=', 0
s_cxin  db ' cx=', 0
s_res   db ' ->', 0
s_sda   db ' sda2DD=', 0
s_tmpdir db '\DT\', 0
s_tmpbad db 'MISSING\', 0
pattern db '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'
        times 128 db 'F'

        align 16
prev    dd 0
prev24  dd 0
sda     dd 0
drv     db 0
other   db 'A'
n_other db 'A:\DT\R9.TXT', 0
armed   db 0
tracing db 0
show_ax db 0
        align 2
seq     dw 0
lbl     dw 0
lname   dw 0
lname2  dw 0
h       dw 0FFFFh
h2      dw 0FFFFh
r_ax    dw 0
r_bx    dw 0
r_cx    dw 0
r_dx    dw 0
r_fl    dw 0
cur     dw 0
tptr    dw trace
optr    dw obuf
rdbuf   times 16 db 0
tmpname times 80 db 0
tnbuf   times 132 db 0
fcb     times 40 db 0
xfcb    times 48 db 0
dta     times 128 db 0
sdta    times 128 db 0
fdta    times 140 db 0
obuf    times 1400 db 0
obuf_end:
        times 16 db 0
trace   times RECSZ * NREC db 0
trace_end:
