// The layers of the source tree: the programs (the menu with its editors,
// the sound, the data files, the display services, the command
// interpreter) see the PC only through the platform's service headers, and
// each layer includes only those below it, so none of them can come to
// depend on the machine's insides or on the host. The menu and its two
// editors stand side by side on the record of the program's run: none
// includes another's files, no include goes round in a circle, and the
// record is handed down to whoever needs it, never looked up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Program layers, lowest first; a file may include its own layer and those
// below, never another layer of its own rank. A layer is a folder, or a
// single header that stands lower than its folder. The stored tables of
// assets/ and the runner's image are leaves any layer may read. The data
// files come first: the menu data and the icon format know nothing of the
// screen that shows them.
struct Layer {
    const char* folder;   // a folder, or a header's path
    int rank;
};

constexpr Layer PROGRAM_LAYERS[] = {
    {"data", 1}, {"display", 2}, {"sound", 3},
    // What each editor keeps from one visit to the next: plain data over
    // the data formats, declared by the editor, held by the run's record.
    {"data_editor/kept_state.h", 3}, {"icon_editor/kept_state.h", 3},
    // The record of the program's run and the screens it moves between.
    {"run", 4},
    // The menu and its editors meet only in the run's record.
    {"shell", 5},   {"data_editor", 5}, {"icon_editor", 5},
    // The interpreter stands on the platform alone.
    {"command", 9},
};

constexpr const char* LEAVES[] = {"assets/", "runner/"};

// Service headers that hold the programs' calls alone: how the machine is
// built around the firmware and DOS, and how the x86 core enters them,
// lives in headers programs never see (firmware_wiring.h, dos_internal.h).
constexpr const char* CALLS_ONLY_HEADERS[] = {"platform/pc_firmware.h", "platform/dos_services.h"};
// What a declaration of the wiring names: the machine being built, or the
// registers of an interrupt entry.
const std::regex WIRING_DECLARATION(R"re(\b(Machine|CpuRegisters)\s*&)re");

// What programs may include of the platform: the service headers and the
// plain helpers that know nothing of the machine.
constexpr const char* SERVICE_HEADERS[] = {
    "platform/memory_map.h", "platform/dos_services.h", "platform/pc_firmware.h", "platform/mouse_driver.h",
    "platform/ports.h",      "platform/native_programs.h", "platform/cpu_registers.h",
    "platform/little_endian.h", "platform/cp437.h",
};

bool isHeaderLayer(const Layer& l) { return std::string_view(l.folder).ends_with(".h"); }

const Layer* layerOf(const std::string& path) {
    for (const Layer& l : PROGRAM_LAYERS)
        if (isHeaderLayer(l) && path == l.folder) return &l;
    for (const Layer& l : PROGRAM_LAYERS)
        if (!isHeaderLayer(l) && path.rfind(std::string(l.folder) + "/", 0) == 0) return &l;
    return nullptr;
}

bool startsWithAny(const std::string& s, const auto& prefixes) {
    for (const char* p : prefixes)
        if (s.rfind(p, 0) == 0) return true;
    return false;
}

bool allowed(const Layer& from, const std::string& include) {
    if (startsWithAny(include, LEAVES)) return true;
    for (const char* h : SERVICE_HEADERS)
        if (include == h) return true;
    const Layer* to = layerOf(include);
    if (!to) return false;   // the machine, the devices, the host, the tools
    if (to == &from) return true;
    if (from.rank == 9) return false;
    return to->rank < from.rank && to->rank != 9;
}

const std::regex INCLUDE_LINE(R"re(^\s*#\s*include\s*"([^"]+)")re");

struct SourceFile {
    std::string path;                    // from the source root: "shell/menu.h"
    std::vector<std::string> includes;   // as written between the quotes
    std::vector<std::string> lines;
};

// Every .cpp and .h of the program layers.
std::vector<SourceFile> programFiles() {
    const std::filesystem::path root(ZB_SOURCE_DIR);
    std::vector<SourceFile> files;
    for (const Layer& layer : PROGRAM_LAYERS) {
        std::filesystem::path folder = root / layer.folder;
        if (isHeaderLayer(layer) || !std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            SourceFile f{std::filesystem::relative(entry.path(), root).string(), {}, {}};
            std::ifstream in(entry.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (std::regex_search(line, m, INCLUDE_LINE)) f.includes.push_back(m[1].str());
                f.lines.push_back(line);
            }
            files.push_back(std::move(f));
        }
    }
    return files;
}

// A way of reaching the run's record without being handed it: a routine
// of no arguments that yields it, or a record or pointer to one kept at
// file scope.
const std::regex RECORD_LOOKED_UP(R"re(\bRunRecord\s*[&*]\s*\w+\s*\(\s*(void)?\s*\)|^(static\s+|extern\s+|inline\s+)*(const\s+)?RunRecord\s*[*&]?\s*\w+\s*(=[^=]|;|\{))re");

}  // namespace

TEST(layering, programsIncludeOnlyTheServiceHeadersAndLowerLayers) {
    const std::filesystem::path root(ZB_SOURCE_DIR);
    const std::regex& includeLine = INCLUDE_LINE;
    std::vector<std::string> violations;
    int filesSeen = 0;
    for (const SourceFile& f : programFiles()) {
        ++filesSeen;
        const Layer* layer = layerOf(f.path);
        for (const std::string& include : f.includes)
            if (!allowed(*layer, include)) violations.push_back(f.path + " includes " + include);
    }
    // The service headers themselves stand on one another only, so none
    // brings the machine in behind them.
    for (const char* header : SERVICE_HEADERS) {
        std::ifstream in(root / header);
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, includeLine)) continue;
            bool service = false;
            for (const char* h : SERVICE_HEADERS) service = service || m[1].str() == h;
            if (!service) violations.push_back(std::string(header) + " includes " + m[1].str());
        }
    }
    EXPECT_GT(filesSeen, 20);
    std::string list;
    for (const std::string& v : violations) list += "\n  " + v;
    EXPECT_TRUE(violations.empty()) << list;
}

// The rules at the places where a change to the ranks would first let a
// wrong include through unnoticed.
TEST(layering, theRulesBetweenLayers) {
    struct Case {
        const char* from;
        const char* include;
        bool allowed;
    };
    const Case CASES[] = {
        {"data", "display/screen.h", false},
        {"data", "display/icon_cells.h", false},
        {"display", "data/icon_image.h", true},
        {"data", "platform/dos_services.h", true},
        {"data", "platform/machine.h", false},
        {"shell", "platform/firmware_wiring.h", false},
        {"display", "platform/pc_firmware.h", true},
        {"data", "shell/menu.h", false},
        // The menu and its editors meet in the run's record alone.
        {"icon_editor", "shell/menu.h", false},
        {"data_editor", "shell/menu.h", false},
        {"shell", "data_editor/data_editor.h", false},
        {"data_editor", "icon_editor/icon_editor.h", false},
        {"icon_editor", "run/run_record.h", true},
        {"shell", "run/run_record.h", true},
        {"run", "shell/menu.h", false},
        {"run", "icon_editor/icon_editor.h", false},
        // The record holds what each editor keeps, which stands below it.
        {"run", "icon_editor/kept_state.h", true},
        {"run", "data_editor/kept_state.h", true},
        {"data_editor/kept_state.h", "data/menu_data.h", true},
        {"icon_editor/kept_state.h", "run/run_record.h", false},
        {"data_editor/kept_state.h", "data_editor/data_editor.h", false},
        {"data_editor", "data_editor/kept_state.h", true},
        {"shell", "host/session.h", false},
        {"command", "display/screen.h", false},
        {"display", "command/interpreter_internal.h", false},
        {"sound", "assets/program_palette.h", true},
    };
    for (const Case& c : CASES) {
        std::string file = std::string_view(c.from).ends_with(".h") ? c.from : std::string(c.from) + "/x.cpp";
        const Layer* from = layerOf(file);
        ASSERT_NE(from, nullptr) << c.from;
        EXPECT_EQ(allowed(*from, c.include), c.allowed) << c.from << " including " << c.include;
    }
}

// Within a layer the rank says nothing, so a circle there would go unseen
// by the test above.
TEST(layering, noIncludeGoesRoundInACircle) {
    std::map<std::string, std::vector<std::string>> edges;
    for (const SourceFile& f : programFiles())
        for (const std::string& include : f.includes) edges[f.path].push_back(include);
    ASSERT_FALSE(edges["shell/menu.h"].empty());

    enum Mark { unseen, open, done };
    std::map<std::string, Mark> mark;
    std::vector<std::string> path, circles;
    auto visit = [&](auto&& self, const std::string& file) -> void {
        mark[file] = open;
        path.push_back(file);
        for (const std::string& next : edges[file]) {
            if (mark[next] == open) {
                std::string circle;
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
                circles.push_back(circle + next);
            } else if (mark[next] == unseen) {
                self(self, next);
            }
        }
        path.pop_back();
        mark[file] = done;
    };
    for (const auto& [file, includes] : edges)
        if (mark[file] == unseen) visit(visit, file);
    std::string list;
    for (const std::string& c : circles) list += "\n  " + c;
    EXPECT_TRUE(circles.empty()) << list;
}

// The patterns themselves, on lines that look up a record and lines that
// are handed one, so that the scan below cannot pass by matching nothing.
TEST(layering, theLookUpPatternTellsALookUpFromAHandOver) {
    const struct {
        const char* line;
        bool lookUp;
    } cases[] = {
        {"RunRecord& menu();", true},
        {"RunRecord& menu() { return *running; }", true},
        {"const RunRecord* currentRun(void);", true},
        {"RunRecord* running = nullptr;", true},
        {"static RunRecord* running;", true},
        {"extern RunRecord theRun;", true},
        {"RunRecord theRun{};", true},
        {"NextScreen enterMenu(RunRecord& run);", false},
        {"void buildPage(RunRecord& s, int page, uint8_t* buffer) {", false},
        {"    RunRecord& s = e.run;", false},
        {"    auto run = std::make_unique<RunRecord>();", false},
        {"inline uint8_t* pageBuffer(const RunRecord& run, int page) { return nullptr; }", false},
        {"    RunRecord& run;   // the program's run", false},
    };
    for (const auto& c : cases) EXPECT_EQ(std::regex_search(std::string(c.line), RECORD_LOOKED_UP), c.lookUp) << c.line;
}

// No program keeps the record where any routine could reach it: each
// screen is handed it by menuMain's loop and hands it down, so nothing
// calls round through a singleton to the program's state.
TEST(layering, theRunRecordIsHandedDownNeverLookedUp) {
    std::vector<std::string> lookUps;
    int handedOver = 0;
    for (const SourceFile& f : programFiles())
        for (std::size_t n = 0; n < f.lines.size(); ++n) {
            if (f.lines[n].find("RunRecord&") != std::string::npos) ++handedOver;
            if (std::regex_search(f.lines[n], RECORD_LOOKED_UP))
                lookUps.push_back(f.path + ":" + std::to_string(n + 1) + ": " + f.lines[n]);
        }
    EXPECT_GT(handedOver, 10) << "the screens take the record by reference";
    std::string list;
    for (const std::string& l : lookUps) list += "\n  " + l;
    EXPECT_TRUE(lookUps.empty()) << list;
}

// A wiring call put back into a header programs see would hand them the
// machine: the firmware's and DOS's headers declare none.
TEST(layering, programsSeeNoWiringOfTheFirmwareOrDos) {
    const std::filesystem::path root(ZB_SOURCE_DIR);
    std::vector<std::string> found;
    for (const char* header : CALLS_ONLY_HEADERS) {
        std::ifstream in(root / header);
        ASSERT_TRUE(in) << header;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos && line.compare(text, 2, "//") == 0) continue;
            if (std::regex_search(line, WIRING_DECLARATION))
                found.push_back(std::string(header) + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << list;
}
