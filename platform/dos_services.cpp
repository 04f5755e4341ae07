// The DOS kernel's console, memory arena, vectors, date and time, program
// execution and termination, the critical-error and Ctrl-C paths, and the
// INT 21h entry of the x86 core. Files and drives are in dos_files.cpp.
// Allocates nothing of its own: the arena lives in machine memory.
#include "platform/dos_services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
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

// Takes the first free block that fits and splits off the rest.
DosResult allocateFor(Machine& m, uint16_t paragraphs, uint16_t owner) {
    if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
    McbView chosen{};
    bool found = false;
    bool intact = walkArena(m, [&](McbView b) {
        if (b.owner == OWNER_FREE && b.paragraphs >= paragraphs) {
            chosen = b;
            found = true;
            return false;
        }
        return true;
    });
    if (!intact) return {true, dosError::arenaDestroyed};
    if (!found) return {true, dosError::insufficientMemory, largestFree(m)};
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

void checkCtrlC(Machine& m);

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
}

// ---------------------------------------------------------------- a program's run

uint16_t createProgramPrefix(std::string_view dosPath, std::string_view name83, std::string_view tail,
                             uint16_t minParagraphs, ProgramRun& run) {
    Machine& m = machine();
    uint16_t parentPsp = m.dos.currentPsp;
    uint16_t parentEnv = parentPsp ? m.read16(linearAddress(parentPsp, psp::environment)) : m.dos.environment;
    DosResult env = buildEnvironment(m, parentEnv, dosPath);
    if (env.carry) return env.ax;
    uint16_t size = largestFree(m);
    if (size < minParagraphs) {
        dosFree(env.ax);
        return dosError::insufficientMemory;
    }
    DosResult block = allocateFor(m, size, 0xFFFF);
    uint16_t pspSeg = block.ax;
    // Both blocks belong to the new program, so they go when it ends.
    writeMcb(m, uint16_t(pspSeg - 1), readMcb(m, uint16_t(pspSeg - 1)).kind, pspSeg, size);
    McbView envBlock = readMcb(m, uint16_t(env.ax - 1));
    writeMcb(m, envBlock.segment, envBlock.kind, pspSeg, envBlock.paragraphs);
    std::string shortName(name83);
    setMcbName(m, uint16_t(pspSeg - 1), shortName.substr(0, shortName.find('.')));
    buildPsp(m, pspSeg, uint16_t(pspSeg + size), env.ax, tail);
    run.psp = pspSeg;
    run.paragraphs = size;
    run.parentPsp = parentPsp;
    return 0;
}

void beginProgram(ProgramRun& run) {
    Machine& m = machine();
    run.parentPsp = m.dos.currentPsp;
    run.parentDta = m.dos.dta;
    m.dos.currentPsp = run.psp;
    m.dos.dta = m.at(run.psp, psp::tailLength);
    ++m.dos.execDepth;
    m.polls.seenEmpty = 0;
}

void endProgram(const ProgramRun& run, ProgramExit exit) {
    Machine& m = machine();
    if (m.printer.device) m.printer.device->programEnded(m.dos.execDepth);
    --m.dos.execDepth;
    restoreVectorsFromPsp(m, run.psp);
    closeFilesOwnedBy(m, run.psp);
    bool freed = freeBlocksOwnedBy(m, run.psp);
    m.dos.currentPsp = run.parentPsp;
    m.dos.dta = run.parentDta;
    m.dos.returnCode = exit.code;
    m.dos.terminationType = exit.type;
    // The parent cannot run on a broken chain. The first program's end is
    // the session's own, and nothing runs after it.
    if (!freed && m.dos.execDepth > 0) haltOnDestroyedArena();
}

void abandonProgram(const ProgramRun&) { --machine().dos.execDepth; }

// ---------------------------------------------------------------- console

void consoleWrite(uint8_t code) {
    Machine& m = machine();
    std::string& kept = m.console.output;
    if (kept.size() >= 2 * kConsoleKeptBytes) kept.erase(0, kept.size() - kConsoleKeptBytes);
    kept.push_back(char(code));
    if (code == 0x07) ++m.console.bellCount;
    if (m.settings.mirrorConsole) {
        std::string utf8;
        appendCp437AsUtf8(utf8, code, true);
        if (::write(STDOUT_FILENO, utf8.data(), utf8.size()) < 0) {
            // The host's output is gone (a closed pipe); the console goes on.
        }
    }
    videoTeletype(code);
}

void dosPrintString(const char* text) {
    Machine& m = machine();
    checkCtrlC(m);
    // A string without its "$" stops at 64 KiB, the most a segment holds.
    for (std::size_t i = 0; i < 0x10000 && text[i] != '$'; ++i) consoleWrite(uint8_t(text[i]));
}

void dosWriteChar(uint8_t code) {
    Machine& m = machine();
    checkCtrlC(m);
    consoleWrite(code);
}

DosVersion dosGetVersion() {
    Machine& m = machine();
    return {m.settings.dosMajor, m.settings.dosMinor};
}

// ---------------------------------------------------------------- memory

DosResult dosAllocate(uint16_t paragraphs) {
    Machine& m = machine();
    return allocateFor(m, paragraphs, m.dos.currentPsp);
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

DosDate dosGetDate() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosDate);
    DateTime t = m.now();
    // Days counted with January and February at the end of the year before;
    // 1 March of year 0, a Wednesday, counts as 1, so adding 2 puts Sunday at 0.
    int y = t.year, mo = t.month, d = t.day;
    if (mo < 3) { y -= 1; mo += 12; }
    long days = 365L * y + y / 4 - y / 100 + y / 400 + (153 * (mo - 3) + 2) / 5 + d;
    uint8_t weekday = uint8_t((days + 2) % 7);
    return {uint16_t(t.year), uint8_t(t.month), uint8_t(t.day), weekday};
}

DosTime dosGetTime() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosTime);
    uint64_t hundredths = m.dosHundredths() % (uint64_t(86400) * 100);
    return {uint8_t(hundredths / 360000), uint8_t(hundredths / 6000 % 60), uint8_t(hundredths / 100 % 60),
            uint8_t(hundredths % 100)};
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
    if (!m.runners.programs(path, commandTail, &code, &error)) return {true, error};
    m.dos.returnCode = code;
    m.dos.terminationType = 0;
    return {};
}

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

// DOS looks for Ctrl-C in the keyboard buffer at its character calls.
// It looks at the buffer itself: this is no poll of the program's, so it
// must not count towards the program being idle.
void checkCtrlC(Machine& m) {
    uint16_t head = m.bios16(bda::kbdBufferHead);
    if (head == m.bios16(bda::kbdBufferTail) || (m.bios16(head) & 0xFF) != 0x03) return;
    uint16_t next = uint16_t(head + 2);
    if (next >= m.bios16(bda::kbdBufferLimit)) next = m.bios16(bda::kbdBufferStart);
    m.setBios16(bda::kbdBufferHead, next);
    CpuRegisters regs;
    invokeVector(0x23, regs);
}

std::string readAsciiz(Machine& m, uint16_t segment, uint16_t offset) {
    std::string s;
    for (uint32_t i = 0; i < 128; ++i) {
        uint8_t c = m.read8(linearAddress(segment, uint16_t(offset + i)));
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

void setResult(CpuRegisters& r, const DosResult& d) {
    r.carry = d.carry;
    r.ax = d.ax;
}

}  // namespace

// ---------------------------------------------------------------- the vectors' own services

void dosDefaultBreakHandler(CpuRegisters&) { throw ProgramExit{0, 1}; }
void dosDefaultCriticalHandler(CpuRegisters& regs) { regs.setAl(3); }
void dosTerminateInterrupt(CpuRegisters&) { throw ProgramExit{0, 0}; }

// ---------------------------------------------------------------- INT 21h

void dosInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x02: dosWriteChar(uint8_t(r.dx)); r.setAl(uint8_t(r.dx)); break;
    case 0x09: {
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
    case 0x0E: r.setAl(dosSelectDisk(uint8_t(r.dx))); break;
    case 0x19: r.setAl(dosGetCurrentDrive()); break;
    case 0x1A: dosSetDta(m.at(r.ds, r.dx)); break;
    case 0x25: dosSetVector(r.al(), {r.ds, r.dx}); break;
    case 0x2A: {
        DosDate d = dosGetDate();
        r.cx = d.year;
        r.dx = uint16_t(d.month << 8 | d.day);
        r.setAl(d.weekday);
        break;
    }
    case 0x2C: {
        DosTime t = dosGetTime();
        r.cx = uint16_t(t.hour << 8 | t.minute);
        r.dx = uint16_t(t.second << 8 | t.hundredths);
        break;
    }
    case 0x2F: {
        uint32_t linear = uint32_t(m.dos.dta - m.memory);
        r.es = uint16_t(linear >> 4);
        r.bx = uint16_t(linear & 0xF);
        break;
    }
    case 0x30: {
        DosVersion v = dosGetVersion();
        r.ax = uint16_t(v.minor << 8 | v.major);
        r.bx = 0;
        r.cx = 0;
        break;
    }
    case 0x35: {
        FarPtr p = dosGetVector(r.al());
        r.es = p.segment;
        r.bx = p.offset;
        break;
    }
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
            setResult(r, {true, dosError::invalidFunction});
        }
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
    case 0x4B: {
        if (r.al() != 0) {
            // Load without running and overlays are not offered.
            setResult(r, {true, dosError::invalidFunction});
            break;
        }
        // The name ends at its zero, or at a blank: what follows a file
        // name can be no part of it, so a command line handed over whole
        // still names its program.
        std::string name = readAsciiz(m, r.ds, r.dx);
        name = name.substr(0, name.find_first_of(" \t"));
        // The parameter block: environment segment, command tail far
        // pointer, two FCB pointers. The child always gets a copy of the
        // parent's environment here; the FCBs are not used by this DOS.
        uint32_t block = linearAddress(r.es, r.bx);
        FarPtr tailPtr{m.read16(block + 4), m.read16(block + 2)};
        uint8_t length = std::min<uint8_t>(m.read8(tailPtr.linear()), 126);
        std::string tail;
        for (uint8_t i = 0; i < length; ++i) tail.push_back(char(m.read8(tailPtr.linear() + 1 + i)));
        DosResult d = dosExec(name, tail);
        setResult(r, d);
        break;
    }
    case 0x4C: dosTerminate(r.al());
    case 0x4D: r.ax = dosGetReturnCode(); break;
    case 0x4E: setResult(r, dosFindFirst(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); break;
    case 0x4F: setResult(r, dosFindNext()); break;
    case 0x56: setResult(r, dosRename(readAsciiz(m, r.ds, r.dx), readAsciiz(m, r.es, r.di))); break;
    case 0x5B: setResult(r, dosCreateNew(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); break;
    case 0x51:
    case 0x62: r.bx = dosGetPsp(); break;
    default:
        // Functions this DOS does not have: AL = 0, as DOS answers unknown ones.
        r.setAl(0);
        break;
    }
}
