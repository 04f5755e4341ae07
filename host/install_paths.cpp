// The shipped files' folder from the program's own path, and the user's
// copy of the demo. Uses std::filesystem and /proc/self/exe.
#include "host/install_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef ZB_SHARED_FROM_BINARY
#define ZB_SHARED_FROM_BINARY "../share/zbmenu"
#endif

namespace {

namespace fs = std::filesystem;

constexpr char DEMO_FOLDER[] = "demo";
constexpr char DEMO_MARK[] = "ZBMENU.DAT";   // a folder holding this is a demo installation
constexpr char SELF[] = "/proc/self/exe";

bool holdsDemo(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / DEMO_FOLDER / DEMO_MARK, ec);
}

// Where the user's data goes, as the XDG base directories say.
fs::path userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share";
}

}  // namespace

std::string sharedFilesFolder() {
    std::error_code ec;
    fs::path program = fs::canonical(SELF, ec);
    if (ec) return {};
    fs::path binary = program.parent_path();
    // Installed first: a build folder never has share/zbmenu beside it.
    for (const fs::path& folder : {binary / ZB_SHARED_FROM_BINARY, binary})
        if (holdsDemo(folder)) return fs::weakly_canonical(folder, ec).string();
    return {};
}

bool prepareUserDemo(std::string& folder, std::string& error) {
    std::string shared = sharedFilesFolder();
    if (shared.empty()) {
        error = "no demo installation beside this program";
        return false;
    }
    fs::path target = userDataFolder() / "zbmenu" / DEMO_FOLDER;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!ec)
        fs::copy(fs::path(shared) / DEMO_FOLDER, target,
                 fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) {
        error = "cannot copy the demo installation to " + target.string() + ": " + ec.message();
        return false;
    }
    folder = target.string();
    return true;
}
