// How long a window session takes to show its first picture: from the
// spawn of the process to the first pixel that is not black on a virtual
// display's screen (Xvfb keeps it in a file; the root window is black and
// has no pointer). zbmenu on the demo installation, with and without
// looking for an audio output, the check program, and DOSBox (Debian's
// dosbox) where it is installed, each run ten times; prints the median and
// the fastest. Target: under 100 ms. For the peer's side of the window's
// costs at rest, also what DOSBox takes at its prompt over 10 s (zbmenu's
// own are window_rest_bench's). Its own main.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x_display.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";
const std::string DEMO = std::string(ZB_BINARY_DIR) + "/demo";
constexpr int RUNS = 10;
constexpr auto PICTURE_TIMEOUT = 10s;
constexpr double TARGET_MS = 100;
constexpr std::size_t XWD_HEADER_WORDS = 25, XWD_COLOUR_BYTES = 12;

// The screen's image, mapped: a pixel that is not black shows on it.
class ScreenFile {
public:
    explicit ScreenFile(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY);
        struct stat st{};
        if (fd < 0 || fstat(fd, &st) != 0) return;
        size_ = std::size_t(st.st_size);
        void* p = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED) return;
        bytes_ = static_cast<const uint8_t*>(p);
        auto word = [&](std::size_t i) {
            const uint8_t* w = bytes_ + i * 4;
            return uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
        };
        start_ = word(0) + std::size_t(word(19)) * XWD_COLOUR_BYTES;
        if (size_ < XWD_HEADER_WORDS * 4 || start_ >= size_) bytes_ = nullptr;
    }
    ~ScreenFile() {
        if (bytes_) munmap(const_cast<uint8_t*>(bytes_), size_);
    }
    bool ok() const { return bytes_ != nullptr; }
    // Any colour byte set: the alpha byte of each pixel is left out.
    bool showsAnything() const {
        for (std::size_t i = start_; i + 4 <= size_; i += 4)
            if (bytes_[i] | bytes_[i + 1] | bytes_[i + 2]) return true;
        return false;
    }

private:
    const uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0, start_ = 0;
};

// Milliseconds from the spawn to the first picture; negative when none came.
double firstPicture(const ScreenFile& screen, const std::vector<std::string>& args, const std::string& folder) {
    // The last run's window is gone first.
    auto end = Clock::now() + PICTURE_TIMEOUT;
    while (screen.showsAnything() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    Clock::time_point start = Clock::now();
    pid_t pid = spawn(args, "", folder, "/dev/null");
    if (pid < 0) return -1;
    double ms = -1;
    while (Clock::now() < start + PICTURE_TIMEOUT) {
        if (screen.showsAnything()) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    }
    stop(pid);
    return ms;
}

// A child's CPU seconds so far, from the kernel's account of it.
double childCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(text.substr(at + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; user and system time are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Percent of one core a program takes at rest once it shows its picture.
double atRestPercent(const ScreenFile& screen, const std::vector<std::string>& args, const std::string& folder) {
    pid_t pid = spawn(args, "", folder, "/dev/null");
    if (pid < 0) return -1;
    auto end = Clock::now() + PICTURE_TIMEOUT;
    while (!screen.showsAnything() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s);
    double before = childCpuSeconds(pid);
    auto start = Clock::now();
    std::this_thread::sleep_for(10s);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double after = childCpuSeconds(pid);
    stop(pid);
    return before < 0 || after < 0 ? -1 : (after - before) / wall * 100;
}

struct Case {
    std::string name;
    std::vector<std::string> args;
};

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "zbfirstframebench").string();
    std::filesystem::create_directories(folder);
    VirtualDisplay display(folder, DisplaySpec{90, 120, "1920x1080x24", false});
    if (!display.running()) {
        std::fputs("first_frame_bench: Xvfb could not start (tools/setup.sh installs it)\n", stderr);
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    // A copy of the demo: a menu may write its drive.
    std::filesystem::copy(DEMO, folder + "/demo", std::filesystem::copy_options::recursive);
    std::ofstream(folder + "/dosbox.conf") << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n";
    std::vector<Case> cases = {
        {"zbmenu, the demo's menu", {ZBMENU, "--drive", "C=" + folder + "/demo"}},
        {"zbmenu --audio none, the demo's menu", {ZBMENU, "--audio", "none", "--drive", "C=" + folder + "/demo"}},
        {"zbmenu, the check program", {ZBMENU, "--run", "PCCHECK.EXE"}},
    };
    if (onPath("dosbox")) cases.push_back({"DOSBox, its prompt", {"dosbox", "-conf", folder + "/dosbox.conf"}});
    std::printf("first_frame_bench on DISPLAY %s: ms from the spawn to the first picture, over %d runs"
                "   target < %.0f ms\n",
                std::getenv("DISPLAY"), RUNS, TARGET_MS);
    bool met = true;
    {
        ScreenFile screen(display.screenFile());
        if (!screen.ok()) {
            std::fputs("first_frame_bench: the screen's image cannot be read\n", stderr);
            met = false;
        }
        for (const Case& c : cases) {
            if (!screen.ok()) break;
            std::vector<double> ms;
            for (int i = 0; i < RUNS; ++i) {
                double t = firstPicture(screen, c.args, folder);
                if (t >= 0) ms.push_back(t);
            }
            std::sort(ms.begin(), ms.end());
            if (ms.empty()) {
                std::printf("  %-38s no picture\n", c.name.c_str());
                continue;
            }
            double median = ms[ms.size() / 2];
            std::printf("  %-38s median %7.1f ms, fastest %7.1f ms (%zu runs)\n", c.name.c_str(), median, ms.front(),
                        ms.size());
            std::fflush(stdout);
            if (c.args[0] == ZBMENU) met = met && median < TARGET_MS;
        }
        if (screen.ok() && onPath("dosbox"))
            std::printf("  DOSBox at rest at its prompt: %.3f %% of one core over 10 s\n",
                        atRestPercent(screen, {"dosbox", "-conf", folder + "/dosbox.conf"}, folder));
    }
    std::filesystem::remove_all(folder);
    return met ? 0 : 1;
}
