// The data editor's keystroke: from the key in the BIOS buffer through the
// editor's read, the edit and the redraw to the program waiting again
// (target under 50 µs). Typing in a field is the common case; a vertical
// move stores the window of four entries into MenuData and draws it again,
// the most a key does outside the dialogs. Measured through a headless
// session, so the time includes handing control to the program's thread
// and back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/menu_data.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "shell/menu.h"

namespace {

struct EditorFolder {
    std::string dir;
    EditorFolder() {
        dir = (std::filesystem::temp_directory_path() / "zbeditorbench").string();
        std::filesystem::create_directories(dir);
        MenuData d;
        setDefaultMenuData(d);
        for (int i = 0; i < kEntries; ++i) setField(d.entries[i].Title, "ENTRY " + std::to_string(i + 1));
        std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);
    }
    ~EditorFolder() { std::filesystem::remove_all(dir); }
    MachineSettings settings() const {
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.drives.push_back({'C', dir});
        return s;
    }
};

// The menu started and the editor entered, waiting for its first key.
void openEditor(Session& session, HeadlessDriver& user) {
    session.start("ZBMENU.EXE");
    user.idle();
    user.key("F1");
}

void typeInAField(benchmark::State& state) {
    registerMenuProgram();
    EditorFolder folder;
    Session session(folder.settings());
    HeadlessDriver user(session);
    openEditor(session, user);
    int column = 1;
    for (auto _ : state) {
        // Typeover moves the cursor right; every twentieth key takes it home.
        user.key(column == 20 ? "Home" : "x");
        column = column == 20 ? 1 : column + 1;
    }
}
BENCHMARK(typeInAField)->Unit(benchmark::kMicrosecond);

void moveDownAndUp(benchmark::State& state) {
    registerMenuProgram();
    EditorFolder folder;
    Session session(folder.settings());
    HeadlessDriver user(session);
    openEditor(session, user);
    bool down = true;
    for (auto _ : state) {
        user.key(down ? "Down" : "Up");
        down = !down;
    }
}
BENCHMARK(moveDownAndUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
