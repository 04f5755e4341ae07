// The General MIDI synthesizer behind the MPU-401, as a module loaded when
// an interface is first reset (platform/module_loader.h): FluidSynth with a
// soundfont, rendering stereo float samples. The interface's side keeps
// the MIDI parsing, the play map and the spare synthesizer; this is only
// what plays the whole messages. One thread at a time plays a synthesizer.
#pragma once

#include <cstdint>

constexpr const char* kMidiSynthEntry = "zbMidiSynthModule";

struct MidiSynthModule {
    // A synthesizer for the soundfont at the rate and gain; null when none
    // can be made. loaded says whether the soundfont loaded.
    void* (*create)(const char* soundfont, int sampleRate, double gain);
    void (*destroy)(void* synth);
    bool (*loaded)(void* synth);
    // One whole message: a channel message, or a system-exclusive one with
    // its F0h and F7h.
    void (*play)(void* synth, const uint8_t* message, int length);
    void (*render)(void* synth, int frames, float* left, float* right);
    int (*activeVoices)(void* synth);
    // Every channel back to its power-on state.
    void (*reset)(void* synth);
};

extern "C" const void* zbMidiSynthModule();
