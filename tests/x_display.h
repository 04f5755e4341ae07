// A virtual X display that a test or bench starts for itself: whether the
// server on it is the one started, whether it takes connections, what its
// screen shows (Xvfb -fbdir keeps it in a file, as an XWD image), and the
// display itself, with a window manager when asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/child_process.h"

// The X server writes its process id into the display's lock file: a
// server that answers on the display is ours only when the id is.
inline bool serves(int display, pid_t server) {
    std::FILE* lock = std::fopen(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), "r");
    if (!lock) return false;
    long pid = 0;
    bool ours = std::fscanf(lock, "%ld", &pid) == 1 && pid == server;
    std::fclose(lock);
    return ours;
}

inline bool acceptsConnections(int display) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", display);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The screen of an Xvfb started with -fbdir, from its file there
// (Xvfb_screen0): a 25-word big-endian header, the colour map, then rows of
// 32-bit pixels, given as rows of red, green, blue. False when the file
// is not such an image.
inline bool readXvfbScreen(const std::string& path, int* width, int* height, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t HEADER_WORDS = 25, COLOUR_BYTES = 12;
    if (bytes.size() < HEADER_WORDS * 4) return false;
    auto word = [&](std::size_t i) {
        const uint8_t* p = &bytes[i * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    uint32_t headerBytes = word(0), w = word(4), h = word(5), byteOrder = word(7), bitsPerPixel = word(11);
    uint32_t lineBytes = word(12), redMask = word(14), greenMask = word(15), blueMask = word(16), colours = word(19);
    std::size_t start = std::size_t(headerBytes) + std::size_t(colours) * COLOUR_BYTES;
    if (word(1) != 7 || bitsPerPixel != 32 || redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF ||
        bytes.size() < start + std::size_t(lineBytes) * h)
        return false;
    *width = int(w);
    *height = int(h);
    out->resize(std::size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &bytes[start + std::size_t(y) * lineBytes + x * 4];
            uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                        : uint32_t(p[3]) | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24;
            uint8_t* o = &(*out)[(std::size_t(y) * w + x) * 3];
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
        }
    return true;
}

// A virtual X display, ended however its user ends: a black screen without
// a pointer, its image kept in a file in the given folder, and, when asked,
// a window manager on it. It takes the first free display number of its
// range, so that test programs and benches running at once each have their
// own. The server never resets: a check that it takes connections is a
// client too, and a server that resets as its last client leaves refuses
// the next one for a while.
struct DisplaySpec {
    int firstNumber = 90, lastNumber = 120;
    std::string screen = "1280x1024x24";
    bool windowManager = false;
};

class VirtualDisplay {
public:
    static constexpr const char* SCREEN_FILE = "Xvfb_screen0";   // the screen's image that -fbdir keeps

    explicit VirtualDisplay(const std::string& folder, const DisplaySpec& spec = {}) : folder_(folder) {
        using namespace std::chrono_literals;
        for (int n = spec.firstNumber; n <= spec.lastNumber && pid_ <= 0; ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid_t pid = spawn({"Xvfb", name, "-screen", "0", spec.screen, "-nolisten", "tcp", "-noreset", "-br",
                               "-nocursor", "-fbdir", folder},
                              "", "", folder + "/xvfb.log");
            auto end = std::chrono::steady_clock::now() + SERVER_START;
            bool exited = false;
            while (std::chrono::steady_clock::now() < end && !exited) {
                exited = waitpid(pid, nullptr, WNOHANG) == pid;   // the number was taken after all
                if (!exited && serves(n, pid) && acceptsConnections(n)) {
                    pid_ = pid;
                    name_ = name;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            if (!exited && pid_ != pid) stop(pid);
        }
        if (pid_ > 0 && spec.windowManager) startWindowManager();
    }
    ~VirtualDisplay() {
        stop(windowManager_);
        stop(pid_);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Running, with its window manager when one was asked for.
    bool running() const { return pid_ > 0 && (!managerWanted_ || windowManager_ > 0); }
    const std::string& name() const { return name_; }
    std::string screenFile() const { return folder_ + "/" + SCREEN_FILE; }

    // Runs xdotool with these arguments; its standard output, or nothing
    // when it failed.
    std::string xdotool(const std::string& arguments) const { return run("xdotool " + arguments); }
    std::string xwininfo(const std::string& arguments) const { return run("xwininfo " + arguments); }
    std::string xprop(const std::string& arguments) const { return run("xprop " + arguments); }

    // What the screen shows now, as rows of red, green, blue; false when
    // its image cannot be read.
    bool screen(int* width, int* height, std::vector<uint8_t>* rgb) const {
        return readXvfbScreen(screenFile(), width, height, rgb);
    }

private:
    static constexpr std::chrono::seconds SERVER_START{15};

    std::string run(const std::string& command) const {
        FILE* pipe = popen(("DISPLAY=" + name_ + " " + command + " 2>/dev/null").c_str(), "r");
        if (!pipe) return "";
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        return pclose(pipe) == 0 ? out : "";
    }

    // The manager is ready once it has named its window on the root, as
    // window managers of the desktop standard do.
    void startWindowManager() {
        using namespace std::chrono_literals;
        managerWanted_ = true;
        pid_t pid = spawn({"openbox"}, name_, "", folder_ + "/openbox.log");
        auto end = std::chrono::steady_clock::now() + SERVER_START;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            if (xprop("-root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos) {
                windowManager_ = pid;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        stop(pid);
    }

    std::string folder_;
    pid_t pid_ = -1;
    pid_t windowManager_ = -1;
    bool managerWanted_ = false;
    std::string name_;
};

// The display a bench shows its windows on: the one in DISPLAY, or else a
// virtual one of its own (its files in folder), which becomes DISPLAY.
class BenchDisplay {
public:
    BenchDisplay(const std::string& folder, const std::string& screen) {
        if (std::getenv("DISPLAY")) {
            ready_ = true;
            return;
        }
        std::filesystem::create_directories(folder);
        virtual_.emplace(folder, DisplaySpec{90, 120, screen, false});
        ready_ = virtual_->running();
        if (ready_) setenv("DISPLAY", virtual_->name().c_str(), 1);
    }
    bool ready() const { return ready_; }

private:
    std::optional<VirtualDisplay> virtual_;
    bool ready_ = false;
};
