// The icon editor's drawing costs: refreshCanvas (target under 10 µs), one
// rubber-band step, restore, trial shape and refresh (under 30 µs), and the
// fill of the empty drawing area with its refresh (under 50 µs). The editor
// is opened in a headless session and waits parked at its loop; the
// routines are then called on the benchmark's thread against the same
// screen memory. A drag step through the session, which adds handing
// control to the program's thread and back, is measured for comparison.
// The routines called directly work on a run record of the benchmark's
// own: it holds only the scratch copy they draw from, which the running
// program's record would hold just the same.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/menu_data.h"
#include "host/session.h"
#include "icon_editor/icon_editor.h"
#include "shell/menu.h"

namespace {

constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_L = 0x266C;

struct OpenEditor {
    std::string dir;
    std::unique_ptr<Session> session;
    OpenEditor() {
        dir = (std::filesystem::temp_directory_path() / "zbiconeditorbench").string();
        std::filesystem::create_directories(dir);
        MenuData d;
        setDefaultMenuData(d);
        std::ofstream(dir + "/ZBMENU.DAT", std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);
        registerMenuProgram();
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.drives.push_back({'C', dir});
        session = std::make_unique<Session>(s);
        session->start("ZBMENU.EXE");
        session->runUntilIdle();
        session->pushKey(KEY_F2);
        session->runUntilIdle();
    }
    ~OpenEditor() {
        session.reset();
        std::filesystem::remove_all(dir);
    }
};

// Canvas positions of the drawing part's corners.
constexpr ScreenPoint TOP_LEFT{DRAWING_PART.left, DRAWING_PART.top};
constexpr ScreenPoint BOTTOM_RIGHT{DRAWING_PART.right, DRAWING_PART.bottom};
constexpr ScreenPoint MIDDLE{160, 80};

void refreshCanvasBench(benchmark::State& state) {
    OpenEditor editor;
    for (auto _ : state) {
        refreshCanvas();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(refreshCanvasBench)->Unit(benchmark::kMicrosecond);

// The trial shape moves between two ends, as it does while the pointer
// moves; the filled box over the whole drawing part is the most a step draws.
void rubberBandStep(benchmark::State& state) {
    OpenEditor editor;
    RunRecord run;
    IconEditorState e{run};
    e.currentTool = uint8_t(state.range(0));
    saveDragBackup(e);
    bool flip = false;
    for (auto _ : state) {
        showTrialShape(e, TOP_LEFT, flip ? BOTTOM_RIGHT : MIDDLE);
        flip = !flip;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(rubberBandStep)->Arg(1)->Arg(5)->Arg(7)->ArgName("tool")->Unit(benchmark::kMicrosecond);

// The whole drawing area is one colour at every fill, the next fill's
// target: each fill covers all of its 60 x 36 pixels.
void fillEmptyDrawingArea(benchmark::State& state) {
    OpenEditor editor;
    RunRecord run;
    IconEditorState e{run};
    uint8_t colour = 1;
    for (auto _ : state) {
        e.currentColour = colour;
        fillArea(e, MIDDLE, MIDDLE);
        refreshCanvas();
        colour = colour == 1 ? 2 : 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fillEmptyDrawingArea)->Unit(benchmark::kMicrosecond);

// A pointer move during a line drag, through the session: the program
// takes the move, shows the coordinates and the new trial line, and parks.
void dragStepThroughTheSession(benchmark::State& state) {
    OpenEditor editor;
    Session& s = *editor.session;
    s.pushKey(KEY_L);
    s.runUntilIdle();
    s.moveMouse(2 * TOP_LEFT.x, TOP_LEFT.y);
    s.pressButton(0);
    s.runUntilIdle();
    bool flip = false;
    for (auto _ : state) {
        ScreenPoint p = flip ? BOTTOM_RIGHT : MIDDLE;
        s.moveMouse(2 * p.x, p.y);
        s.runUntilIdle();
        flip = !flip;
    }
    s.releaseButton(0);
    s.runUntilIdle();
}
BENCHMARK(dragStepThroughTheSession)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
