// Temporary folders, file helpers, headless settings and the active-machine
// guard of the tests.
#include "tests/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "devices/printer.h"

namespace {

// No test reads the settings file of whoever runs them: every zbmenu the
// tests start, and the settings code they call, look for it in a folder
// the build never makes. Tests of the file name theirs with --config or
// an XDG_CONFIG_HOME of their own.
const bool SETTINGS_FOLDER_SET = [] {
    setenv("XDG_CONFIG_HOME", ZB_BINARY_DIR "/tests/no-settings-here", 1);
    return true;
}();

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zbtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders made read-only by a test are opened again so they can go.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeHostFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

MachineSettings headlessSettings(const TempDir& drive, DateTime clock) {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.clockStartSet = true;
    s.clockStart = clock;
    s.drives.push_back({'C', drive.path()});
    return s;
}

MachineSettings runningHostPrograms(MachineSettings s) {
    s.hostPrograms = HostPrograms::all;
    return s;
}

// With the printer its settings name, as a session fits it.
ActiveMachine::ActiveMachine(const MachineSettings& settings) : m(settings) {
    setActiveMachine(&m);
    fitPrinter(m);
}

ActiveMachine::~ActiveMachine() { setActiveMachine(nullptr); }
