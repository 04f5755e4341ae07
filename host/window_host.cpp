// The window's dealings with the host that need no toolkit: the title's
// text, the F12 shot's file, and whether the host has a GPU or a sound
// card for the toolkit to use. Part of the window module with
// sdl_frontend.cpp; depends on the session (its pictures folder) and the
// frame renderer. Allocates nothing beyond the strings it returns.
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <sys/stat.h>

#include "host/session.h"
#include "host/window_parts.h"

namespace window_parts {

namespace {

constexpr const char* kCapturedNote = " - mouse captured, Ctrl+F10 releases";

}  // namespace

std::string titleText(const std::string& own, const std::string& passing, const std::string& launchFailure,
                      bool captured) {
    std::string title = own;
    const std::string& told = !passing.empty() ? passing : launchFailure;
    if (!told.empty()) title += TITLE_SEPARATOR + told;
    if (captured) title += kCapturedNote;
    return title;
}

// Exactly what a headless shot of this moment would hold, into the
// pictures folder (never a DOS drive's) under a name that sorts by time.
std::string takeScreenshot(Session& s, Frame& shot, int* serial) {
    renderFrame(s.machine(), shot, true);
    std::string error;
    std::string folder = s.screenshotFolder(&error);
    std::string name;
    if (!folder.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        struct stat st{};
        do {
            name = folder + "/zbmenu-" + std::string(stamp) + "-" + std::to_string(++*serial) + ".png";
        } while (stat(name.c_str(), &st) == 0);
    }
    if (!folder.empty() && writePng(name, shot, &error)) {
        std::fprintf(stderr, "zbmenu: screenshot %s\n", name.c_str());
        return "screenshot " + name;
    }
    std::fprintf(stderr, "zbmenu: no screenshot: %s\n", error.c_str());
    return "no screenshot: " + error;
}

// Without a GPU device node the GL could only rasterise on the CPU; not
// loading it at all saves its tens of megabytes.
bool hostHasGpu() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0 || std::strncmp(e->d_name, "card", 4) == 0) found = true;
    closedir(dir);
    return found;
}

// ALSA with no card of the kernel's can only reach a sound server, which
// SDL's own drivers for them try first; left to try, it fills the terminal
// with its configuration errors. Both its driver and sndio's (which goes
// through ALSA here) are then left out.
bool hostHasSoundCard() {
    DIR* dir = opendir("/dev/snd");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "pcmC", 4) == 0) found = true;
    closedir(dir);
    return found;
}

bool triedByDefault(std::string_view driver, bool soundCard) {
    // SDL itself never picks these two: they play to a file and to nothing.
    if (driver == "disk" || driver == "dummy") return false;
    return soundCard || (driver != "alsa" && driver != "sndio");
}

}  // namespace window_parts
