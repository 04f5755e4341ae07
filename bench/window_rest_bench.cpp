// What each screen costs at rest in the window: the CPU the whole process
// takes over 10 s with the menu's page, the data editor (its clock
// running) and the icon editor open and nothing happening, once without an
// audio device and once with one open (SDL's "dummy" output, which wakes
// its thread every buffer as a real one does). The target for every screen
// is under 0.3 % of one core. Uses the X display in DISPLAY, or starts
// Xvfb (1920 x 1080, so the window is 1472 x 920) on a free display number
// when there is none. Its own main: it runs the window on the main thread,
// as zbmenu does, and drives it from another.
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
constexpr double TARGET_IDLE_PERCENT = 0.3;

struct Screen {
    const char* name;
    HostKey key;        // pressed in the menu to reach it; 0: the menu itself
};

const Screen SCREENS[] = {
    {"menu", 0},
    {"data editor", hostKey::f1},
    {"icon editor", hostKey::f2},
};

struct Observed {
    std::mutex mutex;
    std::condition_variable cv;
    int presents = 0;
};

void onPresented(void* user, const Frame&) {
    auto* o = static_cast<Observed*>(user);
    std::lock_guard lock(o->mutex);
    ++o->presents;
    o->cv.notify_all();
}

int presentsSoFar(Observed& o) {
    std::lock_guard lock(o.mutex);
    return o.presents;
}

struct Result {
    double percent = 0;
    int presents = 0;
};

void drive(Session& session, Observed& o, HostKey key, Result& r) {
    {
        std::unique_lock lock(o.mutex);
        o.cv.wait(lock, [&] { return o.presents > 0; });
    }
    std::this_thread::sleep_for(SETTLE);
    if (key) {
        injectHostKey(key);
        std::this_thread::sleep_for(SETTLE);
    }
    int before = presentsSoFar(o);
    double cpu = cpuSeconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(IDLE_SPAN);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    r.presents = presentsSoFar(o) - before;
    r.percent = (cpuSeconds() - cpu) / wall * 100;
    session.requestStop();
}

Result measure(const std::string& drive_, const Screen& screen, bool audio) {
    MachineSettings settings;
    settings.clock = ClockMode::real;
    settings.drives.push_back({'C', drive_});
    Observed observed;
    Result result;
    Session session(settings);
    WindowOptions options;
    options.audio = audio;
    options.presented = onPresented;
    options.presentedUser = &observed;
    std::thread driver(drive, std::ref(session), std::ref(observed), screen.key, std::ref(result));
    runWindow(session, "ZBMENU.EXE", "", options);
    driver.join();
    return result;
}

}  // namespace

int main() {
    BenchDisplay display((std::filesystem::temp_directory_path() / "zbwindowrestdisplay").string(), "1920x1080x24");
    if (!display.ready()) {
        std::fputs("window_rest_bench: no DISPLAY and Xvfb could not start (tools/setup.sh installs it)\n", stderr);
        return 1;
    }
    registerMenuProgram();
    registerCommandInterpreter();
    std::string dir = (std::filesystem::temp_directory_path() / "zbwindowrestbench").string();
    std::filesystem::create_directories(dir);
    MenuData d;
    setDefaultMenuData(d);
    std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);

    std::printf("window_rest_bench on DISPLAY %s: %% of one core over %d s at rest (frames presented)"
                "   target < %.1f %%\n",
                std::getenv("DISPLAY"), int(IDLE_SPAN.count()), TARGET_IDLE_PERCENT);
    std::printf("  %-12s %18s %26s\n", "screen", "no audio device", "audio device (SDL dummy)");
    bool met = true;
    for (const Screen& screen : SCREENS) {
        unsetenv("SDL_AUDIODRIVER");
        Result silent = measure(dir, screen, false);
        // The dummy output stands for a sound card on machines without one.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Result sounding = measure(dir, screen, true);
        std::printf("  %-12s %10.3f %% (%3d) %18.3f %% (%3d)\n", screen.name, silent.percent, silent.presents,
                    sounding.percent, sounding.presents);
        std::fflush(stdout);
        met = met && silent.percent < TARGET_IDLE_PERCENT && sounding.percent < TARGET_IDLE_PERCENT;
    }
    std::filesystem::remove_all(dir);
    return met ? 0 : 1;
}
