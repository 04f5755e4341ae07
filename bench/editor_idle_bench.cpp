// What the menu and its data editor cost at rest on the host's real clock:
// 10 s at the menu's page, then 10 s in the data editor with its clock
// running. Prints CPU seconds per wall second for each; the target is under
// 0.5 % of one core.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>

#include "bench/process_cpu.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/session.h"
#include "shell/menu.h"

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr auto SPELL = std::chrono::seconds(10);

double shareOfACoreOver(std::chrono::seconds spell) {
    double before = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(spell);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (cpuSeconds() - before) / wall * 100.0;
}

}  // namespace

int main() {
    registerMenuProgram();
    registerCommandInterpreter();
    std::string dir = (std::filesystem::temp_directory_path() / "zbeditoridle").string();
    std::filesystem::create_directories(dir);
    MenuData d;
    setDefaultMenuData(d);
    std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);

    MachineSettings settings;
    settings.clock = ClockMode::real;
    settings.drives.push_back({'C', dir});
    double menu = 0, editor = 0;
    {
        Session session(settings);
        session.start("ZBMENU.EXE");
        std::this_thread::sleep_for(std::chrono::seconds(1));   // start-up settles
        menu = shareOfACoreOver(SPELL);
        session.pushKey(KEY_F1);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        editor = shareOfACoreOver(SPELL);
        session.requestStop();
    }
    std::filesystem::remove_all(dir);
    std::printf("menu at rest: %.3f %% of one core (target < 0.5 %%)\n", menu);
    std::printf("data editor at rest, clock running: %.3f %% of one core (target < 0.5 %%)\n", editor);
    return menu < 0.5 && editor < 0.5 ? 0 : 1;
}
