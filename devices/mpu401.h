// The MIDI interface: an MPU-401 at 330h (data) and 331h (status and
// command) in its intelligent mode, its MIDI output played by a General
// MIDI synthesizer (FluidSynth with a soundfont). The port side takes the
// commands, acknowledges them, parses the data bytes into MIDI messages and
// keeps the play map; the messages go to the rendering side, where the
// synthesizer module plays them. Depends on the port bus and the change
// queue to the mix.
// Allocates the synthesizer, and its soundfont, when the interface is first
// reset while someone listens (or at the first message it has to play).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/sound_queue.h"

struct Machine;
struct MachineSettings;

// The longest message kept whole: a system-exclusive message longer than
// this is not played (the resets and settings a General MIDI synthesizer
// takes are a dozen bytes).
constexpr int kMidiMessageBytes = 32;

struct MidiMessage {
    uint64_t clock = 0;          // machine clock of its last byte
    uint8_t length = 0;
    std::array<uint8_t, kMidiMessageBytes> bytes{};
};

// The MIDI byte stream as the interface reads it: running status, and the
// message being gathered.
struct MidiParser {
    uint8_t runningStatus = 0;   // 80h..EFh, or 0 when none
    MidiMessage gathering;
    uint8_t dataLeft = 0;        // data bytes the gathered message still needs
    bool inSysex = false;        // between F0h and F7h
    bool sysexTooLong = false;
};

constexpr int kMpuReplyBytes = 16;   // bytes waiting at 330h; more are dropped

struct MidiSynth;   // the synthesizer on the rendering side, mpu401.cpp only

struct Mpu401 {
    Mpu401();
    ~Mpu401();
    Mpu401(const Mpu401&) = delete;
    Mpu401& operator=(const Mpu401&) = delete;

    std::array<uint8_t, kMpuReplyBytes> replies{};   // bytes for the host to read, oldest first
    uint8_t replyCount = 0;
    uint8_t dataLatch = 0xFF;    // what 330h reads once the replies are taken
    MidiParser parser;
    std::array<std::bitset<128>, 16> playMap;   // per channel, the notes it has sounding
    // Every message sent to the synthesizer while the port log is on, for tests.
    std::vector<MidiMessage> sent;
    std::string soundfont;       // the soundfont the synthesizer loads
    bool synthMade = false;      // the port side has made the synthesizer and handed it over
    SoundQueue<MidiMessage> queue;
    // The synthesizer on its way from the port side, which loads it at the
    // first reset, to the rendering side.
    std::mutex handOverLock;
    std::unique_ptr<MidiSynth> handedOver;
    std::vector<MidiMessage> taken;     // rendering side only
    std::unique_ptr<MidiSynth> synth;   // rendering side only
};

// The soundfont for these settings: the given path when it is readable,
// else the system's General MIDI default; empty when there is none.
std::string findSoundfont(const MachineSettings& settings);

// Registers 330h and 331h for this interface; called when the session fits
// the cards and the settings have an MPU-401 with a soundfont to play it.
void initMpu401Device(Machine& m, Mpu401& mpu, const std::string& soundfont);
// Adds `frames` samples at `rate` Hz of the synthesizer to mix. Rendering side.
void renderMpu401(Mpu401& mpu, int32_t* mix, int frames, int rate);
