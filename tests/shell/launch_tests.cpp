// Launching from the menu: the batch file byte for byte, the key queue left
// in the BIOS buffer, the parameter prompt, the runner file, the press
// effect, and the ways a launch is abandoned.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "assets/program_palette.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "platform/dos_services.h"
#include "platform/native_programs.h"
#include "runner/runner_image.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

// What the menu left in the BIOS keyboard buffer, taken by the program that
// ran it before anything else could read the keys.
std::array<uint8_t, 24> queuedKeys{};

int menuHost(std::string_view) {
    dosResizeBlock(dosGetPsp(), 64);   // room for the menu, as a shell leaves it
    DosResult r = dosExec("Z:\\ZBMENU.EXE", "");
    Machine& m = machine();
    for (int i = 0; i < 24; ++i) queuedKeys[i] = m.bios8(uint16_t(bda::kbdBufferHead + i));
    // Emptied, so nothing after this program takes the keys up.
    m.setBios16(bda::kbdBufferHead, m.bios16(bda::kbdBufferTail));
    return r.carry ? 100 : dosGetReturnCode() & 0xFF;
}

struct RegisterPrograms {
    RegisterPrograms() { registerNativeProgram("MENUHOST.EXE", menuHost); }
} registerPrograms;

struct EntryCase {
    const char* what;
    const char* drive;
    const char* path;
    const char* name;
    uint8_t pause;
    const char* typed;          // keys at the prompt, then Enter; nullptr: Escape
    const char* batch;          // the expected ZBTMP.BAT, or nullptr: no launch
};

const EntryCase BATCH_CASES[] = {
    {"plain", "C:", "\\DOS", "EDIT.COM", 0, "",
     "@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM\r\nCD\\\r\nZB\r\n"},
    {"parameters and pause", "C:", "\\DOS", "?EDIT.COM", 1, "ABC",
     "@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM ABC\r\nPAUSE\r\nCD\\\r\nZB\r\n"},
    {"escape at the prompt", "C:", "\\DOS", "?EDIT.COM", 0, nullptr,
     "@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM \r\nCD\\\r\nZB\r\n"},
    {"runner with pause", "C:", "\\DOS", "*EDIT.COM", 1, "", "@ECHO OFF\r\nRES -p C:\\DOS\\EDIT.COM "},
    {"runner from the root", "C:", "\\", "*EDIT.COM", 1, "", "@ECHO OFF\r\nRES -p C:\\EDIT.COM "},
    {"runner asking", "D:", "\\GAMES", "*?DOOM.EXE", 0, "-warp 1",
     "@ECHO OFF\r\nRES D:\\GAMES\\DOOM.EXE -warp 1"},
    {"asking runner", "D:", "\\GAMES", "?*DOOM.EXE", 0, "X", "@ECHO OFF\r\nRES D:\\GAMES\\DOOM.EXE X"},
    {"batch file", "C:", "\\", "GO.BAT", 0, "", "@ECHO OFF\r\nC:\r\nCD\\\r\nCALL GO.BAT\r\nCD\\\r\nZB\r\n"},
    {"lower-case batch", "C:", "\\", "GO.bat", 0, "", "@ECHO OFF\r\nC:\r\nCD\\\r\nCALL GO.bat\r\nCD\\\r\nZB\r\n"},
    {"no batch", "C:", "\\", "GO.EXE", 0, "", "@ECHO OFF\r\nC:\r\nCD\\\r\nGO.EXE\r\nCD\\\r\nZB\r\n"},
    {"second-place ask stays in the name", "C:", "\\", "A?.COM", 0, "P",
     "@ECHO OFF\r\nC:\r\nCD\\\r\nA?.COMP\r\nCD\\\r\nZB\r\n"},
    {"empty path", "C:", "", "EDIT.COM", 0, "", nullptr},
    {"empty drive", "", "\\", "EDIT.COM", 0, "", nullptr},
    {"empty name", "C:", "\\", "", 0, "", nullptr},
    {"runner without path", "C:", "", "*EDIT.COM", 0, "", nullptr},
};

void writeMenuWith(const TempDir& dir, int cell, const char* drive, const char* path, const char* name,
                   uint8_t pause, const char* icon = "") {
    MenuData d = menu_test::menuWithEntry(1, cell + 1, drive, path, name, icon);
    d.settings.pauseOnReturn = pause;
    menu_test::writeMenu(dir, d);
}

// The menu started by MENUHOST.EXE, which keeps what it queued.
struct LaunchRun : menu_test::MenuRun {
    explicit LaunchRun(const MachineSettings& s) : MenuRun(s, "MENUHOST.EXE") {}
};

using menu_test::fileExists;
using menu_test::fileText;

}  // namespace

TEST(launch, batchFilesByteForByte) {
    for (const EntryCase& c : BATCH_CASES) {
        TempDir dir;
        writeMenuWith(dir, 7, c.drive, c.path, c.name, c.pause);
        LaunchRun run(headlessSettings(dir));
        run.user.click(kLeftButton, 64 * 2 + 10, 40 + 10);   // cell 7
        std::string name(c.name);
        if (name.find('?') < 2) {
            if (c.typed) {
                run.user.type(c.typed);
                run.user.key("Enter");
            } else {
                run.user.key("Esc");
            }
        }
        if (c.batch) {
            ASSERT_TRUE(run.session.ended()) << c.what;
            EXPECT_EQ(run.session.exitCode(), 0) << c.what;
            EXPECT_EQ(fileText(dir, "ZBTMP.BAT"), c.batch) << c.what;
            EXPECT_EQ(fileExists(dir, "RES.COM"), name.find('*') < 2) << c.what;
        } else {
            // Abandoned: the menu is back on its page, without a bell.
            EXPECT_FALSE(run.session.ended()) << c.what;
            EXPECT_FALSE(fileExists(dir, "ZBTMP.BAT")) << c.what;
            EXPECT_EQ(run.m().video.mode, 0x13) << c.what;
            EXPECT_EQ(run.session.bellCount(), 0u) << c.what;
        }
    }
}

TEST(launch, leavesTheKeyQueueTheTextModeAndItsColours) {
    TempDir dir;
    writeMenuWith(dir, 0, "C:", "\\", "EDIT.COM", 0);
    LaunchRun run(headlessSettings(dir));
    Machine fresh(headlessSettings(dir));
    // Keys typed ahead, before the menu took them, are discarded by the new
    // head and tail.
    run.session.pushKey(0x1E61);   // a
    run.user.click(kLeftButton, 10, 10);
    ASSERT_TRUE(run.session.ended());
    const std::array<uint8_t, 24> expected = {0x1E, 0x00, 0x32, 0x00, 0x5A, 0x1E, 0x42, 0x30, 0x54, 0x34, 0x4D, 0x34,
                                              0x50, 0x34, 0x2E, 0x34, 0x42, 0x30, 0x41, 0x1E, 0x54, 0x14, 0x0D, 0x1C};
    EXPECT_EQ(queuedKeys, expected);
    EXPECT_EQ(run.m().video.mode, 0x03);
    EXPECT_EQ(run.m().video.dac, fresh.video.dac);
    EXPECT_TRUE(run.m().ports.interruptsEnabled);
}

TEST(launch, runnerFileIsTheRunnersImage) {
    TempDir dir;
    writeMenuWith(dir, 0, "C:", "\\DOS", "*EDIT.COM", 0);
    LaunchRun run(headlessSettings(dir));
    run.user.click(kLeftButton, 10, 10);
    ASSERT_TRUE(run.session.ended());
    std::vector<uint8_t> written = readHostFile(dir.file("RES.COM"));
    EXPECT_EQ(written, std::vector<uint8_t>(RUNNER_IMAGE, RUNNER_IMAGE + RUNNER_IMAGE_SIZE));
}

TEST(launch, promptRefusesA33rdCharacterAndAnEmptyBackspace) {
    TempDir dir;
    writeMenuWith(dir, 0, "C:", "\\", "?P.COM", 0);
    LaunchRun run(headlessSettings(dir));
    run.user.click(kLeftButton, 10, 10);
    ASSERT_EQ(run.m().video.mode, 0x03);
    // The prompt's text at row 4, column 9.
    std::string row;
    for (int c = 9; c < 70; ++c) row.push_back(char(run.m().read8(linearAddress(kTextSegment, uint16_t(4 * 160 + c * 2)))));
    EXPECT_EQ(row, "Enter Optional Parameters: [                                ]");
    run.user.key("Backspace");
    run.user.type("0123456789abcdefghijklmnopqrstuvWXYZ");   // 36 characters: the last four are refused
    run.user.key("F1");                                  // no character, ignored
    run.user.key("Backspace");
    run.user.type("!");
    run.user.key("Enter");
    ASSERT_TRUE(run.session.ended());
    EXPECT_EQ(fileText(dir, "ZBTMP.BAT"), "@ECHO OFF\r\nC:\r\nCD\\\r\nP.COM 0123456789abcdefghijklmnopqrstu!\r\nCD\\\r\nZB\r\n");
}

TEST(launch, pressEffectLeavesTheInsideAndTheDefaultFrame) {
    TempDir dir;
    writeMenuWith(dir, 12, "C:", "", "X.COM", 0, "PATTERN");   // empty path: pressed, nothing launched
    IconImage pattern;
    for (int i = 0; i < kIconBytes; ++i) pattern[i] = uint8_t(32 + i % 150);
    writeHostFile(dir.file("PATTERN.ICN"), std::vector<uint8_t>(pattern.begin(), pattern.end()));
    LaunchRun run(headlessSettings(dir));
    uint64_t before = run.m().elapsedClocks();
    run.user.click(kLeftButton, 128 + 30, 80 + 20);
    EXPECT_FALSE(run.session.ended());
    EXPECT_EQ((run.m().elapsedClocks() - before) / kClocksPerTick, 4u);   // the short pause
    int X = 128, Y = 80;
    for (int y = 0; y < kIconHeight; ++y) {
        for (int x = 0; x < kIconWidth; ++x) {
            bool ring = x == 0 || y == 0 || x == kIconWidth - 1 || y == kIconHeight - 1;
            uint8_t expected = ring ? DEFAULT_ICON[y * kIconWidth + x] : pattern[y * kIconWidth + x];
            ASSERT_EQ(run.user.pixel(X + x, Y + y), expected) << x << "," << y;
        }
    }
}

TEST(launch, unwritableBatchFileRingsOnceAndStaysOnThePage) {
    struct Case {
        const char* what;
        void (*spoil)(Machine&, const TempDir&);
    } cases[] = {
        {"full disk", [](Machine& m, const TempDir&) { m.dos.drives[2].freeBytesLimit = 10; }},
        {"read-only folder", [](Machine&, const TempDir& d) { chmod(d.path().c_str(), 0555); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeMenuWith(dir, 0, "C:", "\\", "EDIT.COM", 0);
        LaunchRun run(headlessSettings(dir));
        c.spoil(run.m(), dir);
        run.user.click(kLeftButton, 10, 10);
        EXPECT_FALSE(run.session.ended()) << c.what;
        EXPECT_EQ(run.session.bellCount(), 1u) << c.what;
        EXPECT_EQ(run.m().video.mode, 0x13) << c.what;
        chmod(dir.path().c_str(), 0755);
    }
}

TEST(launch, runnerFileThatCannotBeWrittenStopsTheLaunch) {
    TempDir dir;
    writeMenuWith(dir, 0, "C:", "\\", "?*EDIT.COM", 0);
    LaunchRun run(headlessSettings(dir));
    run.m().dos.drives[2].freeBytesLimit = 100;   // less than the runner's image
    run.user.click(kLeftButton, 10, 10);
    run.user.key("Enter");
    EXPECT_FALSE(run.session.ended());
    EXPECT_EQ(run.session.bellCount(), 1u);
    EXPECT_FALSE(fileExists(dir, "ZBTMP.BAT"));
    // The prompt had the text mode on: the page is back.
    EXPECT_EQ(run.m().video.mode, 0x13);
    EXPECT_EQ(run.m().video.dac, PROGRAM_PALETTE);
}
