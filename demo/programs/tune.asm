; TUNE.COM: plays a short tune on the PC speaker. Timer channel 2 gives
; the pitch (43h mode, 42h divisor), port 61h gates it to the speaker, and
; the BIOS tick count through INT 1Ah times each note, so the tune keeps
; its pace on any machine speed. The speaker is always left off.
; Uses INT 21h 09h, 4Ch and INT 1Ah 00h; allocates nothing.

        cpu     8086
        org     100h

PIT_CHANNEL2    equ 42h
PIT_COMMAND     equ 43h
SPEAKER_PORT    equ 61h                 ; bit 0: timer 2 gate, bit 1: speaker data
SPEAKER_ON      equ 03h
CHANNEL2_SQUARE equ 0B6h                ; channel 2, low then high byte, mode 3
PIT_HZ          equ 1193182

%define NOTE(hz) (PIT_HZ / hz)

start:
        mov     dx, playing
        mov     ah, 09h
        int     21h
        mov     al, CHANNEL2_SQUARE
        out     PIT_COMMAND, al
        mov     si, tune
next_note:
        lodsw                           ; divisor, 0 ends the tune
        or      ax, ax
        jz      finished
        out     PIT_CHANNEL2, al
        mov     al, ah
        out     PIT_CHANNEL2, al
        in      al, SPEAKER_PORT
        or      al, SPEAKER_ON
        out     SPEAKER_PORT, al
        lodsb                           ; length in ticks of 55 ms
        call    wait_ticks
        ; A tick of silence between notes, so repeated notes are heard apart.
        in      al, SPEAKER_PORT
        and     al, ~SPEAKER_ON & 0FFh
        out     SPEAKER_PORT, al
        mov     al, 1
        call    wait_ticks
        jmp     next_note

finished:
        in      al, SPEAKER_PORT
        and     al, ~SPEAKER_ON & 0FFh
        out     SPEAKER_PORT, al
        mov     dx, done_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; Waits AL ticks. Only the low word of the count is compared, as a
; difference, so midnight and the word's wrap do not matter.
wait_ticks:
        xor     ah, ah
        mov     bx, ax
        xor     ah, ah
        int     1Ah
        mov     di, dx
.poll:  xor     ah, ah
        int     1Ah
        sub     dx, di
        cmp     dx, bx
        jb      .poll
        ret

playing   db    'Playing a short tune on the PC speaker...', 13, 10, '$'
done_text db    'Done.', 13, 10, '$'

; Divisor word, then length in ticks.
tune:
        dw      NOTE(523)
        db      4
        dw      NOTE(523)
        db      4
        dw      NOTE(784)
        db      4
        dw      NOTE(784)
        db      4
        dw      NOTE(880)
        db      4
        dw      NOTE(880)
        db      4
        dw      NOTE(784)
        db      8
        dw      NOTE(698)
        db      4
        dw      NOTE(698)
        db      4
        dw      NOTE(659)
        db      4
        dw      NOTE(659)
        db      4
        dw      NOTE(587)
        db      4
        dw      NOTE(587)
        db      4
        dw      NOTE(523)
        db      8
        dw      0
