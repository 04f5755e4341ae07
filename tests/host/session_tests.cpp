// Headless sessions driving native programs: turn-taking and idling, the
// virtual clock, exec and termination from any depth, the critical error,
// and a program's state and memory released at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

// Noon: the start of a whole second on the tick grid.
constexpr DateTime kNoon{1994, 6, 1, 12, 0, 0};

MachineSettings headlessOn(const TempDir& dir) { return headlessSettings(dir, kNoon); }

// ---- the programs the tests run

// Counts changes of the DOS clock's seconds while it polls keys and mouse,
// as a dimmer does; a key ends it with the count as exit code.
int secondsCounter(std::string_view) {
    uint8_t last = dosGetTime().second;
    int changes = 0;
    for (;;) {
        if (keyboardPeek(nullptr)) {
            keyboardRead();
            return changes;
        }
        mousePressCount(0);
        uint8_t now = dosGetTime().second;
        if (now != last) {
            ++changes;
            last = now;
        }
    }
}

// Ends from deep inside its own calls.
bool endAtTheBottom = true;
int descend(int depth) {
    if (depth > 0) return descend(depth - 1) + 1;
    if (endAtTheBottom) dosTerminate(42);
    return 0;
}
int deepExit(std::string_view) {
    descend(20);
    return 0;
}

// A child that takes memory, opens a file, hooks Ctrl-C and returns 9.
void childBreak(CpuRegisters&) {}
int leakyChild(std::string_view tail) {
    dosAllocate(100);
    dosCreate("CHILD.TMP", 0);
    dosSetVector(0x23, nativeVector(childBreak));
    return tail == " nine" ? 9 : 1;
}

// Runs the child and reports what it found after it, in its exit code:
// bit 0 the return code was 9, bit 1 the Ctrl-C vector is its own again,
// bit 2 all the memory came back, bit 3 a handle is free for it again.
int parentOfLeaky(std::string_view) {
    dosResizeBlock(dosGetPsp(), 64);
    FarPtr before = dosGetVector(0x23);
    uint16_t freeBefore = dosAllocate(0xFFFF).bx;
    DosResult r = dosExec("Z:\\LEAKY.EXE", " nine");
    int report = 0;
    if (r.ok() && (dosGetReturnCode() & 0xFF) == 9) report |= 1;
    if (dosGetVector(0x23) == before) report |= 2;
    if (dosAllocate(0xFFFF).bx == freeBefore) report |= 4;
    DosResult h = dosOpen("CHILD.TMP", 0);
    if (h.ok() && h.ax == kFirstFileHandle) report |= 8;
    return report;
}

// Installs a critical-error handler that ends the program, then writes to
// a disk whose next host call fails.
void endOnCritical(CpuRegisters&) {
    dosPrintString("critical$");
    dosTerminate(1);
}
int criticalWriter(std::string_view) {
    dosSetVector(0x24, nativeVector(endOnCritical));
    DosResult h = dosCreate("OUT.DAT", 0);
    if (!h.ok()) return 20;
    machine().dos.failNextHostCallWith = EIO;
    dosWrite(h.ax, "x", 1);
    return 21;   // not reached: the handler ended the program
}

// Waits 4 ticks on the clock alone, then waits for a key.
int tickWaiter(std::string_view) {
    uint16_t start = uint16_t(clockReadTicks().ticks);
    while (uint16_t(uint16_t(clockReadTicks().ticks) - start) < 4) {
    }
    keyboardRead();
    return 0;
}

// At a key, waits 4 ticks on the clock alone, then waits for the next key.
int keyedPause(std::string_view) {
    keyboardRead();
    uint16_t start = uint16_t(clockReadTicks().ticks);
    while (uint16_t(uint16_t(clockReadTicks().ticks) - start) < 4) {
    }
    keyboardRead();
    return 0;
}

struct RegisterPrograms {
    RegisterPrograms() {
        registerNativeProgram("PAUSE.EXE", keyedPause);
        registerNativeProgram("SECONDS.EXE", secondsCounter);
        registerNativeProgram("DEEP.EXE", deepExit);
        registerNativeProgram("LEAKY.EXE", leakyChild);
        registerNativeProgram("PARENT.EXE", parentOfLeaky);
        registerNativeProgram("CRIT.EXE", criticalWriter);
        registerNativeProgram("TICKS.EXE", tickWaiter);
    }
} registerPrograms;

}  // namespace

TEST(session, programRunsUntilItWaitsAndEndsOnItsKey) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("SECONDS.EXE");
    HeadlessDriver user(s);
    ASSERT_TRUE(user.idle());
    EXPECT_FALSE(s.ended());
    ASSERT_TRUE(user.key("a"));
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(session, idleProgramSeesEverySecondOfAWait) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("SECONDS.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.waitSeconds(60);
    user.key("a");
    ASSERT_TRUE(s.ended());
    // 60 s of clock from 12:00:00 pass 60 second boundaries, give or take
    // the one the tick grid lands next to.
    EXPECT_GE(s.exitCode(), 59);
    EXPECT_LE(s.exitCode(), 60);
}

TEST(session, clockStandsStillWhileAProgramWaitsForInput) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("SECONDS.EXE");
    HeadlessDriver user(s);
    for (int i = 0; i < 100; ++i) user.idle();
    user.key("a");
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(session, waitOnTheClockAloneMovesTheClockByItself) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("TICKS.EXE");
    uint64_t before = s.machine().elapsedClocks();
    s.runUntilIdle();
    EXPECT_FALSE(s.ended());
    EXPECT_EQ((s.machine().elapsedClocks() - before) / kClocksPerTick, 4u);
    HeadlessDriver(s).key("Esc");
    EXPECT_TRUE(s.ended());
}

// A pause of 4 ticks that starts part-way into a tick ends as its fourth
// tick begins, at whatever second the clock started: the session steps its
// clock on the same tick grid as the BIOS count.
TEST(session, fourTickPauseLastsAtMostFourTicksAtAnyStartSecond) {
    for (int second : {0, 1, 6, 11, 15, 37}) {
        TempDir dir;
        MachineSettings settings = headlessOn(dir);
        settings.clockStart.second = second;
        Session s(settings);
        s.start("PAUSE.EXE");
        HeadlessDriver user(s);
        user.idle();
        user.waitSeconds(1);   // part-way into a tick
        uint64_t before = s.machine().elapsedClocks();
        user.key("a");
        uint64_t lasted = s.machine().elapsedClocks() - before;
        EXPECT_LE(lasted, 4 * uint64_t(kClocksPerTick)) << "start second " << second;
        EXPECT_GT(lasted, 3 * uint64_t(kClocksPerTick)) << "start second " << second;
        user.key("a");
        EXPECT_TRUE(s.ended());
    }
}

TEST(session, terminateFromDepthGivesItsCode) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("DEEP.EXE");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 42);
}

TEST(session, childsMemoryFilesAndVectorsAreReleasedAtItsEnd) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("PARENT.EXE");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 1 | 2 | 4 | 8);
}

TEST(session, criticalErrorHandlerEndsTheProgramFromInsideTheWrite) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("CRIT.EXE");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(s.consoleOutput(), "critical");
    // The program's vector 24h went with it.
    EXPECT_EQ(stubSlot(s.machine().vector(0x24)), 0x24);
}

// The interpreter runs the first program, and says why it cannot as it
// would at its prompt.
TEST(session, missingProgramIsToldAsAtThePromptAndEndsWithOne) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("NOSUCH.EXE");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(s.consoleOutput(), "Bad command or file name\r\n");
}

// The first program's line takes redirections and pipes as the prompt's
// would: zbmenu --run "HELLO > OUT.TXT" leaves HELLO's output in the file.
// The line is split as --run splits it, the program's name at the first
// blank. HELLO writes "hello" and a line end to standard output and ends
// with 7; UPPER copies standard input to standard output in capitals and
// ends with 9.
TEST(session, theFirstProgramsLineRedirectsAndPipesAsAtThePrompt) {
    struct Case {
        const char* name;
        const char* line;
        const char* before;     // OUT.TXT before the session; null: none
        const char* out;        // OUT.TXT after it
        int exitCode;
    };
    const Case CASES[] = {
        {"output to a file", "HELLO > OUT.TXT", nullptr, "hello\r\n", 7},
        {"output without blanks", "HELLO>OUT.TXT", nullptr, "hello\r\n", 7},
        {"output appended", "HELLO >> OUT.TXT", "old\r\n", "old\r\nhello\r\n", 7},
        {"input and output", "UPPER < IN.TXT > OUT.TXT", nullptr, "FROM A FILE", 9},
        {"a pipe, the last part's code", "HELLO | UPPER > OUT.TXT", nullptr, "HELLO\r\n", 9},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        assembleCom(dir, "HELLO.COM", R"(
        mov ah, 40h
        mov bx, 1
        mov cx, 7
        mov dx, text
        int 21h
        mov ax, 4C07h
        int 21h
text:   db 'hello', 13, 10
)");
        assembleCom(dir, "UPPER.COM", R"(
next:   mov ah, 3Fh
        xor bx, bx
        mov cx, 1
        mov dx, byte_
        int 21h
        jc done
        or ax, ax
        jz done
        mov al, [byte_]
        cmp al, 'a'
        jb put
        cmp al, 'z'
        ja put
        sub byte [byte_], 20h
put:    mov ah, 40h
        mov bx, 1
        mov cx, 1
        mov dx, byte_
        int 21h
        jmp next
done:   mov ax, 4C09h
        int 21h
byte_:  db 0
)");
        writeHostFile(dir.file("IN.TXT"), "from a file");
        if (c.before) writeHostFile(dir.file("OUT.TXT"), c.before);
        std::string line = c.line;
        std::size_t blank = line.find(' ');
        Session s(headlessOn(dir));
        s.start(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank));
        s.runUntilIdle();
        ASSERT_TRUE(s.ended()) << s.failure();
        EXPECT_EQ(s.exitCode(), c.exitCode);
        std::vector<uint8_t> out = readHostFile(dir.file("OUT.TXT"));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
        EXPECT_EQ(s.consoleOutput().find("hello"), std::string::npos) << "nothing of it on the screen";
    }
}

// A program that is not there is told as before, with a redirection too.
TEST(session, aMissingFirstProgramWithARedirectionIsToldAndEndsWithOne) {
    TempDir dir;
    Session s(headlessOn(dir));
    s.start("NOSUCH.EXE", " > OUT.TXT");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(s.consoleOutput(), "Bad command or file name\r\n");
}

TEST(session, closingASessionStopsAParkedProgram) {
    TempDir dir;
    {
        Session s(headlessOn(dir));
        s.start("SECONDS.EXE");
        s.runUntilIdle();
        EXPECT_FALSE(s.ended());
    }
    // A second session on the same process starts afresh.
    Session again(headlessOn(dir));
    again.start("DEEP.EXE");
    again.runUntilIdle();
    EXPECT_EQ(again.exitCode(), 42);
}

TEST(session, realTimeSessionTakesPostedKeys) {
    TempDir dir;
    MachineSettings settings = headlessOn(dir);
    settings.clock = ClockMode::real;
    Session s(settings);
    s.start("SECONDS.EXE");
    s.pushKeyTransition({0x1E, false, true});   // A going down and up, as the window posts it
    s.pushKeyTransition({0x1E, false, false});
    s.waitForEnd();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 0);
}

// A guest that polls the keyboard and the tick count until this many ticks
// have passed, then ends with code 5: its clock moves only as a script's
// wait moves it.
std::string stopwatchSource(int ticks) {
    return R"(
        mov ah, 0
        int 1Ah
        mov si, dx
again:  mov ah, 1
        int 16h
        mov ah, 0
        int 1Ah
        mov ax, dx
        sub ax, si
        cmp ax, )" + std::to_string(ticks) + R"(
        jb again
        mov ax, 4C05h
        int 21h
)";
}

// A wait far longer than the program lasts ends with the program: the clock
// stops where it ended, not 600 s on.
TEST(session, waitEndsWhenTheProgramEnds) {
    struct Case {
        const char* name;
        int ticks;
    };
    const Case cases[] = {{"ends at its first pass", 0}, {"ends 55 ticks into the wait", 55}};
    for (const Case& c : cases) {
        TempDir dir;
        assembleCom(dir, "WATCH.COM", stopwatchSource(c.ticks));
        Session s(headlessOn(dir));
        s.start("WATCH.COM");
        HeadlessDriver user(s);
        user.idle();
        uint64_t before = s.machine().elapsedClocks();
        user.waitSeconds(600);
        EXPECT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.exitCode(), 5) << c.name;
        uint64_t lasted = s.machine().elapsedClocks() - before;
        EXPECT_LE(lasted, uint64_t(c.ticks + 1) * kClocksPerTick) << c.name;
        EXPECT_GE(lasted, uint64_t(c.ticks > 0 ? c.ticks - 1 : 0) * kClocksPerTick) << c.name;
    }
}
