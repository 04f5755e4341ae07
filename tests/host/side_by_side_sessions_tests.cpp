// Two headless sessions alive in one process, each with a machine of its
// own: on two threads at once, and one after the other in the ways that
// once let one machine's state leak into the other's (the current machine,
// the folder listings and searches, the innermost interpreter, the click).
// Depends on the session and its driver, the built-in interpreter and menu;
// each test makes its own drive folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "devices/sound_cards.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t KEY_CTRL_C = 0x2E03;
constexpr uint16_t OPL_ADDRESS = 0x388;
constexpr uint16_t OPL_DATA = 0x389;
constexpr uint16_t MPU_STATUS = 0x331;
constexpr uint8_t OPL_KEY_ON = 0x20;
constexpr uint8_t OPL_CHANNEL0_KEY = 0xB0;
constexpr int FILES_PER_DRIVE = 24;
constexpr int FOUND_BEFORE_THE_KEY = 1;

// ---- the programs the tests run from Z:

void say(std::string_view text) {
    for (char c : text) dosWriteChar(uint8_t(c));
}

// Reads keys through 01h, which looks for Ctrl-C, until Enter.
int readKeys(std::string_view) {
    while (dosReadCharEcho() != '\r') {
    }
    return 0;
}

// Lists C:\*.* with a key between its first name and the rest, so a search
// stays open while the test does something else.
int findAcrossAKey(std::string_view) {
    uint8_t dta[findBuffer::size] = {};
    dosSetDta(dta);
    auto found = [&] {
        say(reinterpret_cast<const char*>(dta + findBuffer::name));
        say("\r\n");
    };
    if (dosFindFirst("C:\\*.*", 0).carry) return 1;
    found();
    keyboardRead();
    while (dosFindNext().ok()) found();
    say("end of list\r\n");
    return 0;
}

struct RegisterPrograms {
    RegisterPrograms() {
        registerCommandInterpreter();
        registerMenuProgram();
        registerNativeProgram("READKEYS.EXE", readKeys);
        registerNativeProgram("HALFFIND.EXE", findAcrossAKey);
    }
} registerPrograms;

// ---- drives and sessions

std::string fileName(char prefix, int i) {
    return std::string(2, prefix) + "FILE" + (i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
}

// Files whose names start with the drive's own letter twice over.
void fillDrive(const TempDir& dir, char prefix) {
    for (int i = 0; i < FILES_PER_DRIVE; ++i) writeHostFile(dir.file(fileName(prefix, i)), std::string(1, prefix));
}

void writeMenuData(const TempDir& dir, uint8_t device, uint8_t timbre) {
    MenuData d = menu_test::blankMenu();
    d.settings.audioDevice = device;
    d.settings.timbre = timbre;
    d.settings.volume = 100;
    menu_test::writeMenu(dir, d);
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A session with its drive, its program started and run until idle.
struct Side {
    TempDir dir;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    void start(MachineSettings s, std::string_view program) {
        session = std::make_unique<Session>(s);
        session->start(program);
        user = std::make_unique<HeadlessDriver>(*session);
        user->idle();
    }
    void line(std::string_view text) {
        user->type(text);
        user->key("Enter");
    }
    std::string console() const { return session->consoleOutput(); }
    std::size_t mark() const { return console().size(); }
    std::string since(std::size_t mark) const { return console().substr(mark); }
};

// The values the AdLib's channel 0 key register took, from the port log.
std::vector<uint8_t> keyRegisterValues(const std::vector<PortAccess>& log) {
    std::vector<uint8_t> values;
    int reg = -1;
    for (const PortAccess& a : log) {
        if (!a.isWrite) continue;
        if (a.port == OPL_ADDRESS) reg = a.value;
        else if (a.port == OPL_DATA && reg == OPL_CHANNEL0_KEY) values.push_back(a.value);
    }
    return values;
}

// ---- two machines at work at once

// What one machine does on its own thread, and what it saw.
struct Work {
    char prefix;           // its files' names start with it twice
    uint8_t timbre;        // its click's AdLib instrument
    uint8_t keyOff;        // that instrument's B0h value
    std::string console;   // everything its console got
    std::vector<uint8_t> keyValues;   // B0h writes of its clicks
    bool ended = false;
};

constexpr int LISTINGS = 8;
constexpr int BREAKS = 3;
constexpr int CLICKS = 6;

// Each lists its folder through DIR, ends a program of a batch file with
// Ctrl-C, and clicks in the menu, over and over; nothing of it may show up
// on the other machine.
void workOn(Work& w, std::latch& ready) {
    Side side;
    fillDrive(side.dir, w.prefix);
    writeHostFile(side.dir.file("T.BAT"), std::string("@READKEYS\r\n@ECHO after\r\n"));
    writeMenuData(side.dir, audioAdLib, w.timbre);
    MachineSettings s = headlessSettings(side.dir);
    s.mpu401 = Mpu401Fitting::none;
    side.start(s, "COMMAND.COM");
    ready.arrive_and_wait();
    for (int round = 0; round < BREAKS; ++round) {
        for (int i = 0; i < LISTINGS / BREAKS; ++i) side.line("DIR");
        side.line("T");
        side.user->type("xy");
        side.user->keyWord(KEY_CTRL_C);
        side.user->key("Y");
    }
    side.line("ZBMENU");
    Machine& m = side.session->machine();
    m.ports.logEnabled = true;
    for (int i = 0; i < CLICKS; ++i) side.user->click(kLeftButton, 10, 10);
    m.ports.logEnabled = false;
    side.user->key("Esc");
    w.keyValues = keyRegisterValues(m.ports.log);
    w.console = side.console();
    w.ended = side.session->ended();
}

TEST(sideBySideSessions, twoMachinesOnTwoThreadsSeeOnlyTheirOwnWork) {
    Work works[] = {{'A', 2, 0x09, {}, {}, false}, {'B', 3, 0x19, {}, {}, false}};
    std::latch ready(2);
    std::thread first(workOn, std::ref(works[0]), std::ref(ready));
    std::thread second(workOn, std::ref(works[1]), std::ref(ready));
    first.join();
    second.join();
    for (const Work& w : works) {
        const Work& other = &w == &works[0] ? works[1] : works[0];
        SCOPED_TRACE(std::string("machine ") + w.prefix);
        EXPECT_FALSE(w.ended) << w.console;
        // DIR shows "AAFILE00 TXT": every listing whole, none of the other's names.
        const std::string own = std::string(2, w.prefix) + "FILE";
        const std::string theirs = std::string(2, other.prefix) + "FILE";
        int dirs = BREAKS * (LISTINGS / BREAKS);
        EXPECT_EQ(countOf(w.console, own), std::size_t(dirs * FILES_PER_DRIVE)) << w.console;
        EXPECT_EQ(countOf(w.console, theirs), 0u) << w.console;
        // Each Ctrl-C asked its own batch file, and none went to the other machine.
        EXPECT_EQ(countOf(w.console, "xy^C\r\nTerminate batch job (Y/N)? Y"), std::size_t(BREAKS)) << w.console;
        EXPECT_EQ(countOf(w.console, "after"), 0u) << w.console;
        // Every click wrote its own instrument (B0h among its registers),
        // then keyed that instrument's note on and off.
        std::vector<uint8_t> expected;
        for (int i = 0; i < CLICKS; ++i) {
            expected.push_back(w.keyOff);
            expected.push_back(uint8_t(OPL_KEY_ON | w.keyOff));
            expected.push_back(w.keyOff);
        }
        EXPECT_EQ(w.keyValues, expected);
    }
}

// ---- one machine's doings that once reached the other

// A search in progress is the machine's: another machine going ends none of it.
TEST(sideBySideSessions, aSearchOutlivesAnotherMachineGoing) {
    Side lister;
    fillDrive(lister.dir, 'L');
    lister.start(headlessSettings(lister.dir), "HALFFIND.EXE");
    ASSERT_EQ(countOf(lister.console(), "LLFILE"), std::size_t(FOUND_BEFORE_THE_KEY)) << lister.console();
    {
        Side other;
        fillDrive(other.dir, 'O');
        other.start(headlessSettings(other.dir), "COMMAND.COM");
        other.line("DIR");
        EXPECT_EQ(countOf(other.console(), "OOFILE"), std::size_t(FILES_PER_DRIVE)) << other.console();
    }
    lister.user->key("Enter");
    std::string out = lister.console();
    EXPECT_EQ(countOf(out, "LLFILE"), std::size_t(FILES_PER_DRIVE)) << out;
    EXPECT_NE(out.find("LLFILE23.TXT\r\nend of list"), std::string::npos) << out;
    EXPECT_TRUE(lister.session->ended());
}

// The interpreter's Ctrl-C handler finds its own machine's innermost run:
// another interpreter started after it, or ended before it, changes nothing.
TEST(sideBySideSessions, eachInterpreterTakesItsOwnCtrlC) {
    Side first, second;
    for (Side* s : {&first, &second}) {
        writeHostFile(s->dir.file("T.BAT"), std::string("@READKEYS\r\n@ECHO after\r\n"));
        s->start(headlessSettings(s->dir), "COMMAND.COM");
    }
    // A program of the first one's batch file ended by Ctrl-C: its batch asks.
    std::size_t mark = first.mark();
    first.line("T");
    first.user->keyWord(KEY_CTRL_C);
    EXPECT_NE(first.since(mark).find("^C\r\nTerminate batch job (Y/N)? "), std::string::npos) << first.since(mark);
    first.user->key("Y");
    // The second's program ending by itself asks nothing.
    mark = second.mark();
    second.line("T");
    second.user->key("Enter");
    EXPECT_NE(second.since(mark).find("after"), std::string::npos) << second.since(mark);
    EXPECT_EQ(second.since(mark).find("Terminate batch job"), std::string::npos) << second.since(mark);
    // With the first interpreter gone, a Ctrl-C at the second's PAUSE
    // abandons that command only.
    first.line("EXIT");
    ASSERT_TRUE(first.session->ended());
    mark = second.mark();
    second.line("PAUSE");
    second.user->keyWord(KEY_CTRL_C);
    second.line("ECHO still here");
    EXPECT_FALSE(second.session->ended());
    EXPECT_NE(second.since(mark).find("^C\r\n"), std::string::npos) << second.since(mark);
    EXPECT_NE(second.since(mark).find("still here"), std::string::npos) << second.since(mark);
}

// The click's state is its menu run's: a machine whose MPU-401 stopped
// answering gives it up, and the other machine's menu clicks on its own.
uint8_t alwaysBusy(uint16_t) { return 0xFF; }

TEST(sideBySideSessions, anMpu401GivenUpOnOneMachineStillClicksOnTheOther) {
    Side silent, heard;
    for (Side* s : {&silent, &heard}) {
        writeMenuData(s->dir, audioRoland, 5);
        s->start(headlessSettings(s->dir), "ZBMENU.EXE");
    }
    // The synthesizer records what it gets while the port log is on.
    Machine& gone = silent.session->machine();
    Machine& kept = heard.session->machine();
    ASSERT_TRUE(gone.sound && kept.sound);
    gone.ports.logEnabled = kept.ports.logEnabled = true;
    registerPort(gone, MPU_STATUS, alwaysBusy, nullptr);
    silent.user->click(kLeftButton, 10, 10);
    EXPECT_FALSE(gone.ports.log.empty()) << "the click waited on the interface";
    EXPECT_TRUE(gone.sound->mpu401.sent.empty());

    heard.user->click(kLeftButton, 10, 10);
    const std::vector<MidiMessage>& sent = kept.sound->mpu401.sent;
    ASSERT_GE(sent.size(), 2u) << "program change and note on";
    EXPECT_EQ(sent[0].bytes[0], 0xC1);
    EXPECT_EQ(sent[0].bytes[1], 5);
    EXPECT_EQ(sent[1].bytes[0], 0x91);
}

}  // namespace
