// The MPU-401's ports: status bits, acknowledges, the MIDI parser with
// running status and system messages, the play map, and an interface that
// is not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/sound_cards.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t DATA = 0x330;
constexpr uint16_t STATUS = 0x331;
constexpr uint8_t NO_DATA = 0x80;
constexpr uint8_t BUSY = 0x40;

using Bytes = std::vector<uint8_t>;

struct MpuMachine : ActiveMachine {
    explicit MpuMachine(MachineSettings s = {}) : ActiveMachine(quiet(s)) {
        fitSoundCards(m);
        setPortLogging(true);
    }
    static MachineSettings quiet(MachineSettings s) {
        s.clock = ClockMode::virtualClock;
        return s;
    }
    void send(const Bytes& bytes) {
        for (uint8_t b : bytes) portOut(DATA, b);
    }
    std::vector<Bytes> messages() {
        std::vector<Bytes> out;
        for (const MidiMessage& msg : m.sound->mpu401.sent) out.emplace_back(msg.bytes.begin(), msg.bytes.begin() + msg.length);
        return out;
    }
};

}  // namespace

TEST(mpu401, everyCommandIsAcknowledged) {
    MpuMachine d;
    EXPECT_EQ(portIn(STATUS) & (NO_DATA | BUSY), NO_DATA);
    for (uint8_t command : {0xFF, 0xD0, 0xDF, 0xB9, 0x3F, 0xAC}) {
        portOut(STATUS, command);
        EXPECT_EQ(portIn(STATUS) & (NO_DATA | BUSY), 0) << std::hex << int(command);
        EXPECT_EQ(portIn(DATA), 0xFE) << std::hex << int(command);
        EXPECT_EQ(portIn(STATUS) & NO_DATA, NO_DATA) << std::hex << int(command);
    }
    // Replies wait in order; a reset drops those not yet read.
    portOut(STATUS, 0xD0);
    portOut(STATUS, 0xD0);
    portOut(STATUS, 0xFF);
    EXPECT_EQ(portIn(DATA), 0xFE);
    EXPECT_EQ(portIn(STATUS) & NO_DATA, NO_DATA);
}

TEST(mpu401, midiBytesBecomeMessages) {
    struct Case {
        const char* what;
        Bytes sent;
        std::vector<Bytes> messages;
    };
    Bytes longSysex = {0xF0};
    for (int i = 0; i < 40; ++i) longSysex.push_back(uint8_t(i));
    longSysex.push_back(0xF7);
    const Case CASES[] = {
        {"note on", {0x91, 0x3C, 0x64}, {{0x91, 0x3C, 0x64}}},
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x50}, {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x50}}},
        {"one data byte", {0xC1, 0x05, 0x06}, {{0xC1, 0x05}, {0xC1, 0x06}}},
        {"real time inside", {0x90, 0x3C, 0xF8, 0x40}, {{0x90, 0x3C, 0x40}}},
        {"system exclusive", {0xF0, 0x41, 0x10, 0xF7}, {{0xF0, 0x41, 0x10, 0xF7}}},
        {"cut off system exclusive", {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
        {"too long system exclusive", longSysex, {}},
        {"no status", {0x3C, 0x40}, {}},
        {"system common ends running status", {0x90, 0x3C, 0x40, 0xF2, 0x01, 0x02, 0x3E, 0x40},
         {{0x90, 0x3C, 0x40}, {0xF2, 0x01, 0x02}}},
    };
    for (const Case& k : CASES) {
        MpuMachine d;
        portOut(STATUS, 0xD0);
        d.send(k.sent);
        EXPECT_EQ(d.messages(), k.messages) << k.what;
    }
}

TEST(mpu401, clearingThePlayMapTurnsOffWhatSounds) {
    for (uint8_t command : {0xB9, 0xFF}) {
        MpuMachine d;
        d.send({0x91, 0x3C, 0x64, 0x99, 0x23, 0x7F, 0x90, 0x40, 0x30, 0x80, 0x40, 0x00, 0x90, 0x41, 0x00});
        std::size_t before = d.messages().size();
        portOut(STATUS, command);
        std::vector<Bytes> all = d.messages();
        std::vector<Bytes> offs(all.begin() + long(before), all.end());
        EXPECT_EQ(offs, (std::vector<Bytes>{{0x81, 0x3C, 0x40}, {0x89, 0x23, 0x40}})) << std::hex << int(command);
        portOut(STATUS, command);
        EXPECT_EQ(d.messages().size(), all.size()) << "nothing is left sounding";
    }
}

TEST(mpu401, absentWithoutSynthesizerOrSoundfont) {
    MachineSettings none;
    none.mpu401 = Mpu401Fitting::none;
    MachineSettings noFont;
    noFont.soundfontPath = "/nonexistent/none.sf2";
    for (const MachineSettings& s : {none, noFont}) {
        MpuMachine d(s);
        EXPECT_FALSE(d.m.sound->mpu401Fitted);
        portOut(STATUS, 0xFF);
        EXPECT_EQ(portIn(STATUS), 0xFF);
        EXPECT_EQ(portIn(DATA), 0xFF);
    }
}
