// The click routines through the port log: the speaker's divisor and gate,
// the AdLib's register writes with their delays, the MPU-401's commands and
// messages, the detections with fitted and missing cards, and the bounds
// on every wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/sound_cards.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "sound/click.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t PIC = 0x21;
constexpr uint16_t PIT_DATA = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t PORT_B = 0x61;
constexpr uint16_t OPL_ADDRESS = 0x388;
constexpr uint16_t OPL_DATA = 0x389;
constexpr uint16_t MPU_DATA = 0x330;
constexpr uint16_t MPU_STATUS = 0x331;
constexpr int POLL_LIMIT = 65535;

// A machine of its own with the cards that the settings fit, the port log
// on and the click's state as at a program's start.
struct ClickMachine : ActiveMachine {
    explicit ClickMachine(MachineSettings s = {}) : ActiveMachine(quiet(s)) {
        fitSoundCards(m);
        setPortLogging(true);
    }
    ClickState click;
    // Without a session nothing renders: no synthesizer is made.
    static MachineSettings quiet(MachineSettings s) {
        s.clock = ClockMode::virtualClock;
        return s;
    }
    const std::vector<MidiMessage>& midi() { return m.sound->mpu401.sent; }
};

MenuSettings settingsFor(uint8_t device, uint8_t timbre, uint8_t volume = 0) {
    MenuSettings s{};
    s.audioDevice = device;
    s.timbre = timbre;
    s.volume = volume;
    return s;
}

struct RegisterWrite {
    uint8_t reg, value;
    bool operator==(const RegisterWrite&) const = default;
};

// The log read as AdLib register writes; each must come with its two
// delays, four status reads after the address and 23 after the data.
std::vector<RegisterWrite> registerWrites(const std::vector<PortAccess>& log) {
    std::vector<RegisterWrite> writes;
    std::size_t i = 0;
    auto delay = [&](int reads) {
        for (int n = 0; n < reads; ++n, ++i)
            if (i >= log.size() || log[i].port != OPL_ADDRESS || log[i].isWrite) return false;
        return true;
    };
    while (i < log.size()) {
        if (log[i].port != OPL_ADDRESS || !log[i].isWrite) {
            ADD_FAILURE() << "entry " << i << " is not a register's address";
            return writes;
        }
        uint8_t reg = log[i++].value;
        if (!delay(4) || i >= log.size() || log[i].port != OPL_DATA || !log[i].isWrite) {
            ADD_FAILURE() << "register " << int(reg) << " lacks its address delay or its data";
            return writes;
        }
        writes.push_back({reg, log[i++].value});
        if (!delay(23)) {
            ADD_FAILURE() << "register " << int(reg) << " lacks its data delay";
            return writes;
        }
    }
    return writes;
}

std::vector<uint8_t> writesTo(uint16_t port) {
    std::vector<uint8_t> values;
    for (const PortAccess& a : portLog())
        if (a.port == port && a.isWrite) values.push_back(a.value);
    return values;
}

std::vector<uint8_t> bytesOf(const MidiMessage& m) { return {m.bytes.begin(), m.bytes.begin() + m.length}; }

// ---- fakes for interfaces that stop answering

struct FakeMpu {
    uint8_t status = 0xFF;
    bool interruptsSeenOn = false;
    int reads = 0;
};
FakeMpu fakeMpu;

uint8_t fakeStatus(uint16_t) {
    ++fakeMpu.reads;
    fakeMpu.interruptsSeenOn |= interruptsEnabled();
    return fakeMpu.status;
}
uint8_t fakeData(uint16_t) {
    ++fakeMpu.reads;
    fakeMpu.interruptsSeenOn |= interruptsEnabled();
    return 0x00;   // never the acknowledge
}

}  // namespace

TEST(click, noneAndUnknownDevicesTouchNoPort) {
    for (uint8_t device : {0, 4, 255}) {
        ClickMachine c;
        clickOn(c.click, settingsFor(device, 200, 100));
        clickOff(c.click, settingsFor(device, 200, 100));
        EXPECT_TRUE(portLog().empty()) << "device " << int(device);
    }
}

TEST(click, speakerDivisorFromTheTimbreAndItsGate) {
    struct Case {
        uint8_t timbre;
        uint16_t divisor;
    };
    const Case CASES[] = {{0, 32768}, {128, 16384}, {255, 128}};
    for (const Case& k : CASES) {
        ClickMachine c;
        clickOn(c.click, settingsFor(1, k.timbre, 90));
        const std::vector<PortAccess>& on = portLog();
        ASSERT_EQ(on.size(), 5u);
        EXPECT_TRUE(on[0].port == PIT_CONTROL && on[0].isWrite && on[0].value == 0xB6);
        EXPECT_TRUE(on[1].port == PIT_DATA && on[1].isWrite) << int(k.timbre);
        EXPECT_EQ(on[1].value, uint8_t(k.divisor)) << int(k.timbre);
        EXPECT_TRUE(on[2].port == PIT_DATA && on[2].isWrite) << int(k.timbre);
        EXPECT_EQ(on[2].value, uint8_t(k.divisor >> 8)) << int(k.timbre);
        EXPECT_TRUE(on[3].port == PORT_B && !on[3].isWrite);
        EXPECT_TRUE(on[4].port == PORT_B && on[4].isWrite);
        EXPECT_EQ(on[4].value, on[3].value | 0x03);

        clearPortLog();
        clickOff(c.click, settingsFor(1, k.timbre, 90));
        const std::vector<PortAccess>& off = portLog();
        ASSERT_EQ(off.size(), 2u);
        EXPECT_TRUE(off[0].port == PORT_B && !off[0].isWrite);
        EXPECT_TRUE(off[1].port == PORT_B && off[1].isWrite);
        EXPECT_EQ(off[1].value, off[0].value & ~0x03);
        EXPECT_EQ(off[0].value & 0x03, 0x03) << "the gate and data bits read back set";
    }
}

TEST(click, adlibInstrumentIsTheTimbreModEight) {
    struct Case {
        uint8_t timbre;
        std::vector<RegisterWrite> writes;   // the whole clickOn
    };
    const Case CASES[] = {
        {8, {{0x20, 0x17}, {0x23, 0x12}, {0x40, 0x8F}, {0x43, 0x00}, {0x60, 0xF2}, {0x63, 0xF2}, {0x80, 0x61},
             {0x83, 0x74}, {0xA0, 0x59}, {0xB0, 0x11}, {0xC0, 0x08}, {0xE0, 0x00}, {0xE3, 0x00}, {0xB0, 0x31}}},
        {15, {{0x20, 0x05}, {0x23, 0x01}, {0x40, 0x8E}, {0x43, 0x00}, {0x60, 0xDA}, {0x63, 0xF9}, {0x80, 0x25},
              {0x83, 0x15}, {0xA0, 0x59}, {0xB0, 0x11}, {0xC0, 0x0A}, {0xE0, 0x00}, {0xE3, 0x00}, {0xB0, 0x31}}},
    };
    for (const Case& k : CASES) {
        ClickMachine c;
        clickOn(c.click, settingsFor(2, k.timbre, 127));
        EXPECT_EQ(registerWrites(portLog()), k.writes) << "timbre " << int(k.timbre);
        clearPortLog();
        clickOff(c.click, settingsFor(2, k.timbre, 127));
        EXPECT_EQ(registerWrites(portLog()), (std::vector<RegisterWrite>{{0xB0, 0x11}})) << "timbre " << int(k.timbre);
    }
}

TEST(click, adlibCarrierLevelFromTheVolume) {
    struct Case {
        uint8_t volume;
        uint8_t level;
    };
    // Two volumes a step apart sound alike; above 127 stays loudest.
    const Case CASES[] = {{127, 0x00}, {126, 0x00}, {0, 0x3F}, {1, 0x3F}, {64, 0x1F}, {65, 0x1F}, {200, 0x00}};
    for (const Case& k : CASES) {
        ClickMachine c;
        clickOn(c.click, settingsFor(2, 0, k.volume));
        std::vector<RegisterWrite> writes = registerWrites(portLog());
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(writes[3], (RegisterWrite{0x43, k.level})) << "volume " << int(k.volume);
    }
}

TEST(click, adlibKeyOffFollowsTheInstrumentLastWritten) {
    ClickMachine c;
    // Before any click the key-off value is still 0.
    clickOff(c.click, settingsFor(2, 3, 100));
    EXPECT_EQ(registerWrites(portLog()), (std::vector<RegisterWrite>{{0xB0, 0x00}}));
    // Instrument 2 plays two octaves down: its block stays in the key-on and key-off.
    clickOn(c.click, settingsFor(2, 2, 100));
    clearPortLog();
    clickOff(c.click, settingsFor(2, 2, 100));
    EXPECT_EQ(registerWrites(portLog()), (std::vector<RegisterWrite>{{0xB0, 0x09}}));
    // A new run starts from 0 again.
    ClickState nextRun;
    clearPortLog();
    clickOff(nextRun, settingsFor(2, 2, 100));
    EXPECT_EQ(registerWrites(portLog()), (std::vector<RegisterWrite>{{0xB0, 0x00}}));
}

TEST(click, initAdLibSilencesEveryChannel) {
    ClickMachine c;
    initAdLib();
    EXPECT_EQ(registerWrites(portLog()), (std::vector<RegisterWrite>{{0x01, 0x00},
                                                           {0xB0, 0x00},
                                                           {0xB1, 0x00},
                                                           {0xB2, 0x00},
                                                           {0xB3, 0x00},
                                                           {0xB4, 0x00},
                                                           {0xB5, 0x00},
                                                           {0xB6, 0x00},
                                                           {0xB7, 0x00},
                                                           {0xB8, 0x00},
                                                           {0x08, 0x00},
                                                           {0xBD, 0x00},
                                                           {0x01, 0x20}}));
}

TEST(click, adlibDetectionByTheTimerTest) {
    for (bool fitted : {true, false}) {
        MachineSettings s;
        s.adlibFitted = fitted;
        ClickMachine c(s);
        EXPECT_EQ(detectAdLib(), fitted);
        // The test's own sequence, whatever the card answers: two resets,
        // a status read, timer 1 started, 100 reads and one more, two resets.
        const std::vector<PortAccess> log = portLog();
        constexpr std::size_t WRITE = 1 + 4 + 1 + 23;
        constexpr std::size_t FIRST_READ = 2 * WRITE;
        constexpr std::size_t DELAY = FIRST_READ + 1 + 2 * WRITE;
        constexpr std::size_t SECOND_READ = DELAY + 100;
        ASSERT_EQ(log.size(), SECOND_READ + 1 + 2 * WRITE);
        auto part = [&](std::size_t from, std::size_t to) {
            return registerWrites(std::vector<PortAccess>(log.begin() + from, log.begin() + to));
        };
        EXPECT_EQ(part(0, FIRST_READ), (std::vector<RegisterWrite>{{0x04, 0x60}, {0x04, 0x80}}));
        EXPECT_EQ(part(FIRST_READ + 1, DELAY), (std::vector<RegisterWrite>{{0x02, 0xFF}, {0x04, 0x21}}));
        EXPECT_EQ(part(SECOND_READ + 1, log.size()), (std::vector<RegisterWrite>{{0x04, 0x60}, {0x04, 0x80}}));
        for (std::size_t i = DELAY; i <= SECOND_READ; ++i) EXPECT_TRUE(log[i].port == OPL_ADDRESS && !log[i].isWrite);
        EXPECT_EQ(log[FIRST_READ].port, OPL_ADDRESS);
        EXPECT_EQ(log[FIRST_READ].value & 0xE0, fitted ? 0x00 : 0xE0);
        EXPECT_EQ(log[SECOND_READ].value & 0xE0, fitted ? 0xC0 : 0xE0);
    }
}

TEST(click, rolandProgramChangeThenMiddleC) {
    ClickMachine c;
    clickOn(c.click, settingsFor(3, 127, 100));
    EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xD0, 0xD0}));
    EXPECT_EQ(writesTo(MPU_DATA), (std::vector<uint8_t>{0xC1, 0x7F, 0x91, 0x3C, 100}));
    ASSERT_EQ(c.midi().size(), 2u);
    EXPECT_EQ(bytesOf(c.midi()[0]), (std::vector<uint8_t>{0xC1, 0x7F}));
    EXPECT_EQ(bytesOf(c.midi()[1]), (std::vector<uint8_t>{0x91, 0x3C, 100}));
    // Line 2 masked around each command's acknowledge and open again after.
    EXPECT_EQ(writesTo(PIC), (std::vector<uint8_t>{0xBC, 0xB8, 0xBC, 0xB8}));
    EXPECT_TRUE(interruptsEnabled());

    clearPortLog();
    clickOff(c.click, settingsFor(3, 127, 100));
    EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xB9}));
    EXPECT_TRUE(writesTo(MPU_DATA).empty());
    // The interface turns the note off itself.
    ASSERT_EQ(c.midi().size(), 3u);
    EXPECT_EQ(c.midi()[2].bytes[0], 0x81);
    EXPECT_EQ(c.midi()[2].bytes[1], 0x3C);
}

TEST(click, rolandPercussionKeyWithoutProgramChange) {
    struct Case {
        uint8_t timbre;
        uint8_t key;
    };
    const Case CASES[] = {{128, 0}, {163, 35}, {255, 127}};
    for (const Case& k : CASES) {
        ClickMachine c;
        clickOn(c.click, settingsFor(3, k.timbre, 64));
        EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xD0})) << int(k.timbre);
        EXPECT_EQ(writesTo(MPU_DATA), (std::vector<uint8_t>{0x99, k.key, 64})) << int(k.timbre);
    }
}

TEST(click, mpu401DetectionAndItsResetMessage) {
    ClickMachine c;
    EXPECT_TRUE(detectMpu401());
    EXPECT_TRUE(interruptsEnabled());
    EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xFF}));
    clearPortLog();
    initMpu401(c.click);
    EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xDF}));
    const std::vector<uint8_t> RESET = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7};
    EXPECT_EQ(writesTo(MPU_DATA), RESET);
    ASSERT_EQ(c.midi().size(), 1u);
    EXPECT_EQ(bytesOf(c.midi()[0]), RESET);
}

TEST(click, missingMpu401IsAbsentAfterBoundedPollsWithInterruptsOffThroughout) {
    MachineSettings s;
    s.mpu401 = Mpu401Fitting::none;
    ClickMachine c(s);
    registerPort(c.m, MPU_STATUS, fakeStatus, nullptr);
    registerPort(c.m, MPU_DATA, fakeData, nullptr);
    fakeMpu = {};
    EXPECT_FALSE(detectMpu401());
    EXPECT_TRUE(interruptsEnabled());
    EXPECT_FALSE(fakeMpu.interruptsSeenOn);
    // Each of the four waits runs to its bound; one read and the reset between.
    EXPECT_EQ(fakeMpu.reads, 4 * POLL_LIMIT + 1);
    EXPECT_EQ(portLog().size(), std::size_t(4 * POLL_LIMIT + 2));
    EXPECT_EQ(writesTo(MPU_STATUS), (std::vector<uint8_t>{0xFF}));
}

TEST(click, missingMpu401WithNothingAtItsPortsReadsAbsent) {
    MachineSettings s;
    s.mpu401 = Mpu401Fitting::none;
    ClickMachine c(s);
    EXPECT_FALSE(detectMpu401());
    EXPECT_TRUE(interruptsEnabled());
    EXPECT_EQ(portLog().size(), std::size_t(4 * POLL_LIMIT + 2));
}

TEST(click, mpu401ThatStopsAnsweringIsLeftAloneForTheRun) {
    struct Case {
        const char* what;
        uint8_t status;   // what the fake's status port reads
    };
    // Busy for ever: the command never goes out. Ready but silent: the
    // acknowledge never comes, and the mask must be restored all the same.
    const Case CASES[] = {{"busy", 0xFF}, {"no acknowledge", 0xBF}};
    for (const Case& k : CASES) {
        ClickMachine c;
        registerPort(c.m, MPU_STATUS, fakeStatus, nullptr);
        registerPort(c.m, MPU_DATA, fakeData, nullptr);
        fakeMpu = {};
        fakeMpu.status = k.status;
        clickOn(c.click, settingsFor(3, 5, 100));
        EXPECT_TRUE(writesTo(MPU_DATA).empty()) << k.what;
        EXPECT_EQ(c.m.ports.picMask, 0xB8) << k.what;
        EXPECT_TRUE(interruptsEnabled()) << k.what;
        clearPortLog();
        clickOn(c.click, settingsFor(3, 5, 100));
        clickOff(c.click, settingsFor(3, 5, 100));
        EXPECT_TRUE(portLog().empty()) << k.what;
        // The next run tries again.
        ClickState nextRun;
        clickOff(nextRun, settingsFor(3, 5, 100));
        EXPECT_FALSE(portLog().empty()) << k.what;
    }
}
