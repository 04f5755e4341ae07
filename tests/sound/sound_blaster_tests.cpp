// The Sound Blaster and the DMA controllers as DOS programs meet them:
// NASM guests that reset and probe the DSP, play square waves from memory
// by single-cycle and auto-init DMA (8- and 16-bit, mono and stereo, at
// 11,025, 22,050 and 44,100 Hz) and end on the card's interrupt, in
// headless sessions whose sound is captured. What the guests saw (DSP
// answers, DMA counts, interrupt counts, their environment) they write to
// OUT.BIN; what was heard is the capture's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/sound_cards.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/interrupt_controller.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/platform/guest_support.h"
#include "tests/sound/audio_analysis.h"
#include "tests/test_support.h"

namespace {

constexpr double TONE_HZ = 441;   // a whole number of frames a cycle at every rate here
constexpr uint32_t TICKS_PER_SECOND = 18;

// Routines every guest has: the DSP's reset, write and read at 220h, the
// record it keeps (rec, its length in recLen) and "finish", which writes
// the record to OUT.BIN and exits with AL.
constexpr const char* DSP_ROUTINES = R"(
dspReset:
        mov dx, 226h
        mov al, 1
        out dx, al
        in al, dx
        in al, dx
        xor al, al
        out dx, al
dspRead:
        mov dx, 22Eh
        mov cx, 1000
.wait:  in al, dx
        test al, 80h
        jnz .ready
        loop .wait
        mov al, 0FFh
        ret
.ready: mov dx, 22Ah
        in al, dx
        ret
dspWrite:
        push ax
        push cx
        mov dx, 22Ch
        mov cx, 1000
.busy:  in al, dx
        test al, 80h
        loopnz .busy
        pop cx
        pop ax
        out dx, al
        ret
; AL into the record
record:
        push di
        mov di, [recLen]
        mov [rec+di], al
        inc word [recLen]
        pop di
        ret
; the mixer register AH set to AL
mixerSet:
        push ax
        mov dx, 224h
        mov al, ah
        out dx, al
        pop ax
        inc dx
        out dx, al
        ret
; the mixer register AH read into AL
mixerGet:
        mov dx, 224h
        mov al, ah
        out dx, al
        inc dx
        in al, dx
        ret
finish:
        push ax
        mov ah, 3Ch
        xor cx, cx
        mov dx, outName
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, [recLen]
        mov dx, rec
        int 21h
        mov ah, 3Eh
        int 21h
        pop ax
        mov ah, 4Ch
        int 21h
outName: db 'OUT.BIN', 0
recLen: dw 0
)";

// The record's room, last in every guest.
constexpr const char* RECORD_AREA = "rec: times 1024 db 0\n";

struct GuestSession : GuestRun {
    explicit GuestSession(MachineSettings s) {
        session.reset();
        user.reset();
        s.drives = {{'C', drive.path()}};
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
    }
    std::vector<uint8_t> record() { return readHostFile(drive.file("OUT.BIN")); }
    Machine& m() { return session->machine(); }
};

MachineSettings cardSettings(SoundBlasterModel model, bool capture = true) {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.clockStartSet = true;
    s.adlibFitted = false;
    s.mpu401 = Mpu401Fitting::none;
    s.soundBlaster = model;
    if (capture) s.audioOutPath = "unused.wav";   // captured; read without writing the file
    return s;
}

// ---------------------------------------------------------------- playback guests

// How a guest plays its buffer: the SB16's commands with a mode byte and a
// rate in hertz, or the older 14h/1Ch with a time constant.
enum class Commands : uint8_t { sb16, classic };

struct Playback {
    const char* name;
    int rate;                 // sb16: the rate given to 41h; classic: 1,000,000 / (256 - time constant)
    bool sixteenBit;
    bool stereo;
    bool signedData;
    bool autoInit;
    Commands commands = Commands::sb16;
    int frames = 0;           // 0: a quarter of a second
    uint8_t timeConstant = 0; // classic
};

int framesOf(const Playback& p) { return p.frames ? p.frames : p.rate / 4; }

// The sample values of the square wave's two halves, and of silence, in
// the transfer's format.
struct Levels {
    int high, low, mid;
};
Levels levelsOf(const Playback& p) {
    if (p.sixteenBit) return p.signedData ? Levels{0x2000, 0xE000, 0} : Levels{0xA000, 0x6000, 0x8000};
    return p.signedData ? Levels{0x20, 0xE0, 0} : Levels{0xA0, 0x60, 0x80};
}

std::string hex(int v) {
    std::ostringstream s;
    s << "0" << std::hex << v << "h";
    return s.str();
}

// A guest that fills a buffer at 8000:0000 with a square wave of TONE_HZ
// (left only when stereo: the right side silent), plays it once (single-
// cycle) or `blocks` halves of it (auto-init, a block is half the buffer,
// then exit auto-init), counts the card's interrupts in its handler, and
// ends with the count as its exit code once the last has come. The
// handler records the DMA count at each interrupt.
std::string playbackGuest(const Playback& p, int blocks = 2, int irq = 5) {
    int frames = framesOf(p);
    int channels = p.stereo ? 2 : 1;
    int units = frames * channels;              // bytes or words
    int period = int(p.rate / TONE_HZ);
    Levels l = levelsOf(p);
    int dmaChannel = p.sixteenBit ? 5 : 1;
    int vector = 8 + irq;
    int blockUnits = p.autoInit ? units / 2 : units;
    int expectedIrqs = p.autoInit ? blocks + 1 : 1;
    std::ostringstream g;
    g << "        mov ax, 35" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << R"(        int 21h
        mov [oldVec], bx
        mov [oldVec+2], es
        mov dx, isr
)";
    g << "        mov ax, 25" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << "        int 21h\n";
    g << "        in al, 21h\n        and al, " << hex(0xFF & ~(1 << irq)) << "\n        out 21h, al\n";
    // The buffer.
    g << "        mov ax, 8000h\n        mov es, ax\n        xor di, di\n        xor bx, bx\n";
    g << "        mov si, " << frames << "\n";
    g << "fill:   cmp bx, " << period / 2 << "\n        jb .high\n";
    g << "        mov ax, " << hex(l.low) << "\n        jmp .put\n";
    g << ".high:  mov ax, " << hex(l.high) << "\n";
    g << ".put:   " << (p.sixteenBit ? "stosw" : "stosb") << "\n";
    if (p.stereo) g << "        mov ax, " << hex(l.mid) << "\n        " << (p.sixteenBit ? "stosw" : "stosb") << "\n";
    g << "        inc bx\n        cmp bx, " << period << "\n        jb .next\n        xor bx, bx\n";
    g << ".next:  dec si\n        jnz fill\n";
    g << "        push cs\n        pop es\n        call dspReset\n";
    // Full volume, so the tone stands well above the rounding.
    g << "        mov ax, 3000h | 0F8h\n        call mixerSet\n        mov ax, 3100h | 0F8h\n        call mixerSet\n";
    g << "        mov ax, 3200h | 0F8h\n        call mixerSet\n        mov ax, 3300h | 0F8h\n        call mixerSet\n";
    // The DMA channel: masked, single or auto-init reads of the whole buffer, unmasked.
    int dmaUnits = p.sixteenBit ? units : units;
    uint8_t mode = uint8_t((p.autoInit ? 0x58 : 0x48) | (dmaChannel & 3));
    if (p.sixteenBit) {
        g << "        mov al, 05h\n        out 0D4h, al\n        out 0D8h, al\n";
        g << "        mov al, " << hex(mode) << "\n        out 0D6h, al\n";
        g << "        xor al, al\n        out 0C4h, al\n        out 0C4h, al\n";
        g << "        mov al, 08h\n        out 8Bh, al\n";
        g << "        mov ax, " << dmaUnits - 1 << "\n        out 0C6h, al\n        mov al, ah\n        out 0C6h, al\n";
        g << "        mov al, 01h\n        out 0D4h, al\n";
    } else {
        g << "        mov al, 05h\n        out 0Ah, al\n        out 0Ch, al\n";
        g << "        mov al, " << hex(mode) << "\n        out 0Bh, al\n";
        g << "        xor al, al\n        out 02h, al\n        out 02h, al\n";
        g << "        mov al, 08h\n        out 83h, al\n";
        g << "        mov ax, " << dmaUnits - 1 << "\n        out 03h, al\n        mov al, ah\n        out 03h, al\n";
        g << "        mov al, 01h\n        out 0Ah, al\n";
    }
    g << "        mov al, 0D1h\n        call dspWrite\n";
    auto dsp = [&](int v) { g << "        mov al, " << hex(v & 0xFF) << "\n        call dspWrite\n"; };
    int length = blockUnits - 1;
    if (p.commands == Commands::sb16) {
        dsp(0x41);
        dsp(p.rate >> 8);
        dsp(p.rate);
        int command = (p.sixteenBit ? 0xB0 : 0xC0) | (p.autoInit ? 0x06 : 0x00);
        dsp(command);
        dsp((p.stereo ? 0x20 : 0) | (p.signedData ? 0x10 : 0));
        dsp(length);
        dsp(length >> 8);
    } else {
        dsp(0x40);
        dsp(p.timeConstant);
        if (p.autoInit) {
            dsp(0x48);
            dsp(length);
            dsp(length >> 8);
            dsp(0x1C);
        } else {
            dsp(0x14);
            dsp(length);
            dsp(length >> 8);
        }
    }
    if (p.autoInit) {
        g << "waitBlocks:\n        cmp word [irqs], " << blocks << "\n        jae .last\n        hlt\n        jmp waitBlocks\n";
        g << ".last:  mov al, " << hex(p.sixteenBit ? 0xD9 : 0xDA) << "\n        call dspWrite\n";
    }
    g << "waitEnd:\n        cmp word [irqs], " << expectedIrqs << "\n        jae done\n        hlt\n        jmp waitEnd\n";
    g << R"(done:   push ds
        lds dx, [oldVec]
)";
    g << "        mov ax, 25" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << R"(        int 21h
        pop ds
        mov al, [irqs]
        jmp finish
isr:    push ax
        push dx
        push ds
        push cs
        pop ds
        inc word [irqs]
        mov al, 0Ch
)";
    // The count where the channel stands: the record's words.
    if (p.sixteenBit) g << "        out 0D8h, al\n        in al, 0C6h\n        call record\n        in al, 0C6h\n        call record\n";
    else g << "        out 0Ch, al\n        in al, 03h\n        call record\n        in al, 03h\n        call record\n";
    g << "        mov dx, " << (p.sixteenBit ? "22Fh" : "22Eh") << "\n        in al, dx\n";
    g << R"(        mov al, 20h
        out 20h, al
        pop ds
        pop dx
        pop ax
        iret
irqs:   dw 0
oldVec: dd 0
)";
    return g.str() + DSP_ROUTINES + RECORD_AREA;
}

// The stretch of the capture that sounds: from its first sample above
// the threshold to its last.
struct Stretch {
    std::size_t from = 0, to = 0;
};
Stretch sounding(const std::vector<int16_t>& s, int threshold) {
    Stretch r;
    bool found = false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > threshold) {
            if (!found) r.from = i;
            found = true;
            r.to = i + 1;
        }
    return r;
}

// Runs the guest to its end: the clock moves a tick at a time until it
// has ended, at most `ticks`.
void runToEnd(GuestSession& g, uint32_t ticks) {
    for (uint32_t i = 0; i < ticks && !g.session->ended(); ++i) g.user->waitTicks(1);
}

uint16_t word(const std::vector<uint8_t>& r, std::size_t i) { return uint16_t(r[i] | r[i + 1] << 8); }

}  // namespace

// ---------------------------------------------------------------- playing

TEST(sound_blaster, playsTheBufferAsItsToneForItsLengthAndEndsOnTheInterrupt) {
    const Playback CASES[] = {
        {"8-bit mono 11025 single", 11025, false, false, false, false},
        {"8-bit mono 22050 single", 22050, false, false, false, false},
        {"8-bit mono 44100 single", 44100, false, false, false, false},
        {"8-bit signed mono 22050 single", 22050, false, false, true, false},
        {"8-bit stereo 22050 single", 22050, false, true, false, false},
        {"16-bit signed mono 44100 single", 44100, true, false, true, false},
        {"16-bit unsigned mono 11025 single", 11025, true, false, false, false},
        {"16-bit signed stereo 44100 single", 44100, true, true, true, false},
        {"8-bit mono 22050 auto-init", 22050, false, false, false, true},
        {"16-bit signed stereo 22050 auto-init", 22050, true, true, true, true},
        // 1,000,000 / (256 - 165) = 10,989 Hz
        {"time constant 14h", 10989, false, false, false, false, Commands::classic, 10989 / 4, 165},
        {"time constant 1Ch", 10989, false, false, false, true, Commands::classic, 10989 / 4, 165},
    };
    for (const Playback& p : CASES) {
        GuestSession g(cardSettings(SoundBlasterModel::sb16));
        assembleCom(g.drive, "PROG.COM", playbackGuest(p, 2));
        g.start("PROG.COM");
        uint64_t started = g.m().elapsedClocks();
        runToEnd(g, 3 * TICKS_PER_SECOND);
        ASSERT_TRUE(g.session->ended()) << p.name << ": the last interrupt never came";
        int expectedIrqs = p.autoInit ? 3 : 1;
        EXPECT_EQ(g.session->exitCode(), expectedIrqs) << p.name;

        const std::vector<int16_t>& sound = capturedSound(g.m());
        Stretch s = sounding(sound, 2000);
        // Auto-init plays its two halves twice, then the last block once more.
        double seconds = double(framesOf(p)) / p.rate * (p.autoInit ? 1.5 : 1.0);
        EXPECT_NEAR(double(s.to - s.from) / kTestRate, seconds, 0.002) << p.name;
        // It starts as the guest goes idle, its buffer filled.
        EXPECT_NEAR(double(s.from) / kTestRate, double(started) / kPitHz, 0.01) << p.name;
        // The wave's period is whole frames: at 10,989 Hz, 24 of them.
        double tone = double(p.rate) / int(p.rate / TONE_HZ);
        EXPECT_NEAR(toneFrequency(sound, s.from, s.to), tone, tone * 0.01) << p.name;
        // A mono square wave of a quarter of full scale plays at that; the
        // stereo one's silent right side halves it in the one channel mixed.
        double expected = (p.stereo ? 0.5 : 1.0) * 0.25 * 32768;
        EXPECT_NEAR(rms(sound, s.from + 10, s.to - 10), expected, expected * 0.08) << p.name;
        EXPECT_EQ(peak(sound, s.to + 10, sound.size()), 0) << p.name << ": sound after the end";
    }
}

// The DMA count a program reads back runs down as the sound plays: one
// interrupt handler's reading at each block end of an auto-init transfer
// finds the count at the buffer's half, then at its start again.
TEST(sound_blaster, autoInitInterruptsComeAtTheBufferHalvesWithTheCountThere) {
    const Playback CASES[] = {
        {"8-bit", 22050, false, false, false, true, Commands::sb16, 4410},
        {"16-bit stereo", 11025, true, true, true, true, Commands::sb16, 2205},
    };
    for (const Playback& p : CASES) {
        GuestSession g(cardSettings(SoundBlasterModel::sb16));
        const int blocks = 6;
        assembleCom(g.drive, "PROG.COM", playbackGuest(p, blocks));
        g.start("PROG.COM");
        uint64_t started = g.m().elapsedClocks();
        // Each block is 0.1 s: after one second the six blocks and the last have played.
        g.user->waitTicks(TICKS_PER_SECOND / 2);
        ASSERT_FALSE(g.session->ended()) << p.name << ": ended before its blocks were played";
        runToEnd(g, 2 * TICKS_PER_SECOND);
        ASSERT_TRUE(g.session->ended()) << p.name;
        EXPECT_EQ(g.session->exitCode(), blocks + 1) << p.name;
        std::vector<uint8_t> r = g.record();
        ASSERT_EQ(r.size(), std::size_t(2 * (blocks + 1))) << p.name;
        int units = framesOf(p) * (p.stereo ? 2 : 1);
        for (int i = 0; i < blocks + 1; ++i) {
            // After the first half the count stands at the second half's
            // length less one; at the buffer's end it is reloaded.
            uint16_t expected = uint16_t(i % 2 == 0 ? units / 2 - 1 : units - 1);
            EXPECT_EQ(word(r, 2 * std::size_t(i)), expected) << p.name << " interrupt " << i;
        }
        // The last interrupt came when the seventh block ended.
        const std::vector<int16_t>& sound = capturedSound(g.m());
        Stretch s = sounding(sound, 2000);
        EXPECT_NEAR(double(s.from) / kTestRate, double(started) / kPitHz, 0.01) << p.name;
    }
}

// A program polling the count at each tick finds it lower by the tick's
// worth of samples.
TEST(sound_blaster, dmaCountReadBackRunsDownAtTheSampleRate) {
    std::string guest = R"(
        mov ax, 8000h
        mov es, ax
        xor di, di
        mov cx, 8000h
        mov al, 80h
        rep stosb
        push cs
        pop es
        call dspReset
        mov al, 05h
        out 0Ah, al
        out 0Ch, al
        mov al, 49h
        out 0Bh, al
        xor al, al
        out 02h, al
        out 02h, al
        mov al, 08h
        out 83h, al
        mov ax, 7FFFh
        out 03h, al
        mov al, ah
        out 03h, al
        mov al, 01h
        out 0Ah, al
        mov al, 40h
        call dspWrite
        mov al, 165
        call dspWrite
        mov al, 14h
        call dspWrite
        mov al, 0FFh
        call dspWrite
        mov al, 7Fh
        call dspWrite
        mov si, 5
        push ds
        mov ax, 40h
        mov ds, ax
tick:   mov bx, [6Ch]
.same:  hlt
        cmp bx, [6Ch]
        je .same
        pop ds
        mov al, 0Ch
        out 0Ch, al
        in al, 03h
        call record
        in al, 03h
        call record
        push ds
        mov ax, 40h
        mov ds, ax
        dec si
        jnz tick
        pop ds
        xor al, al
        jmp finish
)" + std::string(DSP_ROUTINES) + RECORD_AREA;
    GuestSession g(cardSettings(SoundBlasterModel::sb16));
    assembleCom(g.drive, "PROG.COM", guest);
    g.start("PROG.COM");
    runToEnd(g, 10);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    std::vector<uint8_t> r = g.record();
    ASSERT_EQ(r.size(), 10u);
    // 10,989 samples a second, 65,536 / 1,193,182 s a tick: 603.6 a tick.
    const double PER_TICK = 1000000.0 / 91 * kClocksPerTick / kPitHz;
    for (std::size_t i = 1; i < 5; ++i) {
        double fell = double(word(r, 2 * (i - 1))) - double(word(r, 2 * i));
        EXPECT_NEAR(fell, PER_TICK, 2) << "tick " << i;
    }
    EXPECT_LT(word(r, 0), 0x7FFF);
}

// ---------------------------------------------------------------- the mixer and the speaker

TEST(sound_blaster, mixerLevelsAndTheSpeakerSetTheVoiceVolume) {
    struct Case {
        const char* name;
        SoundBlasterModel model;
        std::string setup;    // guest lines after the reset, before the transfer
        double gain;          // of the full-scale square wave
    };
    auto mix = [](int reg, int value) {
        return "        mov ax, " + hex(reg << 8 | value) + "\n        call mixerSet\n";
    };
    const std::string SPEAKER_ON = "        mov al, 0D1h\n        call dspWrite\n";
    const double LEVEL_24 = std::pow(10.0, -14 / 20.0);   // C0h: 7 steps of 2 dB down
    const Case CASES[] = {
        {"sb16 full", SoundBlasterModel::sb16, mix(0x30, 0xF8) + mix(0x31, 0xF8) + mix(0x32, 0xF8) + mix(0x33, 0xF8), 1},
        {"sb16 after reset", SoundBlasterModel::sb16, mix(0x00, 0x00), LEVEL_24 * LEVEL_24},
        {"sb16 voice off", SoundBlasterModel::sb16, mix(0x30, 0xF8) + mix(0x31, 0xF8) + mix(0x32, 0) + mix(0x33, 0), 0},
        {"sb16 left only", SoundBlasterModel::sb16, mix(0x30, 0xF8) + mix(0x31, 0xF8) + mix(0x32, 0xF8) + mix(0x33, 0), 0.5},
        {"sb16 through the pro's registers", SoundBlasterModel::sb16, mix(0x22, 0xFF) + mix(0x04, 0xFF), 1},
        {"sb16 speaker off plays", SoundBlasterModel::sb16, mix(0x22, 0xFF) + mix(0x04, 0xFF) + "        mov al, 0D3h\n        call dspWrite\n", 1},
        {"pro full", SoundBlasterModel::sbPro2, mix(0x22, 0xFF) + mix(0x04, 0xFF) + SPEAKER_ON, 1},
        {"pro speaker off", SoundBlasterModel::sbPro2, mix(0x22, 0xFF) + mix(0x04, 0xFF), 0},
        {"2.0 speaker on", SoundBlasterModel::sb2, SPEAKER_ON, 1},
    };
    for (const Case& k : CASES) {
        // A quarter second of 8-bit mono at full swing (00h/FFh), by 14h.
        std::string guest = R"(
        mov ax, 8000h
        mov es, ax
        xor di, di
        mov cx, 2747
        xor bx, bx
fill:   mov al, 0FFh
        cmp bx, 12
        jb .put
        xor al, al
.put:   stosb
        inc bx
        cmp bx, 25
        jb .next
        xor bx, bx
.next:  loop fill
        push cs
        pop es
        call dspReset
)" + k.setup + R"(
        mov al, 05h
        out 0Ah, al
        out 0Ch, al
        mov al, 49h
        out 0Bh, al
        xor al, al
        out 02h, al
        out 02h, al
        mov al, 08h
        out 83h, al
        mov ax, 2746
        out 03h, al
        mov al, ah
        out 03h, al
        mov al, 01h
        out 0Ah, al
        mov al, 40h
        call dspWrite
        mov al, 165
        call dspWrite
        mov al, 14h
        call dspWrite
        mov ax, 2746
        call dspWrite
        mov al, ah
        call dspWrite
        push ds
        mov ax, 40h
        mov ds, ax
        mov bx, [6Ch]
        add bx, 8
.t:     hlt
        cmp bx, [6Ch]
        jne .t
        pop ds
        xor al, al
        jmp finish
)" + DSP_ROUTINES + RECORD_AREA;
        GuestSession g(cardSettings(k.model));
        assembleCom(g.drive, "PROG.COM", guest);
        g.start("PROG.COM");
        runToEnd(g, 12);
        ASSERT_TRUE(g.session->ended()) << k.name << g.session->failure();
        const std::vector<int16_t>& sound = capturedSound(g.m());
        // The guest's reset is at its start; the tone is a quarter second from there.
        Stretch s = sounding(sound, 20);
        double level = s.to > s.from + 200 ? rms(sound, s.from + 50, s.to - 50) : 0;
        double expected = k.gain * 32640;
        EXPECT_NEAR(level, expected, expected * 0.06 + 30) << k.name;
    }
}

// ---------------------------------------------------------------- what the DSP answers

namespace {

// The probe: each line a DSP command and how many answer bytes to record.
std::string probeGuest(int irq) {
    std::ostringstream g;
    // The slave's lines (vectors 70h..) are masked at A1h and end on both controllers.
    bool slave = irq >= 8;
    int vector = slave ? 0x70 + irq - 8 : 8 + irq;
    int bit = 1 << (irq & 7);
    const char* maskPort = slave ? "0A1h" : "21h";
    g << "        mov ax, 35" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << "        int 21h\n        mov [oldVec], bx\n        mov [oldVec+2], es\n        mov dx, isr\n";
    g << "        mov ax, 25" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << "        int 21h\n";
    g << R"(        call dspReset
        call record                 ; the reset's answer
        mov al, 0E1h
        call dspWrite
        call dspRead
        call record                 ; version major
        call dspRead
        call record                 ; minor
        mov al, 0E0h
        call dspWrite
        mov al, 5Ah
        call dspWrite
        call dspRead
        call record                 ; 5Ah inverted
        mov al, 0E4h
        call dspWrite
        mov al, 77h
        call dspWrite
        mov al, 0E8h
        call dspWrite
        call dspRead
        call record                 ; the test byte back
        mov al, 0D1h
        call dspWrite
        mov al, 0D8h
        call dspWrite
        call dspRead
        call record                 ; speaker on: FFh
        mov al, 0D3h
        call dspWrite
        mov al, 0D8h
        call dspWrite
        call dspRead
        call record                 ; speaker off: 00h
        mov dx, 22Eh
        in al, dx
        call record                 ; nothing waits: bit 7 clear
        ; unmasked, F2h reaches the program's handler
)";
    g << "        in al, " << maskPort << "\n        and al, " << hex(0xFF & ~bit) << "\n        out " << maskPort << ", al\n";
    g << R"(        mov al, 0F2h
        call dspWrite
        mov cx, 5
.wait:  cmp byte [irqs], 0
        jne .came
        hlt
        loop .wait
.came:  mov al, [irqs]
        call record
        ; masked, the status shows each interrupt until its acknowledge
)";
    g << "        in al, " << maskPort << "\n        or al, " << hex(bit) << "\n        out " << maskPort << ", al\n";
    g << R"(        mov al, 0F2h
        call dspWrite
        mov ah, 82h
        call mixerGet
        call record
        mov dx, 22Eh
        in al, dx
        mov ah, 82h
        call mixerGet
        call record
        mov al, 0F3h
        call dspWrite
        mov ah, 82h
        call mixerGet
        call record
        mov dx, 22Fh
        in al, dx
        mov ah, 82h
        call mixerGet
        call record
        mov ah, 80h
        call mixerGet
        call record                 ; the interrupt as set
        mov ah, 81h
        call mixerGet
        call record                 ; the channels as set
        push ds
        lds dx, [oldVec]
)";
    g << "        mov ax, 25" << std::hex << std::setw(2) << std::setfill('0') << vector << std::dec << "h\n";
    g << R"(        int 21h
        pop ds
        xor al, al
        jmp finish
isr:    push ax
        push dx
        inc byte [cs:irqs]
        mov dx, 22Eh
        in al, dx
        mov al, 20h
)";
    if (slave) g << "        out 0A0h, al\n";
    g << R"(        out 20h, al
        pop dx
        pop ax
        iret
irqs:   db 0
oldVec: dd 0
)";
    return g.str() + DSP_ROUTINES + RECORD_AREA;
}

}  // namespace

TEST(sound_blaster, dspAnswersItsProbesAsEachModel) {
    struct Case {
        const char* name;
        SoundBlasterModel model;
        int irq;
        std::vector<uint8_t> answers;
    };
    // reset, version, E0h, E8h, D8h on and off, 22Eh, the interrupts the
    // handler counted after F2h, then 82h around the acknowledges, 80h, 81h.
    const Case CASES[] = {
        {"sb16 IRQ 5", SoundBlasterModel::sb16, 5,
         {0xAA, 4, 5, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0x01, 0x00, 0x02, 0x00, 0x02, 0x22}},
        {"sb16 IRQ 7", SoundBlasterModel::sb16, 7,
         {0xAA, 4, 5, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0x01, 0x00, 0x02, 0x00, 0x04, 0x22}},
        // IRQ 2 is the AT's IRQ 9: the BIOS's handler at 71h hands it to
        // the program's 0Ah, which ends it on the master alone.
        {"sb16 IRQ 2", SoundBlasterModel::sb16, 2,
         {0xAA, 4, 5, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0x01, 0x00, 0x02, 0x00, 0x01, 0x22}},
        {"sb16 IRQ 10", SoundBlasterModel::sb16, 10,
         {0xAA, 4, 5, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0x01, 0x00, 0x02, 0x00, 0x08, 0x22}},
        // No mixer registers 80h-82h before the 16; F3h is no command there.
        {"pro 2", SoundBlasterModel::sbPro2, 5,
         {0xAA, 3, 2, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // The 2.0 has no mixer at all: its ports read FFh.
        {"2.0", SoundBlasterModel::sb2, 5,
         {0xAA, 2, 1, 0xA5, 0x77, 0xFF, 0x00, 0x7F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Nothing at 220h: every port reads FFh, and no interrupt comes.
        {"none", SoundBlasterModel::none, 5,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& k : CASES) {
        MachineSettings s = cardSettings(k.model, false);
        s.sbIrq = uint8_t(k.irq);
        GuestSession g(s);
        assembleCom(g.drive, "PROG.COM", probeGuest(k.irq));
        g.start("PROG.COM");
        runToEnd(g, 10);
        ASSERT_TRUE(g.session->ended()) << k.name << g.session->failure();
        EXPECT_EQ(g.record(), k.answers) << k.name;
    }
}

// ---------------------------------------------------------------- the environment

TEST(sound_blaster, blasterVariableNamesTheCardAsTheSettingsFitIt) {
    struct Case {
        const char* name;
        SoundBlasterModel model;
        uint16_t base;
        uint8_t irq, dma, highDma;
        const char* variable;   // null: none
    };
    const Case CASES[] = {
        {"default", SoundBlasterModel::sb16, 0x220, 5, 1, 5, "BLASTER=A220 I5 D1 H5 T6"},
        {"sb16 moved", SoundBlasterModel::sb16, 0x240, 7, 3, 7, "BLASTER=A240 I7 D3 H7 T6"},
        {"pro 2", SoundBlasterModel::sbPro2, 0x220, 7, 1, 5, "BLASTER=A220 I7 D1 T4"},
        {"2.0", SoundBlasterModel::sb2, 0x260, 2, 0, 5, "BLASTER=A260 I2 D0 T3"},
        {"none", SoundBlasterModel::none, 0x220, 5, 1, 5, nullptr},
    };
    // Copies its environment block (256 bytes) into the record.
    const std::string guest = R"(
        push ds
        mov ds, [2Ch]
        xor si, si
        mov di, rec
        mov cx, 256
        rep movsb
        pop ds
        mov word [recLen], 256
        xor al, al
        jmp finish
)" + std::string(DSP_ROUTINES) + RECORD_AREA;
    for (const Case& k : CASES) {
        MachineSettings s = cardSettings(k.model, false);
        s.sbBase = k.base;
        s.sbIrq = k.irq;
        s.sbDma = k.dma;
        s.sbHighDma = k.highDma;
        GuestSession g(s);
        assembleCom(g.drive, "PROG.COM", guest);
        g.start("PROG.COM");
        ASSERT_TRUE(g.session->ended()) << k.name << g.session->failure();
        std::vector<uint8_t> r = g.record();
        std::vector<std::string> variables;
        for (std::size_t i = 0; i < r.size() && r[i];) {
            std::string v(reinterpret_cast<const char*>(&r[i]));
            variables.push_back(v);
            i += v.size() + 1;
        }
        int blasters = 0;
        for (const std::string& v : variables)
            if (v.rfind("BLASTER=", 0) == 0) {
                ++blasters;
                EXPECT_EQ(v, k.variable ? k.variable : "") << k.name;
            }
        EXPECT_EQ(blasters, k.variable ? 1 : 0) << k.name;
        EXPECT_NE(std::find(variables.begin(), variables.end(), "PATH=Z:\\"), variables.end()) << k.name;
    }
}

// ---------------------------------------------------------------- the window's stream

// A window's audio thread plays the frames the program's side took as its
// clock moved: the same tone, without gaps, a little behind.
TEST(sound_blaster, windowStreamPlaysTheTransferAsTheClockMoves) {
    MachineSettings s = cardSettings(SoundBlasterModel::sb16, false);
    s.clock = ClockMode::real;
    ActiveMachine active(s);
    Machine& m = active.m;
    fitSoundCards(m);
    // 4,410 frames of 441 Hz at 22,050 Hz, 8-bit, auto-init in halves.
    for (uint32_t i = 0; i < 4410; ++i) m.write8(0x80000 + i, i % 50 < 25 ? 0xA0 : 0x60);
    struct Write {
        uint16_t port;
        uint8_t value;
    };
    const Write SETUP[] = {{0x0A, 0x05},  {0x0C, 0},     {0x0B, 0x59},  {0x02, 0},     {0x02, 0},     {0x83, 0x08},
                           {0x03, 0x39},  {0x03, 0x11},  {0x0A, 0x01},  {0x224, 0x30}, {0x225, 0xF8}, {0x224, 0x31},
                           {0x225, 0xF8}, {0x224, 0x32}, {0x225, 0xF8}, {0x224, 0x33}, {0x225, 0xF8}};
    for (const Write& w : SETUP) portOut(w.port, w.value);
    portOut(0x226, 1);
    portOut(0x226, 0);
    const uint8_t DSP[] = {0x41, 0x56, 0x22, 0xC6, 0x00, 0x9C, 0x08};   // 22,050 Hz; 2,205 frames a block
    for (uint8_t b : DSP) portOut(0x22C, b);
    std::vector<int16_t> heard;
    std::vector<int16_t> block(2 * (kTestRate / 200));   // stereo frames
    uint32_t interrupts = 0;
    for (int step = 0; step < 200; ++step) {   // one second, 5 ms at a time
        m.manualClocks += kPitHz / 200;
        updateInterruptSources(m);
        if (m.sound->soundBlaster.irq8Pending) {
            ++interrupts;
            portIn(0x22E);
        }
        mixSoundCards(block.data(), int(block.size() / 2), kTestRate);
        std::vector<int16_t> left = sideOf(block, 0);
        heard.insert(heard.end(), left.begin(), left.end());
    }
    EXPECT_GE(interrupts, 9u);
    EXPECT_LE(interrupts, 10u);
    Stretch st = sounding(heard, 2000);
    ASSERT_GT(st.to, st.from + kTestRate / 2);
    EXPECT_LT(st.from, std::size_t(kTestRate / 10)) << "starts within its latency";
    EXPECT_NEAR(toneFrequency(heard, st.from, st.to), TONE_HZ, TONE_HZ * 0.01);
    // No frame lost or held: every 10 ms of it is the tone at its level.
    for (std::size_t at = st.from + 100; at + kTestRate / 100 < st.to; at += kTestRate / 100)
        EXPECT_NEAR(rms(heard, at, at + kTestRate / 100), 8192, 600) << "at frame " << at;
}

// ---------------------------------------------------------------- the DMA controllers' registers

// Registers read back through the flip-flop, low byte first; the masks
// after a master clear and a clear; and the status's terminal count after
// a short transfer, there once, gone at the next read.
TEST(sound_blaster, dmaRegistersReadBackAsProgrammed) {
    const std::string guest = R"(
        out 0Ch, al
        mov al, 34h
        out 02h, al
        mov al, 12h
        out 02h, al
        out 0Ch, al
        in al, 02h
        call record
        in al, 02h
        call record
        mov al, 78h
        out 03h, al
        mov al, 56h
        out 03h, al
        in al, 03h
        call record
        in al, 03h
        call record
        out 0D8h, al
        mov al, 0ABh
        out 0C4h, al
        mov al, 0CDh
        out 0C4h, al
        in al, 0C4h
        call record
        in al, 0C4h
        call record
        mov al, 42h
        out 8Ah, al
        in al, 8Ah
        call record
        out 0Dh, al
        in al, 0Fh
        call record
        out 0Eh, al
        in al, 0Fh
        call record
        ; sixteen bytes by channel 1 at 22,050 Hz, then its status
        call dspReset
        mov al, 05h
        out 0Ah, al
        out 0Ch, al
        mov al, 49h
        out 0Bh, al
        xor al, al
        out 02h, al
        out 02h, al
        mov al, 08h
        out 83h, al
        mov al, 15
        out 03h, al
        xor al, al
        out 03h, al
        mov al, 01h
        out 0Ah, al
        in al, 08h
        call record                 ; the card asks for nothing yet
        mov al, 41h
        call dspWrite
        mov al, 56h
        call dspWrite
        mov al, 22h
        call dspWrite
        mov al, 14h
        call dspWrite
        mov al, 15
        call dspWrite
        xor al, al
        call dspWrite
        in al, 08h
        call record                 ; playing: channel 1 asks
        push ds
        mov ax, 40h
        mov ds, ax
        mov bx, [6Ch]
        add bx, 2
.t:     hlt
        cmp bx, [6Ch]
        jne .t
        pop ds
        in al, 08h
        call record                 ; channel 1 reached its count
        in al, 08h
        call record                 ; cleared by the read
        in al, 0Fh
        call record                 ; and masked itself
        xor al, al
        jmp finish
)" + std::string(DSP_ROUTINES) + RECORD_AREA;
    GuestSession g(cardSettings(SoundBlasterModel::sb16, false));
    assembleCom(g.drive, "PROG.COM", guest);
    g.start("PROG.COM");
    runToEnd(g, 10);
    ASSERT_TRUE(g.session->ended()) << g.session->failure();
    const std::vector<uint8_t> EXPECTED = {0x34, 0x12, 0x78, 0x56, 0xAB, 0xCD, 0x42, 0xFF, 0xF0,
                                           0x00, 0x20, 0x02, 0x00, 0xF2};
    EXPECT_EQ(g.record(), EXPECTED);
}
