// What a user of today gets beyond the sources: `cmake --install` into a
// temporary prefix and the installed programs run from there (the demo
// found from the program's own place, page 1 shown, a runner launch), the
// version, the manual page rendered by man, the desktop entry validated,
// and the guide's pictures made without a display exactly as committed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/program_palette.h"
#include "data/icon_image.h"
#include "host/screenshot.h"
#include "host/settings.h"
#include "tests/test_support.h"

namespace {

const std::string SOURCE_DIR = ZB_SOURCE_DIR;
const std::string BINARY_DIR = ZB_BINARY_DIR;
const std::string CMAKE = ZB_CMAKE_COMMAND;
const std::string MANUAL_PAGE = SOURCE_DIR + "/docs/zbmenu.1";
const std::string PICTURE_SOURCES = SOURCE_DIR + "/docs/pictures";
const char* const INSTALLED_PROGRAMS[] = {"zbmenu", "zbcheck", "zbdata", "zbicon"};

struct RunResult {
    int exitCode;
    std::string output;   // standard output, and standard error unless sent elsewhere
};

// A shell command line, as a user would type it.
RunResult shell(const std::string& command) {
    RunResult r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string shellWord(const std::string& s) { return "'" + s + "'"; }

bool isExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

std::string readText(const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(path);
    return {bytes.begin(), bytes.end()};
}

uint8_t widen(int v) { return uint8_t((v << 2) | (v >> 4)); }

// The first pixel of frame whose colour is not icon's pixel drawn through
// the program palette, with the icon's top left at (left, top); "" if none.
std::string firstPixelUnlike(const Frame& frame, int left, int top, const std::vector<uint8_t>& icon) {
    for (int y = 0; y < kIconHeight; ++y) {
        for (int x = 0; x < kIconWidth; ++x) {
            const uint8_t* p = frame.pixel(left + x, top + y);
            uint8_t index = icon[std::size_t(y * kIconWidth + x)];
            for (int c = 0; c < 3; ++c)
                if (p[c] != widen(PROGRAM_PALETTE[3 * index + c]))
                    return std::to_string(left + x) + "," + std::to_string(top + y);
        }
    }
    return "";
}

// One installation into a temporary prefix for all the tests that use it.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        installLog_ = new RunResult(
            shell(shellWord(CMAKE) + " --install " + shellWord(BINARY_DIR) + " --prefix " + shellWord(prefix_->path()) + " 2>&1"));
    }
    static void TearDownTestSuite() {
        delete prefix_;
        delete installLog_;
        prefix_ = nullptr;
        installLog_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installLog_->exitCode, 0) << installLog_->output; }

    static std::string at(const std::string& relative) { return prefix_->path() + "/" + relative; }

    static TempDir* prefix_;
    static RunResult* installLog_;
};

TempDir* Installed::prefix_ = nullptr;
RunResult* Installed::installLog_ = nullptr;

}  // namespace

TEST_F(Installed, putsProgramsDemoDesktopEntryManualPageAndGuideUnderThePrefix) {
    for (const char* program : INSTALLED_PROGRAMS) EXPECT_TRUE(isExecutable(at("bin/") + program)) << program;
    const char* files[] = {
        "share/zbmenu/demo/ZBMENU.DAT",  "share/zbmenu/demo/ZB.BAT",       "share/zbmenu/demo/PROMPT.ICN",
        "share/zbmenu/demo/DEMO/GUESS.COM", "share/zbmenu/demo/DEMO/HELP.BAT", "share/applications/zbmenu.desktop",
        "share/pixmaps/zbmenu.png",      "share/man/man1/zbmenu.1.gz",        "share/doc/zbmenu/guide.md",
        "share/doc/zbmenu/pictures/menu.png", "share/doc/zbmenu/examples/menu.json",
    };
    for (const char* f : files) EXPECT_TRUE(std::filesystem::is_regular_file(at(f))) << f;
    // The demo's host scripts keep their run bit, or the menu could not start them.
    EXPECT_TRUE(isExecutable(at("share/zbmenu/demo/DEMO/WORLD.SH")));
    // The demo as the build makes it, and nothing a run left in the build folder.
    std::set<std::string> demo;
    for (const auto& e : std::filesystem::recursive_directory_iterator(at("share/zbmenu/demo")))
        if (e.is_regular_file()) demo.insert(std::filesystem::relative(e.path(), at("share/zbmenu/demo")).string());
    EXPECT_EQ(demo.count("ZBTMP.BAT") + demo.count("RES.COM"), 0u);
    EXPECT_EQ(readHostFile(at("share/zbmenu/demo/ZBMENU.DAT")), readHostFile(BINARY_DIR + "/demo/ZBMENU.DAT"));
    // The desktop icon is the demo's DOS prompt icon in the palette's colours.
    Frame icon;
    std::string error;
    ASSERT_TRUE(readPng(at("share/pixmaps/zbmenu.png"), icon, &error)) << error;
    ASSERT_EQ(icon.width, kIconWidth);
    ASSERT_EQ(icon.height, kIconHeight);
    EXPECT_EQ(firstPixelUnlike(icon, 0, 0, readHostFile(at("share/zbmenu/demo/PROMPT.ICN"))), "");
}

TEST_F(Installed, programsTellTheirVersion) {
    for (const char* program : {"zbmenu", "zbcheck"}) {
        RunResult r = shell(shellWord(at("bin/") + program) + " --version");
        EXPECT_EQ(r.exitCode, 0) << program;
        EXPECT_EQ(r.output, std::string(program) + " " + ZB_VERSION + "\n");
    }
    // The manual page names the same version.
    EXPECT_NE(readText(MANUAL_PAGE).find("\"zbmenu " ZB_VERSION "\""), std::string::npos);
}

// The installed zbmenu on its own demo, copied to the user's data folder:
// page 1 with the installed icons, then page 4's first entry, a runner
// entry, whose RES.COM is written, found and run.
TEST_F(Installed, menuRunsOnTheInstalledDemoAndItsRunner) {
    TempDir user;
    std::filesystem::create_directory(user.file("home"));
    std::filesystem::create_directory(user.file("elsewhere"));
    // The pointer waits on an empty cell, so the first row shows only icons.
    writeHostFile(user.file("script.txt"), std::string("idle\nmove 160 190\nidle\n"
                                                       "shot " + user.file("page1.png") + "\n"
                                                       "click right 300 190\nidle\n"
                                                       "click right 300 190\nidle\n"
                                                       "click right 300 190\nidle\n"
                                                       "click left 30 20\nidle\n"
                                                       "text " + user.file("runner.txt") + "\n"));
    // Started elsewhere, with nothing of the build tree in reach.
    RunResult r = shell("cd " + shellWord(user.file("elsewhere")) + " && env HOME=" + shellWord(user.file("home")) +
                        " XDG_DATA_HOME=" + shellWord(user.file("data")) + " " + shellWord(at("bin/zbmenu")) +
                        " --demo --headless --adlib off --mpu401 none --script " + shellWord(user.file("script.txt")) +
                        " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string copy = user.file("data") + "/zbmenu/demo";
    ASSERT_TRUE(std::filesystem::is_regular_file(copy + "/ZBMENU.DAT")) << r.output;

    Frame page;
    std::string error;
    ASSERT_TRUE(readPng(user.file("page1.png"), page, &error)) << error;
    ASSERT_EQ(page.width, 320);
    const char* firstRow[] = {"PCCHECK.ICN", "PROMPT.ICN", "HELLO.ICN", "HELP.ICN", "CLOCK.ICN"};
    for (int cell = 0; cell < 5; ++cell)
        EXPECT_EQ(firstPixelUnlike(page, cell * kIconWidth, 0, readHostFile(copy + "/" + firstRow[cell])), "")
            << firstRow[cell];

    EXPECT_TRUE(std::filesystem::is_regular_file(copy + "/RES.COM"));
    EXPECT_NE(readText(user.file("runner.txt")).find("I am thinking of a number from 1 to 9."), std::string::npos)
        << readText(user.file("runner.txt"));
    // The installed demo itself stays as it was installed.
    EXPECT_FALSE(std::filesystem::exists(at("share/zbmenu/demo/RES.COM")));
}

TEST_F(Installed, demoCopyKeepsTheUsersChanges) {
    TempDir user;
    std::string copy = user.file("data") + "/zbmenu/demo";
    std::string run = "cd " + shellWord(user.path()) + " && env XDG_DATA_HOME=" + shellWord(user.file("data")) + " " +
                      shellWord(at("bin/zbmenu")) + " --demo --headless --script - </dev/null 2>&1";
    ASSERT_EQ(shell(run).exitCode, 0);
    writeHostFile(copy + "/ZBMENU.DAT", std::string("the user's own menu"));
    std::filesystem::remove(copy + "/HELP.ICN");
    RunResult again = shell(run);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(readText(copy + "/ZBMENU.DAT"), "the user's own menu");
    EXPECT_TRUE(std::filesystem::is_regular_file(copy + "/HELP.ICN"));
    RunResult both = shell(shellWord(at("bin/zbmenu")) + " --demo --drive C=" + shellWord(user.path()) +
                           " --headless --script - </dev/null 2>&1");
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.output.find("--demo and --drive C=DIR"), std::string::npos) << both.output;
}

TEST_F(Installed, zbcheckFindsEverythingOfTheInstalledDemo) {
    // With the setting zbmenu --demo starts it with.
    RunResult r = shell(shellWord(at("bin/zbcheck")) + " --drive C=" + shellWord(at("share/zbmenu/demo")) +
                        " --host-programs menu 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(manualPage, rendersWithoutWarningsAndNamesEveryOption) {
    RunResult warnings = shell("MANWIDTH=80 man --warnings -l " + shellWord(MANUAL_PAGE) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.exitCode, 0);
    EXPECT_EQ(warnings.output, "");
    RunResult page = shell("MANWIDTH=80 man -l " + shellWord(MANUAL_PAGE) + " 2>/dev/null");
    ASSERT_EQ(page.exitCode, 0);
    for (const char* section : {"OPTIONS", "THE MENU", "THE DATA EDITOR", "THE ICON PAINTER", "SCRIPTS", "FILES",
                                "EXIT STATUS"})
        EXPECT_NE(page.output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    // Every option zbmenu --help lists is described.
    RunResult help = shell(shellWord(BINARY_DIR + "/zbmenu") + " --help");
    std::regex option("^\\s+(--[a-z0-9-]+)");
    int options = 0;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, option)) continue;
        ++options;
        EXPECT_NE(page.output.find("       " + m[1].str()), std::string::npos) << m[1];
    }
    EXPECT_GT(options, 15);
    // And every key of the settings file, in its own section.
    std::size_t from = page.output.find("\nSETTINGS FILE\n");
    ASSERT_NE(from, std::string::npos);
    std::string section = page.output.substr(from, page.output.find("\nTHE WINDOW\n") - from);
    for (const std::string& key : settingKeys())
        if (key != "drive") {
            EXPECT_NE(section.find(" " + key), std::string::npos) << key;
        }
    EXPECT_NE(section.find("[drives]"), std::string::npos);
}

TEST(desktopEntry, validatesAndNamesTheInstalledProgramAndIcon) {
    std::string entry = SOURCE_DIR + "/packaging/zbmenu.desktop";
    RunResult r = shell("desktop-file-validate " + shellWord(entry) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    std::string text = readText(entry);
    EXPECT_NE(text.find("\nExec=zbmenu --demo\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=zbmenu\n"), std::string::npos);
}

// Each picture script made afresh here, with no display to be had: the
// picture must be what docs/pictures/ holds (which the guide shows) and
// what the test guidePicture.NAME made in the build folder, which
// update_guide_pictures copies there. The guide shows every picture there
// is a script for.
TEST(guidePictures, madeWithoutADisplayAsCommittedAndShownByTheGuide) {
    std::string guide = readText(SOURCE_DIR + "/docs/guide.md");
    TempDir work;
    int scripts = 0;
    for (const auto& e : std::filesystem::directory_iterator(PICTURE_SOURCES)) {
        if (e.path().extension() != ".script") continue;
        ++scripts;
        std::string name = e.path().stem().string();
        std::string made = work.file(name + ".png");
        RunResult r = shell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= " + shellWord(CMAKE) +
                            " -DZBMENU=" + shellWord(BINARY_DIR + "/zbmenu") + " -DDEMO=" + shellWord(BINARY_DIR + "/demo") +
                            " -DSCRIPT=" + shellWord(e.path().string()) + " -DCLOCK=1997-05-02T08:00:00" +
                            " -DWORK=" + shellWord(work.file("work-" + name)) + " -DOUTPUT=" + shellWord(made) +
                            " -P " + shellWord(SOURCE_DIR + "/cmake/guide_picture.cmake") + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.output;
        Frame fresh, committed, built;
        std::string error;
        ASSERT_TRUE(readPng(made, fresh, &error)) << name << ": " << error;
        ASSERT_TRUE(readPng(PICTURE_SOURCES + "/" + name + ".png", committed, &error))
            << name << ": " << error << " (cmake --build build --target update_guide_pictures)";
        ASSERT_TRUE(readPng(BINARY_DIR + "/docs/pictures/" + name + ".png", built, &error))
            << name << ": " << error << " (the test guidePicture." << name << " makes it: ctest -R guidePicture)";
        EXPECT_TRUE(fresh.width == committed.width && fresh.height == committed.height && fresh.rgb == committed.rgb)
            << name << ".png in docs/pictures/ is not what its script makes now; "
               "cmake --build build --target update_guide_pictures";
        EXPECT_TRUE(fresh.width == built.width && fresh.rgb == built.rgb) << name;
        EXPECT_NE(guide.find("src=\"pictures/" + name + ".png\""), std::string::npos) << name;
    }
    EXPECT_GE(scripts, 5);
}
