// The VGA's registers as programs reach them without the BIOS: the input
// status register (3DAh, 3BAh on a monochrome adapter) following a 70 Hz
// frame clock of 449 lines, the DAC (3C6h..3C9h) over VideoState::dac, and
// the attribute controller (3C0h/3C1h); an EGA has no DAC, a CGA only the
// status. State in Machine::vga and Machine::video; allocates nothing.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// The frame clock: 70 frames a second of 449 lines, 400 of them shown;
// each shown line has its picture for 640 of 800 dot clocks.
constexpr uint32_t kVgaFramesPerSecond = 70;
constexpr uint32_t kVgaLinesPerFrame = 449;
constexpr uint32_t kVgaShownLines = 400;
constexpr uint32_t kVgaRetraceFirstLine = 412;   // the vertical retrace pulse: two lines
constexpr uint32_t kVgaRetraceLines = 2;

// Input status register 1 bits.
namespace vgaStatus {
constexpr uint8_t displayOff = 0x01;        // no picture on this dot: horizontal or vertical blanking
constexpr uint8_t verticalRetrace = 0x08;
}  // namespace vgaStatus

// Registers the VGA's ports; called when the machine is built.
void initVgaPorts(Machine& m);
// The attribute controller as a mode set leaves it: the palette of the
// text modes, or the identity one of mode 13h, and the picture on.
void resetAttributeController(Machine& m, uint8_t mode);

// The attribute controller's registers by index, as 3C0h/3C1h reach them
// and the BIOS's palette services do: 00h..0Fh the palette (six bits),
// 10h mode control (bit 3 blinking), 11h overscan, 12h plane enable,
// 13h panning, 14h colour select. Other indices are no register.
namespace attributeRegister {
constexpr uint8_t modeControl = 0x10;
constexpr uint8_t overscan = 0x11;
constexpr uint8_t colourSelect = 0x14;
constexpr uint8_t modeControlBlink = 0x08;
constexpr uint8_t modeControlPaletteBits = 0x80;   // colour select bits 0-3 make the palette's top
}  // namespace attributeRegister
void vgaWriteAttribute(Machine& m, uint8_t index, uint8_t value);
uint8_t vgaReadAttribute(const Machine& m, uint8_t index);

// What 3DAh reads at this clock.
uint8_t vgaStatusAt(uint64_t clock);
// The first clock after `clock` at which the status reads differently.
uint64_t vgaNextStatusChange(uint64_t clock);
// The first clock after `clock` at which a vertical retrace begins or ends.
uint64_t vgaNextRetraceEdge(uint64_t clock);
// True when a program read 3DAh within the last few frames before `clock`:
// it is timing itself by the frame clock.
bool vgaStatusWatched(const Machine& m, uint64_t clock);
