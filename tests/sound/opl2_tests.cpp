// The AdLib's OPL2 as a program sees it: the two timers and their status
// bits, the mask and reset bits, a card that is not there, and the card's
// own clock that lets status reads count as time.
#include <gtest/gtest.h>

#include <cstdint>

#include "devices/sound_cards.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t ADDRESS = 0x388;
constexpr uint16_t DATA = 0x389;

struct OplMachine : ActiveMachine {
    explicit OplMachine(bool fitted = true) : ActiveMachine(settings(fitted)) { fitSoundCards(m); }
    static MachineSettings settings(bool fitted) {
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.adlibFitted = fitted;
        return s;
    }
    void write(uint8_t reg, uint8_t value) {
        portOut(ADDRESS, reg);
        portOut(DATA, value);
    }
    uint8_t timerBits() { return portIn(ADDRESS) & 0xE0; }
    void wait(uint64_t clocks) { m.manualClocks += clocks; }
};

// Timer 1 counts in 80 us steps, timer 2 in 320 us steps, up from the preset to 256.
uint64_t clocksFor(unsigned steps, unsigned stepUs) { return uint64_t(steps) * stepUs * kPitHz / 1000000; }

}  // namespace

TEST(opl2, timersOverflowAfterTheirPeriods) {
    struct Case {
        const char* what;
        uint8_t presetReg, preset, control;
        uint64_t period;
        uint8_t flagged;
    };
    const Case CASES[] = {
        {"timer 1, 256 steps", 0x02, 0x00, 0x01, clocksFor(256, 80), 0xC0},
        {"timer 1, 16 steps", 0x02, 0xF0, 0x01, clocksFor(16, 80), 0xC0},
        {"timer 2, 1 step", 0x03, 0xFF, 0x02, clocksFor(1, 320), 0xA0},
        {"timer 2, 100 steps", 0x03, 156, 0x02, clocksFor(100, 320), 0xA0},
    };
    for (const Case& k : CASES) {
        OplMachine o;
        o.write(k.presetReg, k.preset);
        o.write(0x04, k.control);
        o.wait(k.period - 10);
        EXPECT_EQ(o.timerBits(), 0x00) << k.what;
        o.wait(20);
        EXPECT_EQ(o.timerBits(), k.flagged) << k.what;
        // The flag stays until the reset bit clears it.
        o.wait(k.period * 3);
        EXPECT_EQ(o.timerBits(), k.flagged) << k.what;
        o.write(0x04, 0x80);
        EXPECT_EQ(o.timerBits(), 0x00) << k.what;
        // Still running: the next overflow flags it again.
        o.wait(k.period + 10);
        EXPECT_EQ(o.timerBits(), k.flagged) << k.what;
    }
}

TEST(opl2, maskedOrStoppedTimerSetsNoFlag) {
    OplMachine o;
    o.write(0x02, 0xFF);
    o.write(0x03, 0xFF);
    o.write(0x04, 0x41);   // timer 1 runs, masked
    o.wait(clocksFor(4, 320));
    EXPECT_EQ(o.timerBits(), 0x00);
    o.write(0x04, 0x21);   // timer 1 unmasked, timer 2 masked and stopped
    o.wait(clocksFor(4, 320));
    EXPECT_EQ(o.timerBits(), 0xC0);
    o.write(0x04, 0x60);   // both masked, both stopped
    o.write(0x04, 0x80);
    o.wait(clocksFor(4, 320));
    EXPECT_EQ(o.timerBits(), 0x00);
}

TEST(opl2, statusReadsAreTimeOnTheCardsClock) {
    // The machine's clock stands still here, as a headless session's does
    // while a program polls: the reads alone carry timer 1 past its 80 us.
    OplMachine o;
    o.write(0x02, 0xFF);
    o.write(0x04, 0x21);
    for (int i = 0; i < 50; ++i) portIn(ADDRESS);
    EXPECT_EQ(o.timerBits(), 0x00);
    for (int i = 0; i < 50; ++i) portIn(ADDRESS);
    EXPECT_EQ(o.timerBits(), 0xC0);
}

TEST(opl2, missingCardFloats) {
    OplMachine o(false);
    EXPECT_EQ(portIn(ADDRESS), 0xFF);
    o.write(0x02, 0xFF);
    o.write(0x04, 0x21);
    o.wait(clocksFor(4, 80));
    EXPECT_EQ(portIn(ADDRESS), 0xFF);
    EXPECT_EQ(portIn(DATA), 0xFF);
}
