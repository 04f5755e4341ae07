// The click as heard: menu sessions whose sound is captured, one press of
// an empty cell on each device, measured rather than listened to; the
// fall-back to the speaker when the chosen card is missing; the capture's
// sample timing, its WAV file, the window's stream, and the bell on both.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/menu_data.h"
#include "devices/sound_cards.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/sound/audio_analysis.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t PIT_DATA = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t PORT_B = 0x61;
constexpr uint16_t OPL_DATA = 0x389;
constexpr uint16_t MPU_COMMAND = 0x331;
constexpr uint32_t TICKS_PER_SECOND = 19;   // a little over a second

// A menu with empty entries and the given click, in a session whose sound
// is captured; the port log starts after the menu has started.
// The cards fitted: the AdLib on or off, the MPU-401's synthesizer.
struct Cards {
    bool adlib = true;
    Mpu401Fitting mpu = Mpu401Fitting::fluidsynth;
};

struct ClickRun : menu_test::OwnDrive, menu_test::MenuRun {
    ClickRun(uint8_t device, uint8_t timbre, uint8_t volume, Cards cards = {})
        : MenuRun(withClick(device, timbre, volume, cards, dir)) {
        setPortLogging(true);
    }
    static MachineSettings withClick(uint8_t device, uint8_t timbre, uint8_t volume, Cards cards, const TempDir& dir) {
        MenuData d = menu_test::blankMenu();
        d.settings.audioDevice = device;
        d.settings.timbre = timbre;
        d.settings.volume = volume;
        menu_test::writeMenu(dir, d);
        return withCards(cards, dir, true);
    }
    static MachineSettings withCards(Cards cards, const TempDir& dir, bool capture) {
        MachineSettings s = headlessSettings(dir);
        s.adlibFitted = cards.adlib;
        s.mpu401 = cards.mpu;
        if (capture) s.audioOutPath = dir.file("CLICK.WAV");
        return s;
    }
    // A press of the empty top-left cell: the click sounds through the
    // press effect and nothing is launched.
    void pressEmptyCell() { user.click(kLeftButton, 10, 10); }
    // The clock of the first and the last port access of the press.
    uint64_t onClock() { return portLog().front().clock; }
    uint64_t offClock() { return portLog().back().clock; }
    std::vector<uint8_t> writesTo(uint16_t port) {
        std::vector<uint8_t> values;
        for (const PortAccess& a : portLog())
            if (a.port == port && a.isWrite) values.push_back(a.value);
        return values;
    }
};

}  // namespace

TEST(sound_cards, speakerClickAtTimbre128PlaysItsPitch) {
    ClickRun run(audioPcSpeaker, 128, 0);
    run.pressEmptyCell();
    ASSERT_FALSE(portLog().empty());
    const std::vector<int16_t>& sound = capturedSound(run.m());
    std::size_t on = frameAt(run.onClock()), off = frameAt(run.offClock());
    ASSERT_GT(off - on, std::size_t(kTestRate / 10)) << "the press lasts its short pause";
    EXPECT_EQ(peak(sound, 0, on), 0);
    EXPECT_NEAR(toneFrequency(sound, on, off), 72.8, 0.728);
    EXPECT_EQ(peak(sound, off + 1, sound.size()), 0);
}

TEST(sound_cards, adlibClickSoundsDuringThePressAndFadesAfter) {
    ClickRun run(audioAdLib, 0, 127);
    run.pressEmptyCell();
    ASSERT_FALSE(run.writesTo(OPL_DATA).empty());
    uint64_t offClock = run.offClock();
    run.user.waitTicks(TICKS_PER_SECOND);
    const std::vector<int16_t>& sound = capturedSound(run.m());
    std::size_t on = frameAt(run.onClock()), off = frameAt(offClock);
    ASSERT_GE(sound.size(), off + kTestRate * 9 / 10);
    EXPECT_EQ(peak(sound, 0, on), 0);
    double pressed = rms(sound, on, off);
    EXPECT_GT(pressed, 300);
    // The release rate takes it down within a second.
    double late = rms(sound, off + kTestRate / 2, off + kTestRate * 9 / 10);
    EXPECT_LT(late, pressed / 10);
}

TEST(sound_cards, rolandClickPlaysANoteWithTheVolumeAsVelocity) {
    ClickRun run(audioRoland, 0, 100);
    run.pressEmptyCell();
    const std::vector<MidiMessage>& sent = run.m().sound->mpu401.sent;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[0], 0xC1);
    EXPECT_EQ(sent[0].bytes[1], 0);
    EXPECT_EQ(sent[1].bytes[0], 0x91);
    EXPECT_EQ(sent[1].bytes[1], 60);
    EXPECT_EQ(sent[1].bytes[2], 100);
    const std::vector<int16_t>& sound = capturedSound(run.m());
    std::size_t on = frameAt(run.onClock()), off = frameAt(run.offClock());
    EXPECT_EQ(peak(sound, 0, on), 0);
    EXPECT_GT(rms(sound, on, off), 100);
}

TEST(sound_cards, missingCardClicksOnTheSpeakerAndTheFileKeepsTheChoice) {
    struct Case {
        const char* what;
        uint8_t device;
        bool adlib;
        Mpu401Fitting mpu;
        uint8_t playedOn;   // the device the click went to
    };
    const Case CASES[] = {
        {"AdLib fitted", audioAdLib, true, Mpu401Fitting::fluidsynth, audioAdLib},
        {"AdLib missing", audioAdLib, false, Mpu401Fitting::fluidsynth, audioPcSpeaker},
        {"MPU-401 fitted", audioRoland, true, Mpu401Fitting::fluidsynth, audioRoland},
        {"MPU-401 missing", audioRoland, true, Mpu401Fitting::none, audioPcSpeaker},
    };
    for (const Case& k : CASES) {
        ClickRun run(k.device, 10, 90, Cards{k.adlib, k.mpu});
        run.pressEmptyCell();
        EXPECT_EQ(!run.writesTo(PIT_CONTROL).empty(), k.playedOn == audioPcSpeaker) << k.what;
        EXPECT_EQ(!run.writesTo(OPL_DATA).empty(), k.playedOn == audioAdLib) << k.what;
        EXPECT_EQ(!run.writesTo(MPU_COMMAND).empty(), k.playedOn == audioRoland) << k.what;
        EXPECT_EQ(run.data().settings.audioDevice, k.playedOn) << k.what;
        std::vector<uint8_t> file = readHostFile(run.dir.file("ZBMENU.DAT"));
        ASSERT_EQ(file.size(), std::size_t(kMenuDataBytes)) << k.what;
        EXPECT_EQ(file[kSettingsOffset + 13], k.device) << k.what;
    }
}

TEST(sound_cards, changesLandOnTheSampleOfTheirClock) {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.audioOutPath = "unused.wav";
    ActiveMachine active(s);
    Machine& m = active.m;
    fitSoundCards(m);
    const uint64_t ON = kPitHz / 3 + 1234, OFF = ON + kPitHz / 7;
    portOut(PIT_CONTROL, 0xB6);
    portOut(PIT_DATA, 0x00);
    portOut(PIT_DATA, 0x10);
    m.manualClocks = ON;
    portOut(PORT_B, 0x03);
    m.manualClocks = OFF;
    portOut(PORT_B, 0x00);
    m.manualClocks = OFF + kPitHz / 10;
    const std::vector<int16_t>& sound = capturedSound(m);
    ASSERT_EQ(sound.size(), frameAt(OFF + kPitHz / 10));
    // The first sample of the tone may sit on the middle of its first edge.
    std::size_t first = frameAt(ON);
    while (first < sound.size() && sound[first] == 0) ++first;
    EXPECT_GE(first, frameAt(ON));
    EXPECT_LE(first, frameAt(ON) + 1);
    EXPECT_NE(sound[frameAt(OFF) - 1], 0);
    EXPECT_EQ(peak(sound, frameAt(OFF), sound.size()), 0);
}

TEST(sound_cards, wavFileHoldsTheWholeCapture) {
    ClickRun run(audioPcSpeaker, 200, 0);
    run.pressEmptyCell();
    run.user.waitTicks(5);
    std::string path = run.dir.file("CLICK.WAV");
    ASSERT_TRUE(writeSoundCapture(run.m(), path));
    std::vector<uint8_t> f = readHostFile(path);
    const std::vector<int16_t>& sound = capturedSound(run.m());
    ASSERT_EQ(sound.size(), frameAt(run.m().elapsedClocks()));
    const std::vector<int16_t>& right = capturedSound(run.m(), SoundSide::right);
    ASSERT_EQ(right.size(), sound.size());
    ASSERT_EQ(f.size(), 44 + 4 * sound.size());
    auto u16 = [&](std::size_t at) { return unsigned(f[at] | f[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);                    // PCM
    EXPECT_EQ(u16(22), 2u);                    // stereo, left first
    EXPECT_EQ(u32(24), unsigned(kTestRate));
    EXPECT_EQ(u32(28), unsigned(kTestRate * 4));
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(u32(40), 4 * sound.size());
    std::vector<int16_t> frames;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        frames.push_back(sound[i]);
        frames.push_back(right[i]);
    }
    EXPECT_EQ(std::memcmp(f.data() + 44, frames.data(), 4 * sound.size()), 0);
    EXPECT_GT(peak(sound, 0, sound.size()), 1000);
    // The speaker is one voice: the same on both sides.
    EXPECT_EQ(sound, right);
}

TEST(sound_cards, headlessSessionWithoutAFileRendersNothing) {
    TempDir dir;
    MachineSettings s = ClickRun::withCards({}, dir, false);
    Session session(s);
    portOut(PIT_CONTROL, 0xB6);
    portOut(PORT_B, 0x03);
    session.advanceTicks(3);
    EXPECT_TRUE(capturedSound(session.machine()).empty());
    EXPECT_FALSE(writeSoundCapture(session.machine(), dir.file("X.WAV")));
}

TEST(sound_cards, windowStreamPlaysTheQueuedChanges) {
    MachineSettings s;
    s.clock = ClockMode::real;
    s.mpu401 = Mpu401Fitting::none;
    auto active = std::make_unique<ActiveMachine>(s);
    fitSoundCards(active->m);
    std::vector<int16_t> block(2 * 2048);   // stereo frames
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    EXPECT_EQ(peak(block, 0, block.size()), 0);
    portOut(PIT_CONTROL, 0xB6);
    portOut(PIT_DATA, 0x00);
    portOut(PIT_DATA, 0x08);
    portOut(PORT_B, 0x03);
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    for (int side : {0, 1}) {
        std::vector<int16_t> heard = sideOf(block, side);
        EXPECT_NEAR(toneFrequency(heard, 0, heard.size()), double(kPitHz) / 0x800, 10) << side;
    }
    portOut(PORT_B, 0x00);
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    EXPECT_EQ(peak(block, 0, block.size()), 0);
    active.reset();
    // Gone with its machine: the stream is silence.
    std::fill(block.begin(), block.end(), int16_t(7));
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    EXPECT_EQ(peak(block, 0, block.size()), 0);
}

// ---------------------------------------------------------------- the bell

namespace {

// Rings the console bell at a key, then waits for the next key.
int bellAtAKey(std::string_view) {
    keyboardRead();
    dosWriteChar(0x07);
    keyboardRead();
    return 0;
}

struct RegisterBell {
    RegisterBell() { registerNativeProgram("BELL.EXE", bellAtAKey, 16); }
} registerBell;

constexpr std::size_t kBellFrames = std::size_t(kTestRate) * kBellMilliseconds / 1000;

}  // namespace

// The bell is a voice of the mix: a headless session's capture (the WAV
// file of --audio-out) holds it from the sample of its moment, 800 Hz for
// 150 ms, without a write to the speaker's ports.
TEST(sound_cards, captureCarriesTheBellFromItsMoment) {
    TempDir dir;
    MachineSettings s = ClickRun::withCards({}, dir, true);
    Session session(s);
    session.start("BELL.EXE");
    HeadlessDriver user(session);
    user.idle();
    user.waitTicks(10);
    setPortLogging(true);
    uint64_t rung = session.machine().elapsedClocks();
    user.key("Enter");
    user.waitTicks(10);
    EXPECT_EQ(session.bellCount(), 1u);
    const std::vector<int16_t>& sound = capturedSound(session.machine());
    std::size_t at = frameAt(rung);
    ASSERT_GT(sound.size(), at + kBellFrames + 100);
    EXPECT_EQ(peak(sound, 0, at), 0);
    EXPECT_GT(peak(sound, at, at + 10), 1000);
    EXPECT_NEAR(toneFrequency(sound, at, at + kBellFrames), kBellHz, 8);
    EXPECT_EQ(peak(sound, at + kBellFrames, sound.size()), 0);
    for (const PortAccess& a : portLog()) EXPECT_NE(a.port, PORT_B) << "the bell went through the speaker's port";
    setPortLogging(false);
    std::string path = dir.file("BELL.WAV");
    ASSERT_TRUE(writeSoundCapture(session.machine(), path));
    EXPECT_EQ(readHostFile(path).size(), 44 + 4 * sound.size());
}

// The window plays what the mixer gives it: the bell among the cards.
TEST(sound_cards, windowStreamCarriesTheBell) {
    MachineSettings s;
    s.clock = ClockMode::real;
    s.mpu401 = Mpu401Fitting::none;
    ActiveMachine active(s);
    fitSoundCards(active.m);
    std::vector<int16_t> block(2 * kBellFrames);   // stereo frames
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    EXPECT_EQ(peak(block, 0, block.size()), 0);
    dosWriteChar(0x07);
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    for (int side : {0, 1}) {
        std::vector<int16_t> heard = sideOf(block, side);
        EXPECT_NEAR(toneFrequency(heard, 0, heard.size()), kBellHz, 8) << side;
    }
    mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
    EXPECT_EQ(peak(block, 0, block.size()), 0);
}
