// Channel 0 of the interval timer: its count and control word as a program
// programs them at 40h and 43h, and the IRQ 0 requests it raises, worked
// out from the machine's clock whenever something looks. The control port
// is shared with channel 2, whose words go on to the speaker.
#include "platform/system_timer.h"

#include "platform/pit_counter.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_CHANNEL0 = 0x40;
constexpr uint16_t PORT_CONTROL = 0x43;

constexpr uint8_t RATE_GENERATOR = 2;
constexpr uint8_t SQUARE_WAVE = 3;

constexpr uint8_t COUNTER_FIELD = 0xC0;
constexpr uint8_t COUNTER_0 = 0x00;
constexpr uint8_t COUNTER_2 = 0x80;
constexpr uint8_t READ_BACK = 0xC0;
constexpr uint8_t READ_BACK_NO_COUNT = 0x20;   // read-back bit 5 clear: latch the counts selected
constexpr uint8_t READ_BACK_COUNTER_0 = 0x02;
constexpr uint8_t READ_BACK_COUNTER_2 = 0x08;

constexpr uint64_t NEVER = ~uint64_t(0);

bool repeats(const SystemTimer& t) { return t.mode == RATE_GENERATOR || t.mode == SQUARE_WAVE; }

// The count as it runs down: mode 3 counts by two, twice a cycle.
uint16_t countAt(const SystemTimer& t, uint64_t at) {
    if (!t.counting) return t.count;
    uint32_t n = timerPeriodClocks(t);
    uint64_t e = at - t.started;
    if (!repeats(t)) return e >= n ? uint16_t(0xFFFF - (e - n) % 0x10000) : uint16_t(n - e);
    uint32_t done = t.mode == SQUARE_WAVE ? uint32_t(2 * e % n) : uint32_t(e % n);
    return uint16_t(n - done);
}

void startCount(Machine& m) {
    SystemTimer& t = m.timer;
    updateSystemTimer(m);
    t.counting = true;
    t.started = m.elapsedClocks();
    t.nextRequest = t.started + timerPeriodClocks(t);
}

// 40h, channel 0's count (read/write), a byte at a time as the access mode
// of the last control word says: low byte, high byte, or low then high. A
// complete count starts counting from it, and the first IRQ 0 request
// comes one count later. A read gives the count as it runs down, or the one
// a latch command froze; reading it is a poll of the clock.
uint8_t readChannel0(uint16_t) {
    Machine& m = machine();
    m.pumpHost();
    SystemTimer& t = m.timer;
    uint64_t now = m.elapsedClocks();
    uint16_t count = t.latched ? t.latch : countAt(t, now);
    timerRegisterPolled(m, now, count);
    return giveCountByte(t, count);
}

void writeChannel0(uint16_t, uint8_t value) {
    Machine& m = machine();
    SystemTimer& t = m.timer;
    if (takeCountByte(t, value)) startCount(m);   // else counting waits for the high byte
}

// 43h, the timer's control word (write only):
//   bits 7-6  counter: 0, 1, 2, or 3 the read-back command
//   bits 5-4  access: 0 latch the count, 1 low byte, 2 high byte, 3 low then high
//   bits 3-1  mode 0..5 (6 and 7 are modes 2 and 3 again)
//   bit 0     BCD counting (not modelled: counts are binary)
// Read-back: bit 5 clear latches the counts of the counters in bits 3-1
// (bit 1 counter 0, bit 3 counter 2); the status latch of bit 4 is not kept.
// A control word for counter 0 stops it until its count is written;
// counter 1 (the memory refresh) is the machine's own; counter 2's words
// go to the speaker.
void writeControl(uint16_t port, uint8_t value) {
    Machine& m = machine();
    SystemTimer& t = m.timer;
    uint8_t counter = value & COUNTER_FIELD;
    if (counter == READ_BACK) {
        if (!(value & READ_BACK_NO_COUNT) && (value & READ_BACK_COUNTER_0) && !t.latched) {
            t.latch = countAt(t, m.elapsedClocks());
            t.latched = true;
            t.readHighNext = false;
        }
        if ((value & READ_BACK_COUNTER_2) && t.channel2Control) t.channel2Control(port, value);
        return;
    }
    if (counter == COUNTER_2) {
        if (t.channel2Control) t.channel2Control(port, value);
        return;
    }
    if (counter != COUNTER_0) return;
    uint8_t access = (value >> 4) & 3;
    if (access == pitAccess::latch) {
        if (!t.latched) t.latch = countAt(t, m.elapsedClocks());
        t.latched = true;
        t.readHighNext = false;
        return;
    }
    updateSystemTimer(m);
    uint8_t mode = (value >> 1) & 7;
    t.mode = mode >= 6 ? uint8_t(mode - 4) : mode;
    t.access = access;
    t.writeHighNext = t.readHighNext = t.latched = false;
    t.counting = false;
    t.nextRequest = NEVER;
}

}  // namespace

uint32_t timerPeriodClocks(const SystemTimer& t) { return t.count ? t.count : 0x10000; }

void initSystemTimer(Machine& m) {
    registerPort(m, PORT_CHANNEL0, readChannel0, writeChannel0);
    registerPort(m, PORT_CONTROL, nullptr, writeControl);
}

void setTimerChannel2Control(Machine& m, PortWriteHandler handler) { m.timer.channel2Control = handler; }

void updateSystemTimer(Machine& m) {
    SystemTimer& t = m.timer;
    if (t.nextRequest == NEVER) return;
    uint64_t now = m.elapsedClocks();
    if (now < t.nextRequest) return;
    if (!repeats(t)) {
        ++t.owed;
        t.nextRequest = NEVER;
        return;
    }
    uint64_t period = timerPeriodClocks(t);
    uint64_t n = (now - t.nextRequest) / period + 1;
    t.owed = uint32_t(std::min<uint64_t>(uint64_t(t.owed) + n, 0xFFFFFFFFu));
    t.nextRequest += n * period;
}

uint64_t timerNextRequest(const SystemTimer& t) { return t.nextRequest; }

void timerRegisterPolled(Machine& m, uint64_t clock, uint16_t value) {
    SystemTimer& t = m.timer;
    bool same = t.countReadAt == clock && t.lastCountRead == value;
    t.countReadAt = clock;
    t.lastCountRead = value;
    if (same) m.pollEmpty(PollKind::timerCount);
    else m.clockFound();
}
