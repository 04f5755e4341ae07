// The window end to end: zbmenu runs the check program on a virtual X
// display of its own, gets keys and clicks from xdotool and saves F12
// screenshots, which must match a headless run of the same steps pixel for
// pixel. Needs Xvfb and xdotool (tools/setup.sh installs them).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/screenshot.h"
#include "tests/test_support.h"
#include "tests/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
constexpr int FIRST_DISPLAY = 90, LAST_DISPLAY = 120;
constexpr auto SERVER_START = 15s;
constexpr auto STEP_TIMEOUT = 30s;       // any one step: a window appearing, a shot matching, an exit
constexpr int SCALE = 2;                 // graphics in 640 x 400: two window pixels a screen pixel
const std::string TEXT_GEOMETRY = "720x400";       // text at its own size: half the scale
const std::string GRAPHICS_GEOMETRY = "640x400";

// The swatch clicked in the colour grid (16 x 16 swatches of 20 x 12
// pixels) and the screen pixel the click lands on.
constexpr int CLICK_X = 210, CLICK_Y = 66;
constexpr uint8_t WHITE = 255;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts a program with DISPLAY set (when given), in a folder, its output
// to a log file. Everything the child needs is made before the fork, so
// the child only changes folder, redirects and executes.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, const std::string& folder,
            const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// The exit status of a child, or -1 when it had not ended in time.
int waitFor(pid_t pid, std::chrono::steady_clock::duration limit) {
    auto end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || Clock::now() > end) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitFor(pid, 5s) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A virtual X display for one test, ended however the test ends.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& logFolder, const std::string& screen = "1280x1024x24") {
        for (int n = FIRST_DISPLAY; n <= LAST_DISPLAY && pid_ <= 0; ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid_t pid = spawn({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp"}, "", "",
                              logFolder + "/xvfb.log");
            auto end = Clock::now() + SERVER_START;
            bool exited = false;
            while (Clock::now() < end && !exited) {
                exited = waitpid(pid, nullptr, WNOHANG) == pid;   // the number was taken after all
                if (!exited && serves(n, pid) && acceptsConnections(n)) {
                    pid_ = pid;
                    name_ = name;
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            if (!exited) stop(pid);
        }
    }
    ~VirtualDisplay() { stop(pid_); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }

    // Runs xdotool with these arguments; its standard output, or nothing
    // when it failed.
    std::string xdotool(const std::string& arguments) const {
        std::string command = "DISPLAY=" + name_ + " xdotool " + arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        return pclose(pipe) == 0 ? out : "";
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// zbmenu in its window, stopped when the test is over.
class WindowedZbmenu {
public:
    WindowedZbmenu(const VirtualDisplay& display, const TempDir& dir,
                   const std::vector<std::string>& options = {"--scale", std::to_string(SCALE)})
        : display_(display), dir_(dir) {
        std::vector<std::string> args = {ZBMENU, "--run", "PCCHECK.EXE"};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = spawn(args, display.name(), dir.path(), dir.file("zbmenu.log"));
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
        auto end = Clock::now() + STEP_TIMEOUT;
        while (Clock::now() < end) {
            int before = shotsTaken();
            key("F12");
            auto shotEnd = Clock::now() + 5s;
            while (shotsTaken() == before && Clock::now() < shotEnd) std::this_thread::sleep_for(20ms);
            std::string path = newestShot();
            // The file may still be being written: read it until it parses.
            Frame f;
            for (int tries = 0; tries < 50 && !path.empty() && !readPng(path, f, nullptr); ++tries)
                std::this_thread::sleep_for(20ms);
            if (f.width > 0) {
                *last = f;
                if (f.width == expected.width && f.height == expected.height && f.rgb == expected.rgb) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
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
    // Where its top left corner is on the screen, as "X,Y", or empty.
    std::string position() const { return geometryField("Position: "); }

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

    std::vector<std::string> shotNames() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.path().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.rfind("zbmenu-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".png") names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }
    int shotsTaken() const { return int(shotNames().size()); }
    // The shot with the highest serial number, the one after the last "-".
    std::string newestShot() const {
        std::string best;
        int bestSerial = -1;
        for (const std::string& n : shotNames()) {
            int serial = std::atoi(n.substr(n.rfind('-') + 1).c_str());
            if (serial > bestSerial) {
                bestSerial = serial;
                best = n;
            }
        }
        return best.empty() ? "" : dir_.file(best);
    }

    const VirtualDisplay& display_;
    const TempDir& dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string window_;
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same steps headless: the reference shots.
int runHeadless(const TempDir& dir, const std::string& script) {
    writeHostFile(dir.file("steps.txt"), script);
    pid_t pid = spawn({ZBMENU, "--headless", "--script", "steps.txt", "--run", "PCCHECK.EXE"}, "", dir.path(),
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
    return missing.empty() ? "" : missing + "tools/setup.sh installs them";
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
    VirtualDisplay display(dir.path());
    ASSERT_TRUE(display.running()) << "no free X display between :" << FIRST_DISPLAY << " and :" << LAST_DISPLAY
                                   << "\n" << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir);
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << readText(dir.file("zbmenu.log"));
    zbmenu.pointAt(4, 4);

    Frame shot;
    EXPECT_TRUE(zbmenu.shotMatches(start, &shot)) << "the first screen differs from the headless one";
    ASSERT_EQ(start.width, kTextFrameWidth);
    EXPECT_TRUE(zbmenu.sizeBecomes(TEXT_GEOMETRY)) << "the text screen's window is " << zbmenu.size();

    zbmenu.key("a");
    EXPECT_TRUE(zbmenu.shotMatches(keyed, &shot)) << "the key did not come through as 1E61";

    zbmenu.key("g");
    // The window takes the graphics mode's size before the click is aimed.
    ASSERT_TRUE(zbmenu.sizeBecomes(GRAPHICS_GEOMETRY)) << "the graphics screen's window is " << zbmenu.size();
    // Screen pixel (x, y) is window pixels 2x..2x+1, 2y..2y+1; the odd one
    // checks that the mapping rounds down onto the same pixel.
    zbmenu.click(CLICK_X * SCALE + 1, CLICK_Y * SCALE + 1);
    ASSERT_TRUE(zbmenu.shotMatches(grid, &shot)) << "the click's mark differs from the headless one";
    ASSERT_EQ(shot.width, kGraphicsWidth);
    // The mark is a white 3 x 3 square around the click; the pointer covers
    // its lower right part, so the pixels left of it and above it are checked.
    for (int d = -1; d <= 1; ++d) {
        EXPECT_TRUE(isWhite(shot, CLICK_X - 1, CLICK_Y + d)) << d;
        EXPECT_TRUE(isWhite(shot, CLICK_X + d, CLICK_Y - 1)) << d;
    }
    EXPECT_FALSE(isWhite(shot, CLICK_X - 2, CLICK_Y));
    EXPECT_FALSE(isWhite(shot, CLICK_X, CLICK_Y - 2));

    zbmenu.key("Escape");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.log"));
}

TEST(window, aQuitRequestStopsTheRunningProgramWithStatusZero) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir dir;
    VirtualDisplay display(dir.path());
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir);
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << readText(dir.file("zbmenu.log"));
    // The desktop's quit request (closing the last window, or a termination
    // signal) while the program still waits for keys.
    kill(zbmenu.pid(), SIGTERM);
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.log"));
}

// Without --scale each mode takes the largest whole scale whose window,
// frame and all, fits the usable area: on 1600 x 1200 that is 4 for the
// graphics (1280 x 800, not 1600 x 1000, which leaves no room for the
// frame) and 2 for text; the window stays centred as the mode changes.
TEST(window, defaultScaleFitsTheDesktopAndTheWindowStaysCentred) {
    ASSERT_EQ(missingDisplayTools(), "");
    TempDir dir;
    VirtualDisplay display(dir.path(), "1600x1200x24");
    ASSERT_TRUE(display.running()) << readText(dir.file("xvfb.log"));
    WindowedZbmenu zbmenu(display, dir, {});
    ASSERT_FALSE(zbmenu.waitForWindow().empty()) << readText(dir.file("zbmenu.log"));
    EXPECT_TRUE(zbmenu.sizeBecomes("1440x800")) << "the text screen's window is " << zbmenu.size();
    EXPECT_EQ(zbmenu.position(), "80,200");
    zbmenu.pointAt(4, 4);
    zbmenu.key("g");
    EXPECT_TRUE(zbmenu.sizeBecomes("1280x800")) << "the graphics screen's window is " << zbmenu.size();
    EXPECT_EQ(zbmenu.position(), "160,200");
    zbmenu.key("Escape");
    EXPECT_EQ(zbmenu.waitForExit(), 0) << readText(dir.file("zbmenu.log"));
}
