; DICE.COM: rolls two dice and shows them; a key rolls again, Escape ends.
; The BIOS tick count at each roll feeds a small linear congruential
; generator, so rolls differ from run to run. Uses INT 21h 02h, 09h, 4Ch,
; INT 16h 00h and INT 1Ah 00h; allocates nothing.

        cpu     8086
        org     100h

ESCAPE          equ 1Bh
LCG_MULTIPLIER  equ 25173
LCG_INCREMENT   equ 13849

start:
        mov     dx, intro
        mov     ah, 09h
        int     21h
roll:
        xor     ah, ah
        int     1Ah
        add     [seed], dx
        call    die
        mov     [first], al
        call    die
        mov     [second], al
        mov     dx, rolled
        mov     ah, 09h
        int     21h
        mov     dl, [first]
        call    show_die
        mov     dx, and_text
        mov     ah, 09h
        int     21h
        mov     dl, [second]
        call    show_die
        mov     dx, total_text
        mov     ah, 09h
        int     21h
        mov     al, [first]
        add     al, [second]
        aam                             ; AH = tens, AL = units of 2..12
        mov     bx, ax
        or      bh, bh
        jz      .units
        mov     dl, bh
        add     dl, '0'
        mov     ah, 02h
        int     21h
.units: mov     dl, bl
        add     dl, '0'
        mov     ah, 02h
        int     21h
        mov     dx, again
        mov     ah, 09h
        int     21h
        xor     ah, ah
        int     16h
        cmp     al, ESCAPE
        jne     roll
        mov     ax, 4C00h
        int     21h

; AL = a die's face, 1 to 6, from the generator's high byte, whose bits
; repeat far less often than the low ones.
die:
        mov     ax, [seed]
        mov     bx, LCG_MULTIPLIER
        mul     bx
        add     ax, LCG_INCREMENT
        mov     [seed], ax
        mov     al, ah
        xor     ah, ah
        mov     bl, 6
        div     bl
        mov     al, ah
        inc     al
        ret

; Shows face DL as "[n]".
show_die:
        push    dx
        mov     dl, '['
        mov     ah, 02h
        int     21h
        pop     dx
        add     dl, '0'
        int     21h
        mov     dl, ']'
        int     21h
        ret

intro      db   'Two dice. Any key rolls again, Escape stops.', 13, 10, '$'
rolled     db   'You rolled $'
and_text   db   ' and $'
total_text db   ', $'
again      db   ' in all.', 13, 10, '$'
seed       dw   1
first      db   0
second     db   0
