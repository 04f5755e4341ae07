// The menu's own costs: enterMenu up to the first shown page with 100 icon
// files to read (target under 5 ms), and a page turn from the right press
// to the page in video memory (target under 0.2 ms). Both are measured
// through a headless session, so they include handing control to the
// program's thread and back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/menu_data.h"
#include "host/session.h"
#include "shell/menu.h"

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;

struct MenuFolder {
    std::string dir;
    MenuFolder() {
        dir = (std::filesystem::temp_directory_path() / "zbmenubench").string();
        std::filesystem::create_directories(dir);
        MenuData d;
        setDefaultMenuData(d);
        std::vector<char> icon(2560);
        for (int i = 0; i < kEntries; ++i) {
            std::string name = "ICON" + std::to_string(i);
            setField(d.entries[i].Icon, name);
            for (std::size_t k = 0; k < icon.size(); ++k) icon[k] = char(32 + (k + i) % 200);
            std::ofstream(dir + "/" + name + ".ICN", std::ios::binary).write(icon.data(), std::streamsize(icon.size()));
        }
        std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);
    }
    ~MenuFolder() { std::filesystem::remove_all(dir); }
    MachineSettings settings() const {
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.drives.push_back({'C', dir});
        return s;
    }
};

void enterMenuWithAHundredIcons(benchmark::State& state) {
    registerMenuProgram();
    MenuFolder folder;
    Session session(folder.settings());
    session.start("ZBMENU.EXE");
    session.runUntilIdle();
    for (auto _ : state) {
        // F1 leads back through enterMenu, which reads and renders everything.
        session.pushKey(KEY_F1);
        session.runUntilIdle();
    }
}
BENCHMARK(enterMenuWithAHundredIcons)->Unit(benchmark::kMillisecond);

void pageTurn(benchmark::State& state) {
    registerMenuProgram();
    MenuFolder folder;
    Session session(folder.settings());
    session.start("ZBMENU.EXE");
    session.runUntilIdle();
    for (auto _ : state) {
        session.pressButton(1);
        session.runUntilIdle();
        session.releaseButton(1);
    }
}
BENCHMARK(pageTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
