// Programs and their lives: the prefix and environment a program gets,
// the run of a built-in program, exec (4Bh) with the built-in command
// interpreter standing in for a missing one, the ends of a program (00h,
// 31h, 4Ch, INT 20h and 27h, Ctrl-C, a critical error) and what an end
// hands back (4Dh), the running prefix (50h, 51h, 62h) and its find
// buffer (1Ah, 2Fh). Guest images are loaded in dos_loader.cpp.
// Depends on the arena and the file half of the kernel; allocates nothing
// of its own: prefixes and environments are blocks of the arena.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <sys/stat.h>

#include "platform/dos_kernel.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"

namespace {

constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 16;     // 256 bytes
constexpr uint16_t ROOT_PSP_PARAGRAPHS = 16 + 16;   // the shell's prefix and a little room
constexpr char MASTER_ENVIRONMENT[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0";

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
    DosResult r = allocateFor(m, ENVIRONMENT_PARAGRAPHS, kOwnerDos);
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
    run.builtIn = true;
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

// ---------------------------------------------------------------- far pointers in memory

void writeFar(Machine& m, uint32_t linear, FarPtr p) {
    m.write16(linear, p.offset);
    m.write16(linear + 2, p.segment);
}

FarPtr readFar(Machine& m, uint32_t linear) { return {m.read16(linear + 2), m.read16(linear)}; }

// ---------------------------------------------------------------- kernel set-up

void initDosKernel(Machine& m) {
    initArena(m);

    DosResult env = allocateFor(m, ENVIRONMENT_PARAGRAPHS, kOwnerDos);
    m.dos.environment = env.ax;
    std::memcpy(m.at(env.ax, 0), MASTER_ENVIRONMENT, sizeof MASTER_ENVIRONMENT);
    setMcbName(m, uint16_t(env.ax - 1), "SD");

    // The shell's prefix: the parent of the first program.
    DosResult root = allocateFor(m, ROOT_PSP_PARAGRAPHS, kOwnerDos);
    m.dos.currentPsp = 0;
    buildPsp(m, root.ax, uint16_t(root.ax + ROOT_PSP_PARAGRAPHS), env.ax, "");
    writeMcb(m, uint16_t(root.ax - 1), 'M', root.ax, ROOT_PSP_PARAGRAPHS);
    setMcbName(m, uint16_t(root.ax - 1), "COMMAND");
    m.dos.currentPsp = root.ax;
    m.write16(linearAddress(root.ax, psp::parentPsp), root.ax);
    m.dos.dta = m.at(root.ax, psp::tailLength);

    if (m.settings.residentKb > 0) {
        uint16_t paragraphs = uint16_t(std::min<uint32_t>(m.settings.residentKb * 64u, 0xFFFF));
        DosResult tsr = allocateFor(m, paragraphs, kOwnerDos);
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
    run.parentBuiltIn = std::exchange(m.dos.builtInRunning, run.builtIn);
    m.dos.currentPsp = run.psp;
    m.dos.dta = m.at(run.psp, psp::tailLength);
    ++m.dos.execDepth;
    m.polls.seenEmpty = 0;
}

void endProgram(ProgramRun& run, ProgramExit exit) {
    Machine& m = machine();
    if (m.printer.device) m.printer.device->programEnded(m.dos.execDepth);
    mouseProgramEnded(m);
    --m.dos.execDepth;
    m.dos.builtInRunning = run.parentBuiltIn;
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
    machine().dos.builtInRunning = run.parentBuiltIn;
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

uint16_t dosGetPsp() { return machine().dos.currentPsp; }

void dosSetDta(uint8_t* buffer) { machine().dos.dta = buffer; }

uint8_t* dosGetDta() { return machine().dos.dta; }

// ---------------------------------------------------------------- exec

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
    // Abort ends the program with return code 0 and the critical error's
    // termination type (4Dh gives 0200h), as the stop key ends one: the
    // type says why, and a batch file's ERRORLEVEL sees no code of the program's.
    if (regs.al() == 2) throw ProgramExit{0, kCriticalErrorExit};
}

// ---------------------------------------------------------------- the vectors' own services

void dosDefaultBreakHandler(CpuRegisters&) { throw ProgramExit{0, 1}; }
void dosDefaultCriticalHandler(CpuRegisters& regs) { regs.setAl(3); }
void dosTerminateInterrupt(CpuRegisters&) { throw ProgramExit{0, 0}; }

// 27h: CS the prefix, DX the bytes from its start that stay.
void dosResidentInterrupt(CpuRegisters& regs) { dosStayResident(0, uint16_t((uint32_t(regs.dx) + 15) / 16)); }

void dosStayResident(uint8_t code, uint16_t paragraphs) { throw ProgramExit{code, kResidentExit, paragraphs}; }

// ---------------------------------------------------------------- INT 21h

// 00h: the end of an old program, as 4C00h.
void int21Terminate(Machine&, CpuRegisters&) { dosTerminate(0); }

// 1Ah: DS:DX the find buffer.
void int21SetDta(Machine& m, CpuRegisters& r) { dosSetDta(m.at(r.ds, r.dx)); }

// 2Fh: -> ES:BX the find buffer.
void int21GetDta(Machine& m, CpuRegisters& r) {
    uint32_t linear = uint32_t(m.dos.dta - m.memory);
    r.es = uint16_t(linear >> 4);
    r.bx = uint16_t(linear & 0xF);
}

// 31h: AL the code, DX the paragraphs kept.
void int21StayResident(Machine&, CpuRegisters& r) { dosStayResident(r.al(), r.dx); }

namespace {

// DS:DX the program's name. The name ends at its zero, or at a blank:
// what follows a file name can be no part of it, so a command line handed
// over whole still names its program.
std::string execName(Machine& m, const CpuRegisters& r) {
    std::string name = readAsciiz(m, r.ds, r.dx);
    return name.substr(0, name.find_first_of(" \t"));
}

// What 4B00h and 4B01h take from their parameter block at ES:BX: the
// environment segment (0: a copy of the parent's), the command tail's far
// pointer, the two FCBs' far pointers. The environment and the FCBs go
// with this exec alone, whether a child took them or not.
struct ExecBlock {
    ExecBlock(Machine& m, const CpuRegisters& r) : m(m), block(linearAddress(r.es, r.bx)) {
        FarPtr tailPtr{m.read16(block + 4), m.read16(block + 2)};
        uint8_t length = std::min<uint8_t>(m.read8(tailPtr.linear()), 126);
        for (uint8_t i = 0; i < length; ++i) tail.push_back(char(m.read8(tailPtr.linear() + 1 + i)));
        m.dos.execEnvironment = m.read16(block);
        m.dos.execFcbs = {FarPtr{m.read16(block + 8), m.read16(block + 6)},
                          FarPtr{m.read16(block + 12), m.read16(block + 10)}};
    }
    ~ExecBlock() {
        m.dos.execEnvironment = 0;
        m.dos.execFcbs = {};
    }
    ExecBlock(const ExecBlock&) = delete;
    ExecBlock& operator=(const ExecBlock&) = delete;
    Machine& m;
    uint32_t block;
    std::string tail;
};

}  // namespace

// 4B00h: DS:DX the name, ES:BX the parameter block; the program runs to its end.
void int21Exec(Machine& m, CpuRegisters& r) {
    std::string name = execName(m, r);
    ExecBlock block(m, r);
    setResult(r, dosExec(name, block.tail));
}

// 4B01h: loaded and not started; the block's SS:SP (at 0Eh) and CS:IP (at
// 12h) are the child's.
void int21Load(Machine& m, CpuRegisters& r) {
    std::string name = execName(m, r);
    ExecBlock block(m, r);
    LoadedProgram loaded;
    DosResult d = dosLoadProgram(name, block.tail, loaded);
    setResult(r, d);
    if (d.carry) return;
    m.write16(block.block + 0x0E, loaded.stack.offset);
    m.write16(block.block + 0x10, loaded.stack.segment);
    m.write16(block.block + 0x12, loaded.entry.offset);
    m.write16(block.block + 0x14, loaded.entry.segment);
    // The child ends by returning from this call, unless its caller
    // points its terminate address elsewhere.
    if (r.ss || r.sp)
        writeFar(m, linearAddress(loaded.psp, psp::terminateVector), readFar(m, linearAddress(r.ss, r.sp)));
}

// 4B03h: DS:DX the name; the block at ES:BX the segment to load at and the relocation factor.
void int21LoadOverlay(Machine& m, CpuRegisters& r) {
    uint32_t block = linearAddress(r.es, r.bx);
    setResult(r, dosLoadOverlay(execName(m, r), m.read16(block), m.read16(block + 2)));
}

// 4Ch: AL the exit code.
void int21Exit(Machine&, CpuRegisters& r) { dosTerminate(r.al()); }

// 4Dh: -> AL the last child's exit code, AH how it ended.
void int21GetReturnCode(Machine&, CpuRegisters& r) { r.ax = dosGetReturnCode(); }

// 50h: BX the prefix that runs from now on.
void int21SetPsp(Machine& m, CpuRegisters& r) { m.dos.currentPsp = r.bx; }

// 51h, 62h: -> BX the running prefix.
void int21GetPsp(Machine&, CpuRegisters& r) { r.bx = dosGetPsp(); }
