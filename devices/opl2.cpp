// The AdLib's OPL2. The port side answers the status port from the two
// timers, which run on the card's own clock; register writes go to the
// rendering side, where the emulated chip (the Nuked OPL core of libadplug)
// makes the sound at the mix's rate.
#include "devices/opl2.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_ADDRESS = 0x388;
constexpr uint16_t PORT_DATA = 0x389;

constexpr uint8_t REG_TIMER1 = 0x02;
constexpr uint8_t REG_TIMER2 = 0x03;
constexpr uint8_t REG_TIMER_CONTROL = 0x04;
constexpr uint8_t REG_KEY_FIRST = 0xB0;   // B0h..B8h: block, F-number high bits, key on (bit 5)
constexpr uint8_t REG_KEY_LAST = 0xB8;
constexpr uint8_t REG_RHYTHM = 0xBD;      // bit 5 rhythm mode, bits 0-4 its five keys

constexpr uint8_t CONTROL_RESET_FLAGS = 0x80;
constexpr uint8_t CONTROL_MASK_TIMER1 = 0x40;
constexpr uint8_t CONTROL_MASK_TIMER2 = 0x20;
constexpr uint8_t CONTROL_RUN_TIMER2 = 0x02;
constexpr uint8_t CONTROL_RUN_TIMER1 = 0x01;

constexpr uint8_t STATUS_INTERRUPT = 0x80;
constexpr uint8_t STATUS_TIMER1 = 0x40;
constexpr uint8_t STATUS_TIMER2 = 0x20;
constexpr uint8_t STATUS_IDLE_BITS = 0x06;   // what this chip shows in the low bits

constexpr uint8_t KEY_ON = 0x20;
constexpr uint8_t RHYTHM_ON = 0x20;
constexpr uint8_t RHYTHM_KEYS = 0x1F;

constexpr uint64_t TIMER1_STEP_NS = 80000;
constexpr uint64_t TIMER2_STEP_NS = 320000;

// A headless session's clock stands still while a program polls a port,
// and the published detection counts status reads as its delay: so the
// card's clock moves on by one ISA I/O cycle (about a microsecond, here
// one timer clock) at each access, and never lags the machine's clock.
constexpr uint64_t IO_CYCLE_CLOCKS = 1;

// Output at or below this level is the released operators' last bit of
// noise: a block of it lets the emulator rest.
constexpr int QUIET_LEVEL = 1;

Opl2& card() { return *machine().soundDevices.opl2; }

uint64_t cardNow(Opl2& c) {
    c.cardClock = std::max(c.cardClock + IO_CYCLE_CLOCKS, machine().elapsedClocks());
    return c.cardClock;
}

uint64_t overflowClocks(uint8_t preset, uint64_t stepNs) {
    return ((256 - preset) * stepNs * kPitHz + 999999999) / 1000000000;
}

// Brings a timer up to the card's clock. Overflows while masked set no flag.
void runTimer(OplTimer& t, uint64_t stepNs, uint64_t at) {
    if (!t.running || at < t.nextOverflow) return;
    if (!t.masked) t.expired = true;
    uint64_t period = overflowClocks(t.preset, stepNs);
    t.nextOverflow += ((at - t.nextOverflow) / period + 1) * period;
}

void startOrStop(OplTimer& t, bool run, uint64_t stepNs, uint64_t at) {
    if (run && !t.running) t.nextOverflow = at + overflowClocks(t.preset, stepNs);
    t.running = run;
}

// Register 04h, timer control:
//   bit 7  reset both overflow flags; the other bits are then ignored
//   bit 6  mask timer 1, bit 5 mask timer 2: their overflows set no flag
//   bit 1  timer 2 runs, bit 0 timer 1 runs (loaded from its preset when started)
void writeTimerControl(Opl2& c, uint8_t value, uint64_t at) {
    runTimer(c.timer1, TIMER1_STEP_NS, at);
    runTimer(c.timer2, TIMER2_STEP_NS, at);
    if (value & CONTROL_RESET_FLAGS) {
        c.timer1.expired = c.timer2.expired = false;
        return;
    }
    c.timer1.masked = value & CONTROL_MASK_TIMER1;
    c.timer2.masked = value & CONTROL_MASK_TIMER2;
    startOrStop(c.timer1, value & CONTROL_RUN_TIMER1, TIMER1_STEP_NS, at);
    startOrStop(c.timer2, value & CONTROL_RUN_TIMER2, TIMER2_STEP_NS, at);
}

// 388h read, the status register:
//   bit 7  interrupt request: a timer's overflow flag is set
//   bit 6  timer 1 overflowed
//   bit 5  timer 2 overflowed
//   bits 4-0  06h on this chip
// 388h write: the number of the register that the next 389h write sets.
uint8_t readStatus(uint16_t) {
    Opl2& c = card();
    uint64_t at = cardNow(c);
    runTimer(c.timer1, TIMER1_STEP_NS, at);
    runTimer(c.timer2, TIMER2_STEP_NS, at);
    uint8_t status = STATUS_IDLE_BITS;
    if (c.timer1.expired) status |= STATUS_TIMER1;
    if (c.timer2.expired) status |= STATUS_TIMER2;
    if (status & (STATUS_TIMER1 | STATUS_TIMER2)) status |= STATUS_INTERRUPT;
    return status;
}

void writeAddress(uint16_t, uint8_t value) {
    Opl2& c = card();
    cardNow(c);
    c.address = value;
}

// 389h write: the value of the register selected at 388h. 389h reads
// nothing (the card does not drive the bus there).
void writeData(uint16_t, uint8_t value) {
    Opl2& c = card();
    uint64_t at = cardNow(c);
    switch (c.address) {
    case REG_TIMER1: c.timer1.preset = value; break;
    case REG_TIMER2: c.timer2.preset = value; break;
    case REG_TIMER_CONTROL: writeTimerControl(c, value, at); break;
    default: break;
    }
    c.queue.send({c.address, value});
}

}  // namespace

struct OplChip {
    explicit OplChip(int sampleRate) : rate(sampleRate), emulator(sampleRate) { emulator.init(); }

    void write(uint8_t reg, uint8_t value) {
        emulator.write(reg, value);
        registers[reg] = value;
    }
    bool keyed() const {
        for (int r = REG_KEY_FIRST; r <= REG_KEY_LAST; ++r)
            if (registers[r] & KEY_ON) return true;
        return (registers[REG_RHYTHM] & RHYTHM_ON) && (registers[REG_RHYTHM] & RHYTHM_KEYS);
    }

    int rate;
    CNemuopl emulator;
    std::array<uint8_t, 256> registers{};   // as written, for a chip made anew at another rate
    std::vector<OplWrite> taken;
    std::vector<int16_t> stereo;            // the emulator's output, left and right interleaved
    bool resting = true;                    // silent and nothing keyed: the emulator is not run
};

Opl2::Opl2() = default;
Opl2::~Opl2() = default;

void initOpl2(Machine& m, Opl2& card) {
    m.soundDevices.opl2 = &card;
    registerPort(m, PORT_ADDRESS, readStatus, writeAddress);
    registerPort(m, PORT_DATA, nullptr, writeData);
}

void renderOpl2(Opl2& card, int32_t* mix, int frames, int rate) {
    if (!card.chip) card.chip = std::make_unique<OplChip>(rate);
    if (card.chip->rate != rate) {
        auto fresh = std::make_unique<OplChip>(rate);
        for (int r = 0; r < 256; ++r)
            if (card.chip->registers[r]) fresh->write(uint8_t(r), card.chip->registers[r]);
        fresh->resting = false;
        card.chip = std::move(fresh);
    }
    OplChip& chip = *card.chip;
    card.queue.takeAll(chip.taken);
    for (const OplWrite& w : chip.taken) chip.write(w.reg, w.value);
    if (!chip.taken.empty()) chip.resting = false;
    if (chip.resting) return;

    chip.stereo.resize(std::size_t(frames) * 2);
    chip.emulator.update(chip.stereo.data(), frames);
    bool quiet = true;
    for (int i = 0; i < frames; ++i) {
        int v = (chip.stereo[2 * i] + chip.stereo[2 * i + 1]) / 2;
        mix[i] += v;
        if (std::abs(v) > QUIET_LEVEL) quiet = false;
    }
    chip.resting = quiet && !chip.keyed();
}
