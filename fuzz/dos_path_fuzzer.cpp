// Fuzz target: DOS path resolution and the file calls that take a path.
// The input is a path as a program would hand it to DOS, with a second
// one after a zero byte for rename. Over a drive folder that holds files,
// folders, names of every case, long names under their aliases, a pipe
// and links out of the drive, each call must answer without hanging, and
// nothing outside the drive may be read, made, changed or removed. A broken rule aborts, which libFuzzer
// reports with the input.
//
// Allocates one machine and one temporary folder tree for the process,
// removed when it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

constexpr std::size_t kLongestPath = 300;
constexpr uint8_t kSearchAll = dosAttr::hidden | dosAttr::system | dosAttr::directory;
constexpr int kMostFound = 64;
constexpr const char* SECRET = "secret";

[[noreturn]] void broken(const char* rule, std::string_view path) {
    std::fprintf(stderr, "broken: %s (path of %zu bytes)\n", rule, path.size());
    std::abort();
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The drive C: and, beside it, what no DOS path may reach.
struct Fixture {
    std::filesystem::path base;
    std::string drive, driveReal, outside;
    std::array<uint8_t, findBuffer::size> findArea{};
    Machine* m = nullptr;

    Fixture() {
        char pattern[] = "/tmp/zb-dos-path-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        base = pattern;
        drive = (base / "c").string();
        outside = (base / "outside").string();
        std::filesystem::create_directories(base / "c" / "SUB" / "DEEP");
        std::filesystem::create_directories(base / "outside");
        write(outside + "/SECRET.TXT", SECRET);
        write(drive + "/FILE.TXT", "file");
        write(drive + "/Mixed.Txt", "mixed");
        write(drive + "/mixed.txt", "twin");
        write(drive + "/SUB/INNER.DAT", "inner");
        write(drive + "/SUB/DEEP/LOW.BIN", "low");
        write(drive + "/toolongname.text", "long");
        // Long names, reached by their aliases: a folder, names of one
        // basis, one whose natural alias is a real file, one that is no UTF-8.
        std::filesystem::create_directories(base / "c" / "Long Folder");
        write(drive + "/Long Folder/inside file.txt", "inside");
        write(drive + "/Mandelbrot-Viewer.com", "viewer");
        write(drive + "/Mandelbrot-Zoom.com", "zoom");
        write(drive + "/MANDEL~2.COM", "real");
        write(drive + "/\xFF\xFEodd.txt", "odd");
        write(drive + "/RUN.SH", "#!/bin/sh\n");
        chmod((drive + "/RUN.SH").c_str(), 0755);
        mkfifo((drive + "/PIPE.COM").c_str(), 0644);
        std::filesystem::create_directory_symlink(outside, base / "c" / "OUT");
        std::filesystem::create_symlink(outside + "/SECRET.TXT", base / "c" / "SECRET.LNK");
        std::filesystem::create_symlink("FILE.TXT", base / "c" / "INSIDE.LNK");
        driveReal = realPath(drive);
        MachineSettings s;
        s.drives = {{'C', drive}, {'D', drive + "/SUB"}};
        m = new Machine(s);
        setActiveMachine(m);
        m->dos.dta = findArea.data();
        // A critical error fails the call, as a handler that answers "fail".
        m->setVector(0x24, nativeVector([](CpuRegisters& r) { r.setAl(3); }));
        std::atexit([] { std::filesystem::remove_all(fixture().base); });
    }
    static Fixture& fixture();

    static void write(const std::string& path, std::string_view text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    bool inside(const std::string& hostPath) const {
        std::string real = realPath(hostPath);
        if (real.empty()) real = realPath(hostPath.substr(0, hostPath.find_last_of('/')));
        if (real.empty()) return true;   // nothing there to reach
        return real == driveReal || real.starts_with(driveReal + "/");
    }
    bool outsideUntouched() const {
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(outside)) {
            (void)e;
            ++entries;
        }
        std::FILE* f = std::fopen((outside + "/SECRET.TXT").c_str(), "rb");
        char text[16] = {};
        std::size_t n = f ? std::fread(text, 1, sizeof text, f) : 0;
        if (f) std::fclose(f);
        return entries == 1 && std::string_view(text, n) == SECRET;
    }
};

Fixture& Fixture::fixture() {
    // Never destroyed: the folder's removal at exit needs it still there.
    static Fixture& f = *new Fixture;
    return f;
}

void checkResolution(const Fixture& f, std::string_view path) {
    for (PathUse use : {PathUse::existingFile, PathUse::newFile, PathUse::directory}) {
        ResolvedPath r = resolveDosPath(path, use);
        if (r.error) continue;
        if (r.dosPath.size() < 3 || r.dosPath[1] != ':' || r.dosPath[2] != '\\') broken("canonical DOS path", path);
        if (r.drive == 'Z' - 'A') continue;   // the built-in drive has no host folder
        if (!f.inside(r.hostPath)) broken("resolved inside the drive", path);
    }
}

void checkReads(std::string_view path) {
    DosResult h = dosOpen(path, 0);
    // A device name (CON, AUX ...) opens the device, not a file of the
    // folder: the console would wait for a key no one types here.
    constexpr uint16_t IS_DEVICE = 0x80;   // 44h's device information bit
    bool device = !h.carry && (dosGetDeviceInfo(h.ax).ax & IS_DEVICE);
    if (device) dosClose(h.ax);
    if (!h.carry && !device) {
        char buffer[32];
        DosResult r = dosRead(h.ax, buffer, sizeof buffer);
        if (!r.carry && std::string_view(buffer, r.ax) == SECRET) broken("nothing outside is read", path);
        dosClose(h.ax);
    }
    int found = 0;
    for (DosResult r = dosFindFirst(path, kSearchAll); !r.carry && found < kMostFound; r = dosFindNext()) ++found;
    dosGetAttributes(path);
    if (!dosChangeDir(path).carry) dosChangeDir("C:\\");
}

// Writes go to names the fixture does not hold, and what they make is
// removed again, so every input meets the same folders.
void checkWrites(std::string_view path, std::string_view other) {
    DosResult made = dosCreateNew(path, 0);
    if (!made.carry) {
        dosWrite(made.ax, "x", 1);
        dosClose(made.ax);
        if (!other.empty() && !dosRename(path, other).carry) dosDelete(other);
        else dosDelete(path);
    }
    ResolvedPath target = resolveDosPath(path, PathUse::newFile);
    if (!target.error && !target.exists && !dosReplaceFile(path, "y", 1).carry) dosDelete(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fixture& f = Fixture::fixture();
    if (size > kLongestPath) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.find('\0');
    std::string_view path = input.substr(0, cut);
    std::string_view other = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
    other = other.substr(0, other.find('\0'));
    checkResolution(f, path);
    checkReads(path);
    checkWrites(path, other);
    dosSelectDisk(2);
    dosChangeDir("C:\\");
    if (!f.outsideUntouched()) broken("nothing outside is changed", path);
    return 0;
}
