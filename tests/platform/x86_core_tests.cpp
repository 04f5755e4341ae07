// Guest .COM programs on the x86 core, assembled with NASM in the test and
// run through headless sessions: the services behind their INT calls and
// the flags these return, the ends of a program, waits for keys, exec of
// native and guest children, handlers the guest installs itself, ports
// and the interrupt flag, and the programs the core has to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/native_programs.h"
#include "platform/ports.h"
#include "platform/x86_core.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t TEST_PORT = 0x2F0;   // nothing of the machine's own sits here
constexpr uint64_t RUNAWAY_LIMIT = 1000000;


// Assembles a guest program, given without its "org 100h", into the drive folder.
void assemble(const TempDir& drive, const std::string& name, const std::string& source) {
    TempDir work;
    writeHostFile(work.file("prog.asm"), "org 100h\n" + source);
    std::string command = "nasm -f bin -o '" + drive.file(name) + "' '" + work.file("prog.asm") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << source;
}

// A session over a drive C: holding the guest program PROG.COM.
struct GuestSession {
    explicit GuestSession(const std::string& source, uint64_t instructionLimit = 0) {
        assemble(drive, "PROG.COM", source);
        MachineSettings settings = headlessSettings(drive);
        settings.guestInstructionLimit = instructionLimit;
        session = std::make_unique<Session>(settings);
        user = std::make_unique<HeadlessDriver>(*session);
    }
    Session& start(std::string_view tail = "") {
        session->start("PROG.COM", tail);
        user->idle();
        return *session;
    }
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};

// ---- native programs the guests run or are run by

// A test's native program takes the name COMMAND.COM while the test runs,
// and the interpreter's own entry is put back after it: the table of
// built-in programs is small, and a test program holding every suite
// fills it. The session's own start, with its switch, still goes to the
// real interpreter, which then runs the guest.
constexpr const char* STAND_IN_NAME = "Z:\\COMMAND.COM";
NativeEntry standingIn = nullptr;
int standInOrInterpreter(std::string_view tail) {
    std::size_t start = tail.find_first_not_of(' ');
    bool sessionStart = start != std::string_view::npos && tail.substr(start).starts_with(SESSION_SWITCH);
    return sessionStart ? commandMain(tail) : standingIn(tail);
}
struct NativeStandIn {
    explicit NativeStandIn(NativeEntry entry) {
        if (const NativeProgram* p = findNativeProgram("COMMAND.COM")) original = *p;
        standingIn = entry;
        registerNativeProgram("COMMAND.COM", standInOrInterpreter, 16);
    }
    ~NativeStandIn() {
        if (original.entry) registerNativeProgram("COMMAND.COM", original.entry, original.imageParagraphs);
    }
    NativeProgram original;
};

int returnsFive(std::string_view tail) { return tail == " five" ? 5 : 6; }

// Runs the guest PROG.COM and reports its return code, so a test sees
// what follows a guest that the core had to end.
int guestParent(std::string_view) {
    dosResizeBlock(dosGetPsp(), 64);
    DosResult r = dosExec("C:\\PROG.COM", "");
    if (!r.ok()) return 100;
    return (dosGetReturnCode() & 0xFF) == 255 ? 77 : 78;
}

std::vector<bool> portSawInterrupts;
uint8_t recordInterruptFlag(uint16_t) {
    portSawInterrupts.push_back(interruptsEnabled());
    return 0x5A;
}
void recordOnWrite(uint16_t port, uint8_t) { recordInterruptFlag(port); }

// ---- guest sources

constexpr const char* PRINT_AND_EXIT = R"(
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C07h
        int 21h
msg:    db 'Hello, DOS', 13, 10, '$'
)";

// Prints its command tail between brackets and ends with the tail's length.
constexpr const char* ECHO_TAIL = R"(
        mov bl, [80h]
        xor bh, bh
        mov byte [bx+81h], '$'
        mov dx, open
        mov ah, 09h
        int 21h
        mov dx, 81h
        int 21h
        mov dx, close
        int 21h
        mov al, [80h]
        mov ah, 4Ch
        int 21h
open:   db '[$'
close:  db ']$'
)";

}  // namespace

TEST(x86_core, printsThroughDosAndEndsWithItsCode) {
    GuestSession g(PRINT_AND_EXIT);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "Hello, DOS\r\n");
    EXPECT_EQ(s.exitCode(), 7);
}

TEST(x86_core, programGetsItsCommandTailInThePrefix) {
    GuestSession g(ECHO_TAIL);
    Session& s = g.start(" one two");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "[ one two]");
    EXPECT_EQ(s.exitCode(), 8);
}

TEST(x86_core, everyWayOfEndingReturnsToTheExec) {
    struct Case {
        const char* name;
        const char* source;
        int exitCode;
    };
    const Case cases[] = {
        {"terminate with code", "mov ax, 4C2Ah\nint 21h\n", 42},
        {"INT 20h", "mov al, 9\nint 20h\n", 0},
        // The zero word on the stack takes RET to the INT 20h at PSP:0000.
        {"RET", "mov al, 9\nret\n", 0},
        {"jump to PSP:0000", "jmp 0\n", 0},
    };
    for (const Case& c : cases) {
        GuestSession g(c.source);
        Session& s = g.start();
        ASSERT_TRUE(s.ended()) << c.name << ": " << s.failure();
        EXPECT_EQ(s.exitCode(), c.exitCode) << c.name;
        EXPECT_EQ(s.consoleOutput(), "") << c.name;
    }
}

TEST(x86_core, dosFailureSetsCarryAndSuccessClearsIt) {
    // Exits with AL = the error code when carry is set, 100 when it is clear.
    // STC before the call: the carry the program sees is the service's.
    const char* source = R"(
        mov dx, name
        mov ax, 3D00h
        stc
        int 21h
        jc failed
        mov ax, 4C64h
        int 21h
failed: mov ah, 4Ch
        int 21h
name:   db 'DATA.TXT', 0
)";
    struct Case {
        bool filePresent;
        int exitCode;
    };
    for (Case c : {Case{false, dosError::fileNotFound}, Case{true, 100}}) {
        GuestSession g(source);
        if (c.filePresent) writeHostFile(g.drive.file("DATA.TXT"), "x");
        Session& s = g.start();
        ASSERT_TRUE(s.ended()) << s.failure();
        EXPECT_EQ(s.exitCode(), c.exitCode) << "file present: " << c.filePresent;
    }
}

TEST(x86_core, keyWaitingComesBackInTheZeroFlag) {
    const char* source = R"(
        mov ah, 01h
        int 16h
        jz none
        mov ax, 4C01h
        int 21h
none:   mov ax, 4C00h
        int 21h
)";
    for (bool keyQueued : {false, true}) {
        GuestSession g(source);
        if (keyQueued) g.session->pushKey(0x1E61);   // a, typed before the program started
        Session& s = g.start();
        ASSERT_TRUE(s.ended()) << s.failure();
        EXPECT_EQ(s.exitCode(), keyQueued ? 1 : 0);
    }
}

TEST(x86_core, keyReadParksTheProgramUntilAKeyArrives) {
    GuestSession g("xor ah, ah\nint 16h\nmov ah, 4Ch\nint 21h\n");
    Session& s = g.start();
    EXPECT_FALSE(s.ended());
    s.runUntilIdle();
    EXPECT_FALSE(s.ended());
    g.user->key("a");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 'a');
}

TEST(x86_core, haltWaitsForTheNextTick) {
    GuestSession g("hlt\nmov ax, 4C05h\nint 21h\n");
    Session& s = g.start();
    EXPECT_FALSE(s.ended());
    g.user->waitTicks(1);
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 5);
}

// A program that runs another gives back the memory it does not use first,
// as on DOS.
TEST(x86_core, guestRunsANativeChildAndReadsItsReturnCode) {
    const char* source = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        mov [block+4], ax
        mov bp, 1234h
        mov dx, name
        mov bx, block
        mov ax, 4B00h
        int 21h
        jc failed
        cmp bp, 1234h
        jne failed
        mov ah, 4Dh
        int 21h
        mov ah, 4Ch
        int 21h
failed: mov ax, 4C63h
        int 21h
name:   db 'Z:\COMMAND.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 5, ' five', 13
)";
    NativeStandIn child(returnsFive);
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 5);
}

TEST(x86_core, guestChildLeavesItsParentsCpuStateAsItWas) {
    // Parent and child share one engine; the child overwrites everything
    // the parent holds in the CPU (the upper halves, FS and GS, the FPU's
    // stack and control word, the direction flag) and ends with its tail
    // length. The parent finds all of it as it was, adds 10 to the code
    // 4Dh gives it and prints a mark for each part that held.
    const char* parent = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        mov [block+4], ax
        mov esi, 5678ABCDh
        mov ebp, 13572468h
        mov ax, 2222h
        mov fs, ax
        mov ax, 3333h
        mov gs, ax
        finit
        fldcw [parentcw]
        fild word [seven]
        std
        mov dx, name
        mov bx, block
        mov ax, 4B00h
        int 21h
        cld
        jc failed
        cmp esi, 5678ABCDh
        jne .fs
        cmp ebp, 13572468h
        jne .fs
        call mark
.fs:    mov ax, fs
        cmp ax, 2222h
        jne .fpu
        mov ax, gs
        cmp ax, 3333h
        jne .fpu
        call mark
.fpu:   fnstcw [cw]
        mov ax, [cw]
        cmp ax, [parentcw]
        jne .done
        fistp word [back]
        cmp word [back], 7
        jne .done
        call mark
.done:  mov ah, 4Dh
        int 21h
        add al, 10
        mov ah, 4Ch
        int 21h
failed: mov ah, 4Ch
        int 21h
mark:   mov dl, '+'
        mov ah, 2
        int 21h
        ret
name:   db 'CHILD.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 3, ' ab', 13
parentcw: dw 0C7Fh
seven:  dw 7
cw:     dw 0
back:   dw 0
)";
    std::string child = R"(
        mov esi, 0FFFF0000h
        mov ebp, 0EEEE0000h
        mov ax, 4444h
        mov fs, ax
        mov gs, ax
        finit
        fldpi
        fldpi
        std
)" + std::string(ECHO_TAIL);
    GuestSession g(parent);
    assemble(g.drive, "CHILD.COM", child);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "[ ab]+++");
    EXPECT_EQ(s.exitCode(), 13);
}

TEST(x86_core, missingChildGivesCarryAndFileNotFound) {
    const char* source = R"(
        mov ax, cs
        mov [block+4], ax
        mov dx, name
        mov bx, block
        mov ax, 4B00h
        int 21h
        jnc ran
        mov ah, 4Ch
        int 21h
ran:    mov ax, 4C64h
        int 21h
name:   db 'NOSUCH.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 0, 13
)";
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), dosError::fileNotFound);
}

TEST(x86_core, guestHookOfInt21hIsCalledAndChainsToDos) {
    // Counts the INT 21h calls that pass its own handler, which chains to
    // the old vector with a far jump; the print, the version and the call
    // that puts the old vector back are three.
    const char* source = R"(
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, hook
        mov ax, 2521h
        int 21h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ah, 30h
        int 21h
        cmp al, 6
        jne bad
        push ds
        lds dx, [old]
        mov ax, 2521h
        int 21h
        pop ds
        mov al, [count]
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4C63h
        int 21h
hook:   inc byte [cs:count]
        jmp far [cs:old]
old:    dd 0
count:  db 0
msg:    db 'hooked$'
)";
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "hooked");
    EXPECT_EQ(s.exitCode(), 3);
}

TEST(x86_core, guestCriticalErrorHandlerDecidesTheFailedWrite) {
    // The handler prints "!" and answers with the action in AL: 3 fails
    // the call (error 53h comes back with carry), 2 ends the program.
    const char* sourceTemplate = R"(
        mov dx, handler
        mov ax, 2524h
        int 21h
        mov dx, name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc bad
        mov bx, ax
        xor ah, ah
        int 16h
        mov dx, name
        mov cx, 1
        mov ah, 40h
        int 21h
        jnc bad
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4C63h
        int 21h
handler:
        push ds
        push dx
        push ax
        push cs
        pop ds
        mov dx, bang
        mov ah, 09h
        int 21h
        pop ax
        pop dx
        pop ds
        mov al, ACTION
        iret
name:   db 'OUT.DAT', 0
bang:   db '!$'
)";
    struct Case {
        int action;
        int exitCode;
    };
    // Abort ends the program with code 0: the termination type, not the code, says why.
    for (Case c : {Case{3, dosError::failOnCritical}, Case{2, 0}}) {
        std::string source = sourceTemplate;
        source.replace(source.find("ACTION"), 6, std::to_string(c.action));
        GuestSession g(source);
        Session& s = g.start();
        ASSERT_FALSE(s.ended()) << s.failure();
        s.machine().dos.failNextHostCallWith = EIO;
        g.user->key("a");
        ASSERT_TRUE(s.ended()) << s.failure();
        EXPECT_EQ(s.consoleOutput(), "!") << "action " << c.action;
        EXPECT_EQ(s.exitCode(), c.exitCode) << "action " << c.action;
    }
}

// The parent of a program its critical error's Abort ended finds, with
// 4Dh, the critical error's termination type and code 0: what the stop
// key gives too (stop_key_tests).
TEST(x86_core, anAbortedChildEndsWithTypeTwoAndCodeZero) {
    TempDir drive;
    assemble(drive, "CHILD.COM", R"(
        mov dx, handler
        mov ax, 2524h
        int 21h
        mov dx, name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov bx, ax
        xor ah, ah
        int 16h
        mov dx, name
        mov cx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C63h
        int 21h
handler:
        mov al, 2
        iret
name:   db 'OUT.DAT', 0
)");
    assemble(drive, "PROG.COM", R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov [block+4], cs
        mov dx, child
        mov bx, block
        mov ax, 4B00h
        int 21h
        jc bad
        mov ah, 4Dh
        int 21h
        shl ah, 4
        and al, 0Fh
        or al, ah
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4CFFh
        int 21h
child:  db 'CHILD.COM', 0
tail:   db 0, 13
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
)");
    Session s(headlessSettings(drive));
    HeadlessDriver user(s);
    s.start("PROG.COM");
    user.idle();
    ASSERT_FALSE(s.ended()) << s.failure();
    s.machine().dos.failNextHostCallWith = EIO;
    user.key("a");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0x20) << "4Dh's type 2 in the high nibble, the code in the low";
}

TEST(x86_core, portsReachTheBusAndSeeTheGuestsInterruptFlag) {
    const char* source = R"(
        mov dx, 2F0h
        cli
        out dx, al
        sti
        out dx, al
        cli
        in al, dx
        mov ah, 4Ch
        int 21h
)";
    GuestSession g(source);
    portSawInterrupts.clear();
    registerPort(g.session->machine(), TEST_PORT, recordInterruptFlag, recordOnWrite);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0x5A);
    EXPECT_EQ(portSawInterrupts, (std::vector<bool>{false, true, false}));
    // The program ended with CLI; its parent's flag is back.
    EXPECT_TRUE(s.machine().ports.interruptsEnabled);
}

TEST(x86_core, codeReadFromAFileOverCodeThatRanBeforeRunsAsRead) {
    // The routine at "routine" runs once, is overwritten by the file's
    // "mov al, 2 / ret" and runs again.
    const char* source = R"(
        call routine
        cmp al, 1
        jne bad
        mov dx, name
        mov ax, 3D00h
        int 21h
        jc bad
        mov bx, ax
        mov dx, routine
        mov cx, 3
        mov ah, 3Fh
        int 21h
        call routine
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4C63h
        int 21h
routine:
        mov al, 1
        ret
name:   db 'PATCH.BIN', 0
)";
    GuestSession g(source);
    writeHostFile(g.drive.file("PATCH.BIN"), std::vector<uint8_t>{0xB0, 0x02, 0xC3});
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 2);
}

// Writes to the page of code it runs, more often than the core's
// translation cache takes before it maps that page's code, and ends
// through code it ran before. The map is the core's own leak (suppressed
// for the sanitizer run); the program must still run as written.
TEST(x86_core, programWritingOftenBesideItsOwnCodeRunsAsWritten) {
    const char* source = R"(
start:  mov cx, 20
again:  inc byte [count]
        loop again
        mov ah, [function]
        mov al, [count]
        int 21h
        mov byte [function], 4Ch
        jmp start
function: db 30h
count:  db 0
)";
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 40);
}

TEST(x86_core, programsTheCpuCannotRunAreEndedWithAMessage) {
    struct Case {
        const char* name;
        const char* source;
        std::string message;   // after "Program ended: ", up to the segment
        const char* offset;    // of the instruction that failed
    };
    const Case cases[] = {
        // A stub's bytes outside the ROM segment are no service call.
        {"invalid opcode", "nop\nnop\nnop\ndb 0FEh, 38h, 21h, 0\n", "invalid instruction at ", "0103"},
        {"divide by zero", "xor cx, cx\ndiv cx\n", "divide overflow at ", "0102"},
        {"memory past the top", "mov eax, 01000000h\nmov al, [eax]\n", "invalid memory access at ", "0106"},
    };
    for (const Case& c : cases) {
        GuestSession g(c.source, RUNAWAY_LIMIT);
        Session& s = g.start();
        ASSERT_TRUE(s.ended()) << c.name << ": " << s.failure();
        EXPECT_EQ(s.exitCode(), 255) << c.name;
        const std::string& out = s.consoleOutput();
        ASSERT_EQ(out.rfind("\r\nProgram ended: " + c.message, 0), 0u) << c.name << ": " << out;
        EXPECT_EQ(out.substr(out.size() - 7), std::string(":") + c.offset + "\r\n") << c.name << ": " << out;
    }
}

TEST(x86_core, runawayProgramIsEndedAndItsParentGoesOn) {
    NativeStandIn parent(guestParent);
    GuestSession g("again: jmp again\n", RUNAWAY_LIMIT);
    g.session->start(STAND_IN_NAME);
    g.session->runUntilIdle();
    Session& s = *g.session;
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 77);
    EXPECT_NE(s.consoleOutput().find("\r\nProgram ended: ran too long at "), std::string::npos)
        << s.consoleOutput();
}

TEST(x86_core, programUnderTheLimitIsNotEnded) {
    // About 10,000 instructions, well inside the bound.
    GuestSession g("mov cx, 10000\nagain: loop again\nmov ax, 4C04h\nint 21h\n", RUNAWAY_LIMIT);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 4);
}

TEST(x86_core, closingTheSessionEndsAWaitingGuestCleanly) {
    GuestSession g("xor ah, ah\nint 16h\nmov ax, 4C01h\nint 21h\n");
    Session& s = g.start();
    ASSERT_FALSE(s.ended());
    s.requestStop();
    s.waitForEnd();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.failure(), "");
}

TEST(x86_core, closingTheSessionStopsAGuestThatNeverCallsAService) {
    GuestSession g("again: jmp again\n");
    g.session->setWatchdogSeconds(1);
    Session& s = g.start();
    EXPECT_FALSE(s.ended());
    s.requestStop();
    s.waitForEnd();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.failure(), "");
}

TEST(x86_core, imageSizeDecidesWhetherItLoads) {
    struct Case {
        std::size_t bytes;
        bool runs;
    };
    for (Case c : {Case{kMaxComImageBytes, true}, Case{kMaxComImageBytes + 1, false}}) {
        TempDir drive;
        std::vector<uint8_t> image(c.bytes, 0x90);
        image[0] = 0xCD;   // INT 20h
        image[1] = 0x20;
        writeHostFile(drive.file("BIG.COM"), image);
        Session s(headlessSettings(drive));
        s.start("BIG.COM");
        s.runUntilIdle();
        ASSERT_TRUE(s.ended());
        EXPECT_EQ(s.failure(), "") << c.bytes;
        // The interpreter that runs the session's first program says why it
        // could not, as at its prompt.
        if (c.runs) {
            EXPECT_EQ(s.exitCode(), 0) << c.bytes;
            EXPECT_EQ(s.consoleOutput(), "") << c.bytes;
        } else {
            EXPECT_EQ(s.exitCode(), 1) << c.bytes;
            EXPECT_EQ(s.consoleOutput(), "Program too big to fit in memory\r\n");
        }
    }
}

TEST(x86_core, exeImageIsNotLoadedAsACom) {
    TempDir drive;
    writeHostFile(drive.file("PROG.COM"), std::vector<uint8_t>{'M', 'Z', 0, 0, 0xCD, 0x20});
    ResolvedPath path;
    path.hostPath = drive.file("PROG.COM");
    path.dosPath = "C:\\PROG.COM";
    path.dosName = "PROG.COM";
    Session s(headlessSettings(drive));
    uint8_t code = 0;
    uint16_t error = 0;
    EXPECT_FALSE(runGuestProgram(path, "", &code, &error));
    EXPECT_EQ(error, dosError::invalidFormat);
}

// ---- code that changes, and programs that follow one another on one engine

TEST(x86_core, codeRewrittenAfterItRanRunsAsRewritten) {
    // The loop's first instruction is patched by the loop itself after it
    // ran; a routine is copied into a buffer, called, replaced by another
    // with REP MOVSB and called again, as packers and overlays do.
    const char* source = R"(
        mov cx, 3
again:
patch:  mov dl, 'A'
        mov ah, 2
        int 21h
        inc byte [patch+1]
        loop again
        mov si, first
        call install
        call buffer
        mov si, second
        call install
        call buffer
        mov ax, 4C00h
        int 21h
install:
        push cs
        pop es
        mov di, buffer
        mov cx, 8
        cld
        rep movsb
        ret
first:  mov dl, 'x'
        mov ah, 2
        int 21h
        ret
        nop
        nop
second: mov dl, 'y'
        mov ah, 2
        int 21h
        ret
        nop
        nop
buffer: times 8 db 0C3h
)";
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "ABCxy");
}

TEST(x86_core, codeWrittenWhereOnlyDataWasRunsAsWrittenEachTime) {
    // Stores to a page that holds no code take the fast path; the first
    // block run there must bring every store after it back to the path
    // that finds the code they overwrite. A page 64 KiB past the program,
    // filled with data first, gets a routine by byte stores (REP MOVSB),
    // runs it, gets another by word stores (REP MOVSW) and a third by one
    // byte store into the routine's immediate, each run in turn.
    const char* source = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov [entry+2], ax
        xor di, di
        mov cx, 2048
        mov ax, 0C3C3h
        cld
        rep stosw               ; the page is data only, and written often
        mov si, first
        xor di, di
        mov cx, 8
        rep movsb
        call far [entry]
        mov si, second
        xor di, di
        mov cx, 4
        rep movsw
        call far [entry]
        mov byte [es:1], 'z'    ; the immediate of "mov dl, 'y'"
        call far [entry]
        mov ax, 4C00h
        int 21h
first:  mov dl, 'x'
        mov ah, 2
        int 21h
        retf
        nop
        nop
second: mov dl, 'y'
        mov ah, 2
        int 21h
        retf
        nop
        nop
entry:  dw 0, 0
)";
    GuestSession g(source);
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "xyz");
}

TEST(x86_core, programsRunOneAfterAnotherSeeNothingOfEachOther) {
    // Two children load at the same address, one after the other, on the
    // same engine. The first leaves registers, the direction flag and its
    // code behind; the second, whose code differs in one byte, must print
    // its own digit and find the state a fresh CPU has.
    const char* parent = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        mov [block+4], ax
        mov dx, one
        call run
        mov dx, two
        call run
        mov ah, 4Dh
        int 21h
        mov ah, 4Ch
        int 21h
run:    mov bx, block
        mov ax, 4B00h
        int 21h
        ret
one:    db 'ONE.COM', 0
two:    db 'TWO.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 0, 13
)";
    auto child = [](char digit) {
        return std::string(R"(
        mov dl, ')") + digit + R"('
        mov ah, 2
        int 21h
        pushfd
        pop eax
        test ax, 0400h          ; direction flag
        jnz dirty
        shr eax, 16
        jnz dirty               ; EFLAGS above bit 15
        mov eax, ebp
        shr eax, 16
        jnz dirty
        mov eax, esi
        shr eax, 16
        jnz dirty
        mov ax, fs
        or ax, 0
        jnz dirty
        mov ax, gs
        or ax, 0
        jnz dirty
        jmp leave
dirty:  mov dl, '!'
        mov ah, 2
        int 21h
leave:  mov ebp, 0DEAD0000h
        mov esi, 0BEEF0000h
        mov ax, 1234h
        mov fs, ax
        mov gs, ax
        std
        mov ax, 4C07h
        int 21h
)";
    };
    GuestSession g(parent);
    assemble(g.drive, "ONE.COM", child('1'));
    assemble(g.drive, "TWO.COM", child('2'));
    Session& s = g.start();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "12");
    EXPECT_EQ(s.exitCode(), 7);
}
