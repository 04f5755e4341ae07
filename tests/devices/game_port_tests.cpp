// The game port as guest programs of our own read it in headless
// sessions, with a stick plugged in through the session: the axes timed
// by a polling loop's count, the buttons, the BIOS's joystick service,
// and the port with no stick or with the stick setting none.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_driver.h"
#include "host/session.h"
#include "host/settings.h"
#include "platform/joystick.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

// "measure N" fires the one-shots and counts the polls until bit N falls
// (at most FFFFh), "readport" records 201h as it stands, "bios DX"
// records 15h/84h's carry, AL, AX and BX. Each step waits for a key
// first, so the test can set the stick between them; the results go to
// OUT.BIN as the program ends.
const char GUEST_HEAD[] = R"(org 100h
%macro waitkey 0
        mov ah, 0
        int 16h
%endmacro
%macro measure 1
        waitkey
        mov dx, 201h
        out dx, al
        xor cx, cx
%%poll: in al, dx
        test al, 1 << %1
        jz %%done
        inc cx
        cmp cx, 0FFFFh
        jne %%poll
%%done: mov [results + di], cx
        add di, 2
%endmacro
%macro readport 0
        waitkey
        mov dx, 201h
        in al, dx
        mov [results + di], al
        inc di
%endmacro
%macro bios 1
        waitkey
        mov ax, 8400h
        mov bx, 0EEEEh
        mov dx, %1
        int 15h
        setc cl
        mov [results + di], cl
        mov [results + di + 1], ax
        mov [results + di + 3], bx
        add di, 5
%endmacro
        xor di, di
)";

const char GUEST_TAIL[] = R"(
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 32
        mov dx, results
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
name    db 'OUT.BIN', 0
results times 32 db 0
)";

struct StickRun {
    explicit StickRun(const std::string& body, JoystickFitting fitting = JoystickFitting::automatic) {
        MachineSettings s = headlessSettings(drive);
        s.joystick = fitting;
        assembleCom(drive, "PROG.COM", GUEST_HEAD + body + GUEST_TAIL);
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("PROG.COM");
        user->idle();
    }
    // Lets the next step run.
    void step() { user->key("Enter"); }
    std::vector<uint8_t> results() { return readHostFile(drive.file("OUT.BIN")); }
    static unsigned word(const std::vector<uint8_t>& r, std::size_t at) { return unsigned(r[at] | r[at + 1] << 8); }

    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};

}  // namespace

TEST(game_port, axisCountFollowsThePosition) {
    const int POSITIONS[] = {-32768, 0, 32767};
    for (int axis : {0, 1}) {
        std::string body;
        for (int i = 0; i < 3; ++i) body += "        measure " + std::to_string(axis) + "\n";
        StickRun run(body);
        run.session->plugJoystick(2);
        for (int p : POSITIONS) {
            run.session->moveJoystickAxis(axis, p);
            run.session->moveJoystickAxis(1 - axis, -p);   // the other axis elsewhere: it must not matter
            run.step();
        }
        std::vector<uint8_t> r = run.results();
        ASSERT_EQ(r.size(), 32u) << axis;
        unsigned low = StickRun::word(r, 0), mid = StickRun::word(r, 2), high = StickRun::word(r, 4);
        EXPECT_GT(low, 0u) << axis;
        EXPECT_LT(low, mid) << axis;
        EXPECT_LT(mid, high) << axis;
        EXPECT_LT(high, 0xFFFFu) << axis << ": the axis ran out";
        // The one-shot's time is 24.2 us + 0.011 us an ohm over 0..100 kOhm.
        double ratio = double(mid) / high, expected = (24.2 + 550.0) / (24.2 + 1100.0);
        EXPECT_NEAR(ratio, expected, 0.03) << axis;
        double lowRatio = double(low) / high, expectedLow = 24.2 / (24.2 + 1100.0);
        EXPECT_NEAR(lowRatio, expectedLow, 0.01) << axis;
    }
}

TEST(game_port, buttonsAndAxesInThePortsBits) {
    struct Case {
        const char* what;
        int axes;
        uint8_t held;          // bit n: button n
        uint8_t port;          // 201h before any write
    };
    const Case CASES[] = {
        {"two axes, nothing held", 2, 0x0, 0xFC},
        {"two axes, A1 and B1 held", 2, 0x5, 0xAC},
        {"four axes, all held", 4, 0xF, 0x00},
        {"no axes, A2 held", 0, 0x2, 0xDF},
    };
    for (const Case& k : CASES) {
        StickRun run("        readport\n        bios 0\n");
        run.session->plugJoystick(k.axes);
        for (int b = 0; b < kJoystickButtons; ++b) run.session->setJoystickButton(b, k.held >> b & 1);
        run.step();
        run.step();
        std::vector<uint8_t> r = run.results();
        ASSERT_EQ(r.size(), 32u) << k.what;
        EXPECT_EQ(r[0], k.port) << k.what;
        EXPECT_EQ(r[1], 0) << k.what << ": carry";
        EXPECT_EQ(r[2], k.port & 0xF0) << k.what << ": the BIOS's buttons";
    }
}

TEST(game_port, biosAxesAreTheOneShotTimes) {
    StickRun run("        bios 1\n");
    run.session->plugJoystick(2);
    run.session->moveJoystickAxis(0, 32767);
    run.session->moveJoystickAxis(1, -32768);
    run.step();
    std::vector<uint8_t> r = run.results();
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(r[0], 0);
    EXPECT_NEAR(StickRun::word(r, 1), 1124.2 * 1.193182, 2);   // AX: X at the far end, in timer clocks
    EXPECT_NEAR(StickRun::word(r, 3), 24.2 * 1.193182, 2);     // BX: Y at the near end
}

TEST(game_port, noStickReadsFFhAndTheBiosSetsTheCarry) {
    struct Case {
        const char* what;
        JoystickFitting fitting;
        bool plugAttempted;   // the session tries to plug one in
    };
    const Case CASES[] = {
        {"auto, nothing plugged", JoystickFitting::automatic, false},
        {"none, a stick offered", JoystickFitting::none, true},
    };
    const std::string BODY = R"(
        readport
        measure 0
        readport
        bios 0
        bios 1
)";
    for (const Case& k : CASES) {
        StickRun run(BODY, k.fitting);
        if (k.plugAttempted) {
            run.session->plugJoystick(4);
            run.session->setJoystickButton(0, true);
        }
        for (int i = 0; i < 5; ++i) run.step();
        std::vector<uint8_t> r = run.results();
        ASSERT_EQ(r.size(), 32u) << k.what;
        EXPECT_EQ(r[0], 0xFF) << k.what;
        EXPECT_EQ(StickRun::word(r, 1), 0xFFFFu) << k.what << ": an axis with nothing there never runs out";
        EXPECT_EQ(r[3], 0xFF) << k.what;
        EXPECT_EQ(r[4], 1) << k.what << ": carry of 84h DX=0";
        EXPECT_EQ(r[9], 1) << k.what << ": carry of 84h DX=1";
    }
}

TEST(game_port, stickPulledOutReadsEmptyAgain) {
    StickRun run("        readport\n        readport\n");
    run.session->plugJoystick(2);
    run.session->setJoystickButton(1, true);
    run.step();
    run.session->unplugJoystick();
    run.step();
    std::vector<uint8_t> r = run.results();
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(r[0], 0xDC);
    EXPECT_EQ(r[1], 0xFF);
}

TEST(game_port, joystickSettingTakesAutoOrNone) {
    struct Case {
        const char* value;
        bool ok;
        JoystickFitting fitting;
    };
    const Case CASES[] = {
        {"none", true, JoystickFitting::none},
        {"auto", true, JoystickFitting::automatic},
        {"off", false, JoystickFitting::automatic},
    };
    for (const Case& k : CASES) {
        Settings s;
        std::string error;
        const Setting* row = findSetting("joystick");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(applySetting(*row, k.value, s, error, "--joystick"), k.ok) << k.value;
        EXPECT_EQ(s.machine.joystick, k.fitting) << k.value;
        if (!k.ok) {
            EXPECT_NE(error.find("auto or none"), std::string::npos) << error;
        }
    }
}
