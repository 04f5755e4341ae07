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
#include "host/session.h"
#include "shell/menu.h"

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_X = 0x2D78;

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
void openEditor(Session& session) {
    session.start("ZBMENU.EXE");
    session.runUntilIdle();
    session.pushKey(KEY_F1);
    session.runUntilIdle();
}

void typeInAField(benchmark::State& state) {
    registerMenuProgram();
    EditorFolder folder;
    Session session(folder.settings());
    openEditor(session);
    int column = 1;
    for (auto _ : state) {
        // Typeover moves the cursor right; every twentieth key takes it home.
        session.pushKey(column == 20 ? KEY_HOME : KEY_X);
        session.runUntilIdle();
        column = column == 20 ? 1 : column + 1;
    }
}
BENCHMARK(typeInAField)->Unit(benchmark::kMicrosecond);

void moveDownAndUp(benchmark::State& state) {
    registerMenuProgram();
    EditorFolder folder;
    Session session(folder.settings());
    openEditor(session);
    bool down = true;
    for (auto _ : state) {
        session.pushKey(down ? KEY_DOWN : KEY_UP);
        session.runUntilIdle();
        down = !down;
    }
}
BENCHMARK(moveDownAndUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
