// The machine's sound cards and their one mixed output. A session fits the
// cards its settings name: the PC speaker always, the FM chip, the MPU-401
// and the Sound Blaster (with the DMA controllers it plays through) when
// fitted, the game port; the console's bell is a voice of the mix too. The
// mix is stereo: the FM chip's OPL3 mode pans its voices. Their sound goes
// to one of:
//   - a window's audio stream (a real-time session): the audio thread
//     takes the cards' queued changes at the start of each block;
//   - a capture (a headless session with an audio file): rendered on the
//     program's own thread up to the virtual clock before each change, so
//     every change lands on its own sample, and written as a stereo WAV
//     file at the session's end;
//   - nowhere (a headless session without one): changes are not queued
//     and no synthesizer is made.
// Depends on the port bus and the devices. Allocates the cards'
// state, and the capture's samples as they are rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/dma_controller.h"
#include "devices/mpu401.h"
#include "devices/game_port.h"
#include "devices/opl3.h"
#include "devices/pc_speaker.h"
#include "devices/sound_blaster.h"

struct Machine;

enum class SoundOutput : uint8_t { nowhere, stream, capture };

// The console's bell: 150 ms of an 800 Hz square wave, started afresh at
// each bell, on a voice of its own, so it sounds without the speaker's
// ports and whatever a program has the speaker play.
constexpr int kBellHz = 800;
constexpr int kBellMilliseconds = 150;

struct BellRing {};

struct BellVoice {
    SoundQueue<BellRing> queue;
    std::vector<BellRing> taken;     // rendering side only
    int framesLeft = 0;              // rendering side only
    int phase = 0;                   // samples into the tone; rendering side only
};

struct SoundCards final : SoundMixer {
    explicit SoundCards(Machine& m) : machine(m) {}
    ~SoundCards() override;
    SoundCards(const SoundCards&) = delete;
    SoundCards& operator=(const SoundCards&) = delete;

    // A capture renders up to the machine's clock before a change.
    void catchUp() override;
    // A stream's listener hears of each change after it is queued.
    void queued() override;

    Machine& machine;
    SoundOutput output = SoundOutput::nowhere;
    bool adlibFitted = false;
    bool mpu401Fitted = false;
    bool soundBlasterFitted = false;
    PcSpeaker speaker;
    Opl3 opl3;
    GamePort gamePort;
    Mpu401 mpu401;
    DmaController dma;
    SoundBlaster soundBlaster;
    BellVoice bell;
    std::vector<int16_t> capturedLeft, capturedRight;   // the capture so far, from the session's start
};

// Called when the session builds its machine: fits the cards that the
// settings name, registers their ports, gives the console its bell, and
// names a Sound Blaster in the environment DOS hands its first program
// (BLASTER).
void fitSoundCards(Machine& m);

enum class SoundSide : uint8_t { left, right };

// One side of a headless session's sound up to the clock now, from its
// start; empty without a capture. Every voice but the OPL3's panned ones
// is the same on both.
const std::vector<int16_t>& capturedSound(Machine& m, SoundSide side = SoundSide::left);
// Brings the capture up to the clock now and writes it as a 16-bit PCM
// stereo WAV file. False when there is no capture or the file cannot be
// written.
bool writeSoundCapture(Machine& m, const std::string& path);

// The window's audio: the mix of the real-time machine's cards and bell,
// `frames` stereo frames (left, right) at `rate`; silence when there is
// none. Called on the audio thread.
void mixSoundCards(int16_t* samples, int frames, int rate);

// Called on the program's thread after each sound change is queued for
// the window's audio, so that an audio device let go while all was silent
// is taken again at the first sound. One listener; null takes it away.
void setSoundListener(void (*listener)(void* user), void* user);

// The cards of a machine mixed into `frames` stereo frames (left, right
// interleaved) at `rate`. Rendering side.
void renderSoundCards(SoundCards& cards, int16_t* samples, int frames, int rate);
