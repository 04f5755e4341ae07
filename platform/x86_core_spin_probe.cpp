// The x86 core's spin probe: finds a program waiting in a loop that only
// an interrupt can end, so the core waits for the interrupt as it does at
// HLT instead of running the loop.
//
// Depends on Unicorn, the machine's memory and the core's engine
// (x86_core_internal.h). Allocates one probe engine for the program
// thread, over the machine's memory mapped read-only, kept until the
// thread ends.
//
// A program that waits for its interrupt handler in a loop of its own
// (comparing a counter its 1Ch handler moves, the BIOS's tick count, the
// keyboard buffer's head and tail) would keep a host core busy for
// nothing. The probe finds such loops: from where the CPU stopped, it
// runs the program's code twice round on an engine of its own over the
// machine's memory mapped read-only. If that code writes no memory, does
// no I/O, calls nothing and comes back to the same place with the same
// registers, it repeats for ever: nothing but an interrupt can end it, and
// the core waits for one as HLT does.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/x86_core_internal.h"

namespace x86core {
namespace {

struct SpinProbe {
    explicit SpinProbe(Machine& m);
    ~SpinProbe();
    SpinProbe(const SpinProbe&) = delete;
    SpinProbe& operator=(const SpinProbe&) = delete;

    // Runs from the linear address until it comes back there; false when
    // it does not within PROBE_BLOCKS, or does what a waiting loop cannot.
    bool roundFrom(uint64_t start);
    // Drops what was translated, so the next try translates what memory holds then.
    void forgetCode();

    uc_engine* uc = nullptr;
    const uint8_t* memory = nullptr;
    uint64_t start = 0;
    uint32_t blocks = 0;
    bool back = false;
    bool aborted = false;
    std::bitset<kMemorySize / CODE_PAGE_BYTES> ranPages;
};

thread_local std::unique_ptr<SpinProbe> spinProbe;

void onProbeBlock(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
    SpinProbe& p = *static_cast<SpinProbe*>(user);
    uint64_t last = address + (size ? size - 1 : 0);
    if (last < kMemorySize) {
        p.ranPages.set(address / CODE_PAGE_BYTES);
        p.ranPages.set(last / CODE_PAGE_BYTES);
    }
    if (++p.blocks > 1 && address == p.start) {
        p.back = true;
        uc_emu_stop(uc);
    } else if (p.blocks > PROBE_BLOCKS) {
        uc_emu_stop(uc);
    }
}

// An interrupt, a port, a service: the loop does more than wait.
void onProbeEvent(uc_engine* uc, void* user) {
    static_cast<SpinProbe*>(user)->aborted = true;
    uc_emu_stop(uc);
}
void onProbeInterrupt(uc_engine* uc, uint32_t, void* user) { onProbeEvent(uc, user); }
uint32_t onProbeIn(uc_engine* uc, uint32_t, int, void* user) {
    onProbeEvent(uc, user);
    return 0xFFFFFFFF;
}
void onProbeOut(uc_engine* uc, uint32_t, int, uint32_t, void* user) { onProbeEvent(uc, user); }

SpinProbe::SpinProbe(Machine& m) : memory(m.memory) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("the x86 core cannot start");
    uc_hook hook;
    bool ok = uc_mem_map_ptr(uc, 0, kMemorySize, UC_PROT_READ | UC_PROT_EXEC, m.memory) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onProbeBlock), this, 1, 0) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onProbeInterrupt), this, 1, 0) == UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onProbeIn), this, 1, 0, UC_X86_INS_IN) ==
                  UC_ERR_OK &&
              uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onProbeOut), this, 1, 0, UC_X86_INS_OUT) ==
                  UC_ERR_OK;
    if (!ok) {
        uc_close(uc);
        throw std::runtime_error("the x86 core cannot map the machine");
    }
}

SpinProbe::~SpinProbe() { uc_close(uc); }

bool SpinProbe::roundFrom(uint64_t from) {
    start = from;
    blocks = 0;
    back = aborted = false;
    // A store faults on the read-only mapping before it is made.
    uc_err err = uc_emu_start(uc, from, NO_RETURN, 0, 0);
    return err == UC_ERR_OK && back && !aborted;
}

void SpinProbe::forgetCode() {
    for (std::size_t page = 0; page < ranPages.size(); ++page) {
        if (!ranPages.test(page)) continue;
        uint64_t begin = page * CODE_PAGE_BYTES;
        uc_ctl_remove_cache(uc, begin, begin + CODE_PAGE_BYTES);
    }
    ranPages.reset();
}

// What the probe compares: every register a loop's course can depend on.
// IP is left out: it is where the probe stopped by construction.
constexpr int PROBED_REGISTERS[] = {
    UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
    UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES,
    UC_X86_REG_FS, UC_X86_REG_GS, UC_X86_REG_SS, UC_X86_REG_FPSW, UC_X86_REG_FPCW, UC_X86_REG_FP0,
    UC_X86_REG_FP1, UC_X86_REG_FP2, UC_X86_REG_FP3, UC_X86_REG_FP4, UC_X86_REG_FP5, UC_X86_REG_FP6,
    UC_X86_REG_FP7, UC_X86_REG_FPTAG, UC_X86_REG_MXCSR, UC_X86_REG_XMM0, UC_X86_REG_XMM1, UC_X86_REG_XMM2,
    UC_X86_REG_XMM3, UC_X86_REG_XMM4, UC_X86_REG_XMM5, UC_X86_REG_XMM6, UC_X86_REG_XMM7,
};
constexpr int PROBED_COUNT = int(std::size(PROBED_REGISTERS));

struct RegisterFile {
    std::array<std::array<uint64_t, 2>, PROBED_COUNT> values{};   // room for a 128-bit register each
    friend bool operator==(const RegisterFile&, const RegisterFile&) = default;
};

RegisterFile readProbed(uc_engine* uc) {
    RegisterFile f;
    std::array<void*, PROBED_COUNT> at;
    for (int i = 0; i < PROBED_COUNT; ++i) at[i] = f.values[i].data();
    uc_reg_read_batch(uc, const_cast<int*>(PROBED_REGISTERS), at.data(), PROBED_COUNT);
    return f;
}

void writeProbed(uc_engine* uc, RegisterFile& f) {
    std::array<void*, PROBED_COUNT> at;
    for (int i = 0; i < PROBED_COUNT; ++i) at[i] = f.values[i].data();
    uc_reg_write_batch(uc, const_cast<int*>(PROBED_REGISTERS), at.data(), PROBED_COUNT);
}

}  // namespace

// True when the program at the CPU's CS:IP waits in a loop that only an
// interrupt can end. The first round starts from where the program is;
// the loop repeats for ever when the second ends as the first did.
bool spinsUntilInterrupted(Machine& m, GuestCpu& cpu) {
    uc_engine* uc = cpu.uc;
    if (inProtectedMode(uc)) return false;
    if (!spinProbe || spinProbe->memory != m.memory) spinProbe = std::make_unique<SpinProbe>(m);
    SpinProbe& probe = *spinProbe;
    RegisterFile state = readProbed(uc);
    writeProbed(probe.uc, state);
    uint64_t start = currentAddress(uc);
    bool spins = probe.roundFrom(start);
    if (spins) {
        RegisterFile first = readProbed(probe.uc);
        spins = probe.roundFrom(start) && readProbed(probe.uc) == first;
    }
    probe.forgetCode();
    return spins;
}

// At a look at the host: whether to try the probe now. Each try that finds
// the program working doubles the looks to the next, so a program that
// computes pays for the probe about once in 64 ms.
bool probeDue(GuestCpu& cpu) {
    // A bounded run counts every instruction: its loops run.
    if (cpu.instructionLimit) return false;
    if (cpu.run.looksToNextProbe) {
        --cpu.run.looksToNextProbe;
        return false;
    }
    return true;
}

void probed(GuestCpu& cpu, bool spins) {
    if (spins) {
        cpu.run.looksBetweenProbes = 1;
        cpu.run.blocksPerLook = FIRST_LOOK_AFTER_WAIT;
    } else {
        cpu.run.looksBetweenProbes = std::min(cpu.run.looksBetweenProbes * 2, MOST_LOOKS_BETWEEN_PROBES);
    }
    cpu.run.looksToNextProbe = spins ? 0 : cpu.run.looksBetweenProbes;
}

}  // namespace x86core
