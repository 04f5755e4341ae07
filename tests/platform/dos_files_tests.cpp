// The file half of the DOS kernel on temporary host folders mapped as
// drives: names, confinement, read-only files, handles, disk failures,
// find, directories and the built-in drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kProgramPsp = 0x1234;
constexpr uint8_t kDriveC = 2;
constexpr uint8_t kDriveD = 3;
constexpr uint8_t kDriveZ = 25;
constexpr uint8_t kFailCall = 3;   // what a critical error handler answers to fail the call

std::string makeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
}

MachineSettings settingsFor(const std::string& cRoot, const std::string& dRoot) {
    MachineSettings s;
    s.drives = {{'C', cRoot}, {'d', dRoot}};
    return s;
}

// A machine whose C: and D: are folders inside one temporary folder, so a
// test can also put things just outside a drive. Active while it lives.
struct DosDrives {
    TempDir base;
    std::string c = makeFolder(base.file("c"));
    std::string d = makeFolder(base.file("d"));
    Machine m{settingsFor(c, d)};
    std::array<uint8_t, findBuffer::size> findArea{};

    DosDrives() {
        setActiveMachine(&m);
        m.dos.dta = findArea.data();
        m.dos.currentPsp = kProgramPsp;
    }
    ~DosDrives() { setActiveMachine(nullptr); }
    std::string onC(const std::string& name) const { return c + "/" + name; }
};

std::vector<std::string> hostNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool hostExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string readAll(uint16_t handle) {
    std::string out;
    char chunk[64];
    for (;;) {
        DosResult r = dosRead(handle, chunk, sizeof chunk);
        if (r.carry || r.ax == 0) return out;
        out.append(chunk, r.ax);
    }
}

std::string contentsOf(std::string_view dosName) {
    DosResult open = dosOpen(dosName, 0);
    if (open.carry) return "<error " + std::to_string(open.ax) + ">";
    std::string text = readAll(open.ax);
    dosClose(open.ax);
    return text;
}

DosResult writeText(uint16_t handle, std::string_view text) {
    return dosWrite(handle, text.data(), uint16_t(text.size()));
}

std::string foundName(const uint8_t* buffer) { return reinterpret_cast<const char*>(buffer + findBuffer::name); }

uint16_t word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The names a whole search finds, space-separated, or the error of
// find-first when it finds nothing.
struct FindOutcome {
    std::string names;
    uint16_t firstError = 0;
};

FindOutcome findAll(std::string_view pattern, uint8_t attributes) {
    FindOutcome out;
    DosResult r = dosFindFirst(pattern, attributes);
    if (r.carry) {
        out.firstError = r.ax;
        return out;
    }
    for (; !r.carry; r = dosFindNext()) {
        if (!out.names.empty()) out.names += ' ';
        out.names += foundName(dosGetDtaForTests());
    }
    EXPECT_EQ(r.ax, dosError::noMoreFiles);
    return out;
}

}  // namespace
