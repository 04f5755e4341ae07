// What no guest can make the DOS services do: walk a crafted memory chain
// for ever (it answers 7, and a parent that would run on the broken chain
// halts the machine with a message), nest exec without end (8 past the
// cap), keep console output without bound, or block in the open of a pipe
// named as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/program_loader.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kProgramPsp = 0x1234;
constexpr uint16_t kBlock = 0x100;   // paragraphs
// A wait that only a hang exceeds: the calls answer in microseconds.
constexpr std::chrono::seconds HANG{5};
constexpr int kHangWatchdogSeconds = 1;
// The byte of the BIOS data area's communication area that the nesting
// guest counts its levels in.
constexpr uint32_t LEVEL_COUNTER = linearAddress(kBiosDataSegment, 0xF0);

struct RegisterInterpreter {
    RegisterInterpreter() { registerCommandInterpreter(); }
} registerInterpreter;

void writeMcb(Machine& m, uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs) {
    uint32_t a = linearAddress(segment, 0);
    m.write8(a + mcb::kind, kind);
    m.write16(a + mcb::owner, owner);
    m.write16(a + mcb::paragraphs, paragraphs);
}

void assemble(const TempDir& drive, const std::string& name, const std::string& source) {
    assembleCom(drive, name, source);
}

// Runs the call on a thread of its own, on the caller's machine. One still
// running after HANG has hung, and as nothing can stop it, the test
// program ends there.
template <typename Call>
auto finishes(Call call, const char* what) {
    Machine* m = &machine();
    auto result = std::async(std::launch::async, [m, call] {
        setActiveMachine(m);
        return call();
    });
    if (result.wait_for(HANG) != std::future_status::ready) {
        std::fprintf(stderr, "%s hangs\n", what);
        std::_Exit(EXIT_FAILURE);
    }
    return result.get();
}

MachineSettings headlessOn(const TempDir& dir) {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.drives.push_back({'C', dir.path()});
    return s;
}

}  // namespace

// ---------------------------------------------------------------- the memory chain

TEST(dos_limits, aBrokenChainAnswersSevenToEveryMemoryCall) {
    // Blocks kept, freed and kept in that order: the chain is spoiled just
    // after the freed one.
    struct Case {
        const char* what;
        void (*spoil)(Machine&, uint16_t freed, uint16_t after);
    } cases[] = {
        // Joining the free block with the next would wrap its size round
        // to where it was, and the join would go on for ever.
        {"a free block as long as memory",
         [](Machine& m, uint16_t, uint16_t after) { writeMcb(m, after, 'M', 0, 0xFFFF); }},
        {"a block past the top", [](Machine& m, uint16_t, uint16_t after) { writeMcb(m, after, 'Z', 0, 0xF000); }},
        {"a block of no kind", [](Machine& m, uint16_t, uint16_t after) { writeMcb(m, after, 'X', 0, 1); }},
        {"a free block of no kind", [](Machine& m, uint16_t freed, uint16_t) { writeMcb(m, freed, 'Q', 0, kBlock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActiveMachine t;
        t.m.dos.currentPsp = kProgramPsp;
        uint16_t kept = dosAllocate(kBlock).ax;
        uint16_t freed = dosAllocate(kBlock).ax;
        uint16_t after = dosAllocate(kBlock).ax;
        ASSERT_FALSE(dosFree(freed).carry);
        c.spoil(t.m, uint16_t(freed - 1), uint16_t(after - 1));
        std::vector<DosResult> results = finishes(
            [&] {
                return std::vector<DosResult>{dosAllocate(1), dosResizeBlock(kept, kBlock * 2),
                                              dosFree(uint16_t(after + kBlock + 1))};
            },
            "a memory call");
        for (const DosResult& r : results) {
            EXPECT_TRUE(r.carry);
            EXPECT_EQ(r.ax, dosError::arenaDestroyed);
        }
    }
}

namespace {

// Makes the free rest of its block a chain of two free blocks, the second
// as long as memory, and asks for memory; ends with the error it got.
constexpr const char* CRAFTED_CHAIN = R"(
        mov sp, 3FEh
        mov ah, 4Ah             ; keep 40h paragraphs; the rest becomes a free block
        mov bx, 40h
        int 21h
        mov ax, es
        add ax, 40h
        mov es, ax
        mov byte [es:0], 'M'
        mov word [es:1], 0
        mov word [es:3], 10h
        add ax, 11h
        mov es, ax
        mov byte [es:0], 'M'
        mov word [es:1], 0
        mov word [es:3], 0FFFFh
        mov ah, 48h
        mov bx, 1
        int 21h
        jnc wrong
        mov ah, 4Ch
        int 21h
wrong:  mov ax, 4CEEh
        int 21h
)";

}  // namespace

TEST(dos_limits, aGuestThatBreaksTheChainEndsAndTheMachineHaltsWithAMessage) {
    TempDir drive;
    assemble(drive, "PROG.COM", CRAFTED_CHAIN);
    Session session(headlessOn(drive));
    session.setWatchdogSeconds(kHangWatchdogSeconds);
    session.start("COMMAND.COM", " /C PROG.COM");
    ASSERT_TRUE(session.runUntilIdle()) << "the session hangs";
    ASSERT_TRUE(session.ended());
    EXPECT_NE(session.consoleOutput().find("Memory allocation error: memory control blocks destroyed\r\nSystem halted"),
              std::string::npos)
        << session.consoleOutput();
    EXPECT_NE(session.failure().find("memory control blocks are destroyed"), std::string::npos) << session.failure();
}

// ---------------------------------------------------------------- nested exec

namespace {

// Counts its level at 40:F0h and runs itself again, for up to 40 levels;
// ends with the error of the exec that failed, or its child's code, or 99
// when all 40 ran. Each level keeps only the memory it needs.
constexpr const char* NESTING = R"(
        mov sp, stack_top
        mov ah, 4Ah
        mov bx, (stack_top - $$ + 100h + 15) / 16
        int 21h
        mov ax, 40h
        mov es, ax
        inc byte [es:0F0h]
        cmp byte [es:0F0h], 40
        jae last
        push cs
        pop es
        mov [params + 4], cs
        mov bx, params
        mov dx, self
        mov ax, 4B00h
        int 21h
        jc failed
        mov ah, 4Dh
        int 21h
failed: mov ah, 4Ch
        int 21h
last:   mov ax, 4C63h
        int 21h
self:   db 'C:\PROG.COM', 0
params: dw 0, tail, 0, 0, 0, 0, 0
tail:   db 0, 13
        times 256 db 0
stack_top:
)";

}  // namespace

TEST(dos_limits, execPastTheCapAnswersEight) {
    TempDir drive;
    assemble(drive, "PROG.COM", NESTING);
    Session session(headlessOn(drive));
    session.start("PROG.COM");
    ASSERT_TRUE(session.runUntilIdle());
    ASSERT_TRUE(session.ended()) << session.failure();
    // The session's interpreter, which runs the first program, is a level.
    EXPECT_EQ(session.machine().read8(LEVEL_COUNTER), kMaxExecLevels - 1);
    EXPECT_EQ(session.exitCode(), dosError::insufficientMemory);
    EXPECT_EQ(session.machine().dos.execDepth, 0);
}

// ---------------------------------------------------------------- the console

TEST(dos_limits, theConsoleKeepsABoundedTailOfItsOutput) {
    ActiveMachine t;
    t.m.dos.currentPsp = kProgramPsp;
    std::string written;
    std::vector<uint8_t> chunk(60000);
    for (int round = 0; written.size() < 5 * kConsoleKeptBytes; ++round) {
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t('A' + (round * 7 + i) % 26);
        ASSERT_EQ(dosWrite(1, chunk.data(), uint16_t(chunk.size())).ax, chunk.size());
        written.append(chunk.begin(), chunk.end());
        ASSERT_LT(t.m.console.output.size(), 2 * kConsoleKeptBytes);
    }
    const std::string& kept = t.m.console.output;
    ASSERT_GE(kept.size(), kConsoleKeptBytes);
    EXPECT_EQ(kept, written.substr(written.size() - kept.size()));
}

// ---------------------------------------------------------------- programs that are no files

TEST(dos_limits, execOfAPipeOrAFolderIsFileNotFound) {
    struct Case {
        const char* name;
        bool pipe;         // else a folder
        mode_t mode;
    } cases[] = {
        {"PIPE.COM", true, 0644},
        {"PIPE.EXE", true, 0644},
        {"RUNPIPE", true, 0755},   // a pipe with a run bit, as a host program would have
        {"PIPE.BAT", true, 0644},
        {"FOLDER.COM", false, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir drive;
        std::string path = drive.file(c.name);
        ASSERT_EQ(c.pipe ? mkfifo(path.c_str(), c.mode) : mkdir(path.c_str(), c.mode), 0);
        chmod(path.c_str(), c.mode);
        MachineSettings s;
        s.drives = {{'C', drive.path()}};
        ActiveMachine t(s);
        t.m.dos.currentPsp = kProgramPsp;
        DosResult r = finishes([&] { return dosExec(std::string("C:\\") + c.name, ""); }, "the exec");
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dosError::fileNotFound);
    }
}
