; HELLO.COM: the demo's first guest program. Greets, waits for a key and
; ends with code 0, so the menu has something small to launch and return
; from. Uses INT 21h 09h and 4Ch and INT 16h 00h; allocates nothing.

        cpu     8086
        org     100h

start:
        mov     dx, greeting
        mov     ah, 09h
        int     21h
        xor     ah, ah                  ; wait for a key; which one does not matter
        int     16h
        mov     dx, newline
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

greeting db      'Hello, world!', 13, 10
         db      'This greeting comes from a small program on the virtual PC.', 13, 10
         db      'Press a key to go back to the menu.$'
newline  db      13, 10, '$'
