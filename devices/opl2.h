// The AdLib card: a Yamaha OPL2 at 388h (address and status) and 389h
// (data). The port side keeps what a program can see of the chip, the
// address latch and the two timers with their status bits; every register
// write also goes to an emulated chip that makes the sound. Depends on the
// port bus and the change queue to the mix; the emulator stays inside
// opl2.cpp.
// Allocates the emulated chip at the first sound it has to make.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/sound_queue.h"

struct Machine;

// One of the chip's two timers: counts up from its preset in steps of
// 80 us (timer 1) or 320 us (timer 2) and flags each overflow.
struct OplTimer {
    uint8_t preset = 0;          // registers 02h and 03h
    bool running = false;        // register 04h bits 0 and 1
    bool masked = false;         // register 04h bits 6 and 5: an overflow sets no flag
    bool expired = false;        // status bits 6 and 5
    uint64_t nextOverflow = 0;   // card clock of the next overflow while running
};

struct OplWrite {
    uint8_t reg;
    uint8_t value;
};

struct OplChip;   // the emulated chip on the rendering side, opl2.cpp only

struct Opl2 {
    Opl2();
    ~Opl2();
    Opl2(const Opl2&) = delete;
    Opl2& operator=(const Opl2&) = delete;

    uint8_t address = 0;         // the register that 389h writes
    OplTimer timer1, timer2;
    uint64_t cardClock = 0;      // the card's own time, in timer clocks (see opl2.cpp)
    SoundQueue<OplWrite> queue;
    std::unique_ptr<OplChip> chip;   // rendering side only
};

// Registers 388h and 389h for this card; called when the session fits the
// cards and the settings have an AdLib.
void initOpl2(Machine& m, Opl2& card);
// Adds `frames` samples at `rate` Hz of the chip's sound to mix. Rendering side.
void renderOpl2(Opl2& card, int32_t* mix, int frames, int rate);
