// The AT's pair of 8259A interrupt controllers as its BIOS leaves them
// (the master's vectors 08h..0Fh, the slave's 70h..77h on the master's
// IRQ 2, fully nested, edge-triggered), their command ports, and the
// native side of interrupt delivery. Allocates nothing.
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
constexpr uint16_t PORT_SLAVE_COMMAND = 0xA0;
constexpr uint16_t PORT_SLAVE_DATA = 0xA1;

// Command port writes: bit 4 starts the initialisation (ICW1); else bit 3
// makes an OCW3, and clear an OCW2.
constexpr uint8_t ICW1 = 0x10;
constexpr uint8_t ICW1_NEEDS_ICW4 = 0x01;
constexpr uint8_t ICW1_SINGLE = 0x02;       // no ICW3: no second controller
constexpr uint8_t ICW4_AUTO_EOI = 0x02;
constexpr uint8_t ICW4_SPECIAL_NESTED = 0x10;
constexpr uint8_t OCW3 = 0x08;
constexpr uint8_t OCW3_READ_REGISTER = 0x02;
constexpr uint8_t OCW3_READ_IN_SERVICE = 0x01;
constexpr uint8_t OCW3_SPECIAL_MASK = 0x60;
constexpr uint8_t OCW3_SET_SPECIAL_MASK = 0x60;
constexpr uint8_t OCW3_CLEAR_SPECIAL_MASK = 0x40;
constexpr uint8_t OCW2_COMMAND = 0xE0;
constexpr uint8_t OCW2_NONSPECIFIC_EOI = 0x20;
constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;
constexpr uint8_t OCW2_ROTATE_NONSPECIFIC = 0xA0;
constexpr uint8_t OCW2_ROTATE_SPECIFIC = 0xE0;
constexpr uint8_t OCW2_LEVEL = 0x07;
constexpr uint8_t VECTOR_BASE_BITS = 0xF8;
constexpr uint8_t CASCADE_BIT = 1u << kCascadeIrq;
constexpr int SLAVE_FIRST_IRQ = 8;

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

// The line a chip puts to what it drives, or -1: the first request, by
// priority, that is unmasked and not held back by what is in service
// (everything in service before it, or in special mask mode only its own
// service).
int chipChoice(const PicChip& chip, uint8_t requests, uint8_t mask) {
    uint8_t candidates = uint8_t(requests & ~mask);
    if (chip.specialMask) candidates &= uint8_t(~chip.inService);
    if (!candidates) return -1;
    int line = std::countr_zero(unsigned(candidates));
    if (chip.specialMask) return line;
    uint8_t blocking = chip.inService;
    int busy = blocking ? std::countr_zero(unsigned(blocking)) : -1;
    return busy >= 0 && busy <= line ? -1 : line;
}

int slaveChoice(const Machine& m) { return chipChoice(m.pic.slave, m.pic.slave.requests, m.ports.slavePicMask); }

// The master's requests: its own lines, the timer's owed requests, and the
// slave's output on IRQ 2 while the slave has a line to put.
uint8_t requestBits(const Machine& m) {
    uint8_t bits = uint8_t(m.pic.requests | (m.timer.owed ? 1u << kTimerIrq : 0u));
    if (slaveChoice(m) >= 0) bits |= CASCADE_BIT;
    return bits;
}

// The line an OCW2 end of interrupt without a level ends: the first in service.
int firstInService(const PicChip& chip) {
    return chip.inService ? std::countr_zero(unsigned(chip.inService)) : -1;
}

bool isSlavePort(uint16_t port) { return port == PORT_SLAVE_COMMAND || port == PORT_SLAVE_DATA; }

PicChip& chipAt(Machine& m, uint16_t port) { return isSlavePort(port) ? m.pic.slave : m.pic; }

uint8_t& maskAt(Machine& m, uint16_t port) { return isSlavePort(port) ? m.ports.slavePicMask : m.ports.picMask; }

void endChipLine(Machine& m, uint16_t port, int line) {
    if (line < 0) return;
    if (isSlavePort(port)) {
        m.pic.slave.inService &= uint8_t(~(1u << line));
        return;
    }
    m.pic.inService &= uint8_t(~(1u << line));
    // The keyboard sends its next byte once the last one's interrupt is over.
    if (line == kKeyboardIrq) updateKeyboard(m);
}

// 20h / A0h (read): the request register, or the in-service register
// after an OCW3 that asked for it.
uint8_t readCommand(uint16_t port) {
    Machine& m = machine();
    updateInterruptSources(m);
    PicChip& chip = chipAt(m, port);
    if (chip.readInService) return chip.inService;
    return isSlavePort(port) ? m.pic.slave.requests : requestBits(m);
}

// 20h / A0h (write):
//   ICW1  bit 4 set: bit 0 ICW4 follows, bit 1 single controller (no ICW3);
//         the mask, the requests and what is in service are cleared
//   OCW3  bits 4-3 01: bits 1-0 10 read the requests, 11 the in-service register;
//         bits 6-5 11 special mask mode on, 10 off
//   OCW2  bits 4-3 00: bits 7-5 001 end of interrupt, 011 specific end (bits 2-0 the level),
//         101 and 111 the same with rotation (the order is not rotated here), others change nothing
void writeCommand(uint16_t port, uint8_t value) {
    Machine& m = machine();
    PicChip& chip = chipAt(m, port);
    if (value & ICW1) {
        chip.initStep = 2;
        chip.thirdWordDue = !(value & ICW1_SINGLE);
        chip.fourthWordDue = value & ICW1_NEEDS_ICW4;
        chip.autoEnd = chip.specialNested = chip.specialMask = false;
        chip.inService = chip.requests = 0;
        if (!isSlavePort(port)) m.timer.owed = 0;
        chip.readInService = false;
        maskAt(m, port) = 0;
        return;
    }
    if (value & OCW3) {
        if (value & OCW3_READ_REGISTER) chip.readInService = value & OCW3_READ_IN_SERVICE;
        if ((value & OCW3_SPECIAL_MASK) == OCW3_SET_SPECIAL_MASK) chip.specialMask = true;
        if ((value & OCW3_SPECIAL_MASK) == OCW3_CLEAR_SPECIAL_MASK) chip.specialMask = false;
        return;
    }
    switch (value & OCW2_COMMAND) {
    case OCW2_NONSPECIFIC_EOI:
    case OCW2_ROTATE_NONSPECIFIC: endChipLine(m, port, firstInService(chip)); break;
    case OCW2_SPECIFIC_EOI:
    case OCW2_ROTATE_SPECIFIC: endChipLine(m, port, value & OCW2_LEVEL); break;
    default: break;
    }
}

// 21h / A1h (read/write): the mask register, bit n set masks line n.
// During an initialisation the words after ICW1 come here instead: ICW2
// the vector of line 0 (bits 7-3), ICW3 the cascade wiring (fixed by the
// board, so kept only as a step), ICW4 bit 1 automatic end of interrupt,
// bit 4 special fully nested.
uint8_t readData(uint16_t port) { return maskAt(machine(), port); }

void writeData(uint16_t port, uint8_t value) {
    Machine& m = machine();
    PicChip& chip = chipAt(m, port);
    switch (chip.initStep) {
    case 2:
        chip.vectorBase = value & VECTOR_BASE_BITS;
        chip.initStep = chip.thirdWordDue ? 3 : chip.fourthWordDue ? 4 : 0;
        return;
    case 3: chip.initStep = chip.fourthWordDue ? 4 : 0; return;
    case 4:
        chip.autoEnd = value & ICW4_AUTO_EOI;
        chip.specialNested = value & ICW4_SPECIAL_NESTED;
        chip.initStep = 0;
        return;
    default: maskAt(m, port) = value; return;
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
    for (uint16_t port : {PORT_COMMAND, PORT_SLAVE_COMMAND}) registerPort(m, port, readCommand, writeCommand);
    for (uint16_t port : {PORT_DATA, PORT_SLAVE_DATA}) registerPort(m, port, readData, writeData);
}

void raiseIrq(Machine& m, int irq) {
    if (irq == kCascadeIrq) irq = kRedirectedIrq;
    if (irq < 0 || irq >= kIrqLines) return;
    if (irq == kTimerIrq) ++m.timer.owed;
    else if (irq >= SLAVE_FIRST_IRQ) m.pic.slave.requests |= uint8_t(1u << (irq - SLAVE_FIRST_IRQ));
    else m.pic.requests |= uint8_t(1u << irq);
}

int pendingIrq(const Machine& m) {
    PicChip master = m.pic;
    // In special fully nested mode a line of the slave's before the one in
    // service gets through the master's IRQ 2 while it is in service.
    if (master.specialNested && slaveChoice(m) >= 0) master.inService &= uint8_t(~CASCADE_BIT);
    int irq = chipChoice(master, requestBits(m), m.ports.picMask);
    if (irq != kCascadeIrq) return irq;
    return SLAVE_FIRST_IRQ + slaveChoice(m);
}

uint8_t acknowledgeIrq(Machine& m, int irq) {
    if (irq >= SLAVE_FIRST_IRQ) {
        PicChip& slave = m.pic.slave;
        uint8_t bit = uint8_t(1u << (irq - SLAVE_FIRST_IRQ));
        slave.requests &= uint8_t(~bit);
        if (!slave.autoEnd) slave.inService |= bit;
        if (!m.pic.autoEnd) m.pic.inService |= CASCADE_BIT;
        return uint8_t(slave.vectorBase + (irq - SLAVE_FIRST_IRQ));
    }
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
    if (irq >= SLAVE_FIRST_IRQ) {
        m.pic.slave.inService &= uint8_t(~(1u << (irq - SLAVE_FIRST_IRQ)));
        irq = kCascadeIrq;
    }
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
    s.slaveMask = m.ports.slavePicMask;
    s.inService = m.pic.inService;
    s.slaveInService = m.pic.slave.inService;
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
    m.ports.slavePicMask = atStart.slaveMask;
    m.pic.inService &= atStart.inService;
    m.pic.slave.inService &= atStart.slaveInService;
    m.pic.initStep = m.pic.slave.initStep = 0;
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
