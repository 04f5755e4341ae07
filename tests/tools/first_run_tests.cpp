// A new user's first run: zbmenu --init on a folder, run as built (the
// files it makes, byte for byte where they are fixed; what it keeps;
// what it says), the menu then started on that folder showing the new
// data file's settings and icons, and the rule for the window's question.
// Also every program's --help.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/generic_icons.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "host/first_run.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/test_support.h"

namespace {

const std::string BUILD = ZB_BINARY_DIR;
const std::string ZBMENU = BUILD + "/zbmenu";

// What the launch expects of ZB.BAT, in DOS's line endings.
constexpr char RESTART_BYTES[] = "@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n";
constexpr const char* MADE_IN_ORDER[] = {"ZB.BAT", "ZBMENU.DAT", "PROGRAM.ICN", "GAME.ICN",
                                         "DISK.ICN", "TEXT.ICN", "BATCH.ICN"};

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// A program run as built, its standard output and error apart.
RunResult run(const std::string& folder, const std::vector<std::string>& args) {
    TempDir logs;
    std::string command = "cd '" + folder + "' &&";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + logs.file("out") + "' 2>'" + logs.file("err") + "' </dev/null";
    int status = std::system(command.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> out = readHostFile(logs.file("out")), err = readHostFile(logs.file("err"));
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

MenuData readData(const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(path);
    MenuData d;
    EXPECT_EQ(bytes.size(), sizeof d) << path;
    std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
    return d;
}

}  // namespace

TEST(firstRun, initMakesTheRestartFileTheDataFileAndTheIcons) {
    TempDir dir;
    RunResult r = run(dir.path(), {ZBMENU, "--init"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(text(readHostFile(dir.file("ZB.BAT"))), RESTART_BYTES);
    // The demo's own restart file is the same: both meet the same launch.
    EXPECT_EQ(text(readHostFile(std::string(ZB_SOURCE_DIR) + "/demo/ZB.BAT")), RESTART_BYTES);
    MenuData d = readData(dir.file("ZBMENU.DAT"));
    MenuData expected;
    newMenuData(expected);
    EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);
    EXPECT_EQ(d.settings.pauseOnReturn, 1);
    EXPECT_EQ(d.settings.audioDevice, audioPcSpeaker);
    for (const MenuEntry& e : d.entries) EXPECT_TRUE(fieldEmpty(e.Title) && fieldEmpty(e.Name));
    ASSERT_EQ(GENERIC_ICON_COUNT, 5u);
    for (std::size_t i = 0; i < GENERIC_ICON_COUNT; ++i) {
        std::vector<uint8_t> icon = readHostFile(dir.file(std::string(GENERIC_ICONS[i].name) + ".ICN"));
        EXPECT_EQ(icon, std::vector<uint8_t>(GENERIC_ICONS[i].picture.begin(), GENERIC_ICONS[i].picture.end()))
            << GENERIC_ICONS[i].name;
        // Built from its character picture by the build, not a blank button.
        EXPECT_NE(GENERIC_ICONS[i].picture, DEFAULT_ICON) << GENERIC_ICONS[i].name;
    }
    std::string made = "zbmenu: made in " + dir.path() + ": ZB.BAT, ZBMENU.DAT, PROGRAM.ICN, GAME.ICN, DISK.ICN, "
                       "TEXT.ICN, BATCH.ICN\n";
    EXPECT_EQ(r.err.substr(0, made.size()), made) << r.err;
    EXPECT_EQ(r.err.find("kept"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// Nothing that is there is replaced, whatever the case of its host name
// (DOS sees zb.bat as ZB.BAT); what is missing is still made, and a second
// run makes nothing.
TEST(firstRun, initKeepsEveryFileThatIsThere) {
    TempDir dir;
    writeHostFile(dir.file("zb.bat"), std::string("@ECHO OFF\r\nD:\r\nCD\\MENU\r\nZBMENU\r\n"));
    std::vector<uint8_t> ownData(kMenuDataBytes, ' ');
    ownData[kSettingsOffset] = 0;
    writeHostFile(dir.file("ZBMENU.DAT"), ownData);
    writeHostFile(dir.file("Game.icn"), std::vector<uint8_t>(kIconBytes, 7));

    RunResult first = run(BUILD, {ZBMENU, "--init", dir.path()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(text(readHostFile(dir.file("zb.bat"))), "@ECHO OFF\r\nD:\r\nCD\\MENU\r\nZBMENU\r\n");
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), ownData);
    EXPECT_EQ(readHostFile(dir.file("Game.icn")), std::vector<uint8_t>(kIconBytes, 7));
    EXPECT_NE(first.err.find(": PROGRAM.ICN, DISK.ICN, TEXT.ICN, BATCH.ICN\n"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("zbmenu: kept as they were: ZB.BAT, ZBMENU.DAT, GAME.ICN\n"), std::string::npos)
        << first.err;

    RunResult again = run(BUILD, {ZBMENU, "--init", dir.path()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err.find("made in"), std::string::npos) << again.err;
    std::string kept = "zbmenu: kept as they were:";
    for (const char* name : MADE_IN_ORDER) kept += std::string(" ") + name + ",";
    kept.back() = '\n';
    EXPECT_NE(again.err.find(kept), std::string::npos) << again.err;
    // No second ZB.BAT beside zb.bat, nor a temporary file of the writes.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        ++files;
    }
    EXPECT_EQ(files, 7);
}

TEST(firstRun, initRefusesWhatIsNoFolder) {
    TempDir dir;
    writeHostFile(dir.file("plain"), std::string("x"));
    RunResult r = run(BUILD, {ZBMENU, "--init", dir.file("plain")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(readHostFile(dir.file("plain")), std::vector<uint8_t>{'x'});
}

// The menu started on the new folder reads the new data file: the data
// editor's options show the pause on and the PC speaker chosen, and a
// press on an (empty) button clicks on the speaker.
TEST(firstRun, theMenuOnAnInitialisedFolderShowsItsSettings) {
    TempDir dir;
    ASSERT_EQ(run(dir.path(), {ZBMENU, "--init"}).exitCode, 0);
    registerMenuProgram();
    registerCommandInterpreter();
    Session s(headlessSettings(dir));
    s.machine().ports.logEnabled = true;
    s.start("ZBMENU.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.click(kLeftButton, 20, 20);
    bool speakerGated = false;
    for (const PortAccess& a : s.machine().ports.log)
        if (a.port == 0x61 && a.isWrite && (a.value & 0x03) == 0x03) speakerGated = true;
    EXPECT_TRUE(speakerGated) << "the click did not sound on the PC speaker";
    // Every icon the set-up made is a page's picture only when an entry
    // names it; the empty entries show the blank button.
    EXPECT_EQ(user.pixel(20, 20), DEFAULT_ICON[20 * kIconWidth + 20]);
    user.key("F1");
    ASSERT_EQ(user.screenMode(), 0x03);
    // The options panel's marks: the pause (row 19, column 74) and the
    // device (row 16 + device, column 50), as the editor draws them.
    constexpr uint8_t MARK = 0xFE;
    EXPECT_EQ(user.cellChar(19, 74), MARK);
    for (int device = 0; device < 4; ++device)
        EXPECT_EQ(user.cellChar(16 + device, 50) == MARK, device == audioPcSpeaker) << device;
}

TEST(firstRun, theQuestionIsAskedOnlyOfAWindowOnAFolderWithoutAMenu) {
    struct Case {
        const char* what;
        FirstRunFacts facts;
        bool asks;
    } cases[] = {
        {"a window on an empty folder", {true, true, false, false}, true},
        {"headless", {false, true, false, false}, false},
        {"another first program", {true, false, false, false}, false},
        {"a data file there", {true, true, true, false}, false},
        {"a restart file there", {true, true, false, true}, false},
        {"both there", {true, true, true, true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(asksToSetUp(c.facts), c.asks) << c.what;

    TempDir empty, lower, restart;
    writeHostFile(lower.file("zbmenu.dat"), std::vector<uint8_t>(kMenuDataBytes, ' '));
    writeHostFile(restart.file("ZB.BAT"), std::string(RESTART_BYTES));
    EXPECT_TRUE(asksToSetUp(firstRunFacts(empty.path(), true, "ZBMENU.EXE")));
    EXPECT_TRUE(asksToSetUp(firstRunFacts(empty.path(), true, "zbmenu")));
    EXPECT_FALSE(asksToSetUp(firstRunFacts(empty.path(), true, "PCCHECK.EXE")));
    EXPECT_FALSE(asksToSetUp(firstRunFacts(lower.path(), true, "ZBMENU.EXE")));
    EXPECT_FALSE(asksToSetUp(firstRunFacts(restart.path(), true, "ZBMENU.EXE")));
}

// A headless session never asks and never makes anything.
TEST(firstRun, aHeadlessSessionOnAnEmptyFolderMakesNothing) {
    TempDir dir;
    writeHostFile(dir.file("s.txt"), std::string("idle\nkey Esc\n"));
    RunResult r = run(dir.path(), {ZBMENU, "--headless", "--script", "s.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(programs, helpExitsWithZeroAndSaysHowToUseIt) {
    struct Case {
        const char* program;
        const char* option;
        const char* says;
    } cases[] = {
        {"zbmenu", "--help", "usage: zbmenu"},   {"zbmenu", "-h", "usage: zbmenu"},
        {"zbdata", "--help", "usage: zbdata"},   {"zbdata", "-h", "usage: zbdata"},
        {"zbicon", "--help", "usage: zbicon"},   {"zbicon", "-h", "usage: zbicon"},
        {"zbcheck", "--help", "usage: zbcheck"}, {"zbcheck", "-h", "usage: zbcheck"},
    };
    for (const Case& c : cases) {
        RunResult r = run(BUILD, {BUILD + "/" + c.program, c.option});
        EXPECT_EQ(r.exitCode, 0) << c.program << " " << c.option << ": " << r.err;
        EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << c.program << " " << c.option << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.program << " " << c.option;
    }
    // A wrong use is still an error of use.
    for (const char* program : {"zbmenu", "zbdata", "zbicon", "zbcheck"})
        EXPECT_EQ(run(BUILD, {BUILD + "/" + program, "--no-such-option"}).exitCode, 2) << program;
}
