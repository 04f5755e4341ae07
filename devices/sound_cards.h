// The machine's sound cards and their one mixed output. A session fits the
// cards its settings name: the PC speaker always, the AdLib and the
// MPU-401 when fitted. Their sound goes to one of:
//   - a window's audio stream (a real-time session): the audio thread
//     takes the cards' queued changes at the start of each block;
//   - a capture (a headless session with an audio file): rendered on the
//     program's own thread up to the virtual clock before each change, so
//     every change lands on its own sample, and written as a WAV file at
//     the session's end;
//   - nowhere (a headless session without one): changes are not queued
//     and no synthesizer is made.
// Depends on the port bus and the three devices. Allocates the cards'
// state, and the capture's samples as they are rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/mpu401.h"
#include "devices/opl2.h"
#include "devices/pc_speaker.h"

struct Machine;

// The rate of a capture (mono, 16-bit), and the one a window's stream is
// expected at (its synthesizer is loaded for it ahead).
constexpr int kSoundRate = 44100;

enum class SoundOutput : uint8_t { nowhere, stream, capture };

struct SoundCards {
    SoundCards() = default;
    ~SoundCards();
    SoundCards(const SoundCards&) = delete;
    SoundCards& operator=(const SoundCards&) = delete;

    SoundOutput output = SoundOutput::nowhere;
    bool adlibFitted = false;
    bool mpu401Fitted = false;
    PcSpeaker speaker;
    Opl2 opl2;
    Mpu401 mpu401;
    std::vector<int16_t> captured;   // the capture so far, from the session's start
};

// Called when the session builds its machine: fits the cards that the
// settings name and registers their ports.
void fitSoundCards(Machine& m);

// Called by a device's port handler when what it sounds changes: whether
// anyone hears the change (else it need not be queued at all) ...
bool soundListening(const Machine& m);
// ... and, before it queues the change, brings a capture up to the
// machine's clock so the change lands on the sample of its time.
void soundCatchUp(Machine& m);

// A headless session's sound up to the clock now, from its start; empty
// without a capture.
const std::vector<int16_t>& capturedSound(Machine& m);
// Brings the capture up to the clock now and writes it as a 16-bit PCM
// WAV file. False when there is no capture or the file cannot be written.
bool writeSoundCapture(Machine& m, const std::string& path);

// The window's audio source: the mix of the real-time machine's cards.
// Called on the audio thread.
void mixSoundCards(int16_t* samples, int frames, int rate);

// The cards of a machine mixed into `frames` samples at `rate`. Rendering side.
void renderSoundCards(SoundCards& cards, int16_t* samples, int frames, int rate);
