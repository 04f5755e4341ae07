// The PC speaker behind the timer's channel 2 and port 61h. The port side
// keeps the timer's count and the gate bits as a program sees them; each
// change of what the speaker plays goes to the generator as one tone, so
// the rendering side never reads the port side's state.
#include "devices/pc_speaker.h"

#include <cmath>

#include "platform/machine.h"
#include "platform/pit_counter.h"
#include "platform/ports.h"
#include "platform/system_timer.h"

namespace {

constexpr uint16_t PORT_CHANNEL2 = 0x42;
constexpr uint16_t PORT_B = 0x61;

constexpr uint8_t CONTROL_COUNTER = 0xC0;
constexpr uint8_t COUNTER_2 = 0x80;
constexpr uint8_t SQUARE_WAVE_MODE = 3;

constexpr uint8_t TIMER2_GATE = 0x01;
constexpr uint8_t SPEAKER_DATA = 0x02;
constexpr uint8_t PORT_B_KEPT = 0x0F;
constexpr uint8_t REFRESH_TOGGLE = 0x10;
constexpr uint8_t TIMER2_OUTPUT = 0x20;
constexpr uint64_t REFRESH_CLOCKS = 18;   // the memory refresh request flips about every 15 us

constexpr double AMPLITUDE = 5000;

PcSpeaker& speaker() { return *machine().soundDevices.speaker; }

uint64_t now() { return machine().elapsedClocks(); }

uint32_t cycleClocks(const PitChannel2& t) { return t.count ? t.count : 65536; }

bool gateOpen(const PcSpeaker& s) { return s.portB & TIMER2_GATE; }

// The timer's output: high while it waits for a count or its gate is
// closed; in mode 3 high for the first half of each cycle.
bool timerOutput(const PcSpeaker& s, uint64_t at) {
    const PitChannel2& t = s.timer;
    if (!t.loaded || !gateOpen(s) || t.mode != SQUARE_WAVE_MODE) return true;
    uint32_t n = cycleClocks(t);
    return (at - t.started) % n < (n + 1) / 2;
}

// Mode 3 counts down by two, twice a cycle; the other modes by one.
uint16_t currentCount(const PcSpeaker& s, uint64_t at) {
    const PitChannel2& t = s.timer;
    if (!t.loaded || !gateOpen(s)) return t.count;
    uint32_t n = cycleClocks(t);
    uint64_t e = at - t.started;
    uint32_t done = t.mode == SQUARE_WAVE_MODE ? uint32_t(2 * e % n) : uint32_t(e % n);
    return uint16_t(n - done);
}

// The speaker sounds when the gate runs a square wave and the data bit
// lets it through. With the data bit set and the gate closed the cone only
// holds still: a constant level is no sound.
void tellGenerator(PcSpeaker& s, bool restart) {
    constexpr uint8_t BOTH = TIMER2_GATE | SPEAKER_DATA;
    SpeakerTone tone{cycleClocks(s.timer),
                     s.timer.loaded && s.timer.mode == SQUARE_WAVE_MODE && (s.portB & BOTH) == BOTH, restart};
    if (!restart && tone.periodClocks == s.lastSent.periodClocks && tone.sounding == s.lastSent.sounding) return;
    s.lastSent = tone;
    s.queue.send(tone);
}

// 42h, channel 2's count (read/write), one byte at a time as the access
// mode of the last control word says: low byte, high byte, or low then
// high. A complete count (re)starts the cycle. Reads give the count as it
// runs down, or the one a latch command froze.
uint8_t readChannel2(uint16_t) {
    PcSpeaker& s = speaker();
    PitChannel2& t = s.timer;
    return giveCountByte(t, currentCount(s, now()));
}

void writeChannel2(uint16_t, uint8_t value) {
    PcSpeaker& s = speaker();
    PitChannel2& t = s.timer;
    if (!takeCountByte(t, value)) return;   // counting waits for the high byte
    t.loaded = true;
    t.started = now();
    tellGenerator(s, true);
}

// 43h, the timer's control word (write only):
//   bits 7-6  counter: 0, 1, 2, or 3 the read-back command
//   bits 5-4  access: 0 latch the count, 1 low byte, 2 high byte, 3 low then high
//   bits 3-1  mode 0..5 (6 and 7 are modes 2 and 3 again)
//   bit 0     BCD counting (not modelled: counts are binary)
// The machine's timer owns the port and hands on the words for counter 2;
// counters 0 and 1 (the system clock, the memory refresh) are its own.
void writeControl(uint16_t, uint8_t value) {
    if ((value & CONTROL_COUNTER) != COUNTER_2) return;
    PcSpeaker& s = speaker();
    PitChannel2& t = s.timer;
    uint8_t access = (value >> 4) & 3;
    if (access == pitAccess::latch) {
        if (!t.latched) t.latch = currentCount(s, now());
        t.latched = true;
        t.readHighNext = false;
        return;
    }
    uint8_t mode = (value >> 1) & 7;
    t.mode = mode >= 6 ? uint8_t(mode - 4) : mode;
    t.access = access;
    t.writeHighNext = t.readHighNext = t.latched = false;
    t.loaded = false;   // the output goes high until a count is written
    tellGenerator(s, false);
}

// 61h, system control port B (read/write):
//   bit 0  timer 2 gate: channel 2 counts while set; a rising gate restarts its cycle
//   bit 1  speaker data: the timer's output reaches the speaker while set
//   bits 2-3  parity and channel check enables (kept, no effect here)
//   bit 4  (read) memory refresh request, toggling
//   bit 5  (read) timer 2's output
//   bits 6-7  (read 0)
// A delay loop waiting for the refresh bit to flip polls the clock.
uint8_t readPortB(uint16_t) {
    PcSpeaker& s = speaker();
    uint64_t at = now();
    uint8_t value = s.portB & PORT_B_KEPT;
    if ((at / REFRESH_CLOCKS) & 1) value |= REFRESH_TOGGLE;
    if (timerOutput(s, at)) value |= TIMER2_OUTPUT;
    timerRegisterPolled(machine(), at, uint16_t(0x6100 | value));
    return value;
}

void writePortB(uint16_t, uint8_t value) {
    PcSpeaker& s = speaker();
    bool gateRises = !gateOpen(s) && (value & TIMER2_GATE);
    s.portB = value & PORT_B_KEPT;
    if (gateRises) s.timer.started = now();
    tellGenerator(s, gateRises && s.timer.loaded);
}

// The correction that rounds a unit step of the square wave at phase 0
// over the samples next to it, so its corners make no aliases below half
// the sample rate (a two-sample polynomial step).
double stepCorrection(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

void initPcSpeaker(Machine& m, PcSpeaker& s) {
    m.soundDevices.speaker = &s;
    registerPort(m, PORT_CHANNEL2, readChannel2, writeChannel2);
    setTimerChannel2Control(m, writeControl);
    registerPort(m, PORT_B, readPortB, writePortB);
}

void renderPcSpeaker(PcSpeaker& s, int32_t* mix, int frames, int rate) {
    s.queue.takeAll(s.taken);
    for (const SpeakerTone& tone : s.taken) {
        if (tone.restart || !s.voice.tone.sounding) s.voice.phase = 0;
        s.voice.tone = tone;
    }
    if (!s.voice.tone.sounding) return;
    double step = double(kPitHz) / (double(s.voice.tone.periodClocks) * rate);   // cycles per sample
    // A tone above half the sample rate has nothing in the band: silence.
    if (step >= 0.5) return;
    double phase = s.voice.phase;
    for (int i = 0; i < frames; ++i) {
        double v = phase < 0.5 ? 1.0 : -1.0;
        v += stepCorrection(phase, step);
        v -= stepCorrection(std::fmod(phase + 0.5, 1.0), step);
        mix[i] += int32_t(std::lround(v * AMPLITUDE));
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }
    s.voice.phase = phase;
}
