// How guest programs spend a real clock: a program that computes between
// its polls runs on, one that only polls sleeps; a delay loop calibrated
// against the tick counts at a pace whose count divides without overflow,
// on a real clock and on the virtual one; --cpu's fixed pace on both.
//
// The sessions run real-clock without a window, so these count what the
// machine did (its waits, the counts the guests print), never host time.
// Depends on NASM for the guests; allocates a session a case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/headless_driver.h"
#include "host/session.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

MachineSettings realClockOn(const TempDir& dir) {
    MachineSettings s = headlessSettings(dir);
    s.clock = ClockMode::real;
    return s;
}

// Runs the guest to its end on a real clock.
Session& runReal(Session& s) {
    s.start("GUEST.COM");
    s.waitForEnd();
    return s;
}

// 40 stretches of 20,000 iterations, a look at the keyboard after each:
// a compressor checking for Esc.
constexpr const char* COMPUTES_AND_POLLS = R"(
        mov bx, 40
again:  mov cx, 20000
work:   loop work
        mov ah, 1
        int 16h
        dec bx
        jnz again
        mov ax, 4C00h
        int 21h
)";

// Polls the keyboard and the tick count until 3 ticks have passed.
constexpr const char* ONLY_POLLS = R"(
        mov ah, 0
        int 1Ah
        mov si, dx
again:  mov ah, 1
        int 16h
        mov ah, 0
        int 1Ah
        mov ax, dx
        sub ax, si
        cmp ax, 3
        jb again
        mov ax, 4C00h
        int 21h
)";

// 10 frames of a game: a look at the keyboard, a frame's work, then the
// wait for the end of a retrace and the start of the next.
constexpr const char* GAME_FRAMES = R"(
        mov bx, 10
        mov dx, 3DAh
frame:  mov ah, 1
        int 16h
        mov cx, 20000
work:   loop work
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
)";

struct PollCase {
    const char* name;
    const char* source;
    uint32_t leastWaits, mostWaits;
};

// Counts the loop iterations of one tick, between two changes of the
// count at 40:6Ch, and divides the count by 55 with a 16-bit DIV, as the
// Turbo Pascal CRT unit calibrates Delay; prints the quotient. A count of
// 55 x 65,536 or more is a divide overflow, which ends the program.
constexpr const char* CALIBRATES_DELAY = R"(
        mov ax, 40h
        mov es, ax
        mov di, 6Ch
        mov bl, [es:di]
settle: cmp bl, [es:di]
        je settle
        mov bl, [es:di]
        xor ax, ax
        xor dx, dx
count:  add ax, 1
        adc dx, 0
        cmp bl, [es:di]
        je count
        mov cx, 55
        div cx
        mov bx, 10
        xor cx, cx
digits: xor dx, dx
        div bx
        push dx
        inc cx
        or ax, ax
        jnz digits
print:  pop dx
        add dl, '0'
        mov ah, 2
        int 21h
        loop print
        mov ax, 4C00h
        int 21h
)";

struct PaceCase {
    const char* name;
    ClockMode clock;
    CpuSpeed speed;
    uint32_t kiloBlocks;
    long leastQuotient, mostQuotient;
};

// A fixed pace of 2,000 thousand blocks a second is 109,850 a tick, a
// quotient of 1,997 for a loop of one block; the count is seen at the
// looks at the host, so it comes out below that, never far above it. A
// real clock at auto counts at most 3,000,000 blocks and a look's worth
// (65,536) past them; headless a tick is 65,536 blocks.
const PaceCase PACE_CASES[] = {
    {"virtual clock, auto", ClockMode::virtualClock, CpuSpeed::automatic, 0, 1000, 2500},
    {"virtual clock, 2000", ClockMode::virtualClock, CpuSpeed::fixed, 2000, 500, 2600},
    {"real clock, auto", ClockMode::real, CpuSpeed::automatic, 0, 1, (3'000'000 + 65'536) / 55},
    {"real clock, 2000", ClockMode::real, CpuSpeed::fixed, 2000, 500, 2600},
};

}  // namespace

// Work between polls runs on; a loop of polls alone, or a game's retrace
// wait after its frame, sleeps: once a tick, once a frame.
TEST(realClock, aProgramSleepsAtItsPollsOnlyWhenItDoesLittleElse) {
    const PollCase cases[] = {
        {"computes between polls", COMPUTES_AND_POLLS, 0, 2},
        {"only polls", ONLY_POLLS, 2, 10},
        // A retrace wait waits at each change of the status it polls, slept
        // or not: only the least is a measure.
        {"a game's frames", GAME_FRAMES, 10, UINT32_MAX},
    };
    for (const PollCase& c : cases) {
        TempDir dir;
        assembleCom(dir, "GUEST.COM", c.source);
        Session s(realClockOn(dir));
        runReal(s);
        EXPECT_EQ(s.exitCode(), 0) << c.name;
        EXPECT_GE(s.machine().polls.waits, c.leastWaits) << c.name;
        EXPECT_LE(s.machine().polls.waits, c.mostWaits) << c.name;
    }
}

TEST(realClock, delayCalibrationCountsWithoutOverflowAtEveryPace) {
    for (const PaceCase& c : PACE_CASES) {
        TempDir dir;
        assembleCom(dir, "GUEST.COM", CALIBRATES_DELAY);
        MachineSettings settings = realClockOn(dir);
        settings.clock = c.clock;
        settings.cpuSpeed = c.speed;
        settings.cpuKiloBlocks = c.kiloBlocks;
        Session s(settings);
        if (c.clock == ClockMode::real) {
            runReal(s);
        } else {
            // It waits for the tick halted, as on a PC: the script's wait moves it.
            s.start("GUEST.COM");
            HeadlessDriver(s).waitTicks(4);
        }
        ASSERT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.exitCode(), 0) << c.name << ": " << s.consoleOutput();
        long quotient = std::strtol(s.consoleOutput().c_str(), nullptr, 10);
        EXPECT_GE(quotient, c.leastQuotient) << c.name << ": " << s.consoleOutput();
        EXPECT_LE(quotient, c.mostQuotient) << c.name;
    }
}
