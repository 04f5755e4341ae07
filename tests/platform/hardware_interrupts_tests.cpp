// Hardware interrupts as guest programs see them, through headless sessions
// and the virtual clock: the timer's IRQ 0 through 08h and 1Ch, a timer
// reprogrammed at 40h/43h, the keyboard's IRQ 1 with its scan codes at 60h
// through 09h, the interrupt controller's mask and end of interrupt, the
// firmware's lock keys, the VGA's retrace and its DAC and attribute ports.
// The guests are assembled with NASM in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/keyboard_controller.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "platform/vga_ports.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t FLAG_SCROLL = 0x10;
constexpr uint8_t FLAG_NUM = 0x20;
constexpr uint8_t FLAG_CAPS = 0x40;
constexpr uint8_t FLAG_INSERT = 0x80;

uint32_t biosTicks(const Machine& m) { return m.read32(linearAddress(kBiosDataSegment, bda::tickCount)); }

// Assembles a guest program, given without its "org 100h", into the drive folder.
void assemble(const TempDir& drive, const std::string& name, const std::string& source) {
    assembleCom(drive, name, source);
}

// A headless session over a drive C: holding the guest as PROG.COM, started
// and run until it first waits.
struct Guest {
    explicit Guest(const std::string& source) {
        assemble(drive, "PROG.COM", source);
        session = std::make_unique<Session>(headlessSettings(drive));
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("PROG.COM");
        user->idle();
    }
    Machine& m() { return session->machine(); }
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};

// Waits for a key through INT 16h, polling, and ends with the byte at
// "count" as its exit code. Sources append their own data and handlers.
constexpr const char* WAIT_FOR_KEY_THEN_EXIT_WITH_COUNT = R"(
poll:   mov ah, 01h
        int 16h
        jz poll
        xor ah, ah
        int 16h
        call restore
        mov al, [count]
        mov ah, 4Ch
        int 21h
count:  db 0
)";

// Points 1Ch at the program's handler (tick, in COUNT_1CH).
constexpr const char* TAKE_1CH = R"(
        mov ax, 351Ch
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, tick
        mov ax, 251Ch
        int 21h
)";

// The 1Ch handler: it counts its calls in "count" and chains to the old
// one; "restore" (called) puts the old vector back.
constexpr const char* COUNT_1CH = R"(
tick:   inc byte [cs:count]
        jmp far [cs:old]
restore:
        push ds
        lds dx, [old]
        mov ax, 251Ch
        int 21h
        pop ds
        ret
old:    dd 0
)";

// Hooks 1Ch and goes on at "poll".
const std::string HOOK_1C = std::string(TAKE_1CH) + "        jmp poll\n" + COUNT_1CH;


// Points 09h at the program's own handler, "kbd" (KEY_FROM_OWN_09H has one).
constexpr const char* TAKE_09H = R"(
        mov ax, 3509h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, kbd
        mov ax, 2509h
        int 21h
)";

// Ends the program with the make code its own 09h handler took ("done"),
// the old vector back; the handler keeps the last make code in "key".
constexpr const char* KEY_FROM_OWN_09H = R"(
done:   push ds
        lds dx, [old]
        mov ax, 2509h
        int 21h
        pop ds
        mov al, [key]
        mov ah, 4Ch
        int 21h
kbd:    push ax
        in al, 60h
        test al, 80h
        jnz ack
        mov [cs:key], al
ack:    mov al, 20h
        out 20h, al
        pop ax
        iret
old:    dd 0
key:    db 0
)";
}  // namespace

// ---------------------------------------------------------------- the timer

TEST(hardware_interrupts, hooked1ChIsCalledOnceATickAndTheBiosCountsOn) {
    Guest g(std::string(HOOK_1C) + WAIT_FOR_KEY_THEN_EXIT_WITH_COUNT);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    uint32_t before = biosTicks(g.m());
    g.user->waitTicks(5);
    EXPECT_EQ(biosTicks(g.m()), before + 5);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 5);
}

TEST(hardware_interrupts, hooked1ChRunsWhileTheProgramWaitsInsideAService) {
    // INT 16h 00h waits inside the firmware: the ticks still reach the hook,
    // as the BIOS's own wait lets them in.
    const std::string source = std::string(TAKE_1CH) + R"(
        xor ah, ah
        int 16h
        call restore
        mov al, [count]
        mov ah, 4Ch
        int 21h
count:  db 0
)" + COUNT_1CH;
    Guest g(source);
    g.user->waitTicks(3);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 3);
}

// The timer at 1,000 interrupts a second (count 1193); the program's own
// 08h handler counts them and does not chain, so the BIOS's count stands
// still, as on a PC. One tick of the clock holds 54 of them.
TEST(hardware_interrupts, reprogrammedTimerInterruptsAtItsOwnRate) {
    const char* source = R"(
        mov ax, 3508h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, timer
        mov ax, 2508h
        int 21h
        cli
        mov al, 36h
        out 43h, al
        mov ax, 1193
        out 40h, al
        mov al, ah
        out 40h, al
        sti
        jmp poll
timer:  inc word [cs:fast]
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret
restore:
        cli
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        push ds
        lds dx, [old]
        mov ax, 2508h
        int 21h
        pop ds
        sti
        mov ax, [fast]
        mov [count], al
        ret
old:    dd 0
fast:   dw 0
)";
    Guest g(std::string(source) + WAIT_FOR_KEY_THEN_EXIT_WITH_COUNT);
    uint32_t before = biosTicks(g.m());
    g.user->waitTicks(1);
    EXPECT_EQ(biosTicks(g.m()), before);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 54);
}

// What the interrupt controller lets through: the mask stops IRQ 0, and a
// handler that never ends its interrupt keeps the line in service. The
// count is read from the program's memory while it waits.
TEST(hardware_interrupts, maskAndEndOfInterruptDecideWhatArrives) {
    struct Case {
        const char* name;
        const char* setup;     // run once before the waiting loop
        const char* handler;   // the 08h handler's body before IRET
        int calls;
    };
    const Case cases[] = {
        {"open, ended", "", "push ax\nmov al, 20h\nout 20h, al\npop ax\n", 4},
        {"masked", "in al, 21h\nor al, 1\nout 21h, al\n", "push ax\nmov al, 20h\nout 20h, al\npop ax\n", 0},
        {"never ended", "", "", 1},
        {"specific end", "", "push ax\nmov al, 60h\nout 20h, al\npop ax\n", 4},
    };
    constexpr uint16_t COUNT_OFFSET = 0x102;   // after the short jump
    for (const Case& c : cases) {
        std::string source = std::string(R"(
        jmp short start
count:  db 0
start:  mov dx, timer
        mov ax, 2508h
        int 21h
)") + c.setup + R"(
poll:   mov ah, 01h
        int 16h
        jmp poll
timer:  inc byte [cs:count]
)" + c.handler + R"(
        iret
)";
        Guest g(source);
        g.user->waitTicks(4);
        ASSERT_FALSE(g.session->ended()) << c.name << ": " << g.session->failure();
        EXPECT_EQ(g.m().read8(linearAddress(g.m().dos.currentPsp, COUNT_OFFSET)), c.calls) << c.name;
    }
}

TEST(hardware_interrupts, haltWaitsForTheTimerAndItsHandlerRuns) {
    // Five HLTs with the 1Ch hook: each wakes at a tick, after its handler.
    const std::string source = std::string(TAKE_1CH) + R"(
        mov cx, 5
again:  hlt
        loop again
        call restore
        mov al, [count]
        mov ah, 4Ch
        int 21h
count:  db 0
)" + COUNT_1CH;
    Guest g(source);
    for (int i = 0; i < 10 && !g.session->ended(); ++i) g.user->waitTicks(1);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 5);
}

// A native program that waits for a key, standing in for COMMAND.COM while
// the test runs (the table of built-in programs is small); the real one's
// entry comes back when the stand-in goes.
// The session's own start, with its switch, still goes to the real
// interpreter, which then runs the guest.
int waitsForAKey(std::string_view tail) {
    std::size_t start = tail.find_first_not_of(' ');
    if (start != std::string_view::npos && tail.substr(start).starts_with(SESSION_SWITCH)) return commandMain(tail);
    return keyboardRead() & 0xFF;
}

struct CommandStandIn {
    explicit CommandStandIn(NativeEntry entry) {
        if (const NativeProgram* p = findNativeProgram("COMMAND.COM")) original = *p;
        registerNativeProgram("COMMAND.COM", entry, 16);
    }
    ~CommandStandIn() {
        if (original.entry) registerNativeProgram("COMMAND.COM", original.entry, original.imageParagraphs);
    }
    NativeProgram original;
};

TEST(hardware_interrupts, guestHookRunsWhileANativeProgramItStartedWaits) {
    // The guest hooks 1Ch and runs a native child that waits for a key: the
    // ticks meanwhile reach the guest's handler through native code's polls.
    CommandStandIn child(waitsForAKey);
    const std::string source = std::string(R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
)") + TAKE_1CH + R"(
        mov ax, cs
        mov [block+4], ax
        mov dx, child
        mov bx, block
        mov ax, 4B00h
        int 21h
        call restore
        mov al, [count]
        mov ah, 4Ch
        int 21h
child:  db 'Z:\COMMAND.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 0, 13
count:  db 0
)" + COUNT_1CH;
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.user->waitTicks(4);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 4);
}

// ---------------------------------------------------------------- the keyboard

TEST(hardware_interrupts, hooked09hReadsMakeAndBreakCodesAndChainsToTheBios) {
    // The handler keeps every byte from 60h and chains; the program reads
    // the key the BIOS queued, waits for the release, and prints the bytes.
    const std::string source = std::string(TAKE_09H) + R"(
        xor ah, ah
        int 16h
        mov [got], ax
held:   mov ah, 01h
        int 16h
        cmp byte [count], 2
        jb held
        push ds
        lds dx, [old]
        mov ax, 2509h
        int 21h
        pop ds
        mov cl, [count]
        xor ch, ch
        mov si, bytes
show:   mov dl, [si]
        mov ah, 02h
        int 21h
        inc si
        loop show
        mov al, [got]
        mov ah, 4Ch
        int 21h
kbd:    push ax
        push bx
        in al, 60h
        mov bl, [cs:count]
        xor bh, bh
        mov [cs:bytes+bx], al
        inc byte [cs:count]
        pop bx
        pop ax
        jmp far [cs:old]
old:    dd 0
got:    dw 0
count:  db 0
bytes:  times 16 db 0
)";
    Guest g(source);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 'a');
    EXPECT_EQ(g.session->consoleOutput(), "\x1E\x9E");
}

// A game that reads its keys in its own 09h handler and loops on that
// handler's flag and the BIOS clock waits for input: the session parks it,
// the clock moves as far as the script moves it, and a key ends the wait.
TEST(hardware_interrupts, programWithItsOwnKeyboardHandlerWaitingOnTheClockWaitsForInput) {
    const std::string source = std::string(TAKE_09H) + R"(
again:  cmp byte [key], 0
        jnz done
        xor ah, ah
        int 1Ah
        jmp again
)" + KEY_FROM_OWN_09H;
    Guest g(source);   // comes back only once the program waits for input
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    uint32_t before = biosTicks(g.m());
    g.user->waitTicks(3);
    EXPECT_EQ(biosTicks(g.m()), before + 3);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0x1E);   // the make code of A
}

// The BIOS's keyboard handler offers every byte to INT 15h's keyboard
// intercept first. A program that hooks it sees the make and break codes,
// and one that takes a byte (carry clear) keeps it out of the key buffer;
// waiting on the clock meanwhile, it waits for input, as with its own 09h.
TEST(hardware_interrupts, keyboardInterceptSeesEveryByteAndMayTakeIt) {
    const char* source = R"(
        mov ax, 3515h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, hook
        mov ax, 2515h
        int 21h
again:  cmp byte [key], 0
        jnz done
        xor ah, ah
        int 1Ah
        jmp again
done:   push ds
        lds dx, [old]
        mov ax, 2515h
        int 21h
        pop ds
        mov ah, 01h
        int 16h
        mov al, [key]
        jz empty
        mov al, 0EEh            ; the taken key reached the buffer after all
empty:  mov ah, 4Ch
        int 21h
hook:   cmp ah, 4Fh
        jne chain
        test al, 80h
        jnz take
        mov [cs:key], al
take:   clc
        retf 2
chain:  jmp far [cs:old]
old:    dd 0
key:    db 0
)";
    Guest g(source);   // comes back only once the program waits for input
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0x1E);
}

// The intercept may change the byte, and the BIOS follows the byte it
// hands back: a hook that makes A's make and break codes B's has the
// program read B, its word and all, as a remapping utility would.
TEST(hardware_interrupts, keyboardInterceptThatChangesTheByteChangesTheKey) {
    const char* source = R"(
        mov ax, 3515h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, hook
        mov ax, 2515h
        int 21h
        xor ah, ah
        int 16h
        mov [got], ax
        push ds
        lds dx, [old]
        mov ax, 2515h
        int 21h
        pop ds
        mov dl, [got+1]
        mov ah, 02h
        int 21h
        mov al, [got]
        mov ah, 4Ch
        int 21h
hook:   cmp ah, 4Fh
        jne chain
        cmp al, 1Eh             ; A down becomes B down
        jne up
        mov al, 30h
        jmp chain
up:     cmp al, 9Eh             ; A up becomes B up
        jne chain
        mov al, 0B0h
chain:  jmp far [cs:old]
old:    dd 0
got:    dw 0
)";
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 'b');
    EXPECT_EQ(g.session->consoleOutput(), "\x30");   // B's scan code in the word
}

// What 15h answers for the functions programs ask of an AT's BIOS here:
// no extended memory, the configuration table (machine_identity_tests),
// and no extended BIOS data area to give the segment of (C1h: carry, AH
// 86h, as for everything else it lacks).
TEST(hardware_interrupts, systemServicesAnswerAsAnAtWithoutThem) {
    const char* source = R"(
        mov ah, 88h
        stc
        int 15h
        jc bad
        or ax, ax
        jnz bad
        mov ah, 0C0h
        stc
        int 15h
        jc bad
        mov ah, 0C1h
        clc
        int 15h
        jnc bad
        cmp ah, 86h
        jne bad
        mov ax, 4C00h
        int 21h
bad:    mov ax, 4C01h
        int 21h
)";
    Guest g(source);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0);
}

TEST(hardware_interrupts, extendedKeysComeWithTheirPrefix) {
    // Up of the cursor block: E0 48 down, E0 C8 up; the program counts the
    // bytes with IRQ 1 masked, polling the controller itself.
    const char* source = R"(
        in al, 21h
        or al, 2
        out 21h, al
        mov di, bytes
next:   in al, 64h
        test al, 1
        jz next
        in al, 60h
        mov [di], al
        inc di
        cmp di, bytes+4
        jb next
        in al, 21h
        and al, 0FDh
        out 21h, al
        mov cx, 4
        mov si, bytes
show:   mov dl, [si]
        mov ah, 02h
        int 21h
        inc si
        loop show
        mov ax, 4C00h
        int 21h
bytes:  times 4 db 0
)";
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.user->key("Up");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->consoleOutput(), "\xE0\x48\xE0\xC8");
    // The BIOS never saw the key: nothing is queued.
    EXPECT_EQ(g.m().bios16(bda::kbdBufferHead), g.m().bios16(bda::kbdBufferTail));
}

TEST(hardware_interrupts, lockKeysAndInsertToggleTheFirmwaresFlags) {
    struct Case {
        const char* key;
        uint8_t flag;
    };
    constexpr Case CASES[] = {{"CapsLock", FLAG_CAPS}, {"NumLock", FLAG_NUM}, {"ScrollLock", FLAG_SCROLL},
                              {"Ins", FLAG_INSERT}};
    Guest g("again: xor ah, ah\nint 16h\njmp again\n");
    for (const Case& c : CASES) {
        g.user->key(c.key);
        EXPECT_EQ(g.m().bios8(bda::shiftFlags), c.flag) << c.key;
        g.user->key(c.key);
        EXPECT_EQ(g.m().bios8(bda::shiftFlags), 0) << c.key << " again";
    }
    // The lamps follow the locks.
    g.user->key("NumLock");
    EXPECT_EQ(g.m().bios8(bda::keyboardLeds) & 0x07, 0x02);
}

TEST(hardware_interrupts, insertOnTheKeypadWithNumLockTypesAZero) {
    // Num Lock on: the keypad's Ins key (52h without E0) is the digit 0 and
    // leaves the Insert state alone; the cursor block's Ins toggles it.
    Guest g("again: xor ah, ah\nint 16h\njmp again\n");
    g.user->key("NumLock");
    g.session->pushKeyTransition({scanCode::insert, false, true});
    g.session->pushKeyTransition({scanCode::insert, false, false});
    g.user->idle();
    EXPECT_EQ(g.m().bios8(bda::shiftFlags), FLAG_NUM);
    g.user->key("Ins");
    EXPECT_EQ(g.m().bios8(bda::shiftFlags), FLAG_NUM | FLAG_INSERT);
}

TEST(hardware_interrupts, capsLockShiftsTheLettersAKeyGives) {
    const char* source = R"(
        xor ah, ah
        int 16h
        mov dl, al
        mov ah, 02h
        int 21h
        xor ah, ah
        int 16h
        mov dl, al
        mov ah, 02h
        int 21h
        mov ax, 4C00h
        int 21h
)";
    Guest g(source);
    g.user->key("CapsLock");
    g.user->key("a");
    g.user->key("1");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->consoleOutput(), "A1");
}

TEST(hardware_interrupts, shiftKeysHeldSetTheirFlagsUntilReleased) {
    Guest g("again: mov ah, 02h\nint 16h\njmp again\n");
    struct Step {
        KeyTransition key;
        uint8_t flags;
    };
    const Step steps[] = {
        {{scanCode::leftShift, false, true}, 0x02},
        {{scanCode::ctrl, true, true}, 0x06},            // right Ctrl
        {{scanCode::alt, false, true}, 0x0E},
        {{scanCode::leftShift, false, false}, 0x0C},
        {{scanCode::ctrl, true, false}, 0x08},
        {{scanCode::alt, false, false}, 0x00},
    };
    for (const Step& s : steps) {
        g.session->pushKeyTransition(s.key);
        g.user->idle();
        EXPECT_EQ(g.m().bios8(bda::shiftFlags), s.flags) << int(s.key.code) << (s.key.down ? " down" : " up");
    }
}

TEST(hardware_interrupts, ctrlBreakCallsOneBhAndLeavesAZeroWord) {
    // The 1Bh handler counts; the program reads the word the break left and
    // ends with the count, or 99 for another word.
    const char* source = R"(
        mov dx, brk
        mov ax, 251Bh
        int 21h
        xor ah, ah
        int 16h
        or ax, ax
        jnz other
        mov al, [count]
        mov ah, 4Ch
        int 21h
other:  mov ax, 4C63h
        int 21h
brk:    inc byte [cs:count]
        iret
count:  db 0
)";
    Guest g(source);
    g.user->key("Ctrl+Break");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 1);
    EXPECT_EQ(g.m().bios8(bda::breakFlag) & 0x80, 0x80);
}

TEST(hardware_interrupts, keyboardServicesStoreAWordAndReportHeldKeys) {
    // 05h stores a word as if typed; 12h gives the flags and, in AH, which
    // modifier keys are held (bit 2: right Ctrl).
    const char* source = R"(
        mov cx, 1E61h
        mov ah, 05h
        int 16h
        or al, al
        jnz bad
        xor ah, ah
        int 16h
        cmp ax, 1E61h
        jne bad
wait12: mov ah, 12h
        int 16h
        test ah, 04h
        jz wait12
        mov al, ah
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4C63h
        int 21h
)";
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.session->pushKeyTransition({scanCode::ctrl, true, true});
    g.user->idle();
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0x04);
}

// Code that works without calling anything takes time on the session's
// clock too, as on a PC: a speed test counting its work until the BIOS's
// tick count moves (its loop writes memory and calls, so it is no mere
// wait) sees the ticks come, in a headless session as in a window.
TEST(hardware_interrupts, workThatTimesItselfByTheTickCountSeesTheTicksCome) {
    const char* source = R"(
        mov ax, 40h
        mov es, ax
        mov cx, 3
tick:   mov si, [es:6Ch]
work:   call step
        cmp si, [es:6Ch]
        je work
        loop tick
        mov ax, 4C00h
        int 21h
step:   inc word [count]
        ret
count:  dw 0
)";
    Guest g(source);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0);
    EXPECT_GE(g.m().elapsedClocks(), 2 * kClocksPerTick);
}

// A game that reads its keys in its own 09h handler and otherwise only
// computes, polling nothing, waits for input between stretches of its
// work: the script gets its turn, and its key reaches the handler.
TEST(hardware_interrupts, programWithItsOwnKeyboardHandlerThatOnlyComputesWaitsForInput) {
    const std::string source = std::string(TAKE_09H) + R"(
again:  inc word [frames]
        cmp byte [key], 0
        jne done
        jmp again
frames: dw 0
)" + KEY_FROM_OWN_09H;
    Guest g(source);   // comes back only once the program waits for input
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    g.user->key("b");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 0x30);   // the make code of B
}

// ---------------------------------------------------------------- the VGA

TEST(hardware_interrupts, retraceWaitsEndOnTheVirtualFrameClock) {
    // Seventy frames, each waited for as games wait: out of the retrace,
    // then into the next one. The clock moves by itself while the program
    // waits on it alone: seventy frames take one second of it.
    const char* source = R"(
        mov dx, 3DAh
        mov cx, 70
frame:
out:    in al, dx
        test al, 8
        jnz out
into:   in al, dx
        test al, 8
        jz into
        loop frame
        mov ax, 4C00h
        int 21h
)";
    Guest g(source);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    uint64_t clocks = g.m().elapsedClocks();
    uint64_t frame = kPitHz / kVgaFramesPerSecond;
    EXPECT_GE(clocks, 69 * frame);
    EXPECT_LE(clocks, 70 * frame + 1);
}

// A game's frame: the keyboard polled, then the retrace waited for. The
// program is idle in its wait, and the script's clock gives it every frame.
TEST(hardware_interrupts, gameWaitingForTheRetraceGetsEveryFrameOfTheScriptsClock) {
    const char* source = R"(
        jmp short frame
frames: dw 0
frame:  mov ah, 01h
        int 16h
        jnz done
        mov dx, 3DAh
out:    in al, dx
        test al, 8
        jnz out
into:   in al, dx
        test al, 8
        jz into
        inc word [frames]
        jmp frame
done:   mov ax, 4C00h
        int 21h
)";
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    auto frames = [&] { return g.m().read16(linearAddress(g.m().dos.currentPsp, 0x102)); };
    uint16_t before = frames();
    g.user->waitSeconds(2);
    EXPECT_NEAR(frames() - before, 2 * int(kVgaFramesPerSecond), 2);
    g.user->key("a");
    EXPECT_TRUE(g.session->ended()) << g.session->failure();
}

TEST(hardware_interrupts, statusRegisterFollowsTheFrameClock) {
    struct Case {
        const char* name;
        uint32_t line;        // of the frame
        bool blankPart;       // the part of the line past its picture
        uint8_t status;
    };
    constexpr Case CASES[] = {
        {"picture", 10, false, 0x00},
        {"line's blanking", 10, true, vgaStatus::displayOff},
        {"below the picture", kVgaShownLines + 1, false, vgaStatus::displayOff},
        {"retrace", kVgaRetraceFirstLine, false, vgaStatus::displayOff | vgaStatus::verticalRetrace},
        {"after the retrace", kVgaRetraceFirstLine + kVgaRetraceLines, false, vgaStatus::displayOff},
    };
    const double clocksPerLine = double(kPitHz) / (kVgaFramesPerSecond * kVgaLinesPerFrame);
    for (const Case& c : CASES) {
        // Well inside the line: a few clocks in, or most of the way along.
        double at = (kVgaLinesPerFrame * 3 + c.line + (c.blankPart ? 0.9 : 0.1)) * clocksPerLine;
        EXPECT_EQ(vgaStatusAt(uint64_t(at)), c.status) << c.name;
    }
    // Each next change is a change, and nothing changes before it.
    uint64_t clock = 12345;
    for (int i = 0; i < 2000; ++i) {
        uint64_t next = vgaNextStatusChange(clock);
        ASSERT_GT(next, clock);
        EXPECT_EQ(vgaStatusAt(next - 1), vgaStatusAt(clock)) << i;
        EXPECT_NE(vgaStatusAt(next), vgaStatusAt(clock)) << i;
        clock = next;
    }
    // The retrace's edges, in turn.
    for (int i = 0; i < 6; ++i) {
        uint64_t edge = vgaNextRetraceEdge(clock);
        EXPECT_NE(vgaStatusAt(edge) & vgaStatus::verticalRetrace, vgaStatusAt(edge - 1) & vgaStatus::verticalRetrace);
        EXPECT_EQ(vgaStatusAt(edge - 1) & vgaStatus::verticalRetrace, vgaStatusAt(clock) & vgaStatus::verticalRetrace);
        clock = edge;
    }
}

// However few reads of a loop share a clock (a slow host's), the reads
// of an unchanged status are polls that found nothing, and the loop waits
// for the change; reads with a change between them found one.
TEST(hardware_interrupts, statusReadsFindNothingNewUntilTheStatusChanges) {
    const double clocksPerLine = double(kPitHz) / (kVgaFramesPerSecond * kVgaLinesPerFrame);
    {
        ActiveMachine a;
        Machine& m = a.m;
        uint64_t start = uint64_t((kVgaLinesPerFrame * 3 + kVgaShownLines + 1) * clocksPerLine);
        ASSERT_GT(vgaNextStatusChange(start), start + 20);
        for (uint64_t at : {start, start + 7, start + 14}) {
            m.manualClocks = at;
            portIn(0x3DA);
        }
        EXPECT_EQ(m.polls.waits, 1u);
        EXPECT_EQ(m.manualClocks, vgaNextStatusChange(start + 14));
    }
    {
        ActiveMachine a;
        Machine& m = a.m;
        // In the picture at each read, with the line's blanking between them.
        for (int line = 10; line < 16; ++line) {
            m.manualClocks = uint64_t((kVgaLinesPerFrame * 3 + line + 0.1) * clocksPerLine);
            EXPECT_EQ(portIn(0x3DA), 0) << line;
        }
        EXPECT_EQ(m.polls.waits, 0u);
    }
}

TEST(hardware_interrupts, dacPortsWriteAndReadTheColourRegisters) {
    // Register 10h set to (1, 2, 3) and 11h to (63, 62, 61) through 3C8h/3C9h,
    // then read back from 10h through 3C7h/3C9h; the bytes read are printed.
    const char* source = R"(
        mov ax, 13h
        int 10h
        mov dx, 3C8h
        mov al, 10h
        out dx, al
        inc dx
        mov si, colours
        mov cx, 6
put:    lodsb
        out dx, al
        loop put
        mov dx, 3C7h
        mov al, 10h
        out dx, al
        in al, dx
        mov [state], al
        mov dx, 3C9h
        mov di, back
        mov cx, 6
get:    in al, dx
        stosb
        loop get
        mov cx, 7
        mov si, state
show:   mov dl, [si]
        add dl, '0'
        mov ah, 02h
        int 21h
        inc si
        loop show
        mov ax, 4C00h
        int 21h
colours: db 1, 2, 3, 63, 62, 61
state:  db 0
back:   times 6 db 0
)";
    Guest g(source);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    const auto& dac = g.m().video.dac;
    EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 0x10 * 3, dac.begin() + 0x12 * 3),
              (std::vector<uint8_t>{1, 2, 3, 63, 62, 61}));
    // The DAC's state reads 3 (reading), then the six components come back.
    std::string expected = {char('0' + 3), char('0' + 1), char('0' + 2), char('0' + 3),
                            char('0' + 63), char('0' + 62), char('0' + 61)};
    EXPECT_EQ(g.session->consoleOutput(), expected);
}

TEST(hardware_interrupts, attributeIndexWithoutPaletteSourceBlanksTheScreen) {
    // Index 01h written without bit 5, as a program loading the palette
    // does: black until bit 5 comes back. The palette register it wrote
    // then maps text colour 1 to DAC register 4.
    const char* source = R"(
        mov dx, 3DAh
        in al, dx
        mov dx, 3C0h
        mov al, 01h
        out dx, al
        mov al, 04h
        out dx, al
        xor ah, ah
        int 16h
        mov dx, 3DAh
        in al, dx
        mov dx, 3C0h
        mov al, 20h
        out dx, al
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";
    Guest g(source);
    // A cell in colour 1 on colour 0 at the top left.
    g.m().write8(linearAddress(kTextSegment, 0), 0xDB);
    g.m().write8(linearAddress(kTextSegment, 1), 0x01);
    Frame blank = g.user->shot();
    EXPECT_TRUE(std::all_of(blank.rgb.begin(), blank.rgb.end(), [](uint8_t v) { return v == 0; }));
    g.user->key("a");
    Frame shown = g.user->shot();
    const uint8_t* p = shown.pixel(1, 1);
    const auto& dac = g.m().video.dac;
    auto to8 = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{to8(dac[12]), to8(dac[13]), to8(dac[14])}));
    g.user->key("a");
    EXPECT_TRUE(g.session->ended()) << g.session->failure();
}

// ---------------------------------------------------------------- idle

// A game's loop: the keyboard polled in vain, then a delay of a tick on the
// clock, a frame counted. The program waits for input as much as for the
// clock: it is idle at its delay, and each tick the script's clock moves
// gives it one frame. A key ends the wait in vain: the delay runs out on
// the clock alone, and the next poll finds the key.
TEST(hardware_interrupts, programDelayingAfterAnEmptyKeyPollWaitsForTheScriptsClock) {
    const char* source = R"(
        jmp short frame
count:  db 0
frame:  mov ah, 01h
        int 16h
        jnz done
        xor ah, ah
        int 1Ah
        mov bx, dx
delay:  xor ah, ah
        int 1Ah
        cmp dx, bx
        je delay
        inc byte [count]
        jmp frame
done:   mov al, [count]
        mov ah, 4Ch
        int 21h
)";
    Guest g(source);
    ASSERT_FALSE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.m().read8(linearAddress(g.m().dos.currentPsp, 0x102)), 0);
    g.user->waitTicks(10);
    EXPECT_EQ(g.m().read8(linearAddress(g.m().dos.currentPsp, 0x102)), 10);
    g.user->idle();
    EXPECT_EQ(g.m().read8(linearAddress(g.m().dos.currentPsp, 0x102)), 10);
    g.user->key("a");
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 11);
}

// Loops that look at memory only an interrupt changes: the counter of the
// program's own 1Ch handler, the BIOS's tick count. The core finds that
// nothing but an interrupt can end them and waits as HLT waits, so the
// session is idle until the script moves the clock.
TEST(hardware_interrupts, loopsWaitingForTheirInterruptsAreIdle) {
    struct Case {
        const char* name;
        std::string source;
        int exitCode;
    };
    const Case cases[] = {
        {"own counter", std::string(TAKE_1CH) + R"(
again:  cmp byte [count], 3
        jb again
        call restore
        mov al, [count]
        mov ah, 4Ch
        int 21h
count:  db 0
)" + COUNT_1CH, 3},
        {"BIOS tick count", R"(
        mov ax, 40h
        mov es, ax
        mov ax, [es:6Ch]
        add ax, 3
again:  cmp ax, [es:6Ch]
        jne again
        mov ax, 4C03h
        int 21h
)", 3},
    };
    for (const Case& c : cases) {
        Guest g(c.source);
        ASSERT_FALSE(g.session->ended()) << c.name << ": " << g.session->failure();
        EXPECT_EQ(g.m().elapsedClocks(), 0u) << c.name;
        g.user->waitTicks(3);
        ASSERT_TRUE(g.session->ended()) << c.name << ": " << g.session->failure();
        EXPECT_EQ(g.session->exitCode(), c.exitCode) << c.name;
        EXPECT_EQ(g.m().elapsedClocks(), 3 * kClocksPerTick) << c.name;
    }
}

// Loops that look the same each time round but change a register or
// memory run to their end without anyone moving the clock; delays counted
// in the timer's own registers move it by themselves, as pauses do.
TEST(hardware_interrupts, loopsThatWorkRunToTheirEnd) {
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"counting a register", "mov ecx, 3000000\nagain: dec ecx\njnz again\nmov ax, 4C07h\nint 21h\n"},
        {"counting in memory", R"(
again:  inc word [n]
        cmp word [n], 60000
        jb again
        mov ax, 4C07h
        int 21h
n:      dw 0
)"},
        // A delay counted in the timer's count, latched and read at 40h.
        {"reading the timer's count", R"(
        mov cx, 20
        call count
        mov bl, ah
step:   call count
        cmp ah, bl
        je step
        mov bl, ah
        loop step
        mov ax, 4C07h
        int 21h
count:  xor al, al
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        xchg al, ah
        ret
)"},
        // A delay counted in flips of the memory refresh bit, on the clock alone.
        {"waiting for the refresh bit", R"(
        mov cx, 1000
        in al, 61h
        and al, 10h
        mov ah, al
flip:   in al, 61h
        and al, 10h
        cmp al, ah
        je flip
        mov ah, al
        loop flip
        mov ax, 4C07h
        int 21h
)"},
        // The integer registers come round the same; only the FPU's change.
        {"counting on the FPU", R"(
        finit
        fld1
        fldz
again:  fadd st0, st1
        fcom dword [limit]
        fstsw ax
        sahf
        jb again
        mov ax, 4C07h
        int 21h
limit:  dd 100000.0
)"},
        {"calling a routine", R"(
        mov cx, 50000
again:  call step
        jnz again
        mov ax, 4C07h
        int 21h
step:   dec cx
        ret
)"},
    };
    for (const Case& c : cases) {
        Guest g(c.source);
        ASSERT_TRUE(g.session->ended()) << c.name << ": " << g.session->failure();
        EXPECT_EQ(g.session->exitCode(), 7) << c.name;
    }
}

// ---------------------------------------------------------------- the end of a program

// A program that ends without undoing what it did to the interrupt
// hardware: its 1Ch handler would run in freed memory, the timer would
// stay fast and IRQ 4 masked for whatever runs next. A vector it pointed
// at code that stays (the ROM) is its choice and stays.
TEST(hardware_interrupts, programThatEndsLeavesNoHooksIntoFreedMemory) {
    const char* source = R"(
        mov dx, tick
        mov ax, 251Ch
        int 21h
        push ds
        mov ax, 0F000h
        mov ds, ax
        mov dx, 0040h
        mov ax, 250Fh
        int 21h
        pop ds
        mov al, 36h
        out 43h, al
        mov ax, 1193
        out 40h, al
        mov al, ah
        out 40h, al
        in al, 21h
        or al, 10h
        out 21h, al
        mov ax, 4C00h
        int 21h
tick:   iret
)";
    Guest g(source);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    Machine& m = g.m();
    EXPECT_EQ(m.vector(0x1C), (FarPtr{kRomSegment, kIretStubOffset}));
    EXPECT_EQ(m.vector(0x0F), (FarPtr{kRomSegment, 0x0040}));
    EXPECT_EQ(m.timer.count, 0);
    EXPECT_EQ(m.ports.picMask, 0xB8);
}

TEST(hardware_interrupts, theAdapterFittedDecidesWhichVideoPortsAnswer) {
    struct Case {
        VideoAdapter adapter;
        const char* name;
        bool colourStatus, monoStatus, attribute, dac;
    };
    constexpr Case CASES[] = {
        {VideoAdapter::vga, "VGA", true, false, true, true},
        {VideoAdapter::vgaMono, "VGA mono", false, true, true, true},
        {VideoAdapter::ega, "EGA", true, false, true, false},
        {VideoAdapter::cga, "CGA", true, false, false, false},
    };
    for (const Case& c : CASES) {
        MachineSettings s;
        s.video = c.adapter;
        ActiveMachine a(s);
        // Nothing registered reads FFh; the status never has its top bits set.
        EXPECT_EQ(portIn(0x3DA) != 0xFF, c.colourStatus) << c.name;
        EXPECT_EQ(portIn(0x3BA) != 0xFF, c.monoStatus) << c.name;
        EXPECT_EQ(portIn(0x3C1) != 0xFF, c.attribute) << c.name;
        EXPECT_EQ(portIn(0x3C7) != 0xFF, c.dac) << c.name;
    }
}

// A DOS extender's way: both controllers initialised afresh, the master's
// lines at 20h and the slave's at 28h. The timer then comes at 20h, where
// the program counts five ticks, while the BIOS's handler at 08h no longer
// runs; the exit code is 100 plus the ticks the BIOS counted meanwhile.
// Only the timer is open: the keyboard's line would now call INT 21h.
TEST(hardware_interrupts, bothControllersReprogrammedMoveTheTimerToTheirNewBase) {
    const std::string init = R"(
        mov al, 11h
        out 20h, al
        out 0A0h, al
        mov al, MASTER
        out 21h, al
        mov al, SLAVE
        out 0A1h, al
        mov al, 04h
        out 21h, al
        mov al, 02h
        out 0A1h, al
        mov al, 01h
        out 21h, al
        out 0A1h, al
)";
    auto initialise = [&](const char* master, const char* slave) {
        std::string s = init;
        s.replace(s.find("MASTER"), 6, master);
        s.replace(s.find("SLAVE"), 5, slave);
        return s;
    };
    std::string source = R"(
        mov ax, 3520h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, timer
        mov ax, 2520h
        int 21h
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        mov [ticks], ax
        cli
        in al, 21h
        mov [masks], al
        in al, 0A1h
        mov [masks+1], al
)" + initialise("20h", "28h") + R"(
        mov al, 0FEh
        out 21h, al
        mov al, 0FFh
        out 0A1h, al
        sti
spin:   hlt
        cmp word [seen], 5
        jb spin
        cli
)" + initialise("08h", "70h") + R"(
        mov al, [masks]
        out 21h, al
        mov al, [masks+1]
        out 0A1h, al
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        sub ax, [ticks]
        add al, 100
        push ax
        push ds
        lds dx, [old]
        mov ax, 2520h
        int 21h
        pop ds
        sti
        pop ax
        mov ah, 4Ch
        int 21h
timer:  inc word [cs:seen]
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret
old:    dd 0
seen:   dw 0
ticks:  dw 0
masks:  db 0, 0
)";
    Guest g(source);
    g.user->waitTicks(10);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    EXPECT_EQ(g.session->exitCode(), 100);
}
