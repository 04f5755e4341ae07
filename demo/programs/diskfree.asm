; DISKFREE.COM: this DOS has no free-space call, so the program says so and
; lists what it can see instead: the files of the current folder with their
; sizes and the total they use. Uses INT 21h 02h, 09h, 1Ah, 4Eh, 4Fh, 4Ch
; and INT 16h 00h. Allocates nothing: the DTA lies inside the image.

        cpu     8086
        org     100h

DTA_SIZE        equ 1Ah                 ; found file: size, a double word
DTA_NAME        equ 1Eh                 ; found file: ASCIIZ name, at most 13 bytes
NAME_COLUMN     equ 14                  ; sizes line up after the longest 8.3 name

start:
        mov     dx, heading
        mov     ah, 09h
        int     21h
        mov     dx, dta
        mov     ah, 1Ah
        int     21h
        mov     dx, pattern
        xor     cx, cx                  ; plain files only
        mov     ah, 4Eh
        int     21h
        jc      done
found:
        inc     word [count]
        mov     si, dta + DTA_NAME
        xor     bx, bx
.name:  mov     dl, [si]
        or      dl, dl
        jz      .pad
        mov     ah, 02h
        int     21h
        inc     si
        inc     bx
        jmp     .name
.pad:   mov     dl, ' '
        mov     ah, 02h
        int     21h
        inc     bx
        cmp     bx, NAME_COLUMN
        jb      .pad
        mov     ax, [dta + DTA_SIZE]
        mov     dx, [dta + DTA_SIZE + 2]
        add     [total], ax
        adc     [total + 2], dx
        call    print_number
        mov     dx, bytes_line
        mov     ah, 09h
        int     21h
        mov     ah, 4Fh
        int     21h
        jnc     found
done:
        mov     dx, blank_line
        mov     ah, 09h
        int     21h
        mov     ax, [count]
        xor     dx, dx
        call    print_number
        mov     dx, files_text
        mov     ah, 09h
        int     21h
        mov     ax, [total]
        mov     dx, [total + 2]
        call    print_number
        mov     dx, total_text
        mov     ah, 09h
        int     21h
        xor     ah, ah
        int     16h
        mov     ax, 4C00h
        int     21h

; Prints DX:AX in decimal. The 32-bit value is divided in two 16-bit steps,
; high word first, so no quotient overflows DIV.
print_number:
        mov     bx, 10
        xor     cx, cx
.divide:
        push    ax
        mov     ax, dx
        xor     dx, dx
        div     bx
        mov     di, ax                  ; high word of the quotient
        pop     ax
        div     bx                      ; remainder of the high word : low word
        push    dx
        inc     cx
        mov     dx, di
        mov     si, ax
        or      si, dx
        jnz     .divide
.print: pop     dx
        add     dl, '0'
        mov     ah, 02h
        int     21h
        loop    .print
        ret

heading     db  'This DOS cannot tell the free space of a drive.', 13, 10
            db  'These are the files of this folder and the bytes they use:', 13, 10, 13, 10, '$'
pattern     db  '*.*', 0
bytes_line  db  ' bytes', 13, 10, '$'
blank_line  db  13, 10, '$'
files_text  db  ' files, $'
total_text  db  ' bytes in all.', 13, 10, 'Press a key to go back.$'
count       dw  0
total       dd  0
dta         times 43 db 0
