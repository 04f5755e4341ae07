// What a guest program waiting on the timer's interrupts costs the host in
// a real-time session, as in the window: it hooks 1Ch, counts the ticks
// there, and waits for 10 s of them in one of the ways programs wait:
// polling the keyboard, halting, or looking at its own counter in a tight
// loop. Prints CPU seconds per wall second for each. Target: under 1 % of
// one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "bench/process_cpu.h"
#include "host/session.h"

namespace {

constexpr int RUN_TICKS = 182;   // 10 s at 18.2 ticks a second
constexpr double TARGET_PERCENT = 1.0;

// Hooks 1Ch, runs WAIT until the hook has counted RUN_TICKS, then ends.
constexpr const char* HEAD = R"(org 100h
        mov ax, 351Ch
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, tick
        mov ax, 251Ch
        int 21h
        sti
)";
constexpr const char* TAIL = R"(
        push ds
        lds dx, [old]
        mov ax, 251Ch
        int 21h
        pop ds
        mov ax, 4C00h
        int 21h
tick:   inc word [cs:count]
        jmp far [cs:old]
old:    dd 0
count:  dw 0
)";

struct Way {
    const char* name;
    const char* wait;
};

const Way WAYS[] = {
    {"polling the keyboard", R"(
again:  mov ah, 01h
        int 16h
        cmp word [count], RUN_TICKS
        jb again
)"},
    {"halting", R"(
again:  hlt
        cmp word [count], RUN_TICKS
        jb again
)"},
    {"looking at its counter", R"(
again:  cmp word [count], RUN_TICKS
        jb again
)"},
};

std::string withTicks(std::string text) {
    const std::string name = "RUN_TICKS";
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), std::to_string(RUN_TICKS));
    return text;
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / "zbguestidlebench";
    std::filesystem::create_directories(dir);
    bool allMet = true;
    for (const Way& way : WAYS) {
        std::ofstream(dir / "idle.asm") << HEAD << withTicks(way.wait) << TAIL;
        std::string command =
            "nasm -f bin -o '" + (dir / "IDLE.COM").string() + "' '" + (dir / "idle.asm").string() + "'";
        if (std::system(command.c_str()) != 0) return 2;
        MachineSettings settings;
        settings.clock = ClockMode::real;
        settings.mpu401 = Mpu401Fitting::none;
        settings.drives.push_back({'C', dir.string()});
        double cpuBefore = cpuSeconds();
        auto wallBefore = std::chrono::steady_clock::now();
        int exitCode = -1;
        {
            Session session(settings);
            session.start("IDLE.COM");
            session.waitForEnd();
            exitCode = session.exitCode();
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        double share = (cpuSeconds() - cpuBefore) / wall * 100.0;
        std::printf("guest waiting on its 1Ch hook, %s: %.3f %% of one core over %.2f s (exit %d; target < %.1f %%)\n",
                    way.name, share, wall, exitCode, TARGET_PERCENT);
        allMet = allMet && share < TARGET_PERCENT && exitCode == 0;
    }
    std::filesystem::remove_all(dir);
    return allMet ? 0 : 1;
}
