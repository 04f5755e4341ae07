// The sound cards of a machine and the mix of their sound: fitting them,
// the console's bell, the capture of a headless session and its WAV file,
// and the audio of a window.
#include "devices/sound_cards.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/little_endian.h"
#include "platform/machine.h"

namespace {

constexpr int MIX_BLOCK = 512;   // frames mixed at a time, 11.6 ms at 44.1 kHz
constexpr int32_t BELL_AMPLITUDE = 6000;

// The machine whose cards a window plays, set while it lives. The audio
// thread renders under this lock; the program's thread takes it only when
// the cards are fitted or go.
std::mutex streamLock;
SoundCards* streaming = nullptr;

const std::vector<int16_t> NO_SOUND;

// The window's listener, called on the program's thread at every change;
// read without a lock there, as it is set before sound can start.
std::atomic<void (*)(void*)> listener{nullptr};
std::atomic<void*> listenerUser{nullptr};

uint64_t framesAt(uint64_t clocks) { return clocks * kSoundRate / kPitHz; }

// While a window plays a transfer, the program's thread takes its frames
// at least this often (5 ms), however long the program sleeps, so the
// audio thread finds them there.
constexpr uint64_t STREAM_FEED_CLOCKS = kPitHz / 200;

void updateClockedCards(Machine& m) {
    if (m.sound && m.sound->soundBlasterFitted) updateSoundBlaster(m, m.sound->soundBlaster);
}

uint64_t nextClockedEvent(const Machine& m) {
    if (!m.sound || !m.sound->soundBlasterFitted) return ~uint64_t(0);
    uint64_t next = soundBlasterNextEvent(m.sound->soundBlaster);
    if (next != ~uint64_t(0) && m.sound->output == SoundOutput::stream)
        next = std::min(next, m.elapsedClocks() + STREAM_FEED_CLOCKS);
    return next;
}

// The master environment's variables end at an empty one; a variable goes
// in before it while the block has room.
void addMasterVariable(Machine& m, const std::string& variable) {
    constexpr uint32_t ENVIRONMENT_BYTES = 256;
    uint32_t base = linearAddress(m.dos.environment, 0);
    uint32_t end = 0;
    while (end + 1 < ENVIRONMENT_BYTES && !(m.read8(base + end) == 0 && (end == 0 || m.read8(base + end - 1) == 0)))
        ++end;
    if (end + variable.size() + 2 > ENVIRONMENT_BYTES) return;
    for (std::size_t i = 0; i < variable.size(); ++i) m.write8(base + end + uint32_t(i), uint8_t(variable[i]));
    m.write8(base + end + uint32_t(variable.size()), 0);
    m.write8(base + end + uint32_t(variable.size()) + 1, 0);
}


void ringBell(Machine& m) {
    if (m.sound) m.sound->bell.queue.send({});
}

// Each bell starts the tone again from its beginning.
void renderBell(BellVoice& b, int32_t* mix, int frames, int rate) {
    b.queue.takeAll(b.taken);
    if (!b.taken.empty()) {
        b.framesLeft = rate * kBellMilliseconds / 1000;
        b.phase = 0;
    }
    int n = std::min(frames, b.framesLeft);
    // The half-wave counted from the tone's start, so the pitch holds at
    // any rate rather than rounding to a whole number of samples.
    for (int i = 0; i < n; ++i, ++b.phase) {
        bool low = int64_t(b.phase) * 2 * kBellHz / rate % 2;
        mix[i] += low ? -BELL_AMPLITUDE : BELL_AMPLITUDE;
    }
    b.framesLeft -= n;
}

// The 44-byte header of a 16-bit PCM stereo WAV file.
std::array<uint8_t, 44> wavHeader(uint32_t dataBytes) {
    std::array<uint8_t, 44> h{};
    std::copy_n("RIFF", 4, h.begin());
    put32(&h[4], 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);                   // the format chunk's size
    put16(&h[20], 1);                    // PCM
    put16(&h[22], 2);                    // two channels, left first
    put32(&h[24], kSoundRate);
    put32(&h[28], kSoundRate * 4);       // bytes per second
    put16(&h[32], 4);                    // bytes per frame
    put16(&h[34], 16);                   // bits per sample
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], dataBytes);
    return h;
}

}  // namespace

SoundCards::~SoundCards() {
    std::lock_guard lock(streamLock);
    if (streaming == this) streaming = nullptr;
}

void fitSoundCards(Machine& m) {
    const MachineSettings& s = m.settings;
    auto cards = std::make_shared<SoundCards>(m);
    if (s.clock == ClockMode::real) cards->output = SoundOutput::stream;
    else if (!s.audioOutPath.empty()) cards->output = SoundOutput::capture;
    m.sound = cards;

    initPcSpeaker(m, cards->speaker);
    if (s.adlibFitted) {
        cards->adlibFitted = true;
        initOpl3(m, cards->opl3, s.oplChip);
    }
    initGamePort(m, cards->gamePort, s.joystick);
    // Without a soundfont nothing could play the MIDI: the interface is not
    // there at all, as on a PC without one.
    std::string soundfont = s.mpu401 == Mpu401Fitting::fluidsynth ? findSoundfont(s) : "";
    if (!soundfont.empty()) {
        cards->mpu401Fitted = true;
        initMpu401Device(m, cards->mpu401, soundfont);
    }
    // The DMA controllers are the motherboard's, but only the cards use them.
    initDmaController(m, cards->dma);
    if (s.soundBlaster != SoundBlasterModel::none) {
        SoundBlaster& sb = cards->soundBlaster;
        sb.model = s.soundBlaster;
        sb.base = s.sbBase;
        sb.irq = s.sbIrq;
        sb.lowDma = s.sbDma;
        sb.highDma = s.soundBlaster == SoundBlasterModel::sb16 ? s.sbHighDma : s.sbDma;
        sb.voice.timed = cards->output == SoundOutput::capture;
        if (cards->output != SoundOutput::nowhere) sb.feed.mixer = cards.get();
        cards->soundBlasterFitted = true;
        initSoundBlaster(m, sb, cards->dma);
        // The card's FM chip is the one at 388h: its FM ports are views of it.
        if (cards->adlibFitted) attachOplToSoundBlaster(m, sb.base);
        addMasterVariable(m, "BLASTER=" + blasterVariable(sb));
    }
    m.soundDevices.update = updateClockedCards;
    m.soundDevices.nextEvent = nextClockedEvent;
    m.console.ringBell = ringBell;
    // Where nobody hears the sound, changes are not even queued.
    if (cards->output != SoundOutput::nowhere) {
        cards->speaker.queue.connect(cards.get());
        cards->opl3.queue.connect(cards.get());
        cards->mpu401.queue.connect(cards.get());
        cards->bell.queue.connect(cards.get());
    }

    if (cards->output == SoundOutput::stream) {
        std::lock_guard lock(streamLock);
        streaming = cards.get();
    }
}

void SoundCards::catchUp() {
    if (output != SoundOutput::capture) return;
    // The transfer's frames up to now are taken before now is rendered.
    updateClockedCards(machine);
    uint64_t target = framesAt(machine.elapsedClocks());
    std::array<int16_t, 2 * MIX_BLOCK> block;
    while (capturedLeft.size() < target) {
        int n = int(std::min<uint64_t>(MIX_BLOCK, target - capturedLeft.size()));
        renderSoundCards(*this, block.data(), n, kSoundRate);
        for (int i = 0; i < n; ++i) {
            capturedLeft.push_back(block[2 * i]);
            capturedRight.push_back(block[2 * i + 1]);
        }
    }
}

void SoundCards::queued() {
    if (output != SoundOutput::stream) return;
    if (auto* heard = listener.load()) heard(listenerUser.load());
}

void setSoundListener(void (*heard)(void*), void* user) {
    listenerUser = user;
    listener = heard;
}

const std::vector<int16_t>& capturedSound(Machine& m, SoundSide side) {
    if (!m.sound) return NO_SOUND;
    m.sound->catchUp();
    return side == SoundSide::left ? m.sound->capturedLeft : m.sound->capturedRight;
}

bool writeSoundCapture(Machine& m, const std::string& path) {
    if (!m.sound || m.sound->output != SoundOutput::capture) return false;
    const std::vector<int16_t>& left = capturedSound(m, SoundSide::left);
    const std::vector<int16_t>& right = capturedSound(m, SoundSide::right);
    std::vector<uint8_t> bytes(left.size() * 4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        put16(&bytes[4 * i], uint16_t(left[i]));
        put16(&bytes[4 * i + 2], uint16_t(right[i]));
    }
    std::array<uint8_t, 44> header = wavHeader(uint32_t(bytes.size()));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A session that ended before a sample was made writes the header alone.
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    return std::fclose(f) == 0 && ok;
}

// The mono voices go to both sides through mix; the FM chip adds its two.
void renderSoundCards(SoundCards& cards, int16_t* samples, int frames, int rate) {
    std::array<int32_t, MIX_BLOCK> mix, left, right;
    for (int done = 0; done < frames; done += MIX_BLOCK) {
        int n = std::min(MIX_BLOCK, frames - done);
        std::fill_n(mix.begin(), n, 0);
        std::fill_n(left.begin(), n, 0);
        std::fill_n(right.begin(), n, 0);
        renderPcSpeaker(cards.speaker, mix.data(), n, rate);
        if (cards.adlibFitted) renderOpl3(cards.opl3, left.data(), right.data(), n, rate);
        if (cards.mpu401Fitted) renderMpu401(cards.mpu401, mix.data(), n, rate);
        if (cards.soundBlasterFitted) renderSoundBlaster(cards.soundBlaster, mix.data(), n, rate);
        renderBell(cards.bell, mix.data(), n, rate);
        int16_t* out = samples + 2 * done;
        for (int i = 0; i < n; ++i) {
            out[2 * i] = int16_t(std::clamp(mix[i] + left[i], -32768, 32767));
            out[2 * i + 1] = int16_t(std::clamp(mix[i] + right[i], -32768, 32767));
        }
    }
}

void mixSoundCards(int16_t* samples, int frames, int rate) {
    std::lock_guard lock(streamLock);
    if (streaming) renderSoundCards(*streaming, samples, frames, rate);
    else std::fill_n(samples, 2 * frames, int16_t(0));
}
