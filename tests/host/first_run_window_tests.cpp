// The first run and a failed launch as a user meets them in the window, on
// a virtual display: the desktop's box that asks whether to set up a menu
// folder, answered with the keyboard (its answers are Return and Escape),
// and the window's title naming an entry whose program is not there. They
// wait on what the display shows: the windows and their names. Needs Xvfb,
// xdotool and xwininfo.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "host/first_run.h"
#include "tests/child_process.h"
#include "tests/test_support.h"
#include "tests/x_display.h"
#include "tests/menu_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
constexpr auto STEP_TIMEOUT = 30s;
constexpr int SCALE = 2;

// The id of the top-level window whose name holds the text, from the
// display's window tree (the box has no process id for xdotool to go by).
std::string windowNamed(const VirtualDisplay& display, const std::string& text) {
    std::string tree = display.xwininfo("-root -tree");
    std::size_t at = tree.find("\"" + text);
    if (at == std::string::npos) at = tree.find(text);
    if (at == std::string::npos) return "";
    std::size_t lineStart = tree.rfind('\n', at);
    std::size_t id = tree.find("0x", lineStart == std::string::npos ? 0 : lineStart);
    return id == std::string::npos || id > at ? "" : tree.substr(id, tree.find(' ', id) - id);
}

bool waitUntil(const std::function<bool()>& met) {
    auto end = Clock::now() + STEP_TIMEOUT;
    while (Clock::now() < end) {
        if (met()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class Zbmenu {
public:
    Zbmenu(const VirtualDisplay& display, const TempDir& dir) : dir_(dir) {
        pid_ = spawn({ZBMENU, "--audio", "none", "--scale", std::to_string(SCALE)}, display.name(), dir.path(),
                     dir.file("zbmenu.log"), {}, dir.file("zbmenu.errors"));
    }
    ~Zbmenu() { stop(pid_); }
    Zbmenu(const Zbmenu&) = delete;
    Zbmenu& operator=(const Zbmenu&) = delete;
    std::string errors() const { return readText(dir_.file("zbmenu.errors")); }

private:
    const TempDir& dir_;
    pid_t pid_ = -1;
};

bool fileThere(const TempDir& dir, const char* name) { return std::filesystem::exists(dir.file(name)); }

}  // namespace

TEST(firstRunWindow, theBoxSetsUpTheFolderOrStartsWithout) {
    if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("xwininfo")) GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo";
    struct Case {
        const char* key;
        bool setsUp;
    } cases[] = {{"Return", true}, {"Escape", false}};
    for (const Case& c : cases) {
        TempDir dir;
        VirtualDisplay display(dir.path(), DisplaySpec{});
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
        Zbmenu zbmenu(display, dir);
        std::string box;
        ASSERT_TRUE(waitUntil([&] { return !(box = windowNamed(display, SET_UP_TITLE)).empty(); }))
            << c.key << ": no question\n" << zbmenu.errors();
        // Asked before the machine starts: no window of the menu, no file yet.
        EXPECT_EQ(windowNamed(display, "zbmenu - ZBMENU.EXE"), "") << c.key;
        EXPECT_FALSE(fileThere(dir, "ZB.BAT")) << c.key;
        display.xdotool("key --window " + box + " " + c.key);
        ASSERT_TRUE(waitUntil([&] { return !windowNamed(display, "zbmenu - ZBMENU.EXE").empty(); }))
            << c.key << ": no menu window\n" << zbmenu.errors();
        EXPECT_EQ(windowNamed(display, SET_UP_TITLE), "") << c.key;
        EXPECT_EQ(fileThere(dir, "ZB.BAT"), c.setsUp) << c.key;
        EXPECT_EQ(fileThere(dir, "ZBMENU.DAT"), c.setsUp) << c.key;
        EXPECT_EQ(fileThere(dir, "GAME.ICN"), c.setsUp) << c.key;
        if (c.setsUp) {
            EXPECT_NE(zbmenu.errors().find("zbmenu: made in "), std::string::npos) << zbmenu.errors();
        }
    }
}

TEST(firstRunWindow, aFailedLaunchNamesTheEntryInTheTitle) {
    if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("xwininfo")) GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo";
    TempDir dir;
    MenuData d;
    newMenuData(d);
    d.settings.audioDevice = audioNone;
    MenuEntry& e = entryOf(d, 1, 1);
    setField(e.Title, "Lost game");
    setField(e.Drive, "C:");
    setField(e.Path, "\\");
    setField(e.Name, "LOST.EXE");
    menu_test::writeMenuFile(dir.file("ZBMENU.DAT"), d);
    writeHostFile(dir.file("ZB.BAT"), std::string(RESTART_BATCH));
    VirtualDisplay display(dir.path(), DisplaySpec{});
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    Zbmenu zbmenu(display, dir);
    std::string window;
    ASSERT_TRUE(waitUntil([&] { return !(window = windowNamed(display, "zbmenu - ZBMENU.EXE")).empty(); }))
        << zbmenu.errors();
    const std::string told = "zbmenu - ZBMENU.EXE - Lost game: Bad command or file name (LOST.EXE)";
    // Clicked again until the menu has taken the press: the first may come before it polls.
    ASSERT_TRUE(waitUntil([&] {
        display.xdotool("mousemove --window " + window + " 40 40 click 1");
        return !windowNamed(display, told).empty();
    })) << display.xwininfo("-root -tree") << zbmenu.errors();
    EXPECT_NE(zbmenu.errors().find("\"Lost game\" failed"), std::string::npos) << zbmenu.errors();
}
