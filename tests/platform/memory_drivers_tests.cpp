// The memory above 1 MiB as guest programs reach it: the A20 gate by each
// of its switches, INT 15h's memory calls, the XMS driver's blocks, moves,
// locks and errors, and the EMS manager's frame, maps and moves. Each guest
// is a .COM of the test's own, assembled with NASM, that leaves what it got
// as words at RESULTS in its segment and waits for a key; the test reads them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/platform/guest_support.h"

namespace {

constexpr uint16_t RESULTS = 0xE000;   // offset in the guest's segment

// What every guest begins with (the XMS entry fetched into [xms]) and ends with.
constexpr const char* PROLOGUE = R"(
        mov ax, 4310h
        int 2Fh
        mov [xms], bx
        mov [xms + 2], es
        push cs
        pop es
)";
constexpr const char* EPILOGUE = R"(
done:   xor ax, ax
        int 16h
        jmp done
xms:    dd 0
res     equ 0E000h
)";

struct MemoryRun {
    explicit MemoryRun(const std::function<void(MachineSettings&)>& fit = {}) {
        MachineSettings s = headlessSettings(drive);
        if (fit) fit(s);
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
    }
    // Runs the guest's body until it waits for its key; a guest that ended fails the test.
    void run(const std::string& body) {
        assembleCom(drive, "PROG.COM", std::string(PROLOGUE) + body + EPILOGUE);
        session->start("PROG.COM");
        user->idle();
        ASSERT_FALSE(session->ended()) << session->failure() << session->consoleOutput();
    }
    uint16_t word(int i) {
        Machine& m = session->machine();
        return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + 2 * i)));
    }
    uint32_t dword(int i) { return word(i) | uint32_t(word(i + 1)) << 16; }
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};

// ---------------------------------------------------------------- the A20 gate

struct GateCase {
    const char* name;
    const char* on;
    const char* off;
};

const GateCase GATE_CASES[] = {
    {"port 92h", "in al, 92h\nor al, 2\nout 92h, al\n", "in al, 92h\nand al, 0FDh\nout 92h, al\n"},
    {"keyboard controller output port", "mov al, 0D1h\nout 64h, al\nmov al, 0DFh\nout 60h, al\n",
     "mov al, 0D1h\nout 64h, al\nmov al, 0DDh\nout 60h, al\n"},
    {"INT 15h 2401h and 2400h", "mov ax, 2401h\nint 15h\n", "mov ax, 2400h\nint 15h\n"},
    {"XMS local enable and disable", "mov ah, 5\ncall far [cs:xms]\n", "mov ah, 6\ncall far [cs:xms]\n"},
};

// 0000:04F0 and FFFF:0500 are the same byte while the gate is off.
std::string gateGuest(const GateCase& c) {
    return std::string(R"(
        xor ax, ax
        mov ds, ax
        mov ax, 0FFFFh
        mov fs, ax
        mov byte [4F0h], 11h
        mov al, [fs:500h]
        mov [cs:res], al
        mov ax, 2402h
        int 15h
        mov [cs:res + 2], al
)") + c.on + R"(
        mov byte [fs:500h], 22h
        mov al, [4F0h]
        mov [cs:res + 4], al
        mov al, [fs:500h]
        mov [cs:res + 6], al
        mov ax, 2402h
        int 15h
        mov [cs:res + 8], al
        mov al, 0D0h
        out 64h, al
        in al, 60h
        and al, 2
        mov [cs:res + 10], al
)" + c.off + R"(
        mov al, [fs:500h]
        mov [cs:res + 12], al
        mov ax, 2402h
        int 15h
        mov [cs:res + 14], al
        push cs
        pop ds
)";
}

TEST(memory_drivers, a20GateWrapsTheMegabyteOffAndShowsTheHmaOn) {
    for (const GateCase& c : GATE_CASES) {
        SCOPED_TRACE(c.name);
        MemoryRun g;
        g.run(gateGuest(c));
        EXPECT_EQ(g.word(0) & 0xFF, 0x11) << "off at start: FFFF:0500 is 0000:04F0";
        EXPECT_EQ(g.word(1) & 0xFF, 0) << "2402h reports off";
        EXPECT_EQ(g.word(2) & 0xFF, 0x11) << "on: a write to FFFF:0500 leaves 0000:04F0";
        EXPECT_EQ(g.word(3) & 0xFF, 0x22) << "on: the HMA keeps its own byte";
        EXPECT_EQ(g.word(4) & 0xFF, 1) << "2402h reports on";
        EXPECT_EQ(g.word(5) & 0xFF, 2) << "the controller's output port shows the gate";
        EXPECT_EQ(g.word(6) & 0xFF, 0x11) << "off again: the wrap is back";
        EXPECT_EQ(g.word(7) & 0xFF, 0);
    }
}

// Code the CPU translated from the HMA's window must not outlive the gate:
// the same far call runs the HMA's code with the gate on and the low
// memory's with it off.
TEST(memory_drivers, codeInTheWindowFollowsTheGate) {
    MemoryRun g;
    g.run(R"(
        xor ax, ax
        mov ds, ax
        mov byte [4F0h], 0B8h           ; mov ax, 1111h / retf at 0000:04F0
        mov word [4F1h], 1111h
        mov byte [4F3h], 0CBh
        call 0FFFFh:0500h
        mov [cs:res], ax
        mov ax, 2401h
        int 15h
        mov ax, 0FFFFh
        mov ds, ax
        mov byte [500h], 0B8h           ; mov ax, 2222h / retf in the HMA
        mov word [501h], 2222h
        mov byte [503h], 0CBh
        call 0FFFFh:0500h
        mov [cs:res + 2], ax
        mov ax, 2400h
        int 15h
        call 0FFFFh:0500h
        mov [cs:res + 4], ax
        push cs
        pop ds
)");
    EXPECT_EQ(g.word(0), 0x1111);
    EXPECT_EQ(g.word(1), 0x2222);
    EXPECT_EQ(g.word(2), 0x1111);
}

// ---------------------------------------------------------------- INT 15h

constexpr const char* SIZES_GUEST = R"(
        mov ah, 88h
        int 15h
        mov [res], ax
        mov ax, 0E801h
        int 15h
        mov [res + 2], ax
        mov [res + 4], bx
        mov [res + 6], cx
        mov [res + 8], dx
        xor ebx, ebx
        mov di, map
        xor si, si                      ; entries read
next:   mov eax, 0E820h
        mov edx, 534D4150h
        mov ecx, 20
        int 15h
        jc finish
        cmp eax, 534D4150h
        jne finish
        inc si
        add di, 20
        test ebx, ebx
        jnz next
finish: mov [res + 10], si
        jmp done
map:    times 200 db 0
)";

struct SizeCase {
    uint16_t extendedMb;
    uint16_t e801Low, e801High;
};

TEST(memory_drivers, int15SizesFollowTheExtendedMemoryFitted) {
    const SizeCase cases[] = {{16, 15360, 16}, {64, 15360, 784}, {4, 4096, 0}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.extendedMb);
        MemoryRun g([&](MachineSettings& s) { s.extendedMb = c.extendedMb; });
        g.run(SIZES_GUEST);
        // With the XMS driver owning extended memory, 88h reports none, as
        // under HIMEM: a program that would take memory there through
        // INT 15h must not find any.
        EXPECT_EQ(g.word(0), 0);
        EXPECT_EQ(g.word(1), c.e801Low);
        EXPECT_EQ(g.word(2), c.e801High);
        EXPECT_EQ(g.word(3), c.e801Low);
        EXPECT_EQ(g.word(4), c.e801High);
        ASSERT_EQ(g.word(5), 4) << "E820h entries";
        Machine& m = g.session->machine();
        uint32_t map = 0;
        // The guest's map buffer follows the code; find it by its first entry's type.
        for (uint32_t at = linearAddress(m.dos.currentPsp, 0x100); at < linearAddress(m.dos.currentPsp, 0x400); ++at)
            if (m.read32(at) == 0 && m.read32(at + 8) == 0x9FC00 && m.read32(at + 16) == 1) map = at;
        ASSERT_NE(map, 0u);
        struct Entry { uint32_t base, length, type; };
        const Entry expected[] = {{0, 0x9FC00, 1}, {0x9FC00, 0x400, 2}, {0xE0000, 0x20000, 2},
                                  {0x100000, uint32_t(c.extendedMb) << 20, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.read32(map + 20 * i), expected[i].base) << i;
            EXPECT_EQ(m.read32(map + 20 * i + 8), expected[i].length) << i;
            EXPECT_EQ(m.read32(map + 20 * i + 16), expected[i].type) << i;
        }
    }
}

// A block moved up across the 1 MiB line and back through a GDT of the
// guest's own, with the gate off before and after.
TEST(memory_drivers, blockMoveCrossesTheMegabyteAndPutsTheGateBack) {
    MemoryRun g;
    g.run(R"(
        mov cx, 512                     ; a pattern of 1 KiB
        mov di, src
        xor ax, ax
fill:   stosw
        add ax, 0137h
        loop fill
        mov ax, cs                      ; source: src, linear
        movzx eax, ax
        shl eax, 4
        add eax, src
        mov [gdt + 12h], ax
        shr eax, 16
        mov [gdt + 14h], al
        mov word [gdt + 10h], 0FFFFh    ; both limits
        mov word [gdt + 18h], 0FFFFh
        mov dword [gdt + 1Ah], 0FFF00h  ; destination: 1 MiB less 256 bytes
        mov byte [gdt + 1Dh], 0
        mov cx, 512
        mov si, gdt
        mov ah, 87h
        int 15h
        setc [res]
        mov [res + 2], ah
        mov ax, 2402h
        int 15h
        mov [res + 4], al
        mov dword [gdt + 12h], 0FFF00h  ; and back, into dst
        mov byte [gdt + 15h], 0
        mov ax, cs
        movzx eax, ax
        shl eax, 4
        add eax, dst
        mov [gdt + 1Ah], ax
        shr eax, 16
        mov [gdt + 1Ch], al
        mov cx, 512
        mov si, gdt
        mov ah, 87h
        int 15h
        mov si, src
        mov di, dst
        mov cx, 512
        repe cmpsw
        mov [res + 6], cx
        jmp done
gdt:    times 48 db 0
src:    times 1024 db 0
dst:    times 1024 db 0
)");
    EXPECT_EQ(g.word(0) & 0xFF, 0) << "carry";
    EXPECT_EQ(g.word(1) & 0xFF, 0) << "status";
    EXPECT_EQ(g.word(2) & 0xFF, 0) << "the gate is off again after the move";
    EXPECT_EQ(g.word(3), 0) << "the block came back as it went";
    // The upper half landed above 1 MiB, the lower below it.
    Machine& m = g.session->machine();
    EXPECT_EQ(m.physical.physical[0x100000 - 0x100 + 2], 0x37) << "word 1, 0137h";
    EXPECT_EQ(m.physical.physical[0x100000], 0x80) << "word 128, 9B80h, in the HMA";
    EXPECT_EQ(m.physical.physical[0x100001], 0x9B);
    EXPECT_EQ(m.physical.physical[0], 0) << "not wrapped onto the vector table";
}

// ---------------------------------------------------------------- XMS

TEST(memory_drivers, xmsReportsItsVersionAndTheMemoryFitted) {
    for (uint16_t mb : {16, 64}) {
        SCOPED_TRACE(mb);
        MemoryRun g([&](MachineSettings& s) { s.extendedMb = mb; });
        g.run(R"(
        mov ax, 4300h
        int 2Fh
        mov [res], al
        xor ax, ax
        call far [xms]
        mov [res + 2], ax
        mov [res + 4], dx
        mov ah, 8
        call far [xms]
        mov [res + 6], ax
        mov [res + 8], dx
        mov ah, 88h
        call far [xms]
        mov [res + 10], eax
        mov [res + 14], edx
        mov [res + 18], ecx
        jmp done
)");
        uint32_t freeKb = mb * 1024u - 64;
        EXPECT_EQ(g.word(0) & 0xFF, 0x80) << "installed";
        EXPECT_EQ(g.word(1), 0x0300) << "version 3.00";
        EXPECT_EQ(g.word(2), 1) << "the HMA exists";
        EXPECT_EQ(g.word(3), std::min<uint32_t>(freeKb, 0xFFFF)) << "largest";
        EXPECT_EQ(g.word(4), std::min<uint32_t>(freeKb, 0xFFFF)) << "total";
        EXPECT_EQ(g.dword(5), freeKb);
        EXPECT_EQ(g.dword(7), freeKb);
        EXPECT_EQ(g.dword(9), 0x100000u + (uint32_t(mb) << 20) - 1) << "highest address";
    }
}

// Real memory to a block, block to block, block back to real memory; the
// second block locked, and its address read through INT 15h 87h.
TEST(memory_drivers, xmsMovesThroughTwoBlocksAndLockGivesTheirAddress) {
    MemoryRun g;
    g.run(R"(
        mov cx, 2048
        mov di, buf
        mov ax, 1234h
fill:   stosw
        rol ax, 3
        inc ax
        loop fill
        mov ah, 9
        mov dx, 64
        call far [xms]
        mov [res], ax
        mov [h1], dx
        mov ah, 9
        mov dx, 64
        call far [xms]
        mov [res + 2], ax
        mov [h2], dx
        ; real -> h1 at 1000h
        mov dword [mv], 4096
        mov word [mv + 4], 0
        mov word [mv + 6], buf
        mov [mv + 8], cs
        mov ax, [h1]
        mov [mv + 10], ax
        mov dword [mv + 12], 1000h
        call move
        mov [res + 4], ax
        ; h1 at 1000h -> h2 at 0F000h (the block's last 4 KiB)
        mov ax, [h1]
        mov [mv + 4], ax
        mov dword [mv + 6], 1000h
        mov ax, [h2]
        mov [mv + 10], ax
        mov dword [mv + 12], 0F000h
        call move
        mov [res + 6], ax
        ; h2 -> real, into out
        mov ax, [h2]
        mov [mv + 4], ax
        mov dword [mv + 6], 0F000h
        mov word [mv + 10], 0
        mov word [mv + 12], out
        mov [mv + 14], cs
        call move
        mov [res + 8], ax
        mov si, buf
        mov di, out
        mov cx, 2048
        repe cmpsw
        mov [res + 10], cx
        ; lock h2: DX:BX its address; read its last 4 KiB through 87h
        mov ah, 0Ch
        mov dx, [h2]
        call far [xms]
        mov [res + 12], ax
        mov [res + 14], bx
        mov [res + 16], dx
        shl edx, 16
        mov dx, bx
        add edx, 0F000h
        mov [gdt + 12h], dx
        shr edx, 16
        mov [gdt + 14h], dl
        mov [gdt + 17h], dh
        mov word [gdt + 10h], 0FFFFh
        mov word [gdt + 18h], 0FFFFh
        mov ax, cs
        movzx eax, ax
        shl eax, 4
        add eax, out2
        mov [gdt + 1Ah], ax
        shr eax, 16
        mov [gdt + 1Ch], al
        mov cx, 2048
        mov si, gdt
        mov ah, 87h
        int 15h
        mov si, buf
        mov di, out2
        mov cx, 2048
        repe cmpsw
        mov [res + 18], cx
        jmp done
move:   mov si, mv
        mov ah, 0Bh
        call far [xms]
        ret
h1:     dw 0
h2:     dw 0
mv:     times 16 db 0
gdt:    times 48 db 0
buf:    times 4096 db 0
out:    times 4096 db 0
out2:   times 4096 db 0
)");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.word(i), 1) << "call " << i;
    EXPECT_EQ(g.word(5), 0) << "real -> block -> block -> real kept every byte";
    EXPECT_EQ(g.word(6), 1) << "lock";
    uint32_t address = g.word(7) | uint32_t(g.word(8)) << 16;
    EXPECT_GE(address, 0x110000u) << "above the HMA";
    EXPECT_EQ(address % 1024, 0u);
    EXPECT_EQ(g.word(9), 0) << "the locked address holds the block's bytes";
}

struct XmsErrorCase {
    const char* name;
    const char* call;      // leaves AX and BL from the driver; h is a 4 KiB block, locked once in "locked"
    uint8_t error;
};

const XmsErrorCase XMS_ERROR_CASES[] = {
    {"free a handle never given", "mov ah, 0Ah\nmov dx, 7777h\ncall far [xms]\n", 0xA2},
    {"free a locked block", "mov ah, 0Ch\nmov dx, [h]\ncall far [xms]\nmov ah, 0Ah\nmov dx, [h]\ncall far [xms]\n", 0xAB},
    {"resize a locked block", "mov ah, 0Ch\nmov dx, [h]\ncall far [xms]\nmov ah, 0Fh\nmov bx, 8\nmov dx, [h]\ncall far [xms]\n", 0xAB},
    {"unlock a block not locked", "mov ah, 0Dh\nmov dx, [h]\ncall far [xms]\n", 0xAA},
    {"lock a handle never given", "mov ah, 0Ch\nmov dx, 7777h\ncall far [xms]\n", 0xA2},
    {"move an odd length", "mov dword [mv], 3\nmov ax, [h]\nmov [mv + 4], ax\nmov [mv + 10], ax\ncall move\n", 0xA7},
    {"move from a bad handle", "mov dword [mv], 2\nmov word [mv + 4], 7777h\nmov ax, [h]\nmov [mv + 10], ax\ncall move\n", 0xA3},
    {"move to a bad handle", "mov dword [mv], 2\nmov ax, [h]\nmov [mv + 4], ax\nmov word [mv + 10], 7777h\ncall move\n", 0xA5},
    {"move from past the block", "mov dword [mv], 2\nmov ax, [h]\nmov [mv + 4], ax\nmov dword [mv + 6], 2000h\nmov [mv + 10], ax\ncall move\n", 0xA4},
    {"move to past the block", "mov dword [mv], 2\nmov ax, [h]\nmov [mv + 4], ax\nmov [mv + 10], ax\nmov dword [mv + 12], 2000h\ncall move\n", 0xA6},
    {"move longer than the block", "mov dword [mv], 2000h\nmov ax, [h]\nmov [mv + 4], ax\nmov [mv + 10], ax\ncall move\n", 0xA7},
    {"allocate more than there is", "mov ah, 89h\nmov edx, 100000h\ncall far [xms]\n", 0xA0},
    {"grow past the memory", "mov ah, 8Fh\nmov ebx, 100000h\nmov dx, [h]\ncall far [xms]\n", 0xA0},
    {"request the HMA twice", "mov ah, 1\nmov dx, 0FFFFh\ncall far [xms]\nmov ah, 1\ncall far [xms]\n", 0x91},
    {"release the HMA not requested", "mov ah, 2\ncall far [xms]\n", 0x93},
    {"upper memory without --umb", "mov ah, 10h\nmov dx, 100h\ncall far [xms]\n", 0xB1},
    {"a function the driver lacks", "mov ah, 77h\ncall far [xms]\n", 0x80},
};

TEST(memory_drivers, xmsErrorsAreTheOnesItsCallersLookFor) {
    for (const XmsErrorCase& c : XMS_ERROR_CASES) {
        SCOPED_TRACE(c.name);
        MemoryRun g;
        g.run(std::string(R"(
        mov ah, 9
        mov dx, 4
        call far [xms]
        mov [h], dx
)") + c.call + R"(
        mov [res], ax
        mov [res + 2], bl
        jmp done
move:   mov si, mv
        mov ah, 0Bh
        call far [xms]
        ret
h:      dw 0
mv:     times 16 db 0
)");
        EXPECT_EQ(g.word(0), 0) << "AX 0: failed";
        EXPECT_EQ(g.word(1) & 0xFF, c.error);
    }
}

// Freed, resized and given back memory shows in the free counts; a block
// that grows keeps its bytes wherever it has to go.
TEST(memory_drivers, xmsResizeKeepsTheBytesAndFreeGivesTheMemoryBack) {
    MemoryRun g;
    g.run(R"(
        mov ah, 8
        call far [xms]
        mov [res], dx                   ; free at first
        mov ah, 9
        mov dx, 8
        call far [xms]
        mov [h1], dx
        mov ah, 9
        mov dx, 8
        call far [xms]                  ; h2 right after h1: h1 cannot grow in place
        mov [h2], dx
        mov dword [mv], 8
        mov word [mv + 4], 0
        mov word [mv + 6], text
        mov [mv + 8], cs
        mov ax, [h1]
        mov [mv + 10], ax
        mov dword [mv + 12], 1FF8h
        call move
        mov ah, 0Fh
        mov bx, 100
        mov dx, [h1]
        call far [xms]
        mov [res + 2], ax
        mov ah, 0Eh
        mov dx, [h1]
        call far [xms]
        mov [res + 4], dx               ; its size now
        mov ax, [h1]
        mov [mv + 4], ax
        mov dword [mv + 6], 1FF8h
        mov word [mv + 10], 0
        mov word [mv + 12], back
        mov [mv + 14], cs
        call move
        mov eax, [back]
        mov [res + 6], eax
        mov eax, [back + 4]
        mov [res + 10], eax
        mov ah, 0Ah
        mov dx, [h1]
        call far [xms]
        mov ah, 0Ah
        mov dx, [h2]
        call far [xms]
        mov ah, 8
        call far [xms]
        mov [res + 14], dx              ; free at the end
        jmp done
move:   mov si, mv
        mov ah, 0Bh
        call far [xms]
        ret
h1:     dw 0
h2:     dw 0
mv:     times 16 db 0
text:   db 'ZBMENU!!'
back:   times 8 db 0
)");
    EXPECT_EQ(g.word(1), 1) << "resize";
    EXPECT_EQ(g.word(2), 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.session->machine().at(
                              linearAddress(g.session->machine().dos.currentPsp, uint16_t(RESULTS + 6)))), 8),
              "ZBMENU!!");
    EXPECT_EQ(g.word(7), g.word(0)) << "everything freed is free again";
}

TEST(memory_drivers, upperMemoryBlocksOnlyWithTheOption) {
    MemoryRun g([](MachineSettings& s) { s.umbOn = true; });
    g.run(R"(
        mov ah, 10h
        mov dx, 0FFFFh                  ; more than there is: the largest comes back
        call far [xms]
        mov [res], ax
        mov [res + 2], bl
        mov [res + 4], dx
        mov ah, 10h
        mov dx, 100h
        call far [xms]
        mov [res + 6], ax
        mov [res + 8], bx
        mov ah, 11h
        mov dx, 1234h
        call far [xms]
        mov [res + 10], bl
        mov ah, 11h
        mov dx, [res + 8]
        call far [xms]
        mov [res + 12], ax
        jmp done
)");
    EXPECT_EQ(g.word(0), 0);
    EXPECT_EQ(g.word(1) & 0xFF, 0xB0) << "a smaller block is there";
    EXPECT_EQ(g.word(2), 0xE000 - 0xC800) << "up to the page frame";
    EXPECT_EQ(g.word(3), 1);
    EXPECT_EQ(g.word(4), 0xC800);
    EXPECT_EQ(g.word(5) & 0xFF, 0xB2) << "not a block it gave";
    EXPECT_EQ(g.word(6), 1);
}

// ---------------------------------------------------------------- EMS

TEST(memory_drivers, emsPagesShowThroughTheFrameAndKeepTheirBytes) {
    MemoryRun g;
    g.run(R"(
        mov ah, 40h
        int 67h
        mov [res], ah
        mov ah, 41h
        int 67h
        mov [res + 2], bx
        mov ah, 46h
        int 67h
        mov [res + 4], al
        mov ah, 42h
        int 67h
        mov [res + 6], bx
        mov [res + 8], dx
        mov ah, 43h
        mov bx, 4
        int 67h
        mov [res + 10], ah
        mov [h], dx
        mov ax, 0E000h
        mov fs, ax
        mov ax, 4400h                   ; logical 0 at physical 0
        xor bx, bx
        mov dx, [h]
        int 67h
        mov dword [fs:0], 'PAG0'
        mov dword [fs:3FFCh], 'END0'
        mov ax, 4400h                   ; logical 1 at physical 0
        mov bx, 1
        mov dx, [h]
        int 67h
        mov eax, [fs:0]
        mov [res + 12], eax             ; a fresh page: not page 0's bytes
        mov dword [fs:0], 'PAG1'
        mov ax, 4403h                   ; logical 0 at physical 3 as well
        xor bx, bx
        mov dx, [h]
        int 67h
        mov eax, [fs:0C000h]
        mov [res + 16], eax
        mov eax, [fs:0FFFCh]
        mov [res + 20], eax
        mov dx, [h]                     ; save the map, change it, restore it
        mov ah, 47h
        int 67h
        mov ax, 4400h
        mov bx, 2
        mov dx, [h]
        int 67h
        mov dx, [h]
        mov ah, 48h
        int 67h
        mov [res + 24], ah
        mov eax, [fs:0]
        mov [res + 26], eax             ; page 1 is back at physical 0
        mov ax, 4400h                   ; unmap physical 0
        mov bx, 0FFFFh
        mov dx, [h]
        int 67h
        mov [res + 30], ah
        mov ax, 4400h                   ; a page the handle lacks
        mov bx, 4
        mov dx, [h]
        int 67h
        mov [res + 32], ah
        mov ah, 4Ch
        mov dx, [h]
        int 67h
        mov [res + 34], bx
        mov ah, 45h
        mov dx, [h]
        int 67h
        mov [res + 36], ah
        mov ah, 45h
        mov dx, [h]
        int 67h
        mov [res + 38], ah              ; freed twice
        jmp done
h:      dw 0
)");
    EXPECT_EQ(g.word(0) & 0xFF, 0);
    EXPECT_EQ(g.word(1), 0xE000);
    EXPECT_EQ(g.word(2) & 0xFF, 0x40);
    EXPECT_EQ(g.word(3), (16 * 1024 - 64) / 16) << "free pages: the pool XMS shares";
    EXPECT_EQ(g.word(4), (16 * 1024 - 64) / 16);
    EXPECT_EQ(g.word(5) & 0xFF, 0);
    EXPECT_NE(g.dword(6), 0x30474150u) << "page 1 is not page 0";
    EXPECT_EQ(g.dword(8), 0x30474150u) << "'PAG0' kept while page 1 was mapped";
    EXPECT_EQ(g.dword(10), 0x30444E45u) << "'END0'";
    EXPECT_EQ(g.word(12) & 0xFF, 0) << "restore";
    EXPECT_EQ(g.dword(13), 0x31474150u) << "'PAG1' back at physical 0";
    EXPECT_EQ(g.word(15) & 0xFF, 0) << "unmap";
    EXPECT_EQ(g.word(16) & 0xFF, 0x8A) << "logical page out of range";
    EXPECT_EQ(g.word(17), 4);
    EXPECT_EQ(g.word(18) & 0xFF, 0);
    EXPECT_EQ(g.word(19) & 0xFF, 0x83) << "invalid handle";
}

// 5700h from conventional memory into a page, seen through the frame;
// 5701h swaps it back out.
TEST(memory_drivers, emsMovesBetweenConventionalAndExpandedMemory) {
    MemoryRun g;
    g.run(R"(
        mov ah, 43h
        mov bx, 3
        int 67h
        mov [h], dx
        mov dword [rg], 4               ; source: text, conventional
        mov byte [rg + 4], 0
        mov word [rg + 5], 0
        mov word [rg + 7], text
        mov [rg + 9], cs
        mov byte [rg + 11], 1           ; destination: the handle's page 1 at 3FFCh, its last bytes
        mov ax, [h]
        mov [rg + 12], ax
        mov word [rg + 14], 3FFCh
        mov word [rg + 16], 1
        mov ax, 5700h
        mov si, rg
        int 67h
        mov [res], ah
        mov ax, 4402h                   ; logical 1 at physical 2
        mov bx, 1
        mov dx, [h]
        int 67h
        mov ax, 0E000h
        mov fs, ax
        mov eax, [fs:0BFFCh]
        mov [res + 2], eax
        mov dword [text], 'swap'
        mov ax, 5701h
        mov si, rg
        int 67h
        mov [res + 6], ah
        mov eax, [fs:0BFFCh]
        mov [res + 8], eax
        mov eax, [text]
        mov [res + 12], eax
        mov dword [rg], 200000h         ; longer than a region may be
        mov ax, 5700h
        mov si, rg
        int 67h
        mov [res + 16], ah
        jmp done
h:      dw 0
rg:     times 18 db 0
text:   db 'EMS!'
)");
    EXPECT_EQ(g.word(0) & 0xFF, 0);
    EXPECT_EQ(g.dword(1), 0x21534D45u) << "'EMS!' in the page, seen through the frame";
    EXPECT_EQ(g.word(3) & 0xFF, 0);
    EXPECT_EQ(g.dword(4), 0x70617773u) << "'swap' went in";
    EXPECT_EQ(g.dword(6), 0x21534D45u) << "'EMS!' came out";
    EXPECT_EQ(g.word(8) & 0xFF, 0x96);
}

struct EmsPresenceCase {
    bool ems;
    uint16_t vectorNames, opens;
};

// The two checks programs make for a manager: the name at the INT 67h
// vector's segment:000Ah, and opening the device.
TEST(memory_drivers, emmDeviceIsFoundByItsVectorAndByName) {
    for (const EmsPresenceCase& c : {EmsPresenceCase{true, 0, 1}, EmsPresenceCase{false, 1, 0}}) {
        SCOPED_TRACE(c.ems);
        MemoryRun g([&](MachineSettings& s) { s.emsOn = c.ems; });
        g.run(R"(
        xor ax, ax
        mov fs, ax
        mov es, [fs:67h * 4 + 2]
        mov di, 0Ah
        mov si, name
        mov cx, 8
        repe cmpsb
        setne [res]
        push cs
        pop es
        mov ax, 3D00h
        mov dx, name
        int 21h
        setnc [res + 2]
        jc skip
        mov bx, ax
        mov ax, 4400h
        int 21h
        mov [res + 4], dx
        mov ax, 4407h
        int 21h
        mov [res + 6], al
        mov ah, 3Eh
        int 21h
skip:   jmp done
name:   db 'EMMXXXX0', 0
)");
        EXPECT_EQ(g.word(0) & 0xFF, c.vectorNames) << "0: the name is there";
        EXPECT_EQ(g.word(1) & 0xFF, c.opens);
        if (c.opens) {
            EXPECT_TRUE(g.word(2) & 0x80) << "a device";
            EXPECT_EQ(g.word(3) & 0xFF, 0xFF) << "ready";
        }
    }
}

// XMS and EMS share one pool: what one takes, the other sees gone.
TEST(memory_drivers, xmsAndEmsShareOnePool) {
    MemoryRun g;
    g.run(R"(
        mov ah, 42h
        int 67h
        mov [res], bx
        mov ah, 9
        mov dx, 1024
        call far [xms]
        mov ah, 42h
        int 67h
        mov [res + 2], bx
        mov ah, 43h
        mov bx, 16
        int 67h
        mov ah, 8
        call far [xms]
        mov [res + 4], dx
        jmp done
)");
    EXPECT_EQ(g.word(0) - g.word(1), 64) << "1 MiB of XMS is 64 pages";
    EXPECT_EQ(g.word(2), 16 * 1024 - 64 - 1024 - 256) << "16 pages of EMS are 256 KiB";
}

}  // namespace
