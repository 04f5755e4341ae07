// zbdata scan, run as built on a folder tree made here: which programs
// become entries and with what fields and icons, what is passed over and
// why, the free places filled and the other entries untouched, zbcheck
// passing on the result, and the menu showing the entries' icons and
// really running a scanned program when it is clicked.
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
#include "tests/menu_run.h"

namespace {

const std::string BUILD = ZB_BINARY_DIR;

struct RunResult {
    int exitCode = -1;
    std::string out;   // standard output and error together
};

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

RunResult run(const std::string& folder, const std::vector<std::string>& args) {
    std::string command = "cd '" + folder + "' &&";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1 </dev/null";
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.out.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A guest program: prints its line and ends with code 0.
//   mov ah,9 / mov dx,10Ch / int 21h / mov ax,4C00h / int 21h / "Hello from a guest$"
std::vector<uint8_t> helloCom() {
    std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (char c : std::string("Hello from a guest$")) code.push_back(uint8_t(c));
    return code;
}

void file(const TempDir& root, const std::string& path) {
    std::filesystem::path p = std::filesystem::path(root.path()) / path;
    std::filesystem::create_directories(p.parent_path());
    writeHostFile(p.string(), helloCom());
}

// A menu folder as --init leaves it, with one entry of the user's own at
// 1.1 and the tree of programs beside it on the same drive: one case of
// each rule of the scan.
struct Fixture {
    TempDir drive;
    Fixture() {
        EXPECT_EQ(run(drive.path(), {BUILD + "/zbmenu", "--init"}).exitCode, 0);
        // As a launch leaves it.
        writeHostFile(drive.file("ZBTMP.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nX.COM\r\nCD\\\r\nZB\r\n"));
        MenuData d;
        newMenuData(d);
        MenuEntry& own = entryOf(d, 1, 1);
        setField(own.Title, "My own");
        setField(own.Icon, "DISK");
        setField(own.Drive, "C:");
        setField(own.Path, "\\TOOLS");
        setField(own.Name, "?PKZIP.EXE");   // the same program as the scan finds: not added twice
        menu_test::writeMenuFile(drive.file("ZBMENU.DAT"), d);
        file(drive, "GAMES/DOOM/DOOM.EXE");       // named as its folder
        file(drive, "GAMES/DOOM/DEICE.EXE");
        file(drive, "GAMES/DOOM/SETUP.EXE");
        file(drive, "GAMES/keen_4/KEEN4E.EXE");   // the only .EXE; the title tidied
        file(drive, "GAMES/keen_4/install.exe");
        file(drive, "GAMES/keen_4/readme.txt");
        file(drive, "APPS/HELLO/HELLO.COM");      // a program alone, which the menu runs below
        file(drive, "TOOLS/PKZIP.EXE");           // several and none named as the folder: all
        file(drive, "TOOLS/PKUNZIP.EXE");
        file(drive, "TOOLS/GO.BAT");
        file(drive, "TOOLS/longprogram.exe");     // no 8.3 name: its alias, LONGPR~1.EXE
        file(drive, "TOOLS/.hidden.exe");         // hidden on the host
        file(drive, "GAMES/DOOM/doom.exe");       // DOOM.EXE's twin in another case: unseen
        file(drive, "Long Folder/X.EXE");         // no 8.3 folder: LONGFO~1
        file(drive, "A/VERY/DEEP/FOLDERS/OF/PROGRAMS/T.EXE");   // its Path would not fit
    }
    MenuData data() const {
        std::vector<uint8_t> bytes = readHostFile(drive.file("ZBMENU.DAT"));
        MenuData d;
        EXPECT_EQ(bytes.size(), sizeof d);
        std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
        return d;
    }
};

std::string fields(const MenuEntry& e) {
    return std::string(fieldText(e.Title)) + "|" + std::string(fieldText(e.Icon)) + "|" +
           std::string(fieldText(e.Drive)) + "|" + std::string(fieldText(e.Path)) + "|" +
           std::string(fieldText(e.Name));
}

}  // namespace

TEST(scan, oneEntryForEachProgramFolderAndWhatWasPassedOverSaysWhy) {
    Fixture f;
    RunResult r = run(f.drive.path(), {BUILD + "/zbdata", "scan", "."});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string root = ".";
    std::string expected =
        "added 1.2 \"Hello\": C:\\APPS\\HELLO\\HELLO.COM, icon PROGRAM\n"
        "added 1.3 \"Doom\": C:\\GAMES\\DOOM\\DOOM.EXE, icon GAME\n"
        "added 1.4 \"Keen 4\": C:\\GAMES\\KEEN_4\\KEEN4E.EXE, icon GAME\n"
        "added 1.5 \"Long Folder\": C:\\LONGFO~1\\X.EXE, icon PROGRAM\n"
        "added 1.6 \"Tools Go\": C:\\TOOLS\\GO.BAT, icon BATCH\n"
        "added 1.7 \"Tools Pkunzip\": C:\\TOOLS\\PKUNZIP.EXE, icon PROGRAM\n"
        "added 1.8 \"Tools Longprogram\": C:\\TOOLS\\LONGPR~1.EXE, icon PROGRAM (the alias of longprogram.exe)\n"
        "skipped C:\\ZB.BAT: the menu's own file\n"
        "skipped C:\\ZBTMP.BAT: the menu's own file\n"
        "skipped C:\\A\\VERY\\DEEP\\FOLDERS\\OF\\PROGRAMS\\T.EXE: its folder's path is longer than the Path "
        "field's 20 characters\n"
        "skipped ./GAMES/DOOM/doom.exe: another entry of the folder has its DOS name: DOS does not see it\n"
        "skipped C:\\GAMES\\DOOM\\SETUP.EXE: a setup program\n"
        "skipped C:\\GAMES\\DOOM\\DEICE.EXE: not the folder's main program (DOOM.EXE is)\n"
        "skipped C:\\GAMES\\KEEN_4\\INSTALL.EXE: a setup program\n"
        "skipped ./TOOLS/.hidden.exe: hidden on the host (its name starts with a dot)\n"
        "skipped C:\\TOOLS\\PKZIP.EXE: already in the menu at 1.1\n"
        "7 added, 9 skipped; written to ZBMENU.DAT\n";
    EXPECT_EQ(r.out, expected);
    MenuData d = f.data();
    EXPECT_EQ(fields(entryOf(d, 1, 1)), "My own|DISK|C:|\\TOOLS|?PKZIP.EXE");
    EXPECT_EQ(fields(entryOf(d, 1, 2)), "Hello|PROGRAM|C:|\\APPS\\HELLO|HELLO.COM");
    EXPECT_EQ(fields(entryOf(d, 1, 3)), "Doom|GAME|C:|\\GAMES\\DOOM|DOOM.EXE");
    EXPECT_EQ(fields(entryOf(d, 1, 4)), "Keen 4|GAME|C:|\\GAMES\\KEEN_4|KEEN4E.EXE");
    EXPECT_EQ(fields(entryOf(d, 1, 5)), "Long Folder|PROGRAM|C:|\\LONGFO~1|X.EXE");
    EXPECT_EQ(fields(entryOf(d, 1, 6)), "Tools Go|BATCH|C:|\\TOOLS|GO.BAT");
    EXPECT_EQ(fields(entryOf(d, 1, 7)), "Tools Pkunzip|PROGRAM|C:|\\TOOLS|PKUNZIP.EXE");
    EXPECT_EQ(fields(entryOf(d, 1, 8)), "Tools Longprogram|PROGRAM|C:|\\TOOLS|LONGPR~1.EXE");
    for (int place = 9; place <= 25; ++place) EXPECT_EQ(fields(entryOf(d, 1, place)), "||||") << place;
    // The settings and the reserved bytes are the file's own.
    MenuData fresh;
    newMenuData(fresh);
    EXPECT_EQ(std::memcmp(&d.settings, &fresh.settings, sizeof d.settings), 0);
    for (const MenuEntry& e : d.entries) EXPECT_EQ(e.reserved, BLANK_CLIPBOARD.reserved);

    // The installation is whole: every icon, folder and program is found.
    RunResult check = run(f.drive.path(), {BUILD + "/zbcheck"});
    EXPECT_EQ(check.exitCode, 0) << check.out;

    // A second scan finds them all in the menu and writes nothing.
    std::vector<uint8_t> before = readHostFile(f.drive.file("ZBMENU.DAT"));
    RunResult again = run(f.drive.path(), {BUILD + "/zbdata", "scan", "."});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("skipped C:\\GAMES\\DOOM\\DOOM.EXE: already in the menu at 1.3\n"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("0 added, 16 skipped; nothing written to ZBMENU.DAT\n"), std::string::npos) << again.out;
    EXPECT_EQ(readHostFile(f.drive.file("ZBMENU.DAT")), before);
}

// The menu started on the scanned folder shows each entry's generic icon
// in its place, and a click on the scanned HELLO.COM runs it.
TEST(scan, theMenuShowsTheIconsAndRunsAScannedProgram) {
    Fixture f;
    ASSERT_EQ(run(f.drive.path(), {BUILD + "/zbdata", "scan", "."}).exitCode, 0);
    registerMenuProgram();
    registerCommandInterpreter();
    MachineSettings settings = headlessSettings(f.drive);
    settings.guestInstructionLimit = 50000000;
    Session s(settings);
    s.start("ZBMENU.EXE");
    HeadlessDriver user(s);
    user.idle();
    auto iconOf = [](const char* name) -> const IconImage& {
        for (std::size_t i = 0; i < GENERIC_ICON_COUNT; ++i)
            if (std::strcmp(GENERIC_ICONS[i].name, name) == 0) return GENERIC_ICONS[i].picture;
        ADD_FAILURE() << name;
        return DEFAULT_ICON;
    };
    struct Place {
        int place;
        const char* icon;
    } places[] = {{1, kDiskIcon}, {2, kProgramIcon}, {3, kGameIcon}, {4, kGameIcon}, {5, kProgramIcon}, {6, kBatchIcon}};
    for (const Place& p : places) {
        ScreenRect r = cellRect(p.place - 1);
        const IconImage& icon = iconOf(p.icon);
        int differ = 0;
        for (int y = 0; y < kIconHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x)
                if (user.pixel(r.left + x, r.top + y) != icon[y * kIconWidth + x]) ++differ;
        EXPECT_EQ(differ, 0) << "place " << p.place << " does not show " << p.icon;
    }
    ScreenRect hello = cellRect(1);
    user.click(kLeftButton, hello.left + 20, hello.top + 20);
    EXPECT_NE(s.consoleOutput().find("Hello from a guest"), std::string::npos) << s.consoleOutput();
    // "Pause on return" is on in a new menu: the program's words wait for a key.
    EXPECT_EQ(user.screenMode(), 0x03);
    user.key("Enter");
    EXPECT_EQ(user.screenMode(), 0x13);
    EXPECT_FALSE(s.launchNotice().has_value()) << s.launchNotice()->longText();
}

// Another drive's folder, into a data file named elsewhere, made new; and
// a menu with one free place takes one entry and says the rest had none.
TEST(scan, anotherDriveANewFileAndNoFreePlace) {
    TempDir menu, games;
    file(games, "DOOM/DOOM.EXE");
    file(games, "QUAKE/QUAKE.EXE");
    file(games, "HERETIC/HERETIC.EXE");
    RunResult r = run(menu.path(), {BUILD + "/zbdata", "scan", games.path(), "--drive", "d:", "--into", "NEW.DAT"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("added 1.1 \"Doom\": D:\\DOOM\\DOOM.EXE, icon PROGRAM\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 added, 0 skipped; made NEW.DAT\n"), std::string::npos) << r.out;
    std::vector<uint8_t> bytes = readHostFile(menu.file("NEW.DAT"));
    ASSERT_EQ(bytes.size(), std::size_t(kMenuDataBytes));
    MenuData d;
    std::memcpy(&d, bytes.data(), sizeof d);
    EXPECT_EQ(d.settings.pauseOnReturn, 1);
    EXPECT_EQ(fields(entryOf(d, 1, 2)), "Heretic|PROGRAM|D:|\\HERETIC|HERETIC.EXE");

    // Full but for one place, 3.10.
    MenuData full;
    newMenuData(full);
    for (MenuEntry& e : full.entries) setField(e.Title, "taken");
    setField(entryOf(full, 3, 10).Title, "");
    menu_test::writeMenuFile(menu.file("ZBMENU.DAT"), full);
    RunResult crowded = run(menu.path(), {BUILD + "/zbdata", "scan", games.path(), "--drive", "D:"});
    ASSERT_EQ(crowded.exitCode, 0) << crowded.out;
    EXPECT_EQ(crowded.out,
              "added 3.10 \"Doom\": D:\\DOOM\\DOOM.EXE, icon PROGRAM\n"
              "skipped D:\\HERETIC\\HERETIC.EXE: no free place in the menu\n"
              "skipped D:\\QUAKE\\QUAKE.EXE: no free place in the menu\n"
              "1 added, 2 skipped; written to ZBMENU.DAT\n");

    // What cannot be used is refused, and the file is left as it was.
    std::vector<uint8_t> before = readHostFile(menu.file("ZBMENU.DAT"));
    EXPECT_EQ(run(menu.path(), {BUILD + "/zbdata", "scan", games.path(), "--drive", "Z:"}).exitCode, 1);
    EXPECT_EQ(run(menu.path(), {BUILD + "/zbdata", "scan", menu.file("nothing")}).exitCode, 1);
    EXPECT_EQ(run(menu.path(), {BUILD + "/zbdata", "scan"}).exitCode, 2);
    writeHostFile(menu.file("SHORT.DAT"), std::string("too short"));
    RunResult shortFile = run(menu.path(), {BUILD + "/zbdata", "scan", games.path(), "--into", "SHORT.DAT"});
    EXPECT_EQ(shortFile.exitCode, 1);
    EXPECT_NE(shortFile.out.find("a menu data file has exactly 12816"), std::string::npos) << shortFile.out;
    EXPECT_EQ(readHostFile(menu.file("ZBMENU.DAT")), before);
    EXPECT_EQ(text(readHostFile(menu.file("SHORT.DAT"))), "too short");
}
