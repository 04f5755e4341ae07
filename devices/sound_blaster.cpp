// The Sound Blaster's DSP and mixer, and the digital voice they play. The
// DSP takes one command byte and then the data bytes that command needs;
// its answers queue at the read port. A DMA command sets up a transfer
// that takes its frames as the clock moves (updateSoundBlaster), so the
// count a program reads back at the DMA controller, and the interrupt at
// each block's end, come when the sound does.
#include "devices/sound_blaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "devices/dma_controller.h"
#include "platform/interrupt_controller.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace {

// The card's ports, from its base.
constexpr uint16_t MIXER_ADDRESS = 0x4;
constexpr uint16_t MIXER_DATA = 0x5;
constexpr uint16_t DSP_RESET = 0x6;
constexpr uint16_t DSP_READ = 0xA;
constexpr uint16_t DSP_WRITE = 0xC;
constexpr uint16_t DSP_READ_STATUS = 0xE;
constexpr uint16_t DSP_ACK_16 = 0xF;

constexpr uint8_t RESET_ANSWER = 0xAA;
constexpr uint8_t STATUS_DATA_WAITING = 0x80;
constexpr uint8_t STATUS_IDLE_BITS = 0x7F;   // what the other bits of the status ports read
constexpr std::size_t MOST_OUTPUT_BYTES = 64;   // answers a program never read are not kept for ever

// The DSP's commands, with the data bytes each takes and the least
// version that knows it (major in the high byte). A command the version
// does not know is ignored, as the DSP ignores it. ADPCM playback takes
// its bytes and plays nothing.
struct DspCommandInfo {
    uint8_t first, last;         // the range of codes
    uint8_t dataBytes;
    uint16_t since;
};
constexpr DspCommandInfo COMMANDS[] = {
    {0x10, 0x10, 1, 0x100},   // direct DAC
    {0x14, 0x14, 2, 0x100},   // 8-bit single-cycle output
    {0x16, 0x17, 2, 0x100},   // 2-bit ADPCM output
    {0x1C, 0x1C, 0, 0x200},   // 8-bit auto-init output
    {0x1F, 0x1F, 0, 0x200},   // 2-bit ADPCM auto-init
    {0x20, 0x20, 0, 0x100},   // direct ADC
    {0x24, 0x24, 2, 0x100},   // 8-bit single-cycle input
    {0x2C, 0x2C, 0, 0x200},   // 8-bit auto-init input
    {0x40, 0x40, 1, 0x100},   // time constant
    {0x41, 0x42, 2, 0x400},   // output, input rate
    {0x45, 0x45, 0, 0x400},   // continue 8-bit auto-init
    {0x47, 0x47, 0, 0x400},   // continue 16-bit auto-init
    {0x48, 0x48, 2, 0x200},   // block size
    {0x74, 0x77, 2, 0x100},   // 4- and 2.6-bit ADPCM output
    {0x7D, 0x7D, 0, 0x200},   // ADPCM auto-init
    {0x7F, 0x7F, 0, 0x200},
    {0x80, 0x80, 2, 0x100},   // silence
    {0x90, 0x91, 0, 0x201},   // high-speed 8-bit output: auto-init, single-cycle
    {0x98, 0x99, 0, 0x201},   // high-speed 8-bit input
    {0xA0, 0xA0, 0, 0x300},   // input mono, stereo
    {0xA8, 0xA8, 0, 0x300},
    {0xB0, 0xCF, 3, 0x400},   // 16-bit and 8-bit transfers with a mode byte
    {0xD0, 0xD0, 0, 0x100},   // pause 8-bit
    {0xD1, 0xD1, 0, 0x100},   // speaker on
    {0xD3, 0xD3, 0, 0x100},   // speaker off
    {0xD4, 0xD4, 0, 0x100},   // continue 8-bit
    {0xD5, 0xD6, 0, 0x400},   // pause, continue 16-bit
    {0xD8, 0xD8, 0, 0x200},   // speaker status
    {0xD9, 0xD9, 0, 0x400},   // exit 16-bit auto-init
    {0xDA, 0xDA, 0, 0x200},   // exit 8-bit auto-init
    {0xE0, 0xE0, 1, 0x200},   // identification: the byte inverted
    {0xE1, 0xE1, 0, 0x100},   // version
    {0xE4, 0xE4, 1, 0x200},   // write test register
    {0xE8, 0xE8, 0, 0x200},   // read test register
    {0xF2, 0xF2, 0, 0x100},   // raise the 8-bit interrupt
    {0xF3, 0xF3, 0, 0x400},   // raise the 16-bit interrupt
    {0xF8, 0xF8, 0, 0x200},   // undocumented: answers 0
};

// The Bxh/Cxh command byte and its mode byte.
constexpr uint8_t MODE_COMMAND_16 = 0xB0;   // high nibble B: 16-bit samples; C: 8-bit
constexpr uint8_t MODE_COMMAND_INPUT = 0x08;
constexpr uint8_t MODE_COMMAND_AUTO = 0x04;
constexpr uint8_t MODE_STEREO = 0x20;
constexpr uint8_t MODE_SIGNED = 0x10;

// Mixer registers. The SB16 keeps each level in a register of its own
// per side, 5 bits in bits 7-3; the Pro's registers hold both sides in
// one byte (left in bits 7-4, right in 3-0) and read back from the
// SB16's on that card.
constexpr uint8_t MIX_RESET = 0x00;
constexpr uint8_t MIX_PRO_VOICE = 0x04;
constexpr uint8_t MIX_PRO_MIC = 0x0A;
constexpr uint8_t MIX_PRO_OUTPUT = 0x0E;    // bit 1: 8-bit transfers are stereo (Pro)
constexpr uint8_t MIX_PRO_MASTER = 0x22;
constexpr uint8_t MIX_PRO_FM = 0x26;
constexpr uint8_t MIX_PRO_CD = 0x28;
constexpr uint8_t MIX_PRO_LINE = 0x2E;
constexpr uint8_t MIX_MASTER_LEFT = 0x30;
constexpr uint8_t MIX_VOICE_LEFT = 0x32;
constexpr uint8_t MIX_FM_LEFT = 0x34;
constexpr uint8_t MIX_CD_LEFT = 0x36;
constexpr uint8_t MIX_LINE_LEFT = 0x38;
constexpr uint8_t MIX_MIC = 0x3A;
constexpr uint8_t MIX_LAST_SB16_LEVEL = 0x47;
constexpr uint8_t MIX_IRQ_SELECT = 0x80;
constexpr uint8_t MIX_DMA_SELECT = 0x81;
constexpr uint8_t MIX_IRQ_STATUS = 0x82;
constexpr uint8_t PRO_STEREO = 0x02;

// The Pro's paired registers and the SB16's pair behind each.
struct PairedLevel {
    uint8_t pro, left;
};
constexpr PairedLevel PAIRED_LEVELS[] = {
    {MIX_PRO_VOICE, MIX_VOICE_LEFT}, {MIX_PRO_MASTER, MIX_MASTER_LEFT}, {MIX_PRO_FM, MIX_FM_LEFT},
    {MIX_PRO_CD, MIX_CD_LEFT},       {MIX_PRO_LINE, MIX_LINE_LEFT},
};

// What the mixer holds after its reset (register 00h) and at power on.
struct MixerDefault {
    uint8_t reg, value;
};
constexpr MixerDefault SB16_DEFAULTS[] = {
    {0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x34, 0xC0}, {0x35, 0xC0},
    {0x36, 0x00}, {0x37, 0x00}, {0x38, 0x00}, {0x39, 0x00}, {0x3A, 0x00}, {0x3B, 0x00},
    {0x3C, 0x1F}, {0x3D, 0x15}, {0x3E, 0x0B}, {0x3F, 0x00}, {0x40, 0x00}, {0x41, 0x00},
    {0x42, 0x00}, {0x43, 0x00}, {0x44, 0x80}, {0x45, 0x80}, {0x46, 0x80}, {0x47, 0x80},
};
constexpr MixerDefault PRO_DEFAULTS[] = {
    {MIX_PRO_VOICE, 0xCC}, {MIX_PRO_MIC, 0x00}, {0x0C, 0x00}, {MIX_PRO_OUTPUT, 0x00},
    {MIX_PRO_MASTER, 0xCC}, {MIX_PRO_FM, 0xCC}, {MIX_PRO_CD, 0x00}, {MIX_PRO_LINE, 0x00},
};

// A long wait is taken in stretches of at most this many frames, so the
// scratch for the DMA bytes stays small (4 KiB of 16-bit stereo).
constexpr uint32_t MOST_FRAMES_AT_ONCE = 1024;
// Beyond this the rendering side is not taking the frames (a window with
// no audio device): the newest are dropped.
constexpr std::size_t FEED_FRAME_CAPACITY = std::size_t(1) << 19;
constexpr std::size_t FEED_CHANGE_CAPACITY = 4096;

constexpr uint64_t NEVER = ~uint64_t(0);

SoundBlaster& card() { return *machine().soundDevices.soundBlaster; }

uint16_t version(const SoundBlaster& c) { return dspVersion(c.model); }
bool isSb16(const SoundBlaster& c) { return version(c) >= 0x400; }
bool isPro(const SoundBlaster& c) { return version(c) >= 0x300 && version(c) < 0x400; }

const DspCommandInfo* commandInfo(const SoundBlaster& c, uint8_t code) {
    for (const DspCommandInfo& i : COMMANDS)
        if (code >= i.first && code <= i.last) return version(c) >= i.since ? &i : nullptr;
    return nullptr;
}

void answer(SoundBlaster& c, uint8_t byte) {
    if (c.output.size() < MOST_OUTPUT_BYTES) c.output.push_back(byte);
}

// ---------------------------------------------------------------- the feed

void sendChange(SoundBlaster& c, const DigitalChange& change) {
    DigitalFeed& f = c.feed;
    if (!f.mixer) return;
    {
        std::lock_guard lock(f.lock);
        if (f.changes.size() < FEED_CHANGE_CAPACITY) f.changes.push_back(change);
    }
    f.mixer->queued();
}

void sendFrames(SoundBlaster& c, const StereoFrame* frames, std::size_t n) {
    DigitalFeed& f = c.feed;
    if (!f.mixer) return;
    std::lock_guard lock(f.lock);
    n = std::min(n, FEED_FRAME_CAPACITY - std::min(FEED_FRAME_CAPACITY, f.frames.size()));
    f.frames.insert(f.frames.end(), frames, frames + n);
    f.framesSent += n;
}

uint64_t framesSent(SoundBlaster& c) {
    std::lock_guard lock(c.feed.lock);
    return c.feed.framesSent;
}

// The mixer's 5-bit level (0..31, 2 dB a step below 31; 0 is off) as a factor.
float levelGain(uint8_t reg) {
    int level = reg >> 3;
    return level == 0 ? 0.0f : float(std::pow(10.0, -(31 - level) * 2 / 20.0));
}

// The Pro's 4-bit level of one side, as the SB16's register holds it.
uint8_t fromNibble(uint8_t n) { return uint8_t((n & 0x0F) << 4 | 0x08); }

// Each side's gain of the digital voice: master and voice levels, and
// before the SB16 the speaker switch, which there cuts the DAC off.
void sendGain(Machine& m, SoundBlaster& c) {
    float left = 1, right = 1;
    if (isSb16(c)) {
        left = levelGain(c.mixer[MIX_MASTER_LEFT]) * levelGain(c.mixer[MIX_VOICE_LEFT]);
        right = levelGain(c.mixer[MIX_MASTER_LEFT + 1]) * levelGain(c.mixer[MIX_VOICE_LEFT + 1]);
    } else if (isPro(c)) {
        auto side = [&](uint8_t reg, int shift) { return levelGain(fromNibble(uint8_t(c.mixer[reg] >> shift))); };
        left = side(MIX_PRO_MASTER, 4) * side(MIX_PRO_VOICE, 4);
        right = side(MIX_PRO_MASTER, 0) * side(MIX_PRO_VOICE, 0);
    }
    if (!isSb16(c) && !c.speakerOn) left = right = 0;
    DigitalChange g{DigitalChange::gain};
    g.clock = m.elapsedClocks();
    g.leftGain = left;
    g.rightGain = right;
    sendChange(c, g);
}

// ---------------------------------------------------------------- the transfer

uint32_t channelsOf(const DspTransfer& t) { return t.stereo ? 2 : 1; }
int dmaChannelOf(const SoundBlaster& c, const DspTransfer& t) { return t.sixteenBit ? c.highDma : c.lowDma; }

// DMA units a sample takes: a 16-bit sample over an 8-bit channel is two.
uint32_t dmaUnitsPerSample(const SoundBlaster& c, const DspTransfer& t) {
    return t.sixteenBit && dmaChannelOf(c, t) < 4 ? 2 : 1;
}

void startRun(Machine& m, SoundBlaster& c) {
    DspTransfer& t = c.transfer;
    t.startClock = m.elapsedClocks();
    t.framesDone = 0;
    DigitalChange r{DigitalChange::run};
    r.clock = t.startClock;
    r.rate = t.rate;
    r.firstFrame = framesSent(c);
    sendChange(c, r);
}

void stopRun(Machine& m, SoundBlaster& c) {
    DigitalChange s{DigitalChange::stop};
    s.clock = m.elapsedClocks();
    s.firstFrame = framesSent(c);
    sendChange(c, s);
}

// The rate a transfer plays at: the SB16's rate in hertz as set, or the
// time constant's, which counts the samples of both sides.
uint32_t frameRate(const SoundBlaster& c, bool stereo) {
    if (c.outputRate) return c.outputRate;
    uint32_t sampleRate = 1000000 / (256 - c.timeConstant);
    return std::max<uint32_t>(1, stereo ? sampleRate / 2 : sampleRate);
}

void raiseCardIrq(Machine& m, SoundBlaster& c, bool sixteen) {
    // The line stays up until the program acknowledges: a second block's
    // end before that makes no new edge.
    bool lineUp = c.irq8Pending || c.irq16Pending;
    (sixteen ? c.irq16Pending : c.irq8Pending) = true;
    if (!lineUp) raiseIrq(m, c.irq);
}

void beginTransfer(Machine& m, SoundBlaster& c, DspTransfer t) {
    updateSoundBlaster(m, c);
    if (c.transfer.active) stopRun(m, c);
    t.active = true;
    t.unitsLeft = t.blockUnits;
    t.rate = frameRate(c, t.stereo);
    c.transfer = t;
    if (DmaController* dma = m.soundDevices.dma) dmaRequest(*dma, dmaChannelOf(c, t), true);
    startRun(m, c);
}

void endTransfer(Machine& m, SoundBlaster& c) {
    DspTransfer& t = c.transfer;
    if (!t.active) return;
    t.active = false;
    if (DmaController* dma = m.soundDevices.dma) dmaRequest(*dma, dmaChannelOf(c, t), false);
    stopRun(m, c);
}

// Samples as the DAC takes them: 8-bit ones in the high byte, unsigned
// ones about their middle.
int16_t sampleOf(const DspTransfer& t, const uint8_t* p) {
    if (t.sixteenBit) {
        uint16_t w = uint16_t(p[0] | p[1] << 8);
        return t.signedData ? int16_t(w) : int16_t(w - 0x8000);
    }
    return t.signedData ? int16_t(int8_t(p[0]) * 256) : int16_t((p[0] - 128) * 256);
}

// The data a recording gives: silence, in the transfer's own format.
uint8_t silenceByte(const DspTransfer& t, int index) {
    if (t.signedData) return 0;
    return t.sixteenBit ? (index % 2 ? 0x80 : 0x00) : 0x80;
}

// Moves one stretch of the transfer, at most to the block's end: false
// when the DMA gave less than it asked (masked, or its count ran out),
// and the DSP waits for it.
bool moveStretch(Machine& m, SoundBlaster& c, uint32_t frames) {
    DspTransfer& t = c.transfer;
    DmaController* dma = m.soundDevices.dma;
    uint32_t channels = channelsOf(t);
    uint32_t units = std::min(frames * channels, t.unitsLeft);
    uint32_t perSample = dmaUnitsPerSample(c, t);
    int channel = dmaChannelOf(c, t);
    uint32_t bytesPerDmaUnit = channel >= 4 ? 2 : 1;
    uint32_t dmaUnits = units * perSample;
    c.scratch.resize(std::size_t(dmaUnits) * bytesPerDmaUnit);
    uint32_t got = 0;
    if (t.silent) {
        std::fill(c.scratch.begin(), c.scratch.end(), uint8_t(0x80));
        got = dmaUnits;
    } else if (t.input) {
        for (std::size_t i = 0; i < c.scratch.size(); ++i) c.scratch[i] = silenceByte(t, int(i));
        got = dma ? dmaWrite(*dma, channel, c.scratch.data(), dmaUnits) : 0;
        std::fill(c.scratch.begin(), c.scratch.end(), uint8_t(t.signedData ? 0 : 0x80));
    } else {
        got = dma ? dmaRead(*dma, channel, c.scratch.data(), dmaUnits) : 0;
    }
    uint32_t gotUnits = got / perSample;
    uint32_t bytesPerSample = t.sixteenBit ? 2 : 1;
    std::vector<StereoFrame> out;
    out.reserve(gotUnits / channels + 1);
    for (uint32_t u = 0; u < gotUnits; u += channels) {
        bool quiet = t.input || t.silent;
        int16_t left = quiet ? 0 : sampleOf(t, &c.scratch[u * bytesPerSample]);
        int16_t right = left;
        if (channels == 2 && u + 1 < gotUnits && !quiet) right = sampleOf(t, &c.scratch[(u + 1) * bytesPerSample]);
        out.push_back({left, right});
    }
    sendFrames(c, out.data(), out.size());
    t.framesDone += out.size();
    t.unitsLeft -= gotUnits;
    return gotUnits == units;
}

void blockEnded(Machine& m, SoundBlaster& c) {
    DspTransfer& t = c.transfer;
    raiseCardIrq(m, c, t.sixteenBit);
    if (t.autoInit && !t.exitAfterBlock) {
        t.unitsLeft = t.blockUnits;
        return;
    }
    endTransfer(m, c);
}

uint64_t framesDue(const DspTransfer& t, uint64_t now) {
    return now <= t.startClock ? 0 : (now - t.startClock) * t.rate / kPitHz;
}

// ---------------------------------------------------------------- the DSP's commands

void reset(Machine& m, SoundBlaster& c) {
    updateSoundBlaster(m, c);
    endTransfer(m, c);
    c.transfer = {};
    c.output.clear();
    c.command = {};
    c.outputRate = 0;
    c.timeConstant = 0xD2;
    c.blockSize = 0x7FF;
    c.irq8Pending = c.irq16Pending = false;
    if (c.speakerOn) {
        c.speakerOn = false;
        sendGain(m, c);
    }
    answer(c, RESET_ANSWER);
}

uint16_t dataWord(const DspCommand& k) { return uint16_t(k.data[0] | k.data[1] << 8); }

DspTransfer eightBit(bool autoInit, uint32_t units) {
    DspTransfer t;
    t.autoInit = autoInit;
    t.blockUnits = units;
    return t;
}

void pause(Machine& m, SoundBlaster& c, bool sixteen, bool on) {
    DspTransfer& t = c.transfer;
    if (!t.active || t.sixteenBit != sixteen || t.paused == on) return;
    updateSoundBlaster(m, c);
    t.paused = on;
    if (on) stopRun(m, c);
    else startRun(m, c);
}

void runCommand(Machine& m, SoundBlaster& c) {
    const DspCommand& k = c.command;
    DspTransfer& t = c.transfer;
    // The Pro takes its 8-bit transfers in stereo when its mixer says so.
    bool proStereo = isPro(c) && (c.mixer[MIX_PRO_OUTPUT] & PRO_STEREO);
    auto start8 = [&](bool autoInit, uint32_t units, bool input) {
        DspTransfer n = eightBit(autoInit, units);
        n.stereo = proStereo;
        n.input = input;
        beginTransfer(m, c, n);
    };
    switch (k.code) {
    case 0x10: {
        DigitalChange d{DigitalChange::level};
        d.clock = m.elapsedClocks();
        d.levelValue = int16_t((k.data[0] - 128) * 256);
        sendChange(c, d);
        break;
    }
    case 0x14: start8(false, dataWord(k) + 1u, false); break;
    case 0x1C: start8(true, c.blockSize + 1, false); break;
    case 0x20: answer(c, 0x80); break;
    case 0x24: start8(false, dataWord(k) + 1u, true); break;
    case 0x2C: start8(true, c.blockSize + 1, true); break;
    case 0x40:
        c.timeConstant = k.data[0];
        c.outputRate = 0;
        break;
    case 0x41:
    case 0x42:
        // Big-endian, unlike every other word the DSP takes.
        c.outputRate = std::clamp<uint32_t>(uint32_t(k.data[0] << 8 | k.data[1]), 5000, 45000);
        if (t.active && !t.paused) {
            updateSoundBlaster(m, c);
            t.rate = c.outputRate;
            stopRun(m, c);
            startRun(m, c);
        }
        break;
    case 0x45:
    case 0x47: t.exitAfterBlock = false; break;
    case 0x48: c.blockSize = dataWord(k); break;
    case 0x80: {
        DspTransfer n = eightBit(false, dataWord(k) + 1u);
        n.silent = true;   // nothing is read: the block is silence, then the interrupt
        beginTransfer(m, c, n);
        break;
    }
    case 0x90: start8(true, c.blockSize + 1, false); break;
    case 0x91: start8(false, c.blockSize + 1, false); break;
    case 0x98: start8(true, c.blockSize + 1, true); break;
    case 0x99: start8(false, c.blockSize + 1, true); break;
    case 0xD0: pause(m, c, false, true); break;
    case 0xD4: pause(m, c, false, false); break;
    case 0xD5: pause(m, c, true, true); break;
    case 0xD6: pause(m, c, true, false); break;
    case 0xD1:
    case 0xD3:
        c.speakerOn = k.code == 0xD1;
        sendGain(m, c);
        break;
    case 0xD8: answer(c, c.speakerOn ? 0xFF : 0x00); break;
    case 0xD9:
    case 0xDA: t.exitAfterBlock = true; break;
    case 0xE0: answer(c, uint8_t(~k.data[0])); break;
    case 0xE1:
        answer(c, uint8_t(version(c) >> 8));
        answer(c, uint8_t(version(c)));
        break;
    case 0xE4: c.testRegister = k.data[0]; break;
    case 0xE8: answer(c, c.testRegister); break;
    case 0xF2: raiseCardIrq(m, c, false); break;
    case 0xF3: raiseCardIrq(m, c, true); break;
    case 0xF8: answer(c, 0x00); break;
    default:
        if (k.code >= 0xB0 && k.code <= 0xCF) {
            DspTransfer n;
            n.sixteenBit = (k.code & 0xF0) == MODE_COMMAND_16;
            n.input = k.code & MODE_COMMAND_INPUT;
            n.autoInit = k.code & MODE_COMMAND_AUTO;
            n.stereo = k.data[0] & MODE_STEREO;
            n.signedData = k.data[0] & MODE_SIGNED;
            n.blockUnits = uint32_t(k.data[1] | k.data[2] << 8) + 1;
            // Codes with the low bits of no command (B1h, C5h) are not transfers.
            if ((k.code & 0x01) == 0) beginTransfer(m, c, n);
        }
        break;   // ADPCM, and the input modes A0h/A8h: taken, nothing to do
    }
}

void takeByte(Machine& m, SoundBlaster& c, uint8_t value) {
    DspCommand& k = c.command;
    if (k.needed) {
        k.data[k.got++] = value;
        if (--k.needed == 0) runCommand(m, c);
        return;
    }
    const DspCommandInfo* info = commandInfo(c, value);
    if (!info) return;
    k = {value, info->dataBytes, 0, {}};
    if (k.needed == 0) runCommand(m, c);
}

// ---------------------------------------------------------------- the mixer

void resetMixer(SoundBlaster& c) {
    c.mixer.fill(0);
    if (isSb16(c))
        for (const MixerDefault& d : SB16_DEFAULTS) c.mixer[d.reg] = d.value;
    else
        for (const MixerDefault& d : PRO_DEFAULTS) c.mixer[d.reg] = d.value;
}

const PairedLevel* pairedLevel(uint8_t reg) {
    for (const PairedLevel& p : PAIRED_LEVELS)
        if (p.pro == reg) return &p;
    return nullptr;
}

uint8_t readMixerRegister(const SoundBlaster& c, uint8_t reg) {
    if (isSb16(c)) {
        if (const PairedLevel* p = pairedLevel(reg)) return uint8_t((c.mixer[p->left] & 0xF0) | c.mixer[p->left + 1] >> 4);
        if (reg == MIX_PRO_MIC) return uint8_t(c.mixer[MIX_MIC] >> 5);
        if (reg >= MIX_MASTER_LEFT && reg <= MIX_LAST_SB16_LEVEL) return c.mixer[reg];
        switch (reg) {
        case MIX_IRQ_SELECT: {
            constexpr int IRQS[] = {2, 5, 7, 10};
            int line = c.irq == kRedirectedIrq ? kCascadeIrq : c.irq;   // one pin on an AT
            for (int i = 0; i < 4; ++i)
                if (IRQS[i] == line) return uint8_t(1 << i);
            return 0;
        }
        case MIX_DMA_SELECT: return uint8_t(1 << c.lowDma | (c.highDma >= 4 ? 1 << c.highDma : 0));
        case MIX_IRQ_STATUS: return uint8_t((c.irq8Pending ? 0x01 : 0) | (c.irq16Pending ? 0x02 : 0));
        default: return 0xFF;
        }
    }
    for (const MixerDefault& d : PRO_DEFAULTS)
        if (d.reg == reg) return c.mixer[reg];
    return 0xFF;
}

void writeMixerRegister(Machine& m, SoundBlaster& c, uint8_t reg, uint8_t value) {
    if (reg == MIX_RESET) {
        resetMixer(c);
    } else if (isSb16(c)) {
        if (const PairedLevel* p = pairedLevel(reg)) {
            c.mixer[p->left] = fromNibble(value >> 4);
            c.mixer[p->left + 1] = fromNibble(value);
        } else if (reg == MIX_PRO_MIC) {
            c.mixer[MIX_MIC] = uint8_t((value & 0x07) << 5);
        } else if (reg >= MIX_MASTER_LEFT && reg <= MIX_LAST_SB16_LEVEL) {
            c.mixer[reg] = value;
        }
        // 80h and 81h report the settings: the card's wiring is the session's.
    } else {
        for (const MixerDefault& d : PRO_DEFAULTS)
            if (d.reg == reg) c.mixer[reg] = value;
    }
    sendGain(m, c);
}

// ---------------------------------------------------------------- the ports

// base+6h, DSP reset (write): 1 then 0 resets the DSP, which then answers
// AAh at base+Ah.
void writeReset(uint16_t, uint8_t value) {
    Machine& m = machine();
    SoundBlaster& c = card();
    bool high = value & 1;
    if (c.resetHigh && !high) reset(m, c);
    c.resetHigh = high;
}

// base+Ah, read data (read): the DSP's answers, oldest first; read empty,
// the last byte again.
uint8_t readData(uint16_t) {
    Machine& m = machine();
    SoundBlaster& c = card();
    updateSoundBlaster(m, c);
    if (!c.output.empty()) {
        c.lastRead = c.output.front();
        c.output.erase(c.output.begin());
    }
    return c.lastRead;
}

// base+Ch, write (write): a command byte, or the next data byte of the
// command in progress.
// read: write status, bit 7 clear when the DSP takes a byte (always here:
// it takes each at once); bits 6-0 read 1.
void writeCommand(uint16_t, uint8_t value) {
    Machine& m = machine();
    SoundBlaster& c = card();
    updateSoundBlaster(m, c);
    takeByte(m, c, value);
}

uint8_t readWriteStatus(uint16_t) { return STATUS_IDLE_BITS; }

// base+Eh, read status (read):
//   bit 7     an answer waits at base+Ah
//   bits 6-0  read 1
// Reading it acknowledges the 8-bit interrupt.
uint8_t readStatus(uint16_t) {
    Machine& m = machine();
    SoundBlaster& c = card();
    updateSoundBlaster(m, c);
    c.irq8Pending = false;
    return uint8_t(STATUS_IDLE_BITS | (c.output.empty() ? 0 : STATUS_DATA_WAITING));
}

// base+Fh (read, SB16): acknowledges the 16-bit interrupt.
uint8_t readAck16(uint16_t) {
    Machine& m = machine();
    SoundBlaster& c = card();
    updateSoundBlaster(m, c);
    c.irq16Pending = false;
    return 0xFF;
}

// base+4h, mixer address (write; reads back on the SB16);
// base+5h, mixer data (read/write) of the register addressed:
//   00h        reset (write): every level to its power-on value
//   04h        voice, left bits 7-4, right bits 3-0 (the Pro's form of 32h/33h)
//   0Ah        microphone, bits 2-0
//   0Eh        output (Pro): bit 1 stereo 8-bit transfers, bit 5 no output filter
//   22h 26h 28h 2Eh  master, FM, CD, line as 04h (SB16: 30h-39h's pairs)
//   30h-3Bh    SB16 levels in bits 7-3, left then right: master, voice, FM,
//              CD, line; 3Ah microphone, 3Bh PC speaker (bits 7-6)
//   3Ch-47h    SB16 switches, gains, tone: kept
//   80h        SB16 interrupt (read): bit 0 IRQ 2 (9), 1 IRQ 5, 2 IRQ 7, 3 IRQ 10
//   81h        SB16 DMA (read): bit n 8-bit channel n (0, 1, 3); 5-7 the 16-bit channel
//   82h        SB16 interrupt status (read): bit 0 8-bit, bit 1 16-bit
// The digital voice plays at master times voice, each side.
uint8_t readMixerAddress(uint16_t) { return card().mixerIndex; }
void writeMixerAddress(uint16_t, uint8_t value) { card().mixerIndex = value; }

uint8_t readMixerData(uint16_t) {
    Machine& m = machine();
    SoundBlaster& c = card();
    updateSoundBlaster(m, c);
    return readMixerRegister(c, c.mixerIndex);
}

void writeMixerData(uint16_t, uint8_t value) {
    Machine& m = machine();
    SoundBlaster& c = card();
    writeMixerRegister(m, c, c.mixerIndex, value);
}

// ---------------------------------------------------------------- rendering

// Output frames a stream plays behind the clock: enough for the program's
// thread, which takes the DSP's frames every few milliseconds, to stay
// ahead of the audio thread.
constexpr double STREAM_LATENCY_SECONDS = 0.04;
// A stream that has heard nothing for this long takes a new anchor at
// the next change.
constexpr double STREAM_IDLE_SECONDS = 0.5;
// The renderer plays two DSP frames behind the clock, so the frame it
// interpolates towards has always been taken.
constexpr double DSP_FRAMES_BEHIND = 2;

double frameOfClock(const DigitalVoice& v, uint64_t clock, int rate) {
    double since = clock >= v.anchorClock ? double(clock - v.anchorClock) : -double(v.anchorClock - clock);
    return v.anchorFrame + since * rate / kPitHz;
}

void applyChange(DigitalVoice& v, const DigitalChange& k, double at) {
    switch (k.kind) {
    case DigitalChange::run:
        v.playing = true;
        v.runStopped = false;
        v.runRate = k.rate;
        v.runFirst = k.firstFrame;
        v.runStart = at;
        v.level = 0;
        break;
    case DigitalChange::stop:
        if (!v.playing) break;
        v.runStopped = true;
        break;
    case DigitalChange::level: v.level = k.levelValue; break;
    case DigitalChange::gain:
        v.leftGain = k.leftGain;
        v.rightGain = k.rightGain;
        break;
    }
}

// The DSP's frames at the mix's rate: a straight line between the two
// frames either side of the output frame. This is the one place the
// resampling happens; the mixer's own resampler, where it is fitted,
// takes the run's frames here instead.
int32_t interpolate(int32_t before, int32_t after, double between) {
    return int32_t(before + (after - before) * between);
}

int32_t mono(const DigitalVoice& v, const StereoFrame& f) {
    return int32_t((f.left * v.leftGain + f.right * v.rightGain) * 0.5f);
}

}  // namespace

uint16_t dspVersion(SoundBlasterModel model) {
    switch (model) {
    case SoundBlasterModel::sb2: return 0x201;
    case SoundBlasterModel::sbPro2: return 0x302;
    case SoundBlasterModel::sb16: return 0x405;
    default: return 0;
    }
}

std::string blasterVariable(const SoundBlaster& c) {
    // T is the card's type: 3 the 2.0, 4 the Pro 2, 6 the 16; H its 16-bit channel.
    int type = isSb16(c) ? 6 : isPro(c) ? 4 : 3;
    char text[40];
    if (isSb16(c)) std::snprintf(text, sizeof text, "A%X I%d D%d H%d T%d", c.base, c.irq, c.lowDma, c.highDma, type);
    else std::snprintf(text, sizeof text, "A%X I%d D%d T%d", c.base, c.irq, c.lowDma, type);
    return text;
}

void initSoundBlaster(Machine& m, SoundBlaster& c, DmaController&) {
    m.soundDevices.soundBlaster = &c;
    resetMixer(c);
    registerPort(m, uint16_t(c.base + DSP_RESET), nullptr, writeReset);
    registerPort(m, uint16_t(c.base + DSP_READ), readData, nullptr);
    registerPort(m, uint16_t(c.base + DSP_WRITE), readWriteStatus, writeCommand);
    registerPort(m, uint16_t(c.base + DSP_READ_STATUS), readStatus, nullptr);
    if (isSb16(c)) registerPort(m, uint16_t(c.base + DSP_ACK_16), readAck16, nullptr);
    // The 2.0 has no mixer.
    if (version(c) >= 0x300) {
        registerPort(m, uint16_t(c.base + MIXER_ADDRESS), isSb16(c) ? readMixerAddress : nullptr, writeMixerAddress);
        registerPort(m, uint16_t(c.base + MIXER_DATA), readMixerData, writeMixerData);
    }
    sendGain(m, c);
}

void updateSoundBlaster(Machine& m, SoundBlaster& c) {
    DspTransfer& t = c.transfer;
    if (!t.active || t.paused) return;
    uint64_t now = m.elapsedClocks();
    DmaController* dma = m.soundDevices.dma;
    // A DSP left waiting by its DMA channel goes on once the channel does,
    // its pace counted afresh from then.
    if (t.waiting) {
        if (!t.silent && !(dma && dmaReady(*dma, dmaChannelOf(c, t)))) return;
        t.waiting = false;
        startRun(m, c);
    }
    uint64_t due = framesDue(t, now);
    while (t.active && t.framesDone < due) {
        uint32_t channels = channelsOf(t);
        uint32_t blockFrames = (t.unitsLeft + channels - 1) / channels;
        uint32_t frames = uint32_t(std::min<uint64_t>({due - t.framesDone, blockFrames, MOST_FRAMES_AT_ONCE}));
        if (!moveStretch(m, c, frames)) {
            stopRun(m, c);
            t.waiting = true;
            return;
        }
        if (t.unitsLeft == 0) blockEnded(m, c);
    }
}

uint64_t soundBlasterNextEvent(const SoundBlaster& c) {
    const DspTransfer& t = c.transfer;
    if (!t.active || t.paused || t.waiting) return NEVER;
    uint32_t channels = channelsOf(t);
    uint64_t end = t.framesDone + (t.unitsLeft + channels - 1) / channels;
    return t.startClock + (end * kPitHz + t.rate - 1) / t.rate;
}

void renderSoundBlaster(SoundBlaster& c, int32_t* mix, int frames, int rate) {
    DigitalVoice& v = c.voice;
    {
        std::lock_guard lock(c.feed.lock);
        v.takenFrames.swap(c.feed.frames);
        v.takenChanges.swap(c.feed.changes);
    }
    v.frames.insert(v.frames.end(), v.takenFrames.begin(), v.takenFrames.end());
    v.pending.insert(v.pending.end(), v.takenChanges.begin(), v.takenChanges.end());
    v.takenFrames.clear();
    v.takenChanges.clear();
    if (v.renderRate != rate) {
        v.renderRate = rate;
        v.anchored = v.timed;
        v.anchorClock = 0;
        v.anchorFrame = 0;
    }
    if (v.timed) v.anchored = true;

    std::size_t nextChange = 0;
    uint64_t lastNeeded = v.frameBase + v.frames.size();
    for (int i = 0; i < frames; ++i) {
        double f = double(v.rendered) + i;
        while (nextChange < v.pending.size()) {
            const DigitalChange& k = v.pending[nextChange];
            if (!v.anchored) {
                v.anchored = true;
                v.anchorClock = k.clock;
                v.anchorFrame = f + STREAM_LATENCY_SECONDS * rate;
            }
            double at = frameOfClock(v, k.clock, rate);
            if (at > f) break;
            applyChange(v, k, std::max(at, f - 1));
            if (k.kind == DigitalChange::stop) v.runEndFrame = k.firstFrame;
            ++nextChange;
        }
        int32_t out = 0;
        if (v.playing) {
            double q = (f - v.runStart) * v.runRate / rate - DSP_FRAMES_BEHIND;
            double whole = std::floor(q);
            double frac = q - whole;
            int64_t j = int64_t(whole);
            auto at = [&](int64_t k, bool& missing) -> int32_t {
                if (k < 0) return 0;
                uint64_t n = v.runFirst + uint64_t(k);
                if (v.runStopped && n >= v.runEndFrame) return 0;
                if (n < v.frameBase) return 0;
                if (n >= v.frameBase + v.frames.size()) {
                    missing = true;
                    return 0;
                }
                return mono(v, v.frames[n - v.frameBase]);
            };
            bool missing = false;
            int32_t a = at(j, missing), b = at(j + 1, missing);
            if (v.runStopped && j >= 0 && v.runFirst + uint64_t(j) >= v.runEndFrame) {
                v.playing = false;
            } else if (missing) {
                // Frames late from the program's thread: a stream waits for
                // them, so none is lost; a capture never waits.
                out = v.lastOut;
                if (!v.timed) v.runStart += 1;
            } else {
                out = interpolate(a, b, frac);
            }
            lastNeeded = std::min<uint64_t>(lastNeeded, v.runFirst + uint64_t(std::max<int64_t>(j, 0)));
        } else {
            out = int32_t(v.level * (v.leftGain + v.rightGain) * 0.5f);
        }
        v.lastOut = out;
        mix[i] += out;
    }
    v.pending.erase(v.pending.begin(), v.pending.begin() + std::ptrdiff_t(nextChange));
    v.rendered += uint64_t(frames);

    // The frames behind the one playing are done with; without a run all
    // up to the next run's first are.
    uint64_t keepFrom = v.playing ? lastNeeded : v.frameBase + v.frames.size();
    for (const DigitalChange& k : v.pending)
        if (k.kind == DigitalChange::run) {
            keepFrom = std::min(keepFrom, k.firstFrame);
            break;
        }
    if (keepFrom > v.frameBase) {
        std::size_t drop = std::size_t(std::min<uint64_t>(keepFrom - v.frameBase, v.frames.size()));
        v.frames.erase(v.frames.begin(), v.frames.begin() + std::ptrdiff_t(drop));
        v.frameBase += drop;
    }
    // A stream at rest forgets its anchor, so the next sound starts at once.
    if (!v.timed && !v.playing && v.pending.empty() && v.level == 0 &&
        v.anchored && double(v.rendered) - v.anchorFrame > STREAM_IDLE_SECONDS * rate)
        v.anchored = false;
}
