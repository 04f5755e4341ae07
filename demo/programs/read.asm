; READ.COM: shows the text file named in its command tail, one screen page
; at a time, waiting for a key between pages (Escape stops). Without a name
; it says how it is used. Uses INT 21h 02h, 09h, 3Dh, 3Fh, 3Eh, 4Ch and
; INT 16h 00h. Allocates nothing: the read buffer lies inside the image.

        cpu     8086
        org     100h

TAIL_LENGTH     equ 80h                 ; prefix: length byte of the command tail
TAIL_TEXT       equ 81h                 ; prefix: the tail, ended by a carriage return
PAGE_LINES      equ 23                  ; lines shown before the key wait, leaving room for the prompt
BUFFER_BYTES    equ 512
ESCAPE          equ 1Bh

start:
        cld
        ; The name is the tail's first word; a zero after it makes it ASCIIZ.
        mov     si, TAIL_TEXT
        mov     cl, [TAIL_LENGTH]
        xor     ch, ch
.skip:  jcxz    .none
        cmp     byte [si], ' '
        ja      .name
        inc     si
        dec     cx
        jmp     .skip
.none:  jmp     usage
.name:  mov     dx, si
.scan:  jcxz    .ended
        cmp     byte [si], ' '
        jbe     .ended
        inc     si
        dec     cx
        jmp     .scan
.ended: mov     byte [si], 0

        mov     ax, 3D00h               ; open for reading
        int     21h
        jc      not_found
        mov     [handle], ax

next_block:
        mov     ah, 3Fh
        mov     bx, [handle]
        mov     cx, BUFFER_BYTES
        mov     dx, buffer
        int     21h
        jc      finish
        or      ax, ax
        jz      finish
        mov     cx, ax
        mov     si, buffer
next_char:
        lodsb
        cmp     al, 1Ah                 ; a text file may end at Ctrl+Z
        je      finish
        mov     dl, al
        mov     ah, 02h
        int     21h
        cmp     dl, 10
        jne     .more
        inc     byte [lines]
        cmp     byte [lines], PAGE_LINES
        jb      .more
        mov     byte [lines], 0
        push    cx
        push    si
        mov     dx, more_prompt
        mov     ah, 09h
        int     21h
        xor     ah, ah
        int     16h
        pop     si
        pop     cx
        cmp     al, ESCAPE
        je      finish
.more:  loop    next_char
        jmp     next_block

finish:
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        mov     dx, end_prompt
        mov     ah, 09h
        int     21h
        xor     ah, ah
        int     16h
        mov     ax, 4C00h
        int     21h

not_found:
        mov     dx, no_file
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

usage:
        mov     dx, usage_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

usage_text  db  'READ shows a text file page by page.', 13, 10
            db  'Usage: READ filename   (for example READ README.TXT)', 13, 10, '$'
no_file     db  'READ: the file cannot be opened.', 13, 10, '$'
more_prompt db  '-- more: press a key, Escape stops --', 13, 10, '$'
end_prompt  db  13, 10, '-- end: press a key --$'
handle      dw  0
lines       db  0
buffer:
