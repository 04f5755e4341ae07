// The platform's hot services: the calls a program makes in every pass of
// its loop, file reads of icons and the data file, palette writes, and the
// frame a window presents, in mode 13h, text and the planar modes.
#include <benchmark/benchmark.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/screenshot.h"
#include "platform/dos_aliases.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

struct BenchMachine {
    std::string dir;
    std::unique_ptr<Machine> m;
    BenchMachine() {
        dir = (std::filesystem::temp_directory_path() / "zbbench").string();
        std::filesystem::create_directories(dir);
        settle();
        MachineSettings s;
        s.drives.push_back({'C', dir});
        m = std::make_unique<Machine>(s);
        setActiveMachine(m.get());
    }
    // A folder that has not changed for a while, as an installed menu's.
    void settle() const {
        std::filesystem::last_write_time(dir, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    ~BenchMachine() {
        setActiveMachine(nullptr);
        m.reset();
        std::filesystem::remove_all(dir);
    }
};

void keyRoundTrip(benchmark::State& state) {
    BenchMachine b;
    for (auto _ : state) {
        keyboardPush(0x1E61);
        benchmark::DoNotOptimize(keyboardRead());
    }
}
BENCHMARK(keyRoundTrip);

void mousePressPoll(benchmark::State& state) {
    BenchMachine b;
    int i = 0;
    for (auto _ : state) {
        // Alternate a press in, so the poll never counts as idle.
        if (++i & 1) mouseHostButton(0, true);
        else mouseHostButton(0, false);
        benchmark::DoNotOptimize(mousePressCount(0));
    }
}
BENCHMARK(mousePressPoll);

void iconFileRead(benchmark::State& state) {
    BenchMachine b;
    std::vector<char> icon(2560, 40);
    std::ofstream(b.dir + "/ICON.ICN", std::ios::binary).write(icon.data(), std::streamsize(icon.size()));
    b.settle();
    uint8_t area[2560];
    for (auto _ : state) {
        DosResult h = dosOpen("ICON.ICN", 2);
        dosSeek(h.ax, 2, 0);
        dosSeek(h.ax, 0, 0);
        dosRead(h.ax, area, sizeof area);
        dosClose(h.ax);
    }
}
BENCHMARK(iconFileRead);

void findOverAHundredIcons(benchmark::State& state) {
    BenchMachine b;
    for (int i = 0; i < 100; ++i) std::ofstream(b.dir + "/ICON" + std::to_string(i) + ".ICN") << "x";
    b.settle();
    uint8_t dta[43];
    dosSetDta(dta);
    for (auto _ : state) {
        int n = 0;
        for (DosResult r = dosFindFirst("*.ICN", 0); r.ok(); r = dosFindNext()) ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(findOverAHundredIcons);

// A collection copied from elsewhere: 300 long names of one basis, so
// every alias past the first is a search past the ones given before it.
void writeThreeHundredLongNames(const BenchMachine& b) {
    for (int i = 0; i < 300; ++i) std::ofstream(b.dir + "/Mandelbrot-Viewer " + std::to_string(i) + ".com") << "x";
    b.settle();
}

// Listed once and kept: the cost of a search is the kept listing's.
void findOverThreeHundredLongNames(benchmark::State& state) {
    BenchMachine b;
    writeThreeHundredLongNames(b);
    uint8_t dta[43];
    dosSetDta(dta);
    for (auto _ : state) {
        int n = 0;
        for (DosResult r = dosFindFirst("*.COM", 0); r.ok(); r = dosFindNext()) ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(findOverThreeHundredLongNames);

// The listing made afresh each time, as after every change to the folder:
// the host's folder read and the 300 aliases numbered.
void listThreeHundredLongNames(benchmark::State& state) {
    BenchMachine b;
    writeThreeHundredLongNames(b);
    for (auto _ : state) benchmark::DoNotOptimize(dosEntriesOfHostFolder(b.dir));
}
BENCHMARK(listThreeHundredLongNames);

void wholePaletteWrite(benchmark::State& state) {
    BenchMachine b;
    uint8_t rgb[768] = {};
    for (auto _ : state) videoWriteDac(0, 256, rgb);
}
BENCHMARK(wholePaletteWrite);

void frameGraphics(benchmark::State& state) {
    BenchMachine b;
    videoSetMode(0x13);
    mouseReset();
    mouseShow();
    Frame f;
    for (auto _ : state) renderFrame(*b.m, f, true);
}
BENCHMARK(frameGraphics);

// The planar modes' frame walks the planes as the CRTC does: 640 x 480
// pixels of mode 12h, and mode 0Dh's 320 x 200.
void framePlanar(benchmark::State& state) {
    BenchMachine b;
    videoSetMode(uint8_t(state.range(0)));
    Frame f;
    for (auto _ : state) renderFrame(*b.m, f, false);
}
BENCHMARK(framePlanar)->Arg(0x12)->Arg(0x0D);

void frameText(benchmark::State& state) {
    BenchMachine b;
    Frame f;
    for (auto _ : state) renderFrame(*b.m, f, true);
}
BENCHMARK(frameText);

}  // namespace

BENCHMARK_MAIN();
