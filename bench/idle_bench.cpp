// What an idle program costs the host: a program polling keys and mouse in
// a tight loop in the graphics mode for 10 s of real time, as the menu does
// while nobody touches it. Prints CPU seconds per wall second and the peak
// resident memory. Target: under 0.5 % of one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "bench/process_cpu.h"
#include "host/session.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint32_t RUN_TICKS = 182;   // 10 s at 18.2 ticks a second

int pollingProgram(std::string_view) {
    videoSetMode(0x13);
    mouseReset();
    mouseShow();
    uint32_t start = clockReadTicks().ticks;
    while (clockReadTicks().ticks - start < RUN_TICKS) {
        if (keyboardPeek(nullptr)) keyboardRead();
        mousePressCount(0);
        mousePressCount(1);
    }
    return 0;
}

}  // namespace

int main() {
    registerNativeProgram("POLL.EXE", pollingProgram);
    MachineSettings settings;
    settings.clock = ClockMode::real;
    double cpuBefore = cpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    {
        Session session(settings);
        session.start("Z:\\POLL.EXE");
        session.waitForEnd();
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    double cpu = cpuSeconds() - cpuBefore;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    double share = cpu / wall * 100.0;
    std::printf("idle polling: %.3f CPU s over %.2f wall s = %.3f %% of one core (target < 0.5 %%)\n", cpu, wall,
                share);
    std::printf("peak resident memory: %.1f MB\n", double(u.ru_maxrss) / 1024.0);
    return share < 0.5 ? 0 : 1;
}
