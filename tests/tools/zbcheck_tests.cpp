// zbcheck, run as built on fixture installations: the exact list of what
// each launch would not find, its JSON form and exit status, the checks of
// the installation as a whole, and, entry by entry, agreement with what a
// real launch in a headless session does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "command/command_interpreter.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

const std::string ZBCHECK = std::string(ZB_BINARY_DIR) + "/zbcheck";

constexpr int EXIT_ALL_FOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_BAD_USAGE = 2;

struct RunResult {
    int exitCode;
    std::string output;   // standard output and standard error together
};

// The tool run in folder, as a user runs it there.
RunResult runIn(const std::string& folder, const std::vector<std::string>& args) {
    std::string command = "cd '" + folder + "' && '" + ZBCHECK + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct EntryText {
    int page, entry;
    const char *title, *icon, *drive, *path, *name;
};

void writeMenuData(const std::string& file, const std::vector<EntryText>& entries, uint8_t pauseOnReturn = 0) {
    MenuData d = menu_test::blankMenu();
    d.settings.pauseOnReturn = pauseOnReturn;
    for (const EntryText& t : entries) {
        MenuEntry& e = entryOf(d, t.page, t.entry);
        setField(e.Title, t.title);
        setField(e.Icon, t.icon);
        setField(e.Drive, t.drive);
        setField(e.Path, t.path);
        setField(e.Name, t.name);
    }
    menu_test::writeMenuFile(file, d);
}

void writeScript(const std::string& file, const std::string& text) {
    writeHostFile(file, text);
    chmod(file.c_str(), 0755);
}

// A guest program: prints its line and ends with code 0.
//   mov ah,9 / mov dx,10Ch / int 21h / mov ax,4C00h / int 21h / "Hello from a guest$"
std::vector<uint8_t> helloCom() {
    std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (char c : std::string("Hello from a guest$")) code.push_back(uint8_t(c));
    return code;
}

// Drive C: with a DEMO folder and drive D:, holding what the entries below
// find; names have mixed case, as a collection copied from elsewhere has.
struct Installation {
    TempDir dir;
    std::string c = dir.file("c"), d = dir.file("d");

    Installation() {
        std::filesystem::create_directories(c + "/demo");
        std::filesystem::create_directories(d);
        writeHostFile(c + "/ZB.BAT", std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n"));
        writeHostFile(c + "/clock.icn", std::vector<uint8_t>(kIconBytes, 40));
        writeHostFile(c + "/SHORT.ICN", std::vector<uint8_t>(100, 40));
        writeHostFile(c + "/demo/Go.bat", std::string("@ECHO OFF\r\nECHO batch ran\r\n"));
        writeHostFile(c + "/demo/DICE.COM", helloCom());
        writeHostFile(c + "/demo/NOBIT.SH", std::string("#!/bin/sh\necho never\n"));
        writeScript(c + "/demo/BAD.SH", "#!/no/such/interpreter\necho never\n");
        writeScript(d + "/OK.SH", "#!/bin/sh\necho fine\n");
        writeScript(c + "/demo/FINE.SH", "#!/bin/sh\necho fine\n");
        // Long names, found by their aliases: " " sorts before ".", so the
        // short icon is CLOCKF~1 and the whole one CLOCKF~2.
        std::filesystem::create_directories(c + "/My Demos");
        writeHostFile(c + "/My Demos/Dice Roller.com", helloCom());
        writeHostFile(c + "/My Demos/Dice Roller Zwei.com", helloCom());
        writeHostFile(c + "/Clock Face.icn", std::vector<uint8_t>(kIconBytes, 40));
        writeHostFile(c + "/Clock Face Small.icn", std::vector<uint8_t>(100, 40));
        // A pipe would keep a reader waiting for ever.
        mkfifo((c + "/PIPE.ICN").c_str(), 0644);
    }
};

// One entry of each kind that is not found, and entries that are.
const std::vector<EntryText> FIXTURE_ENTRIES = {
    {1, 1, "Sound", "CLOCK", "C:", "\\DEMO", "?GO.BAT"},
    {1, 2, "No icon", "NOPE", "C:", "\\DEMO", "GO.BAT"},
    {1, 3, "No drive", "", "E:", "\\DEMO", "GO.BAT"},
    {1, 4, "No folder", "", "C:", "\\GONE", "GO.BAT"},
    {1, 5, "No program", "", "c:", "\\DEMO", "?GONE.COM"},
    {1, 6, "No interpreter", "", "C:", "\\DEMO", "BAD.SH"},
    {1, 7, "Runner, no drive", "", "Q", "\\DEMO", "*DICE.COM"},
    {1, 8, "Runner, no folder", "", "C", "\\NODIR", "*DICE.COM"},
    {1, 9, "Runner, no dot", "", "C", "\\DEMO", "*DICE"},
    {1, 10, "Runner, no batch", "", "C", "\\DEMO", "*GONE.BAT"},
    {1, 11, "Not a drive", "", "C", "\\DEMO", "GO.BAT"},
    {1, 12, "Not from the root", "", "C:", "DEMO", "GO.BAT"},
    {1, 13, "No run bit", "", "C:", "\\DEMO", "NOBIT.SH"},
    {1, 14, "Half", "", "", "", "GO.BAT"},
    {1, 15, "Short icon", "SHORT.PCX", "", "", ""},
    {1, 16, "Pipe icon", "PIPE", "", "", ""},
    {1, 17, "Alias, no such tail", "", "C:", "\\MYDEMO~1", "DICERO~3.COM"},
    {1, 18, "Short icon by alias", "CLOCKF~1", "", "", ""},
    {2, 1, "Sound runner", "CLOCK", "C", "\\DEMO", "*?DICE.COM"},
    {2, 2, "Sound built-in", "", "Z:", "\\", "PCCHECK.EXE"},
    {2, 3, "Sound on PATH", "", "C:", "\\", "COMMAND.COM"},
    {2, 4, "Sound bare name", "", "C:", "\\DEMO", "DICE"},
    {2, 5, "Sound on D:", "", "D:", "\\", "OK.SH"},
    {2, 6, "Sound runner batch", "", "C", "\\DEMO", "*GO.BAT"},
    {2, 7, "Sound picture", "CLOCK.PCX", "", "", ""},
    {2, 8, "Sound by aliases", "CLOCKF~2", "C:", "\\MYDEMO~1", "DICERO~1.COM"},
    {2, 9, "Sound runner by alias", "", "C", "\\MYDEMO~1", "*DICERO~2.COM"},
    {4, 25, "Own command", "", "C:", "\\", "TYPE.EXE"},
};

}  // namespace

TEST(zbcheck, listsWhatEachLaunchWouldNotFind) {
    Installation inst;
    writeMenuData(inst.c + "/ZBMENU.DAT", FIXTURE_ENTRIES);
    RunResult r = runIn(inst.c, {"--drive", "D=" + inst.d, "--host-programs", "menu"});
    EXPECT_EQ(r.exitCode, EXIT_PROBLEMS);
    EXPECT_EQ(r.output,
              "C: is " + inst.c + "\n"
              "D: is " + inst.d + "\n"
              "1.2 \"No icon\": icon file NOPE.ICN is not in C:\\\n"
              "1.3 \"No drive\": drive E: is not mapped (--drive E=DIR)\n"
              "1.4 \"No folder\": directory C:\\GONE is not there\n"
              "1.5 \"No program\": program GONE.COM is not in C:\\DEMO nor on the PATH Z:\\;C:\\\n"
              "1.6 \"No interpreter\": host script C:\\DEMO\\BAD.SH names the interpreter /no/such/interpreter, "
              "which this host does not have\n"
              "1.7 \"Runner, no drive\": drive Q: is not mapped (--drive Q=DIR)\n"
              "1.8 \"Runner, no folder\": directory C:\\NODIR is not there\n"
              "1.9 \"Runner, no dot\": program DICE has no extension: the runner runs only names with a \".\"\n"
              "1.10 \"Runner, no batch\": program GONE.BAT is not in C:\\DEMO nor on the PATH Z:\\;C:\\\n"
              "1.11 \"Not a drive\": Drive \"C\" is no drive: a letter and a colon, such as C:\n"
              "1.12 \"Not from the root\": Path \"DEMO\" does not start with a backslash: the batch line CDDEMO "
              "changes no directory\n"
              "1.13 \"No run bit\": program C:\\DEMO\\NOBIT.SH is neither a DOS program (.COM, .EXE) nor a host "
              "program (an ELF file or a #! script with its run bit)\n"
              "1.14 \"Half\": launches nothing: Drive, Path and Name must all be filled\n"
              "1.15 \"Short icon\": icon file SHORT.ICN holds 100 bytes, not 2560\n"
              "1.16 \"Pipe icon\": icon file PIPE.ICN is no plain file\n"
              "1.17 \"Alias, no such tail\": program DICERO~3.COM is not in C:\\MYDEMO~1 nor on the PATH Z:\\;C:\\\n"
              "1.18 \"Short icon by alias\": icon file CLOCKF~1.ICN holds 100 bytes, not 2560\n"
              "4.25 \"Own command\": Name is taken for the command interpreter's own command TYPE\n"
              "28 entries checked: 18 not found\n");
}

TEST(zbcheck, jsonGivesEachProblemItsPlaceKindAndName) {
    Installation inst;
    writeMenuData(inst.c + "/ZBMENU.DAT", FIXTURE_ENTRIES);
    RunResult r = runIn(inst.c, {"--json", "--drive", "D=" + inst.d, "--host-programs", "menu"});
    EXPECT_EQ(r.exitCode, EXIT_PROBLEMS);
    nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j.at("drives"), (nlohmann::json{{"C", inst.c}, {"D", inst.d}}));
    EXPECT_EQ(j.at("entries"), 28);
    EXPECT_EQ(j.at("found"), false);
    using Row = std::tuple<int, int, std::string, std::string>;
    std::vector<Row> rows;
    for (const auto& p : j.at("problems")) {
        rows.emplace_back(p.at("page"), p.at("entry"), p.at("kind"), p.at("missing"));
        EXPECT_FALSE(p.at("message").get<std::string>().empty());
    }
    EXPECT_EQ(rows, (std::vector<Row>{
                        {1, 2, "icon", "NOPE.ICN"},
                        {1, 3, "drive", "E:"},
                        {1, 4, "directory", "C:\\GONE"},
                        {1, 5, "program", "GONE.COM"},
                        {1, 6, "interpreter", "/no/such/interpreter"},
                        {1, 7, "drive", "Q:"},
                        {1, 8, "directory", "C:\\NODIR"},
                        {1, 9, "program", "DICE"},
                        {1, 10, "program", "GONE.BAT"},
                        {1, 11, "drive", "C"},
                        {1, 12, "directory", "DEMO"},
                        {1, 13, "program", "C:\\DEMO\\NOBIT.SH"},
                        {1, 14, "fields", ""},
                        {1, 15, "icon", "SHORT.ICN"},
                        {1, 16, "icon", "PIPE.ICN"},
                        {1, 17, "program", "DICERO~3.COM"},
                        {1, 18, "icon", "CLOCKF~1.ICN"},
                        {4, 25, "program", "TYPE"},
                    }));
}

TEST(zbcheck, soundInstallationEndsWithStatusZero) {
    Installation inst;
    std::vector<EntryText> sound;
    for (const EntryText& e : FIXTURE_ENTRIES)
        if (std::string(e.title).starts_with("Sound")) sound.push_back(e);
    writeMenuData(inst.c + "/ZBMENU.DAT", sound);
    RunResult r = runIn(inst.c, {"--drive", "D=" + inst.d, "--host-programs", "menu"});
    EXPECT_EQ(r.exitCode, EXIT_ALL_FOUND) << r.output;
    EXPECT_EQ(r.output, "C: is " + inst.c + "\nD: is " + inst.d + "\n10 entries checked: everything is found\n");
    r = runIn(inst.c, {"--drive", "D=" + inst.d, "--json", "--host-programs", "menu"});
    EXPECT_EQ(r.exitCode, EXIT_ALL_FOUND);
    nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j.at("found"), true);
    EXPECT_TRUE(j.at("problems").empty());
}

// With the setting the demo is started with.
TEST(zbcheck, theDemoInstallationHasEverything) {
    RunResult r = runIn(std::string(ZB_BINARY_DIR) + "/demo", {"--host-programs", "menu"});
    EXPECT_EQ(r.exitCode, EXIT_ALL_FOUND) << r.output;
    EXPECT_NE(r.output.find("entries checked: everything is found"), std::string::npos) << r.output;
}

TEST(zbcheck, installationAsAWhole) {
    enum class DataFile { none, file, pipe };
    struct Case {
        const char* what;
        DataFile dataFile;
        std::size_t dataBytes;   // of the data file, when there is one
        bool restartFile;
        const char* expected;    // after the drive line
    } cases[] = {
        {"no data file", DataFile::none, 0, true, "ZBMENU.DAT is not in C:\\: the menu shows empty pages\n"
                                                   "0 entries checked: 1 not found\n"},
        {"a pipe", DataFile::pipe, 0, true, "ZBMENU.DAT is no plain file\n"
                                             "0 entries checked: 1 not found\n"},
        {"no ZB.BAT", DataFile::file, kMenuDataBytes, false,
         "ZB.BAT is not in C:\\: after a program the menu does not come back\n"
         "0 entries checked: 1 not found\n"},
        {"short data file", DataFile::file, kSettingsOffset, true,
         "ZBMENU.DAT holds 12800 bytes, not 12816: the menu reads only part of it\n"
         "0 entries checked: 1 not found\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // In lower case, as the drive finds names regardless of it.
        if (c.dataFile == DataFile::file) writeHostFile(dir.file("zbmenu.dat"), std::vector<uint8_t>(c.dataBytes, ' '));
        if (c.dataFile == DataFile::pipe) mkfifo(dir.file("zbmenu.dat").c_str(), 0644);
        if (c.restartFile) writeHostFile(dir.file("ZB.BAT"), std::string("ZBMENU\r\n"));
        RunResult r = runIn(dir.path(), {});
        EXPECT_EQ(r.exitCode, EXIT_PROBLEMS) << c.what;
        EXPECT_EQ(r.output, "C: is " + dir.path() + "\n" + c.expected) << c.what;
    }
}

// The entries that name host programs, checked under each setting as
// zbmenu takes it: "off" (the default) refuses both, "menu" the one the
// runner would start, "all" neither. A DOS program is never refused.
TEST(zbcheck, listsTheHostProgramsTheSettingRefuses) {
    const std::string OFF = "--host-programs is off (menu runs it from the menu's own batch line)";
    const std::string RUNNER = "--host-programs menu runs it only from the menu's own batch line, not through the "
                               "runner (drop the * from Name)";
    struct Case {
        std::vector<std::string> option;
        std::string expected;   // after the drive lines
    } cases[] = {
        {{}, "1.1 \"Plain\": host program C:\\DEMO\\FINE.SH is not run: " + OFF + "\n"
             "1.2 \"Runner\": host program C:\\DEMO\\FINE.SH is not run: " + OFF + "\n"
             "3 entries checked: 2 not found\n"},
        {{"--host-programs", "off"}, "1.1 \"Plain\": host program C:\\DEMO\\FINE.SH is not run: " + OFF + "\n"
                                     "1.2 \"Runner\": host program C:\\DEMO\\FINE.SH is not run: " + OFF + "\n"
                                     "3 entries checked: 2 not found\n"},
        {{"--host-programs", "menu"}, "1.2 \"Runner\": host program C:\\DEMO\\FINE.SH is not run: " + RUNNER + "\n"
                                      "3 entries checked: 1 not found\n"},
        {{"--host-programs", "all"}, "3 entries checked: everything is found\n"},
    };
    for (const Case& c : cases) {
        std::string what = c.option.empty() ? "default" : c.option[1];
        Installation inst;
        writeMenuData(inst.c + "/ZBMENU.DAT", {{1, 1, "Plain", "", "C:", "\\DEMO", "FINE.SH"},
                                               {1, 2, "Runner", "", "C", "\\DEMO", "*FINE.SH"},
                                               {1, 3, "Guest", "", "C:", "\\DEMO", "DICE.COM"}});
        RunResult r = runIn(inst.c, c.option);
        EXPECT_EQ(r.output, "C: is " + inst.c + "\n" + c.expected) << what;
        EXPECT_EQ(r.exitCode, what == "all" ? EXIT_ALL_FOUND : EXIT_PROBLEMS) << what;
        std::vector<std::string> json = c.option;
        json.push_back("--json");
        nlohmann::json j = nlohmann::json::parse(runIn(inst.c, json).output);
        for (const auto& p : j.at("problems")) {
            EXPECT_EQ(p.at("kind"), "host-program") << what;
            EXPECT_EQ(p.at("missing"), "C:\\DEMO\\FINE.SH") << what;
        }
    }
}

TEST(zbcheck, refusesBadOptions) {
    TempDir dir;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--drive"}, {"--drive", "Z=" + dir.path()}, {"--drive", "D=" + dir.file("none")}, {"--colour"},
             {"--host-programs"}, {"--host-programs", "some"}}) {
        RunResult r = runIn(dir.path(), args);
        EXPECT_EQ(r.exitCode, EXIT_BAD_USAGE) << args[0];
        EXPECT_NE(r.output.find("zbcheck: "), std::string::npos) << r.output;
    }
}

// The check's word against the launch's deed: each entry alone on a menu,
// clicked in a headless session; what the command interpreter or the
// runner then says shows whether the program was found.
TEST(zbcheck, agreesWithWhatTheLaunchDoes) {
    struct Case {
        const char* drive;
        const char* path;
        const char* name;
        const char* launchSays;   // in the console output after the click
    } cases[] = {
        {"C:", "\\DEMO", "DICE.COM", "Hello from a guest"},
        {"C:", "\\DEMO", "DICE", "Hello from a guest"},
        {"C:", "\\DEMO", "GO.BAT", "batch ran"},
        {"C", "\\DEMO", "*DICE.COM", "Hello from a guest"},
        {"C", "\\DEMO", "*GO.BAT", "batch ran"},
        {"C:", "\\DEMO", "GONE.COM", "Bad command or file name"},
        {"C:", "\\DEMO", "NOBIT.SH", "Bad command or file name"},
        {"C:", "\\DEMO", "BAD.SH", "Bad command or file name"},
        {"E:", "\\DEMO", "DICE.COM", "Invalid drive specification"},
        {"C:", "\\GONE", "DICE.COM", "Invalid directory"},
        {"C:", "DEMO", "DICE.COM", "Bad command or file name"},
        {"C", "\\NODIR", "*DICE.COM", "Invalid Path!"},
        {"Q", "\\DEMO", "*DICE.COM", "Invalid Drive!"},
        {"C", "\\DEMO", "*DICE", "Couldn't Shell!"},
        {"C", "\\DEMO", "*GONE.COM", "Couldn't Find Specified File!"},
        {"C", "\\DEMO", "*FINE.SH", "Couldn't Shell!"},   // the runner is a DOS program
        {"C:", "\\MYDEMO~1", "DICERO~1.COM", "Hello from a guest"},
        {"C:", "\\MYDEMO~1", "DICERO~2", "Hello from a guest"},
        {"C", "\\MYDEMO~1", "*DICERO~2.COM", "Hello from a guest"},
        {"C:", "\\MYDEMO~1", "DICERO~3.COM", "Bad command or file name"},
        {"C", "\\MYDEMO~1", "*DICERO~3.COM", "Couldn't Find Specified File!"},
    };
    registerMenuProgram();
    registerCommandInterpreter();
    for (const Case& c : cases) {
        std::string what = std::string(c.drive) + " " + c.path + " " + c.name;
        Installation inst;
        writeMenuData(inst.c + "/ZBMENU.DAT", {{1, 1, "Entry", "", c.drive, c.path, c.name}});
        bool found = std::string(c.launchSays) == "Hello from a guest" || std::string(c.launchSays) == "batch ran";
        RunResult check = runIn(inst.c, {"--host-programs", "menu"});
        EXPECT_EQ(check.exitCode, found ? EXIT_ALL_FOUND : EXIT_PROBLEMS) << what << "\n" << check.output;

        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.clockStartSet = true;
        s.drives.push_back({'C', inst.c});
        s.guestInstructionLimit = 50000000;
        s.adlibFitted = false;
        s.mpu401 = Mpu401Fitting::none;
        s.hostPrograms = HostPrograms::menu;
        Session session(s);
        session.start("ZBMENU.EXE");
        session.runUntilIdle();
        session.moveMouse(20, 10);
        session.pressButton(0);
        session.runUntilIdle();
        session.releaseButton(0);
        session.runUntilIdle();
        EXPECT_NE(session.consoleOutput().find(c.launchSays), std::string::npos)
            << what << "\n" << session.consoleOutput();
    }
}
