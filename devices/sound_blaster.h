// The Sound Blaster's digital sound: the DSP at base+6h..Fh (reset, read
// data, command and data, status and the interrupt acknowledges), its
// mixer at base+4h/5h, and the digital voice they play, fed from memory
// through the DMA controller. The models are the Sound Blaster 2.0 (DSP
// 2.01), the Pro 2 (3.02) and the 16 (4.05); the FM ports of the card are
// not this file's.
//
// The port side (the program's thread) takes the samples from DMA at the
// DSP's rate as the machine's clock moves, raises the card's interrupt at
// each block's end, and hands the samples on, each run stamped with the
// clock at which it started, to the rendering side (the window's audio
// thread, or the program's own for a capture), which plays them at the
// mix's rate. The same samples are taken at the same clocks whichever
// side renders them.
//
// Depends on the port bus, the interrupt controller and the DMA
// controller. Allocates the samples in flight between the two sides.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devices/sound_queue.h"

struct Machine;
struct DmaController;
enum class SoundBlasterModel : uint8_t;

// One frame of the digital voice as the DAC gives it, 16-bit signed.
struct StereoFrame {
    int16_t left = 0;
    int16_t right = 0;
};

// What the rendering side is told, in order, each at its clock.
struct DigitalChange {
    enum Kind : uint8_t {
        run,     // frames from firstFrame on play at rate from clock on
        stop,    // the run ends after the frames sent before this
        level,   // the direct DAC holds this level from clock on (direct output, no run)
        gain,    // the mixer's and the speaker's gain on each side from clock on
    } kind;
    uint64_t clock = 0;
    uint32_t rate = 0;           // run: frames a second
    uint64_t firstFrame = 0;     // run: the number of its first frame among all sent; stop: past its last
    int16_t levelValue = 0;      // level
    float leftGain = 0, rightGain = 0;   // gain
};

// The hand-over between the two sides: frames and changes, under one small
// lock, taken whole by the renderer. Past a capacity (nobody renders) the
// newest are dropped.
struct DigitalFeed {
    std::mutex lock;
    std::vector<StereoFrame> frames;
    std::vector<DigitalChange> changes;
    uint64_t framesSent = 0;     // all frames ever sent: the number of the next one
    SoundMixer* mixer = nullptr; // null: nobody hears; nothing is sent
};

// The rendering side's voice: the frames it holds and the run it plays.
struct DigitalVoice {
    bool timed = false;          // a capture: changes land on the frame of their clock
    std::vector<StereoFrame> frames;   // frames from frameBase on
    std::vector<DigitalChange> pending;  // changes not yet reached, oldest first
    std::vector<StereoFrame> takenFrames;   // scratch for the hand-over
    std::vector<DigitalChange> takenChanges;
    uint64_t frameBase = 0;      // the number of frames[0]
    uint64_t rendered = 0;       // output frames rendered so far at renderRate
    int renderRate = 0;
    // The clock at the anchor's output frame: a capture's is the session's
    // start; a stream takes one when a run starts from silence.
    bool anchored = false;
    uint64_t anchorClock = 0;
    double anchorFrame = 0;
    // The run playing.
    bool playing = false;
    bool runStopped = false;     // its last frame is in
    uint64_t runEndFrame = 0;    // when stopped: the number past its last frame
    uint32_t runRate = 0;
    uint64_t runFirst = 0;
    double runStart = 0;         // output frame where the run's first DSP frame starts
    int16_t level = 0;
    float leftGain = 1, rightGain = 1;
    int32_t lastOut = 0;         // held through a stream's late frames
};

// The DSP's command in progress: the command byte and the data bytes it
// still takes.
struct DspCommand {
    uint8_t code = 0;
    uint8_t needed = 0;          // data bytes still to come; 0: the next byte is a command
    uint8_t got = 0;
    std::array<uint8_t, 3> data{};
};

// A DMA transfer of the DSP, 8- or 16-bit, as its command set it up.
struct DspTransfer {
    bool active = false;
    bool paused = false;
    bool sixteenBit = false;     // 16-bit samples (SB16's Bxh commands)
    bool stereo = false;
    bool signedData = false;
    bool autoInit = false;
    bool exitAfterBlock = false; // D9h/DAh: the block playing is the last
    bool input = false;          // recording: silence goes to memory
    bool silent = false;         // 80h: a block of silence, no DMA
    bool waiting = false;        // the DMA channel gave less than asked: the DSP waits for it
    uint32_t blockUnits = 1;     // bytes or words a block, as the command's length said
    uint32_t unitsLeft = 1;      // of the block playing
    uint32_t rate = 22050;       // frames a second
    uint64_t startClock = 0;     // clock the pace counts from
    uint64_t framesDone = 0;     // taken since startClock
};

struct SoundBlaster {
    SoundBlasterModel model{};
    uint16_t base = 0x220;
    int irq = 5;
    int lowDma = 1;
    int highDma = 5;

    // The DSP.
    bool resetHigh = false;      // base+6h: 1 written, 0 not yet
    std::vector<uint8_t> output; // bytes for base+Ah, oldest first
    uint8_t lastRead = 0xFF;     // what base+Ah reads with nothing waiting
    DspCommand command;
    uint8_t testRegister = 0;    // E4h/E8h
    uint8_t timeConstant = 0xD2; // 40h
    uint32_t outputRate = 0;     // 41h/42h; 0: from the time constant
    uint32_t blockSize = 0x7FF;  // 48h: units less one
    bool speakerOn = false;      // D1h/D3h
    bool irq8Pending = false;    // mixer 82h bit 0: acknowledged at base+Eh
    bool irq16Pending = false;   // mixer 82h bit 1: acknowledged at base+Fh
    DspTransfer transfer;
    std::vector<uint8_t> scratch;   // DMA bytes on their way to frames

    // The mixer.
    uint8_t mixerIndex = 0;
    std::array<uint8_t, 256> mixer{};

    DigitalFeed feed;
    DigitalVoice voice;          // rendering side only
};

// The DSP's version for a model: 2.01, 3.02 or 4.05, major in the high byte.
uint16_t dspVersion(SoundBlasterModel model);
// The BLASTER variable's value for the card as fitted: "A220 I5 D1 H5 T6".
std::string blasterVariable(const SoundBlaster& card);

// Registers the card's ports; called when the session fits the cards and
// the settings name a Sound Blaster.
void initSoundBlaster(Machine& m, SoundBlaster& card, DmaController& dma);
// Brings the transfer up to the clock: the frames due are taken from DMA
// and sent, the interrupts of the blocks that ended raised. Program's thread.
void updateSoundBlaster(Machine& m, SoundBlaster& card);
// The clock of the next block's end, ~0 when nothing plays.
uint64_t soundBlasterNextEvent(const SoundBlaster& card);
// Adds `frames` samples at `rate` Hz of the digital voice to mix, both
// sides summed. Rendering side.
void renderSoundBlaster(SoundBlaster& card, int32_t* mix, int frames, int rate);
