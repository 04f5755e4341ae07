// The OPL3 as guest programs of our own play it in headless sessions whose
// sound is captured: a note on each side, the OPL2 mode that keeps both
// sides alike and the second register set quiet, a four-operator voice,
// the status bits that tell an OPL3 from an OPL2, the Sound Blaster's
// views of the same chip, and the mixer's FM volume.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/sound_cards.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/sound/audio_analysis.h"
#include "tests/test_support.h"

namespace {

// Register writes as macros: opl1/opl2 the first and second set through
// 388h-38Bh, and "oplat BASE, REG, VALUE" through any address port and
// the data port after it. A record macro keeps AL in the results that the
// program writes to OUT.BIN as it ends, after a key.
const char GUEST_HEAD[] = R"(
%macro oplat 3
        mov dx, %1
        mov al, %2
        out dx, al
        inc dx
        mov al, %3
        out dx, al
%endmacro
%macro opl1 2
        oplat 388h, %1, %2
%endmacro
%macro opl2 2
        oplat 38Ah, %1, %2
%endmacro
%macro record 0
        mov [results + di], al
        inc di
%endmacro
%macro statusafter 1
        mov cx, %1
%%poll: mov dx, 388h
        in al, dx
        loop %%poll
%endmacro
        xor di, di
)";

const char GUEST_TAIL[] = R"(
        mov ah, 0
        int 16h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 16
        mov dx, results
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
name    db 'OUT.BIN', 0
results times 16 db 0EEh
)";

// A sustained 440 Hz sine on a channel of a set: its modulator silent,
// its carrier loud. op is the channel's modulator offset (channel 0: 00h).
std::string note(const char* set, int op, int channel, uint8_t connection) {
    char text[800];
    std::snprintf(text, sizeof text,
                  "        %s %d, 21h\n        %s %d, 21h\n"      // sustaining, multiple 1
                  "        %s %d, 3Fh\n        %s %d, 00h\n"      // modulator silent, carrier loud
                  "        %s %d, 0F0h\n        %s %d, 0F0h\n"    // fast attack
                  "        %s %d, 05h\n        %s %d, 05h\n"
                  "        %s %d, %d\n"                            // panning and connection
                  "        %s %d, 44h\n        %s %d, 32h\n",     // F-number 244h, block 4, key on
                  set, 0x20 + op, set, 0x23 + op, set, 0x40 + op, set, 0x43 + op, set, 0x60 + op, set,
                  0x63 + op, set, 0x80 + op, set, 0x83 + op, set, 0xC0 + channel, connection, set, 0xA0 + channel,
                  set, 0xB0 + channel);
    return text;
}

constexpr double NOTE_HZ = 0x244 * 49716.0 / (1 << 16);   // F-number 244h, block 4: 440 Hz
constexpr double NOTE_TOLERANCE = 3.0;
constexpr double SOUNDING_RMS = 500;
constexpr double QUIET_RMS = 60;

struct OplRun {
    explicit OplRun(const std::string& body, OplChipKind chip = OplChipKind::opl3, bool fitted = true,
                    SoundBlasterModel sb = SoundBlasterModel::sb16) {
        MachineSettings s = headlessSettings(drive);
        s.audioOutPath = drive.file("OUT.WAV");
        s.mpu401 = Mpu401Fitting::none;
        s.adlibFitted = fitted;
        s.oplChip = chip;
        s.soundBlaster = sb;
        assembleCom(drive, "PROG.COM", GUEST_HEAD + body + GUEST_TAIL);
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("PROG.COM");
        user->idle();
        from = frameAt(session->machine().elapsedClocks());
        user->waitTicks(6);
        to = frameAt(session->machine().elapsedClocks());
        left = capturedSound(session->machine(), SoundSide::left);
        right = capturedSound(session->machine(), SoundSide::right);
    }
    std::vector<uint8_t> results() {
        user->key("Enter");
        return readHostFile(drive.file("OUT.BIN"));
    }
    double loudness(SoundSide side) { return rms(side == SoundSide::left ? left : right, from, to); }
    double pitch(SoundSide side) { return toneFrequency(side == SoundSide::left ? left : right, from, to); }

    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    std::size_t from = 0, to = 0;
    std::vector<int16_t> left, right;
};

}  // namespace

TEST(opl3, panningBitsChooseTheSidesOnlyInOpl3Mode) {
    struct Case {
        const char* what;
        bool opl3Mode;
        uint8_t connection;   // C0h: bit 4 left, bit 5 right
        bool leftSounds, rightSounds;
    };
    const Case CASES[] = {
        {"OPL2 mode, no side bits", false, 0x00, true, true},
        {"OPL2 mode, left bit alone", false, 0x10, true, true},
        {"OPL3 mode, left", true, 0x10, true, false},
        {"OPL3 mode, right", true, 0x20, false, true},
        {"OPL3 mode, both", true, 0x30, true, true},
        {"OPL3 mode, neither", true, 0x00, false, false},
    };
    for (const Case& k : CASES) {
        std::string body = k.opl3Mode ? "        opl2 05h, 01h\n" : "";
        OplRun run(body + note("opl1", 0, 0, k.connection));
        for (SoundSide side : {SoundSide::left, SoundSide::right}) {
            bool sounds = side == SoundSide::left ? k.leftSounds : k.rightSounds;
            const char* name = side == SoundSide::left ? " left" : " right";
            if (sounds) {
                EXPECT_GT(run.loudness(side), SOUNDING_RMS) << k.what << name;
                EXPECT_NEAR(run.pitch(side), NOTE_HZ, NOTE_TOLERANCE) << k.what << name;
            } else {
                EXPECT_LT(run.loudness(side), QUIET_RMS) << k.what << name;
            }
        }
        if (!k.opl3Mode) {
            EXPECT_EQ(run.left, run.right) << k.what << ": one voice on both sides";
        }
    }
}

TEST(opl3, oplTwoChipSoundsAsBefore) {
    // The AdLib's chip: the same note on both sides, the second set's
    // ports not there.
    OplRun run(note("opl1", 0, 0, 0x00) + "        opl2 05h, 01h\n" + note("opl2", 0, 0, 0x10),
               OplChipKind::opl2);
    EXPECT_GT(run.loudness(SoundSide::left), SOUNDING_RMS);
    EXPECT_NEAR(run.pitch(SoundSide::left), NOTE_HZ, NOTE_TOLERANCE);
    EXPECT_EQ(run.left, run.right);
}

TEST(opl3, secondSetSoundsOnlyInOpl3Mode) {
    struct Case {
        const char* what;
        const char* before;   // what comes before the note on the second set's channel 0 (channel 9)
        bool sounds;
    };
    const Case CASES[] = {
        {"OPL3 mode on", "        opl2 05h, 01h\n", true},
        {"OPL3 mode never set", "", false},
        {"OPL3 mode set and cleared", "        opl2 05h, 01h\n        opl2 05h, 00h\n", false},
    };
    for (const Case& k : CASES) {
        OplRun run(std::string(k.before) + note("opl2", 0, 0, 0x30));
        for (SoundSide side : {SoundSide::left, SoundSide::right}) {
            if (k.sounds) {
                EXPECT_GT(run.loudness(side), SOUNDING_RMS) << k.what;
                EXPECT_NEAR(run.pitch(side), NOTE_HZ, NOTE_TOLERANCE) << k.what;
            } else {
                EXPECT_LT(run.loudness(side), QUIET_RMS) << k.what;
            }
        }
    }
}

TEST(opl3, fourOperatorVoiceSounds) {
    // Channels 0 and 3 as one voice of four operators in a chain: only the
    // last (channel 3's carrier, offset 0Bh) is loud, so the note sounds
    // only when 104h pairs them; as two-operator channels 0 is near silent
    // and 3 is never keyed.
    const std::string VOICE = R"(
        opl1 20h, 21h
        opl1 23h, 21h
        opl1 28h, 21h
        opl1 2Bh, 21h
        opl1 40h, 3Fh
        opl1 43h, 3Fh
        opl1 48h, 3Fh
        opl1 4Bh, 00h
        opl1 60h, 0F0h
        opl1 63h, 0F0h
        opl1 68h, 0F0h
        opl1 6Bh, 0F0h
        opl1 80h, 05h
        opl1 83h, 05h
        opl1 88h, 05h
        opl1 8Bh, 05h
        opl1 0C0h, 30h
        opl1 0C3h, 30h
        opl1 0A0h, 44h
        opl1 0B0h, 32h
)";
    struct Case {
        const char* what;
        const char* pairs;
        bool sounds;
    };
    const Case CASES[] = {
        {"paired before the voice", "        opl2 05h, 01h\n        opl2 04h, 01h\n", true},
        {"not paired", "        opl2 05h, 01h\n        opl2 04h, 00h\n", false},
        {"paired in OPL2 mode", "        opl2 04h, 01h\n", false},
    };
    for (const Case& k : CASES) {
        OplRun run(k.pairs + VOICE);
        if (k.sounds) {
            EXPECT_GT(run.loudness(SoundSide::left), SOUNDING_RMS) << k.what;
            EXPECT_NEAR(run.pitch(SoundSide::left), NOTE_HZ, NOTE_TOLERANCE) << k.what;
        } else {
            EXPECT_LT(run.loudness(SoundSide::left), QUIET_RMS) << k.what;
        }
    }
    // Pairing after the voice was written takes effect at once.
    OplRun late("        opl2 05h, 01h\n" + VOICE + "        opl2 04h, 01h\n");
    EXPECT_GT(late.loudness(SoundSide::right), SOUNDING_RMS);
}

TEST(opl3, statusTellsTheChipsApart) {
    // The published detection: timers reset, status read; timer 1 run at
    // its shortest, status read after a while; then the second set's
    // status port, and the low bits that tell an OPL3 from an OPL2.
    const std::string DETECT = R"(
        opl1 04h, 60h
        opl1 04h, 80h
        mov dx, 388h
        in al, dx
        record
        opl1 02h, 0FFh
        opl1 04h, 21h
        statusafter 200
        record
        mov dx, 38Ah
        in al, dx
        record
        opl1 04h, 60h
        opl1 04h, 80h
        mov dx, 388h
        in al, dx
        record
        mov dx, 389h
        in al, dx
        record
)";
    struct Case {
        const char* what;
        OplChipKind chip;
        bool fitted;
        std::vector<uint8_t> reads;   // reset, expired, 38Ah, reset again, 389h
    };
    const Case CASES[] = {
        {"OPL3", OplChipKind::opl3, true, {0x00, 0xC0, 0xC0, 0x00, 0xFF}},
        {"OPL2", OplChipKind::opl2, true, {0x06, 0xC6, 0xFF, 0x06, 0xFF}},
        {"no card", OplChipKind::opl3, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& k : CASES) {
        OplRun run(DETECT, k.chip, k.fitted);
        std::vector<uint8_t> got = run.results();
        ASSERT_EQ(got.size(), 16u) << k.what;
        got.resize(k.reads.size());
        EXPECT_EQ(got, k.reads) << k.what;
        // What the menu's click test asks of an AdLib: E0h bits clear, then C0h.
        bool adlib = (got[0] & 0xE0) == 0 && (got[1] & 0xE0) == 0xC0;
        EXPECT_EQ(adlib, k.fitted) << k.what;
        bool opl3 = adlib && (got[0] & 0x06) == 0;
        EXPECT_EQ(opl3, k.fitted && k.chip == OplChipKind::opl3) << k.what;
    }
}

TEST(opl3, soundBlasterPortsAreTheSameChip) {
    // Timer 1 set through 228h/229h flags the status at 388h and 220h
    // alike; a reset through 388h clears it at 222h; a note written
    // through 220h-223h plays on the left only.
    const std::string BODY = R"(
        oplat 228h, 02h, 0FFh
        oplat 228h, 04h, 21h
        statusafter 200
        mov dx, 388h
        in al, dx
        record
        mov dx, 220h
        in al, dx
        record
        oplat 388h, 04h, 60h
        oplat 388h, 04h, 80h
        mov dx, 222h
        in al, dx
        record
        mov dx, 228h
        in al, dx
        record
        oplat 222h, 05h, 01h
)" + note("oplat 220h,", 0, 0, 0x10);
    struct Case {
        const char* what;
        OplChipKind chip;
        SoundBlasterModel sb;
        std::vector<uint8_t> reads;   // 388h, 220h, 222h, 228h
        bool plays;
    };
    const Case CASES[] = {
        {"OPL3 on an SB16", OplChipKind::opl3, SoundBlasterModel::sb16, {0xC0, 0xC0, 0x00, 0x00}, true},
        {"OPL2 on an SB16: base+8/9 alone", OplChipKind::opl2, SoundBlasterModel::sb16, {0xC6, 0xFF, 0xFF, 0x06},
         false},
        {"OPL3, no Sound Blaster", OplChipKind::opl3, SoundBlasterModel::none, {0x00, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const Case& k : CASES) {
        OplRun run(BODY, k.chip, true, k.sb);
        EXPECT_EQ(run.loudness(SoundSide::left) > SOUNDING_RMS, k.plays) << k.what;
        EXPECT_LT(run.loudness(SoundSide::right), QUIET_RMS) << k.what;
        if (k.plays) {
            EXPECT_NEAR(run.pitch(SoundSide::left), NOTE_HZ, NOTE_TOLERANCE) << k.what;
        }
        std::vector<uint8_t> got = run.results();
        ASSERT_EQ(got.size(), 16u) << k.what;
        got.resize(k.reads.size());
        EXPECT_EQ(got, k.reads) << k.what;
    }
}

TEST(opl3, mixerVolumeScalesEachSide) {
    OplRun run("        opl2 05h, 01h\n" + note("opl1", 0, 0, 0x30));
    Machine& m = run.session->machine();
    uint64_t at = m.elapsedClocks();
    setOplVolume(m.sound->opl3, 0.5f, 0.0f);
    run.user->waitTicks(6);
    std::size_t turned = frameAt(at), end = frameAt(m.elapsedClocks());
    const std::vector<int16_t>& left = capturedSound(m, SoundSide::left);
    const std::vector<int16_t>& right = capturedSound(m, SoundSide::right);
    double before = rms(left, run.from, turned);
    EXPECT_GT(before, SOUNDING_RMS);
    EXPECT_NEAR(rms(left, turned, end), before / 2, before * 0.05);
    EXPECT_GT(rms(right, run.from, turned), SOUNDING_RMS);
    EXPECT_EQ(peak(right, turned, end), 0);
}
