// The PC speaker: channel 2 of the programmable interval timer (42h data,
// 43h control) and the gate bits of system control port B (61h), driving
// a band-limited square-wave generator. Depends on the port bus and the
// change queue to the mix. Allocates nothing but that queue.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/sound_queue.h"

struct Machine;

// Channel 2 of the timer, as far as a tone needs it.
struct PitChannel2 {
    uint16_t count = 0;          // the count last written; 0 counts 65,536
    uint8_t mode = 3;            // 0..5; 3 is the square wave
    uint8_t access = 3;          // 1 low byte, 2 high byte, 3 low then high
    bool writeHighNext = false;  // access 3: the next byte written is the high one
    bool readHighNext = false;   // access 3: the next byte read is the high one
    bool loaded = false;         // a count was written since the last control word
    bool latched = false;        // a latch command froze the count for reading
    uint16_t latch = 0;
    uint64_t started = 0;        // machine clock at which the count was last (re)loaded
};

// What the generator plays: the whole audible state, sent as one change.
struct SpeakerTone {
    uint32_t periodClocks = 65536;   // timer clocks per cycle
    bool sounding = false;           // the gate runs the timer and the speaker takes its output
    bool restart = false;            // the cycle starts afresh here (a new count, a rising gate)
};

// The generator on the rendering side: the phase within the cycle, 0..1.
struct SpeakerVoice {
    SpeakerTone tone;
    double phase = 0;
};

struct PcSpeaker {
    PitChannel2 timer;
    uint8_t portB = 0;               // 61h bits 0..3 as last written
    SpeakerTone lastSent;            // the tone the generator was last told
    SoundQueue<SpeakerTone> queue;
    std::vector<SpeakerTone> taken;  // rendering side only
    SpeakerVoice voice;              // rendering side only
};

// Registers 42h, 43h and 61h for this speaker; called when the session
// fits the cards.
void initPcSpeaker(Machine& m, PcSpeaker& speaker);
// Adds `frames` samples at `rate` Hz of the speaker to mix. Rendering side.
void renderPcSpeaker(PcSpeaker& speaker, int32_t* mix, int frames, int rate);
