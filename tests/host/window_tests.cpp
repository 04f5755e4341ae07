// The window end to end: zbmenu runs the check program on a virtual X
// display of its own, with or without a window manager, gets keys and
// clicks from xdotool and saves F12 screenshots, which must match a
// headless run of the same steps pixel for pixel; what the display itself
// shows is read from the server's screen file and must be the headless
// shot at the window's scale. Needs Xvfb, xdotool, xwininfo and openbox
// (tools/setup.sh installs them).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/menu_data.h"
#include "host/screenshot.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/sdl_frontend.h"
#include "shell/menu.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"
#include "tests/window_shots.h"
#include "tests/x_display.h"
#include "tests/menu_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
constexpr int FIRST_DISPLAY = 90, LAST_DISPLAY = 120;
constexpr auto STEP_TIMEOUT = 30s;       // any one step: a window appearing, a shot matching, an exit
constexpr int SCALE = 2;                 // graphics in 640 x 400: two window pixels a screen pixel
const std::string WINDOW_GEOMETRY = "640x400";     // the same for text, in cells of 8 pixels

// The swatch clicked in the colour grid (16 x 16 swatches of 20 x 12
// pixels) and the screen pixel the click lands on.
constexpr int CLICK_X = 210, CLICK_Y = 66;
constexpr uint8_t WHITE = 255;

DisplaySpec displayOf(const std::string& screen = "1280x1024x24", bool windowManager = false) {
    return {FIRST_DISPLAY, LAST_DISPLAY, screen, windowManager};
}

// A window's place on the screen, its frame left out or, with
// framed, the frame's.
struct WindowPlace {
    int x = -1, y = -1, width = 0, height = 0;
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

std::ostream& operator<<(std::ostream& o, const WindowPlace& r) {
    return o << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// zbmenu in its window, stopped when the test is over.
class WindowedZbmenu {
public:
    WindowedZbmenu(const VirtualDisplay& display, const TempDir& dir,
                   const std::vector<std::string>& options = {"--scale", std::to_string(SCALE)},
                   const std::vector<std::string>& env = {})
        : display_(display), dir_(dir) {
        std::vector<std::string> args = {ZBMENU, "--run", "PCCHECK.EXE"};
        args.insert(args.end(), options.begin(), options.end());
        // Under the leak checker its list of the leaks it was told to pass
        // over would join zbmenu's own standard error, which tests read.
        std::vector<std::string> environment = env;
        environment.push_back(picturesEnvironment(pictures_.path()));
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        pid_ = spawn(args, display.name(), dir.path(), dir.file("zbmenu.log"), environment, dir.file("zbmenu.errors"));
    }
    ~WindowedZbmenu() {
        if (!ended_) stop(pid_);
    }
    WindowedZbmenu(const WindowedZbmenu&) = delete;
    WindowedZbmenu& operator=(const WindowedZbmenu&) = delete;

    // Waits for the window to be mapped; its id, or empty.
    std::string waitForWindow() {
        auto end = Clock::now() + STEP_TIMEOUT;
        while (Clock::now() < end) {
            std::string out = display_.xdotool("search --onlyvisible --pid " + std::to_string(pid_));
            if (!out.empty()) return window_ = out.substr(0, out.find('\n'));
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ended_ = true;
                return "";
            }
            std::this_thread::sleep_for(50ms);
        }
        return "";
    }

    // What there was to see when no window came: whether zbmenu still
    // runs, the windows it made in any state (a window manager that has not
    // mapped one yet leaves it unviewable), and what it and the window
    // manager wrote.
    std::string whyNoWindow() const {
        bool running = !ended_ && waitpid(pid_, nullptr, WNOHANG) == 0;
        return std::string("zbmenu ") + (running ? "still runs" : "has ended") + "; its windows: [" +
               display_.xdotool("search --pid " + std::to_string(pid_)) + "]\nzbmenu's output:\n" +
               readText(dir_.file("zbmenu.log")) + "\nits errors:\n" + readText(dir_.file("zbmenu.errors")) +
               "\nthe window manager's:\n" + readText(dir_.file("openbox.log"));
    }

    // With the pointer over the window, keys go to it whether or not a
    // window manager gives it the focus.
    void pointAt(int x, int y) {
        display_.xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void key(const std::string& name) { display_.xdotool("key --delay 20 " + name); }
    void click(int x, int y) {
        pointAt(x, y);
        display_.xdotool("click 1");
    }

    // Presses F12 until a screenshot equal to `expected` appears, or the step
    // times out; the last shot read is left in *last.
    bool shotMatches(const Frame& expected, Frame* last) {
        auto same = [&](const Frame& f) {
            return f.width == expected.width && f.height == expected.height && f.rgb == expected.rgb;
        };
        return shotWhere(same, last);
    }
    // Presses F12 until a screenshot meets the test, or the step times out.
    bool shotWhere(const std::function<bool(const Frame&)>& test, Frame* last) {
        return windowShotWhere(display_, pictures_.path(), test, last, STEP_TIMEOUT);
    }

    // Waits until the window has this size ("720x400"); false when it
    // does not come to it in time.
    bool sizeBecomes(const std::string& geometry) {
        auto end = Clock::now() + STEP_TIMEOUT;
        while (Clock::now() < end) {
            if (size() == geometry) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The window's size as "WxH", or empty.
    std::string size() const { return geometryField("Geometry: "); }
    // Where the window is on the screen, as xwininfo finds it (xdotool
    // counts a window manager's frame twice); with framed, the frame's
    // place, from the sides the manager gives it (none without a manager).
    WindowPlace place(bool framed = false) const {
        std::string out = display_.xwininfo("-id " + window_);
        auto field = [&](const std::string& label) {
            std::size_t at = out.find(label);
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size());
        };
        WindowPlace p{field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                      field("Height:")};
        if (!framed) return p;
        std::string sides = display_.xprop("-id " + window_ + " _NET_FRAME_EXTENTS");
        int left = 0, right = 0, top = 0, bottom = 0;
        std::size_t at = sides.find(" = ");
        if (at != std::string::npos)
            std::sscanf(sides.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom);
        return {p.x - left, p.y - top, p.width + left + right, p.height + top + bottom};
    }
    // Whether the frame stands centred on a screen of this size; with a
    // window manager, only once the manager has framed the window, as
    // before that the bare window may stand centred for a moment.
    bool frameCentred(int screenWidth, int screenHeight, bool managed) const {
        WindowPlace frame = place(true);
        if (managed && frame.height <= place().height) return false;
        return std::abs(frame.x - (screenWidth - frame.width) / 2) <= 1 &&
               std::abs(frame.y - (screenHeight - frame.height) / 2) <= 1;
    }
    void resize(int width, int height) {
        display_.xdotool("windowsize " + window_ + " " + std::to_string(width) + " " + std::to_string(height));
    }

    // The window's title, or empty.
    std::string title() const {
        std::string out = display_.xdotool("getwindowname " + window_);
        return out.substr(0, out.find('\n'));
    }
    void moveBy(int dx, int dy) {
        display_.xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
    }

    int waitForExit() {
        int status = waitFor(pid_, STEP_TIMEOUT);
        if (status >= 0) ended_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }

private:
    std::string geometryField(const std::string& label) const {
        std::string out = display_.xdotool("getwindowgeometry " + window_);
        std::size_t at = out.find(label);
        if (at == std::string::npos) return "";
        at += label.size();
        return out.substr(at, out.find_first_of(" \n", at) - at);
    }

    const VirtualDisplay& display_;
    const TempDir& dir_;
    TempDir pictures_;                   // F12's, outside the drive
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string window_;
};

// The same steps headless: the reference shots.
int runHeadless(const TempDir& dir, const std::string& script, const std::string& program = "PCCHECK.EXE") {
    writeHostFile(dir.file("steps.txt"), script);
    pid_t pid = spawn({ZBMENU, "--headless", "--script", "steps.txt", "--run", program}, "", dir.path(),
                      dir.file("headless.log"));
    return waitFor(pid, STEP_TIMEOUT);
}

bool isWhite(const Frame& f, int x, int y) {
    const uint8_t* p = f.pixel(x, y);
    return p[0] == WHITE && p[1] == WHITE && p[2] == WHITE;
}

// What is missing for these tests, in words; empty when nothing is.
std::string missingDisplayTools() {
    std::string missing;
    if (!onPath("Xvfb")) missing += "Xvfb is not installed (package xvfb); ";
    if (!onPath("xdotool")) missing += "xdotool is not installed (package xdotool); ";
    if (!onPath("xwininfo")) missing += "xwininfo is not installed (package x11-utils); ";
    if (!onPath("openbox")) missing += "openbox is not installed (package openbox); ";
    return missing.empty() ? "" : missing + "tools/setup.sh installs them";
}

// Waits until ok() holds, for at most a step's time.
template <typename Condition>
bool within(Condition ok) {
    auto end = Clock::now() + STEP_TIMEOUT;
    while (Clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// Where a frame's pixel lands in a window of this size, centred on black.
PictureRect pictureIn(const WindowPlace& window, const Frame& shot, WindowScaling scaling) {
    return pictureRect(window.width, window.height, scaling, false, shot.width, shot.height);
}

// A text shot as a window narrower than 720 pixels shows it: each cell's
// ninth column left out.
Frame eightDotText(const Frame& shot) {
    constexpr int NARROW = 8;
    Frame f;
    f.width = kTextColumns * NARROW;
    f.height = shot.height;
    f.rgb.resize(std::size_t(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            std::memcpy(&f.rgb[(std::size_t(y) * f.width + x) * 3], shot.pixel(x / NARROW * kCellWidth + x % NARROW, y),
                        3);
    return f;
}

// Compares what the screen shows at the window with the shot at the
// window's scale. The text cursor blinks over the picture and is in no
// shot, so in text mode (cells cellWidth across; 0: graphics) the pixels of
// one cell may differ. Empty when they match, else where they do not.
std::string compareWindow(const Frame& screen, const WindowPlace& window, const Frame& shot, int cellWidth,
                          WindowScaling scaling) {
    PictureRect r = pictureIn(window, shot, scaling);
    int scale = r.width / shot.width;
    if (scale < 1 || r.width != shot.width * scale || r.height != shot.height * scale) return "not a whole scale";
    if (window.x < 0 || window.y < 0 || window.x + window.width > screen.width ||
        window.y + window.height > screen.height)
        return "the window is not all on the screen";
    int left = window.width, top = window.height, right = -1, bottom = -1;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const uint8_t* seen = screen.pixel(window.x + x, window.y + y);
            static const uint8_t BLACK[3] = {0, 0, 0};
            bool inPicture = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            const uint8_t* want = inPicture ? shot.pixel((x - r.x) / scale, (y - r.y) / scale) : BLACK;
            if (std::memcmp(seen, want, 3) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return "";
    std::ostringstream why;
    why << "pixels differ from (" << left << ", " << top << ") to (" << right << ", " << bottom << ") at scale "
        << scale;
    bool text = cellWidth > 0;
    cellWidth *= scale;
    int cellHeight = kCellHeight * scale;
    bool oneCell = text && left >= r.x && top >= r.y && (left - r.x) / cellWidth == (right - r.x) / cellWidth &&
                   (top - r.y) / cellHeight == (bottom - r.y) / cellHeight;
    return oneCell ? "" : why.str();
}

// Compares what the screen shows at the window with the shot filling it
// at a scale that is not whole: the window pixels outside the picture
// black, and each inside within the colours of the shot's pixels around
// the one it stands for (one either side each way, which leaves a few
// window pixels for the picture's place and the blending at the
// boundaries). As compareWindow, one text cell of cellWidth may differ.
std::string compareResampled(const Frame& screen, const WindowPlace& window, const Frame& shot, int cellWidth) {
    PictureRect r = pictureIn(window, shot, WindowScaling::sharp);
    if (window.x < 0 || window.y < 0 || window.x + window.width > screen.width ||
        window.y + window.height > screen.height)
        return "the window is not all on the screen";
    constexpr int SLACK = 2;   // colour levels: the resampling's rounding
    int left = window.width, top = window.height, right = -1, bottom = -1;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const uint8_t* seen = screen.pixel(window.x + x, window.y + y);
            int low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                int u = int((x - r.x + 0.5) * shot.width / r.width), v = int((y - r.y + 0.5) * shot.height / r.height);
                std::fill(low, low + 3, 255);
                for (int sy = std::max(v - 1, 0); sy <= std::min(v + 1, shot.height - 1); ++sy)
                    for (int sx = std::max(u - 1, 0); sx <= std::min(u + 1, shot.width - 1); ++sx)
                        for (int c = 0; c < 3; ++c) {
                            low[c] = std::min(low[c], int(shot.pixel(sx, sy)[c]));
                            high[c] = std::max(high[c], int(shot.pixel(sx, sy)[c]));
                        }
            }
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && seen[c] + SLACK >= low[c] && seen[c] <= high[c] + SLACK;
            if (ok) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return "";
    std::ostringstream why;
    why << "pixels differ from (" << left << ", " << top << ") to (" << right << ", " << bottom << ") in the picture at "
        << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
    if (cellWidth <= 0) return why.str();
    double cellAcross = double(cellWidth) * r.width / shot.width, cellDown = double(kCellHeight) * r.height / shot.height;
    bool oneCell = left >= r.x && top >= r.y && right - left < cellAcross + 2 && bottom - top < cellDown + 2;
    return oneCell ? "" : why.str();
}

// Waits until the window shows the shot; the last difference in *why.
// Whole multiples are compared pixel for pixel, other sizes resampled.
bool windowShows(const VirtualDisplay& display, const WindowPlace& window, const Frame& shot, std::string* why,
                 int cellWidth = -1, WindowScaling scaling = WindowScaling::sharp) {
    if (cellWidth < 0) cellWidth = shot.width == kTextFrameWidth ? kCellWidth : 0;
    PictureRect r = pictureIn(window, shot, scaling);
    bool whole = r.width % shot.width == 0 && r.height % shot.height == 0;
    return within([&] {
        Frame screen;
        if (!display.screen(&screen.width, &screen.height, &screen.rgb)) *why = "the screen cannot be read";
        else if (whole) *why = compareWindow(screen, window, shot, cellWidth, scaling);
        else *why = compareResampled(screen, window, shot, cellWidth);
        return why->empty();
    });
}

bool hostHasSoundCard() {
    bool found = false;
    if (DIR* d = opendir("/dev/snd")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "pcmC", 4) == 0) found = true;
        closedir(d);
    }
    return found;
}

}  // namespace

TEST(window, keysAndClicksReachTheProgramAndShotsMatchHeadless) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir reference;
    ASSERT_EQ(runHeadless(reference,
                          "idle\nshot start.png\n"
                          "key a\nidle\nshot key.png\ntext key.txt\n"
                          "key g\nidle\nclick left " + std::to_string(CLICK_X) + " " + std::to_string(CLICK_Y) +
                              "\nidle\nshot grid.png\nkey Esc\n"),
              0)
        << readText(reference.file("headless.log"));
    ASSERT_NE(readText(reference.file("key.txt")).find("key 1E61"), std::string::npos);
    Frame start, keyed, grid;
    ASSERT_TRUE(readPng(reference.file("start.png"), start, nullptr));
    ASSERT_TRUE(readPng(reference.file("key.png"), keyed, nullptr));
    ASSERT_TRUE(readPng(reference.file("grid.png"), grid, nullptr));

    TempDir dir;
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << "no free X display between :" << FIRST_DISPLAY << " and :" << LAST_DISPLAY
                                   << "\n" << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir);
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    zbmenu.pointAt(4, 4);

    Frame shot;
    EXPECT_TRUE(zbmenu.shotMatches(start, &shot)) << "the first screen differs from the headless one";
    ASSERT_EQ(start.width, kTextFrameWidth);
    EXPECT_TRUE(zbmenu.sizeBecomes(WINDOW_GEOMETRY)) << "the text screen's window is " << zbmenu.size();
    // 720 pixels of text do not fit 640: the window shows 8-dot cells.
    std::string why;
    EXPECT_TRUE(windowShows(display, zbmenu.place(), eightDotText(start), &why, 8)) << why;

    zbmenu.key("a");
    EXPECT_TRUE(zbmenu.shotMatches(keyed, &shot)) << "the key did not come through as 1E61";

    zbmenu.key("g");
    // Screen pixel (x, y) is window pixels 2x..2x+1, 2y..2y+1; the odd one
    // checks that the mapping rounds down onto the same pixel.
    zbmenu.click(CLICK_X * SCALE + 1, CLICK_Y * SCALE + 1);
    ASSERT_TRUE(zbmenu.shotMatches(grid, &shot)) << "the click's mark differs from the headless one";
    ASSERT_EQ(shot.width, kGraphicsWidth);
    EXPECT_EQ(zbmenu.size(), WINDOW_GEOMETRY) << "the graphics mode changed the window's size";
    // The mark is a white 3 x 3 square around the click; the pointer covers
    // its lower right part, so the pixels left of it and above it are checked.
    for (int d = -1; d <= 1; ++d) {
        EXPECT_TRUE(isWhite(shot, CLICK_X - 1, CLICK_Y + d)) << d;
        EXPECT_TRUE(isWhite(shot, CLICK_X + d, CLICK_Y - 1)) << d;
    }
    EXPECT_FALSE(isWhite(shot, CLICK_X - 2, CLICK_Y));
    EXPECT_FALSE(isWhite(shot, CLICK_X, CLICK_Y - 2));

    zbmenu.key("Escape");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
}

TEST(window, aQuitRequestStopsTheRunningProgramWithStatusZero) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir dir;
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir);
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    // The desktop's quit request (closing the last window, or a termination
    // signal) while the program still waits for keys.
    kill(zbmenu.pid(), SIGTERM);
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
}

struct DisplayCase {
    const char* what;
    const char* screen;
    int screenWidth, screenHeight;
    bool windowManager;
    int width, height;   // the window's first size, its frame left out
};

const DisplayCase DISPLAYS[] = {
    {"1280 x 1024", "1280x1024x24", 1280, 1024, false, 1136, 710},
    {"1280 x 1024 with a window manager", "1280x1024x24", 1280, 1024, true, 1136, 710},
    {"1920 x 1080", "1920x1080x24", 1920, 1080, false, 1472, 920},
    {"1920 x 1080 with a window manager", "1920x1080x24", 1920, 1080, true, 1472, 920},
};

// Without --scale the window is the largest 16:10 one whose frame takes
// at most 90 % of the screen each way (window_geometry_tests has the
// sizes of more displays), its frame centred and all of it on the screen.
TEST(window, firstSizeFillsMostOfTheDesktopAndItsFrameIsCentred) {
    ASSERT_EQ(missingDisplayTools(), "");
    for (const DisplayCase& c : DISPLAYS) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        VirtualDisplay display(dir.path(), displayOf(c.screen, c.windowManager));
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log")) << readText(dir.file("openbox.log"));
        WindowedZbmenu zbmenu(display, dir, {});
        ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
        EXPECT_TRUE(within([&] { return zbmenu.frameCentred(c.screenWidth, c.screenHeight, c.windowManager); }))
            << "the frame is at " << zbmenu.place(true);
        WindowPlace window = zbmenu.place();
        EXPECT_EQ(window.width, c.width);
        EXPECT_EQ(window.height, c.height);
        WindowPlace frame = zbmenu.place(true);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.width, c.screenWidth);
        EXPECT_LE(frame.y + frame.height, c.screenHeight);
        // A window manager frames it: the window itself lies inside.
        if (c.windowManager) {
            EXPECT_GT(frame.height, window.height);
        }
        zbmenu.key("Escape");
        EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    }
}

// Text, graphics, text, graphics in one window that never moves or changes
// size; each screen fills it, centred on black: in 1280 x 800 the text in
// 8-dot cells at twice their size and the graphics at 4, the headless
// shot pixel for pixel; made 1000 x 700, both resampled to 1000 x 625.
TEST(window, everyModeFillsTheSameWindow) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir reference;
    ASSERT_EQ(runHeadless(reference, "idle\nshot text1.png\nkey g\nidle\nshot graphics1.png\n"
                                     "key t\nidle\nshot text2.png\nkey g\nidle\nshot graphics2.png\n"
                                     "key t\nidle\nshot text3.png\nkey g\nidle\nshot graphics3.png\nkey Esc\n"),
              0)
        << readText(reference.file("headless.log"));
    struct Step {
        const char* key;    // pressed before the screen is looked at; null: none
        const char* shot;
        bool resized;       // in the window made 1000 x 700
    };
    const Step STEPS[] = {{nullptr, "text1.png", false}, {"g", "graphics1.png", false}, {"t", "text2.png", false},
                          {"g", "graphics2.png", false}, {nullptr, "graphics2.png", true}, {"t", "text3.png", true},
                          {"g", "graphics3.png", true}};
    for (bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "with a window manager" : "without a window manager");
        TempDir dir;
        VirtualDisplay display(dir.path(), displayOf("1920x1080x24", windowManager));
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log")) << readText(dir.file("openbox.log"));
        WindowedZbmenu zbmenu(display, dir, {"--scale", "4"});
        ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
        ASSERT_TRUE(zbmenu.sizeBecomes("1280x800")) << zbmenu.size();
        // Once the window manager's frame is centred, the window stays put.
        ASSERT_TRUE(within([&] { return zbmenu.frameCentred(1920, 1080, windowManager); }))
            << "the frame is at " << zbmenu.place(true);
        WindowPlace first = zbmenu.place();
        for (const Step& step : STEPS) {
            SCOPED_TRACE(step.shot);
            if (step.resized && first.width != 1000) {
                zbmenu.resize(1000, 700);
                ASSERT_TRUE(zbmenu.sizeBecomes("1000x700")) << zbmenu.size();
                first = zbmenu.place();
            }
            if (step.key) zbmenu.key(step.key);
            Frame shot;
            ASSERT_TRUE(readPng(reference.file(step.shot), shot, nullptr));
            bool text = shot.width == kTextFrameWidth;
            std::string why;
            // 16:10 windows show the text in 8-dot cells.
            EXPECT_TRUE(windowShows(display, first, text ? eightDotText(shot) : shot, &why, text ? 8 : 0)) << why;
            EXPECT_EQ(zbmenu.place(), first) << "the mode change moved or resized the window";
        }
        zbmenu.key("Escape");
        EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    }
}

// With integer scaling, the window made wider and taller than its
// picture: the graphics keep their whole scale, centred with borders, and
// a press on a border lands on the nearest edge pixel, as the driver would
// clamp it at the screen's edge.
TEST(window, aPressOnTheBorderLandsOnTheEdgePixel) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir reference;
    ASSERT_EQ(runHeadless(reference, "idle\nkey g\nidle\nshot grid.png\n"
                                     "click left 0 100\nidle\nclick left 319 0\nidle\nclick left 160 199\nidle\n"
                                     "shot edges.png\nkey Esc\n"),
              0)
        << readText(reference.file("headless.log"));
    Frame grid, edges;
    ASSERT_TRUE(readPng(reference.file("grid.png"), grid, nullptr));
    ASSERT_TRUE(readPng(reference.file("edges.png"), edges, nullptr));

    TempDir dir;
    VirtualDisplay display(dir.path(), displayOf("1920x1080x24"));
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {"--scale", "4", "--scaling", "integer"});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    ASSERT_TRUE(zbmenu.sizeBecomes("1280x800")) << zbmenu.size();
    zbmenu.key("g");
    zbmenu.resize(1500, 900);
    ASSERT_TRUE(zbmenu.sizeBecomes("1500x900")) << zbmenu.size();
    // 1280 x 800 at (110, 50) in the window.
    std::string why;
    ASSERT_TRUE(windowShows(display, zbmenu.place(), grid, &why, 0, WindowScaling::integer)) << why;
    struct Press {
        const char* what;
        int x, y;           // in the window
    };
    const Press PRESSES[] = {{"left border", 5, 450}, {"above the top right corner", 1495, 5},
                             {"bottom border", 750, 895}};
    for (const Press& p : PRESSES) zbmenu.click(p.x, p.y);
    Frame shot;
    EXPECT_TRUE(zbmenu.shotMatches(edges, &shot)) << "the marks differ from the headless ones";
    EXPECT_TRUE(windowShows(display, zbmenu.place(), edges, &why, 0, WindowScaling::integer)) << why;
    zbmenu.key("Escape");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
}

// Where no audio output opens, standard error holds one line about it and
// nothing of the audio libraries' own; with --audio none, nothing at all.
// Sound servers are pointed at sockets that are not there, so a desktop's
// own server does not answer.
TEST(window, withoutSoundOneLineSaysSoAndTheLibrariesSayNothing) {
    ASSERT_EQ(missingDisplayTools(), "");
    if (hostHasSoundCard()) GTEST_SKIP() << "this machine has a sound card, which the audio output would open";
    struct SoundCase {
        const char* what;
        std::vector<std::string> options;
        std::string errors;   // standard error, up to its end or to the first "("
    };
    const SoundCase cases[] = {
        {"no audio output", {}, "zbmenu: no sound: no audio output could be opened ("},
        {"--audio none", {"--audio", "none"}, ""},
    };
    TempDir runtime;
    const std::vector<std::string> NO_SERVERS = {"PULSE_SERVER=unix:" + runtime.file("no-pulse"),
                                                 "PIPEWIRE_REMOTE=" + runtime.file("no-pipewire"),
                                                 "XDG_RUNTIME_DIR=" + runtime.path(), "SDL_AUDIODRIVER="};
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        VirtualDisplay display(dir.path(), displayOf());
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
        WindowedZbmenu zbmenu(display, dir, c.options, NO_SERVERS);
        ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
        // The sound is looked for after the first frame; a key is taken
        // after it either way.
        zbmenu.key("a");
        zbmenu.key("Escape");
        EXPECT_EQ(zbmenu.waitForExit(), 0);
        std::string errors = readText(dir.file("zbmenu.errors"));
        std::size_t cut = errors.find('(');
        EXPECT_EQ(errors.substr(0, cut == std::string::npos ? cut : cut + 1), c.errors) << errors;
        EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(readText(dir.file("zbmenu.log")).find("key 1E61"), std::string::npos)
            << "the session did not go on";
    }
}

// The threads of a process by name, as the kernel lists them.
std::vector<std::string> threadNames(pid_t pid) {
    std::vector<std::string> names;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(readText(tasks + "/" + e->d_name + "/comm"));
        closedir(d);
    }
    return names;
}

bool playsSound(pid_t pid) {
    // SDL names the thread of an open output device "SDLAudioP<n>".
    std::vector<std::string> names = threadNames(pid);
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("SDLAudioP", 0) == 0; });
}

// An open audio device wakes its thread every buffer: at rest the window
// lets it go, and takes it again at the first sound (here the bell of a
// guest program that prints BEL). SDL's "dummy" output stands for a sound
// card.
TEST(window, theAudioDeviceIsLetGoAtRestAndTakenAgainAtTheFirstSound) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir dir;
    // mov dl, 7 / mov ah, 2 / int 21h / mov ax, 4C00h / int 21h
    writeHostFile(dir.file("BEEP.COM"), std::vector<uint8_t>{0xB2, 0x07, 0xB4, 0x02, 0xCD, 0x21, 0xB8, 0x00, 0x4C,
                                                              0xCD, 0x21});
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {"--run", "COMMAND.COM"}, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    EXPECT_TRUE(within([&] { return playsSound(zbmenu.pid()); })) << "no audio device was opened";
    EXPECT_TRUE(within([&] { return !playsSound(zbmenu.pid()); })) << "the device was kept through the silence";
    zbmenu.pointAt(4, 4);
    zbmenu.key("b e e p Return");
    EXPECT_TRUE(within([&] { return playsSound(zbmenu.pid()); })) << "the bell did not take the device again";
    EXPECT_TRUE(within([&] { return !playsSound(zbmenu.pid()); })) << "the device was kept after the bell";
    zbmenu.key("e x i t Return");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    EXPECT_EQ(readText(dir.file("zbmenu.errors")), "");
}

// A game's use of the mouse: it hides the pointer and polls the motion
// counters (0Bh), adding up what it reads and writing the sums to
// MOTION.TXT ("XXXX YYYY", hex) whenever they change; R sets them to 0
// (and writes them), Q ends it.
const char* MOTION_GUEST = R"(
        xor ax, ax
        int 33h
        mov ax, 2
        int 33h
poll:   mov ax, 0Bh
        int 33h
        mov ax, cx
        or ax, dx
        jz keys
        add [sumx], cx
        add [sumy], dx
        call write
keys:   mov ah, 1
        int 16h
        jz poll
        xor ah, ah
        int 16h
        cmp al, 'q'
        je done
        cmp al, 'r'
        jne poll
        mov word [sumx], 0
        mov word [sumy], 0
        call write
        jmp poll
done:   mov ax, 4C00h
        int 21h

write:  mov ax, [sumx]
        mov di, text
        call hex
        mov ax, [sumy]
        mov di, text + 5
        call hex
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 9
        mov dx, text
        int 21h
        mov ah, 3Eh
        int 21h
        ret

hex:    mov cx, 4
.digit: rol ax, 4
        mov bl, al
        and bl, 0Fh
        add bl, '0'
        cmp bl, '9'
        jbe .put
        add bl, 7
.put:   mov [di], bl
        inc di
        loop .digit
        ret

sumx    dw 0
sumy    dw 0
name    db 'MOTION.TXT', 0
text    db '0000 0000'
)";

// The sums MOTION.COM wrote last, as "x y"; empty before it wrote any.
std::string motionSums(const TempDir& dir) {
    std::string t = readText(dir.file("MOTION.TXT"));
    if (t.size() != 9) return "";
    return std::to_string(int16_t(std::stoi(t.substr(0, 4), nullptr, 16))) + " " +
           std::to_string(int16_t(std::stoi(t.substr(5, 4), nullptr, 16)));
}

// Sets the guest's sums to 0 and waits until it has said so.
bool zeroMotion(WindowedZbmenu& zbmenu, const TempDir& dir) {
    std::remove(dir.file("MOTION.TXT").c_str());
    zbmenu.key("r");
    return within([&] { return motionSums(dir) == "0 0"; });
}

// A left click captures the host pointer for it: the title says so, and
// the pointer's motion reaches the counters one mickey a host pixel.
// Ctrl+F10 gives the pointer back; its motion is then the pointer's place
// again: in 1280 x 800, 40 x 40 host pixels are 20 x 10 driver units,
// 20 x 20 mickeys at the driver's ratio.
TEST(window, aGameThatReadsMotionCapturesThePointerUntilCtrlF10) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir dir;
    assembleCom(dir, "MOTION.COM", MOTION_GUEST);
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {"--run", "MOTION.COM", "--scale", "4"});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    const std::string plain = zbmenu.title();
    EXPECT_EQ(plain.find("captured"), std::string::npos) << plain;
    zbmenu.click(640, 400);
    // The title may still be taking the program's name when it is first
    // read; the note is what the capture adds.
    ASSERT_TRUE(within([&] {
        return zbmenu.title().find(" - mouse captured, Ctrl+F10 releases") != std::string::npos;
    })) << zbmenu.title();

    ASSERT_TRUE(zeroMotion(zbmenu, dir)) << motionSums(dir);
    zbmenu.moveBy(40, 30);
    EXPECT_TRUE(within([&] { return motionSums(dir) == "40 30"; })) << motionSums(dir);
    zbmenu.moveBy(-25, -10);
    EXPECT_TRUE(within([&] { return motionSums(dir) == "15 20"; })) << motionSums(dir);

    zbmenu.key("ctrl+F10");
    EXPECT_TRUE(within([&] { return zbmenu.title().find("captured") == std::string::npos; })) << zbmenu.title();
    ASSERT_TRUE(zeroMotion(zbmenu, dir)) << motionSums(dir);
    zbmenu.moveBy(40, 40);
    EXPECT_TRUE(within([&] { return motionSums(dir) == "20 20"; })) << motionSums(dir);

    zbmenu.key("q");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
}

// The menu and the check program show the pointer: a click goes to the
// program and the title stays as it was. The shot taken after the click
// shows that the window has taken the click in by then (for the check
// program: its mark is drawn).
TEST(window, programsThatShowThePointerAreNeverCaptured) {
    ASSERT_EQ(missingDisplayTools(), "");
    struct ShowCase {
        const char* program;
        const char* key;      // pressed before the click
        bool marked;          // the click leaves a white mark at CLICK_X, CLICK_Y
    };
    const ShowCase cases[] = {{"ZBMENU.EXE", nullptr, false}, {"PCCHECK.EXE", "g", true}};
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        // A menu of its own, so that the menu's first run asks nothing.
        std::vector<uint8_t> emptyMenu(kMenuDataBytes, 0);
        std::fill(emptyMenu.begin(), emptyMenu.begin() + kSettingsOffset, uint8_t(' '));
        writeHostFile(dir.file("ZBMENU.DAT"), emptyMenu);
        VirtualDisplay display(dir.path(), displayOf());
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
        WindowedZbmenu zbmenu(display, dir, {"--run", c.program, "--scale", std::to_string(SCALE)});
        ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
        const std::string plain = zbmenu.title();
        ASSERT_NE(plain, "");
        zbmenu.pointAt(4, 4);
        if (c.key) zbmenu.key(c.key);
        zbmenu.click(CLICK_X * SCALE, CLICK_Y * SCALE);
        Frame shot;
        EXPECT_TRUE(zbmenu.shotWhere([&](const Frame& f) {
            return !c.marked || (f.width == kGraphicsWidth && isWhite(f, CLICK_X - 1, CLICK_Y - 1));
        }, &shot));
        // F12 says where its shot went for a while; the capture's note never comes.
        EXPECT_EQ(zbmenu.title().rfind(plain, 0), 0u) << zbmenu.title();
        EXPECT_EQ(zbmenu.title().find("mouse captured"), std::string::npos) << zbmenu.title();
        zbmenu.key("Escape");
        EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    }
}

// ---------------------------------------------------------------- keys that break in and stop

namespace {

// Records what a program sees of its keys: each byte its own INT 09h
// hook reads at 60h (before the BIOS's handler makes words of it), and in
// order the words INT 16h gives and each call of its Ctrl-C handler
// (FFFFh), looking for Ctrl-C with DOS's input status. The release of
// Escape ends it: it writes KEYS.LOG (the byte count, 64 bytes, the event
// count, 64 words) and ends with 0.
const char* KEY_LOG_SOURCE = R"(
        mov ax, 3509h
        int 21h
        mov [old09], bx
        mov [old09 + 2], es
        mov ax, 2509h
        mov dx, keyboard
        int 21h
        mov ax, 2523h
        mov dx, ctrl_c
        int 21h
        mov ah, 9
        mov dx, ready
        int 21h
main:   cmp byte [done], 0
        jne finish
        mov ah, 0Bh
        int 21h
        or al, al
        jz main
        mov ah, 0
        int 16h
        call event
        jmp main
finish: mov ah, 1               ; a word typed before the end is still seen
        int 16h
        jz .write
        mov ah, 0
        int 16h
        call event
        jmp finish
.write: push ds
        lds dx, [old09]
        mov ax, 2509h
        int 21h
        pop ds
        mov ah, 3Ch
        xor cx, cx
        mov dx, log_name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, log_end - log
        mov dx, log
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

event:  mov bx, [events]
        cmp bx, 64
        jae .full
        shl bx, 1
        mov [event_words + bx], ax
        inc word [events]
.full:  ret

keyboard:
        push ax
        push bx
        in al, 60h
        mov bx, [cs:scans]
        cmp bx, 64
        jae .chain
        mov [cs:scan_bytes + bx], al
        inc word [cs:scans]
.chain: cmp al, 81h             ; Escape released
        jne .on
        mov byte [cs:done], 1
.on:    pop bx
        pop ax
        jmp far [cs:old09]

ctrl_c: push ax
        push bx
        push ds
        push cs
        pop ds
        mov ax, 0FFFFh
        call event
        pop ds
        pop bx
        pop ax
        clc                     ; go on
        retf 2

ready:  db 'ready', 13, 10, '$'
log_name: db 'KEYS.LOG', 0
old09:  dd 0
done:   db 0
log:
scans:  dw 0
scan_bytes: times 64 db 0
events: dw 0
event_words: times 64 dw 0
log_end:
)";

// Writes the vectors 08h, 09h, 1Ch and 23h, the video mode and the
// screen's columns to the file its command tail names.
const char* VECTORS_SOURCE = R"(
        mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        lea dx, [si - 1]
.name:  cmp al, 13
        je .named
        lodsb
        jmp .name
.named: mov byte [si - 1], 0
        mov di, record
        mov al, 08h
        call vector
        mov al, 09h
        call vector
        mov al, 1Ch
        call vector
        mov al, 23h
        call vector
        push ds
        mov ax, 40h
        mov ds, ax
        mov al, [49h]
        mov bx, [4Ah]
        pop ds
        mov [di], al
        mov [di + 1], bx
        mov ah, 3Ch
        xor cx, cx
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, record_end - record
        mov dx, record
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
vector: mov ah, 35h
        int 21h
        mov [di], bx
        mov [di + 2], es
        add di, 4
        push cs
        pop es
        ret
record: times 4 * 4 + 3 db 0
record_end:
)";

// The first text row of a shot, where a screen's fixed heading stands.
bool sameFirstRow(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height) return false;
    std::size_t bytes = std::size_t(a.width) * kCellHeight * 3;
    return std::equal(a.rgb.begin(), a.rgb.begin() + long(bytes), b.rgb.begin());
}

// A menu whose first entry on page 1 starts the program named, and the ZB.BAT that brings it back.
void writeMenuStarting(const TempDir& dir, const char* program) {
    registerMenuProgram();
    registerCommandInterpreter();
    menu_test::writeMenuFile(dir.file("ZBMENU.DAT"), menu_test::menuWithEntry(1, 1, "C:", "\\", program));
    writeHostFile(dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n"));
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// Ctrl-C and Ctrl-Break, typed as chords and with the Ctrl key pressed and
// let go on its own, reach a program from the window as they do from a
// script: the same bytes at its keyboard hook, the same words and calls
// of its Ctrl-C handler in the same order.
TEST(window, ctrlCAndCtrlBreakReachAProgramAsFromAScript) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir reference;
    assembleCom(reference, "KEYLOG.COM", KEY_LOG_SOURCE);
    ASSERT_EQ(runHeadless(reference,
                          "idle\nshot ready.png\nkey Ctrl+c\nkey Ctrl+Break\nkey Ctrl+c\nkey a\nkey Esc\n",
                          "KEYLOG.COM"),
              0)
        << readText(reference.file("headless.log"));
    std::vector<uint8_t> headless = readHostFile(reference.file("KEYS.LOG"));
    // What a PC's program sees, so that the two agreeing means both are right.
    const std::vector<uint8_t> SCANS = {0x1D, 0x2E, 0xAE, 0x9D, 0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D,
                                        0x1D, 0x2E, 0xAE, 0x9D, 0x1E, 0x9E, 0x01, 0x81};
    const std::vector<uint16_t> EVENTS = {0xFFFF, 0xFFFF, 0xFFFF, 0x1E61, 0x011B};
    constexpr std::size_t LOG_BYTES = 2 + 64 + 2 + 128;
    ASSERT_EQ(headless.size(), LOG_BYTES);
    ASSERT_EQ(headless[0], SCANS.size());
    EXPECT_TRUE(std::equal(SCANS.begin(), SCANS.end(), headless.begin() + 2));
    ASSERT_EQ(headless[66], EVENTS.size());
    for (std::size_t i = 0; i < EVENTS.size(); ++i)
        EXPECT_EQ(headless[68 + 2 * i] | headless[69 + 2 * i] << 8, EVENTS[i]) << "event " << i;
    Frame ready;
    ASSERT_TRUE(readPng(reference.file("ready.png"), ready, nullptr));

    TempDir dir;
    assembleCom(dir, "KEYLOG.COM", KEY_LOG_SOURCE);
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {"--scale", std::to_string(SCALE), "--run", "KEYLOG.COM"});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    zbmenu.pointAt(4, 4);
    Frame shot;
    ASSERT_TRUE(zbmenu.shotMatches(ready, &shot)) << "the program did not get ready";
    // xdotool's chords let Ctrl go before the key: the keys are pressed
    // and let go here in the order the script's chords take.
    for (const char* chord : {"Control_L c", "Control_L Pause", "Control_L c"}) {
        std::string modifier(chord, std::strchr(chord, ' ')), key(std::strchr(chord, ' ') + 1);
        display.xdotool("keydown --delay 20 " + modifier + " keydown --delay 20 " + key + " keyup --delay 20 " + key +
                        " keyup --delay 20 " + modifier);
    }
    zbmenu.key("a");
    zbmenu.key("Escape");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    EXPECT_EQ(readHostFile(dir.file("KEYS.LOG")), headless) << "the window's keys differ from the script's";
}

// The falling-block game ends on Ctrl-C in the window through its own
// break handler, which gives vector 1Ch and the 80-column screen back,
// with exit code 0, as in a script.
TEST(window, ctrlCEndsTheBlockGameAsFromAScript) {
    ASSERT_EQ(missingDisplayTools(), "");
    std::string game = std::string(ZB_DOS_PROGRAMS_DIR) + "/tetris2k/TETRIS2K.COM";
    if (const char* env = std::getenv("ZB_DOS_PROGRAMS")) game = std::string(env) + "/tetris2k/TETRIS2K.COM";
    if (!exists(game)) GTEST_SKIP() << "the sample of DOS programs is not at " << game;
    const std::string BATCH = "@ECHO OFF\r\nVECTORS BEFORE.VEC\r\nTETRIS2K\r\n"
                              "IF ERRORLEVEL 1 GOTO SOME\r\nECHO none>LEVEL.TXT\r\n:SOME\r\nVECTORS AFTER.VEC\r\n";
    auto prepare = [&](const TempDir& d) {
        writeHostFile(d.file("TETRIS2K.COM"), readHostFile(game));
        assembleCom(d, "VECTORS.COM", VECTORS_SOURCE);
        writeHostFile(d.file("GAME.BAT"), BATCH);
    };
    TempDir reference;
    prepare(reference);
    ASSERT_EQ(runHeadless(reference, "idle\nshot game.png\nkey Ctrl+C\nidle\n", "GAME.BAT"), 0)
        << readText(reference.file("headless.log"));
    std::vector<uint8_t> before = readHostFile(reference.file("BEFORE.VEC"));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(readHostFile(reference.file("AFTER.VEC")), before) << "the script's game left its vectors or screen";
    EXPECT_EQ(readText(reference.file("LEVEL.TXT")).substr(0, 4), "none");
    Frame playing;
    ASSERT_TRUE(readPng(reference.file("game.png"), playing, nullptr));

    TempDir dir;
    prepare(dir);
    VirtualDisplay display(dir.path(), displayOf());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {"--scale", std::to_string(SCALE), "--run", "GAME.BAT"});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
    zbmenu.pointAt(4, 4);
    Frame shot;
    ASSERT_TRUE(zbmenu.shotWhere([&](const Frame& f) { return sameFirstRow(f, playing); }, &shot))
        << "the game did not start";
    zbmenu.key("ctrl+c");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    EXPECT_EQ(readHostFile(dir.file("BEFORE.VEC")), before);
    EXPECT_EQ(readHostFile(dir.file("AFTER.VEC")), before) << "the game left its vectors or screen";
    EXPECT_EQ(readText(dir.file("LEVEL.TXT")).substr(0, 4), "none");
}

// Ctrl+Alt+End ends a program launched from the menu that loops for ever
// with interrupts off, idle or working, and the menu comes back as it
// does in a script.
TEST(window, theStopKeyEndsAForeverLoopFromTheMenu) {
    ASSERT_EQ(missingDisplayTools(), "");
    auto loopSource = [](const char* loop) {
        return std::string(R"(
        mov ah, 3Ch
        xor cx, cx
        mov dx, started
        int 21h
        mov bx, ax
        mov ah, 3Eh
        int 21h
        cli
)") + loop + "\nstarted: db 'STARTED.TXT', 0\n";
    };
    TempDir reference;
    writeMenuStarting(reference, "LOOP.COM");
    assembleCom(reference, "LOOP.COM", loopSource("jmp $"));
    ASSERT_EQ(runHeadless(reference, "idle\nclick left 10 10\nidle\nkey Ctrl+Alt+End\nidle\nshot back.png\nkey Esc\n",
                          "ZBMENU.EXE"),
              0)
        << readText(reference.file("headless.log"));
    Frame back;
    ASSERT_TRUE(readPng(reference.file("back.png"), back, nullptr));
    ASSERT_EQ(back.width, kGraphicsWidth) << "the menu did not come back in the script";

    struct Loop {
        const char* what;
        const char* code;
    };
    const Loop LOOPS[] = {
        {"a jump to itself", "jmp $"},
        {"a loop that works", "work: inc ax\n        add bx, ax\n        jmp work"},
    };
    for (const Loop& c : LOOPS) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeMenuStarting(dir, "LOOP.COM");
        assembleCom(dir, "LOOP.COM", loopSource(c.code));
        VirtualDisplay display(dir.path(), displayOf());
        ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
        WindowedZbmenu zbmenu(display, dir, {"--scale", std::to_string(SCALE), "--run", "ZBMENU.EXE"});
        ASSERT_FALSE(zbmenu.waitForWindow().empty()) << zbmenu.whyNoWindow();
        Frame shot;
        ASSERT_TRUE(zbmenu.shotWhere([](const Frame& f) { return f.width == kGraphicsWidth; }, &shot))
            << "no menu";
        zbmenu.click(10 * SCALE + 1, 10 * SCALE + 1);
        ASSERT_TRUE(within([&] { return exists(dir.file("STARTED.TXT")); })) << "the launch did not start the loop";
        zbmenu.key("ctrl+alt+End");
        EXPECT_TRUE(zbmenu.shotMatches(back, &shot)) << "the menu did not come back as in the script";
        zbmenu.key("Escape");
        EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.errors"));
    }
}
