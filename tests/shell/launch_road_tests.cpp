// The whole road of a launch in one session: the menu writes ZBTMP.BAT and
// queues its name, the command interpreter runs it, the program runs (a
// guest .COM, a host script, a batch file, or through RES.COM), and ZB
// brings the menu back on page 1; and a host program's hand-off, which the
// session's setting makes the only way one runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "assets/page_pointers.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "data_editor/editor_screen.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

// A guest program: prints its line and ends with code 0.
//   mov ah,9 / mov dx,10Ch / int 21h / mov ax,4C00h / int 21h / "Hello from a guest$"
std::vector<uint8_t> helloCom() {
    std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (char c : std::string("Hello from a guest$")) code.push_back(uint8_t(c));
    return code;
}

// A drive with an installation: the menu's first entry names the program,
// ZB.BAT starts the menu again.
struct Road : menu_test::OwnDrive {
    explicit Road(const char* name) {
        menu_test::registerObservedMenu();   // for the cases that start their own session
        registerCommandInterpreter();
        menu_test::writeMenu(dir, menu_test::menuWithEntry(1, 1, "C:", "\\", name));
        writeHostFile(dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n"));
        writeHostFile(dir.file("HELLO.COM"), helloCom());
        writeHostFile(dir.file("HOST.SH"), std::string("#!/bin/sh\necho ran \"$@\" > HOSTRAN.TXT\n"));
        chmod(dir.file("HOST.SH").c_str(), 0755);
        writeHostFile(dir.file("GO.BAT"), std::string("@ECHO OFF\r\nECHO batch ran\r\n"));
    }

    // Host programs run from the menu, as in the demo installation.
    MachineSettings settings(HostPrograms hostPrograms = HostPrograms::menu) const {
        MachineSettings s = headlessSettings(dir);
        s.guestInstructionLimit = 50000000;
        s.hostPrograms = hostPrograms;
        return s;
    }
};

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void expectMenuBackOnPageOne(Session& s, const char* what) {
    EXPECT_FALSE(s.ended()) << what << ": " << s.failure() << "\n" << s.consoleOutput();
    EXPECT_EQ(s.machine().video.mode, 0x13) << what;
    EXPECT_EQ(s.machine().mouse.shape, PAGE_POINTERS[0]) << what;
}

}  // namespace

TEST(launchRoad, guestProgramHostScriptBatchAndRunnerAllComeBackToTheMenu) {
    struct Case {
        const char* name;
        const char* seen;          // in the console output, or nullptr
        const char* hostFile;      // written by the host script, or nullptr
    } cases[] = {
        {"HELLO.COM", "Hello from a guest", nullptr},
        {"?HOST.SH", nullptr, "HOSTRAN.TXT"},
        {"GO.BAT", "batch ran", nullptr},
        {"*HELLO.COM", "Hello from a guest", nullptr},
    };
    for (const Case& c : cases) {
        Road road(c.name);
        menu_test::MenuRun run(road.settings());
        Session& s = run.session;
        HeadlessDriver& user = run.user;
        user.click(kLeftButton, 10, 10);
        if (c.name[0] == '?') {
            // The parameter prompt: two words for the host program.
            user.type("a b");
            user.key("Enter");
        }
        expectMenuBackOnPageOne(s, c.name);
        if (c.seen) {
            EXPECT_NE(s.consoleOutput().find(c.seen), std::string::npos) << c.name << s.consoleOutput();
        }
        if (c.hostFile) {
            std::vector<uint8_t> out = readHostFile(road.dir.file(c.hostFile));
            EXPECT_EQ(std::string(out.begin(), out.end()), "ran a b\n") << c.name;
        }
        // Escape in the menu that came back ends the session.
        user.key("Esc");
        EXPECT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.exitCode(), 0) << c.name;
    }
}

// The menu's launch of a Linux program runs under "menu" and "all"; under
// "off" the command interpreter says why it did not, and ZB brings the
// menu back all the same.
TEST(launchRoad, aHostProgramEntryRunsAsTheSettingAllows) {
    struct Case {
        HostPrograms setting;
        const char* what;
        bool runs;
    } cases[] = {
        {HostPrograms::off, "off", false},
        {HostPrograms::menu, "menu", true},
        {HostPrograms::all, "all", true},
    };
    for (const Case& c : cases) {
        Road road("HOST.SH");
        Session s(road.settings(c.setting));
        s.start("ZBMENU.EXE");
        HeadlessDriver user(s);
        user.idle();
        user.click(kLeftButton, 10, 10);
        expectMenuBackOnPageOne(s, c.what);
        EXPECT_EQ(fileExists(road.dir.file("HOSTRAN.TXT")), c.runs) << c.what;
        bool denied = s.consoleOutput().find("Access denied\r\n") != std::string::npos;
        EXPECT_EQ(denied, !c.runs) << c.what << s.consoleOutput();
    }
}

// What the menu hands off is its own line, once: a second program on that
// line, a program run before it, or a line written in its place by
// something that ran in between gets access denied. ZB.BAT goes on after
// the menu's line with whatever the case puts there, as an installation's
// may, so the case comes between the second launch and its line.
TEST(launchRoad, aHandOffIsSpentByItsOwnLineAndNothingElse) {
    struct Case {
        const char* what;
        const char* afterMenu;       // ZB.BAT's lines after ZBMENU
        const char* parameters;      // typed at the second launch's prompt
        const char* hostFile;        // HOSTRAN.TXT afterwards, or nullptr for none
    } cases[] = {
        {"nothing in between", "", "b", "ran b\n"},
        {"the same program again on the line", "", "b | HOST.SH c", "ran b\n"},
        {"a DOS program in between", "HELLO.COM\r\n", "b", nullptr},
        {"the batch file rewritten in between", "ECHO HOST.SH evil> ZBTMP.BAT\r\n", "b", nullptr},
    };
    for (const Case& c : cases) {
        Road road("?HOST.SH");
        writeHostFile(road.dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n") + c.afterMenu);
        Session s(road.settings(HostPrograms::menu));
        s.start("ZBMENU.EXE");
        HeadlessDriver user(s);
        user.idle();
        // The first launch, from the menu the session started, meets nothing of ZB.BAT's.
        user.click(kLeftButton, 10, 10);
        user.type("a");
        user.key("Enter");
        expectMenuBackOnPageOne(s, c.what);
        ASSERT_EQ(readHostFile(road.dir.file("HOSTRAN.TXT")), std::vector<uint8_t>({'r', 'a', 'n', ' ', 'a', '\n'}))
            << c.what;
        std::filesystem::remove(road.dir.file("HOSTRAN.TXT"));
        std::size_t mark = s.consoleOutput().size();
        user.click(kLeftButton, 10, 10);
        user.type(c.parameters);
        user.key("Enter");
        std::string said = s.consoleOutput().substr(mark);
        if (c.hostFile) {
            std::vector<uint8_t> out = readHostFile(road.dir.file("HOSTRAN.TXT"));
            EXPECT_EQ(std::string(out.begin(), out.end()), c.hostFile) << c.what;
        } else {
            EXPECT_FALSE(fileExists(road.dir.file("HOSTRAN.TXT"))) << c.what;
        }
        bool secondRuns = c.hostFile && std::string(c.parameters) == "b";
        EXPECT_EQ(said.find("Access denied\r\n") != std::string::npos, !secondRuns) << c.what << said;
    }
}

// What a run keeps goes with it. Within one run the entry clipboard and
// the icon editor's text size outlast the editors' visits; after a launch
// and ZB the next run starts with the program-start values: a blank
// clipboard, which F8 pastes as a blank entry, and text size 2.
TEST(launchRoad, theNextRunStartsAfreshAfterALaunch) {
    Road road("HELLO.COM");
    menu_test::MenuRun run(road.settings());
    HeadlessDriver& user = run.user;
    auto entryOneName = [&] { return user.cells(5, kFieldColumn, kFieldCells); };
    const std::string hello = std::string("HELLO.COM") + std::string(kFieldCells - 9, ' ');
    const std::string blank(kFieldCells, ' ');

    run.enterDataEditor();
    user.key("F7");                     // entry 1 to the clipboard
    user.keys({"Esc", "Y", "N"});       // left without saving
    run.enterIconEditor();
    user.key("F1");                     // text size 0
    user.keys({"Esc", "Y"});
    ASSERT_TRUE(run.inGraphicsMode());
    EXPECT_EQ(run.record().iconEditor.textSize, 0);
    run.enterDataEditor();
    user.key("F8");
    EXPECT_EQ(entryOneName(), hello) << "the clipboard kept entry 1 from the first visit";
    user.keys({"Esc", "Y", "N"});

    user.click(kLeftButton, 10, 10);    // HELLO.COM, then ZB: the menu's second run
    expectMenuBackOnPageOne(run.session, "after the launch");
    EXPECT_NE(run.session.consoleOutput().find("Hello from a guest"), std::string::npos) << run.session.consoleOutput();
    EXPECT_EQ(run.record().iconEditor.textSize, 2);
    run.enterDataEditor();
    user.key("F8");
    EXPECT_EQ(entryOneName(), blank) << "the new run's clipboard is blank";
    EXPECT_EQ(user.cells(11, kFieldColumn, kFieldCells), hello) << "entry 1 moved down to entry 2";
}
