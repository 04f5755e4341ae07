// The menu's own costs: enterMenu up to the first shown page with 100 icon
// files to read (target under 5 ms), and a page turn from the right press
// to the page in video memory (target under 0.2 ms). Both are measured
// through a headless session, so they include handing control to the
// program's thread and back.
#include <benchmark/benchmark.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "shell/menu.h"

namespace {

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
        // An installed menu's folder has not changed for a while.
        auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
        std::filesystem::last_write_time(dir, settled);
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
    for (auto _ : state) {
        // From the program's start to its first page shown and waiting:
        // the start-up checks, then enterMenu reading and rendering all 100
        // icons. The machine is built outside the timed part.
        Session session(folder.settings());
        HeadlessDriver user(session);
        auto begin = std::chrono::steady_clock::now();
        session.start("ZBMENU.EXE");
        user.idle();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}
BENCHMARK(enterMenuWithAHundredIcons)->UseManualTime()->Unit(benchmark::kMillisecond);

void pageTurn(benchmark::State& state) {
    registerMenuProgram();
    MenuFolder folder;
    Session session(folder.settings());
    HeadlessDriver user(session);
    session.start("ZBMENU.EXE");
    user.idle();
    for (auto _ : state) {
        user.press(kRightButton);
        // The page has turned at the press; the release is read as nothing.
        state.PauseTiming();
        user.release(kRightButton);
        state.ResumeTiming();
    }
}
BENCHMARK(pageTurn)->Unit(benchmark::kMicrosecond);

// A click on an entry that runs a trivial guest .COM, through ZBTMP.BAT,
// the command interpreter and ZB.BAT, until the menu waits on its page
// again. Target: under 20 ms.
void launchRoundTrip(benchmark::State& state) {
    registerMenuProgram();
    registerCommandInterpreter();
    MenuFolder folder;
    MenuData d;
    setDefaultMenuData(d);
    setField(d.entries[0].Drive, "C:");
    setField(d.entries[0].Path, "\\");
    setField(d.entries[0].Name, "QUICK.COM");
    std::ofstream(folder.dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);
    const char quick[] = {char(0xB8), 0x00, 0x4C, char(0xCD), 0x21};   // mov ax,4C00h / int 21h
    std::ofstream(folder.dir + "/QUICK.COM", std::ios::binary).write(quick, sizeof quick);
    std::ofstream(folder.dir + "/ZB.BAT", std::ios::binary) << "@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n";
    Session session(folder.settings());
    HeadlessDriver user(session);
    session.start("ZBMENU.EXE");
    user.idle();
    for (auto _ : state) user.click(kLeftButton, 10, 10);
}
BENCHMARK(launchRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
