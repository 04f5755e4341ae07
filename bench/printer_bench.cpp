// The PDF printer on the menu's full listing (target under 200 ms): the
// listing of 100 filled entries, as F10 sends it, taken once from a
// headless session on the raw printer; then each iteration feeds those
// bytes through the firmware's printer service to the PDF printer and ends
// the job, so the time is the ESC/P reading, the cairo drawing and the
// writing of the document. The font is looked up once per process, before
// the first iteration, as it is before a session's first printout.
//
// A long job (100 MB of those bytes, the listing over and over) through
// the raw printer and the PDF printer: its time, how much the resident
// memory grew while it printed (flat: nothing is kept per page or byte)
// and how many write calls it took.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/menu_data.h"
#include "devices/printer.h"
#include "host/session.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "shell/menu.h"

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F10 = 0x4400;
constexpr uint16_t KEY_ENTER = 0x1C0D;

struct BenchFolder {
    std::string dir = (std::filesystem::temp_directory_path() / "zbprinterbench").string();
    BenchFolder() { std::filesystem::create_directories(dir); }
    ~BenchFolder() { std::filesystem::remove_all(dir); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
};

// The listing's bytes for a menu whose every field is filled.
std::vector<uint8_t> listingBytes(const BenchFolder& folder) {
    MenuData d;
    setDefaultMenuData(d);
    for (int i = 0; i < kEntries; ++i) {
        MenuEntry& e = d.entries[i];
        setField(e.Title, "Program number " + std::to_string(i + 1));
        setField(e.Icon, "ICON" + std::to_string(i));
        setField(e.Drive, "C:");
        setField(e.Path, "\\APPS\\DIR" + std::to_string(i) + "\\\xC9\xCD\xBB");
        setField(e.Name, "PROG" + std::to_string(i) + ".EXE");
    }
    std::ofstream(folder.file("ZBMENU.DAT"), std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof d);
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.drives.push_back({'C', folder.dir});
    s.printer = PrinterBackend::raw;
    s.printerPath = folder.file("LISTING.PRN");
    Session session(s);
    session.start("ZBMENU.EXE");
    session.runUntilIdle();
    for (uint16_t key : {KEY_F1, KEY_F10, KEY_ENTER}) {
        session.pushKey(key);
        session.runUntilIdle();
    }
    return session.machine().printer.sent;
}

void renderListingToPdf(benchmark::State& state) {
    registerMenuProgram();
    BenchFolder folder;
    std::vector<uint8_t> listing = listingBytes(folder);
    if (listing.empty()) {
        state.SkipWithError("the listing was not printed");
        return;
    }
    MachineSettings s;
    s.printer = PrinterBackend::pdf;
    s.printerPath = folder.file("listing.pdf");
    auto m = std::make_unique<Machine>(s);
    setActiveMachine(m.get());
    fitPrinter(*m);
    auto printJob = [&] {
        for (uint8_t b : listing) printerPrintChar(0, b);
        // The form feed has come; two seconds of silence end the job and
        // the document is written.
        m->manualClocks += 3 * uint64_t(kPitHz);
        printerStatus(0);
    };
    auto removeDocuments = [&] {
        uintmax_t bytes = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.dir))
            if (e.path().extension() == ".pdf") {
                bytes = std::filesystem::file_size(e.path());
                std::filesystem::remove(e.path());
            }
        return bytes;
    };
    // The first job of a process also finds the font.
    auto coldStart = std::chrono::steady_clock::now();
    printJob();
    double firstJobMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - coldStart).count();
    removeDocuments();
    uintmax_t pdfBytes = 0;
    for (auto _ : state) {
        printJob();
        state.PauseTiming();
        pdfBytes = removeDocuments();
        state.ResumeTiming();
    }
    state.counters["listing_bytes"] = double(listing.size());
    state.counters["pdf_bytes"] = double(pdfBytes);
    state.counters["first_job_ms"] = firstJobMs;
    setActiveMachine(nullptr);
    m.reset();
}
BENCHMARK(renderListingToPdf)->Unit(benchmark::kMillisecond);

constexpr std::size_t LONG_JOB_BYTES = 100'000'000;

std::size_t residentBytes() {
    std::size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// The process's write calls so far.
uint64_t writeCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return 0;
}

// arg 0: the raw printer, 1: the PDF printer.
void printLongJob(benchmark::State& state) {
    registerMenuProgram();
    BenchFolder folder;
    std::vector<uint8_t> listing = listingBytes(folder);
    if (listing.empty()) {
        state.SkipWithError("the listing was not printed");
        return;
    }
    bool pdf = state.range(0) == 1;
    MachineSettings s;
    s.printer = pdf ? PrinterBackend::pdf : PrinterBackend::raw;
    s.printerPath = folder.file(pdf ? "long.pdf" : "LONG.PRN");
    double growthMiB = 0, writes = 0, fileBytes = 0;
    for (auto _ : state) {
        auto m = std::make_unique<Machine>(s);
        setActiveMachine(m.get());
        fitPrinter(*m);
        printerInitialise(0);
        for (uint8_t b : listing) printerPrintChar(0, b);   // the font and the buffers are made
        std::size_t before = residentBytes();
        uint64_t writesBefore = writeCalls();
        for (std::size_t sent = listing.size(); sent < LONG_JOB_BYTES; sent += listing.size())
            for (uint8_t b : listing) printerPrintChar(0, b);
        // Two seconds after the last form feed the PDF's job is over; the
        // raw file is written out at the machine's end.
        m->manualClocks += 3 * uint64_t(kPitHz);
        printerStatus(0);
        std::size_t after = residentBytes();
        setActiveMachine(nullptr);
        m.reset();
        writes = double(writeCalls() - writesBefore);
        growthMiB = (double(after) - double(before)) / (1 << 20);
        fileBytes = double(std::filesystem::file_size(s.printerPath));
        state.PauseTiming();
        std::filesystem::remove(s.printerPath);
        state.ResumeTiming();
    }
    state.counters["printed_mb"] = double(LONG_JOB_BYTES) / 1e6;
    state.counters["file_mb"] = fileBytes / 1e6;
    state.counters["rss_growth_mib"] = growthMiB;
    state.counters["write_calls"] = writes;
}
BENCHMARK(printLongJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
