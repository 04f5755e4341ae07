// A launch from the menu that goes wrong: the batch file the menu wrote
// meets a program, folder or drive that is not there. The session names
// the entry (page, place, title) and what was missing, on standard error
// and in its notice, which a window shows in its title, until the next
// launch. Driven through real clicks on the menu of a fixture folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "host/headless_driver.h"
#include "host/launch_notice.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/test_support.h"
#include "tests/menu_run.h"

namespace {

// A guest program: prints its line and ends with code 0.
//   mov ah,9 / mov dx,10Ch / int 21h / mov ax,4C00h / int 21h / "Hello from a guest$"
std::vector<uint8_t> helloCom() {
    std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (char c : std::string("Hello from a guest$")) code.push_back(uint8_t(c));
    return code;
}

struct EntryText {
    int page, place;
    const char *title, *drive, *path, *name;
};

// Page 1: one entry for each thing that can be missing, and one that
// works; page 2 shows that the place is the entry's own.
const EntryText ENTRIES[] = {
    {1, 1, "No program", "C:", "\\", "NOPE.EXE"},
    {1, 2, "No folder", "C:", "\\NOWHERE", "HELLO.COM"},
    {1, 3, "No drive", "Q:", "\\", "HELLO.COM"},
    {1, 4, "Works", "C:", "\\", "HELLO.COM"},
    {1, 5, "Asks first", "C:", "\\", "?GONE.COM"},
    {2, 7, "Second page", "C:", "\\BIN", "MISSING.BAT"},
};

struct Installation {
    TempDir dir;
    explicit Installation(bool withRestart = true) {
        registerMenuProgram();
        registerCommandInterpreter();
        MenuData d;
        setDefaultMenuData(d);
        for (const EntryText& t : ENTRIES) {
            MenuEntry& e = entryOf(d, t.page, t.place);
            setField(e.Title, t.title);
            setField(e.Drive, t.drive);
            setField(e.Path, t.path);
            setField(e.Name, t.name);
        }
        menu_test::writeMenuFile(dir.file("ZBMENU.DAT"), d);
        if (withRestart) writeHostFile(dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n"));
        writeHostFile(dir.file("HELLO.COM"), helloCom());
        std::filesystem::create_directory(dir.file("BIN"));
    }
    MachineSettings settings() const {
        MachineSettings s = headlessSettings(dir);
        s.guestInstructionLimit = 50000000;
        return s;
    }
};

void clickPlace(HeadlessDriver& user, int place) {
    ScreenRect r = cellRect(place - 1);
    user.click(kLeftButton, r.left + 20, r.top + 20);
}

std::string noticeText(const Session& s) {
    std::optional<LaunchNotice> n = s.launchNotice();
    return n ? n->shortText() : "(none)";
}

}  // namespace

TEST(launchNotice, namesTheEntryAndWhatWasMissingForEachKindOfFailure) {
    struct Case {
        int page, place;
        const char* typed;       // at the parameter prompt, or nullptr
        const char* shortText;
        const char* longText;
    } cases[] = {
        {1, 1, nullptr, "No program: Bad command or file name (NOPE.EXE)",
         "the launch of page 1, place 1, \"No program\" failed: Bad command or file name (NOPE.EXE is not there)"},
        {1, 2, nullptr, "No folder: Invalid directory (C:\\NOWHERE)",
         "the launch of page 1, place 2, \"No folder\" failed: Invalid directory (C:\\NOWHERE is not there)"},
        {1, 3, nullptr, "No drive: Invalid drive specification (Q:)",
         "the launch of page 1, place 3, \"No drive\" failed: Invalid drive specification (Q: is not there)"},
        // Parameters typed at the prompt stand in the batch file, not in the entry.
        {1, 5, "A B", "Asks first: Bad command or file name (GONE.COM)",
         "the launch of page 1, place 5, \"Asks first\" failed: Bad command or file name (GONE.COM is not there)"},
        {2, 7, nullptr, "Second page: Bad command or file name (MISSING.BAT)",
         "the launch of page 2, place 7, \"Second page\" failed: Bad command or file name (MISSING.BAT is not there)"},
    };
    for (const Case& c : cases) {
        Installation inst;
        Session s(inst.settings());
        s.start("ZBMENU.EXE");
        HeadlessDriver user(s);
        user.idle();
        if (c.page == 2) user.click(kRightButton, 160, 100);
        clickPlace(user, c.place);
        if (c.typed) {
            user.type(c.typed);
            user.key("Enter");
        }
        std::optional<LaunchNotice> n = s.launchNotice();
        ASSERT_TRUE(n.has_value()) << c.shortText << "\n" << s.consoleOutput();
        EXPECT_EQ(n->page, c.page);
        EXPECT_EQ(n->place, c.place);
        EXPECT_EQ(n->shortText(), c.shortText);
        EXPECT_EQ(n->longText(), c.longText);
        // The menu is back all the same, and the interpreter said it on the console.
        EXPECT_FALSE(s.ended()) << c.shortText;
        EXPECT_EQ(s.machine().video.mode, 0x13) << c.shortText;
        EXPECT_NE(s.consoleOutput().find(n->message), std::string::npos) << s.consoleOutput();
    }
}

// The notice stays while the menu is back and goes when the next launch
// begins; a launch that works leaves none.
TEST(launchNotice, lastsUntilTheNextLaunch) {
    Installation inst;
    Session s(inst.settings());
    s.start("ZBMENU.EXE");
    HeadlessDriver user(s);
    user.idle();
    uint64_t before = s.noticeSerial();
    clickPlace(user, 1);
    EXPECT_EQ(noticeText(s), "No program: Bad command or file name (NOPE.EXE)");
    EXPECT_GT(s.noticeSerial(), before);
    user.waitSeconds(30);
    user.click(kRightButton, 160, 100);   // page 2 and back: the menu goes on, the notice stays
    user.click(kRightButton, 160, 100);
    user.click(kRightButton, 160, 100);
    user.click(kRightButton, 160, 100);
    EXPECT_EQ(noticeText(s), "No program: Bad command or file name (NOPE.EXE)");
    clickPlace(user, 4);
    EXPECT_NE(s.consoleOutput().find("Hello from a guest"), std::string::npos);
    EXPECT_EQ(noticeText(s), "(none)");
    clickPlace(user, 3);
    EXPECT_EQ(noticeText(s), "No drive: Invalid drive specification (Q:)");
}

// Without ZB.BAT the launch's last line is what fails: the notice says so
// for the entry that was clicked, and the session is left at the prompt.
TEST(launchNotice, aMissingRestartFileIsTheLaunchsFailure) {
    Installation inst(false);
    Session s(inst.settings());
    s.start("ZBMENU.EXE");
    HeadlessDriver user(s);
    user.idle();
    clickPlace(user, 4);
    EXPECT_NE(s.consoleOutput().find("Hello from a guest"), std::string::npos);
    EXPECT_EQ(noticeText(s), "Works: Bad command or file name (ZB)");
}

// A batch file that the launch CALLs is the program's own business: its
// failures are not the launch's.
TEST(launchNotice, aCalledBatchFilesOwnFailureIsNotTheLaunchs) {
    Installation inst;
    writeHostFile(inst.dir.file("BIN/MISSING.BAT"), std::string("@ECHO OFF\r\nNOTHERE\r\n"));
    Session s(inst.settings());
    s.start("ZBMENU.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.click(kRightButton, 160, 100);
    clickPlace(user, 7);
    EXPECT_NE(s.consoleOutput().find("Bad command or file name"), std::string::npos) << s.consoleOutput();
    EXPECT_EQ(noticeText(s), "(none)");
}

// The matching of a batch text to its entry, where the data file has
// entries that differ only in what the launch makes of them.
TEST(launchNotice, theEntryIsTheOneWhoseLaunchWroteTheText) {
    MenuData d;
    setDefaultMenuData(d);
    auto put = [&](int place, const char* drive, const char* path, const char* name) {
        MenuEntry& e = entryOf(d, 1, place);
        setField(e.Drive, drive);
        setField(e.Path, path);
        setField(e.Name, name);
    };
    put(1, "C:", "\\", "EDIT.COM");
    put(2, "C:", "\\DOS", "EDIT.COM");
    put(3, "C:", "\\DOS", "?EDIT.COM");
    put(4, "C:", "\\DOS", "*EDIT.COM");
    struct Case {
        const char* text;
        int entry;
    } cases[] = {
        {"@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM\r\nCD\\\r\nZB\r\n", 1},
        {"@ECHO OFF\r\nC:\r\nCD\\\r\nEDIT.COM\r\nCD\\\r\nZB\r\n", 0},
        {"@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM README.TXT\r\nCD\\\r\nZB\r\n", 2},
        {"@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COM \r\nCD\\\r\nZB\r\n", 2},
        {"@ECHO OFF\r\nRES C:\\DOS\\EDIT.COM ", 3},
        {"@ECHO OFF\r\nC:\r\nCD\\GAMES\r\nEDIT.COM\r\nCD\\\r\nZB\r\n", -1},
        {"@ECHO OFF\r\nC:\r\nCD\\DOS\r\nEDIT.COMX\r\nCD\\\r\nZB\r\n", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(launchedEntry(d, c.text), c.entry) << c.text;
}

// zbmenu itself says it on standard error, naming the entry, and goes on.
TEST(launchNotice, zbmenuSaysItOnStandardError) {
    Installation inst;
    writeHostFile(inst.dir.file("s.txt"), std::string("idle\nclick left 20 20\nidle\nkey Esc\n"));
    std::string command = "cd '" + inst.dir.path() + "' && '" + std::string(ZB_BINARY_DIR) +
                          "/zbmenu' --headless --script s.txt 2>errors.txt >/dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0);
    std::vector<uint8_t> errors = readHostFile(inst.dir.file("errors.txt"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()),
              "zbmenu: the launch of page 1, place 1, \"No program\" failed: Bad command or file name "
              "(NOPE.EXE is not there)\n");
}
