// A script's wait and programs that never wait for input: a loop on
// nothing, a drawing loop, a loop drawing at each retrace, a loop reading
// the keyboard's ports itself. Each runs for exactly the time a wait names
// and hands the script its turn back; a loop on the keyboard's ports is a
// poll, idle while nothing new is there. The guests are assembled with NASM
// and run through headless sessions. Allocates a session per case.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/screenshot.h"
#include "host/script.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

uint32_t biosTicks(const Machine& m) { return m.read32(linearAddress(kBiosDataSegment, bda::tickCount)); }

// The word at offset 102h of the running program: where the guests below
// keep the count of what they drew.
uint16_t framesDrawn(Machine& m) { return m.read16(linearAddress(m.dos.currentPsp, 0x102)); }

bool runScriptText(Session& session, const std::string& text, std::string* error) {
    std::istringstream in(text);
    ParsedScript script = parseScript(in);
    if (!script.ok()) {
        *error = script.error;
        return false;
    }
    return runScript(session, script, error);
}

// Fills the screen with colour 0Fh (white), counts the frame, and goes
// round again for ever, polling nothing.
constexpr const char* DRAW_FOR_EVER = R"(
        jmp short start
frames: dw 0
start:  mov ax, 13h
        int 10h
        mov ax, 0A000h
        mov es, ax
frame:  xor di, di
        mov cx, 64000
        mov al, 0Fh
        rep stosb
        inc word [frames]
        jmp frame
)";

// The same, each frame drawn after the start of a retrace, as intros draw.
constexpr const char* DRAW_AT_EACH_RETRACE = R"(
        jmp short start
frames: dw 0
start:  mov ax, 13h
        int 10h
        mov ax, 0A000h
        mov es, ax
frame:  mov dx, 3DAh
out:    in al, dx
        test al, 8
        jnz out
into:   in al, dx
        test al, 8
        jz into
        xor di, di
        mov cx, 320
        mov al, 0Fh
        rep stosb
        inc word [frames]
        jmp frame
)";

}  // namespace

// However the program spends its time, two waits of a second move the
// clock by exactly two seconds and the script goes on past each; the timer
// ticks through them for a program that leaves interrupts on.
TEST(script_wait, programsThatNeverPollRunForExactlyTheWaitsTime) {
    struct Case {
        const char* name;
        const char* source;
        bool ticksSeen;          // the BIOS counts the ticks: interrupts are on
        int leastFrames;         // the counter at 102h after the first second, and more after the second
    };
    const Case cases[] = {
        {"jmp $", "jmp $\n", true, -1},
        {"jmp $ with interrupts off", "cli\njmp $\n", false, -1},
        {"drawing for ever", DRAW_FOR_EVER, true, 2},
        {"drawing at each retrace", DRAW_AT_EACH_RETRACE, true, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", c.source);
        run.session->start("PROG.COM");
        uint32_t ticksBefore = biosTicks(run.session->machine());
        ASSERT_TRUE(run.user->waitSeconds(1));
        ASSERT_FALSE(run.session->ended()) << run.session->failure();
        EXPECT_EQ(run.session->machine().elapsedClocks(), uint64_t(kPitHz));
        uint16_t firstFrames = framesDrawn(run.session->machine());
        ASSERT_TRUE(run.user->waitSeconds(1));
        Machine& m = run.session->machine();
        EXPECT_EQ(m.elapsedClocks(), 2 * uint64_t(kPitHz));
        // Two seconds are 36.4 ticks.
        if (c.ticksSeen) {
            EXPECT_EQ(biosTicks(m) - ticksBefore, 36u);
        }
        if (c.leastFrames >= 0) {
            EXPECT_GE(firstFrames, c.leastFrames);
            EXPECT_GT(framesDrawn(m), firstFrames);
            EXPECT_EQ(run.user->pixel(160, 0), 0x0F);
        }
    }
}

// A script that begins with a wait runs such a program from its start:
// the shot after it shows what it drew.
TEST(script_wait, aScriptThatBeginsWithAWaitShowsWhatTheProgramDrew) {
    for (const char* source : {DRAW_FOR_EVER, DRAW_AT_EACH_RETRACE}) {
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", source);
        run.session->start("PROG.COM");
        std::string shot = run.drive.file("drawn.png");
        std::string error;
        ASSERT_TRUE(runScriptText(*run.session, "wait 1s\nshot " + shot + "\nwait 500ms\n", &error)) << error;
        EXPECT_EQ(run.session->machine().elapsedClocks(), uint64_t(kPitHz) * 3 / 2);
        Frame f;
        ASSERT_TRUE(readPng(shot, f, &error)) << error;
        ASSERT_EQ(f.width, kGraphicsWidth);
        const uint8_t* white = f.pixel(160, 0);
        EXPECT_GT(white[0], 200);
        EXPECT_EQ(white[0], white[1]);
        EXPECT_EQ(white[1], white[2]);
    }
}

// A program reading the keyboard's ports itself polls: it is idle while
// nothing new is there (the clock stands still), and the script's key
// reaches it.
TEST(script_wait, loopsOnTheKeyboardPortsWaitForTheScriptsKey) {
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"reading 60h", R"(
again:  in al, 60h
        cmp al, 1             ; Esc's make code
        jne again
        mov ax, 4C07h
        int 21h
)"},
        // The BIOS's handler would take the byte first: IRQ 1 is masked.
        {"reading 64h, then 60h", R"(
        in al, 21h
        or al, 2
        out 21h, al
again:  in al, 64h
        test al, 1
        jz again
        in al, 60h
        cmp al, 1
        jne again
        mov ax, 4C07h
        int 21h
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", c.source);
        run.start("PROG.COM");
        ASSERT_FALSE(run.session->ended()) << run.session->failure();
        EXPECT_EQ(run.session->machine().elapsedClocks(), 0u);
        std::string error;
        ASSERT_TRUE(runScriptText(*run.session, "key Esc\n", &error)) << error;
        ASSERT_TRUE(run.session->ended()) << run.session->failure();
        EXPECT_EQ(run.session->exitCode(), 7);
    }
}
