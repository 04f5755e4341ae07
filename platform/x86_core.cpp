// The x86 core: guest .COM and .EXE programs on Unicorn in 16-bit real mode, over
// the machine's memory mapped as it is, so the guest and the services see
// the same bytes. With its companions (x86_core_*.cpp, sharing
// x86_core_internal.h) the only code that includes <unicorn/unicorn.h>,
// built as the x86 core module (x86_core.h), which calls back into the
// program for the machine and its services.
//
// Depends on the machine (memory, vectors, service slots), the DOS
// kernel's program runs (dos_internal.h), the port bus and the console.
// Allocates one CPU engine for the program thread, kept until the thread
// ends, and the room for the registers of each run a nested one waits on.
//
// No C++ exception may cross Unicorn's C frames. The hooks that run inside
// Unicorn therefore only record why the CPU must stop; every service, and
// with it every ProgramExit and SessionStopped, runs between two
// uc_emu_start calls, in the loop of runCpu.
//
// Hardware interrupts are taken at the CPU's stops: its looks at the host,
// a service's return, HLT, a port read that waited. A loop that only an
// interrupt can end is found by a probe engine of its own
// (x86_core_spin_probe.cpp) and waited out as HLT is, so a program
// waiting on its timer handler costs the host nothing between ticks.
#include "platform/x86_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/interrupt_controller.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/ports.h"
#include "platform/system_timer.h"
#include "platform/vesa_bios.h"
#include "platform/vga_planar.h"
#include "platform/x86_core_code_pages.h"
#include "platform/x86_core_internal.h"

namespace x86core {
namespace {

// EFLAGS bits the core reads or sets.
constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_ZERO = 0x0040;
constexpr uint32_t FLAG_TRAP = 0x0100;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
constexpr uint32_t START_FLAGS = 0x0202;   // interrupts on; bit 1 always reads 1

// A service stub begins FE 38 <slot low> <slot high>: FE with reg field 7
// is no instruction, so the CPU stops on it and the core calls the slot's
// handler; the IRET after the four bytes returns to the caller.
constexpr uint8_t STUB_FIRST = 0xFE;
constexpr uint8_t STUB_SECOND = 0x38;
constexpr uint16_t STUB_CALL_BYTES = 4;

constexpr uint8_t OPCODE_INT = 0xCD;
constexpr uint8_t OPCODE_HLT = 0xF4;
constexpr uint8_t OPCODE_DIVIDE_BYTE = 0xF6;   // the groups of DIV and IDIV
constexpr uint8_t OPCODE_DIVIDE_WORD = 0xF7;
constexpr uint8_t INVALID_OPCODE_VECTOR = 6;

// The stack of a guest handler that native code calls while no guest runs:
// the top 4 KiB of the DOS kernel's low area, just below the arena.
constexpr uint16_t SCRATCH_STACK_SEGMENT = kFirstMcbSegment - 0x100;
constexpr uint16_t SCRATCH_STACK_TOP = 0x1000;

// How a program that switches to protected mode is ended, wherever the
// switch was made.
constexpr const char* NEEDS_PROTECTED_MODE = "the program needs protected mode, which this PC does not run";

// How a stretch of guest code ended, when not by a service ending the program.
enum class RunEnd : uint8_t { returned, invalidInstruction, memoryFault, divideOverflow, tooLong, protectedMode };

// The program thread's engine, closed when the thread ends.
thread_local std::unique_ptr<GuestCpu> engine;

// The innermost guest run of the program thread, or null.
GuestCpu* innermostRun() { return engine && engine->depth ? engine.get() : nullptr; }

// The engine for one run, for as long as the run lasts. A program
// (Code::fresh) starts with none of the code translated before it; a
// handler that native code calls while a guest waits keeps the waiting
// guest's code translated, which it will run again (Code::kept).
enum class Code : uint8_t { fresh, kept };

class EngineLease {
public:
    EngineLease(Machine& m, Code code) {
        bool matches = engine && engine->memory == m.memory && engine->svgaMemory == m.vga.svga.memory.get() &&
                       engine->instructionLimit == m.settings.guestInstructionLimit;
        if (!matches) {
            // The engine is the machine's while any run is on it.
            if (engine && engine->depth) throw std::logic_error("a guest run nests in another machine's");
            engine.reset();
            engine = std::make_unique<GuestCpu>(m);
        }
        cpu_ = engine.get();
        if (cpu_->code.running) throw std::logic_error("a guest run begins inside the CPU's own");
        if (cpu_->depth) cpu_->setAside();
        ++cpu_->depth;
        cpu_->beginRun(code == Code::fresh || cpu_->depth == 1);
    }
    ~EngineLease() {
        if (--cpu_->depth) cpu_->takeBack();
    }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;
    GuestCpu& cpu() { return *cpu_; }

private:
    GuestCpu* cpu_ = nullptr;
};

// ---------------------------------------------------------------- registers

void setReg(uc_engine* uc, int id, uint16_t value) {
    uint64_t v = value;
    uc_reg_write(uc, id, &v);
}

uint32_t flags(uc_engine* uc) {
    uint64_t v = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &v);
    return uint32_t(v);
}

void setFlags(uc_engine* uc, uint32_t value) {
    uint64_t v = value;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &v);
}

// An interrupt frame (flags, CS, IP) pushed as INT pushes it.
void pushFrame(Machine& m, uc_engine* uc, uint16_t flagWord, FarPtr returnTo) {
    uint16_t ss = reg(uc, UC_X86_REG_SS);
    uint16_t sp = reg(uc, UC_X86_REG_SP);
    for (uint16_t word : {flagWord, returnTo.segment, returnTo.offset}) {
        sp = uint16_t(sp - 2);
        m.write16(linearAddress(ss, sp), word);
    }
    setReg(uc, UC_X86_REG_SP, sp);
}

// The registers a service takes and gives, in one batch each way: a
// service call costs a few register accesses of the library's, which
// count when a program calls services in a loop.
struct ServiceRegister {
    int id;
    uint16_t CpuRegisters::*field;
    uint16_t CpuRegisters::*high;   // the upper half of a 32-bit register, or null
};
constexpr ServiceRegister SERVICE_REGISTERS[] = {
    {UC_X86_REG_EAX, &CpuRegisters::ax, &CpuRegisters::axHigh},
    {UC_X86_REG_EBX, &CpuRegisters::bx, &CpuRegisters::bxHigh},
    {UC_X86_REG_ECX, &CpuRegisters::cx, &CpuRegisters::cxHigh},
    {UC_X86_REG_EDX, &CpuRegisters::dx, &CpuRegisters::dxHigh},
    {UC_X86_REG_SI, &CpuRegisters::si, nullptr}, {UC_X86_REG_DI, &CpuRegisters::di, nullptr},
    {UC_X86_REG_BP, &CpuRegisters::bp, nullptr}, {UC_X86_REG_DS, &CpuRegisters::ds, nullptr},
    {UC_X86_REG_ES, &CpuRegisters::es, nullptr}, {UC_X86_REG_SS, &CpuRegisters::ss, nullptr},
    {UC_X86_REG_SP, &CpuRegisters::sp, nullptr},
};
constexpr int SERVICE_REGISTER_COUNT = int(std::size(SERVICE_REGISTERS));

uint64_t registerValue(const CpuRegisters& r, const ServiceRegister& s) {
    return r.*s.field | (s.high ? uint64_t(r.*s.high) << 16 : 0);
}

// Writes the registers of r that differ from was (all of them when was is null).
void loadRegisters(uc_engine* uc, const CpuRegisters& r, const CpuRegisters* was = nullptr) {
    std::array<int, SERVICE_REGISTER_COUNT> ids;
    std::array<uint64_t, SERVICE_REGISTER_COUNT> values;
    std::array<void*, SERVICE_REGISTER_COUNT> at;
    int n = 0;
    for (const ServiceRegister& s : SERVICE_REGISTERS) {
        if (was && registerValue(*was, s) == registerValue(r, s)) continue;
        ids[n] = s.id;
        values[n] = registerValue(r, s);
        at[n] = &values[n];
        ++n;
    }
    if (n) uc_reg_write_batch(uc, ids.data(), at.data(), n);
}

CpuRegisters storeRegisters(uc_engine* uc, uint32_t flagWord) {
    std::array<int, SERVICE_REGISTER_COUNT> ids;
    std::array<uint64_t, SERVICE_REGISTER_COUNT> values{};
    std::array<void*, SERVICE_REGISTER_COUNT> at;
    for (int i = 0; i < SERVICE_REGISTER_COUNT; ++i) {
        ids[i] = SERVICE_REGISTERS[i].id;
        at[i] = &values[i];
    }
    uc_reg_read_batch(uc, ids.data(), at.data(), SERVICE_REGISTER_COUNT);
    CpuRegisters r;
    for (int i = 0; i < SERVICE_REGISTER_COUNT; ++i) {
        r.*SERVICE_REGISTERS[i].field = uint16_t(values[i]);
        if (SERVICE_REGISTERS[i].high) r.*SERVICE_REGISTERS[i].high = uint16_t(values[i] >> 16);
    }
    r.carry = flagWord & FLAG_CARRY;
    r.zero = flagWord & FLAG_ZERO;
    return r;
}

uint32_t withResultFlags(uint32_t flagWord, const CpuRegisters& r) {
    flagWord &= ~(FLAG_CARRY | FLAG_ZERO);
    if (r.carry) flagWord |= FLAG_CARRY;
    if (r.zero) flagWord |= FLAG_ZERO;
    return flagWord;
}

// Puts IP back on the instruction at a linear address of the code segment.
void setIpAt(uc_engine* uc, uint64_t linear) {
    setReg(uc, UC_X86_REG_IP, uint16_t(linear - (uint32_t(reg(uc, UC_X86_REG_CS)) << 4)));
}

// The platform's interrupt flag follows the guest's IF wherever a device
// or a service can see it.
void setInterruptFlag(bool on) {
    if (on) enableInterrupts();
    else disableInterrupts();
}

void followInterruptFlag(uint32_t flagWord) { setInterruptFlag(flagWord & FLAG_INTERRUPT); }

// ---------------------------------------------------------------- hooks (inside Unicorn: nothing may throw)

void stopFor(GuestCpu& cpu, Stop why) {
    cpu.run.stop = why;
    uc_emu_stop(cpu.uc);
}

// What INT does on a real CPU: flags, CS and the return IP pushed, IF and
// TF cleared, CS:IP loaded with the handler's address (from the vector
// table, for enterVector).
void enterHandler(Machine& m, uc_engine* uc, FarPtr target, uint16_t returnIp) {
    uint32_t f = flags(uc);
    pushFrame(m, uc, uint16_t(f), {reg(uc, UC_X86_REG_CS), returnIp});
    setFlags(uc, f & ~(FLAG_INTERRUPT | FLAG_TRAP));
    setReg(uc, UC_X86_REG_CS, target.segment);
    setReg(uc, UC_X86_REG_IP, target.offset);
}

void enterVector(Machine& m, uc_engine* uc, uint8_t n, uint16_t returnIp) {
    enterHandler(m, uc, m.vector(n), returnIp);
}

// Faults report the address of the faulting instruction, so their IRET
// would run it again: with nobody but the idle IRET behind the vector the
// program cannot go on.
bool isFault(uint8_t n) { return n == 0 || n == 5 || n == 12 || n == 13; }

// Unicorn hands every INT n, INT3, INTO and CPU exception (but #UD) here,
// with IP past a trap and at a fault.
void onInterrupt(uc_engine* uc, uint32_t intno, void* user) {
    GuestCpu& cpu = *static_cast<GuestCpu*>(user);
    Machine& m = machine();
    uint8_t n = uint8_t(intno);
    uint16_t ip = reg(uc, UC_X86_REG_IP);
    uint32_t here = linearAddress(reg(uc, UC_X86_REG_CS), ip);
    bool software = m.read8(here - 2) == OPCODE_INT && m.read8(here - 1) == n;
    if (!software && isFault(n) && m.vector(n) == FarPtr{kRomSegment, kIretStubOffset}) {
        stopFor(cpu, Stop::unhandledFault);
        return;
    }
    enterVector(m, uc, n, ip);
}

// Every translated block begins with this call, which costs about a third
// of the CPU's speed in the tightest loops. It stays because it puts the
// looks at the host a count of blocks apart, a short one right after a
// wait, wherever the program runs: a timer's stop from a thread of its
// own came up to a scheduler tick (milliseconds) late when that thread
// woke on the core the guest ran on, and a program waiting in a loop for
// its handler then cost 7 % of a core instead of under 1 %.
void onBlock(uc_engine*, uint64_t address, uint32_t, void* user) {
    GuestCpu& cpu = *static_cast<GuestCpu*>(user);
    cpu.run.blockAddress = address;
    if (++cpu.run.blocksSinceLook >= cpu.run.blocksPerLook) {
        cpu.run.blocksAtLook = cpu.run.blocksSinceLook;
        cpu.run.blocksSinceLook = 0;
        stopFor(cpu, Stop::hostLook);
    }
}

void onInstruction(uc_engine*, uint64_t address, uint32_t, void* user) {
    GuestCpu& cpu = *static_cast<GuestCpu*>(user);
    cpu.run.instructionAddress = address;
    if (++cpu.run.instructions > cpu.instructionLimit && cpu.run.stop != Stop::tooLong) stopFor(cpu, Stop::tooLong);
}

// ---------------------------------------------------------------- the video window

// In a planar mode, and in mode 13h unchained, a read or write of
// A000:0000..FFFF is the VGA's graphics controller's business (its
// latches, map mask, bit mask, write modes), so the engine maps that
// window as I/O memory with these two calls; in every other mode it is
// the machine's plain memory, so mode 13h and the text modes keep the
// speed of RAM. In an SVGA's extended modes the window is the bank of
// its memory that the BIOS's window control chose, mapped as memory too:
// a bank switch costs a remap, and every access then runs at full speed.
// The machine says which (VgaRegisters::planarWindow, vesaBankWindowShown);
// the core follows wherever that can change: a port write, a service,
// the start of a run. Changing the map inside the port hook takes effect
// at the next instruction: the library looks each access up afresh.
constexpr uint64_t VIDEO_WINDOW = linearAddress(kVgaSegment, 0);

uint64_t onWindowRead(uc_engine*, uint64_t offset, unsigned size, void*) {
    Machine& m = machine();
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= uint64_t(vgaMemoryRead(m, uint16_t(offset + i))) << (8 * i);
    return value;
}

void onWindowWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void*) {
    Machine& m = machine();
    for (unsigned i = 0; i < size; ++i) vgaMemoryWrite(m, uint16_t(offset + i), uint8_t(value >> (8 * i)));
}

VideoWindow videoWindowOf(const Machine& m) {
    if (m.vga.planarWindow) return {VideoWindow::planar, 0};
    if (vesaBankWindowShown(m)) return {VideoWindow::svgaBank, m.vga.svga.bank};
    return {};
}

void followVideoWindow(Machine& m, GuestCpu& cpu) {
    VideoWindow want = videoWindowOf(m);
    if (want == cpu.window) return;
    uc_mem_unmap(cpu.uc, VIDEO_WINDOW, kVgaSize);
    switch (want.kind) {
    case VideoWindow::planar:
        uc_mmio_map(cpu.uc, VIDEO_WINDOW, kVgaSize, onWindowRead, nullptr, onWindowWrite, nullptr);
        break;
    case VideoWindow::svgaBank:
        uc_mem_map_ptr(cpu.uc, VIDEO_WINDOW, kVgaSize, UC_PROT_ALL,
                       m.vga.svga.memory.get() + uint32_t(want.bank) * kSvgaBankBytes);
        break;
    case VideoWindow::plain: uc_mem_map_ptr(cpu.uc, VIDEO_WINDOW, kVgaSize, UC_PROT_ALL, m.memory + VIDEO_WINDOW); break;
    }
    cpu.window = want;
}

// The blocks run since the machine's work was last brought up to date go
// to it, so that a poll weighs the work done since the one before.
void countWork(Machine& m, GuestCpu& cpu) {
    m.addWork(cpu.run.blocksSinceLook - cpu.run.blocksCounted);
    cpu.run.blocksCounted = cpu.run.blocksSinceLook;
}

// ---------------------------------------------------------------- remapped memory

// The A20 gate and the EMS page frame change which physical memory a
// window of the machine's view shows (physical_memory.h): the host pages
// behind it are remapped, so the engine's own mapping and TLB stay right,
// but code it translated from the window's old bytes must go: before the
// next stretch of guest code after a service, and at once after a port
// write that switches the gate (a stop there would resume at its block's
// start, running the instructions before the OUT again).
void followMemoryMap(Machine& m, GuestCpu& cpu) {
    RemappedPages& pages = m.physical.remapped;
    if (pages.none()) return;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        if (!pages.test(page) || !cpu.code.holding.test(page)) continue;
        uint64_t begin = page * CODE_PAGE_BYTES;
        uc_ctl_remove_cache(cpu.uc, begin, begin + CODE_PAGE_BYTES);
    }
    pages.reset();
}

// A port read that is a poll (the VGA's status, the timer's count) may
// wait for the clock or the host inside the hook; the CPU then stops at
// the end of the block, so that the interrupts that fell due meanwhile are
// taken at once.
void stopAfterWait(Machine& m, GuestCpu& cpu, uint32_t waitsBefore) {
    if (m.polls.waits != waitsBefore && cpu.run.stop == Stop::none) stopFor(cpu, Stop::portWait);
}

uint32_t onPortIn(uc_engine* uc, uint32_t port, int size, void* user) {
    GuestCpu& cpu = *static_cast<GuestCpu*>(user);
    try {
        followInterruptFlag(flags(uc));
        Machine& m = machine();
        countWork(m, cpu);
        uint32_t waitsBefore = m.polls.waits;
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) value |= uint32_t(portIn(uint16_t(port + i))) << (8 * i);
        stopAfterWait(m, cpu, waitsBefore);
        return value;
    } catch (...) {
        cpu.run.failure = std::current_exception();
        stopFor(cpu, Stop::hookFailed);
        return 0xFFFFFFFF;
    }
}

void onPortOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* user) {
    GuestCpu& cpu = *static_cast<GuestCpu*>(user);
    try {
        followInterruptFlag(flags(uc));
        Machine& m = machine();
        countWork(m, cpu);
        uint32_t waitsBefore = m.polls.waits;
        for (int i = 0; i < size; ++i) portOut(uint16_t(port + i), uint8_t(value >> (8 * i)));
        followVideoWindow(m, cpu);
        stopAfterWait(m, cpu, waitsBefore);
        // The block running now is not in the window it switched, or the
        // program switched the memory its own code stands in.
        if (m.physical.remapped.any() && !m.physical.remapped.test(cpu.run.blockAddress / CODE_PAGE_BYTES))
            followMemoryMap(m, cpu);
    } catch (...) {
        cpu.run.failure = std::current_exception();
        stopFor(cpu, Stop::hookFailed);
    }
}

}  // namespace

GuestCpu::GuestCpu(Machine& m)
    : memory(m.memory), svgaMemory(m.vga.svga.memory.get()), instructionLimit(m.settings.guestInstructionLimit) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("the x86 core cannot start");
    code.engine = uc;
    code.memory = m.memory;
    threadCodePages = &code;
    uc_hook hook;
    // Real mode reaches FFFF:FFFF at most; the extended memory above that
    // is the memory drivers' (XMS moves, INT 15h 87h), and an access
    // there (a 32-bit address past a segment's 64 KiB) faults, as the
    // segment limit makes it fault on a PC.
    bool ok = uc_mem_map_ptr(uc, 0, kMemorySize, UC_PROT_ALL, m.memory) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), this, 1, 0) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortIn), this, 1, 0,
                          UC_X86_INS_IN) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortOut), this, 1, 0,
                          UC_X86_INS_OUT) == UC_ERR_OK;
    // Real mode cannot reach it; a program in flat or protected mode finds
    // the frame buffer where the mode information says.
    if (ok && svgaMemory)
        ok = uc_mem_map_ptr(uc, kLinearFrameBuffer, kSvgaMemoryBytes, UC_PROT_ALL, m.vga.svga.memory.get()) == UC_ERR_OK;
    // Counting every instruction costs speed, so only a bounded run counts.
    if (ok && instructionLimit)
        ok = uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onInstruction), this, 1, 0) == UC_ERR_OK;
    if (ok) {
        setFlags(uc, START_FLAGS);
        ok = uc_context_alloc(uc, &firstState) == UC_ERR_OK && uc_context_save(uc, firstState) == UC_ERR_OK;
    }
    if (!ok) {
        if (firstState) uc_context_free(firstState);
        threadCodePages = nullptr;
        uc_close(uc);
        throw std::runtime_error("the x86 core cannot map the machine");
    }
}

GuestCpu::~GuestCpu() {
    for (SetAside& aside : waiting) uc_context_free(aside.registers);
    uc_context_free(firstState);
    if (threadCodePages == &code) threadCodePages = nullptr;
    uc_close(uc);
}

void GuestCpu::beginRun(bool forgetCode) {
    uc_context_restore(uc, firstState);
    if (forgetCode) this->forgetCode();
    run = RunState{};
}

// Every run nested in a program sets it aside at the same depth, so the
// room for its registers is taken once for each depth and kept.
void GuestCpu::setAside() {
    if (waiting.size() < depth) {
        SetAside room;
        if (uc_context_alloc(uc, &room.registers) != UC_ERR_OK)
            throw std::runtime_error("the x86 core has no room for a nested run");
        waiting.push_back(room);
    }
    SetAside& aside = waiting[depth - 1];
    uc_context_save(uc, aside.registers);
    aside.run = std::move(run);
}

void GuestCpu::takeBack() {
    SetAside& aside = waiting[depth - 1];
    uc_context_restore(uc, aside.registers);
    run = std::move(aside.run);
}

// The library drops the code of a page and reports the page free of it;
// a page still marked had its code dropped by a flush of the whole cache.
void GuestCpu::forgetCode() {
    for (std::size_t page = 0; page < code.holding.size(); ++page) {
        if (!code.holding.test(page)) continue;
        uint64_t begin = page * CODE_PAGE_BYTES;
        uc_ctl_remove_cache(uc, begin, begin + CODE_PAGE_BYTES);
    }
    code.holding.reset();
}

namespace {

// ---------------------------------------------------------------- services and the run loop

// The slot of the stub at CS:IP, or -1 when the bytes there are no stub.
int stubAt(Machine& m, uc_engine* uc) {
    FarPtr at{reg(uc, UC_X86_REG_CS), reg(uc, UC_X86_REG_IP)};
    int slot = stubSlot(at);
    if (slot < 0) return -1;
    uint32_t a = at.linear();
    if (m.read8(a) != STUB_FIRST || m.read8(a + 1) != STUB_SECOND) return -1;
    return m.read16(a + 2) == slot ? slot : -1;
}

// Services that put bytes into memory from outside the CPU: code it has
// translated from there before must be translated afresh.
void forgetChangedCode(GuestCpu& cpu, int slot, const CpuRegisters& before) {
    uc_engine* uc = cpu.uc;
    if (slot != 0x21) return;
    if (before.ah() == 0x3F && before.cx) {
        uint64_t begin = linearAddress(before.ds, before.dx);
        uc_ctl_remove_cache(uc, begin, begin + before.cx);
    } else if (before.ah() == 0x4B) {
        // A child ran over memory this program may have run code in before
        // (what it freed), and wrote its image there from outside the CPU.
        // Dropping the pages that hold translated code costs a few
        // microseconds, where flushing the whole cache costs seconds.
        cpu.forgetCode();
    }
}

// What a service call weighs as work, in blocks: the call's own stretch of
// host code, and for the reads and writes of DOS what they move, so that a
// program copying a file and polling the keyboard between its chunks is
// computing, where one that checks the keyboard and prints a line is not.
constexpr uint64_t SERVICE_CALL_WORK = 64;
constexpr uint64_t BYTES_MOVED_PER_BLOCK = 4;

uint64_t serviceWork(int slot, const CpuRegisters& before) {
    bool moves = slot == 0x21 && (before.ah() == 0x3F || before.ah() == 0x40);
    return SERVICE_CALL_WORK + (moves ? before.cx / BYTES_MOVED_PER_BLOCK : 0);
}

// While the core runs guest code it takes the hardware interrupts itself;
// while a service runs, native code takes them at its polls.
class InterruptDelivery {
public:
    InterruptDelivery(Machine& m, bool byCore) : m_(m), before_(m.pic.coreDelivers) { m.pic.coreDelivers = byCore; }
    ~InterruptDelivery() { m_.pic.coreDelivers = before_; }
    InterruptDelivery(const InterruptDelivery&) = delete;
    InterruptDelivery& operator=(const InterruptDelivery&) = delete;

private:
    Machine& m_;
    bool before_;
};

// The CPU stands on a stub, entered through INT or a far call after
// PUSHF: the caller's flags are in the IRET frame at SS:SP+4, where the
// service's carry and zero go too, so the IRET hands them back. A service
// that ends a program 4B01h loaded gives SS:SP of its parent's frame
// instead, and the IRET returns there with the flags that frame holds.
// Returns whether the code returned to has interrupts enabled.
bool callService(Machine& m, GuestCpu& cpu, int slot) {
    uc_engine* uc = cpu.uc;
    uint32_t frameFlags = linearAddress(reg(uc, UC_X86_REG_SS), uint16_t(reg(uc, UC_X86_REG_SP) + 4));
    uint16_t callerFlags = m.read16(frameFlags);
    // The INT cleared the CPU's own IF; the caller's is in the frame.
    followInterruptFlag(callerFlags);
    CpuRegisters r = storeRegisters(uc, callerFlags);
    const CpuRegisters before = r;
    setReg(uc, UC_X86_REG_IP, uint16_t(reg(uc, UC_X86_REG_IP) + STUB_CALL_BYTES));
    if (NativeHandler handler = nativeHandlerAt(m, slot)) {
        InterruptDelivery native(m, false);
        try {
            handler(r);
        } catch (const ProgramExit& exit) {
            // A handler's run cannot hand the CPU over: the end goes on
            // out to the program's run, whose service takes it there.
            if (!cpu.run.program || !endLoadedProgram(exit, r)) throw;
        }
    }
    loadRegisters(uc, r, &before);
    forgetChangedCode(cpu, slot, before);
    followVideoWindow(m, cpu);
    m.addWork(serviceWork(slot, before));
    if (r.ss != before.ss || r.sp != before.sp) {
        uint16_t parentFlags = m.read16(linearAddress(r.ss, uint16_t(r.sp + 4)));
        followInterruptFlag(parentFlags);
        return parentFlags & FLAG_INTERRUPT;
    }
    m.write16(frameFlags, uint16_t(withResultFlags(callerFlags, r)));
    return callerFlags & FLAG_INTERRUPT;
}

// The mouse's interrupt comes after the controller's lines, as IRQ 12
// behind the cascade does, and only into a program's own code: a handler
// that native code called runs inside a service of the program's.
bool mouseInterruptFor(Machine& m, const GuestCpu& cpu, bool interruptsOn) {
    return interruptsOn && cpu.run.program && mouseInterruptDue(m);
}

// The CPU takes the hardware interrupt the controller puts, if interrupts
// are on for the code it would interrupt: the vector is entered as INT
// enters it, before the instruction at CS:IP. At a service's return that
// is the stub's IRET, so the handler runs as if the service had enabled
// interrupts while it worked, as the BIOS's do.
bool takeInterrupt(Machine& m, GuestCpu& cpu, bool interruptsOn) {
    uc_engine* uc = cpu.uc;
    updateInterruptSources(m);
    if (!interruptsOn) return false;
    // Ticks with no program's handler behind them are only counted.
    countTicksWithoutHandlers(m);
    int irq = pendingIrq(m);
    if (irq < 0 && mouseInterruptFor(m, cpu, interruptsOn)) {
        enterHandler(m, uc, {kRomSegment, kMouseEventOffset}, reg(uc, UC_X86_REG_IP));
        m.pollFound();
        return true;
    }
    if (irq < 0) return false;
    uint8_t vector = acknowledgeIrq(m, irq);
    enterVector(m, uc, vector, reg(uc, UC_X86_REG_IP));
    // What the handler does may be what the program's loop waits for: the
    // time moved, or a key came.
    if (irq == kTimerIrq) m.clockFound();
    else m.pollFound();
    return true;
}

// A program that runs the timer faster than the BIOS's rate is looked at
// as much more often, so its interrupts come near their time while it
// computes.
uint32_t mostBlocksPerLook(const Machine& m) {
    uint32_t period = timerPeriodClocks(m.timer);
    uint32_t most = BLOCKS_PER_HOST_LOOK;
    // A fixed pace is kept a millisecond's work at a time, not in bursts.
    if (m.settings.cpuSpeed == CpuSpeed::fixed && m.settings.cpuKiloBlocks)
        most = std::clamp(m.settings.cpuKiloBlocks, FIRST_LOOK_AFTER_WAIT, BLOCKS_PER_HOST_LOOK);
    if (period >= kClocksPerTick) return most;
    return std::max(FIRST_LOOK_AFTER_WAIT,
                    std::min(most, uint32_t(uint64_t(BLOCKS_PER_HOST_LOOK) * period / kClocksPerTick)));
}

void lookAtHost(Machine& m, GuestCpu& cpu) {
    followInterruptFlag(flags(cpu.uc));
    m.pumpHost();
    // A program that reads the tick count at 40:6Ch itself sees it move.
    m.syncTickCount();
}

// HLT waits for the next interrupt the CPU takes: the host waits until an
// event or the next clock event, until one is due. With interrupts off
// none comes, and the program stays halted, as a PC stays.
void halt(Machine& m, GuestCpu& cpu) {
    bool interruptsOn = flags(cpu.uc) & FLAG_INTERRUPT;
    if (!m.host) throw std::logic_error("the program halts, and no host feeds it");
    ++m.polls.waits;
    for (;;) {
        updateInterruptSources(m);
        if (interruptsOn && pendingIrq(m) >= 0) break;
        if (mouseInterruptFor(m, cpu, interruptsOn)) break;
        m.host->waitForInput();
        m.pumpHost();
    }
    takeInterrupt(m, cpu, interruptsOn);
}

// Runs the guest from its CS:IP until it reaches the linear address until,
// or the CPU cannot go on. Services run here, between two stretches of
// guest code; a service that ends the program throws out of this loop.
RunEnd runCpu(Machine& m, GuestCpu& cpu, uint64_t until) {
    uc_engine* uc = cpu.uc;
    InterruptDelivery byCore(m, true);
    for (;;) {
        // A handler native code ran, or a nested run, may have set a mode,
        // switched the A20 gate or mapped expanded memory.
        followVideoWindow(m, cpu);
        followMemoryMap(m, cpu);
        cpu.run.stop = Stop::none;
        cpu.code.running = true;
        uc_err err = uc_emu_start(uc, currentAddress(uc), until, 0, 0);
        cpu.code.running = false;
        if (cpu.run.stop == Stop::hostLook) {
            m.addWork(cpu.run.blocksAtLook - cpu.run.blocksCounted);
            cpu.run.blocksCounted = 0;
        } else {
            countWork(m, cpu);
        }
        if (cpu.run.failure) std::rethrow_exception(std::exchange(cpu.run.failure, nullptr));
        // The machine's interrupts, services and memory are real mode's
        // only. A program that set PE goes on from there with descriptors
        // made of whatever its tables hold (a far jump loads CS from the
        // vector table), or in real mode's segments until its next one;
        // either way nothing it does is what it meant, so it ends at the
        // first stop after the switch, however it made it (MOV CR0, LMSW).
        // Every stretch of guest code ends in a stop within a host look.
        if (inProtectedMode(uc)) return RunEnd::protectedMode;
        switch (cpu.run.stop) {
        case Stop::hostLook: {
            uint32_t stretch = cpu.run.blocksPerLook;
            // The block the hook stopped before has not run yet.
            setIpAt(uc, cpu.run.blockAddress);
            lookAtHost(m, cpu);
            m.paceCode(stretch);
            cpu.run.blocksPerLook = std::min(cpu.run.blocksPerLook * 2, mostBlocksPerLook(m));
            if (takeInterrupt(m, cpu, flags(uc) & FLAG_INTERRUPT)) continue;
            if (probeDue(cpu)) {
                bool spins = spinsUntilInterrupted(m, cpu);
                probed(cpu, spins);
                if (spins) {
                    uint64_t tick = m.clockTick();
                    halt(m, cpu);
                    // The first wait for the tick is where a program that
                    // calibrates a delay loop starts counting.
                    if (!cpu.run.tickWaitSeen && m.clockTick() != tick) {
                        cpu.run.tickWaitSeen = true;
                        m.tickWaitEnded();
                    }
                    continue;
                }
            }
            // The program worked all through the stretch (a loop that only
            // waits is halted above, and takes no time of the clock's).
            m.ranWithoutPolling(stretch);
            takeInterrupt(m, cpu, flags(uc) & FLAG_INTERRUPT);
            continue;
        }
        case Stop::portWait:
            // The block ran to its end; IP is the next one's.
            lookAtHost(m, cpu);
            takeInterrupt(m, cpu, flags(uc) & FLAG_INTERRUPT);
            continue;
        case Stop::tooLong:
            setIpAt(uc, cpu.run.instructionAddress);
            return RunEnd::tooLong;
        case Stop::unhandledFault: {
            uint32_t a = currentAddress(uc);
            bool divide = m.read8(a) == OPCODE_DIVIDE_BYTE || m.read8(a) == OPCODE_DIVIDE_WORD;
            return divide ? RunEnd::divideOverflow : RunEnd::invalidInstruction;
        }
        case Stop::hookFailed:
        case Stop::none: break;
        }
        if (err == UC_ERR_INSN_INVALID) {
            int slot = stubAt(m, uc);
            if (slot >= 0) {
                bool callerInterrupts = callService(m, cpu, slot);
                takeInterrupt(m, cpu, callerInterrupts);
                continue;
            }
            // Unicorn reports INT 6 as the invalid instruction it stands for.
            uint32_t a = currentAddress(uc);
            if (m.read8(a) == OPCODE_INT && m.read8(a + 1) == INVALID_OPCODE_VECTOR) {
                enterVector(m, uc, INVALID_OPCODE_VECTOR, uint16_t(reg(uc, UC_X86_REG_IP) + 2));
                continue;
            }
            return RunEnd::invalidInstruction;
        }
        if (err != UC_ERR_OK) {
            if (cpu.instructionLimit) setIpAt(uc, cpu.run.instructionAddress);
            return RunEnd::memoryFault;
        }
        uint32_t at = currentAddress(uc);
        if (at == until) return RunEnd::returned;
        if (m.read8(at - 1) == OPCODE_HLT) halt(m, cpu);
    }
}

// Ends the running program with a line on the console and exit code 255.
// A program that needs protected mode is also named on standard error:
// that is a program this machine cannot run at all, as a call DOS lacks
// is named there.
[[noreturn]] void endProgramOnFault(uc_engine* uc, RunEnd why) {
    if (why == RunEnd::protectedMode) {
        std::fprintf(stderr, "zbmenu: %s\n", NEEDS_PROTECTED_MODE);
        char line[96];
        std::snprintf(line, sizeof line, "\r\nProgram ended: %s\r\n", NEEDS_PROTECTED_MODE);
        for (const char* p = line; *p; ++p) consoleWrite(uint8_t(*p));
        throw ProgramExit{255, 0};
    }
    const char* what = why == RunEnd::tooLong          ? "ran too long"
                       : why == RunEnd::memoryFault    ? "invalid memory access"
                       : why == RunEnd::divideOverflow ? "divide overflow"
                                                       : "invalid instruction";
    char line[80];
    std::snprintf(line, sizeof line, "\r\nProgram ended: %s at %04X:%04X\r\n", what, reg(uc, UC_X86_REG_CS),
                  reg(uc, UC_X86_REG_IP));
    for (const char* p = line; *p; ++p) consoleWrite(uint8_t(*p));
    throw ProgramExit{255, 0};
}

// The handler runs on the stack of the guest that waits in a service
// (below its SP nothing lives), until its IRET comes back; the waiting
// guest's registers are put aside meanwhile.
bool runInterrupt(FarPtr target, CpuRegisters& regs) {
    Machine& m = machine();
    uint16_t ss = SCRATCH_STACK_SEGMENT, sp = SCRATCH_STACK_TOP;
    if (GuestCpu* waiting = innermostRun()) {
        ss = reg(waiting->uc, UC_X86_REG_SS);
        sp = reg(waiting->uc, UC_X86_REG_SP);
    }
    EngineLease lease(m, Code::kept);
    GuestCpu& cpu = lease.cpu();
    uc_engine* uc = cpu.uc;
    loadRegisters(uc, regs);
    setReg(uc, UC_X86_REG_SS, ss);
    setReg(uc, UC_X86_REG_SP, sp);
    uint32_t entryFlags = withResultFlags(START_FLAGS, regs);
    pushFrame(m, uc, uint16_t(entryFlags), HANDLER_RETURN);
    setFlags(uc, entryFlags & ~(FLAG_INTERRUPT | FLAG_TRAP));
    setReg(uc, UC_X86_REG_CS, target.segment);
    setReg(uc, UC_X86_REG_IP, target.offset);
    RunEnd end = runCpu(m, cpu, HANDLER_RETURN.linear());
    if (end != RunEnd::returned) endProgramOnFault(uc, end);
    regs = storeRegisters(uc, flags(uc));
    return true;
}

bool runProgram(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode, uint16_t* error) {
    Machine& m = machine();
    // The file's own first bytes decide, as on DOS: an MZ header makes an
    // .EXE of whatever name.
    ProgramImage image;
    if (uint16_t e = readProgramImage(program.hostPath, image, kMaxComImageBytes)) {
        *error = e;
        return false;
    }
    BlockWanted wanted = blockWanted(image);
    ProgramRun run;
    uint16_t e = wanted.least > 0xFFFF ? dosError::insufficientMemory
                                       : createProgramPrefix(program.dosPath, program.dosName, commandTail,
                                                             uint16_t(wanted.least), run, uint16_t(wanted.most));
    if (e) {
        *error = e;
        return false;
    }
    LoadedProgram start = placeImage(m, image, run);

    bool interruptsBefore = interruptsEnabled();
    InterruptHardwareState hardware = interruptHardwareAtStart(m);
    beginProgram(run);
    ProgramExit exit{0, 0};
    try {
        EngineLease lease(m, Code::fresh);
        GuestCpu& cpu = lease.cpu();
        cpu.run.program = true;
        CpuRegisters entry;
        entry.ds = entry.es = run.psp;
        entry.ax = startingAx(m, run.psp);
        loadRegisters(cpu.uc, entry);
        setReg(cpu.uc, UC_X86_REG_SS, start.stack.segment);
        setReg(cpu.uc, UC_X86_REG_SP, start.stack.offset);
        setReg(cpu.uc, UC_X86_REG_CS, start.entry.segment);
        setReg(cpu.uc, UC_X86_REG_IP, start.entry.offset);
        RunEnd end = runCpu(m, cpu, NO_RETURN);
        endProgramOnFault(cpu.uc, end);
    } catch (const ProgramExit& e) {
        exit = e;
    } catch (...) {
        // The session is being torn down: leave the machine as it stands.
        abandonProgram(run);
        setInterruptFlag(interruptsBefore);
        throw;
    }
    // The parent's IF comes back with the IRET of its exec call.
    setInterruptFlag(interruptsBefore);
    endProgram(run, exit);
    tidyInterruptHardware(m, hardware, m.dos.terminationType == kTerminatedResident);
    *exitCode = exit.code;
    return true;
}

constexpr X86CoreModule TABLE = {runProgram, runInterrupt};

}  // namespace
}  // namespace x86core

extern "C" const void* zbX86CoreModule() { return &x86core::TABLE; }
