// The 8259A interrupt controller as the PC's BIOS leaves it (vectors 08h..0Fh,
// fully nested, edge-triggered), its command ports, and the native side of
// interrupt delivery.
#include "platform/interrupt_controller.h"

#include <bit>

#include "platform/firmware_wiring.h"
#include "platform/keyboard_controller.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "platform/system_timer.h"

namespace {

constexpr uint16_t PORT_COMMAND = 0x20;
constexpr uint16_t PORT_DATA = 0x21;

// 20h writes: bit 4 starts the initialisation (ICW1); else bit 3 makes an
// OCW3, and clear an OCW2.
constexpr uint8_t ICW1 = 0x10;
constexpr uint8_t ICW1_NEEDS_ICW4 = 0x01;
constexpr uint8_t ICW1_SINGLE = 0x02;       // no ICW3: no second controller
constexpr uint8_t ICW4_AUTO_EOI = 0x02;
constexpr uint8_t OCW3 = 0x08;
constexpr uint8_t OCW3_READ_REGISTER = 0x02;
constexpr uint8_t OCW3_READ_IN_SERVICE = 0x01;
constexpr uint8_t OCW2_COMMAND = 0xE0;
constexpr uint8_t OCW2_NONSPECIFIC_EOI = 0x20;
constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;
constexpr uint8_t OCW2_ROTATE_NONSPECIFIC = 0xA0;
constexpr uint8_t OCW2_ROTATE_SPECIFIC = 0xE0;
constexpr uint8_t OCW2_LEVEL = 0x07;
constexpr uint8_t VECTOR_BASE_BITS = 0xF8;

constexpr uint8_t TICK_VECTOR = 0x1C;

// A guest handler that ends its interrupt at once and a request that is
// always raised again could hold native code here for ever; a poll takes
// at most this many, and the next poll the rest.
constexpr int MOST_TAKEN_AT_ONCE = 64;
// Requests of the timer that wait longer than this (a program that kept
// interrupts off, a host program that ran for minutes) are lost, as on a
// PC; the BIOS's count still counts them when its handler is the one at
// 08h, so the time of day stays right.
constexpr uint32_t MOST_TIMER_REQUESTS_OWED = 16;

constexpr FarPtr IDLE_IRET = {kRomSegment, kIretStubOffset};

uint8_t requestBits(const Machine& m) { return uint8_t(m.pic.requests | (m.timer.owed ? 1u << kTimerIrq : 0u)); }

// The IRQ an OCW2 end of interrupt without a level ends: the first in service.
int firstInService(const InterruptController& pic) {
    return pic.inService ? std::countr_zero(unsigned(pic.inService)) : -1;
}

// 20h (read): the request register, or the in-service register after an
// OCW3 that asked for it.
uint8_t readCommand(uint16_t) {
    Machine& m = machine();
    updateInterruptSources(m);
    return m.pic.readInService ? m.pic.inService : requestBits(m);
}

// 20h (write):
//   ICW1  bit 4 set: bit 0 ICW4 follows, bit 1 single controller (no ICW3);
//         the mask, the requests and what is in service are cleared
//   OCW3  bits 4-3 01: bits 1-0 10 read the requests at 20h, 11 the in-service register
//   OCW2  bits 4-3 00: bits 7-5 001 end of interrupt, 011 specific end (bits 2-0 the level),
//         101 and 111 the same with rotation (the order is not rotated here), others change nothing
void writeCommand(uint16_t, uint8_t value) {
    Machine& m = machine();
    InterruptController& pic = m.pic;
    if (value & ICW1) {
        pic.initStep = 2;
        pic.thirdWordDue = !(value & ICW1_SINGLE);
        pic.fourthWordDue = value & ICW1_NEEDS_ICW4;
        pic.autoEnd = false;
        pic.inService = pic.requests = 0;
        m.timer.owed = 0;
        pic.readInService = false;
        m.ports.picMask = 0;
        return;
    }
    if (value & OCW3) {
        if (value & OCW3_READ_REGISTER) pic.readInService = value & OCW3_READ_IN_SERVICE;
        return;
    }
    switch (value & OCW2_COMMAND) {
    case OCW2_NONSPECIFIC_EOI:
    case OCW2_ROTATE_NONSPECIFIC: endIrq(m, firstInService(pic)); break;
    case OCW2_SPECIFIC_EOI:
    case OCW2_ROTATE_SPECIFIC: endIrq(m, value & OCW2_LEVEL); break;
    default: break;
    }
}

// 21h (read/write): the mask register, bit n set masks IRQ n. During an
// initialisation the words after ICW1 come here instead: ICW2 the vector
// of IRQ 0 (bits 7-3), ICW3 the cascade wiring (kept by the hardware, not
// here), ICW4 bit 1 automatic end of interrupt.
uint8_t readData(uint16_t) { return machine().ports.picMask; }

void writeData(uint16_t, uint8_t value) {
    Machine& m = machine();
    InterruptController& pic = m.pic;
    switch (pic.initStep) {
    case 2:
        pic.vectorBase = value & VECTOR_BASE_BITS;
        pic.initStep = pic.thirdWordDue ? 3 : pic.fourthWordDue ? 4 : 0;
        return;
    case 3: pic.initStep = pic.fourthWordDue ? 4 : 0; return;
    case 4:
        pic.autoEnd = value & ICW4_AUTO_EOI;
        pic.initStep = 0;
        return;
    default: m.ports.picMask = value; return;
    }
}

bool isBiosTimerHandler(const Machine& m) { return m.vector(m.pic.vectorBase) == serviceStub(0x08); }

// Requests the timer owes beyond what a handler should be given at once.
void trimTimerRequests(Machine& m) {
    SystemTimer& t = m.timer;
    if (t.owed <= MOST_TIMER_REQUESTS_OWED) return;
    uint32_t lost = t.owed - MOST_TIMER_REQUESTS_OWED;
    t.owed = MOST_TIMER_REQUESTS_OWED;
    if (isBiosTimerHandler(m)) countTimerTicks(m, lost);
}

// The BIOS's timer handler in C++: the tick, INT 1Ch, the end of interrupt.
void runBiosTimerHandler(Machine& m) {
    acknowledgeIrq(m, kTimerIrq);
    countTimerTicks(m, 1);
    CpuRegisters r;
    invokeVector(TICK_VECTOR, r);
    endIrq(m, kTimerIrq);
}

}  // namespace

void initInterruptController(Machine& m) {
    registerPort(m, PORT_COMMAND, readCommand, writeCommand);
    registerPort(m, PORT_DATA, readData, writeData);
}

void raiseIrq(Machine& m, int irq) {
    if (irq == kTimerIrq) ++m.timer.owed;
    else m.pic.requests |= uint8_t(1u << irq);
}

int pendingIrq(const Machine& m) {
    uint8_t candidates = uint8_t(requestBits(m) & ~m.ports.picMask);
    if (!candidates) return -1;
    int irq = std::countr_zero(unsigned(candidates));
    int busy = firstInService(m.pic);
    return busy >= 0 && busy <= irq ? -1 : irq;
}

uint8_t acknowledgeIrq(Machine& m, int irq) {
    if (irq == kTimerIrq) {
        if (m.timer.owed) --m.timer.owed;
    } else {
        m.pic.requests &= uint8_t(~(1u << irq));
    }
    if (!m.pic.autoEnd) m.pic.inService |= uint8_t(1u << irq);
    return uint8_t(m.pic.vectorBase + irq);
}

void endIrq(Machine& m, int irq) {
    if (irq < 0) return;
    m.pic.inService &= uint8_t(~(1u << irq));
    // The keyboard sends its next byte once the last one's interrupt is over.
    if (irq == kKeyboardIrq) updateKeyboard(m);
}

void updateInterruptSources(Machine& m) {
    if (m.soundDevices.update) m.soundDevices.update(m);
    updateSystemTimer(m);
    trimTimerRequests(m);
    updateKeyboard(m);
}

namespace {

constexpr uint16_t MCB_OWNER_FREE = 0;
constexpr uint8_t MCB_LAST = 'Z';
constexpr uint8_t MCB_MORE = 'M';
constexpr int MOST_BLOCKS = 4096;   // a chain longer than this is broken

// True when the address lies in a block of the DOS arena that is free.
bool inFreeMemory(const Machine& m, FarPtr p) {
    uint32_t at = p.linear();
    uint16_t segment = kFirstMcbSegment;
    for (int n = 0; n < MOST_BLOCKS; ++n) {
        uint32_t header = linearAddress(segment, 0);
        uint8_t kind = m.read8(header + mcb::kind);
        if (kind != MCB_MORE && kind != MCB_LAST) return false;
        uint16_t paragraphs = m.read16(header + mcb::paragraphs);
        uint32_t first = linearAddress(uint16_t(segment + 1), 0);
        uint32_t end = first + uint32_t(paragraphs) * 16;
        if (at >= first && at < end) return m.read16(header + mcb::owner) == MCB_OWNER_FREE;
        if (kind == MCB_LAST) return false;
        segment = uint16_t(segment + 1 + paragraphs);
    }
    return false;
}

}  // namespace

InterruptHardwareState interruptHardwareAtStart(const Machine& m) {
    InterruptHardwareState s;
    for (std::size_t n = 0; n < kVectorCount; ++n) s.vectors[n] = m.vector(uint8_t(n));
    s.timerCount = m.timer.count;
    s.timerMode = m.timer.mode;
    s.mask = m.ports.picMask;
    s.inService = m.pic.inService;
    s.keyboardDisabled = m.keyboard.disabled;
    return s;
}

void tidyInterruptHardware(Machine& m, const InterruptHardwareState& atStart, bool resident) {
    if (resident) return;
    for (std::size_t i = 0; i < kVectorCount; ++i) {
        uint8_t n = uint8_t(i);
        if (m.vector(n) != atStart.vectors[i] && inFreeMemory(m, m.vector(n))) m.setVector(n, atStart.vectors[i]);
    }
    SystemTimer& t = m.timer;
    if (t.count != atStart.timerCount || t.mode != atStart.timerMode || !t.counting) {
        updateSystemTimer(m);
        t.count = atStart.timerCount;
        t.mode = atStart.timerMode;
        t.access = 3;
        t.writeHighNext = t.readHighNext = t.latched = false;
        t.counting = true;
        t.started = m.elapsedClocks();
        t.nextRequest = t.started + timerPeriodClocks(t);
    }
    m.ports.picMask = atStart.mask;
    m.pic.inService &= atStart.inService;
    m.pic.initStep = 0;
    m.keyboard.disabled = atStart.keyboardDisabled;
    updateKeyboard(m);
}

bool countTicksWithoutHandlers(Machine& m) {
    if (pendingIrq(m) != kTimerIrq || !isBiosTimerHandler(m) || m.vector(TICK_VECTOR) != IDLE_IRET) return false;
    countTimerTicks(m, m.timer.owed);
    m.timer.owed = 0;
    return true;
}

void takeInterruptsNatively(Machine& m) {
    if (m.pic.coreDelivers) return;
    if (m.host && !m.host->onProgramThread()) return;
    updateInterruptSources(m);
    for (int taken = 0; taken < MOST_TAKEN_AT_ONCE && m.ports.interruptsEnabled; ++taken) {
        if (countTicksWithoutHandlers(m)) continue;
        int irq = pendingIrq(m);
        if (irq < 0) return;
        if (irq == kTimerIrq && isBiosTimerHandler(m)) {
            runBiosTimerHandler(m);
        } else {
            uint8_t vector = acknowledgeIrq(m, irq);
            CpuRegisters r;
            // A vector that leads nowhere runnable ends its interrupt here,
            // so the lines behind it are not held for ever.
            if (!invokeVector(vector, r)) endIrq(m, irq);
            // Input came: the program's loop is no longer waiting in vain.
            if (irq == kKeyboardIrq) m.pollFound();
        }
        updateInterruptSources(m);
    }
}
