// The FM chip: a Yamaha OPL3 at 388h-38Bh (the first register set at
// 388h/389h, the second at 38Ah/38Bh), or the AdLib card's OPL2 at
// 388h/389h alone; a Sound Blaster shows the same chip again at its base
// (base+0..3, base+8/9). The port side keeps what a program can see of the
// chip, the address latch and the two timers with their status bits; every
// register write also goes to an emulated chip that makes the sound, in
// stereo. Depends on the port bus and the change queue to the mix; the
// emulator stays inside opl3.cpp.
// Allocates the emulated chip at the first sound it has to make.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/sound_queue.h"
#include "platform/machine.h"

// One of the chip's two timers: counts up from its preset in steps of
// 80 us (timer 1) or 320 us (timer 2) and flags each overflow.
struct OplTimer {
    uint8_t preset = 0;          // registers 02h and 03h
    bool running = false;        // register 04h bits 0 and 1
    bool masked = false;         // register 04h bits 6 and 5: an overflow sets no flag
    bool expired = false;        // status bits 6 and 5
    uint64_t nextOverflow = 0;   // card clock of the next overflow while running
};

// What the rendering side is told: a register write, or new output gains.
struct OplChange {
    static constexpr uint16_t VOLUME = 0xFFFF;   // reg of a gain change
    uint16_t reg;                // 000h-0FFh the first set, 100h-1FFh the second; VOLUME
    uint8_t value;
    float left, right;           // VOLUME: the gains, 0 silent .. 1 as the chip makes it
};

struct OplChip;   // the emulated chip on the rendering side, opl3.cpp only

struct Opl3 {
    Opl3();
    ~Opl3();
    Opl3(const Opl3&) = delete;
    Opl3& operator=(const Opl3&) = delete;

    OplChipKind kind = OplChipKind::opl3;
    uint16_t address = 0;        // the register the next data write sets; bit 8 the second set
    OplTimer timer1, timer2;
    uint64_t cardClock = 0;      // the card's own time, in timer clocks (see opl3.cpp)
    SoundQueue<OplChange> queue;
    std::unique_ptr<OplChip> chip;   // rendering side only
};

// Registers the chip's ports at 388h (388h-38Bh for an OPL3, 388h/389h for
// an OPL2); called when the session fits the cards and the settings have
// the FM chip.
void initOpl3(Machine& m, Opl3& card, OplChipKind kind);
// Shows the same chip at a Sound Blaster's base: base+0/1 the first set,
// base+2/3 the second, base+8/9 the first again (an OPL2: base+8/9 alone).
// Called by the session's fitting after initOpl3, with the card's base.
void attachOplToSoundBlaster(Machine& m, uint16_t base);
// Scales the chip's output in the mix from the machine's clock now, each
// channel on its own: the Sound Blaster mixer's FM volume. 1 is the chip's
// own level (the default).
void setOplVolume(Opl3& card, float left, float right);
// Adds `frames` samples at `rate` Hz of the chip's sound to the two
// channels of the mix. Rendering side.
void renderOpl3(Opl3& card, int32_t* left, int32_t* right, int frames, int rate);
