// The mouse driver's calls of a program's event handler (INT 33h 0Ch and
// 14h), as guest programs see them: guests of the test's own, assembled
// with NASM, install handlers that append the registers they are called
// with to a table and write the table to a file when a key comes; the
// test moves and clicks the mouse through a headless session and reads
// the file back. Allocates a session per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr int MIDDLE_BUTTON = 2;

// Condition bits of the call mask and of AX in the handler.
constexpr uint16_t MOTION = 0x01, LEFT_DOWN = 0x02, LEFT_UP = 0x04, RIGHT_DOWN = 0x08, RIGHT_UP = 0x10,
                   MIDDLE_DOWN = 0x20, MIDDLE_UP = 0x40;
constexpr uint16_t EVERY_EVENT = 0x7F;

// One call of a handler, as the guests write it: which handler (1 the
// first, 2 the second), AX, BX, CX, DX, SI, DI, DS, and the flags.
struct Call {
    uint16_t handler, ax, bx, cx, dx, si, di, ds, flags;
};
constexpr int CALL_WORDS = 9;

// The guests' common part: "wait_key" polls INT 16h until a key comes and
// takes it; "write_calls" writes the table to CALLS.BIN and ends the
// program; the two handlers record their calls, tagged 1 and 2. Each
// handler keeps the registers it was given: the driver's routine must
// hand the program back its own whatever a handler does with them.
constexpr const char* RECORDING = R"(
wait_key:
        mov ah, 01h
        int 16h
        jz wait_key
        mov ah, 00h
        int 16h
        ret
write_calls:
        push cs
        pop ds
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, [filled]
        mov dx, table
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
handler1:
        push word 1
        jmp record
handler2:
        push word 2
record: pop word [cs:tag]
        push di
        mov di, [cs:filled]
        cmp di, 18 * 40
        jae .full
        push word [cs:tag]
        pop word [cs:table + di]
        mov [cs:table + di + 2], ax
        mov [cs:table + di + 4], bx
        mov [cs:table + di + 6], cx
        mov [cs:table + di + 8], dx
        mov [cs:table + di + 10], si
        pop word [cs:table + di + 12]
        push word [cs:table + di + 12]
        mov [cs:table + di + 14], ds
        pushf
        pop word [cs:table + di + 16]
        add word [cs:filled], 18
.full:  pop di
        ; what a handler may do to the registers
        xor ax, ax
        mov bx, ax
        mov ds, ax
        retf
file_name: db 'CALLS.BIN', 0
tag:    dw 0
filled: dw 0
table:  times 18 * 40 db 0
)";

// Resets the driver, installs handler 1 for the mask, and writes the
// calls at the first key.
std::string oneHandler(uint16_t mask) {
    return R"(
        xor ax, ax
        int 33h
        mov ax, 0Ch
        mov cx, )" + std::to_string(mask) + R"(
        push cs
        pop es
        mov dx, handler1
        int 33h
        call wait_key
        jmp write_calls
)" + RECORDING;
}

std::vector<Call> callsWritten(const TempDir& drive) {
    std::vector<uint8_t> bytes = readHostFile(drive.file("CALLS.BIN"));
    std::vector<Call> calls;
    for (std::size_t at = 0; at + CALL_WORDS * 2 <= bytes.size(); at += CALL_WORDS * 2) {
        uint16_t w[CALL_WORDS];
        for (int i = 0; i < CALL_WORDS; ++i) w[i] = uint16_t(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
        calls.push_back({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]});
    }
    return calls;
}

// What the test compares: handler, AX, BX, CX, DX.
struct Expected {
    uint16_t handler, ax, bx, cx, dx;
};

void expectCalls(const std::vector<Call>& calls, const std::vector<Expected>& expected, const char* name) {
    ASSERT_EQ(calls.size(), expected.size()) << name;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.handler, e.handler) << name << ", call " << i;
        EXPECT_EQ(c.ax, e.ax) << name << ", call " << i;
        EXPECT_EQ(c.bx, e.bx) << name << ", call " << i;
        EXPECT_EQ(c.cx, e.cx) << name << ", call " << i;
        EXPECT_EQ(c.dx, e.dx) << name << ", call " << i;
    }
}

// Moves (text cells: 8 driver units each) and every button pressed and
// released at (20, 6), then the key that ends the guest.
void moveAndClickEveryButton(HeadlessDriver& user) {
    user.move(10, 5);
    user.click(kLeftButton, 20, 6);
    user.click(kRightButton, 20, 6);
    user.press(MIDDLE_BUTTON);
    user.release(MIDDLE_BUTTON);
    user.key("Esc");
}

}  // namespace

// The handler is called once for each event its mask asks for, in order,
// with the condition, the buttons down after it and the position; events
// outside the mask call nothing.
TEST(mouse_events, theHandlerIsCalledForTheEventsOfItsMask) {
    struct Case {
        const char* name;
        uint16_t mask;
        std::vector<Expected> calls;
    };
    const std::vector<Expected> every = {
        {1, MOTION, 0, 80, 40},     {1, MOTION, 0, 160, 48},   {1, LEFT_DOWN, 1, 160, 48},
        {1, LEFT_UP, 0, 160, 48},   {1, RIGHT_DOWN, 2, 160, 48}, {1, RIGHT_UP, 0, 160, 48},
        {1, MIDDLE_DOWN, 4, 160, 48}, {1, MIDDLE_UP, 0, 160, 48},
    };
    const Case cases[] = {
        {"every event", EVERY_EVENT, every},
        {"motion only", MOTION, {every[0], every[1]}},
        {"presses only", LEFT_DOWN | RIGHT_DOWN | MIDDLE_DOWN, {every[2], every[4], every[6]}},
        {"the right button's release", RIGHT_UP, {every[5]}},
        {"nothing", 0, {}},
    };
    for (const Case& c : cases) {
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", oneHandler(c.mask));
        run.start("PROG.COM");
        ASSERT_FALSE(run.session->ended()) << c.name << ": " << run.session->failure();
        moveAndClickEveryButton(*run.user);
        ASSERT_TRUE(run.session->ended()) << c.name << ": " << run.session->failure();
        expectCalls(callsWritten(run.drive), c.calls, c.name);
    }
}

// The handler gets the driver's data segment in DS, the mouse's motion in
// mickeys in SI and DI (8 across and 16 down for 8 units at the default
// ratio), and runs as an interrupt handler does, with interrupts off; the
// program's own registers come back to it whatever the handler did.
TEST(mouse_events, theHandlerGetsTheDriversSegmentTheMickeysAndInterruptsOff) {
    GuestRun run;
    assembleCom(run.drive, "PROG.COM", R"(
        xor ax, ax
        int 33h
        mov ax, 0Ch
        mov cx, 1
        push cs
        pop es
        mov dx, handler1
        int 33h
        mov ax, 1111h
        mov bx, 2222h
poll:   mov ah, 01h
        int 16h
        jz poll
        cmp bx, 2222h
        jne broken
        mov dx, ds
        mov cx, cs
        cmp dx, cx
        jne broken
        jmp write_calls
broken: mov ax, 4C01h
        int 21h
)" + std::string(RECORDING));
    run.start("PROG.COM");
    uint16_t programSegment = run.session->machine().dos.currentPsp;
    run.user->move(41, 12);   // from (320, 100) to (328, 96)
    run.user->move(40, 14);   // to (320, 112)
    run.user->key("Esc");
    ASSERT_TRUE(run.session->ended()) << run.session->failure();
    EXPECT_EQ(run.session->exitCode(), 0) << "the program's registers came back changed";
    std::vector<Call> calls = callsWritten(run.drive);
    ASSERT_EQ(calls.size(), 2u);
    for (const Call& c : calls) {
        EXPECT_NE(c.ds, programSegment);
        EXPECT_EQ(c.flags & 0x0200, 0) << "interrupts are off in the handler";
    }
    EXPECT_EQ(int16_t(calls[0].si), 8);      // 8 units right
    EXPECT_EQ(int16_t(calls[0].di), -8);     // 4 units up
    EXPECT_EQ(int16_t(calls[1].si), 0);      // and 8 back left
    EXPECT_EQ(int16_t(calls[1].di), 24);     // and 16 down
}

// 14h installs a handler and hands back the one it replaces (mask, ES:DX);
// only the new one is called from then on, and a reset removes it.
TEST(mouse_events, swapReturnsTheOldHandlerAndResetRemovesTheNew) {
    GuestRun run;
    assembleCom(run.drive, "PROG.COM", R"(
        xor ax, ax
        int 33h
        mov ax, 0Ch
        mov cx, 1Eh
        push cs
        pop es
        mov dx, handler1
        int 33h
        call wait_key
        mov ax, 14h
        mov cx, 7Fh
        push cs
        pop es
        mov dx, handler2
        int 33h
        mov [old_mask], cx
        mov [old_offset], dx
        mov [old_segment], es
        mov [own_segment], cs
        call wait_key
        xor ax, ax
        int 33h
        call wait_key
        mov ah, 3Ch
        xor cx, cx
        mov dx, old_name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 10
        mov dx, old_mask
        int 21h
        mov ah, 3Eh
        int 21h
        jmp write_calls
old_name:    db 'OLD.BIN', 0
old_mask:    dw 0
old_offset:  dw 0
old_segment: dw 0
own:         dw handler1
own_segment: dw 0
)" + std::string(RECORDING));
    run.start("PROG.COM");
    run.user->click(kLeftButton, 10, 5);   // handler 1: press and release, no motion
    run.user->key("a");
    run.user->click(kLeftButton, 11, 5);   // handler 2: all three
    run.user->key("b");
    run.user->click(kRightButton, 12, 5);  // nobody
    run.user->key("c");
    ASSERT_TRUE(run.session->ended()) << run.session->failure();
    // The old mask and ES:DX, then handler 1's offset and segment.
    std::vector<uint8_t> old = readHostFile(run.drive.file("OLD.BIN"));
    ASSERT_EQ(old.size(), 10u);
    auto word = [&](int i) { return old[2 * i] | old[2 * i + 1] << 8; };
    EXPECT_EQ(word(0), 0x1E);
    EXPECT_EQ(word(1), word(3));
    EXPECT_EQ(word(2), word(4));
    expectCalls(callsWritten(run.drive),
                {{1, LEFT_DOWN, 1, 80, 40}, {1, LEFT_UP, 0, 80, 40},
                 {2, MOTION, 0, 88, 40}, {2, LEFT_DOWN, 1, 88, 40}, {2, LEFT_UP, 0, 88, 40}},
                "swapped");
}

// Events that come while the program cannot take the interrupt are called
// for afterwards, in their order: here the program waits with interrupts
// off, then turns them on. The interrupt controller's cascade line masked
// holds the mouse's interrupt back as it does on an AT.
TEST(mouse_events, eventsWaitUntilTheProgramCanTakeTheInterrupt) {
    struct Case {
        const char* name;
        const char* hold;       // before the wait for the first key
        const char* release;    // after it
    };
    const Case cases[] = {
        {"interrupts off", "cli", "sti"},
        {"the cascade masked", "in al, 21h\nor al, 4\nout 21h, al", "in al, 21h\nand al, 0FBh\nout 21h, al"},
    };
    for (const Case& c : cases) {
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", std::string(R"(
        xor ax, ax
        int 33h
        mov ax, 0Ch
        mov cx, 7Fh
        push cs
        pop es
        mov dx, handler1
        int 33h
)") + c.hold + R"(
poll:   in al, 60h
        cmp al, 1Eh           ; A's make code
        jne poll
        cmp word [filled], 0
        jne early
)" + c.release + R"(
        call wait_key
        call wait_key
        jmp write_calls
early:  mov ax, 4C01h
        int 21h
)" + RECORDING);
        run.start("PROG.COM");
        run.user->click(kLeftButton, 10, 5);
        run.user->key("a");
        run.user->key("Esc");
        ASSERT_TRUE(run.session->ended()) << c.name << ": " << run.session->failure();
        EXPECT_EQ(run.session->exitCode(), 0) << c.name << ": the handler was called while held back";
        expectCalls(callsWritten(run.drive),
                    {{1, MOTION, 0, 80, 40}, {1, LEFT_DOWN, 1, 80, 40}, {1, LEFT_UP, 0, 80, 40}}, c.name);
    }
}
