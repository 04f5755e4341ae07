// What the files of the x86 core module share inside it: the CPU engine a
// run of guest code has (GuestCpu), what each run keeps beside its
// registers, the limits between the core's looks at the host and the spin
// probe's tries, and the probe's calls (x86_core_spin_probe.cpp). Seen
// only by the module's own files, never by programs.
//
// Depends on Unicorn, the machine and the pages of translated code
// (x86_core_code_pages.h). Allocates nothing; a GuestCpu holds an engine
// and the room for the registers of each run a nested one waits on.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/machine.h"
#include "platform/memory_map.h"
#include "platform/x86_core_code_pages.h"

namespace x86core {

// Where a guest interrupt handler that native code calls returns to: the
// second byte after the idle IRET. No code runs into it, nor into the byte
// before it, which matters because the library drops the translated
// block that holds the byte before the stop after every uc_emu_start:
// there it drops nothing. A program's own run has no such return, and
// stops there too (an address outside memory would cost the library a
// failed TLB fill after every stretch of guest code).
constexpr FarPtr HANDLER_RETURN = {kRomSegment, uint16_t(kIretStubOffset + 2)};
constexpr uint64_t NO_RETURN = HANDLER_RETURN.linear();

// Translated blocks run between two looks at the host (a stop request,
// queued host events, the tick count): a millisecond or so of guest code,
// so a program that computes without calling a service can still be stopped.
constexpr uint32_t BLOCKS_PER_HOST_LOOK = 1u << 16;
// After a wait for an interrupt the next look comes soon, so a program
// that goes back to spinning after its handler is found spinning again
// within microseconds; the interval doubles back to the full one.
constexpr uint32_t FIRST_LOOK_AFTER_WAIT = 1u << 10;

// A program's loop is tried on the probe for at most this many blocks a
// round; a failed try waits out at most this many looks before the next.
constexpr uint32_t PROBE_BLOCKS = 64;
constexpr uint32_t MOST_LOOKS_BETWEEN_PROBES = 64;
constexpr uint32_t CR0_PROTECTED_MODE = 0x1;

// Why a hook stopped the CPU.
enum class Stop : uint8_t {
    none,
    hostLook,        // time to look at the host
    portWait,        // a port read waited for the clock or the host; interrupts may be due
    tooLong,         // the program used up MachineSettings::guestInstructionLimit
    unhandledFault,  // a CPU fault whose vector has no handler of the program's
    hookFailed,      // a device threw during IN or OUT; the exception is kept
};

// What one run of guest code keeps beside the CPU's registers: set afresh
// when the run begins, and put aside with the registers while a run
// nested in it (a child program, a handler native code calls) has the
// engine.
struct RunState {
    uint64_t instructions = 0;
    uint32_t blocksSinceLook = 0;
    uint32_t blocksPerLook = BLOCKS_PER_HOST_LOOK;
    uint32_t blocksAtLook = 0;     // blocksSinceLook when the last look stopped the CPU
    uint32_t blocksCounted = 0;    // of blocksSinceLook, those already added to the machine's work
    bool tickWaitSeen = false;     // a wait in a loop of its own ended with the tick (Machine::tickWaitEnded)
    uint32_t looksToNextProbe = 0;
    uint32_t looksBetweenProbes = 1;
    // Linear addresses of the block and the instruction last begun. A stop
    // from a hook leaves IP unreliable when instructions are counted (the
    // engine then keeps the linear address there), so the core resumes
    // and reports from these.
    uint64_t blockAddress = 0;
    uint64_t instructionAddress = 0;
    Stop stop = Stop::none;
    std::exception_ptr failure;
    // A program's own run, not a handler's that native code called: the
    // only run where a program that ends may hand the CPU to its parent.
    bool program = false;
};

// A run that waits for the one nested in it: its registers (the CPU's
// whole state, FPU and segment caches included) and its RunState.
struct SetAside {
    uc_context* registers = nullptr;
    RunState run;
};

// What the guest reaches at A000:0000..FFFF: the machine's plain memory,
// the VGA's graphics controller, or a bank of the SVGA's memory.
struct VideoWindow {
    enum Kind : uint8_t { plain, planar, svgaBank } kind = plain;
    uint16_t bank = 0;
    friend bool operator==(const VideoWindow&, const VideoWindow&) = default;
};

// The CPU engine with its hooks. The program thread keeps one and every
// run on the thread has it in turn: a launch costs no new engine, and a
// guest that execs a guest, or a handler native code calls while a guest
// waits, costs the CPU state of the run it interrupts (a few KiB) rather
// than an engine (MiBs of translation cache and tables). A run that
// takes the engine over starts from the engine's first state; a program
// starts with none of the code translated by the runs before it.
struct GuestCpu {
    explicit GuestCpu(Machine& m);
    ~GuestCpu();
    GuestCpu(const GuestCpu&) = delete;
    GuestCpu& operator=(const GuestCpu&) = delete;

    // Ready for a new run: registers and flags as the engine began,
    // counters at zero; with forgetCode, no translated code left of
    // earlier runs.
    void beginRun(bool forgetCode);
    // Drops all translated code: memory may have been written from
    // outside the CPU.
    void forgetCode();
    // Puts the running run aside for a nested one, and takes it back.
    void setAside();
    void takeBack();

    uc_engine* uc = nullptr;
    uc_context* firstState = nullptr;
    const uint8_t* memory = nullptr;   // the machine memory the engine maps
    const uint8_t* svgaMemory = nullptr;   // the SVGA's, mapped as the linear frame buffer; null: none
    uint64_t instructionLimit = 0;   // 0: no bound
    RunState run;
    // The runs waiting for the one nested in them, outermost first; the
    // registers' room is kept for the next run that nests as deep.
    std::vector<SetAside> waiting;
    std::size_t depth = 0;   // runs on the engine: the running one and those waiting
    // The pages holding translated code; code.running while inside
    // uc_emu_start, where no other run may begin.
    CodePages code;
    // What A000:0000..FFFF is mapped as now (followVideoWindow).
    VideoWindow window;
};

inline uint16_t reg(uc_engine* uc, int id) {
    uint64_t v = 0;
    uc_reg_read(uc, id, &v);
    return uint16_t(v);
}

inline uint32_t currentAddress(uc_engine* uc) { return linearAddress(reg(uc, UC_X86_REG_CS), reg(uc, UC_X86_REG_IP)); }

inline bool inProtectedMode(uc_engine* uc) {
    uint64_t cr0 = 0;
    uc_reg_read(uc, UC_X86_REG_CR0, &cr0);
    return cr0 & CR0_PROTECTED_MODE;
}

// The probe: true when the program at the CPU's CS:IP waits in a loop
// that only an interrupt can end.
bool spinsUntilInterrupted(Machine& m, GuestCpu& cpu);
// At a look at the host: whether to try the probe now.
bool probeDue(GuestCpu& cpu);
// What a try found, which spaces the next one.
void probed(GuestCpu& cpu, bool spins);

}  // namespace x86core
