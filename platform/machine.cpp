// Builds the virtual PC: memory, vector table and service stubs, BIOS data
// area, the DOS arena, the default colours, drives and ports. Also the
// clock and the poll tracking that turns tight polling loops into waits.
#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/firmware_wiring.h"
#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "platform/system_timer.h"
#include "platform/vga_ports.h"

namespace {

// Per thread, as the x86 core's engine is: each session's program thread
// acts on its own machine, so two sessions can run side by side in one
// process, and the thread that built a session reads that one.
thread_local Machine* activeMachine = nullptr;

// The wiring of the machine: each vector with a built-in service behind it
// and the service's entry. The vector points at the stub of its own number.
struct ServiceVector {
    uint8_t vector;
    NativeHandler service;
};

constexpr ServiceVector SERVICE_VECTORS[] = {
    {0x08, timerInterrupt},            // IRQ 0: the timer's tick
    {0x09, keyboardHardwareInterrupt}, // IRQ 1: the keyboard's byte
    {0x10, videoInterrupt},            // video
    {0x11, equipmentInterrupt},        // the equipment word
    {0x12, memorySizeInterrupt},       // memory size
    {0x15, systemServicesInterrupt},   // system services: the keyboard intercept
    {0x16, keyboardInterrupt},         // keyboard
    {0x17, printerInterrupt},          // printer
    {0x1A, clockInterrupt},            // tick count
    {0x1B, dosBreakInterrupt},         // Ctrl-Break: DOS takes it as Ctrl-C
    {0x20, dosTerminateInterrupt},     // terminate
    {0x21, dosInterrupt},              // DOS
    {0x23, dosDefaultBreakHandler},    // Ctrl-C: ends the program
    {0x24, dosDefaultCriticalHandler}, // critical error: fails the call
    {0x27, dosResidentInterrupt},      // terminate and stay resident
    {0x29, dosFastOutputInterrupt},    // fast console output
    {0x2F, multiplexInterrupt},        // multiplex: the XMS driver's check and entry
    {0x33, mouseInterrupt},            // mouse driver
};

// A program reading the timer's count in a loop waits on the clock: with
// the clock standing still it moves on by this much, about 27 us, so a
// delay counted in the timer's clocks comes out near what it asked for.
constexpr uint64_t TIMER_COUNT_POLL_STEP = 32;

uint64_t nextTickBoundary(uint64_t clocks) { return (clocks / kClocksPerTick + 1) * kClocksPerTick; }

void writeStub(Machine& m, uint16_t slot) {
    uint8_t* p = m.at(kRomSegment, uint16_t(slot * kStubBytes));
    p[0] = 0xFE;
    p[1] = 0x38;
    p[2] = uint8_t(slot);
    p[3] = uint8_t(slot >> 8);
    p[4] = 0xCF;
}

void initVectors(Machine& m) {
    for (int n = 0; n < 256; ++n) m.setVector(uint8_t(n), {kRomSegment, kIretStubOffset});
    *m.at(kRomSegment, kIretStubOffset) = 0xCF;
    for (uint16_t slot = 0; slot < kAllSlots; ++slot) writeStub(m, slot);
    for (const ServiceVector& v : SERVICE_VECTORS) {
        m.handlers[v.vector] = v.service;
        m.setVector(v.vector, serviceStub(v.vector));
    }
    switch (m.settings.mouse) {
    case MouseFitting::noDriver:
        m.setVector(0x33, {0, 0});
        break;
    case MouseFitting::iret:
        m.setVector(0x33, {kRomSegment, kIretStubOffset});
        break;
    default:
        break;
    }
}

void initBiosData(Machine& m) {
    m.setBios16(bda::kbdBufferHead, bda::kbdBuffer);
    m.setBios16(bda::kbdBufferTail, bda::kbdBuffer);
    m.setBios16(bda::kbdBufferStart, bda::kbdBuffer);
    m.setBios16(bda::kbdBufferLimit, bda::kbdBufferEnd);
    m.setBios8(bda::printerTimeout, 20);
    m.setBios16(bda::crtcPort, m.settings.video == VideoAdapter::vgaMono ? 0x3B4 : 0x3D4);
}

}  // namespace

Machine& machine() {
    if (!activeMachine) throw std::logic_error("no machine is running");
    return *activeMachine;
}

void setActiveMachine(Machine* m) { activeMachine = m; }

uint8_t* memoryAt(uint16_t segment, uint16_t offset) { return machine().at(segment, offset); }

FarPtr serviceStub(uint16_t slot) { return {kRomSegment, uint16_t(slot * kStubBytes)}; }

int stubSlot(FarPtr p) {
    if (p.segment != kRomSegment || p.offset % kStubBytes != 0) return -1;
    int slot = p.offset / kStubBytes;
    return slot < kAllSlots ? slot : -1;
}

FarPtr nativeVector(NativeHandler handler) {
    Machine& m = machine();
    for (int slot = kServiceSlots; slot < kServiceSlots + kNativeSlots; ++slot) {
        if (m.handlers[slot] == handler || m.handlers[slot] == nullptr) {
            m.handlers[slot] = handler;
            return serviceStub(uint16_t(slot));
        }
    }
    throw std::length_error("no native vector slot is free");
}

NativeHandler nativeHandlerAt(const Machine& m, int slot) {
    return slot >= 0 && slot < kAllSlots ? m.handlers[slot] : nullptr;
}

bool invokeVector(uint8_t n, CpuRegisters& regs) {
    Machine& m = machine();
    FarPtr target = m.vector(n);
    if (target.isNull()) return false;
    if (target == FarPtr{kRomSegment, kIretStubOffset}) return true;
    int slot = stubSlot(target);
    if (slot >= 0) {
        NativeHandler h = nativeHandlerAt(m, slot);
        if (!h) return false;
        h(regs);
        return true;
    }
    return m.runners.guestHandlers ? m.runners.guestHandlers(target, regs) : false;
}

// ---------------------------------------------------------------- machine

Machine::Machine(const MachineSettings& s, ProgramRunners r) : settings(s), runners(r) {
    // A guard of one segment past the end: a buffer that a program names
    // near the top of memory (a read of 64 KiB at FFFF:FFF0) stays inside
    // the allocation instead of running off it.
    settings.extendedMb = std::clamp<uint16_t>(settings.extendedMb, 1, kMostExtendedMb);
    openPhysicalMemory(physical, kExtendedStart + std::size_t(settings.extendedMb) * 0x100000);
    memory = physical.view;
    if (settings.memoryKb > 640) settings.memoryKb = 640;

    // The calendar and the time of day the session starts at.
    if (settings.clockStartSet) {
        startDate = settings.clockStart;
    } else {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        startDate = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec};
    }
    startSecondOfDay = uint32_t(startDate.hour * 3600 + startDate.minute * 60 + startDate.second);
    // Rounded up to a whole tick: a count that started a fraction of a tick
    // before the second would read back as the second before it.
    uint64_t exact = uint64_t(startSecondOfDay) * kPitHz;
    clockAtStartOfDay = (exact + kClocksPerTick - 1) / kClocksPerTick * kClocksPerTick;

    mouse.driverPresent = settings.mouse == MouseFitting::present || settings.mouse == MouseFitting::absent;
    mouse.mousePresent = settings.mouse == MouseFitting::present;

    initVectors(*this);
    initBiosInterrupts(*this);
    initMouseDriver(*this);
    initBiosData(*this);
    initPorts(*this);
    initMachineIdentity(*this);
    initInterruptController(*this);
    initSystemTimer(*this);
    initKeyboardController(*this);
    initVgaPorts(*this);
    initDosKernel(*this);
    initMemoryDrivers(*this);
    initVideo(*this);
    // The count starts at the session's time of day; the timer's handler
    // moves it on from there, a tick at each whole tick of the clock.
    write32(linearAddress(kBiosDataSegment, bda::tickCount), uint32_t(clockAtStartOfDay / kClocksPerTick % kTicksPerDay));
    syncTickCount();
}

Machine::~Machine() {
    // The printer goes first: the end of its job may still read the settings
    // and the DOS state.
    printer.device.reset();
    closeAllHostFiles(*this);
    if (activeMachine == this) activeMachine = nullptr;
    closePhysicalMemory(physical);
}

uint64_t Machine::elapsedClocks() const { return host ? host->elapsedClocks() : manualClocks; }

void Machine::syncTickCount() {
    updateInterruptSources(*this);
    takeInterruptsNatively(*this);
}

uint64_t Machine::clockTick() const { return (clockAtStartOfDay + elapsedClocks()) / kClocksPerTick; }

uint64_t Machine::nextClockEvent(bool fine) const {
    uint64_t now = elapsedClocks();
    uint64_t next = nextTickBoundary(now);
    if (!(ports.picMask & (1u << kTimerIrq))) next = std::min(next, std::max(timerNextRequest(timer), now + 1));
    if (soundDevices.nextEvent) next = std::min(next, std::max(soundDevices.nextEvent(*this), now + 1));
    if (vgaStatusWatched(*this, now)) next = std::min(next, fine ? vgaNextStatusChange(now) : vgaNextRetraceEdge(now));
    if (fine && timer.countReadAt != ~uint64_t(0) && timer.countReadAt + kClocksPerTick > now)
        next = std::min(next, now + TIMER_COUNT_POLL_STEP);
    return next;
}

uint64_t Machine::dosHundredths() const {
    uint64_t ticks = elapsedClocks() / kClocksPerTick;
    return uint64_t(startSecondOfDay) * 100 + ticks * kClocksPerTick * 100 / kPitHz;
}

DateTime Machine::now() const {
    using namespace std::chrono;
    uint64_t seconds = dosHundredths() / 100;
    uint64_t days = seconds / 86400;
    uint64_t inDay = seconds % 86400;
    year_month_day start{year{startDate.year}, month{unsigned(startDate.month)}, day{unsigned(startDate.day)}};
    year_month_day today{sys_days{start} + std::chrono::days{int64_t(days)}};
    return {int(today.year()), int(unsigned(today.month())), int(unsigned(today.day())),
            int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60)};
}

void Machine::pumpHost() {
    if (host) host->pumpEvents();
    // A print job can end on the clock alone, while the program only waits.
    if (printer.device) printer.device->clockCheck();
    // Keys and ticks arrive as the hardware's interrupts: native code takes
    // them here, at its polls.
    syncTickCount();
}

// Vector 09h, or 15h where the BIOS's keyboard handler offers every byte,
// points into a program's memory, not at the firmware.
bool Machine::keyboardInterruptTaken() const {
    constexpr uint8_t KEYBOARD_VECTOR = 0x09, INTERCEPT_VECTOR = 0x15;
    return vector(KEYBOARD_VECTOR).segment != kRomSegment || vector(INTERCEPT_VECTOR).segment != kRomSegment;
}

// One PIT clock (0.84 us) for a translated block of a handful of
// instructions: some 6 million instructions a second, a 386's speed, and a
// whole look's worth of blocks (65,536) a tick.
constexpr uint64_t CLOCKS_PER_BLOCK = 1;

// A calibration stretch runs at most this many blocks in its tick: a loop
// of one block an iteration then counts under 55 x 65,536 in it, so a count
// divided by 55 with a 16-bit DIV (the Turbo Pascal CRT unit's Delay
// calibration) cannot overflow, whatever the host. It is about half of
// what this core runs at full speed on a 2.6 GHz host, so the stretch costs
// a program at most some 25 ms, once.
constexpr uint64_t CALIBRATION_BLOCKS_PER_TICK = 3'000'000;
// A fixed pace that fell behind while the program ran (the host woke the
// thread late, or was busy) catches up at most this far. Behind after a
// wait it starts afresh: a program counting a loop against the tick right
// after waiting for it counts at the pace, not in a burst.
constexpr uint64_t MOST_PACE_LAG_CLOCKS = kPitHz / 50;
// A fixed pace sleeps only when it is this far ahead: the host wakes a
// thread later than that anyway.
constexpr uint64_t LEAST_PACE_SLEEP_CLOCKS = kPitHz / 2000;

uint64_t Machine::clocksTakenByBlocks(uint64_t blocks) {
    if (settings.cpuSpeed != CpuSpeed::fixed || !settings.cpuKiloBlocks) return blocks * CLOCKS_PER_BLOCK;
    uint64_t perSecond = uint64_t(settings.cpuKiloBlocks) * 1000;
    uint64_t scaled = blocks * kPitHz + pacing.blockClockRemainder;
    pacing.blockClockRemainder = scaled % perSecond;
    return scaled / perSecond;
}

void Machine::tickWaitEnded() {
    if (settings.cpuSpeed != CpuSpeed::automatic) return;
    pacing.calibrationTick = clockTick();
    pacing.calibrationBlocks = 0;
}

void Machine::paceCode(uint32_t blocks) {
    if (!host || host->clockStandsWhileProgramsRun()) return;
    uint64_t now = elapsedClocks();
    if (settings.cpuSpeed == CpuSpeed::fixed && settings.cpuKiloBlocks) {
        bool waited = polls.waits != pacing.waitsSeen;
        pacing.waitsSeen = polls.waits;
        uint64_t least = waited ? now : now > MOST_PACE_LAG_CLOCKS ? now - MOST_PACE_LAG_CLOCKS : 0;
        pacing.dueClocks = std::max(pacing.dueClocks, least);
        pacing.dueClocks += uint64_t(blocks) * kPitHz / (uint64_t(settings.cpuKiloBlocks) * 1000);
        if (pacing.dueClocks > now + LEAST_PACE_SLEEP_CLOCKS) host->waitForClock(pacing.dueClocks);
        return;
    }
    if (pacing.calibrationTick == kNoTick) return;
    if (clockTick() != pacing.calibrationTick) {
        pacing.calibrationTick = kNoTick;
        return;
    }
    pacing.calibrationBlocks += blocks;
    if (pacing.calibrationBlocks < CALIBRATION_BLOCKS_PER_TICK) return;
    // The count it makes stops here until the tick comes.
    host->waitForClock(nextTickBoundary(now));
    pacing.calibrationTick = kNoTick;
}

void Machine::ranWithoutPolling(uint32_t blocks) {
    if (!host || !host->clockStandsWhileProgramsRun()) return;
    // A stretch in which the program also waited took the time of its
    // waits: the clock moved to what it waited for then.
    bool waited = polls.waits != polls.waitsAtLastStretch;
    polls.waitsAtLastStretch = polls.waits;
    bool timeUp = !waited && host->clockTakenByCode(clocksTakenByBlocks(blocks));
    syncTickCount();
    if (!keyboardInterruptTaken()) {
        if (timeUp) {
            ++polls.waits;
            host->waitForInput();
        }
        return;
    }
    // Polls of the clock between two such stretches find it moved, so no
    // pass of polls ever comes round empty: the stretch itself is the wait.
    polls.seenEmpty = 0;
    polls.inputWaited = true;
    ++polls.waits;
    host->waitForInput();
}

// A pass of polls with more work in it than this is a program computing,
// not waiting: some 30 us of the host's time, 2 ms of a 386's. A loop that
// waits for input does a few blocks and a service call or three a pass (a
// hundred or so); one that also redraws a clock or a spinner, a few hundred.
// A program that computes between its looks at the keyboard does thousands
// and more (a compressor, a frame of a game before its retrace wait).
constexpr uint64_t BUSY_PASS_WORK = 2048;

// The work of the pass that just ended and of the one before it decide: a
// sleep costs up to a tick (55 ms) of the program's time, so one pass of
// little work after much (a program that polls twice in a row after each
// stretch of work) is no wait yet; two in a row are. A game's frame then
// spins through two short passes of its retrace wait before it sleeps, a
// few microseconds. Headless the clock moves by the work itself and the
// script takes its turn at every wait, as it always has; only a real clock
// runs on.
bool Machine::computesBetweenPolls() {
    uint64_t pass = polls.work - polls.workAtPassStart;
    bool busy = pass > BUSY_PASS_WORK || polls.lastPassWork > BUSY_PASS_WORK;
    polls.lastPassWork = pass;
    return busy && host && !host->clockStandsWhileProgramsRun();
}

void Machine::pollEmpty(PollKind kind) {
    uint32_t bit = 1u << unsigned(kind);
    if (!polls.seenEmpty) polls.workAtPassStart = polls.work;
    if (!isClockPoll(kind)) polls.inputWaited = true;
    if (!(polls.seenEmpty & bit)) {
        polls.seenEmpty |= bit;
        return;
    }
    if (computesBetweenPolls()) {
        // The next pass starts here, with this kind seen.
        polls.seenEmpty = bit;
        polls.workAtPassStart = polls.work;
        return;
    }
    // The input polled in vain stays missing over the wait, until a poll
    // finds some: a program parked in its delay still waits for input when
    // the host only moves the clock. A program that took the keyboard
    // interrupt for itself reads its keys from its own handler's memory,
    // which no poll shows: its waits on the clock are waits for input too.
    bool clockOnly = !polls.inputWaited && !keyboardInterruptTaken();
    polls.seenEmpty = 0;
    ++polls.waits;
    if (host) {
        if (clockOnly) host->waitForTick();
        else host->waitForInput();
        return;
    }
    // No host: a test drives the machine directly. The clock moves on by
    // itself, to what the program waits for; nothing else can arrive.
    if (!clockOnly) throw std::logic_error("the program waits for input, and no host feeds it");
    manualClocks = nextClockEvent(true);
    syncTickCount();
}

void Machine::pollClock(PollKind kind) {
    if (clockPollChanged(kind)) clockFound();
    else pollEmpty(kind);
}

bool Machine::clockPollChanged(PollKind kind) {
    syncTickCount();
    uint64_t tick = clockTick();
    uint64_t& last = lastClockPoll[unsigned(kind) - unsigned(PollKind::ticks)];
    bool changed = tick != last;
    last = tick;
    return changed;
}
