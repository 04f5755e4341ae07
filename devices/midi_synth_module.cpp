// The module of the General MIDI synthesizer: FluidSynth, quiet, one
// synthesizer with its settings per handle. The only file that includes
// FluidSynth; built as a module of its own, so its libraries are loaded
// only with it.
#include "devices/midi_synth_module.h"

#include <fluidsynth.h>

#include <mutex>

namespace {

constexpr uint8_t NOTE_OFF = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t KEY_PRESSURE = 0xA0;
constexpr uint8_t CONTROL_CHANGE = 0xB0;
constexpr uint8_t PROGRAM_CHANGE = 0xC0;
constexpr uint8_t CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t PITCH_BEND = 0xE0;
constexpr uint8_t SYSEX_START = 0xF0;

struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool loaded = false;
};

void quietenFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    });
}

void* create(const char* soundfont, int sampleRate, double gain) {
    quietenFluidSynth();
    auto* s = new Synth;
    s->settings = new_fluid_settings();
    if (!s->settings) {
        delete s;
        return nullptr;
    }
    fluid_settings_setnum(s->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(s->settings, "synth.gain", gain);
    // One thread at a time plays it: the rendering side.
    fluid_settings_setint(s->settings, "synth.threadsafe-api", 0);
    s->synth = new_fluid_synth(s->settings);
    s->loaded = s->synth && fluid_synth_sfload(s->synth, soundfont, 1) != FLUID_FAILED;
    return s;
}

void destroy(void* handle) {
    auto* s = static_cast<Synth*>(handle);
    if (!s) return;
    if (s->synth) delete_fluid_synth(s->synth);
    if (s->settings) delete_fluid_settings(s->settings);
    delete s;
}

bool loaded(void* handle) { return static_cast<Synth*>(handle)->loaded; }

void play(void* handle, const uint8_t* b, int length) {
    fluid_synth_t* synth = static_cast<Synth*>(handle)->synth;
    int channel = b[0] & 0x0F;
    switch (b[0] & 0xF0) {
    case NOTE_OFF: fluid_synth_noteoff(synth, channel, b[1]); break;
    case NOTE_ON:
        if (b[2]) fluid_synth_noteon(synth, channel, b[1], b[2]);
        else fluid_synth_noteoff(synth, channel, b[1]);
        break;
    case KEY_PRESSURE: fluid_synth_key_pressure(synth, channel, b[1], b[2]); break;
    case CONTROL_CHANGE: fluid_synth_cc(synth, channel, b[1], b[2]); break;
    case PROGRAM_CHANGE: fluid_synth_program_change(synth, channel, b[1]); break;
    case CHANNEL_PRESSURE: fluid_synth_channel_pressure(synth, channel, b[1]); break;
    case PITCH_BEND: fluid_synth_pitch_bend(synth, channel, b[1] | (b[2] << 7)); break;
    default:
        // A system-exclusive message goes without its F0h and F7h; the
        // synthesizer takes those it knows and passes over the rest.
        if (b[0] == SYSEX_START && length >= 2)
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(&b[1]), length - 2, nullptr, nullptr, nullptr, 0);
        break;
    }
}

void render(void* handle, int frames, float* left, float* right) {
    fluid_synth_write_float(static_cast<Synth*>(handle)->synth, frames, left, 0, 1, right, 0, 1);
}

int activeVoices(void* handle) { return fluid_synth_get_active_voice_count(static_cast<Synth*>(handle)->synth); }

void reset(void* handle) { fluid_synth_system_reset(static_cast<Synth*>(handle)->synth); }

constexpr MidiSynthModule TABLE = {create, destroy, loaded, play, render, activeVoices, reset};

}  // namespace

extern "C" const void* zbMidiSynthModule() { return &TABLE; }
