// The DOS kernel's console, memory arena, vectors, date and time, program
// execution and termination, the critical-error and Ctrl-C paths, and the
// INT 21h entry of the x86 core. Files and drives are in dos_files.cpp,
// dos_names.cpp and dos_find.cpp.
// Allocates nothing of its own: the arena lives in machine memory.
#include "platform/dos_services.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint16_t OWNER_FREE = 0;
constexpr uint16_t OWNER_DOS = 8;
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 16;     // 256 bytes
constexpr uint16_t ROOT_PSP_PARAGRAPHS = 16 + 16;   // the shell's prefix and a little room
constexpr char MASTER_ENVIRONMENT[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0";
constexpr char ARENA_DESTROYED_MESSAGE[] = "\r\nMemory allocation error: memory control blocks destroyed\r\nSystem halted\r\n";

// ---------------------------------------------------------------- the arena

struct McbView {
    uint16_t segment;   // the block's own paragraph
    uint8_t kind;
    uint16_t owner;
    uint16_t paragraphs;
};

uint16_t arenaTop(const Machine& m) { return uint16_t(m.settings.memoryKb * 64u); }

McbView readMcb(Machine& m, uint16_t segment) {
    uint32_t a = linearAddress(segment, 0);
    return {segment, m.read8(a + mcb::kind), m.read16(a + mcb::owner), m.read16(a + mcb::paragraphs)};
}

void writeMcb(Machine& m, uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs) {
    uint32_t a = linearAddress(segment, 0);
    m.write8(a + mcb::kind, kind);
    m.write16(a + mcb::owner, owner);
    m.write16(a + mcb::paragraphs, paragraphs);
}

void setMcbName(Machine& m, uint16_t segment, std::string_view name) {
    uint8_t* p = m.at(segment, mcb::name);
    std::memset(p, 0, 8);
    std::memcpy(p, name.data(), std::min<std::size_t>(8, name.size()));
}

// Walks the chain; false when it is broken (a block that is neither 'M'
// nor 'Z', or one that runs past the top of memory). Each block lies past
// the one before and below the top, so no chain a program writes, however
// crafted, makes the walk go round.
template <typename Visit>
bool walkArena(Machine& m, Visit visit) {
    uint16_t seg = kFirstMcbSegment;
    uint16_t top = arenaTop(m);
    for (;;) {
        McbView b = readMcb(m, seg);
        if (b.kind != 'M' && b.kind != 'Z') return false;
        if (uint32_t(seg) + 1 + b.paragraphs > top) return false;
        if (!visit(b)) return true;
        if (b.kind == 'Z') return true;
        seg = uint16_t(seg + 1 + b.paragraphs);
    }
}

// Joins each free block with the free blocks that follow it; false when
// the chain is broken. Each block joined is checked as the walk checks
// it, so the joined block, too, ends below the top.
bool mergeFreeBlocks(Machine& m) {
    uint32_t top = arenaTop(m);
    bool intact = true;
    bool walked = walkArena(m, [&](McbView b) {
        if (b.owner != OWNER_FREE) return true;
        McbView cur = b;
        while (cur.kind == 'M') {
            uint32_t nextSegment = uint32_t(cur.segment) + 1 + cur.paragraphs;
            McbView next = readMcb(m, uint16_t(nextSegment));
            if ((next.kind != 'M' && next.kind != 'Z') || nextSegment + 1 + next.paragraphs > top) {
                intact = false;
                return false;
            }
            if (next.owner != OWNER_FREE) break;
            cur.paragraphs = uint16_t(cur.paragraphs + 1 + next.paragraphs);
            cur.kind = next.kind;
            writeMcb(m, cur.segment, cur.kind, OWNER_FREE, cur.paragraphs);
        }
        return true;
    });
    return walked && intact;
}

// Finds the block whose memory starts at segment: 0, or 9 when there is
// none, 7 when the chain breaks before it.
uint16_t findBlock(Machine& m, uint16_t segment, McbView& found) {
    bool hit = false;
    bool intact = walkArena(m, [&](McbView b) {
        if (uint16_t(b.segment + 1) == segment) {
            found = b;
            hit = true;
            return false;
        }
        return true;
    });
    if (hit) return 0;
    return intact ? dosError::invalidBlock : dosError::arenaDestroyed;
}

uint16_t largestFree(Machine& m) {
    uint16_t best = 0;
    walkArena(m, [&](McbView b) {
        if (b.owner == OWNER_FREE) best = std::max(best, b.paragraphs);
        return true;
    });
    return best;
}

// 58h's strategies: which free block a request takes. First and best fit
// take the low end of the block, last fit its high end.
namespace strategy {
constexpr uint8_t firstFit = 0;
constexpr uint8_t bestFit = 1;
constexpr uint8_t lastFit = 2;
constexpr uint8_t fitBits = 0x03;
constexpr uint8_t highMemoryBits = 0xC0;   // upper memory first or only: there is none, so low memory serves
}  // namespace strategy

// Takes a free block that fits, by the strategy, and splits off the rest.
DosResult allocateFor(Machine& m, uint16_t paragraphs, uint16_t owner, uint8_t fit = strategy::firstFit) {
    if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
    McbView chosen{};
    bool found = false;
    bool intact = walkArena(m, [&](McbView b) {
        if (b.owner != OWNER_FREE || b.paragraphs < paragraphs) return true;
        if (!found || fit == strategy::lastFit || (fit == strategy::bestFit && b.paragraphs < chosen.paragraphs))
            chosen = b;
        found = true;
        return fit != strategy::firstFit;
    });
    if (!intact) return {true, dosError::arenaDestroyed};
    if (!found) return {true, dosError::insufficientMemory, largestFree(m)};
    if (fit == strategy::lastFit && chosen.paragraphs > paragraphs) {
        // The free part stays below, under the block's own header.
        uint16_t low = uint16_t(chosen.paragraphs - paragraphs - 1);
        uint16_t high = uint16_t(chosen.segment + 1 + low);
        writeMcb(m, high, chosen.kind, owner, paragraphs);
        writeMcb(m, chosen.segment, 'M', OWNER_FREE, low);
        setMcbName(m, high, "");
        return {false, uint16_t(high + 1)};
    }
    if (chosen.paragraphs > paragraphs) {
        uint16_t rest = uint16_t(chosen.segment + 1 + paragraphs);
        writeMcb(m, rest, chosen.kind, OWNER_FREE, uint16_t(chosen.paragraphs - paragraphs - 1));
        writeMcb(m, chosen.segment, 'M', owner, paragraphs);
    } else {
        writeMcb(m, chosen.segment, chosen.kind, owner, chosen.paragraphs);
    }
    setMcbName(m, chosen.segment, "");
    return {false, uint16_t(chosen.segment + 1)};
}

// False when the chain is broken.
bool freeBlocksOwnedBy(Machine& m, uint16_t owner) {
    bool intact = walkArena(m, [&](McbView b) {
        if (b.owner == owner) writeMcb(m, b.segment, b.kind, OWNER_FREE, b.paragraphs);
        return true;
    });
    return mergeFreeBlocks(m) && intact;
}

// DOS cannot go on without its memory chain: it says so, and the machine
// halts, as DOS does.
[[noreturn]] void haltOnDestroyedArena() {
    for (const char* c = ARENA_DESTROYED_MESSAGE; *c; ++c) consoleWrite(uint8_t(*c));
    throw MachineHalted("the memory control blocks are destroyed; the machine has halted");
}

// ---------------------------------------------------------------- programs

void writeFar(Machine& m, uint32_t linear, FarPtr p) {
    m.write16(linear, p.offset);
    m.write16(linear + 2, p.segment);
}

FarPtr readFar(Machine& m, uint32_t linear) { return {m.read16(linear + 2), m.read16(linear)}; }

// Builds a program's prefix at segment psp with a block ending at top.
void buildPsp(Machine& m, uint16_t pspSeg, uint16_t top, uint16_t environment, std::string_view tail) {
    uint32_t a = linearAddress(pspSeg, 0);
    std::memset(m.at(a), 0, psp::size);
    m.write8(a + psp::int20, 0xCD);
    m.write8(a + psp::int20 + 1, 0x20);
    m.write16(a + psp::memoryTop, top);
    writeFar(m, a + psp::terminateVector, m.vector(0x22));
    writeFar(m, a + psp::breakVector, m.vector(0x23));
    writeFar(m, a + psp::criticalVector, m.vector(0x24));
    m.write16(a + psp::parentPsp, m.dos.currentPsp);
    // The standard devices are inherited; file handles are not, in this DOS.
    for (int h = 0; h < kMaxHandles; ++h) m.write8(a + psp::handleTable + h, h < kFirstFileHandle ? uint8_t(h) : 0xFF);
    m.write16(a + psp::environment, environment);
    m.write16(a + psp::handleCount, kMaxHandles);
    writeFar(m, a + psp::handlePointer, {pspSeg, psp::handleTable});
    m.write8(a + psp::dosCall, 0xCD);
    m.write8(a + psp::dosCall + 1, 0x21);
    m.write8(a + psp::dosCall + 2, 0xCB);
    std::memset(m.at(a + psp::fcb1 + 1), ' ', 11);
    std::memset(m.at(a + psp::fcb2 + 1), ' ', 11);
    std::size_t n = std::min<std::size_t>(tail.size(), 126);
    m.write8(a + psp::tailLength, uint8_t(n));
    std::memcpy(m.at(a + psp::tail), tail.data(), n);
    m.write8(a + psp::tail + uint32_t(n), 0x0D);
}

// The two FCBs of a new prefix: those exec was handed, or, as the command
// interpreter makes them, the first two words of the tail parsed as names.
void fillPspFcbs(Machine& m, uint16_t pspSeg, std::string_view tail, const std::array<FarPtr, 2>& given) {
    constexpr std::size_t FCB_BYTES = 12;   // the drive, the name and the extension of each
    if (!given[0].isNull()) {
        for (std::size_t i = 0; i < FCB_BYTES; ++i) {
            m.write8(linearAddress(pspSeg, uint16_t(psp::fcb1 + i)), m.read8(given[0].linear() + i));
            m.write8(linearAddress(pspSeg, uint16_t(psp::fcb2 + i)), m.read8(given[1].linear() + i));
        }
        return;
    }
    const uint8_t* text = reinterpret_cast<const uint8_t*>(tail.data());
    FcbParse first = dosParseFcbName(text, tail.size(), m.at(pspSeg, psp::fcb1), fcbParse::skipSeparator);
    dosParseFcbName(text + first.consumed, tail.size() - first.consumed, m.at(pspSeg, psp::fcb2),
                    fcbParse::skipSeparator);
}

// A copy of the parent's environment for the child, with the program's
// full name after it, as DOS 3 and later give it.
DosResult buildEnvironment(Machine& m, uint16_t parentEnv, std::string_view programPath) {
    DosResult r = allocateFor(m, ENVIRONMENT_PARAGRAPHS, OWNER_DOS);
    if (r.carry) return r;
    uint8_t* dst = m.at(r.ax, 0);
    std::size_t capacity = ENVIRONMENT_PARAGRAPHS * 16u;
    std::memset(dst, 0, capacity);
    std::size_t used = 0;
    if (parentEnv) {
        const uint8_t* src = m.at(parentEnv, 0);
        while (used + 1 < capacity && !(src[used] == 0 && src[used + 1] == 0)) ++used;
        std::memcpy(dst, src, used);
    }
    used += 2;   // the two zero bytes that end the strings
    if (used + 2 + programPath.size() + 1 <= capacity) {
        dst[used] = 1;
        dst[used + 1] = 0;
        std::memcpy(dst + used + 2, programPath.data(), programPath.size());
    }
    return r;
}

void restoreVectorsFromPsp(Machine& m, uint16_t pspSeg) {
    uint32_t a = linearAddress(pspSeg, 0);
    m.setVector(0x22, readFar(m, a + psp::terminateVector));
    m.setVector(0x23, readFar(m, a + psp::breakVector));
    m.setVector(0x24, readFar(m, a + psp::criticalVector));
}

// Runs a built-in program in a fresh prefix, as DOS runs a .COM file:
// the program gets the largest free block and shrinks it if it wants.
DosResult runNative(const NativeProgram& program, const ResolvedPath& path, std::string_view tail) {
    ProgramRun run;
    uint16_t error = createProgramPrefix(path.dosPath, program.name, tail,
                                         uint16_t(psp::size / 16 + program.imageParagraphs), run);
    if (error) return {true, error};
    beginProgram(run);
    ProgramExit exit{0, 0};
    try {
        exit.code = uint8_t(program.entry(tail));
    } catch (const ProgramExit& e) {
        exit = e;
    } catch (...) {
        // The session is being torn down: leave the machine as it stands.
        abandonProgram(run);
        throw;
    }
    endProgram(run, exit);
    return {};
}

}  // namespace

// ---------------------------------------------------------------- kernel set-up

void initDosKernel(Machine& m) {
    uint16_t top = arenaTop(m);
    writeMcb(m, kFirstMcbSegment, 'Z', OWNER_FREE, uint16_t(top - kFirstMcbSegment - 1));

    DosResult env = allocateFor(m, ENVIRONMENT_PARAGRAPHS, OWNER_DOS);
    m.dos.environment = env.ax;
    std::memcpy(m.at(env.ax, 0), MASTER_ENVIRONMENT, sizeof MASTER_ENVIRONMENT);
    setMcbName(m, uint16_t(env.ax - 1), "SD");

    // The shell's prefix: the parent of the first program.
    DosResult root = allocateFor(m, ROOT_PSP_PARAGRAPHS, OWNER_DOS);
    m.dos.currentPsp = 0;
    buildPsp(m, root.ax, uint16_t(root.ax + ROOT_PSP_PARAGRAPHS), env.ax, "");
    writeMcb(m, uint16_t(root.ax - 1), 'M', root.ax, ROOT_PSP_PARAGRAPHS);
    setMcbName(m, uint16_t(root.ax - 1), "COMMAND");
    m.dos.currentPsp = root.ax;
    m.write16(linearAddress(root.ax, psp::parentPsp), root.ax);
    m.dos.dta = m.at(root.ax, psp::tailLength);

    if (m.settings.residentKb > 0) {
        uint16_t paragraphs = uint16_t(std::min<uint32_t>(m.settings.residentKb * 64u, 0xFFFF));
        DosResult tsr = allocateFor(m, paragraphs, OWNER_DOS);
        if (!tsr.carry) setMcbName(m, uint16_t(tsr.ax - 1), "RESIDENT");
    }
    initDrives(m);
    initStandardHandles(m);
    initDosTables(m);
}

// ---------------------------------------------------------------- a program's run

uint16_t createProgramPrefix(std::string_view dosPath, std::string_view name83, std::string_view tail,
                             uint16_t minParagraphs, ProgramRun& run, uint16_t maxParagraphs) {
    Machine& m = machine();
    // What exec's parameter block asked for goes with this child alone.
    uint16_t givenEnv = std::exchange(m.dos.execEnvironment, uint16_t(0));
    std::array<FarPtr, 2> givenFcbs = std::exchange(m.dos.execFcbs, {});
    uint16_t parentPsp = m.dos.currentPsp;
    uint16_t parentEnv = parentPsp ? m.read16(linearAddress(parentPsp, psp::environment)) : m.dos.environment;
    DosResult env = buildEnvironment(m, givenEnv ? givenEnv : parentEnv, dosPath);
    if (env.carry) return env.ax;
    uint16_t size = largestFree(m);
    if (size < minParagraphs) {
        dosFree(env.ax);
        return dosError::insufficientMemory;
    }
    size = std::min(size, std::max(maxParagraphs, minParagraphs));
    DosResult block = allocateFor(m, size, 0xFFFF);
    uint16_t pspSeg = block.ax;
    // Both blocks belong to the new program, so they go when it ends.
    writeMcb(m, uint16_t(pspSeg - 1), readMcb(m, uint16_t(pspSeg - 1)).kind, pspSeg, size);
    McbView envBlock = readMcb(m, uint16_t(env.ax - 1));
    writeMcb(m, envBlock.segment, envBlock.kind, pspSeg, envBlock.paragraphs);
    std::string shortName(name83);
    setMcbName(m, uint16_t(pspSeg - 1), shortName.substr(0, shortName.find('.')));
    buildPsp(m, pspSeg, uint16_t(pspSeg + size), env.ax, tail);
    fillPspFcbs(m, pspSeg, tail, givenFcbs);
    run.psp = pspSeg;
    run.paragraphs = size;
    run.parentPsp = parentPsp;
    return 0;
}

// What an ending program leaves: nothing, or, when it stays resident, the
// start of its block and its files; the vectors it hooked lead into what
// it kept. False when the memory chain was found destroyed.
static bool releaseProgram(Machine& m, uint16_t prefix, uint16_t paragraphs, const ProgramExit& exit) {
    if (exit.type == kResidentExit) {
        uint16_t keep = std::max(exit.residentParagraphs, kLeastResidentParagraphs);
        if (keep >= paragraphs) return true;
        DosResult r = dosResizeBlock(prefix, keep);
        return !(r.carry && r.ax == dosError::arenaDestroyed);
    }
    closeFilesOwnedBy(m, prefix);
    return freeBlocksOwnedBy(m, prefix);
}

// The children a program loaded with 4B01h and never started (or that
// never ended) go with it: no code is left to hand the CPU back to.
static void forgetLoadedRuns(Machine& m) {
    std::erase_if(m.dos.loadedRuns, [&](const LoadedRun& l) { return l.execDepth > m.dos.execDepth; });
}

void beginProgram(ProgramRun& run) {
    Machine& m = machine();
    saveStandardHandles(m, run.parentStandard);
    run.parentPsp = m.dos.currentPsp;
    run.parentDta = m.dos.dta;
    m.dos.currentPsp = run.psp;
    m.dos.dta = m.at(run.psp, psp::tailLength);
    ++m.dos.execDepth;
    m.polls.seenEmpty = 0;
}

void endProgram(ProgramRun& run, ProgramExit exit) {
    Machine& m = machine();
    if (m.printer.device) m.printer.device->programEnded(m.dos.execDepth);
    --m.dos.execDepth;
    restoreVectorsFromPsp(m, run.psp);
    restoreStandardHandles(m, run.parentStandard);
    bool freed = releaseProgram(m, run.psp, run.paragraphs, exit);
    m.dos.currentPsp = run.parentPsp;
    m.dos.dta = run.parentDta;
    m.dos.returnCode = exit.code;
    m.dos.terminationType = exit.type;
    forgetLoadedRuns(m);
    // The parent cannot run on a broken chain. The first program's end is
    // the session's own, and nothing runs after it.
    if (!freed && m.dos.execDepth > 0) haltOnDestroyedArena();
}

void abandonProgram(ProgramRun& run) {
    dropStandardHandles(run.parentStandard);
    --machine().dos.execDepth;
    forgetLoadedRuns(machine());
}

bool endLoadedProgram(const ProgramExit& exit, CpuRegisters& regs) {
    Machine& m = machine();
    uint16_t child = m.dos.currentPsp;
    auto loaded = std::find_if(m.dos.loadedRuns.begin(), m.dos.loadedRuns.end(),
                               [&](const LoadedRun& l) { return l.psp == child; });
    if (loaded == m.dos.loadedRuns.end()) return false;
    uint32_t prefix = linearAddress(child, 0);
    uint16_t parent = m.read16(prefix + psp::parentPsp);
    FarPtr frame = readFar(m, linearAddress(parent, psp::callerStack));
    // A parent that never called DOS from the CPU has no stack to go on on.
    if (frame.isNull()) return false;
    LoadedRun run = *loaded;
    m.dos.loadedRuns.erase(loaded);
    FarPtr resume = readFar(m, prefix + psp::terminateVector);
    restoreVectorsFromPsp(m, child);
    bool freed = releaseProgram(m, child, run.paragraphs, exit);
    m.dos.currentPsp = parent;
    m.dos.dta = run.parentDta;
    m.dos.returnCode = exit.code;
    m.dos.terminationType = exit.type;
    if (!freed) haltOnDestroyedArena();
    // The parent's frame is an IRET frame (IP, CS, flags): it returns to
    // the terminate address with the flags of its last call.
    writeFar(m, frame.linear(), resume);
    regs.ss = frame.segment;
    regs.sp = frame.offset;
    return true;
}

// ---------------------------------------------------------------- console

void consoleWrite(uint8_t code) {
    Machine& m = machine();
    constexpr uint8_t TAB = 0x09;
    constexpr uint8_t TAB_STOP = 8;
    std::string& kept = m.console.output;
    if (kept.size() >= 2 * kConsoleKeptBytes) kept.erase(0, kept.size() - kConsoleKeptBytes);
    kept.push_back(char(code));
    if (code == 0x07) {
        ++m.console.bellCount;
        if (m.console.ringBell) m.console.ringBell(m);
    }
    if (m.settings.mirrorConsole) {
        std::string utf8;
        appendCp437AsUtf8(utf8, code, true);
        if (::write(STDOUT_FILENO, utf8.data(), utf8.size()) < 0) {
            // The host's output is gone (a closed pipe); the console goes on.
        }
    }
    if (code != TAB) {
        videoTeletype(code);
        return;
    }
    // The console's tab stops are every eighth column: blanks up to the next.
    uint8_t column = videoGetCursor(m.bios8(bda::activePage)).column;
    for (int i = column % TAB_STOP; i < TAB_STOP; ++i) videoTeletype(' ');
}

void dosPrintString(const char* text) {
    Machine& m = machine();
    checkCtrlC(m);
    // A string without its "$" stops at 64 KiB, the most a segment holds.
    std::size_t n = 0;
    while (n < 0xFFFF && text[n] != '$') ++n;
    dosWrite(1, text, uint16_t(n));
}

void dosWriteChar(uint8_t code) {
    Machine& m = machine();
    checkCtrlC(m);
    dosWrite(1, &code, 1);
}

DosVersion dosGetVersion() {
    Machine& m = machine();
    return {m.settings.dosMajor, m.settings.dosMinor};
}

// ---------------------------------------------------------------- memory

// Only the program's own requests follow its strategy; exec places
// programs and their environments first fit, whatever the strategy.
DosResult dosAllocate(uint16_t paragraphs) {
    Machine& m = machine();
    return allocateFor(m, paragraphs, m.dos.currentPsp, uint8_t(m.dos.allocationStrategy & strategy::fitBits));
}

DosResult dosFree(uint16_t segment) {
    Machine& m = machine();
    McbView b{};
    if (uint16_t error = findBlock(m, segment, b)) return {true, error};
    if (b.owner == OWNER_FREE) return {true, dosError::invalidBlock};
    writeMcb(m, b.segment, b.kind, OWNER_FREE, b.paragraphs);
    return {};
}

DosResult dosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    Machine& m = machine();
    McbView b{};
    if (uint16_t error = findBlock(m, segment, b)) return {true, error};
    if (b.owner == OWNER_FREE) return {true, dosError::invalidBlock};
    if (paragraphs <= b.paragraphs) {
        if (paragraphs < b.paragraphs) {
            uint16_t rest = uint16_t(b.segment + 1 + paragraphs);
            writeMcb(m, rest, b.kind, OWNER_FREE, uint16_t(b.paragraphs - paragraphs - 1));
            writeMcb(m, b.segment, 'M', b.owner, paragraphs);
            if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
        }
        return {};
    }
    // Growing: only into the free blocks right after this one.
    if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
    uint32_t available = b.paragraphs;
    uint8_t lastKind = b.kind;
    if (b.kind == 'M') {
        McbView next = readMcb(m, uint16_t(b.segment + 1 + b.paragraphs));
        if (next.owner == OWNER_FREE) {
            available += 1u + next.paragraphs;
            lastKind = next.kind;
        }
    }
    if (available < paragraphs) return {true, dosError::insufficientMemory, uint16_t(available)};
    if (available > paragraphs + 0u) {
        uint16_t rest = uint16_t(b.segment + 1 + paragraphs);
        writeMcb(m, rest, lastKind, OWNER_FREE, uint16_t(available - paragraphs - 1));
        writeMcb(m, b.segment, 'M', b.owner, paragraphs);
    } else {
        writeMcb(m, b.segment, lastKind, b.owner, paragraphs);
    }
    return {};
}

uint16_t dosGetPsp() { return machine().dos.currentPsp; }

// ---------------------------------------------------------------- vectors, DTA

FarPtr dosGetVector(uint8_t n) { return machine().vector(n); }

void dosSetVector(uint8_t n, FarPtr handler) { machine().setVector(n, handler); }

void dosSetDta(uint8_t* buffer) { machine().dos.dta = buffer; }

uint8_t* dosGetDta() { return machine().dos.dta; }

// ---------------------------------------------------------------- date and time

namespace {

constexpr int64_t HUNDREDTHS_PER_DAY = int64_t(86400) * 100;
constexpr int FIRST_SETTABLE_YEAR = 1980;
constexpr int LAST_SETTABLE_YEAR = 2099;

// DOS's clock in hundredths from midnight of the session's first day: the
// machine's own, moved by whatever 2Bh and 2Dh set since.
int64_t dosClock(Machine& m) { return int64_t(m.dosHundredths()) + m.dos.clockShiftHundredths; }

std::chrono::sys_days firstDay(const Machine& m) {
    using namespace std::chrono;
    return sys_days{year_month_day{year{m.startDate.year}, month{unsigned(m.startDate.month)},
                                   day{unsigned(m.startDate.day)}}};
}

// The whole days since the first day, and the hundredths into the last.
struct ClockSplit {
    int64_t days;
    int64_t inDay;
};
ClockSplit splitClock(int64_t hundredths) {
    int64_t days = hundredths / HUNDREDTHS_PER_DAY;
    if (hundredths % HUNDREDTHS_PER_DAY < 0) --days;
    return {days, hundredths - days * HUNDREDTHS_PER_DAY};
}

}  // namespace

DosDate dosGetDate() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosDate);
    std::chrono::sys_days today = firstDay(m) + std::chrono::days{splitClock(dosClock(m)).days};
    std::chrono::year_month_day t{today};
    uint8_t weekday = uint8_t(std::chrono::weekday{today}.c_encoding());   // 0 = Sunday
    return {uint16_t(int(t.year())), uint8_t(unsigned(t.month())), uint8_t(unsigned(t.day())), weekday};
}

DosTime dosGetTime() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosTime);
    uint64_t hundredths = uint64_t(splitClock(dosClock(m)).inDay);
    return {uint8_t(hundredths / 360000), uint8_t(hundredths / 6000 % 60), uint8_t(hundredths / 100 % 60),
            uint8_t(hundredths % 100)};
}

bool dosSetDate(uint16_t year, uint8_t month, uint8_t day) {
    using namespace std::chrono;
    Machine& m = machine();
    year_month_day wanted{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (year < FIRST_SETTABLE_YEAR || year > LAST_SETTABLE_YEAR || !wanted.ok()) return false;
    ClockSplit now = splitClock(dosClock(m));
    int64_t days = (sys_days{wanted} - firstDay(m)).count();
    m.dos.clockShiftHundredths += (days - now.days) * HUNDREDTHS_PER_DAY;
    return true;
}

bool dosSetTime(const DosTime& t) {
    Machine& m = machine();
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) return false;
    ClockSplit now = splitClock(dosClock(m));
    int64_t wanted = ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    m.dos.clockShiftHundredths += wanted - now.inDay;
    return true;
}

// ---------------------------------------------------------------- flags and names

bool dosGetBreakFlag() { return machine().dos.breakChecking; }
void dosSetBreakFlag(bool on) { machine().dos.breakChecking = on; }
bool dosGetVerifyFlag() { return machine().dos.verifyWrites; }
void dosSetVerifyFlag(bool on) { machine().dos.verifyWrites = on; }

DosResult dosTrueName(std::string_view name, std::string& out) {
    ResolvedPath p = resolveDosPath(name, PathUse::newFile);
    if (p.error) return {true, p.error};
    out = p.dosPath;
    return {};
}

// ---------------------------------------------------------------- programs

namespace {

constexpr std::string_view BUILTIN_COMMAND_INTERPRETER = "Z:\\COMMAND.COM";

// "COMMAND.COM" as the last part of a program name, on any drive or path.
bool namesCommandInterpreter(std::string_view program) {
    std::size_t cut = program.find_last_of(":\\");
    std::string_view name = cut == std::string_view::npos ? program : program.substr(cut + 1);
    constexpr std::string_view WANTED = "COMMAND.COM";
    if (name.size() != WANTED.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (char(std::toupper(uint8_t(name[i]))) != WANTED[i]) return false;
    return true;
}

}  // namespace

DosResult dosExec(std::string_view program, std::string_view commandTail) {
    Machine& m = machine();
    m.dos.execFoundDamagedExe = false;
    ResolvedPath path = resolveDosPath(program, PathUse::existingFile);
    // Programs name the interpreter by the path of the DOS they were made
    // for ("C:\COMMAND.COM"); where that drive has none, the built-in one
    // stands in, so they work on any mapping of the drives.
    bool missing = path.error == dosError::fileNotFound || path.error == dosError::pathNotFound ||
                   (!path.error && !path.exists);
    if (missing && namesCommandInterpreter(program))
        path = resolveDosPath(BUILTIN_COMMAND_INTERPRETER, PathUse::existingFile);
    if (path.error) return {true, path.error};
    if (!path.exists || path.isDirectory) return {true, dosError::fileNotFound};
    bool builtin = m.dos.drives[path.drive].virtualPrograms;
    // Only a regular file is a program: opening a pipe would wait for a
    // writer that never comes, a device would read without end.
    struct stat st;
    if (!builtin && (stat(path.hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        return {true, dosError::fileNotFound};
    if (m.dos.execDepth >= kMaxExecLevels) return {true, dosError::insufficientMemory};
    if (builtin) {
        const NativeProgram* native = findNativeProgram(path.dosName);
        if (!native) return {true, dosError::fileNotFound};
        return runNative(*native, path, commandTail);
    }
    if (!m.runners.programs) return {true, dosError::invalidFormat};
    uint8_t code = 0;
    uint16_t error = 0;
    // A guest program's end sets how it ended (a break, resident); a host
    // program ends normally or not at all.
    m.dos.terminationType = 0;
    if (!m.runners.programs(path, commandTail, &code, &error)) {
        m.dos.execFoundDamagedExe = error == dosError::invalidFormat && isDamagedExe(path.hostPath);
        return {true, error};
    }
    m.dos.returnCode = code;
    return {};
}

bool dosExecRefusedDamagedExe() { return machine().dos.execFoundDamagedExe; }

void dosTerminate(uint8_t code) { throw ProgramExit{code, 0}; }

uint16_t dosGetReturnCode() {
    Machine& m = machine();
    uint16_t r = uint16_t(m.dos.returnCode | (m.dos.terminationType << 8));
    // DOS hands the code out once.
    m.dos.returnCode = 0;
    m.dos.terminationType = 0;
    return r;
}

// ---------------------------------------------------------------- critical errors, Ctrl-C

void raiseCriticalError(uint8_t drive, bool writing, uint16_t deviceError) {
    Machine& m = machine();
    if (m.dos.inCriticalError) return;   // DOS calls made by the handler itself do not nest
    CpuRegisters regs;
    // AH: bit 7 clear (a disk error), bit 0 a write, bits 3..5 fail, retry
    // and ignore allowed; AL the drive; DI the error code.
    regs.ax = uint16_t(((writing ? 0x01 : 0x00) | 0x38) << 8 | drive);
    regs.di = deviceError;
    m.dos.inCriticalError = true;
    struct Clear {
        Machine& m;
        ~Clear() { m.dos.inCriticalError = false; }
    } clear{m};
    if (!invokeVector(0x24, regs)) return;
    if (regs.al() == 2) throw ProgramExit{1, 2};   // abort
}

namespace {

std::string readAsciiz(Machine& m, uint16_t segment, uint16_t offset) {
    std::string s;
    for (uint32_t i = 0; i < 128; ++i) {
        uint8_t c = m.read8(linearAddress(segment, uint16_t(offset + i)));
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

// Writes a string and its 0 at segment:offset, the offset wrapping in the segment.
void writeAsciiz(Machine& m, uint16_t segment, uint16_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) m.write8(linearAddress(segment, uint16_t(offset + i)), uint8_t(text[i]));
    m.write8(linearAddress(segment, uint16_t(offset + text.size())), 0);
}

// A failure is also what 59h reports next.
void setResult(CpuRegisters& r, const DosResult& d) {
    r.carry = d.carry;
    r.ax = d.ax;
    if (d.carry) machine().dos.lastError = d.ax;
}

void failWith(CpuRegisters& r, uint16_t error) { setResult(r, {true, error}); }

// ---- the kernel's own tables in kDosDataSegment

namespace dosData {
constexpr uint16_t criticalErrorFlag = 0x01;   // byte, just before InDOS as DOS keeps it
constexpr uint16_t inDosFlag = 0x02;        // byte: 0, as every guest instruction runs outside DOS
constexpr uint16_t mediaByte = 0x03;        // byte: F8h, a fixed disk (1Bh, 1Ch)
constexpr uint16_t dbcsTable = 0x04;        // word 0: no double-byte lead bytes (63h)
constexpr uint16_t firstMcb = 0x1E;         // word: the list of lists' field before its start
constexpr uint16_t listOfLists = 0x20;      // what 52h hands out in ES:BX
// The country's tables, each a length word and its bytes (65h AL 02h..06h).
constexpr uint16_t caseMapRoutine = 0x60;   // far routine: AL 80h..FFh upper-cased through upperTable (38h)
constexpr uint16_t upperTable = 0x70;       // 128: characters 80h..FFh upper-cased
constexpr uint16_t fileUpperTable = 0x100;  // 128: the same for file names
constexpr uint16_t fileCharTable = 0x190;   // what a file name may hold and what ends it
constexpr uint16_t collatingTable = 0x1B0;  // 256: each character's place in sorting
constexpr uint16_t driveParameterBlocks = 0x300;   // one of dpb::size for each drive letter (1Fh, 32h)
constexpr uint16_t end = 0x300 + 26 * 0x21;
}  // namespace dosData
static_assert(dosData::end <= uint32_t(kFirstMcbSegment - kDosDataSegment) * 16 - 0x1000,
              "the kernel's tables stay below the scratch stack under the arena");

// The fields of the list of lists that programs read, from its start.
namespace lol {
constexpr uint16_t driveParameterBlocks = 0x00;   // far pointer; FFFF:FFFF, none kept
constexpr uint16_t systemFileTables = 0x04;       // far pointer; FFFF:FFFF, none kept
constexpr uint16_t clockDevice = 0x08;
constexpr uint16_t consoleDevice = 0x0C;
constexpr uint16_t largestSector = 0x10;          // word
constexpr uint16_t diskBuffers = 0x12;
constexpr uint16_t currentDirectories = 0x16;
constexpr uint16_t fcbTables = 0x1A;
constexpr uint16_t blockDevices = 0x20;           // byte: drives there are
constexpr uint16_t lastDrive = 0x21;              // byte: letters there are
constexpr uint16_t nulDevice = 0x22;              // the NUL device's header, the head of the device chain
}  // namespace lol

namespace deviceHeader {
constexpr uint16_t next = 0x00;                   // far pointer; FFFF:FFFF ends the chain
constexpr uint16_t attributes = 0x04;             // word
constexpr uint16_t name = 0x0A;                   // 8 bytes
constexpr uint16_t NUL_ATTRIBUTES = 0x8004;       // a character device, the NUL one
}  // namespace deviceHeader

constexpr FarPtr NO_TABLE = {0xFFFF, 0xFFFF};
constexpr uint8_t FIXED_DISK_MEDIA = 0xF8;

void writeFarAt(Machine& m, uint16_t offset, FarPtr p) {
    m.write16(linearAddress(kDosDataSegment, offset), p.offset);
    m.write16(linearAddress(kDosDataSegment, uint16_t(offset + 2)), p.segment);
}

// 38h's country information: the United States, as DOS has it without COUNTRY=.
namespace country {
constexpr uint16_t code = 1;
constexpr std::size_t size = 0x22;
constexpr uint16_t dateFormat = 0x00;      // word: 0 month-day-year
constexpr uint16_t currency = 0x02;        // 5 bytes
constexpr uint16_t thousands = 0x07;       // 2 bytes each: a character and 0
constexpr uint16_t decimal = 0x09;
constexpr uint16_t dateSeparator = 0x0B;
constexpr uint16_t timeSeparator = 0x0D;
constexpr uint16_t currencyFormat = 0x0F;  // byte: 0 the symbol before the sum
constexpr uint16_t currencyDigits = 0x10;  // byte
constexpr uint16_t timeFormat = 0x11;      // byte: 0 twelve hours
constexpr uint16_t caseMap = 0x12;         // far pointer to the upper-casing routine
constexpr uint16_t listSeparator = 0x16;
}  // namespace country

std::array<uint8_t, country::size> countryInfo() {
    std::array<uint8_t, country::size> c{};
    c[country::currency] = '$';
    c[country::thousands] = ',';
    c[country::decimal] = '.';
    c[country::dateSeparator] = '-';
    c[country::timeSeparator] = ':';
    c[country::currencyDigits] = 2;
    put16(&c[country::caseMap], dosData::caseMapRoutine);
    put16(&c[country::caseMap + 2], kDosDataSegment);
    c[country::listSeparator] = ',';
    return c;
}

void writeCountryInfo(Machine& m, uint16_t segment, uint16_t offset) {
    std::array<uint8_t, country::size> c = countryInfo();
    for (std::size_t i = 0; i < c.size(); ++i) m.write8(linearAddress(segment, uint16_t(offset + i)), c[i]);
}

// 65h: the extended country information. AL 01h: ES:DI gets at most CX
// bytes of the general information (its ID, its length, the country, the
// code page, then what 38h gives); AL 07h: ES:DI the ID and a far pointer
// to the double-byte lead table (empty); AL 20h..22h upper-case DL, the
// CX bytes at DS:DX, the string at DS:DX; AL 23h: DL a yes (AX 1), a no
// (AX 0) or neither (2). AL 02h, 04h, 05h, 06h: ES:DI the ID and a far
// pointer to the upper-case, file-name upper-case, file-name character or
// collating table.
namespace extendedCountry {
constexpr uint8_t generalId = 0x01;
constexpr uint16_t codePage = 437;
constexpr std::size_t headerBytes = 7;    // ID, length word, country word, code page word
constexpr uint16_t leastBuffer = 5;
}  // namespace extendedCountry

// Code page 437's characters 80h..FFh upper-cased, as DOS's United States
// table has them: an accented small letter whose capital the page lacks
// becomes the plain capital.
constexpr uint8_t UPPER_HIGH[128] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,   // 80h
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,   // 90h
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,   // A0h
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,   // B0h
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,   // C0h
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,   // D0h
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,   // E0h
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,   // F0h
};

// Upper case as the country's table has it: the letters, then UPPER_HIGH.
uint8_t countryUpper(uint8_t c) {
    if (c >= 0x80) return UPPER_HIGH[c - 0x80];
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

// Sorting order: small letters with their capitals, accented letters with
// their plain ones, the currency signs with "$", "ß" with "S".
constexpr uint8_t COLLATING[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,   // 00h
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,   // 10h
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,   // 20h
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,   // 30h
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,   // 40h
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,   // 50h
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,   // 60h
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,   // 70h
    0x43, 0x55, 0x45, 0x41, 0x41, 0x41, 0x41, 0x43, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x41, 0x41,   // 80h
    0x45, 0x41, 0x41, 0x4F, 0x4F, 0x4F, 0x55, 0x55, 0x59, 0x4F, 0x55, 0x24, 0x24, 0x24, 0x24, 0x24,   // 90h
    0x41, 0x49, 0x4F, 0x55, 0x4E, 0x4E, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,   // A0h
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,   // B0h
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,   // C0h
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,   // D0h
    0xE0, 0x53, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,   // E0h
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,   // F0h
};

// What a file name may hold (its bytes after the length word): a byte
// DOS always sets to 1, the range of characters allowed (00h..FFh), a
// 0, the range excluded (00h..20h), a byte DOS always sets to 2, then the
// characters that end a name, counted.
constexpr uint8_t FILE_CHARACTERS[] = {
    0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, 14,
    '.', '"', '/', '\\', '[', ']', ':', '|', '<', '>', '+', '=', ';', ',',
};
static_assert(sizeof FILE_CHARACTERS == 0x16);

// 38h's case-map routine, called far with the character in AL:
//   cmp al, 80h / jb done / push ds / push bx / push cs / pop ds /
//   mov bx, upperTable + 2 - 80h / xlat / pop bx / pop ds / done: retf
constexpr uint16_t CASE_MAP_BASE = uint16_t(dosData::upperTable + 2 - 0x80);
constexpr uint8_t CASE_MAP_ROUTINE[] = {
    0x3C, 0x80, 0x72, 0x0A, 0x1E, 0x53, 0x0E, 0x1F,
    0xBB, uint8_t(CASE_MAP_BASE), uint8_t(CASE_MAP_BASE >> 8), 0xD7, 0x5B, 0x1F, 0xCB,
};
static_assert(sizeof CASE_MAP_ROUTINE <= dosData::upperTable - dosData::caseMapRoutine);

// 65h AL 02h, 04h, 05h, 06h, 07h: the info ID, then the table's far pointer.
struct CountryTable {
    uint8_t id;
    uint16_t offset;
};
constexpr CountryTable COUNTRY_TABLES[] = {
    {0x02, dosData::upperTable},
    {0x04, dosData::fileUpperTable},
    {0x05, dosData::fileCharTable},
    {0x06, dosData::collatingTable},
    {0x07, dosData::dbcsTable},
};

void writeCountryTables(Machine& m) {
    auto table = [&](uint16_t offset, std::span<const uint8_t> bytes) {
        m.write16(linearAddress(kDosDataSegment, offset), uint16_t(bytes.size()));
        std::memcpy(m.at(kDosDataSegment, uint16_t(offset + 2)), bytes.data(), bytes.size());
    };
    std::memcpy(m.at(kDosDataSegment, dosData::caseMapRoutine), CASE_MAP_ROUTINE, sizeof CASE_MAP_ROUTINE);
    table(dosData::upperTable, UPPER_HIGH);
    table(dosData::fileUpperTable, UPPER_HIGH);
    table(dosData::fileCharTable, FILE_CHARACTERS);
    table(dosData::collatingTable, COLLATING);
}

void answerUnknownSubfunction(Machine& m, CpuRegisters& r, const char* what);

void extendedCountryInfo(Machine& m, CpuRegisters& r) {
    auto at = [&](uint16_t segment, uint16_t offset, std::size_t i) { return linearAddress(segment, uint16_t(offset + i)); };
    switch (r.al()) {
    case 0x01: {
        if (r.cx < extendedCountry::leastBuffer) {
            failWith(r, dosError::invalidFunction);
            break;
        }
        std::array<uint8_t, extendedCountry::headerBytes + country::size> info{};
        info[0] = extendedCountry::generalId;
        put16(&info[1], uint16_t(info.size() - 3));
        put16(&info[3], country::code);
        put16(&info[5], extendedCountry::codePage);
        std::array<uint8_t, country::size> c = countryInfo();
        std::copy(c.begin(), c.end(), info.begin() + extendedCountry::headerBytes);
        uint16_t n = uint16_t(std::min<std::size_t>(r.cx, info.size()));
        for (uint16_t i = 0; i < n; ++i) m.write8(at(r.es, r.di, i), info[i]);
        r.carry = false;
        r.cx = n;
        break;
    }
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
        for (const CountryTable& t : COUNTRY_TABLES) {
            if (t.id != r.al()) continue;
            m.write8(at(r.es, r.di, 0), t.id);
            m.write16(at(r.es, r.di, 1), t.offset);
            m.write16(at(r.es, r.di, 3), kDosDataSegment);
        }
        r.carry = false;
        r.cx = 5;
        break;
    case 0x20: r.dx = uint16_t((r.dx & 0xFF00) | countryUpper(uint8_t(r.dx))); r.carry = false; break;
    case 0x21:
        for (uint16_t i = 0; i < r.cx; ++i) m.write8(at(r.ds, r.dx, i), countryUpper(m.read8(at(r.ds, r.dx, i))));
        r.carry = false;
        break;
    case 0x22:
        for (uint32_t i = 0; i < 0x10000 && m.read8(at(r.ds, r.dx, i)) != 0; ++i)
            m.write8(at(r.ds, r.dx, i), countryUpper(m.read8(at(r.ds, r.dx, i))));
        r.carry = false;
        break;
    case 0x23: {
        uint8_t c = countryUpper(uint8_t(r.dx));
        r.ax = c == 'Y' ? 1 : c == 'N' ? 0 : 2;
        r.carry = false;
        break;
    }
    default: answerUnknownSubfunction(m, r, "extended country information"); break;
    }
}

// 59h: what kind of error the last one was, what to do about it, and where.
struct ErrorClass {
    uint16_t error;
    uint8_t errorClass;   // 1 out of resource, 3 authorization, 5 internal, 7 application, 8 not found,
                          // 9 bad format, 12 already exists, 13 unknown
    uint8_t action;       // 3 ask the user, 4 abort, 5 abort at once
    uint8_t locus;        // 1 unknown, 2 block device, 5 memory
};
constexpr ErrorClass ERROR_CLASSES[] = {
    {dosError::invalidFunction, 7, 4, 1},    {dosError::fileNotFound, 8, 3, 2},
    {dosError::pathNotFound, 8, 3, 2},       {dosError::tooManyOpenFiles, 1, 4, 1},
    {dosError::accessDenied, 3, 3, 2},       {dosError::invalidHandle, 7, 4, 1},
    {dosError::arenaDestroyed, 5, 5, 5},     {dosError::insufficientMemory, 1, 4, 5},
    {dosError::invalidBlock, 7, 4, 5},       {dosError::invalidFormat, 9, 3, 1},
    {dosError::invalidAccess, 7, 4, 1},      {dosError::invalidDrive, 8, 3, 2},
    {dosError::currentDirectory, 3, 3, 2},   {dosError::notSameDevice, 13, 3, 2},
    {dosError::noMoreFiles, 8, 3, 2},        {dosError::writeProtected, 11, 3, 2},
    {dosError::diskFull, 1, 4, 2},           {dosError::fileExists, 12, 3, 2},
    {dosError::failOnCritical, 13, 4, 1},
};
constexpr ErrorClass UNCLASSED_ERROR = {0, 13, 4, 1};

const ErrorClass& classOf(uint16_t error) {
    for (const ErrorClass& c : ERROR_CLASSES)
        if (c.error == error) return c;
    return UNCLASSED_ERROR;
}

// ---- drive parameter blocks

// A drive's parameter block as DOS 4 and later lay it out. The host's
// folder has no sectors: the figures are those 36h gives (512-byte
// sectors, its clusters), laid out as a FAT16 disk of that size would be.
namespace dpb {
constexpr uint16_t drive = 0x00;               // byte: 0 = A
constexpr uint16_t unit = 0x01;                // byte: the unit within its driver (the drive here)
constexpr uint16_t bytesPerSector = 0x02;      // word
constexpr uint16_t highestSector = 0x04;       // byte: sectors a cluster less 1
constexpr uint16_t clusterShift = 0x05;        // byte: clusters to sectors as a shift
constexpr uint16_t reservedSectors = 0x06;     // word
constexpr uint16_t fatCount = 0x08;            // byte
constexpr uint16_t rootEntries = 0x09;         // word
constexpr uint16_t firstDataSector = 0x0B;     // word
constexpr uint16_t highestCluster = 0x0D;      // word: the clusters plus 1
constexpr uint16_t sectorsPerFat = 0x0F;       // word
constexpr uint16_t firstRootSector = 0x11;     // word
constexpr uint16_t driver = 0x13;              // far pointer to the device header
constexpr uint16_t media = 0x17;               // byte: F8h a fixed disk
constexpr uint16_t notAccessed = 0x18;         // byte: 0 accessed, FFh not yet
constexpr uint16_t next = 0x19;                // far pointer; FFFF:FFFF ends the chain
constexpr uint16_t freeSearch = 0x1D;          // word: where a search for a free cluster starts
constexpr uint16_t freeClusters = 0x1F;        // word: FFFFh not known
constexpr uint16_t size = 0x21;
constexpr uint16_t RESERVED = 1, FATS = 2, ROOT_ENTRIES = 512, DIRECTORY_ENTRY_BYTES = 32;
}  // namespace dpb
static_assert(dosData::end == dosData::driveParameterBlocks + 26 * dpb::size);

uint16_t dpbOffset(int drive) { return uint16_t(dosData::driveParameterBlocks + drive * dpb::size); }

// Fills drive's block (0 = A) from what 36h would answer; false for a drive not mapped.
bool fillDriveParameterBlock(Machine& m, int drive, FarPtr next) {
    DiskSpace d = diskSpaceOf(m, drive);
    if (!d.valid) return false;
    uint32_t a = linearAddress(kDosDataSegment, dpbOffset(drive));
    uint16_t sectorBytes = d.bytesPerSector;
    uint16_t fatBytes = uint16_t(std::min<uint32_t>((d.totalClusters + 2u) * 2u, 0xFFFF));
    uint16_t fatSectors = uint16_t((fatBytes + sectorBytes - 1) / sectorBytes);
    uint16_t rootSectors = uint16_t(dpb::ROOT_ENTRIES * dpb::DIRECTORY_ENTRY_BYTES / sectorBytes);
    uint16_t firstRoot = uint16_t(dpb::RESERVED + dpb::FATS * fatSectors);
    uint8_t shift = 0;
    while ((1u << shift) < d.sectorsPerCluster) ++shift;
    std::memset(m.at(a), 0, dpb::size);
    m.write8(a + dpb::drive, uint8_t(drive));
    m.write8(a + dpb::unit, uint8_t(drive));
    m.write16(a + dpb::bytesPerSector, sectorBytes);
    m.write8(a + dpb::highestSector, uint8_t(d.sectorsPerCluster - 1));
    m.write8(a + dpb::clusterShift, shift);
    m.write16(a + dpb::reservedSectors, dpb::RESERVED);
    m.write8(a + dpb::fatCount, dpb::FATS);
    m.write16(a + dpb::rootEntries, dpb::ROOT_ENTRIES);
    m.write16(a + dpb::firstDataSector, uint16_t(firstRoot + rootSectors));
    m.write16(a + dpb::highestCluster, uint16_t(d.totalClusters + 1));
    m.write16(a + dpb::sectorsPerFat, fatSectors);
    m.write16(a + dpb::firstRootSector, firstRoot);
    writeFar(m, a + dpb::driver, {kDosDataSegment, uint16_t(dosData::listOfLists + lol::nulDevice)});
    m.write8(a + dpb::media, FIXED_DISK_MEDIA);
    writeFar(m, a + dpb::next, next);
    m.write16(a + dpb::freeSearch, 0xFFFF);
    m.write16(a + dpb::freeClusters, d.freeClusters);
    return true;
}

// The blocks of the mapped drives, chained in drive order, the list of
// lists pointing at the first, as DOS has them after its start.
void buildDriveParameterBlocks(Machine& m) {
    FarPtr next = NO_TABLE;
    for (int drive = int(m.dos.drives.size()) - 1; drive >= 0; --drive)
        if (fillDriveParameterBlock(m, drive, next)) next = {kDosDataSegment, dpbOffset(drive)};
    writeFarAt(m, uint16_t(dosData::listOfLists + lol::driveParameterBlocks), next);
}

// 1Fh (the current drive) and 32h (DL the drive, 0 the current): AL 0 and
// DS:BX the drive's block, its figures taken afresh; AL FFh for a drive
// that is not mapped.
void driveParameterBlock(Machine& m, CpuRegisters& r, uint8_t dl) {
    int drive = dl == 0 ? m.dos.currentDrive : dl - 1;
    uint32_t a = linearAddress(kDosDataSegment, dpbOffset(std::clamp(drive, 0, 25)));
    FarPtr next = readFar(m, a + dpb::next);
    if (drive < 0 || drive >= int(m.dos.drives.size()) || !fillDriveParameterBlock(m, drive, next.isNull() ? NO_TABLE : next)) {
        r.setAl(0xFF);
        return;
    }
    r.setAl(0);
    r.ds = kDosDataSegment;
    r.bx = dpbOffset(drive);
}

// ---- calls this DOS lacks

// How DOS answers a call it does not have: a function number past its own
// gets AL = 0 with the flags as they were; a function it has, asked for a
// subfunction it lacks, sets carry with error 1.
enum class Lacking : uint8_t { alZero, invalidFunction };

struct LackingFunction {
    uint8_t first, last;   // the range of AH
    Lacking answer;
    const char* what;
};
constexpr LackingFunction LACKING_FUNCTIONS[] = {
    {0x5C, 0x5F, Lacking::invalidFunction, "file sharing and the network"},
    {0x69, 0x69, Lacking::invalidFunction, "disk serial numbers"},
};

const char* answerText(Lacking a) {
    switch (a) {
    case Lacking::alZero: return "AL = 0";
    case Lacking::invalidFunction: return "carry with error 1";
    }
    return "";
}

// Tells the session's standard error, once for each function (and
// subfunction, when it has them), so that a missing service is seen.
void reportLacking(Machine& m, uint8_t ah, int al, Lacking answer, const char* what) {
    uint32_t key = uint32_t(ah) << 8 | (al >= 0 ? 0x10000u | uint32_t(al) : 0u);
    if (std::find(m.dos.reportedCalls.begin(), m.dos.reportedCalls.end(), key) != m.dos.reportedCalls.end()) return;
    m.dos.reportedCalls.push_back(key);
    char sub[16] = "";
    if (al >= 0) std::snprintf(sub, sizeof sub, " AL=%02Xh", al);
    std::fprintf(stderr, "zbmenu: the program called INT 21h AH=%02Xh%s (%s), which this DOS does not offer; it answered %s\n",
                 ah, sub, what, answerText(answer));
}

void answerLacking(Machine& m, CpuRegisters& r, int al, Lacking answer, const char* what) {
    reportLacking(m, r.ah(), al, answer, what);
    switch (answer) {
    case Lacking::alZero: r.setAl(0); break;
    case Lacking::invalidFunction: failWith(r, dosError::invalidFunction); break;
    }
}

void answerUnknownFunction(Machine& m, CpuRegisters& r) {
    for (const LackingFunction& f : LACKING_FUNCTIONS)
        if (r.ah() >= f.first && r.ah() <= f.last) return answerLacking(m, r, -1, f.answer, f.what);
    answerLacking(m, r, -1, Lacking::alZero, "no DOS function");
}

void answerUnknownSubfunction(Machine& m, CpuRegisters& r, const char* what) {
    answerLacking(m, r, r.al(), Lacking::invalidFunction, what);
}

// ---- the groups of functions with subfunctions

// 33h: AL 0 get the BREAK flag in DL, 1 set it from DL, 2 set it and give
// the old one, 5 the boot drive in DL (1 = A), 6 the true version (BL
// major, BH minor, DL revision, DH flags). Any other: AL = FFh.
void breakAndVersion(Machine& m, CpuRegisters& r) {
    constexpr uint8_t BOOT_DRIVE_C = 3;
    switch (r.al()) {
    case 0x00: r.dx = uint16_t((r.dx & 0xFF00) | (dosGetBreakFlag() ? 1 : 0)); break;
    case 0x01: dosSetBreakFlag((r.dx & 0xFF) != 0); break;
    case 0x02: {
        bool old = m.dos.breakChecking;
        m.dos.breakChecking = (r.dx & 0xFF) != 0;
        r.dx = uint16_t((r.dx & 0xFF00) | (old ? 1 : 0));
        break;
    }
    case 0x05: r.dx = uint16_t((r.dx & 0xFF00) | BOOT_DRIVE_C); break;
    case 0x06: {
        DosVersion v = dosGetVersion();
        r.bx = uint16_t(v.minor << 8 | v.major);
        r.dx = 0;
        break;
    }
    default: r.setAl(0xFF); break;
    }
}

// 44h: AL 0 device information of BX in DX, 1 set it from DX, 6 input and
// 7 output status of BX in AL (FFh ready), 8 drive BL removable (AX 0) or
// fixed (1), 9 drive BL remote (DX bit 12), 0Ah handle BX remote (DX bit
// 15), 0Eh/0Fh the drive's other letters (AL 0: none).
void deviceControl(Machine& m, CpuRegisters& r) {
    constexpr uint16_t FIXED = 1;
    auto driveOk = [&](uint8_t bl) {
        int drive = bl == 0 ? m.dos.currentDrive : bl - 1;
        return drive >= 0 && drive < 26 && !m.dos.drives[drive].hostRoot.empty();
    };
    switch (r.al()) {
    case 0x00: {
        DosResult d = dosGetDeviceInfo(r.bx);
        setResult(r, d);
        if (!d.carry) r.dx = d.ax;
        break;
    }
    case 0x01: {
        DosResult d = dosSetDeviceInfo(r.bx, r.dx);
        if (d.carry) setResult(r, d);
        else r.carry = false;
        break;
    }
    case 0x06:
    case 0x07: {
        DosResult d = dosHandleReady(r.bx, r.al() == 0x06);
        if (d.carry) setResult(r, d);
        else {
            r.carry = false;
            r.setAl(uint8_t(d.ax));
        }
        break;
    }
    case 0x08:
        if (!driveOk(r.bl())) failWith(r, dosError::invalidDrive);
        else setResult(r, {false, FIXED});
        break;
    case 0x09:
        if (!driveOk(r.bl())) failWith(r, dosError::invalidDrive);
        else {
            r.carry = false;
            r.dx = 0;
        }
        break;
    case 0x0A: {
        DosResult d = dosGetDeviceInfo(r.bx);
        if (d.carry) setResult(r, d);
        else {
            r.carry = false;
            r.dx = 0;
        }
        break;
    }
    case 0x0E:
    case 0x0F:
        if (!driveOk(r.bl())) failWith(r, dosError::invalidDrive);
        else {
            r.carry = false;
            r.setAl(0);
        }
        break;
    default: answerUnknownSubfunction(m, r, "device control"); break;
    }
}

// 58h: AL 0 the strategy in AX, 1 set it from BL (0 first, 1 best, 2 last
// fit; 40h..42h, 80h..82h as the same, there being no upper memory), 2 the
// upper memory link in AL (0), 3 set it from BX (0 only: there is none).
void allocationStrategy(Machine& m, CpuRegisters& r) {
    switch (r.al()) {
    case 0x00: setResult(r, {false, m.dos.allocationStrategy}); break;
    case 0x01: {
        uint8_t fit = uint8_t(r.bx) & strategy::fitBits;
        bool known = fit <= strategy::lastFit && (uint8_t(r.bx) & ~(strategy::fitBits | strategy::highMemoryBits)) == 0 &&
                     (r.bx >> 8) == 0;
        if (!known) {
            failWith(r, dosError::invalidFunction);
            break;
        }
        m.dos.allocationStrategy = uint8_t(r.bx);
        r.carry = false;
        break;
    }
    case 0x02:
        r.carry = false;
        r.setAl(0);
        break;
    case 0x03:
        if (r.bx == 0) r.carry = false;
        else failWith(r, dosError::invalidFunction);
        break;
    default: answerUnknownSubfunction(m, r, "allocation strategy"); break;
    }
}

// 6Ch: BL the open mode, DL what to do (low nibble when the file exists: 0
// fail, 1 open, 2 replace; high nibble when it does not: 0 fail, 1
// create), CX the attributes, DS:SI the name -> AX handle, CX 1 opened,
// 2 created, 3 replaced.
void extendedOpen(Machine&, CpuRegisters& r, const std::string& name) {
    constexpr uint8_t OPEN = 1, REPLACE = 2, CREATE = 1;
    constexpr uint16_t OPENED = 1, CREATED = 2, REPLACED = 3;
    uint8_t ifExists = r.dx & 0x0F, ifMissing = (r.dx >> 4) & 0x0F;
    DosResult attributes = dosGetAttributes(name);
    bool exists = !attributes.carry && !(attributes.ax & dosAttr::directory);
    DosResult d;
    uint16_t taken = 0;
    if (exists && ifExists == OPEN) {
        d = dosOpen(name, uint8_t(r.bx));
        taken = OPENED;
    } else if (exists && ifExists == REPLACE) {
        d = dosCreate(name, uint8_t(r.cx));
        taken = REPLACED;
    } else if (!exists && ifMissing == CREATE) {
        d = dosCreateNew(name, uint8_t(r.cx));
        taken = CREATED;
    } else {
        d = {true, exists ? dosError::fileExists : dosError::fileNotFound};
    }
    setResult(r, d);
    if (!d.carry) r.cx = taken;
}

}  // namespace

// ---------------------------------------------------------------- the vectors' own services

void dosDefaultBreakHandler(CpuRegisters&) { throw ProgramExit{0, 1}; }
void dosDefaultCriticalHandler(CpuRegisters& regs) { regs.setAl(3); }
void dosTerminateInterrupt(CpuRegisters&) { throw ProgramExit{0, 0}; }

// 27h: CS the prefix, DX the bytes from its start that stay.
void dosResidentInterrupt(CpuRegisters& regs) { dosStayResident(0, uint16_t((uint32_t(regs.dx) + 15) / 16)); }

void dosStayResident(uint8_t code, uint16_t paragraphs) { throw ProgramExit{code, kResidentExit, paragraphs}; }

void initDosTables(Machine& m) {
    auto at = [&](uint16_t offset) { return linearAddress(kDosDataSegment, offset); };
    writeCountryTables(m);
    m.write8(at(dosData::mediaByte), FIXED_DISK_MEDIA);
    m.write16(at(dosData::firstMcb), kFirstMcbSegment);
    uint16_t list = dosData::listOfLists;
    for (uint16_t field : {lol::driveParameterBlocks, lol::systemFileTables, lol::clockDevice, lol::consoleDevice,
                           lol::diskBuffers, lol::currentDirectories, lol::fcbTables})
        writeFarAt(m, uint16_t(list + field), NO_TABLE);
    m.write16(at(uint16_t(list + lol::largestSector)), 512);
    uint8_t drives = 0;
    for (const DriveState& d : m.dos.drives) drives = uint8_t(drives + (d.hostRoot.empty() ? 0 : 1));
    m.write8(at(uint16_t(list + lol::blockDevices)), drives);
    m.write8(at(uint16_t(list + lol::lastDrive)), 26);
    buildDriveParameterBlocks(m);
    uint16_t nul = uint16_t(list + lol::nulDevice);
    writeFarAt(m, uint16_t(nul + deviceHeader::next), NO_TABLE);
    m.write16(at(uint16_t(nul + deviceHeader::attributes)), deviceHeader::NUL_ATTRIBUTES);
    std::memcpy(m.at(at(uint16_t(nul + deviceHeader::name))), "NUL     ", 8);
}

// ---------------------------------------------------------------- INT 21h

void dosInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    struct CallUnderWay {
        Machine& m;
        const CpuRegisters* outer;
        ~CallUnderWay() { m.dos.callRegisters = outer; }
    } underWay{m, std::exchange(m.dos.callRegisters, &r)};
    // DOS keeps the caller's stack in its prefix at every call, where a
    // child that ends finds its parent's.
    if ((r.ss || r.sp) && m.dos.currentPsp) writeFar(m, linearAddress(m.dos.currentPsp, psp::callerStack), {r.ss, r.sp});
    // With BREAK ON, DOS looks for Ctrl-C at every call but direct console I/O.
    if (m.dos.breakChecking && r.ah() != 0x06 && r.ah() != 0x07) checkCtrlC(m);
    switch (r.ah()) {
    case 0x00: dosTerminate(0);   // terminate: as 4C00h
    case 0x01: r.setAl(dosReadCharEcho()); break;   // -> AL the character, echoed
    case 0x02: dosWriteChar(uint8_t(r.dx)); r.setAl(uint8_t(r.dx)); break;   // DL the character
    case 0x03: {   // -> AL a character from AUX, where nothing is attached
        uint8_t c = 0;
        dosRead(3, &c, 1);
        r.setAl(c);
        break;
    }
    case 0x04: { uint8_t c = uint8_t(r.dx); dosWrite(3, &c, 1); break; }   // DL to AUX
    case 0x05: { uint8_t c = uint8_t(r.dx); dosWrite(4, &c, 1); break; }   // DL to PRN
    case 0x06: {   // DL FFh: input, ZF clear with AL the character, ZF set with AL 0 when none; else DL out
        if (uint8_t(r.dx) != 0xFF) {
            dosDirectOutput(uint8_t(r.dx));
            r.setAl(uint8_t(r.dx));
            break;
        }
        uint8_t c = 0;
        r.zero = !dosDirectInput(&c);
        r.setAl(c);
        break;
    }
    case 0x07: r.setAl(dosReadCharSilent(false)); break;   // -> AL, no echo, no Ctrl-C
    case 0x08: r.setAl(dosReadCharSilent(true)); break;    // -> AL, no echo
    case 0x09: {   // DS:DX the text, ended by "$"
        std::string text;
        for (uint32_t i = 0; i < 0x10000; ++i) {
            char c = char(m.read8(linearAddress(r.ds, uint16_t(r.dx + i))));
            text.push_back(c);
            if (c == '$') break;
        }
        if (text.empty() || text.back() != '$') text.push_back('$');
        dosPrintString(text.c_str());
        r.setAl('$');
        break;
    }
    case 0x0A: dosBufferedInput(m.at(r.ds, r.dx)); break;   // DS:DX the buffer
    case 0x0B: r.setAl(dosInputStatus() ? 0xFF : 0x00); break;   // -> AL FFh when a character waits
    case 0x0C: {   // the keys typed ahead dropped, then AL's function (01h, 06h, 07h, 08h, 0Ah)
        dosFlushInput();
        uint8_t then = r.al();
        if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
            r.setAh(then);
            dosInterrupt(r);
            r.setAh(0x0C);
        } else {
            r.setAl(0);
        }
        break;
    }
    case 0x0D: break;   // disk reset: the host writes through
    case 0x0E: r.setAl(dosSelectDisk(uint8_t(r.dx))); break;   // DL the drive (0 = A) -> AL the letters
    case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x27: case 0x28:
        dosFcbInterrupt(r);   // DS:DX the FCB -> AL 0, or the call's failure
        break;
    case 0x19: r.setAl(dosGetCurrentDrive()); break;
    case 0x1A: dosSetDta(m.at(r.ds, r.dx)); break;
    case 0x1B:
    case 0x1C: {   // 1Ch: DL the drive (0 current) -> AL sectors a cluster (FFh no drive), CX bytes a
                   // sector, DX clusters, DS:BX the media byte
        DiskSpace d = dosGetFreeSpace(r.ah() == 0x1B ? 0 : uint8_t(r.dx));
        if (!d.valid) {
            r.setAl(0xFF);
            break;
        }
        r.setAl(uint8_t(d.sectorsPerCluster));
        r.cx = d.bytesPerSector;
        r.dx = d.totalClusters;
        r.ds = kDosDataSegment;
        r.bx = dosData::mediaByte;
        break;
    }
    case 0x1F: driveParameterBlock(m, r, 0); break;   // -> AL 0 and DS:BX the current drive's block, FFh none
    case 0x25: dosSetVector(r.al(), {r.ds, r.dx}); break;   // AL the vector, DS:DX the handler
    case 0x29: {   // DS:SI the text, ES:DI the FCB, AL the flags -> AL 0, 1 wildcards, FFh bad drive; SI past the name
        constexpr std::size_t TEXT_BYTES = 128, FCB_NAME_BYTES = 12;
        uint8_t text[TEXT_BYTES], fcb[FCB_NAME_BYTES];
        for (std::size_t i = 0; i < TEXT_BYTES; ++i) text[i] = m.read8(linearAddress(r.ds, uint16_t(r.si + i)));
        for (std::size_t i = 0; i < FCB_NAME_BYTES; ++i) fcb[i] = m.read8(linearAddress(r.es, uint16_t(r.di + i)));
        FcbParse p = dosParseFcbName(text, TEXT_BYTES, fcb, r.al());
        for (std::size_t i = 0; i < FCB_NAME_BYTES; ++i) m.write8(linearAddress(r.es, uint16_t(r.di + i)), fcb[i]);
        r.si = uint16_t(r.si + p.consumed);
        r.setAl(p.result);
        break;
    }
    case 0x2A: {   // -> CX year, DH month, DL day, AL weekday (0 Sunday)
        DosDate d = dosGetDate();
        r.cx = d.year;
        r.dx = uint16_t(d.month << 8 | d.day);
        r.setAl(d.weekday);
        break;
    }
    case 0x2B: r.setAl(dosSetDate(r.cx, uint8_t(r.dx >> 8), uint8_t(r.dx)) ? 0x00 : 0xFF); break;
    case 0x2C: {   // -> CH hour, CL minute, DH second, DL hundredths
        DosTime t = dosGetTime();
        r.cx = uint16_t(t.hour << 8 | t.minute);
        r.dx = uint16_t(t.second << 8 | t.hundredths);
        break;
    }
    case 0x2D: {   // CH hour, CL minute, DH second, DL hundredths -> AL 0, FFh when out of range
        DosTime t{uint8_t(r.cx >> 8), uint8_t(r.cx), uint8_t(r.dx >> 8), uint8_t(r.dx)};
        r.setAl(dosSetTime(t) ? 0x00 : 0xFF);
        break;
    }
    case 0x2E: dosSetVerifyFlag(r.al() != 0); break;   // AL the verify flag
    case 0x2F: {   // -> ES:BX the DTA
        uint32_t linear = uint32_t(m.dos.dta - m.memory);
        r.es = uint16_t(linear >> 4);
        r.bx = uint16_t(linear & 0xF);
        break;
    }
    case 0x30: {   // -> AL major, AH minor, BH OEM, BL:CX serial
        DosVersion v = dosGetVersion();
        r.ax = uint16_t(v.minor << 8 | v.major);
        r.bx = 0;
        r.cx = 0;
        break;
    }
    case 0x31: dosStayResident(r.al(), r.dx);   // AL the code, DX the paragraphs kept
    case 0x32: driveParameterBlock(m, r, uint8_t(r.dx)); break;   // DL the drive (0 current), as 1Fh
    case 0x33: breakAndVersion(m, r); break;
    case 0x34:   // -> ES:BX the InDOS flag
        r.es = kDosDataSegment;
        r.bx = dosData::inDosFlag;
        break;
    case 0x35: {   // AL the vector -> ES:BX the handler
        FarPtr p = dosGetVector(r.al());
        r.es = p.segment;
        r.bx = p.offset;
        break;
    }
    case 0x36: {   // DL the drive (0 current) -> AX sectors a cluster (FFFFh no drive), BX free clusters,
                   // CX bytes a sector, DX clusters
        DiskSpace d = dosGetFreeSpace(uint8_t(r.dx));
        if (!d.valid) {
            r.ax = 0xFFFF;
            break;
        }
        r.ax = d.sectorsPerCluster;
        r.bx = d.freeClusters;
        r.cx = d.bytesPerSector;
        r.dx = d.totalClusters;
        break;
    }
    case 0x37:   // AL 0 -> DL the switch character; 1 set it (taken and not kept, as DOS 5 on); 2, 3 -> DL FFh
        switch (r.al()) {
        case 0x00: r.dx = uint16_t((r.dx & 0xFF00) | '/'); r.setAl(0); break;
        case 0x01: r.setAl(0); break;
        case 0x02:
        case 0x03: r.dx = uint16_t(r.dx | 0x00FF); r.setAl(0); break;
        default: r.setAl(0xFF); break;
        }
        break;
    case 0x38:   // DS:DX the 34-byte buffer, AL 0 -> BX the country code; DX FFFFh sets the country (AL, or BX)
        if (r.dx == 0xFFFF) {
            uint16_t wanted = r.al() == 0xFF ? r.bx : r.al();
            if (wanted == country::code || wanted == 0) setResult(r, {false, 0});
            else failWith(r, dosError::fileNotFound);
            break;
        }
        if (r.al() != 0 && r.al() != country::code && !(r.al() == 0xFF && r.bx == country::code)) {
            failWith(r, dosError::fileNotFound);
            break;
        }
        writeCountryInfo(m, r.ds, r.dx);
        r.carry = false;
        r.bx = country::code;
        r.setAl(uint8_t(country::code));
        break;
    case 0x39: setResult(r, dosMakeDir(readAsciiz(m, r.ds, r.dx))); break;     // DS:DX the folder
    case 0x3A: setResult(r, dosRemoveDir(readAsciiz(m, r.ds, r.dx))); break;   // DS:DX the folder
    case 0x3B: setResult(r, dosChangeDir(readAsciiz(m, r.ds, r.dx))); break;
    case 0x3C: setResult(r, dosCreate(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); break;
    case 0x3D: setResult(r, dosOpen(readAsciiz(m, r.ds, r.dx), r.al() & 0x03)); break;
    case 0x3E: setResult(r, dosClose(r.bx)); break;
    case 0x3F: setResult(r, dosRead(r.bx, m.at(r.ds, r.dx), r.cx)); break;
    case 0x40: setResult(r, dosWrite(r.bx, m.at(r.ds, r.dx), r.cx)); break;
    case 0x41: setResult(r, dosDelete(readAsciiz(m, r.ds, r.dx))); break;
    case 0x42: {
        DosResult d = dosSeek(r.bx, r.al(), int32_t(uint32_t(r.cx) << 16 | r.dx));
        setResult(r, d);
        if (!d.carry) r.dx = d.dx;
        break;
    }
    case 0x43: {
        std::string name = readAsciiz(m, r.ds, r.dx);
        if (r.al() == 0) {
            DosResult d = dosGetAttributes(name);
            setResult(r, d);
            if (!d.carry) r.cx = d.ax;
        } else if (r.al() == 1) {
            setResult(r, dosSetAttributes(name, uint8_t(r.cx)));
        } else {
            answerUnknownSubfunction(m, r, "file attributes");
        }
        break;
    }
    case 0x44: deviceControl(m, r); break;
    case 0x45: setResult(r, dosDuplicateHandle(r.bx)); break;   // BX the handle -> AX the new one
    case 0x46: {   // BX the handle, CX the handle made its second
        DosResult d = dosForceDuplicate(r.bx, r.cx);
        if (d.carry) setResult(r, d);
        else r.carry = false;
        break;
    }
    case 0x47: {
        char path[64];
        DosResult d = dosGetCurrentDir(uint8_t(r.dx), path);
        setResult(r, d);
        if (!d.carry) std::memcpy(m.at(r.ds, r.si), path, std::strlen(path) + 1);
        break;
    }
    case 0x48: {
        DosResult d = dosAllocate(r.bx);
        setResult(r, d);
        if (d.carry) r.bx = d.bx;
        break;
    }
    case 0x49: setResult(r, dosFree(r.es)); break;
    case 0x4A: {
        DosResult d = dosResizeBlock(r.es, r.bx);
        setResult(r, d);
        if (d.carry) r.bx = d.bx;
        break;
    }
    case 0x4B: {   // AL 0 load and run, 3 load an overlay; DS:DX the name, ES:BX the parameter block
        // The name ends at its zero, or at a blank: what follows a file
        // name can be no part of it, so a command line handed over whole
        // still names its program.
        std::string name = readAsciiz(m, r.ds, r.dx);
        name = name.substr(0, name.find_first_of(" \t"));
        uint32_t block = linearAddress(r.es, r.bx);
        if (r.al() == 0x03) {
            // The block: the segment to load at, the relocation factor.
            setResult(r, dosLoadOverlay(name, m.read16(block), m.read16(block + 2)));
            break;
        }
        if (r.al() != 0x00 && r.al() != 0x01) {
            answerUnknownSubfunction(m, r, "exec");
            break;
        }
        // The block: environment segment (0: a copy of the parent's), the
        // command tail's far pointer, the two FCBs' far pointers.
        FarPtr tailPtr{m.read16(block + 4), m.read16(block + 2)};
        uint8_t length = std::min<uint8_t>(m.read8(tailPtr.linear()), 126);
        std::string tail;
        for (uint8_t i = 0; i < length; ++i) tail.push_back(char(m.read8(tailPtr.linear() + 1 + i)));
        m.dos.execEnvironment = m.read16(block);
        m.dos.execFcbs = {FarPtr{m.read16(block + 8), m.read16(block + 6)},
                          FarPtr{m.read16(block + 12), m.read16(block + 10)}};
        // What the block asked goes with this exec alone, whether a child took it or not.
        struct Forget {
            Machine& m;
            ~Forget() {
                m.dos.execEnvironment = 0;
                m.dos.execFcbs = {};
            }
        } forget{m};
        if (r.al() == 0x00) {
            setResult(r, dosExec(name, tail));
            break;
        }
        // 4B01h: the block's SS:SP (at 0Eh) and CS:IP (at 12h) are the child's.
        LoadedProgram loaded;
        DosResult d = dosLoadProgram(name, tail, loaded);
        setResult(r, d);
        if (d.carry) break;
        m.write16(block + 0x0E, loaded.stack.offset);
        m.write16(block + 0x10, loaded.stack.segment);
        m.write16(block + 0x12, loaded.entry.offset);
        m.write16(block + 0x14, loaded.entry.segment);
        // The child ends by returning from this call, unless its caller
        // points its terminate address elsewhere.
        if (r.ss || r.sp)
            writeFar(m, linearAddress(loaded.psp, psp::terminateVector), readFar(m, linearAddress(r.ss, r.sp)));
        break;
    }
    case 0x4C: dosTerminate(r.al());
    case 0x4D: r.ax = dosGetReturnCode(); break;
    case 0x4E: setResult(r, dosFindFirst(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); break;
    case 0x4F: setResult(r, dosFindNext()); break;
    case 0x50: m.dos.currentPsp = r.bx; break;   // BX the prefix that runs from now on
    case 0x51:
    case 0x62: r.bx = dosGetPsp(); break;
    case 0x52:   // -> ES:BX the list of lists, the first MCB's segment at ES:BX-2
        r.es = kDosDataSegment;
        r.bx = dosData::listOfLists;
        break;
    case 0x54: r.setAl(dosGetVerifyFlag() ? 1 : 0); break;   // -> AL the verify flag
    case 0x56: setResult(r, dosRename(readAsciiz(m, r.ds, r.dx), readAsciiz(m, r.es, r.di))); break;
    case 0x57:   // AL 0: BX the handle -> CX time, DX date; AL 1: CX time, DX date set
        if (r.al() == 0x00) {
            DosResult d = dosGetFileTime(r.bx);
            setResult(r, d);
            if (!d.carry) {
                r.cx = d.ax;
                r.dx = d.dx;
            }
        } else if (r.al() == 0x01) {
            DosResult d = dosSetFileTime(r.bx, r.cx, r.dx);
            if (d.carry) setResult(r, d);
            else r.carry = false;
        } else {
            answerUnknownSubfunction(m, r, "file time");
        }
        break;
    case 0x58: allocationStrategy(m, r); break;
    case 0x59: {   // BX 0 -> AX the last error, BH its class, BL the action, CH the locus
        const ErrorClass& c = classOf(m.dos.lastError);
        r.ax = m.dos.lastError;
        r.bx = uint16_t(c.errorClass << 8 | c.action);
        r.cx = uint16_t((r.cx & 0x00FF) | c.locus << 8);
        break;
    }
    case 0x5A: {   // CX the attributes, DS:DX the folder (ending in "\"), 13 bytes of room after -> AX the
                   // handle, the name after the folder
        std::string path = readAsciiz(m, r.ds, r.dx);
        DosResult d = dosCreateTempFile(path, uint8_t(r.cx));
        setResult(r, d);
        if (!d.carry) writeAsciiz(m, r.ds, r.dx, path);
        break;
    }
    case 0x5B: setResult(r, dosCreateNew(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); break;
    case 0x60: {   // DS:SI the name, ES:DI 128 bytes -> the name made whole: drive, root and folders
        std::string whole;
        DosResult d = dosTrueName(readAsciiz(m, r.ds, r.si), whole);
        if (d.carry) {
            failWith(r, d.ax);
            break;
        }
        writeAsciiz(m, r.es, r.di, whole);
        r.carry = false;
        break;
    }
    case 0x63:   // AL 0 -> DS:SI the double-byte lead table: empty
        if (r.al() != 0x00) {
            answerUnknownSubfunction(m, r, "double-byte characters");
            break;
        }
        r.ds = kDosDataSegment;
        r.si = dosData::dbcsTable;
        r.setAl(0);
        break;
    case 0x65: extendedCountryInfo(m, r); break;
    case 0x66: {   // AL 1 -> BX the active and DX the system code page; AL 2 sets BX (437 only)
        constexpr uint16_t CODE_PAGE = 437;
        if (r.al() == 0x01) {
            r.carry = false;
            r.bx = r.dx = CODE_PAGE;
        } else if (r.al() == 0x02) {
            if (r.bx == CODE_PAGE) r.carry = false;
            else failWith(r, dosError::fileNotFound);
        } else {
            answerUnknownSubfunction(m, r, "code pages");
        }
        break;
    }
    case 0x67:   // BX the handles wanted: the system's table stays at twenty, as with FILES=20
        r.carry = false;
        break;
    case 0x68:
    case 0x6A: {   // BX the handle to commit: the host has it
        DosResult d = dosGetDeviceInfo(r.bx);
        if (d.carry) setResult(r, d);
        else r.carry = false;
        break;
    }
    case 0x6C: extendedOpen(m, r, readAsciiz(m, r.ds, r.si)); break;
    default: answerUnknownFunction(m, r); break;
    }
}
