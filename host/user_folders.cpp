// The pictures folder as the XDG user directories name it, and the rule
// that keeps F12's shots out of the DOS drives. Uses std::filesystem and
// the environment.
#include "host/user_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr char SHOT_FOLDER[] = "zbmenu";

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: the value in
// quotes, with $HOME at its start standing for the home folder.
std::string userDirsPictures(const std::string& home) {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
    if (config.empty()) return {};
    std::ifstream in(config + "/user-dirs.dirs");
    constexpr std::string_view KEY = "XDG_PICTURES_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(KEY)) continue;
        std::string value = line.substr(KEY.size());
        std::size_t end = value.find('"');
        if (end == std::string::npos) return {};
        value.resize(end);
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        // A pictures folder set to the home folder itself means "none".
        std::error_code ec;
        if (value.empty() || value[0] != '/' || fs::weakly_canonical(value, ec) == fs::weakly_canonical(home, ec))
            return {};
        return value;
    }
    return {};
}

bool inside(const fs::path& folder, const fs::path& root) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(folder, ec), b = fs::weakly_canonical(root, ec);
    auto [r, f] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return r == b.end();
}

// The first of the places that lies outside every drive's folder.
fs::path picturesFolder(const std::vector<std::string>& driveFolders) {
    std::string home = environment("HOME");
    std::vector<fs::path> places;
    std::string xdg = environment("XDG_PICTURES_DIR");
    if (!xdg.empty() && xdg[0] == '/') places.push_back(fs::path(xdg) / SHOT_FOLDER);
    if (std::string named = userDirsPictures(home); !named.empty()) places.push_back(fs::path(named) / SHOT_FOLDER);
    std::error_code ec;
    if (!home.empty() && fs::is_directory(fs::path(home) / "Pictures", ec))
        places.push_back(fs::path(home) / "Pictures" / SHOT_FOLDER);
    places.push_back(fs::current_path(ec));
    if (!home.empty()) places.push_back(home);
    places.push_back(fs::temp_directory_path(ec));
    for (const fs::path& p : places) {
        bool onADrive = false;
        for (const std::string& d : driveFolders) onADrive = onADrive || inside(p, d);
        if (!onADrive) return p;
    }
    return places.back();
}

}  // namespace

std::string screenshotFolder(const std::vector<std::string>& driveFolders, std::string* error) {
    fs::path folder = picturesFolder(driveFolders);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        if (error) *error = "cannot make the folder " + folder.string() + (ec ? ": " + ec.message() : "");
        return {};
    }
    return folder.string();
}
