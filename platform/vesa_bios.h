// The SVGA's BIOS extensions (INT 10h AX=4Fxxh, versions 1.2 and 2.0):
// the controller's and each mode's information blocks, the extended mode
// sets, the bank window at A000h and its far-call entry, the logical scan
// line, the display start and the DAC's width and colours; and how the
// picture of an extended mode lies in the adapter's memory, for the frame
// builder, and its size, for the mouse driver.
//
// Depends on the machine, the standard mode sets (pc_firmware) and the
// planar side (vga_planar) for the 16-colour 800 x 600 mode. The adapter's
// memory is taken when an SVGA machine is built (SvgaState::memory);
// nothing else is allocated.
#pragma once

#include <cstdint>

struct CpuRegisters;
struct Machine;

// Where the linear frame buffer is, for programs in flat or protected
// mode: high above any memory the machine has, so it meets none.
constexpr uint32_t kLinearFrameBuffer = 0xE0000000;

// The extended modes by their numbers.
namespace vesaMode {
constexpr uint16_t packed640x400 = 0x100;
constexpr uint16_t packed640x480 = 0x101;
constexpr uint16_t planar800x600 = 0x102;
constexpr uint16_t packed800x600 = 0x103;
constexpr uint16_t packed1024x768 = 0x105;
constexpr uint16_t direct15At640 = 0x110;
constexpr uint16_t direct16At640 = 0x111;
constexpr uint16_t direct15At800 = 0x113;
constexpr uint16_t direct16At800 = 0x114;
constexpr uint16_t direct15At1024 = 0x116;
constexpr uint16_t direct16At1024 = 0x117;
}  // namespace vesaMode

// Takes the adapter's memory and writes the extensions' tables into the
// video ROM; called when an SVGA machine is built.
void initVesaBios(Machine& m);

// INT 10h AH=4Fh. On an adapter without the extensions the call is left
// unanswered (AL stays as it was), as on a plain VGA.
void vesaInterrupt(CpuRegisters& r);

// Called by every standard mode set: the extended mode, its bank window
// and display start are given up.
void vesaLeaveMode(Machine& m);

// The picture of an extended packed-pixel or direct-colour mode in the
// adapter's memory; width 0 in any other mode (the 16-colour 800 x 600
// is the planes', as the CRTC lays it out).
struct SvgaLayout {
    int width = 0, height = 0;        // the picture's pixels
    uint8_t bytesPerPixel = 0;        // 1 the DAC's index, 2 a direct colour
    uint8_t greenBits = 0;            // direct colour: 5 (5:5:5) or 6 (5:6:5)
    uint32_t start = 0;               // the first pixel shown, bytes into the memory
    uint32_t lineBytes = 0;           // from one line's start to the next's
    friend bool operator==(const SvgaLayout&, const SvgaLayout&) = default;
};
SvgaLayout svgaLayout(const Machine& m);

// The extended mode's resolution, for what follows the screen in pixels
// (the mouse's ranges); {0, 0} in a standard mode.
struct ModeSize {
    int width = 0, height = 0;
};
ModeSize vesaModeSize(const Machine& m);

// Whether A000:0000..FFFF shows a bank of the adapter's memory now, and
// which: the x86 core maps the window there (kSvgaBankBytes from
// bank * kSvgaBankBytes).
bool vesaBankWindowShown(const Machine& m);
