// The icon editor in the window, end to end: zbmenu on a virtual X display
// of its own, F2 from xdotool, a drag with the real X pointer that paints a
// line, and Escape and "y" back to the menu, which the next Escape ends.
// What the window shows is read from its F12 screenshots. Needs Xvfb and
// xdotool (tools/setup.sh installs them).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/menu_data.h"
#include "host/screenshot.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"
#include "tests/window_shots.h"
#include "tests/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
constexpr int FIRST_DISPLAY = 121, LAST_DISPLAY = 150;   // apart from the other window tests' numbers
constexpr auto STEP_TIMEOUT = 30s;
constexpr int SCALE = 2;

// The drag, in screen pixels on the canvas, and the PREVIEW pixels it
// stands for: a line of slope 1/2 from (251, 77) to (291, 97), by way of
// (276, 102), where the trial line at 45 degrees goes.
constexpr int FROM_X = 120, FROM_Y = 60, VIA_X = 170, VIA_Y = 110, TO_X = 200, TO_Y = 100;
// Each tie takes the minor step, so the line goes down at its second pixel.
constexpr int LINE_PIXELS[][2] = {{251, 77}, {252, 78}, {271, 87}, {290, 97}, {291, 97}};
constexpr int TRIAL_PIXELS[][2] = {{251, 77}, {263, 89}, {276, 102}};
// The last two lie on the trial line alone.
constexpr int OFF_LINE[][2] = {{252, 77}, {251, 97}, {291, 77}, {271, 88}, {275, 100}, {263, 89}, {276, 102}};
constexpr int BLUE_CELL_X = 96, BLUE_CELL_Y = 136;   // the palette cell of colour 1
constexpr int FACE_X = 60, FACE_Y = 28;              // panel face below the exit question
constexpr int PREVIEW_X = 239, PREVIEW_Y = 67;       // the icon's top-left pixel in the editor

// A virtual display of its own, and zbmenu in a window on it, both
// stopped when the test is over.
class EditorWindow {
public:
    explicit EditorWindow(const TempDir& dir)
        : dir_(dir), display_(dir.path(), DisplaySpec{FIRST_DISPLAY, LAST_DISPLAY, "1280x1024x24", false}) {
        if (display_.running())
            zbmenu_ = spawn({ZBMENU, "--scale", std::to_string(SCALE)}, display_.name(), dir.path(),
                            dir.file("zbmenu.log"), {picturesEnvironment(pictures_.path())});
    }
    ~EditorWindow() {
        if (!ended_) stop(zbmenu_);
    }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool serverRunning() const { return display_.running(); }

    std::string xdotool(const std::string& arguments) const { return display_.xdotool(arguments); }

    bool waitForWindow() {
        auto end = Clock::now() + STEP_TIMEOUT;
        while (Clock::now() < end) {
            std::string out = xdotool("search --onlyvisible --pid " + std::to_string(zbmenu_));
            if (!out.empty()) {
                window_ = out.substr(0, out.find('\n'));
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The real X pointer onto screen pixel (x, y) of the picture.
    void pointAt(int x, int y) {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x * SCALE + 1) + " " +
                std::to_string(y * SCALE + 1));
    }
    void key(const std::string& name) { xdotool("key --delay 20 " + name); }
    void button(bool down) { xdotool(std::string(down ? "mousedown" : "mouseup") + " 1"); }

    // Presses F12 until a screenshot of the graphics screen meets the
    // test, or the step times out; the last shot read is left in *last.
    bool shotWhere(const std::function<bool(const Frame&)>& test, Frame* last) {
        Frame seen;
        auto graphics = [&](const Frame& f) {
            if (f.width != 320) return false;
            seen = f;
            return test(f);
        };
        bool met = windowShotWhere(display_, pictures_.path(), graphics, last, STEP_TIMEOUT);
        *last = seen;
        return met;
    }

    int waitForExit() {
        int status = waitFor(zbmenu_, STEP_TIMEOUT);
        if (status >= 0) ended_ = true;
        return status;
    }

private:
    const TempDir& dir_;
    TempDir pictures_;                   // F12's, outside the drive
    VirtualDisplay display_;
    pid_t zbmenu_ = -1;
    bool ended_ = false;
    std::string window_;
};

bool sameColour(const Frame& f, int x0, int y0, int x1, int y1) {
    return std::memcmp(f.pixel(x0, y0), f.pixel(x1, y1), 3) == 0;
}

bool showsEditor(const Frame& f) {
    // The palette's blue cell and the canvas face, which the menu's page does not have there.
    const uint8_t* blue = f.pixel(BLUE_CELL_X, BLUE_CELL_Y);
    return blue[2] > 100 && blue[0] < 10 && blue[1] < 10 && sameColour(f, FACE_X, FACE_Y, 150, 80);
}

bool showsTrialLine(const Frame& f) {
    for (const auto& p : TRIAL_PIXELS)
        if (!sameColour(f, p[0], p[1], BLUE_CELL_X, BLUE_CELL_Y)) return false;
    return true;
}

// A name in the first row of the file list: black glyphs, where the
// cleared list box has none.
bool showsFileListed(const Frame& f) {
    constexpr int LIST_LEFT = 12, LIST_RIGHT = 59, ROW_TOP = 127, ROW_BOTTOM = 132;
    for (int y = ROW_TOP; y <= ROW_BOTTOM; ++y)
        for (int x = LIST_LEFT; x <= LIST_RIGHT; ++x) {
            const uint8_t* rgb = f.pixel(x, y);
            if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) return true;
        }
    return false;
}

bool showsLine(const Frame& f) {
    for (const auto& p : LINE_PIXELS)
        if (!sameColour(f, p[0], p[1], BLUE_CELL_X, BLUE_CELL_Y)) return false;
    for (const auto& p : OFF_LINE)
        if (!sameColour(f, p[0], p[1], FACE_X, FACE_Y)) return false;
    return true;
}

}  // namespace

TEST(iconEditorWindow, f2ThenADragWithTheRealPointerPaintsALineAndEscapeYGoesBack) {
    ASSERT_TRUE(onPath("Xvfb") && onPath("xdotool")) << "Xvfb and xdotool are needed; tools/setup.sh installs them";
    TempDir dir;
    menu_test::writeMenu(dir);

    EditorWindow w(dir);
    ASSERT_TRUE(w.serverRunning()) << readText(dir.file("xvfb.log"));
    ASSERT_TRUE(w.waitForWindow()) << readText(dir.file("zbmenu.log"));
    w.pointAt(4, 4);
    Frame shot;
    ASSERT_TRUE(w.shotWhere([](const Frame& f) { return !showsEditor(f); }, &shot)) << "the menu's page first";

    w.key("F2");
    ASSERT_TRUE(w.shotWhere(showsEditor, &shot)) << "F2 opened no editor";

    // The line tool is "l"; the drag goes through a point that the final
    // line does not touch, and stays there until its trial line shows. X
    // hands zbmenu the pointer's moves and the button's changes in the
    // order they were made, each press and release with its position, so
    // nothing else needs waiting for.
    w.key("l");
    w.pointAt(FROM_X, FROM_Y);
    w.button(true);
    w.pointAt(VIA_X, VIA_Y);
    ASSERT_TRUE(w.shotWhere(showsTrialLine, &shot)) << "no trial line while the button is held";
    w.pointAt(TO_X, TO_Y);
    w.button(false);
    EXPECT_TRUE(w.shotWhere(showsLine, &shot)) << "the line from the drag is not in the preview, or the trial is";

    w.key("Escape");
    w.key("y");
    EXPECT_TRUE(w.shotWhere([](const Frame& f) { return !showsEditor(f); }, &shot)) << "not back in the menu";
    // Escape in the menu ends the program; in the editor it would only ask.
    w.key("Escape");
    EXPECT_EQ(w.waitForExit(), 0) << readText(dir.file("zbmenu.log"));
}

// What a new user does: paint, save under the name the menu's entry gives,
// export and import the icon again through PCX, and find it on the page.
TEST(iconEditorWindow, aPaintedIconSavedAndExchangedThroughPcxShowsOnItsMenuPage) {
    ASSERT_TRUE(onPath("Xvfb") && onPath("xdotool")) << "Xvfb and xdotool are needed; tools/setup.sh installs them";
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 1, 1).Icon, "LINE");
    menu_test::writeMenu(dir, d);

    EditorWindow w(dir);
    ASSERT_TRUE(w.serverRunning()) << readText(dir.file("xvfb.log"));
    ASSERT_TRUE(w.waitForWindow()) << readText(dir.file("zbmenu.log"));
    Frame shot;
    ASSERT_TRUE(w.shotWhere([](const Frame& f) { return !showsEditor(f); }, &shot)) << "the menu's page first";
    w.key("F2");
    ASSERT_TRUE(w.shotWhere(showsEditor, &shot)) << "F2 opened no editor";
    w.key("l");
    w.pointAt(FROM_X, FROM_Y);
    w.button(true);
    w.pointAt(TO_X, TO_Y);
    w.button(false);
    ASSERT_TRUE(w.shotWhere(showsLine, &shot)) << "the line from the drag is not in the preview";

    // Save as "line", which the field takes as LINE; then export it.
    w.key("S");
    w.key("l i n e Return");
    w.key("X");
    w.key("Return");
    auto end = Clock::now() + STEP_TIMEOUT;
    while (Clock::now() < end &&
           (readHostFile(dir.file("LINE.ICN")).empty() || readHostFile(dir.file("LINE.PCX")).empty()))
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readHostFile(dir.file("LINE.ICN")).size(), 2560u);
    EXPECT_GT(readHostFile(dir.file("LINE.PCX")).size(), 3297u);

    // Cleared, then imported back from the picture: the same icon.
    w.key("r");
    EXPECT_TRUE(w.shotWhere([](const Frame& f) { return !showsLine(f); }, &shot)) << "the canvas was not cleared";
    // The list shows once the message box has sunk in and the dialog
    // waits for the press that picks LINE, the first name.
    w.key("I");
    ASSERT_TRUE(w.shotWhere(showsFileListed, &shot)) << "the import lists no picture";
    w.pointAt(30, 130);
    w.button(true);
    w.button(false);
    EXPECT_TRUE(w.shotWhere(showsLine, &shot)) << "the import did not bring the line back";

    w.key("Escape");
    w.key("y");
    // The first cell of page 1 is the saved icon: the line at the page's
    // top-left corner, on the face of the icon.
    auto showsIconInFirstCell = [](const Frame& f) {
        if (showsEditor(f)) return false;
        constexpr int FACE_IN_CELL_X = 5, FACE_IN_CELL_Y = 30;   // icon pixel away from the line
        for (const auto& p : LINE_PIXELS) {
            const uint8_t* rgb = f.pixel(p[0] - PREVIEW_X, p[1] - PREVIEW_Y);
            if (!(rgb[2] > 100 && rgb[0] < 10 && rgb[1] < 10)) return false;
        }
        for (const auto& p : OFF_LINE)
            if (!sameColour(f, p[0] - PREVIEW_X, p[1] - PREVIEW_Y, FACE_IN_CELL_X, FACE_IN_CELL_Y)) return false;
        return true;
    };
    EXPECT_TRUE(w.shotWhere(showsIconInFirstCell, &shot)) << "the icon is not on the menu page";
    w.key("Escape");
    EXPECT_EQ(w.waitForExit(), 0) << readText(dir.file("zbmenu.log"));
}
