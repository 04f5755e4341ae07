// The PC speaker behind the timer's channel 2 and port 61h: the tone's
// pitch from the divisor, the two gate bits, what port 61h and the count
// read back, and the band limit of the square wave.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/sound_cards.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/sound/audio_analysis.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t PIT_DATA = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t PORT_B = 0x61;
constexpr uint64_t QUARTER_SECOND = kPitHz / 4;

// A machine whose sound is captured, its clock moved by hand.
struct SpeakerMachine : ActiveMachine {
    SpeakerMachine() : ActiveMachine(settings()) { fitSoundCards(m); }
    static MachineSettings settings() {
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.audioOutPath = "unused.wav";   // a capture; the test reads it without writing the file
        s.adlibFitted = false;
        s.mpu401 = Mpu401Fitting::none;
        return s;
    }
    void tone(uint16_t divisor, uint8_t gateBits) {
        portOut(PIT_CONTROL, 0xB6);
        portOut(PIT_DATA, uint8_t(divisor));
        portOut(PIT_DATA, uint8_t(divisor >> 8));
        portOut(PORT_B, uint8_t((portIn(PORT_B) & ~0x03) | gateBits));
    }
    void wait(uint64_t clocks) { m.manualClocks += clocks; }
};

}  // namespace

TEST(pc_speaker, pitchIsTheTimerClockOverTheDivisor) {
    const uint16_t DIVISORS[] = {32768, 16384, 2048, 128};
    for (uint16_t divisor : DIVISORS) {
        SpeakerMachine s;
        s.wait(1000);
        s.tone(divisor, 0x03);
        uint64_t on = s.m.manualClocks;
        s.wait(QUARTER_SECOND);
        portOut(PORT_B, portIn(PORT_B) & ~0x03);
        const std::vector<int16_t>& sound = capturedSound(s.m);
        double expected = double(kPitHz) / divisor;
        EXPECT_NEAR(toneFrequency(sound, frameAt(on), frameAt(on + QUARTER_SECOND)), expected, expected * 0.01)
            << "divisor " << divisor;
    }
}

TEST(pc_speaker, soundsOnlyWithGateAndDataBothSet) {
    struct Case {
        uint8_t bits;
        bool sounds;
    };
    // The data bit alone holds the cone still; the gate alone drives nothing.
    const Case CASES[] = {{0x00, false}, {0x01, false}, {0x02, false}, {0x03, true}};
    for (const Case& k : CASES) {
        SpeakerMachine s;
        s.tone(4096, k.bits);
        s.wait(QUARTER_SECOND);
        portOut(PORT_B, 0x00);
        s.wait(QUARTER_SECOND);
        const std::vector<int16_t>& sound = capturedSound(s.m);
        EXPECT_EQ(peak(sound, 0, frameAt(QUARTER_SECOND)) > 1000, k.sounds) << int(k.bits);
        EXPECT_EQ(peak(sound, frameAt(QUARTER_SECOND) + 1, sound.size()), 0) << int(k.bits);
    }
}

TEST(pc_speaker, squareWaveIsBandLimited) {
    // 9,322 Hz: the fifth harmonic, 46.6 kHz, would fold back to 2,510 Hz
    // at a fifth of the fundamental's amplitude in a plain square wave.
    SpeakerMachine s;
    s.tone(128, 0x03);
    s.wait(QUARTER_SECOND);
    const std::vector<int16_t>& sound = capturedSound(s.m);
    std::size_t end = frameAt(QUARTER_SECOND);
    double fundamental = amplitudeAt(sound, 0, end, double(kPitHz) / 128);
    double folded = amplitudeAt(sound, 0, end, 5 * double(kPitHz) / 128 - kTestRate);
    EXPECT_GT(fundamental, 1000);
    EXPECT_LT(folded, fundamental / 20);
}

TEST(pc_speaker, portBReadsBackItsBitsAndTheTimerOutput) {
    SpeakerMachine s;
    portOut(PORT_B, 0xFC);
    EXPECT_EQ(portIn(PORT_B) & 0xCF, 0x0C) << "bits 2 and 3 kept, 6 and 7 read 0";
    // Closed gate: the output stays high.
    s.tone(1000, 0x00);
    EXPECT_TRUE(portIn(PORT_B) & 0x20);
    // Open gate in mode 3: high for the first half of each cycle, then low.
    s.tone(1000, 0x01);
    s.wait(250);
    EXPECT_TRUE(portIn(PORT_B) & 0x20);
    s.wait(500);
    EXPECT_FALSE(portIn(PORT_B) & 0x20);
    s.wait(500);
    EXPECT_TRUE(portIn(PORT_B) & 0x20);
    // The refresh bit toggles as the clock runs.
    uint8_t refresh = portIn(PORT_B) & 0x10;
    s.wait(18);
    EXPECT_NE(portIn(PORT_B) & 0x10, refresh);
}

TEST(pc_speaker, latchedCountReadsLowThenHighByte) {
    SpeakerMachine s;
    s.tone(1000, 0x01);
    // Mode 3 counts down by two: after 100 clocks the count is 800.
    s.wait(100);
    portOut(PIT_CONTROL, 0x80);
    s.wait(50);   // the latch holds what it froze
    EXPECT_EQ(portIn(PIT_DATA), 800 & 0xFF);
    EXPECT_EQ(portIn(PIT_DATA), 800 >> 8);
    // Released: the next read runs with the counter again.
    EXPECT_EQ(portIn(PIT_DATA), 700 & 0xFF);
}
