; COLOURS.COM: shows the 256 colours of the graphics mode as a 16 x 16
; chart, waits for a key and goes back to the text mode. Writes the
; picture straight into the display memory at A000h, as the mode's
; programs do. Uses INT 10h 00h, INT 16h 00h and INT 21h 4Ch.

        cpu     8086
        org     100h

VIDEO_SEGMENT   equ 0A000h
SCREEN_WIDTH    equ 320
CELL_WIDTH      equ 20                  ; 16 cells fill the 320 pixels of a line
CELL_HEIGHT     equ 12                  ; 16 cells fill 192 of the 200 lines
GAP             equ 1                   ; a black pixel parts the cells

start:
        mov     ax, 0013h
        int     10h
        mov     ax, VIDEO_SEGMENT
        mov     es, ax
        xor     di, di
        cld
        xor     bl, bl                  ; colour of the row's first cell
.row:   mov     bh, CELL_HEIGHT - GAP   ; lines of colour in this row of cells
.line:  mov     al, bl
        mov     dx, 16
.cell:  mov     cx, CELL_WIDTH - GAP
        rep     stosb
        mov     byte [es:di], 0
        inc     di
        inc     al
        dec     dx
        jnz     .cell
        dec     bh
        jnz     .line
        add     di, SCREEN_WIDTH * GAP  ; the black line under the row
        add     bl, 16
        jnz     .row
        xor     ah, ah
        int     16h
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h
