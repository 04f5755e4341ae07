; RES.COM: runs one menu entry and brings the menu back. Started by the
; menu's ZBTMP.BAT as "RES [-p ]D:\DIR\FILE.EXT [params]", it keeps only
; its first 1,280 bytes, goes to the program's drive and directory, runs
; a batch file through C:\COMMAND.COM /C and anything else directly,
; waits for a key when asked, and queues "ZB.BAT" and Enter in the BIOS
; keyboard buffer so that the command interpreter starts the menu again.
;
; A DOS .COM image (nasm -f bin). Uses only documented services: INT 21h
; functions 09h, 0Eh, 19h, 3Bh, 4Ah, 4B00h, 4Ch and INT 16h function 00h,
; so it runs unchanged on any DOS 3.3 or later. Allocates nothing: its
; variables and stack lie inside the 80 paragraphs it keeps, and the
; command text is read where DOS put it, in the prefix.

        cpu     8086
        org     100h

KEEP_PARAGRAPHS equ 80                  ; 1,280 bytes from the prefix on
KEEP_BYTES      equ KEEP_PARAGRAPHS * 16
STACK_BYTES     equ 256                 ; DOS calls and the BIOS key wait run on it

TAIL_LENGTH     equ 80h                 ; prefix: length byte of the command tail
TAIL_TEXT       equ 81h                 ; prefix: the tail, ended by a carriage return
TAIL_MAX        equ 126                 ; the most a tail carries before its carriage return

CR              equ 0Dh
LF              equ 0Ah

BIOS_DATA       equ 40h
KBD_HEAD        equ 1Ah                 ; head and tail pointer, then the key words

DOS_NOT_FOUND   equ 2                   ; exec error: no such file

start:
        ; 1. Keep 80 paragraphs. The stack moves inside them first, because
        ; DOS put it at the top of the 64 KiB that is about to be given back.
        mov     sp, stack_top
        cld
        mov     ah, 4Ah                 ; ES = the prefix, as DOS starts a .COM
        mov     bx, KEEP_PARAGRAPHS
        int     21h

        ; 2. No command tail at all: improper use.
        mov     cl, [TAIL_LENGTH]
        xor     ch, ch
        test    cx, cx
        jz      improper_use
        cmp     cx, TAIL_MAX
        jbe     tail_fits
        mov     cx, TAIL_MAX
tail_fits:
        mov     bx, TAIL_TEXT
        add     bx, cx                  ; BX: just past the tail

        ; 3. "-p" right after the first space sets the pause flag.
        mov     si, TAIL_TEXT + 1
        cmp     word [TAIL_TEXT + 1], 'p' << 8 | '-'
        jne     text_found
        mov     byte [pause_flag], 1
        mov     si, TAIL_TEXT + 4
text_found:
        mov     [command_text], si

        ; The command text stays where DOS put it, in the prefix, which
        ; holds the longest tail there is. It ends at the carriage return,
        ; or at the end of the tail, whichever comes first; a zero takes
        ; that place, so the text is also the program's name for exec.
        mov     di, si
find_text_end:
        cmp     di, bx
        jae     text_end_found
        cmp     byte [di], CR
        je      text_end_found
        inc     di
        jmp     find_text_end
text_end_found:
        mov     byte [di], 0
        mov     [text_end], di

        ; 4. Select the drive of the first character, then read the current
        ; drive back: selecting reports no failure of its own.
        mov     si, [command_text]
        mov     dl, [si]
        cmp     dl, 'a'
        jb      drive_letter
        cmp     dl, 'z'
        ja      drive_letter
        sub     dl, 'a' - 'A'
drive_letter:
        sub     dl, 'A'
        cmp     dl, 'Z' - 'A'
        ja      invalid_drive           ; no letter (below "A" wraps round too)
        mov     ah, 0Eh
        int     21h
        mov     ah, 19h
        int     21h
        cmp     al, dl
        jne     invalid_drive

        ; 5. Change to the text before the last backslash.
        mov     di, [text_end]
        mov     cx, di
        sub     cx, [command_text]
        jz      invalid_path
        dec     di
        mov     al, '\'
        std
        repne   scasb
        cld
        jne     invalid_path            ; no backslash: there is no directory part
        inc     di                      ; DI: the last backslash
        mov     [last_backslash], di
        mov     byte [di], 0
        mov     dx, [command_text]
        mov     ah, 3Bh
        int     21h
        mov     byte [di], '\'
        jc      invalid_path

        ; 6. The first "." of the whole text decides what kind of entry it is.
        mov     di, [command_text]
        mov     cx, [text_end]
        sub     cx, di
        mov     al, '.'
        repne   scasb
        jne     cannot_shell_exit       ; none at all
        mov     al, [di]
        and     al, 0DFh                ; upper case
        cmp     al, 'B'
        jne     direct_program

        ; 7. A batch file: " /C " and the text after the last backslash
        ; go to the command interpreter. The new tail is built over the old
        ; one in the prefix: the name moves down (it starts at 85h or later,
        ; after at least a space and "D:\"), so it is never overwritten
        ; before it is moved, and it ends by FFh as the old tail did.
        mov     si, [last_backslash]
        inc     si
        mov     di, TAIL_TEXT
        mov     ax, '/' << 8 | ' '
        stosw
        mov     ax, ' ' << 8 | 'C'
        stosw
        mov     cx, [text_end]
        sub     cx, si
        rep     movsb
        mov     byte [di], CR
        mov     ax, di
        sub     ax, TAIL_TEXT
        mov     [TAIL_LENGTH], al
        mov     word [exec_tail], TAIL_LENGTH
        mov     dx, command_interpreter
        jmp     run_program

        ; 8. Anything else runs by the whole text, with an empty tail.
direct_program:
        mov     dx, [command_text]

        ; 9. Load and run, inheriting the environment, without FCBs.
        ; DOS keeps none of the registers, the stack included.
run_program:
        mov     [exec_tail + 2], cs
        mov     [saved_sp], sp
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        mov     bx, cs
        cli
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        cld

        ; 10. A failed load ends here; a run with the switch waits for a key.
        jnc     program_ran
        cmp     ax, DOS_NOT_FOUND
        jne     cannot_shell_exit
        mov     dx, msg_not_found
        jmp     message_key_exit
program_ran:
        cmp     byte [pause_flag], 0
        je      queue_menu
        mov     dx, msg_return
        call    print_and_wait
        jmp     queue_menu

improper_use:
        mov     dx, msg_improper
        call    print
        jmp     exit_one

invalid_drive:
        mov     dx, msg_invalid_drive
        jmp     prompt_and_queue
invalid_path:
        mov     dx, msg_invalid_path
prompt_and_queue:
        call    print
        mov     dx, msg_return
        call    print_and_wait
        jmp     queue_menu

cannot_shell_exit:
        mov     dx, msg_cannot_shell
message_key_exit:
        call    print_and_wait
exit_one:
        mov     ax, 4C01h
        int     21h

        ; 11. Queue "ZB.BAT" and Enter, with interrupts off: the keyboard
        ; interrupt moves the same head and tail.
queue_menu:
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     di, KBD_HEAD
        mov     si, key_queue
        mov     cx, KEY_QUEUE_BYTES / 2
        cli
        rep     movsw
        sti
        mov     ax, 4C00h
        int     21h

; Writes the "$"-ended text at DX, then waits for a key and throws it away.
print_and_wait:
        call    print
        xor     ah, ah
        int     16h
        ret

; Writes the "$"-ended text at DX.
print:
        mov     ah, 09h
        int     21h
        ret

; ---------------------------------------------------------------- data

; The BIOS keyboard buffer from its head pointer on: head 1Eh, tail 2Ch,
; then seven key words, character and scan byte.
key_queue:
        dw      1Eh, 2Ch
        db      'Z', 1Eh, 'B', 30h, '.', 34h, 'B', 30h
        db      'A', 1Eh, 'T', 14h, CR, 1Ch
KEY_QUEUE_BYTES equ $ - key_queue

command_interpreter:
        db      'C:\COMMAND.COM', 0
empty_tail:
        db      0, CR

; Exec's parameter block: environment 0 (the runner's own), the command
; tail (its segment filled in at run time), both FCB pointers FFFF:FFFF.
exec_block:
        dw      0
exec_tail:
        dw      empty_tail, 0
        dw      0FFFFh, 0FFFFh
        dw      0FFFFh, 0FFFFh

msg_improper:
        db      CR, LF, 'Z.B.Menu RES.COM V1.0  Program runner of Z.B.Menu'
        db      CR, LF, 'Improper RES.COM use, RES.COM Aborting Immediately!', CR, LF, '$'
msg_invalid_drive:
        db      CR, LF, 'Invalid Drive!$'
msg_invalid_path:
        db      CR, LF, 'Invalid Path!$'
msg_return:
        db      CR, LF, 'Press any key to return to Z.B.Menu ...', CR, LF, '$'
msg_not_found:
        db      CR, LF, "  Couldn't Find Specified File!  Press a key.", CR, LF, CR, LF, '$'
msg_cannot_shell:
        db      CR, LF, "  Couldn't Shell!  Press a key.", CR, LF, CR, LF, '$'

pause_flag:
        db      0

image_end:

; ---------------------------------------------------------------- uninitialised, past the file

        absolute 100h + (image_end - start)
saved_sp:       resw 1
text_end:       resw 1                  ; the zero after the command text
last_backslash: resw 1
command_text:   resw 1                  ; where the command text starts in the prefix
        alignb  2
stack_bottom:   resb STACK_BYTES
stack_top:

%if stack_top > KEEP_BYTES
  %error "RES.COM's code, data and stack do not fit in the 80 paragraphs it keeps"
%endif
