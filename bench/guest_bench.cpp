// Guest programs on the x86 core: a full-screen fill with REP STOSB, the
// same fill as a loop of single stores, a loop of register arithmetic for
// comparison, and the exec of a trivial .COM from a guest. Each program
// waits for a key, does its work once and waits again, so one iteration is
// one piece of work plus a key handed to a parked headless session. The
// process's virtual size after the runs is reported as a counter: it must
// not grow with the number of programs run. A chain of programs each
// running the next reports the resident memory each level adds, and
// execMemory the resident memory 100,000 execs add after a warm-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/session.h"

namespace {

constexpr uint16_t KEY_SPACE = 0x3920;

// Waits for a key, runs WORK, and goes round again.
constexpr const char* LOOP_HEAD = R"(org 100h
    mov ax, 13h
    int 10h
next:
    xor ax, ax
    int 16h
)";
constexpr const char* LOOP_TAIL = R"(
    jmp next
)";

constexpr const char* SCREEN_FILL = R"(
    mov ax, 0A000h
    mov es, ax
    xor di, di
    mov cx, 64000
    mov al, 5
    rep stosb
)";

constexpr const char* STORE_LOOP = R"(
    mov ax, 0A000h
    mov es, ax
    xor di, di
    mov cx, 64000
    mov al, 6
store:
    mov [es:di], al
    inc di
    loop store
)";

// The same number of iterations as the store loop, no memory touched.
constexpr const char* REGISTER_LOOP = R"(
    mov cx, 64000
    xor ax, ax
count:
    add ax, cx
    xor ax, 5
    loop count
)";

constexpr const char* EXEC_TRIVIAL = R"(
    mov ah, 4Ah            ; keep 4 KiB, so the child has room
    mov bx, 100h
    push cs
    pop es
    int 21h
    mov dx, child
    mov bx, block
    mov ax, 4B00h
    int 21h
    jmp next
child db 'QUICK.COM', 0
block dw 0
      dw tail, 0
      dw 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail  db 0, 13
)";

// Runs itself to the depth its tail's digit says, each level keeping only
// 4 KiB; waits for a key before its first child and at the deepest level.
constexpr const char* NESTED_EXEC = R"(org 100h
    mov ah, 4Ah
    mov bx, 100h
    push cs
    pop es
    int 21h
    mov al, [82h]
    cmp al, '0'
    je .deepest
    cmp byte [83h], '+'    ; the first level waits before it goes deeper
    jne .go
    xor ah, ah
    int 16h
.go:
    mov al, [82h]
    dec al
    mov [tail+2], al
    mov ax, cs
    mov [block+4], ax
    mov dx, self
    mov bx, block
    mov ax, 4B00h
    int 21h
    mov ax, 4C00h
    int 21h
.deepest:
    xor ah, ah
    int 16h
    mov ax, 4C00h
    int 21h
self  db 'NEST.COM', 0
block dw 0
      dw tail, 0
      dw 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail  db 2, ' 0', 13
)";

// Pages of the process that are in memory now.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

std::size_t virtualSizeBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * 4096;
}

struct GuestLoop {
    explicit GuestLoop(const std::string& work) {
        dir = std::filesystem::temp_directory_path() / ("zbguestbench" + std::to_string(++counter));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "prog.asm") << LOOP_HEAD << work << LOOP_TAIL;
        std::string command = "nasm -f bin -o '" + (dir / "PROG.COM").string() + "' '" + (dir / "prog.asm").string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        const char quick[] = {char(0xB8), 0x00, 0x4C, char(0xCD), 0x21};   // mov ax,4C00h / int 21h
        std::ofstream(dir / "QUICK.COM", std::ios::binary).write(quick, sizeof quick);
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.drives.push_back({'C', dir.string()});
        session = std::make_unique<Session>(s);
        session->start("PROG.COM");
        session->runUntilIdle();
    }
    ~GuestLoop() {
        session.reset();
        std::filesystem::remove_all(dir);
    }
    void once() {
        session->pushKey(KEY_SPACE);
        session->runUntilIdle();
    }
    static inline int counter = 0;
    std::filesystem::path dir;
    std::unique_ptr<Session> session;
};

void run(benchmark::State& state, const char* work) {
    GuestLoop loop(work);
    for (auto _ : state) loop.once();
    state.counters["virtual MB"] = double(virtualSizeBytes()) / (1 << 20);
}

void screenFill(benchmark::State& state) { run(state, SCREEN_FILL); }
void storeLoop(benchmark::State& state) { run(state, STORE_LOOP); }
void registerLoop(benchmark::State& state) { run(state, REGISTER_LOOP); }
void trivialComFromAGuest(benchmark::State& state) { run(state, EXEC_TRIVIAL); }

// The host memory one more level of guest programs costs: a chain of
// NESTED_LEVELS programs, each running the next, measured as it waits at
// its first level and at its deepest; the difference spread over the
// levels between. Each run is a session of its own.
constexpr int NESTED_LEVELS = 9;

void nestedExecMemory(benchmark::State& state) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zbnestbench";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "nest.asm") << NESTED_EXEC;
    std::string command = "nasm -f bin -o '" + (dir / "NEST.COM").string() + "' '" + (dir / "nest.asm").string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    double perLevel = 0;
    for (auto _ : state) {
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.drives.push_back({'C', dir.string()});
        Session session(s);
        session.start("NEST.COM", " " + std::to_string(NESTED_LEVELS - 1) + "+");
        session.runUntilIdle();
        std::size_t first = residentBytes();
        session.pushKey(KEY_SPACE);
        session.runUntilIdle();
        std::size_t deepest = residentBytes();
        perLevel = (double(deepest) - double(first)) / (NESTED_LEVELS - 1);
        session.pushKey(KEY_SPACE);
        session.runUntilIdle();
    }
    state.counters["resident KB per level"] = perLevel / 1024;
    std::filesystem::remove_all(dir);
}

// The host memory guest execs hold: a guest's trivial child run 100,000
// times after 1,000 to warm up. Each exec's translated code keeps its room
// in the core's cache until the cache is full and flushed, so the figure
// is at most the cache's size (16 MiB), however many execs are measured.
constexpr int WARM_UP_EXECS = 1000;
constexpr int MEASURED_EXECS = 100000;

void execMemory(benchmark::State& state) {
    GuestLoop loop(EXEC_TRIVIAL);
    double growth = 0;
    for (auto _ : state) {
        for (int i = 0; i < WARM_UP_EXECS; ++i) loop.once();
        std::size_t warm = residentBytes();
        for (int i = 0; i < MEASURED_EXECS; ++i) loop.once();
        growth = double(residentBytes()) - double(warm);
    }
    state.counters["resident MB per 100,000 execs"] = growth / (1 << 20);
}

BENCHMARK(nestedExecMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(screenFill)->Unit(benchmark::kMillisecond);
BENCHMARK(storeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(registerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(trivialComFromAGuest)->Unit(benchmark::kMicrosecond);
BENCHMARK(execMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
