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
#include "tests/test_support.h"
#include "tests/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
constexpr int FIRST_DISPLAY = 121, LAST_DISPLAY = 150;   // apart from the other window tests' numbers
constexpr auto STEP_TIMEOUT = 30s;
constexpr int SCALE = 2;

// The drag, in screen pixels on the canvas, and the PREVIEW pixels it
// stands for: a line of slope 1/2 from (251, 77) to (291, 97).
constexpr int FROM_X = 120, FROM_Y = 60, VIA_X = 170, VIA_Y = 110, TO_X = 200, TO_Y = 100;
// Each tie takes the minor step, so the line goes down at its second pixel.
constexpr int LINE_PIXELS[][2] = {{251, 77}, {252, 78}, {271, 87}, {290, 97}, {291, 97}};
constexpr int OFF_LINE[][2] = {{252, 77}, {251, 97}, {291, 77}, {271, 88}, {275, 100}};
constexpr int BLUE_CELL_X = 96, BLUE_CELL_Y = 136;   // the palette cell of colour 1
constexpr int FACE_X = 60, FACE_Y = 28;              // panel face below the exit question
constexpr int PREVIEW_X = 239, PREVIEW_Y = 67;       // the icon's top-left pixel in the editor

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

int waitFor(pid_t pid, Clock::duration limit) {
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

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Xvfb on the first free display number, and zbmenu in a window on it,
// both stopped when the test is over.
class EditorWindow {
public:
    explicit EditorWindow(const TempDir& dir) : dir_(dir) {
        for (int n = FIRST_DISPLAY; n <= LAST_DISPLAY && server_ <= 0; ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid_t pid = spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "", "",
                              dir.file("xvfb.log"));
            auto end = Clock::now() + 15s;
            bool exited = false;
            while (Clock::now() < end && !exited) {
                exited = waitpid(pid, nullptr, WNOHANG) == pid;
                if (!exited && serves(n, pid) && acceptsConnections(n)) {
                    server_ = pid;
                    display_ = name;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            if (!exited && server_ != pid) stop(pid);
        }
        if (server_ > 0)
            zbmenu_ = spawn({ZBMENU, "--scale", std::to_string(SCALE)}, display_, dir.path(), dir.file("zbmenu.log"));
    }
    ~EditorWindow() {
        if (!ended_) stop(zbmenu_);
        stop(server_);
    }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool serverRunning() const { return server_ > 0; }

    std::string xdotool(const std::string& arguments) const {
        std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        return pclose(pipe) == 0 ? out : "";
    }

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

    // Presses F12 until a screenshot meets the test, or the step times out;
    // the last shot read is left in *last.
    bool shotWhere(const std::function<bool(const Frame&)>& test, Frame* last) {
        auto end = Clock::now() + STEP_TIMEOUT;
        while (Clock::now() < end) {
            int before = shotCount();
            key("F12");
            auto shotEnd = Clock::now() + 5s;
            while (shotCount() == before && Clock::now() < shotEnd) std::this_thread::sleep_for(20ms);
            Frame f;
            std::string path = newestShot();
            for (int tries = 0; tries < 50 && !path.empty() && !readPng(path, f, nullptr); ++tries)
                std::this_thread::sleep_for(20ms);
            if (f.width == 320) {
                *last = f;
                if (test(f)) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    int waitForExit() {
        int status = waitFor(zbmenu_, STEP_TIMEOUT);
        if (status >= 0) ended_ = true;
        return status;
    }

private:
    std::vector<std::string> shots() const {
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
    int shotCount() const { return int(shots().size()); }
    std::string newestShot() const {
        std::string best;
        int bestSerial = -1;
        for (const std::string& n : shots()) {
            int serial = std::atoi(n.substr(n.rfind('-') + 1).c_str());
            if (serial > bestSerial) {
                bestSerial = serial;
                best = n;
            }
        }
        return best.empty() ? "" : dir_.file(best);
    }

    const TempDir& dir_;
    pid_t server_ = -1, zbmenu_ = -1;
    bool ended_ = false;
    std::string display_, window_;
};

bool sameColour(const Frame& f, int x0, int y0, int x1, int y1) {
    return std::memcmp(f.pixel(x0, y0), f.pixel(x1, y1), 3) == 0;
}

bool showsEditor(const Frame& f) {
    // The palette's blue cell and the canvas face, which the menu's page does not have there.
    const uint8_t* blue = f.pixel(BLUE_CELL_X, BLUE_CELL_Y);
    return blue[2] > 100 && blue[0] < 10 && blue[1] < 10 && sameColour(f, FACE_X, FACE_Y, 150, 80);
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
    MenuData d;
    setDefaultMenuData(d);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);
    writeHostFile(dir.file("ZBMENU.DAT"), std::vector<uint8_t>(bytes, bytes + sizeof d));

    EditorWindow w(dir);
    ASSERT_TRUE(w.serverRunning()) << readText(dir.file("xvfb.log"));
    ASSERT_TRUE(w.waitForWindow()) << readText(dir.file("zbmenu.log"));
    w.pointAt(4, 4);
    Frame shot;
    ASSERT_TRUE(w.shotWhere([](const Frame& f) { return !showsEditor(f); }, &shot)) << "the menu's page first";

    w.key("F2");
    ASSERT_TRUE(w.shotWhere(showsEditor, &shot)) << "F2 opened no editor";

    // The line tool is "l"; the drag goes through a point that the final
    // line does not touch.
    w.key("l");
    w.pointAt(FROM_X, FROM_Y);
    std::this_thread::sleep_for(100ms);
    w.button(true);
    std::this_thread::sleep_for(100ms);
    w.pointAt(VIA_X, VIA_Y);
    std::this_thread::sleep_for(100ms);
    w.pointAt(TO_X, TO_Y);
    std::this_thread::sleep_for(100ms);
    w.button(false);
    EXPECT_TRUE(w.shotWhere(showsLine, &shot)) << "the line from the drag is not in the preview";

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
    MenuData d;
    setDefaultMenuData(d);
    setField(entryOf(d, 1, 1).Icon, "LINE");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);
    writeHostFile(dir.file("ZBMENU.DAT"), std::vector<uint8_t>(bytes, bytes + sizeof d));

    EditorWindow w(dir);
    ASSERT_TRUE(w.serverRunning()) << readText(dir.file("xvfb.log"));
    ASSERT_TRUE(w.waitForWindow()) << readText(dir.file("zbmenu.log"));
    Frame shot;
    ASSERT_TRUE(w.shotWhere([](const Frame& f) { return !showsEditor(f); }, &shot)) << "the menu's page first";
    w.key("F2");
    ASSERT_TRUE(w.shotWhere(showsEditor, &shot)) << "F2 opened no editor";
    w.key("l");
    w.pointAt(FROM_X, FROM_Y);
    std::this_thread::sleep_for(100ms);
    w.button(true);
    std::this_thread::sleep_for(100ms);
    w.pointAt(TO_X, TO_Y);
    std::this_thread::sleep_for(100ms);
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
    w.key("I");
    std::this_thread::sleep_for(800ms);   // the message box sinks in first
    w.pointAt(30, 130);
    std::this_thread::sleep_for(100ms);
    w.button(true);
    std::this_thread::sleep_for(100ms);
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
