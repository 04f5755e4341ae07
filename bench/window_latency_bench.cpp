// The window's costs on a real display server: the time from a key event
// entering the window's queue to the presented frame that shows the
// program's answer, the CPU the window session takes at rest, and the
// process's peak memory. Uses the X display in DISPLAY, or starts Xvfb on
// a free display number when there is none. Its own main: it runs the
// window on the main thread, as zbmenu does, and drives it from another.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"
#include "host/screenshot.h"
#include "host/sdl_frontend.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int TRIALS = 200;
constexpr auto IDLE_SPAN = 5s;
constexpr auto ANSWER_TIMEOUT = 2s;
constexpr double TARGET_LATENCY_MS = 16.7;
constexpr double TARGET_IDLE_PERCENT = 0.5;
constexpr double TARGET_RSS_MB = 40;
constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr uint8_t WHITE = 15;

// The program measured: every key paints the whole graphics screen, white
// and black in turn; Esc ends it. It starts in text mode with the cursor
// blinking, so the first idle span is the text screen's.
int flipper(std::string_view) {
    dosPrintString("Waiting for keys$");
    bool white = true;
    for (;;) {
        uint16_t word = keyboardRead();
        if (word == KEY_ESCAPE) break;
        if (videoGetMode() != 0x13) videoSetMode(0x13);
        std::memset(machine().at(kVgaSegment, 0), white ? WHITE : 0, kGraphicsWidth * kGraphicsHeight);
        white = !white;
    }
    videoSetMode(0x03);
    return 0;
}

// What the window thread reports to the driving thread.
struct Observed {
    std::mutex mutex;
    std::condition_variable cv;
    int presents = 0;
    int lastCorner = -1;            // red of the presented frame's top-left pixel
    Clock::time_point lastAt;
};

void onPresented(void* user, const Frame& frame) {
    auto* o = static_cast<Observed*>(user);
    std::lock_guard lock(o->mutex);
    ++o->presents;
    o->lastCorner = frame.width == kGraphicsWidth ? frame.pixel(0, 0)[0] : -1;
    o->lastAt = Clock::now();
    o->cv.notify_all();
}

int presentsSoFar(Observed& o) {
    std::lock_guard lock(o.mutex);
    return o.presents;
}

// The process's CPU over a span at rest, and the frames presented in it.
double idlePercent(Observed& o, std::chrono::seconds span, int* presents) {
    int presentsBefore = presentsSoFar(o);
    double before = cpuSeconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(span);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    *presents = presentsSoFar(o) - presentsBefore;
    return (cpuSeconds() - before) / wall * 100;
}

struct Results {
    std::vector<double> latencyMs;
    int missed = 0;
    double idleTextPercent = 0, idleGraphicsPercent = 0;
    int idleTextPresents = 0, idleGraphicsPresents = 0;
};

void drive(Observed& o, Results& r) {
    {
        std::unique_lock lock(o.mutex);
        o.cv.wait(lock, [&] { return o.presents > 0; });
    }
    std::this_thread::sleep_for(500ms);   // the window settles: first exposes, focus
    r.idleTextPercent = idlePercent(o, IDLE_SPAN, &r.idleTextPresents);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 33);
    for (int i = 0; i < TRIALS; ++i) {
        int expected = i % 2 == 0 ? 255 : 0;
        // Keys come at any moment of the display's frame, not just after a present.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        Clock::time_point sent = Clock::now();
        injectHostKey('a');
        std::unique_lock lock(o.mutex);
        bool shown = o.cv.wait_for(lock, ANSWER_TIMEOUT, [&] { return o.lastCorner == expected; });
        if (!shown) {
            ++r.missed;
            continue;
        }
        r.latencyMs.push_back(std::chrono::duration<double, std::milli>(o.lastAt - sent).count());
    }
    std::this_thread::sleep_for(500ms);
    r.idleGraphicsPercent = idlePercent(o, IDLE_SPAN, &r.idleGraphicsPresents);
    injectHostKey(0x1B);   // Esc
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main() {
    BenchDisplay display((std::filesystem::temp_directory_path() / "zbwindowlatencydisplay").string(), "1280x1024x24");
    if (!display.ready()) {
        std::fputs("window_latency_bench: no DISPLAY and Xvfb could not start (tools/setup.sh installs it)\n",
                   stderr);
        return 1;
    }
    registerNativeProgram("FLIPPER.EXE", flipper, 16);
    MachineSettings settings;
    settings.clock = ClockMode::real;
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
        code = runWindow(session, "FLIPPER.EXE", "", options);
        driver.join();
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    double rssMb = double(u.ru_maxrss) / 1024;

    double median = percentile(results.latencyMs, 0.5);
    double worst = percentile(results.latencyMs, 1.0);
    std::printf("window_latency_bench on DISPLAY %s\n", std::getenv("DISPLAY"));
    std::printf("  key to presented frame: median %.2f ms, 90%% %.2f ms, max %.2f ms over %zu keys (%d not shown)"
                "   target < %.1f ms\n",
                median, percentile(results.latencyMs, 0.9), worst, results.latencyMs.size(), results.missed,
                TARGET_LATENCY_MS);
    std::printf("  idle CPU, text screen, blinking cursor: %.3f %% of a core (%d frames in %d s)   target < %.1f %%\n",
                results.idleTextPercent, results.idleTextPresents, int(IDLE_SPAN.count()), TARGET_IDLE_PERCENT);
    std::printf("  idle CPU, graphics screen: %.3f %% of a core (%d frames in %d s)   target < %.1f %%\n",
                results.idleGraphicsPercent, results.idleGraphicsPresents, int(IDLE_SPAN.count()), TARGET_IDLE_PERCENT);
    std::printf("  peak RSS: %.1f MB   target < %.0f MB\n", rssMb, TARGET_RSS_MB);
    if (code != 0) std::printf("  the program ended with %d\n", code);
    return results.missed == 0 && code == 0 ? 0 : 1;
}
