// Fuzz target: the program loader, as exec and its load-only and overlay
// forms read a program file. The input is the whole file, PROG.EXE on
// drive C:; 4B01h loads it as exec would (an MZ header makes an .EXE,
// anything else a .COM image, however short or damaged) and 4B03h loads it
// as an overlay at a fixed segment. Nothing may crash or read or write out
// of bounds, and a program that loads is the current one, in the block
// its load took.
//
// Allocates a machine for each input and one temporary drive folder for
// the process, removed when it ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

// Room for the largest .COM image and the largest load module and header.
constexpr std::size_t kLargestInput = 0xA0000 + 0x10000;
// An overlay's segment: above a loaded program's prefix, inside the arena.
constexpr uint16_t OVERLAY_SEGMENT = 0x4000;

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

struct Fixture {
    std::string drive;
    std::string program;

    Fixture() {
        char pattern[] = "/tmp/zb-exe-loader-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        drive = pattern;
        program = drive + "/PROG.EXE";
        std::atexit([] { std::filesystem::remove_all(fixture().drive); });
    }
    // Never destroyed: the folder's removal at exit needs it still there.
    static Fixture& fixture() {
        static Fixture& f = *new Fixture;
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    Fixture& f = Fixture::fixture();
    if (size > kLargestInput) return 0;
    std::FILE* file = std::fopen(f.program.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(input, 1, size, file);
    std::fclose(file);

    MachineSettings s;
    s.drives = {{'C', f.drive}};
    auto m = std::make_unique<Machine>(s);
    setActiveMachine(m.get());

    LoadedProgram loaded;
    DosResult r = dosLoadProgram("C:\\PROG.EXE", "", loaded);
    if (!r.carry) {
        if (m->dos.loadedRuns.empty()) broken("a loaded program is the current one");
        const LoadedRun& run = m->dos.loadedRuns.back();
        if (run.psp != loaded.psp || m->dos.currentPsp != loaded.psp) broken("the block loaded is the program's");
    }
    dosLoadOverlay("C:\\PROG.EXE", OVERLAY_SEGMENT, OVERLAY_SEGMENT);
    setActiveMachine(nullptr);
    return 0;
}
