// The icon editor at rest in the window: the CPU the whole process takes
// over 10 s with the editor open and nothing happening, against the menu's
// page measured the same way; the target for both is under 0.5 % of one
// core. Uses the X display in DISPLAY, or starts Xvfb on a free display
// number when there is none. Its own main: it runs the window on the main
// thread, as zbmenu does, and drives it from another.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench/process_cpu.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/screenshot.h"
#include "host/sdl_frontend.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto IDLE_SPAN = 10s;
constexpr auto SETTLE = 1500ms;
constexpr double TARGET_IDLE_PERCENT = 0.5;

struct Observed {
    std::mutex mutex;
    std::condition_variable cv;
    int presents = 0;
    bool editorShown = false;       // a frame showed the editor's palette
};

constexpr int BLUE_CELL_X = 96, BLUE_CELL_Y = 136;   // the palette cell of colour 1

void onPresented(void* user, const Frame& frame) {
    auto* o = static_cast<Observed*>(user);
    std::lock_guard lock(o->mutex);
    ++o->presents;
    if (frame.width == kGraphicsWidth) {
        const uint8_t* p = frame.pixel(BLUE_CELL_X, BLUE_CELL_Y);
        if (p[0] == 0 && p[1] == 0 && p[2] > 100) o->editorShown = true;
    }
    o->cv.notify_all();
}

int presentsSoFar(Observed& o) {
    std::lock_guard lock(o.mutex);
    return o.presents;
}

double idlePercent(Observed& o, int* presents) {
    int before = presentsSoFar(o);
    double cpu = cpuSeconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(IDLE_SPAN);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    *presents = presentsSoFar(o) - before;
    return (cpuSeconds() - cpu) / wall * 100;
}

struct Results {
    double menu = 0, editor = 0;
    int menuPresents = 0, editorPresents = 0;
};

void drive(Observed& o, Results& r) {
    {
        std::unique_lock lock(o.mutex);
        o.cv.wait(lock, [&] { return o.presents > 0; });
    }
    std::this_thread::sleep_for(SETTLE);
    r.menu = idlePercent(o, &r.menuPresents);
    injectHostKey(hostKey::f2);
    std::this_thread::sleep_for(SETTLE);
    r.editor = idlePercent(o, &r.editorPresents);
    // Out of the editor and out of the menu.
    injectHostKey(hostKey::escape);
    injectHostKey('y');
    std::this_thread::sleep_for(500ms);
    injectHostKey(hostKey::escape);
}

}  // namespace

int main() {
    BenchDisplay display((std::filesystem::temp_directory_path() / "zbiconwindowdisplay").string(), "1280x1024x24");
    if (!display.ready()) {
        std::fputs("icon_editor_window_bench: no DISPLAY and Xvfb could not start (tools/setup.sh installs it)\n",
                   stderr);
        return 1;
    }
    registerMenuProgram();
    registerCommandInterpreter();
    std::string dir = (std::filesystem::temp_directory_path() / "zbiconwindowbench").string();
    std::filesystem::create_directories(dir);
    MenuData d;
    setDefaultMenuData(d);
    std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);

    MachineSettings settings;
    settings.clock = ClockMode::real;
    settings.drives.push_back({'C', dir});
    Observed observed;
    Results results;
    int code = 0;
    {
        Session session(settings);
        WindowOptions options;
        options.scale = 2;
        options.presented = onPresented;
        options.presentedUser = &observed;
        std::thread driver(drive, std::ref(observed), std::ref(results));
        code = runWindow(session, "ZBMENU.EXE", "", options);
        driver.join();
    }
    std::filesystem::remove_all(dir);
    std::printf("icon_editor_window_bench on DISPLAY %s\n", std::getenv("DISPLAY"));
    std::printf("  menu at rest in the window: %.3f %% of a core (%d frames in %d s)   target < %.1f %%\n", results.menu,
                results.menuPresents, int(IDLE_SPAN.count()), TARGET_IDLE_PERCENT);
    std::printf("  icon editor at rest in the window: %.3f %% of a core (%d frames in %d s)   target < %.1f %%\n",
                results.editor, results.editorPresents, int(IDLE_SPAN.count()), TARGET_IDLE_PERCENT);
    if (!observed.editorShown) std::printf("  F2 did not open the editor: the figure is not the editor's\n");
    if (code != 0) std::printf("  the program ended with %d\n", code);
    return code == 0 && observed.editorShown && results.editor < TARGET_IDLE_PERCENT ? 0 : 1;
}
