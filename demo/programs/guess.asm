; GUESS.COM: a number from 1 to 9, taken from the BIOS tick count, to be
; guessed with the digit keys; Escape gives up. Uses INT 21h 02h, 09h, 4Ch,
; INT 16h 00h and INT 1Ah 00h; allocates nothing.

        cpu     8086
        org     100h

ESCAPE          equ 1Bh

start:
        xor     ah, ah
        int     1Ah
        mov     ax, dx
        xor     dx, dx
        mov     bx, 9
        div     bx
        add     dl, '1'                 ; kept as its digit key
        mov     [secret], dl
        mov     dx, intro
        mov     ah, 09h
        int     21h
ask:
        mov     dx, prompt
        mov     ah, 09h
        int     21h
.key:   xor     ah, ah
        int     16h
        cmp     al, ESCAPE
        je      give_up
        cmp     al, '1'
        jb      .key
        cmp     al, '9'
        ja      .key
        inc     byte [tries]
        mov     bl, al
        mov     dl, al
        mov     ah, 02h
        int     21h
        mov     dx, too_low
        cmp     bl, [secret]
        jb      .say
        mov     dx, too_high
        ja      .say
        jmp     right
.say:   mov     ah, 09h
        int     21h
        jmp     ask

right:
        mov     dx, right_text
        mov     ah, 09h
        int     21h
        mov     dl, [tries]
        add     dl, '0'                 ; nine guesses at most: each digit is tried once or more
        cmp     dl, '9'
        jbe     .digit
        mov     dl, '+'
.digit: mov     ah, 02h
        int     21h
        mov     dx, tries_text
        mov     ah, 09h
        int     21h
        jmp     wait_end

give_up:
        mov     dx, gave_up
        mov     ah, 09h
        int     21h
        mov     dl, [secret]
        mov     ah, 02h
        int     21h
        mov     dx, full_stop
        mov     ah, 09h
        int     21h
wait_end:
        mov     dx, press_key
        mov     ah, 09h
        int     21h
        xor     ah, ah
        int     16h
        mov     ax, 4C00h
        int     21h

intro      db   'I am thinking of a number from 1 to 9. Escape gives up.', 13, 10, '$'
prompt     db   'Your guess: $'
too_low    db   ' - too low.', 13, 10, '$'
too_high   db   ' - too high.', 13, 10, '$'
right_text db   ' - right! Guesses: $'
tries_text db   13, 10, '$'
gave_up    db   13, 10, 'It was $'
full_stop  db   '.', 13, 10, '$'
press_key  db   'Press a key to go back.$'
secret     db   0
tries      db   0
