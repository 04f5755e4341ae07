// The MPU-401 and the General MIDI synthesizer behind it. The port side is
// the interface's intelligent mode as far as a program that plays notes
// uses it: reset, the two "want to send" commands, clear play map, and the
// acknowledge of each; the MIDI bytes are parsed here so that the rendering
// side gets whole messages. The synthesizer module (FluidSynth with a
// soundfont) plays them; it is loaded at the first reset that needs it.
#include "devices/mpu401.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "devices/midi_synth_module.h"
#include "platform/module_loader.h"

#include "platform/machine.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_DATA = 0x330;
constexpr uint16_t PORT_STATUS = 0x331;   // the command port when written

constexpr uint8_t STATUS_NO_DATA = 0x80;     // bit 7 set: nothing waits at 330h
constexpr uint8_t STATUS_UNDRIVEN = 0x3F;

constexpr uint8_t COMMAND_RESET = 0xFF;
constexpr uint8_t COMMAND_CLEAR_PLAY_MAP = 0xB9;
constexpr uint8_t ACKNOWLEDGE = 0xFE;

constexpr uint8_t NOTE_OFF = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t KEY_PRESSURE = 0xA0;
constexpr uint8_t CONTROL_CHANGE = 0xB0;
constexpr uint8_t PROGRAM_CHANGE = 0xC0;
constexpr uint8_t CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t PITCH_BEND = 0xE0;
constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t FIRST_REAL_TIME = 0xF8;
constexpr uint8_t RELEASE_VELOCITY = 0x40;   // what a note-off says when the sender has no velocity

// Debian's General MIDI soundfonts, its chosen default first.
constexpr const char* SYSTEM_SOUNDFONTS[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/soundfonts/default.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// FluidSynth's own loudness of 0.2 leaves a note far below the other
// cards; this brings a forte note near the AdLib's.
constexpr double SYNTH_GAIN = 0.8;

Mpu401& mpu() { return *machine().soundDevices.mpu401; }

bool readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

// ---------------------------------------------------------------- MIDI messages

uint8_t dataBytesOf(uint8_t status) {
    switch (status & 0xF0) {
    case PROGRAM_CHANGE:
    case CHANNEL_PRESSURE: return 1;
    case 0xF0: break;
    default: return 2;
    }
    switch (status) {
    case 0xF1:   // time code quarter frame
    case 0xF3:   // song select
        return 1;
    case 0xF2:   // song position
        return 2;
    default: return 0;
    }
}

// A whole message leaves the interface: the play map follows it, the port
// log's list keeps it, and the synthesizer gets it.
void send(Mpu401& d, MidiMessage message) {
    Machine& m = machine();
    message.clock = m.elapsedClocks();
    uint8_t type = message.bytes[0] & 0xF0;
    uint8_t channel = message.bytes[0] & 0x0F;
    if (type == NOTE_ON && message.bytes[2]) d.playMap[channel].set(message.bytes[1]);
    else if (type == NOTE_OFF || type == NOTE_ON) d.playMap[channel].reset(message.bytes[1]);
    if (m.ports.logEnabled) d.sent.push_back(message);
    d.queue.send(message);
}

// Turns off every note in the play map, as note-off messages.
void clearPlayMap(Mpu401& d) {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        std::bitset<128> sounding = d.playMap[channel];
        for (uint8_t note = 0; note < 128; ++note) {
            if (!sounding.test(note)) continue;
            MidiMessage off;
            off.length = 3;
            off.bytes[0] = uint8_t(NOTE_OFF | channel);
            off.bytes[1] = note;
            off.bytes[2] = RELEASE_VELOCITY;
            send(d, off);
        }
    }
}

void startMessage(MidiParser& p, uint8_t status) {
    p.gathering = {};
    p.gathering.bytes[0] = status;
    p.gathering.length = 1;
    p.dataLeft = dataBytesOf(status);
}

void append(MidiParser& p, uint8_t byte) { p.gathering.bytes[p.gathering.length++] = byte; }

// Running status: after a channel message, data bytes alone repeat its
// status. System messages cancel it; real-time bytes pass through it.
void parse(Mpu401& d, uint8_t byte) {
    MidiParser& p = d.parser;
    if (byte >= FIRST_REAL_TIME) return;   // clock, start, stop: no sound in them
    if (byte & 0x80) {
        if (p.inSysex) {
            p.inSysex = false;
            if (byte == SYSEX_END) {
                append(p, byte);
                if (!p.sysexTooLong) send(d, p.gathering);
                return;
            }
            // Any other status byte cuts the message off; it is not played.
        }
        if (byte == SYSEX_END) return;
        p.runningStatus = byte < 0xF0 ? byte : 0;
        startMessage(p, byte);
        if (byte == SYSEX_START) {
            p.inSysex = true;
            p.sysexTooLong = false;
        } else if (p.dataLeft == 0) {
            send(d, p.gathering);
        }
        return;
    }
    if (p.inSysex) {
        // One place is kept for the closing F7h.
        if (p.gathering.length < kMidiMessageBytes - 1) append(p, byte);
        else p.sysexTooLong = true;
        return;
    }
    if (p.gathering.length == 0 || p.dataLeft == 0) {
        if (!p.runningStatus) return;   // a data byte with no status to belong to
        startMessage(p, p.runningStatus);
    }
    append(p, byte);
    if (--p.dataLeft == 0) send(d, p.gathering);
}

void reply(Mpu401& d, uint8_t byte) {
    if (d.replyCount < kMpuReplyBytes) d.replies[d.replyCount++] = byte;
}

// 331h read, the status register:
//   bit 7  clear: a byte waits at 330h (data set ready, active low)
//   bit 6  clear: the interface takes a byte (data receive ready, active
//          low); it always does here, as it plays each message at once
//   bits 5-0  not driven: read as 1
// 331h write: a command, each acknowledged with FEh at 330h:
//   FFh      reset: sounding notes off, replies and any half-sent message dropped
//   D0h-D7h  want to send data: the MIDI message that follows plays at once
//   DFh      want to send a system message
//   B9h      clear play map: every note the interface has sounding is turned off
//   others   acknowledged and otherwise ignored (no sequencer or conductor here)
uint8_t readStatus(uint16_t) {
    const Mpu401& d = mpu();
    return uint8_t((d.replyCount ? 0 : STATUS_NO_DATA) | STATUS_UNDRIVEN);
}

void makeSynth(Mpu401& d);

void writeCommand(uint16_t, uint8_t value) {
    Mpu401& d = mpu();
    if (value == COMMAND_RESET) {
        makeSynth(d);
        clearPlayMap(d);
        d.replyCount = 0;
        d.parser = {};
    } else if (value == COMMAND_CLEAR_PLAY_MAP) {
        clearPlayMap(d);
    }
    reply(d, ACKNOWLEDGE);
}

// 330h read: the oldest waiting reply; with none, the last byte again.
// 330h write: a MIDI byte on its way to the synthesizer.
uint8_t readData(uint16_t) {
    Mpu401& d = mpu();
    if (d.replyCount) {
        d.dataLatch = d.replies[0];
        for (int i = 1; i < d.replyCount; ++i) d.replies[i - 1] = d.replies[i];
        --d.replyCount;
    }
    return d.dataLatch;
}

void writeData(uint16_t, uint8_t value) { parse(mpu(), value); }

// The synthesizer module, loaded at the first synthesizer made; null when
// it cannot be, which is told once.
const MidiSynthModule* synthModule() {
    static std::once_flag once;
    static const MidiSynthModule* module = nullptr;
    std::call_once(once, [] {
        std::string why;
        module = static_cast<const MidiSynthModule*>(loadModuleTable(ZB_MIDI_SYNTH_MODULE, kMidiSynthEntry, &why));
        if (!module) std::fprintf(stderr, "zbmenu: no MIDI synthesizer, the MPU-401 plays nothing: %s\n", why.c_str());
    });
    return module;
}

}  // namespace

// ---------------------------------------------------------------- the synthesizer

struct MidiSynth {
    MidiSynth(const std::string& font, int sampleRate) : soundfont(font), rate(sampleRate), module(synthModule()) {
        if (module) handle = module->create(soundfont.c_str(), rate, SYNTH_GAIN);
        loaded = handle && module->loaded(handle);
    }
    ~MidiSynth() {
        if (handle) module->destroy(handle);
    }
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    void play(const MidiMessage& message) { module->play(handle, message.bytes.data(), message.length); }

    std::string soundfont;
    int rate;
    const MidiSynthModule* module;
    void* handle = nullptr;
    bool loaded = false;                 // the module made it and its soundfont loaded
    bool resting = true;                 // no voice and a silent block: the synthesizer is not run
    std::vector<float> left, right;
};

namespace {

// Loading a soundfont takes about a tenth of a second; the machine
// that goes leaves its synthesizer, reset, for the next one with the same
// soundfont and rate.
std::mutex spareLock;
std::unique_ptr<MidiSynth> spare;

std::unique_ptr<MidiSynth> obtainSynth(const std::string& soundfont, int rate) {
    {
        std::lock_guard lock(spareLock);
        if (spare && spare->soundfont == soundfont && spare->rate == rate) return std::move(spare);
    }
    return std::make_unique<MidiSynth>(soundfont, rate);
}

// The soundfont takes a while to load: it is loaded here, on the program's
// thread, when a program first resets the interface (as it does before it
// plays), not on the audio thread at the first note, where the wait would
// break up the sound.
void makeSynth(Mpu401& d) {
    if (d.synthMade || !d.queue.listening()) return;
    d.synthMade = true;
    std::unique_ptr<MidiSynth> made = obtainSynth(d.soundfont, kSoundRate);
    std::lock_guard lock(d.handOverLock);
    d.handedOver = std::move(made);
}

void keepAsSpare(std::unique_ptr<MidiSynth> s) {
    if (!s || !s->loaded) return;
    s->module->reset(s->handle);
    s->resting = true;
    std::lock_guard lock(spareLock);
    spare = std::move(s);
}

}  // namespace

Mpu401::Mpu401() = default;

Mpu401::~Mpu401() {
    keepAsSpare(synth ? std::move(synth) : std::move(handedOver));
}

std::string findSoundfont(const MachineSettings& settings) {
    if (!settings.soundfontPath.empty()) return readable(settings.soundfontPath) ? settings.soundfontPath : "";
    for (const char* path : SYSTEM_SOUNDFONTS)
        if (readable(path)) return path;
    return "";
}

void initMpu401Device(Machine& m, Mpu401& d, const std::string& soundfont) {
    m.soundDevices.mpu401 = &d;
    d.soundfont = soundfont;
    registerPort(m, PORT_DATA, readData, writeData);
    registerPort(m, PORT_STATUS, readStatus, writeCommand);
}

void renderMpu401(Mpu401& d, int32_t* mix, int frames, int rate) {
    d.queue.takeAll(d.taken);
    if (!d.synth) {
        std::lock_guard lock(d.handOverLock);
        d.synth = std::move(d.handedOver);
    }
    if (!d.synth) {
        if (d.taken.empty()) return;
        d.synth = obtainSynth(d.soundfont, rate);
    }
    // Another rate needs another synthesizer; what the old one held is lost.
    if (d.synth->rate != rate) d.synth = std::make_unique<MidiSynth>(d.soundfont, rate);
    MidiSynth& s = *d.synth;
    if (!s.loaded) return;
    for (const MidiMessage& message : d.taken) s.play(message);
    if (!d.taken.empty()) s.resting = false;
    if (s.resting) return;

    s.left.resize(std::size_t(frames));
    s.right.resize(std::size_t(frames));
    s.module->render(s.handle, frames, s.left.data(), s.right.data());
    bool quiet = true;
    for (int i = 0; i < frames; ++i) {
        long v = std::lround((s.left[i] + s.right[i]) * 0.5f * 32767.0f);
        mix[i] += int32_t(v);
        if (v != 0) quiet = false;
    }
    s.resting = quiet && s.module->activeVoices(s.handle) == 0;
}
