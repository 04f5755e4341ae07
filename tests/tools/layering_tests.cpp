// The layers of the source tree: the programs (the menu with its editors,
// the sound, the data files, the display services, the command
// interpreter) see the PC only through the platform's service headers, and
// each layer includes only those below it, so none of them can come to
// depend on the machine's insides or on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Program layers, lowest first; a file may include its own layer and those
// below. The stored tables of assets/ and the runner's image are leaves any
// layer may read. The data files come first: the menu data and the icon
// format know nothing of the screen that shows them.
struct Layer {
    const char* folder;
    int rank;
};

constexpr Layer PROGRAM_LAYERS[] = {
    {"data", 1}, {"display", 2}, {"sound", 3},
    {"shell", 4},   {"data_editor", 4}, {"icon_editor", 4},
    // The interpreter stands on the platform alone.
    {"command", 9},
};

constexpr const char* LEAVES[] = {"assets/", "runner/"};

// What programs may include of the platform: the service headers and the
// plain helpers that know nothing of the machine.
constexpr const char* SERVICE_HEADERS[] = {
    "platform/memory_map.h", "platform/dos_services.h", "platform/pc_firmware.h", "platform/mouse_driver.h",
    "platform/ports.h",      "platform/native_programs.h", "platform/cpu_registers.h",
    "platform/little_endian.h", "platform/cp437.h",
};

const Layer* layerOf(const std::string& path) {
    for (const Layer& l : PROGRAM_LAYERS)
        if (path.rfind(std::string(l.folder) + "/", 0) == 0) return &l;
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
    if (from.rank == 9) return to->folder == std::string(from.folder);
    return to->rank <= from.rank && to->rank != 9;
}

}  // namespace

TEST(layering, programsIncludeOnlyTheServiceHeadersAndLowerLayers) {
    const std::filesystem::path root(ZB_SOURCE_DIR);
    const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    int filesSeen = 0;
    for (const Layer& layer : PROGRAM_LAYERS) {
        std::filesystem::path folder = root / layer.folder;
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++filesSeen;
            std::ifstream in(entry.path());
            std::string relative = std::filesystem::relative(entry.path(), root).string();
            std::smatch m;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, m, includeLine) && !allowed(layer, m[1].str()))
                    violations.push_back(relative + " includes " + m[1].str());
        }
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
        {"data", "shell/menu.h", false},
        {"icon_editor", "shell/menu.h", true},
        {"shell", "host/session.h", false},
        {"command", "display/screen.h", false},
        {"display", "command/interpreter_internal.h", false},
        {"sound", "assets/program_palette.h", true},
    };
    for (const Case& c : CASES) {
        const Layer* from = layerOf(std::string(c.from) + "/x.cpp");
        ASSERT_NE(from, nullptr) << c.from;
        EXPECT_EQ(allowed(*from, c.include), c.allowed) << c.from << " including " << c.include;
    }
}
