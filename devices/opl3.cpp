// The FM chip, an OPL3 or an AdLib's OPL2. The port side answers the
// status port from the two timers, which run on the card's own clock;
// register writes go to the rendering side, where the emulated chip (the
// Nuked OPL3 core of libadplug) makes the sound at the mix's rate, the
// two register sets as its registers 000h-0FFh and 100h-1FFh.
#include "devices/opl3.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_ADDRESS = 0x388;
constexpr uint16_t PORT_DATA = 0x389;
constexpr uint16_t PORT_ADDRESS_HIGH = 0x38A;
constexpr uint16_t PORT_DATA_HIGH = 0x38B;
// A Sound Blaster's views of the chip, from its base.
constexpr uint16_t SB_ADDRESS = 0x0, SB_DATA = 0x1, SB_ADDRESS_HIGH = 0x2, SB_DATA_HIGH = 0x3;
constexpr uint16_t SB_ADLIB_ADDRESS = 0x8, SB_ADLIB_DATA = 0x9;

constexpr uint8_t REG_TIMER1 = 0x02;
constexpr uint8_t REG_TIMER2 = 0x03;
constexpr uint8_t REG_TIMER_CONTROL = 0x04;
constexpr uint8_t REG_KEY_FIRST = 0xB0;   // B0h..B8h: block, F-number high bits, key on (bit 5)
constexpr uint8_t REG_KEY_LAST = 0xB8;
constexpr uint8_t REG_RHYTHM = 0xBD;      // bit 5 rhythm mode, bits 0-4 its five keys
constexpr uint8_t REG_FREQUENCY_FIRST = 0xA0;    // A0h..A8h: F-number low bits
constexpr uint8_t REG_CONNECTION_FIRST = 0xC0;   // C0h..C8h: bits 5/4 right/left, feedback, connection
constexpr int CHANNELS_PER_SET = 9;
constexpr uint16_t SECOND_SET = 0x100;
constexpr uint16_t REG_FOUR_OPERATOR = 0x104;   // bits 0-5: channel pairs 0+3, 1+4, 2+5, 9+12, 10+13, 11+14
constexpr uint16_t REG_MODE = 0x105;            // bit 0: OPL3 mode, the second set and stereo
constexpr uint8_t MODE_OPL3 = 0x01;
constexpr int REGISTERS = 0x200;

constexpr uint8_t CONTROL_RESET_FLAGS = 0x80;
constexpr uint8_t CONTROL_MASK_TIMER1 = 0x40;
constexpr uint8_t CONTROL_MASK_TIMER2 = 0x20;
constexpr uint8_t CONTROL_RUN_TIMER2 = 0x02;
constexpr uint8_t CONTROL_RUN_TIMER1 = 0x01;

constexpr uint8_t STATUS_INTERRUPT = 0x80;
constexpr uint8_t STATUS_TIMER1 = 0x40;
constexpr uint8_t STATUS_TIMER2 = 0x20;
// What the low bits show: programs tell the chips apart by them.
constexpr uint8_t STATUS_IDLE_OPL2 = 0x06;
constexpr uint8_t STATUS_IDLE_OPL3 = 0x00;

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

Opl3& card() { return *machine().soundDevices.opl3; }

uint64_t cardNow(Opl3& c) {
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
void writeTimerControl(Opl3& c, uint8_t value, uint64_t at) {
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

// 388h read (and 38Ah on an OPL3, which reads the same), the status register:
//   bit 7  interrupt request: a timer's overflow flag is set
//   bit 6  timer 1 overflowed
//   bit 5  timer 2 overflowed
//   bits 4-0  06h on an OPL2, 00h on an OPL3
// 388h write: the number of the first set's register that the next data write sets.
// 38Ah write (OPL3): the same for the second set.
uint8_t readStatus(uint16_t) {
    Opl3& c = card();
    uint64_t at = cardNow(c);
    runTimer(c.timer1, TIMER1_STEP_NS, at);
    runTimer(c.timer2, TIMER2_STEP_NS, at);
    uint8_t status = c.kind == OplChipKind::opl2 ? STATUS_IDLE_OPL2 : STATUS_IDLE_OPL3;
    if (c.timer1.expired) status |= STATUS_TIMER1;
    if (c.timer2.expired) status |= STATUS_TIMER2;
    if (status & (STATUS_TIMER1 | STATUS_TIMER2)) status |= STATUS_INTERRUPT;
    return status;
}

void writeAddress(uint16_t, uint8_t value) {
    Opl3& c = card();
    cardNow(c);
    c.address = value;
}

void writeAddressHigh(uint16_t, uint8_t value) {
    Opl3& c = card();
    cardNow(c);
    c.address = uint16_t(SECOND_SET | value);
}

// 389h write (or 38Bh, the same latch): the value of the register last
// selected. The timers are the first set's; the second set's 02h-04h are
// other registers. The data ports read nothing (the chip does not drive
// the bus there).
void writeData(uint16_t, uint8_t value) {
    Opl3& c = card();
    uint64_t at = cardNow(c);
    switch (c.address) {
    case REG_TIMER1: c.timer1.preset = value; break;
    case REG_TIMER2: c.timer2.preset = value; break;
    case REG_TIMER_CONTROL: writeTimerControl(c, value, at); break;
    default: break;
    }
    c.queue.send({c.address, value, 0, 0});
}

}  // namespace

struct OplChip {
    explicit OplChip(int sampleRate) : rate(sampleRate), emulator(sampleRate) { emulator.init(); }

    bool opl3Mode() const { return registers[REG_MODE] & MODE_OPL3; }

    // With OPL3 mode off the chip is an OPL2: the second set takes no
    // write but the mode register's, four-operator pairs are off and
    // every channel sounds on both sides. The emulator reads the channel
    // registers only as they are written, so a change of mode or of the
    // pairs writes them to it again.
    void write(uint16_t reg, uint8_t value) {
        if ((reg & SECOND_SET) && reg != REG_MODE && !opl3Mode()) return;
        registers[reg] = value;
        if (reg == REG_MODE) {
            emulator.write(REG_MODE, value & MODE_OPL3);
            emulator.write(REG_FOUR_OPERATOR, opl3Mode() ? registers[REG_FOUR_OPERATOR] : 0);
            rewriteChannels();
            return;
        }
        emulator.write(reg, value);
        if (reg == REG_FOUR_OPERATOR) rewriteChannels();
    }
    // The connections first, then the frequencies and keys, which a
    // four-operator voice takes from its first channel: a key held while
    // the pairs change keys the voice's operators as they now stand.
    void rewriteChannels() {
        for (uint8_t first : {REG_CONNECTION_FIRST, REG_FREQUENCY_FIRST, REG_KEY_FIRST})
            for (uint16_t set : {uint16_t(0), SECOND_SET})
                for (int c = 0; c < CHANNELS_PER_SET; ++c)
                    emulator.write(set | (first + c), registers[set | (first + c)]);
    }
    bool keyed() const {
        for (uint16_t set : {uint16_t(0), SECOND_SET})
            for (int r = REG_KEY_FIRST; r <= REG_KEY_LAST; ++r)
                if (registers[set | r] & KEY_ON) return true;
        return (registers[REG_RHYTHM] & RHYTHM_ON) && (registers[REG_RHYTHM] & RHYTHM_KEYS);
    }

    int rate;
    CNemuopl emulator;
    std::array<uint8_t, REGISTERS> registers{};   // as the chip took them, for a chip made anew at another rate
    std::vector<OplChange> taken;
    std::vector<int16_t> stereo;            // the emulator's output, left and right interleaved
    float leftGain = 1, rightGain = 1;      // the Sound Blaster mixer's FM volume
    bool resting = true;                    // silent and nothing keyed: the emulator is not run
};

Opl3::Opl3() = default;
Opl3::~Opl3() = default;

void initOpl3(Machine& m, Opl3& card, OplChipKind kind) {
    m.soundDevices.opl3 = &card;
    card.kind = kind;
    registerPort(m, PORT_ADDRESS, readStatus, writeAddress);
    registerPort(m, PORT_DATA, nullptr, writeData);
    if (kind == OplChipKind::opl2) return;
    registerPort(m, PORT_ADDRESS_HIGH, readStatus, writeAddressHigh);
    registerPort(m, PORT_DATA_HIGH, nullptr, writeData);
}

void attachOplToSoundBlaster(Machine& m, uint16_t base) {
    registerPort(m, uint16_t(base + SB_ADLIB_ADDRESS), readStatus, writeAddress);
    registerPort(m, uint16_t(base + SB_ADLIB_DATA), nullptr, writeData);
    // An OPL2 sits on a card as the Sound Blaster 2.0's did: base+8/9 alone.
    if (m.soundDevices.opl3->kind == OplChipKind::opl2) return;
    registerPort(m, uint16_t(base + SB_ADDRESS), readStatus, writeAddress);
    registerPort(m, uint16_t(base + SB_DATA), nullptr, writeData);
    registerPort(m, uint16_t(base + SB_ADDRESS_HIGH), readStatus, writeAddressHigh);
    registerPort(m, uint16_t(base + SB_DATA_HIGH), nullptr, writeData);
}

void setOplVolume(Opl3& card, float left, float right) {
    card.queue.send({OplChange::VOLUME, 0, std::clamp(left, 0.0f, 1.0f), std::clamp(right, 0.0f, 1.0f)});
}

void renderOpl3(Opl3& card, int32_t* left, int32_t* right, int frames, int rate) {
    if (!card.chip) card.chip = std::make_unique<OplChip>(rate);
    if (card.chip->rate != rate) {
        auto fresh = std::make_unique<OplChip>(rate);
        // The mode first: it decides what the second set takes.
        fresh->write(REG_MODE, card.chip->registers[REG_MODE]);
        for (int r = 0; r < REGISTERS; ++r)
            if (card.chip->registers[r] && r != REG_MODE) fresh->write(uint16_t(r), card.chip->registers[r]);
        fresh->leftGain = card.chip->leftGain;
        fresh->rightGain = card.chip->rightGain;
        fresh->resting = false;
        card.chip = std::move(fresh);
    }
    OplChip& chip = *card.chip;
    card.queue.takeAll(chip.taken);
    for (const OplChange& w : chip.taken) {
        if (w.reg == OplChange::VOLUME) {
            chip.leftGain = w.left;
            chip.rightGain = w.right;
        } else {
            chip.write(w.reg, w.value);
        }
    }
    if (!chip.taken.empty()) chip.resting = false;
    if (chip.resting) return;

    chip.stereo.resize(std::size_t(frames) * 2);
    chip.emulator.update(chip.stereo.data(), frames);
    bool quiet = true;
    bool unity = chip.leftGain == 1 && chip.rightGain == 1;
    // The emulator makes the right side a sample after the left, as the
    // chip sends them one after the other: an OPL2's one voice is their
    // mean on both sides, so the two are the same sound.
    bool oneVoice = !chip.opl3Mode();
    for (int i = 0; i < frames; ++i) {
        int l = chip.stereo[2 * i], r = chip.stereo[2 * i + 1];
        if (oneVoice) l = r = (l + r) / 2;
        if (std::abs(l) > QUIET_LEVEL || std::abs(r) > QUIET_LEVEL) quiet = false;
        if (!unity) {
            l = int(std::lround(l * chip.leftGain));
            r = int(std::lround(r * chip.rightGain));
        }
        left[i] += l;
        right[i] += r;
    }
    chip.resting = quiet && !chip.keyed();
}
