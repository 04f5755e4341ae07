// What a guest program can do to the host process running it: nothing that
// ends the process or holds its memory. Guests assembled with NASM run
// through headless sessions: code that runs straight through memory
// storing as it goes (in a child process watched from outside, so that a
// fault ends the child and not the test, and a runaway is stopped before it
// takes the host's memory), a guest that execs a child over and over, and
// the ways into protected mode, which this machine does not run.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/session.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZB_ADDRESS_SANITIZER
// The sanitizer's own call (its header is not installed with GCC's runtime).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

// The address sanitizer keeps freed blocks aside (256 MB of them by
// default) to catch late uses: memory the process holds that no program
// does. Handed back before each measure, and all along while a child
// runs, resident memory is the program's own there too.
void releaseSanitizerQuarantine() {
#ifdef ZB_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#endif
}

class QuarantineRelease {
public:
    QuarantineRelease() {
#ifdef ZB_ADDRESS_SANITIZER
        releaser_ = std::thread([this] {
            while (!done_) {
                releaseSanitizerQuarantine();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
#endif
    }
    ~QuarantineRelease() {
        done_ = true;
        if (releaser_.joinable()) releaser_.join();
    }
    QuarantineRelease(const QuarantineRelease&) = delete;
    QuarantineRelease& operator=(const QuarantineRelease&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread releaser_;
};

constexpr uint16_t KEY_SPACE = 0x3920;
constexpr std::size_t MIB = 1u << 20;

std::size_t residentBytesOf(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

std::size_t residentBytes() { return residentBytesOf(getpid()); }

// How a child process ended, and the most memory it held.
struct ChildEnd {
    bool exited = false;          // by _exit, not by a signal
    int status = -1;              // its exit status, or the signal
    bool stoppedByWatch = false;  // it took more memory or time than the watch allows
    std::size_t peakGrowth = 0;   // its peak resident memory past what it began with
};

// Runs body in a child process and returns how it ended. The watch stops
// a child that grows past killGrowth or runs past limit; neither happens
// to a child that does what the test expects.
template <typename Body>
ChildEnd runInChild(Body body, std::size_t killGrowth, std::chrono::seconds limit) {
    std::size_t atFork = residentBytes();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    ChildEnd end;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) break;
        std::size_t now = residentBytesOf(pid);
        if (r < 0 || now > atFork + killGrowth || std::chrono::steady_clock::now() > deadline) {
            end.stoppedByWatch = true;
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    std::size_t peak = std::size_t(usage.ru_maxrss) * 1024;
    end.peakGrowth = peak > atFork ? peak - atFork : 0;
    return end;
}

// What the child reports in its exit status.
enum ChildVerdict : int { endedWithMessage = 0, notEnded = 10, sessionFailed = 11, noMessage = 12 };

// ---- code that runs through memory, storing as it goes

// 00 00 is ADD [BX+SI],AL: a store for every two bytes run. The core
// translates each stretch afresh, about fifty times its size in host code.
constexpr const char* JUMP_INTO_ZEROS = R"(
        jmp 5000h:0000h
)";

// An .EXE whose code begins MOV AX,4C07h / INC BX / SUB AL,[BX+SI] and
// then runs on into the zeros that fill the rest of its 64 KiB module.
std::vector<uint8_t> exeIntoZeros() {
    constexpr std::size_t HEADER_BYTES = 32;
    constexpr std::size_t MODULE_BYTES = 0x10000;
    constexpr std::size_t TOTAL = HEADER_BYTES + MODULE_BYTES;
    std::vector<uint8_t> file(TOTAL, 0);
    auto put = [&](std::size_t at, uint16_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put(0x02, uint16_t(TOTAL % 512));
    put(0x04, uint16_t((TOTAL + 511) / 512));
    put(0x08, HEADER_BYTES / 16);
    put(0x0A, 0x20);       // paragraphs past the module: the stack
    put(0x0C, 0xFFFF);
    put(0x0E, 0x1000);     // SS: past the module
    put(0x10, 0x100);      // SP
    put(0x18, 0x1C);       // the (empty) relocation table
    const uint8_t code[] = {0xB8, 0x07, 0x4C, 0x43, 0x2A};
    for (std::size_t i = 0; i < sizeof code; ++i) file[HEADER_BYTES + i] = code[i];
    return file;
}

TEST(x86_core, codeRunningThroughMemoryEndsAndKeepsTheHostsMemory) {
    // Before the cache was bounded, either grew the process by about 160 MB
    // a second up to a gigabyte, and could end it by SIGBUS. A bounded run
    // counts every instruction, which only makes each translation larger.
    constexpr uint64_t INSTRUCTIONS = 3000000;
    constexpr std::size_t MOST_GROWTH = 128 * MIB;
    constexpr std::size_t KILL_GROWTH = 768 * MIB;
    struct Case {
        const char* name;
        const char* program;
    };
    const Case cases[] = {{"a jump into 64 KiB of zeros", "SLED.COM"}, {"an .EXE running into its zeros", "SLED.EXE"}};
    for (const Case& c : cases) {
        TempDir drive;
        assembleCom(drive, "SLED.COM", JUMP_INTO_ZEROS);
        writeHostFile(drive.file("SLED.EXE"), exeIntoZeros());
        MachineSettings settings = headlessSettings(drive);
        settings.guestInstructionLimit = INSTRUCTIONS;
        ChildEnd end = runInChild(
            [&] {
                QuarantineRelease release;
                Session s(settings);
                s.start(c.program);
                s.runUntilIdle();
                if (!s.ended()) return int(notEnded);
                if (!s.failure().empty()) return int(sessionFailed);
                // Ended by the core: ran too long, or at what the stores made of memory.
                return s.consoleOutput().find("Program ended: ") != std::string::npos ? int(endedWithMessage)
                                                                                        : int(noMessage);
            },
            KILL_GROWTH, std::chrono::seconds(120));
        EXPECT_FALSE(end.stoppedByWatch) << c.name << ": grew by " << end.peakGrowth / MIB << " MiB";
        ASSERT_TRUE(end.exited) << c.name << ": ended by signal " << end.status;
        EXPECT_EQ(end.status, endedWithMessage) << c.name;
        EXPECT_LT(end.peakGrowth, MOST_GROWTH) << c.name;
    }
}

// ---- a guest that execs a child over and over

// Execs QUICK.COM (MOV AX,4C00h / INT 21h) the count in its tail's first
// word times, waits for a key, and does it again; ends at a second key.
constexpr const char* EXEC_ROUNDS = R"(
        mov ah, 4Ah            ; keep 4 KiB, so the child has room
        mov bx, 100h
        int 21h
        mov [block+4], cs
        mov si, 2
round:  mov cx, [count]
        mov di, [count+2]      ; thousands
again:  push cx
        mov dx, child
        mov bx, block
        mov ax, 4B00h
        int 21h
        pop cx
        jc failed
        loop again
        mov cx, 1000
        dec di
        jns again
        xor ah, ah
        int 16h
        mov word [count], 1000
        mov word [count+2], 99
        dec si
        jnz round
        mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h
count:  dw 1000, 0             ; 1,000 to warm up, then 100,000
child:  db 'QUICK.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 0, 13
)";

TEST(x86_core, hostMemoryStaysFlatOverAHundredThousandExecs) {
    // Each exec's translated code kept its room in the cache until the
    // cache was full: about 3 KB an exec, 300 MB over these.
    constexpr std::size_t MOST_GROWTH = 32 * MIB;
    QuarantineRelease release;
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", EXEC_ROUNDS);
    writeHostFile(g.drive.file("QUICK.COM"), std::vector<uint8_t>{0xB8, 0x00, 0x4C, 0xCD, 0x21});
    g.session->setWatchdogSeconds(240);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure() << s.consoleOutput();
    releaseSanitizerQuarantine();
    std::size_t warm = residentBytes();
    s.pushKey(KEY_SPACE);
    ASSERT_TRUE(s.runUntilIdle());
    ASSERT_FALSE(s.ended()) << s.failure() << s.consoleOutput();
    releaseSanitizerQuarantine();
    std::size_t after = residentBytes();
    EXPECT_LT(after, warm + MOST_GROWTH) << "grew by " << (after - warm) / 1024 << " KiB";
    s.pushKey(KEY_SPACE);
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 0);
}

// ---- protected mode

TEST(x86_core, everyWayIntoProtectedModeEndsTheProgramAtOnce) {
    constexpr const char* ENDING = "the program needs protected mode, which this PC does not run";
    // Each sets PE and goes on as a program entering protected mode would;
    // the code after the switch would otherwise spin, or end with code 0.
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"MOV CR0 and a far jump", "mov eax, cr0\nor al, 1\nmov cr0, eax\njmp 0008h:next\nnext: jmp next\n"},
        {"MOV CR0, then on", "mov eax, cr0\nor al, 1\nmov cr0, eax\nspin: jmp spin\n"},
        {"LMSW and a far jump", "smsw ax\nor ax, 1\nlmsw ax\njmp 0008h:next\nnext: jmp next\n"},
        {"LMSW, then on", "smsw ax\nor ax, 1\nlmsw ax\nspin: jmp spin\n"},
        {"LMSW, then a DOS call", "smsw ax\nor ax, 1\nlmsw ax\nmov ax, 4C00h\nint 21h\n"},
    };
    for (const Case& c : cases) {
        TempDir drive;
        assembleCom(drive, "PROG.COM", c.source);
        MachineSettings settings = headlessSettings(drive);
        // A program the core did not stop would be ended as running too long.
        settings.guestInstructionLimit = 1000000;
        Session s(settings);
        testing::internal::CaptureStderr();
        s.start("PROG.COM");
        s.runUntilIdle();
        std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(s.ended()) << c.name << ": " << s.failure();
        EXPECT_EQ(s.exitCode(), 255) << c.name;
        EXPECT_EQ(s.consoleOutput(), std::string("\r\nProgram ended: ") + ENDING + "\r\n") << c.name;
        EXPECT_EQ(errors, std::string("zbmenu: ") + ENDING + "\n") << c.name;
    }
}

}  // namespace
