// The click on the speaker, the AdLib and the MPU-401, and the two cards'
// detection and set-up, through the port services. The waits on the
// MPU-401 after its detection are bounded like the detection's own: a
// message that runs into the bound is dropped, and the interface is left
// alone for the rest of the run, so a card that stops answering can never
// hang the menu. What the run remembers is the caller's ClickState; this
// file keeps nothing.
#include "sound/click.h"

#include <array>
#include <cstdint>

#include "platform/ports.h"

namespace {

// ---------------------------------------------------------------- ports and values

constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t MPU_INTERRUPT_LINE = 0x04;   // bit 2 of the mask: IRQ 2, where the MPU-401 interrupts

constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;   // channel 2, low then high byte, mode 3
constexpr uint8_t SPEAKER_ON_BITS = 0x03;        // timer 2 gate and speaker data
constexpr unsigned SPEAKER_DIVISOR_STEP = 128;

constexpr uint16_t ADLIB_ADDRESS = 0x388;        // also the status port
constexpr uint16_t ADLIB_DATA = 0x389;
constexpr int ADLIB_ADDRESS_DELAY_READS = 4;
constexpr int ADLIB_DATA_DELAY_READS = 23;
constexpr int ADLIB_TIMER_DELAY_READS = 100;
constexpr uint8_t ADLIB_TIMER_BITS = 0xE0;
constexpr uint8_t ADLIB_TIMER1_EXPIRED = 0xC0;
constexpr uint8_t KEY_ON = 0x20;

constexpr uint16_t MPU_DATA = 0x330;
constexpr uint16_t MPU_STATUS = 0x331;           // the command port when written
constexpr uint16_t MPU_COMMAND = 0x331;
constexpr uint8_t MPU_OUTPUT_BUSY = 0x40;        // status bit 6 set: it takes no byte now
constexpr uint8_t MPU_NO_DATA = 0x80;            // status bit 7 set: nothing to read
constexpr uint8_t MPU_RESET = 0xFF;
constexpr uint8_t MPU_SEND_DATA = 0xD0;
constexpr uint8_t MPU_SEND_SYSTEM = 0xDF;
constexpr uint8_t MPU_CLEAR_PLAY_MAP = 0xB9;
constexpr uint8_t MPU_ACKNOWLEDGE = 0xFE;
constexpr int MPU_POLL_LIMIT = 65535;

constexpr uint8_t MIDI_PROGRAM_CHANNEL2 = 0xC1;
constexpr uint8_t MIDI_NOTE_ON_CHANNEL2 = 0x91;
constexpr uint8_t MIDI_NOTE_ON_PERCUSSION = 0x99;   // channel 10
constexpr uint8_t MIDI_MIDDLE_C = 0x3C;
constexpr uint8_t FIRST_PERCUSSION_TIMBRE = 128;

constexpr uint8_t MAX_CARRIER_LEVEL = 63;   // register 43h's total level: 0 loudest, 63 silent

// One instrument: channel 0's registers in the order they are written,
// 43h (the carrier's level) apart, as it comes from the volume.
struct AdLibInstrument {
    uint8_t r20, r23, r40, r60, r63, r80, r83, rA0, rB0, rC0, rE0, rE3;
};

constexpr std::array<AdLibInstrument, 8> ADLIB_INSTRUMENTS = {{
    {0x17, 0x12, 0x8F, 0xF2, 0xF2, 0x61, 0x74, 0x59, 0x11, 0x08, 0x00, 0x00},
    {0x00, 0x03, 0x00, 0x61, 0x61, 0xF4, 0xF2, 0x59, 0x11, 0x08, 0x00, 0x01},
    {0x17, 0x12, 0x8F, 0xF2, 0xF2, 0x61, 0x74, 0x59, 0x09, 0x08, 0x00, 0x00},
    {0x17, 0x12, 0x8F, 0xF2, 0xF2, 0x61, 0x74, 0x59, 0x19, 0x08, 0x00, 0x00},
    {0x01, 0x11, 0x8F, 0xF1, 0xF2, 0x53, 0x74, 0x59, 0x11, 0x06, 0x00, 0x00},
    {0x00, 0x00, 0x0B, 0xA8, 0xD6, 0x4C, 0x45, 0x59, 0x11, 0x00, 0x00, 0x00},
    {0x00, 0x13, 0x90, 0xF2, 0xF2, 0x70, 0x72, 0x59, 0x11, 0x0E, 0x00, 0x00},
    {0x05, 0x01, 0x8E, 0xDA, 0xF9, 0x25, 0x15, 0x59, 0x11, 0x0A, 0x00, 0x00},
}};

// A data set to address 7F 00 00 of a Roland synthesizer: all its
// parameters back to their defaults.
constexpr std::array<uint8_t, 10> ROLAND_RESET_MESSAGE = {0xF0, 0x41, 0x10, 0x16, 0x12,
                                                          0x7F, 0x00, 0x00, 0x01, 0xF7};

// ---------------------------------------------------------------- PC speaker

void speakerOn(uint8_t timbre) {
    unsigned divisor = (256u - timbre) * SPEAKER_DIVISOR_STEP;
    portOut(PIT_CONTROL, CHANNEL2_SQUARE_WAVE);
    portOut(PIT_CHANNEL2, uint8_t(divisor));
    portOut(PIT_CHANNEL2, uint8_t(divisor >> 8));
    portOut(SPEAKER_PORT, uint8_t(portIn(SPEAKER_PORT) | SPEAKER_ON_BITS));
}

void speakerOff() { portOut(SPEAKER_PORT, uint8_t(portIn(SPEAKER_PORT) & ~SPEAKER_ON_BITS)); }

// ---------------------------------------------------------------- AdLib

// The chip needs time between an address and its data, and after the
// data; the status reads are that time.
void adlibWrite(uint8_t reg, uint8_t value) {
    portOut(ADLIB_ADDRESS, reg);
    for (int i = 0; i < ADLIB_ADDRESS_DELAY_READS; ++i) portIn(ADLIB_ADDRESS);
    portOut(ADLIB_DATA, value);
    for (int i = 0; i < ADLIB_DATA_DELAY_READS; ++i) portIn(ADLIB_ADDRESS);
}

// Volumes 2k and 2k + 1 give the same level. Above 127, which the options
// panel never sets, the level stays at the loudest.
uint8_t carrierLevel(uint8_t volume) {
    return volume / 2 >= MAX_CARRIER_LEVEL ? 0 : uint8_t(MAX_CARRIER_LEVEL - volume / 2);
}

void adlibInstrument(ClickState& state, uint8_t timbre, uint8_t volume) {
    const AdLibInstrument& i = ADLIB_INSTRUMENTS[timbre & 7];
    adlibWrite(0x20, i.r20);
    adlibWrite(0x23, i.r23);
    adlibWrite(0x40, i.r40);
    adlibWrite(0x43, carrierLevel(volume));
    adlibWrite(0x60, i.r60);
    adlibWrite(0x63, i.r63);
    adlibWrite(0x80, i.r80);
    adlibWrite(0x83, i.r83);
    adlibWrite(0xA0, i.rA0);
    adlibWrite(0xB0, i.rB0);
    adlibWrite(0xC0, i.rC0);
    adlibWrite(0xE0, i.rE0);
    adlibWrite(0xE3, i.rE3);
    state.adlibKeyOffValue = i.rB0;
}

// ---------------------------------------------------------------- MPU-401

bool mpuStatusClears(uint8_t bit) {
    for (int i = 0; i < MPU_POLL_LIMIT; ++i)
        if (!(portIn(MPU_STATUS) & bit)) return true;
    return false;
}

// Line 2 is masked while an acknowledge is awaited, so that no interrupt
// handler takes the byte first.
void maskMpuLine(bool masked) {
    disableInterrupts();
    uint8_t mask = portIn(PIC_MASK);
    portOut(PIC_MASK, masked ? uint8_t(mask | MPU_INTERRUPT_LINE) : uint8_t(mask & ~MPU_INTERRUPT_LINE));
    enableInterrupts();
}

bool giveUpMpu(ClickState& state) {
    state.mpuGone = true;
    return false;
}

bool mpuCommand(ClickState& state, uint8_t command) {
    if (state.mpuGone) return false;
    if (!mpuStatusClears(MPU_OUTPUT_BUSY)) return giveUpMpu(state);
    maskMpuLine(true);
    portOut(MPU_COMMAND, command);
    bool acknowledged = false;
    for (int n = 0; n < MPU_POLL_LIMIT && !acknowledged; ++n) {
        if (!mpuStatusClears(MPU_NO_DATA)) break;
        acknowledged = portIn(MPU_DATA) == MPU_ACKNOWLEDGE;
    }
    maskMpuLine(false);
    return acknowledged || giveUpMpu(state);
}

bool mpuData(ClickState& state, uint8_t byte) {
    if (state.mpuGone) return false;
    if (!mpuStatusClears(MPU_OUTPUT_BUSY)) return giveUpMpu(state);
    portOut(MPU_DATA, byte);
    return true;
}

// A message after its command; what is left of it goes unsent once a wait
// has run out.
template <std::size_t N>
void mpuMessage(ClickState& state, uint8_t command, const std::array<uint8_t, N>& bytes) {
    if (!mpuCommand(state, command)) return;
    for (uint8_t b : bytes)
        if (!mpuData(state, b)) return;
}

void rolandOn(ClickState& state, uint8_t timbre, uint8_t volume) {
    if (timbre < FIRST_PERCUSSION_TIMBRE) {
        mpuMessage(state, MPU_SEND_DATA, std::array<uint8_t, 2>{MIDI_PROGRAM_CHANNEL2, timbre});
        mpuMessage(state, MPU_SEND_DATA, std::array<uint8_t, 3>{MIDI_NOTE_ON_CHANNEL2, MIDI_MIDDLE_C, volume});
    } else {
        mpuMessage(state, MPU_SEND_DATA,
                   std::array<uint8_t, 3>{MIDI_NOTE_ON_PERCUSSION, uint8_t(timbre - FIRST_PERCUSSION_TIMBRE), volume});
    }
}

}  // namespace

// ---------------------------------------------------------------- the click

void clickOn(ClickState& state, const MenuSettings& s) {
    switch (s.audioDevice) {
    case audioPcSpeaker: speakerOn(s.timbre); break;
    case audioAdLib:
        adlibInstrument(state, s.timbre, s.volume);
        adlibWrite(0xB0, uint8_t(KEY_ON | state.adlibKeyOffValue));
        break;
    case audioRoland: rolandOn(state, s.timbre, s.volume); break;
    default: break;
    }
}

// The AdLib's note fades by its release rate after the key-off.
void clickOff(ClickState& state, const MenuSettings& s) {
    switch (s.audioDevice) {
    case audioPcSpeaker: speakerOff(); break;
    case audioAdLib: adlibWrite(0xB0, state.adlibKeyOffValue); break;
    case audioRoland: mpuCommand(state, MPU_CLEAR_PLAY_MAP); break;
    default: break;
    }
}

// The published timer test: timer 1 started at its shortest period must
// have overflowed, and said so in the status, after a hundred status reads.
bool detectAdLib() {
    adlibWrite(0x04, 0x60);   // reset both timers
    adlibWrite(0x04, 0x80);   // reset the interrupt flag
    uint8_t before = portIn(ADLIB_ADDRESS);
    adlibWrite(0x02, 0xFF);   // timer 1 preset: one step to overflow
    adlibWrite(0x04, 0x21);   // start timer 1
    for (int i = 0; i < ADLIB_TIMER_DELAY_READS; ++i) portIn(ADLIB_ADDRESS);
    uint8_t after = portIn(ADLIB_ADDRESS);
    adlibWrite(0x04, 0x60);
    adlibWrite(0x04, 0x80);
    return (before & ADLIB_TIMER_BITS) == 0 && (after & ADLIB_TIMER_BITS) == ADLIB_TIMER1_EXPIRED;
}

void initAdLib() {
    adlibWrite(0x01, 0x00);
    for (int reg = 0xB0; reg <= 0xB8; ++reg) adlibWrite(uint8_t(reg), 0x00);   // all nine channels keyed off
    adlibWrite(0x08, 0x00);
    adlibWrite(0xBD, 0x00);   // no rhythm mode, no depth
    adlibWrite(0x01, 0x20);   // waveform selection allowed
}

// Whatever the interface had to say is read away first; then the reset,
// whose acknowledge may come among other bytes, and the rest is drained.
bool detectMpu401() {
    disableInterrupts();
    mpuStatusClears(MPU_NO_DATA);
    portIn(MPU_DATA);
    mpuStatusClears(MPU_OUTPUT_BUSY);
    portOut(MPU_COMMAND, MPU_RESET);
    bool acknowledged = false;
    for (int i = 0; i < MPU_POLL_LIMIT && !acknowledged; ++i) acknowledged = portIn(MPU_DATA) == MPU_ACKNOWLEDGE;
    for (int i = 0; i < MPU_POLL_LIMIT; ++i) portIn(MPU_DATA);
    enableInterrupts();
    return acknowledged;
}

void initMpu401(ClickState& state) { mpuMessage(state, MPU_SEND_SYSTEM, ROLAND_RESET_MESSAGE); }
