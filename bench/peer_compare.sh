#!/usr/bin/env bash
# Runs the same small guest programs on this system's virtual PC (headless,
# and in the window on the X display in DISPLAY, or on an Xvfb of its own) and, where
# it is installed (Debian's dosbox, with cycles=max), on DOSBox, and prints
# the cost of one piece of work in each: a 64,000-byte screen fill with
# REP STOSB, the same fill as a loop of single stores, a full-screen fill
# of mode 12h through the graphics controller (write mode 0, all four
# planes, REP STOSB over 38,400 bytes), a mode X frame (the hidden page of
# 320 x 240 cleared over all planes, then shown by the start address), a
# banked fill of the VESA mode 101h (640 x 480 in 256 colours: each of its
# five banks chosen through the far-call window function, then REP STOSB), a
# prime sieve (a CPU-bound loop of compares, stores and branches), an XMS
# move of 1 MiB from one extended memory block to another, and a
# trivial .COM started from a batch file. Each program repeats its work N times; the
# time of a run that does it 0 times is taken off, so start-up does not
# count. Then two whole programs: a CPU-bound loop that looks at the
# keyboard (INT 16h AH=01h) after each 65,535 iterations, 300 times, in
# seconds; and a game's frame loop (a look at the keyboard, a frame's work,
# the wait for the next retrace) for 140 frames, in frames a second.
#
#   bench/peer_compare.sh [BUILD_DIR] [N]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
N="${2:-500}"
ZBMENU="$BUILD/zbmenu"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# work.asm: the body repeated BX times, after the set-up (mode 13h by default).
program() {   # name repeats body [set-up]
    cat > "$WORK/$1.asm" <<EOF
org 100h
${4:-    mov ax, 13h
    int 10h}
    mov bx, $2
    or bx, bx
    jz done
again:
$3
    dec bx
    jnz again
done:
    mov ax, 4C00h
    int 21h
EOF
    nasm -f bin -o "$WORK/$1.COM" "$WORK/$1.asm"
}
FILL='    mov ax, 0A000h
    mov es, ax
    xor di, di
    mov cx, 64000
    mov al, bl
    rep stosb'
STORES='    mov ax, 0A000h
    mov es, ax
    xor di, di
    mov cx, 64000
    mov al, bl
store: mov [es:di], al
    inc di
    loop store'
PLANAR_SETUP='    mov ax, 12h
    int 10h'
PLANAR_FILL='    mov ax, 0A000h
    mov es, ax
    xor di, di
    mov cx, 38400
    mov al, bl
    rep stosb'
# Mode X as its set-up programs make it: 320 x 240, unchained, two pages.
MODEX_SETUP='    mov ax, 13h
    int 10h
    mov dx, 3C4h
    mov ax, 0604h
    out dx, ax
    mov ax, 0F02h
    out dx, ax
    mov dx, 3D4h
    mov ax, 0014h
    out dx, ax
    mov ax, 0E317h
    out dx, ax
    mov ax, 2C11h
    out dx, ax
    mov ax, 0D06h
    out dx, ax
    mov ax, 3E07h
    out dx, ax
    mov ax, 0EA10h
    out dx, ax
    mov ax, 0AC11h
    out dx, ax
    mov ax, 0DF12h
    out dx, ax
    mov ax, 0E715h
    out dx, ax
    mov ax, 0616h
    out dx, ax'
# One frame: the page not shown (19,200 addresses at 0 or 4B00h by BX's
# low bit) cleared, then made the one shown.
MODEX_FLIP='    mov ax, 0A000h
    mov es, ax
    mov di, bx
    and di, 1
    imul di, di, 19200
    push di
    mov cx, 19200
    mov al, bl
    rep stosb
    pop di
    mov dx, 3D4h
    mov al, 0Ch
    mov ah, 0
    or di, di
    jz high
    mov ah, 4Bh
high:
    out dx, ax
    mov ax, 000Dh
    out dx, ax'
# A CPU-bound program: the sieve of Eratosthenes over 64,000 flags in the
# segment past the program's own, then the primes counted.
SIEVE='    push bx
    mov ax, cs
    add ax, 1000h
    mov es, ax
    xor di, di
    mov cx, 32000
    mov ax, 0101h
    rep stosw
    mov si, 2
outer:
    cmp byte [es:si], 0
    je next
    mov ax, si
    mul si
    mov di, ax
mark:
    mov byte [es:di], 0
    add di, si
    jc next
    cmp di, 64000
    jb mark
next:
    inc si
    cmp si, 253
    jbe outer
    xor di, di
    xor dx, dx
count:
    cmp byte [es:di], 0
    je skip
    inc dx
skip:
    inc di
    cmp di, 64000
    jb count
    pop bx'
# The poll loop and the game's frames, whole programs.
cat > "$WORK/POLL.asm" <<'EOF'
org 100h
    mov bx, 300
outer:
    mov cx, 65535
inner:
    loop inner
    mov ah, 1
    int 16h
    dec bx
    jnz outer
    mov ax, 4C00h
    int 21h
EOF
cat > "$WORK/FRAMES.asm" <<'EOF'
org 100h
    mov bx, 140
frame:
    mov ah, 1
    int 16h
    mov cx, 20000
work: loop work
    mov dx, 3DAh
inside: in al, dx
    test al, 8
    jnz inside
outside: in al, dx
    test al, 8
    jz outside
    dec bx
    jnz frame
    mov ax, 4C00h
    int 21h
EOF
nasm -f bin -o "$WORK/POLL.COM" "$WORK/POLL.asm"
nasm -f bin -o "$WORK/FRAMES.COM" "$WORK/FRAMES.asm"
printf '\xb8\x00\x4c\xcd\x21' > "$WORK/NOTHING.COM"
# Two blocks of 1 MiB from the XMS driver; the move block at mv names them.
XMS_SETUP='    mov ax, 4310h
    int 2Fh
    mov [xms], bx
    mov [xms+2], es
    push cs
    pop es
    mov ah, 9
    mov dx, 1024
    call far [xms]
    mov [mv+4], dx
    mov ah, 9
    mov dx, 1024
    call far [xms]
    mov [mv+10], dx
    jmp ready
xms: dd 0
mv: dd 100000h
    dw 0
    dd 0
    dw 0
    dd 0
ready:'
# BL carries the driver's status: the repeat count is kept round the call.
XMS_MOVE='    push bx
    mov si, mv
    mov ah, 0Bh
    call far [xms]
    pop bx'
program XMS0 0 "$XMS_MOVE" "$XMS_SETUP"
program XMSN "$N" "$XMS_MOVE" "$XMS_SETUP"
program FILL0 0 "$FILL"
program FILLN "$N" "$FILL"
program STORE0 0 "$STORES"
program STOREN "$N" "$STORES"
program PLANAR0 0 "$PLANAR_FILL" "$PLANAR_SETUP"
program PLANARN "$N" "$PLANAR_FILL" "$PLANAR_SETUP"
program MODEX0 0 "$MODEX_FLIP" "$MODEX_SETUP"
program MODEXN "$N" "$MODEX_FLIP" "$MODEX_SETUP"
VESA_SETUP='    mov ax, 4F01h
    mov cx, 101h
    mov di, 0F000h
    int 10h
    mov ax, [0F00Ch]
    mov [winfunc], ax
    mov ax, [0F00Eh]
    mov [winfunc + 2], ax
    mov ax, 4F02h
    mov bx, 101h
    int 10h
    jmp vsetdone
winfunc: dd 0
vsetdone:'
VESA_FILL='    push bx
    mov bp, bx
    mov ax, 0A000h
    mov es, ax
    xor si, si
vbank:
    xor bx, bx
    mov dx, si
    call far [winfunc]
    mov ax, bp
    xor di, di
    mov cx, 0FFFFh
    cmp si, 4
    jb vfull
    mov cx, 640 * 480 - 4 * 65536
    rep stosb
    jmp vnext
vfull:
    rep stosb
    stosb
vnext:
    inc si
    cmp si, 5
    jb vbank
    pop bx'
program VESA0 0 "$VESA_FILL" "$VESA_SETUP"
program VESAN "$N" "$VESA_FILL" "$VESA_SETUP"
program SIEVE0 0 "$SIEVE"
program SIEVEN "$N" "$SIEVE"
printf '\xb8\x00\x4c\xcd\x21' > "$WORK/QUICK.COM"   # mov ax,4C00h / int 21h
{
    printf '@ECHO OFF\r\n'
    for ((i = 0; i < N; ++i)); do printf 'QUICK\r\n'; done
} > "$WORK/QUICKN.BAT"
printf '@ECHO OFF\r\n' > "$WORK/QUICK0.BAT"
# DOSBox drops its remaining -c commands once a batch file runs, so its
# copies end the emulator themselves.
for b in QUICK0 QUICKN; do { cat "$WORK/$b.BAT"; printf 'EXIT\r\n'; } > "$WORK/${b/QUICK/DBQ}.BAT"; done
echo idle > "$WORK/idle.txt"
# A program that polls is parked at its polls headless; the wait lets it
# run to its end, where the session ends.
echo 'wait 600s' > "$WORK/wait.txt"
cat > "$WORK/dosbox.conf" <<'EOF'
[sdl]
output=surface
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
EOF

seconds() {   # command...: wall seconds of one run, best of three
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        local d=$(( t1 - t0 ))
        [[ -z "$best" || $d -lt $best ]] && best=$d
    done
    echo "$best"
}
ours() { "$ZBMENU" --headless --audio-out /dev/null --drive "C=$WORK" --run "$1" --script "$WORK/wait.txt"; }
window() { "$ZBMENU" --audio none --drive "C=$WORK" --run "$1"; }
dosbox_run() {
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf "$WORK/dosbox.conf" \
        -c "mount c $WORK" -c "c:" -c "$1" -c exit
}
per_op() {   # runner zero many: milliseconds of one piece of work
    local z m
    z=$(seconds "$1" "$2")
    m=$(seconds "$1" "$3")
    awk -v z="$z" -v m="$m" -v n="$N" 'BEGIN { printf "%.3f", (m - z) / n / 1e6 }'
}

whole() {   # runner program: seconds of the program, start-up (a program that does nothing) taken off
    local z m
    z=$(seconds "$1" NOTHING.COM)
    m=$(seconds "$1" "$2")
    awk -v z="$z" -v m="$m" 'BEGIN { printf "%.3f", (m - z) / 1e9 }'
}
fps() {   # runner: frames a second of the 140 frames, start-up taken off
    local z m
    z=$(seconds "$1" NOTHING.COM)
    m=$(seconds "$1" FRAMES.COM)
    awk -v z="$z" -v m="$m" 'BEGIN { printf "%.1f", 140 / ((m - z) / 1e9) }'
}

have_dosbox=0
command -v dosbox >/dev/null && have_dosbox=1
if [[ -z "${DISPLAY:-}" ]]; then
    for ((d = 90; d < 120; ++d)); do [[ -e /tmp/.X11-unix/X$d ]] || break; done
    Xvfb ":$d" -screen 0 1920x1080x24 >/dev/null 2>&1 &
    XVFB=$!
    trap 'kill $XVFB; rm -rf "$WORK"' EXIT
    export DISPLAY=":$d"
    sleep 1
fi
printf '%-34s %12s %12s %12s\n' "whole program" "headless" "window" "DOSBox"
poll_dosbox="-"
frames_dosbox="-"
if ((have_dosbox)); then
    poll_dosbox=$(whole dosbox_run POLL.COM)
    frames_dosbox=$(fps dosbox_run)
fi
printf '%-34s %12s %12s %12s\n' "poll loop, 300 x 65,535 (s)" "$(whole ours POLL.COM)" "$(whole window POLL.COM)" \
    "$poll_dosbox"
printf '%-34s %12s %12s %12s\n' "game frames, a second" "-" "$(fps window)" "$frames_dosbox"
echo
printf '%-34s %12s %12s %12s\n' "one piece of work (ms)" "headless" "window" "DOSBox"
for row in "screen fill, REP STOSB:FILL0.COM:FILLN.COM" \
           "screen fill, single stores:STORE0.COM:STOREN.COM" \
           "mode 12h fill through the planes:PLANAR0.COM:PLANARN.COM" \
           "mode X frame, clear and flip:MODEX0.COM:MODEXN.COM" \
           "VESA 101h banked fill, far call:VESA0.COM:VESAN.COM" \
           "prime sieve of 64,000, CPU-bound:SIEVE0.COM:SIEVEN.COM" \
           "XMS move of 1 MiB, block to block:XMS0.COM:XMSN.COM" \
           "trivial .COM from a batch file:COMMAND.COM /C QUICK0.BAT:COMMAND.COM /C QUICKN.BAT"; do
    IFS=: read -r label zero many <<<"$row"
    a=$(per_op ours "$zero" "$many")
    w="-"
    [[ $zero == COMMAND.COM* ]] || w=$(per_op window "$zero" "$many")
    b="-"
    if ((have_dosbox)); then
        if [[ $zero == COMMAND.COM* ]]; then
            b=$(per_op dosbox_run DBQ0.BAT DBQN.BAT)
        else
            b=$(per_op dosbox_run "$zero" "$many")
        fi
    fi
    printf '%-34s %12s %12s %12s\n' "$label" "$a" "$w" "$b"
done
