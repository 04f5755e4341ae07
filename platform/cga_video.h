// The graphics modes as the VGA BIOS runs them besides 13h: the CGA's
// 320 x 200 four-colour modes 04h/05h and 640 x 200 two-colour mode 06h in
// the interleaved buffer at B800h, their palettes through the attribute
// controller, and the CGA's own mode-control (3D8h) and colour-select
// (3D9h) registers as a VGA's CGA emulation takes them. Also the BIOS's
// pixel and character services of every graphics mode (13h included):
// pixels, glyphs of the 8 x 8 font, teletype and scrolling. State in
// Machine::vga and the BIOS data area; allocates nothing.
#pragma once

#include <cstdint>

struct Machine;

namespace cgaMode {
constexpr uint8_t colour320 = 0x04;   // 320 x 200, 4 colours, 2 bits a pixel
constexpr uint8_t grey320 = 0x05;     // the same with the colour burst off
constexpr uint8_t mono640 = 0x06;     // 640 x 200, 2 colours, 1 bit a pixel
}  // namespace cgaMode

// The interleaved buffer: even lines from B800:0000, odd ones from
// B800:2000, 80 bytes a line either way.
constexpr uint16_t kCgaOddBank = 0x2000;
constexpr int kCgaLineBytes = 80;
constexpr uint32_t kCgaBufferBytes = 0x4000;
constexpr int kCgaHeight = 200;

// The CGA mode-control register (3D8h, kept in 40:65h by the BIOS).
namespace cgaControl {
constexpr uint8_t graphics = 0x02;
constexpr uint8_t burstOff = 0x04;    // the grey-burst palette in 320 x 200
constexpr uint8_t dots640 = 0x10;
}  // namespace cgaControl

bool isCgaGraphicsMode(uint8_t mode);
// Any mode that draws pixels: the CGA ones, the planar ones and 13h.
bool isGraphicsMode(uint8_t mode);

// Called by the mode set for 04h..06h before its common part: the buffer
// cleared (unless kept), the 200-line colour table loaded, the BIOS data
// area's columns, page size and character height, the CGA registers.
void cgaSetMode(Machine& m, uint8_t mode, bool keepMemory);
// Called by the mode set for 0Dh..12h before its common part, after the
// text modes' colours are loaded: the 200-line modes' colours instead,
// the data area's columns, page size and character height.
void planarSetMode(Machine& m, uint8_t mode);
// Called by every graphics mode set after its common part: the rows
// (40:84h) and vector 43h at the glyphs of the mode's character height.
void graphicsFinishMode(Machine& m, uint8_t mode);
// Called by the mode set after the attribute controller's reset: the
// palette registers the mode's colour-select byte (40:66h) gives.
void cgaFinishMode(Machine& m, uint8_t mode);
// 40:65h after a mode set of 04h..06h.
uint8_t cgaModeControlFor(uint8_t mode);
// INT 10h AH=0Bh in a CGA graphics mode: BH 0 the background (foreground
// in 640 x 200) and the intensity bit, BH 1 the palette, kept in 40:66h.
void cgaSetPaletteByBios(Machine& m, uint8_t which, uint8_t value);
// True when the 640-dot picture is shown (mode 06h, or 3D8h's bit set).
bool cgaShows640(const Machine& m);
// Registers 3D8h and 3D9h; called when the machine is built.
void initCgaPorts(Machine& m);

// INT 10h AH=0Ch/0Dh in a graphics mode: bit 7 of the colour XORs it
// into the pixel (not in 13h, as the VGA BIOS does). Outside the screen
// nothing is written and 0 read.
void graphicsWritePixel(Machine& m, int x, int y, uint8_t colour);
uint8_t graphicsReadPixel(Machine& m, int x, int y);
// AH=09h/0Ah: count glyphs from the cursor on, in colour (bit 7 XOR), the
// cursor left where it is.
void graphicsWriteChars(Machine& m, uint8_t code, uint8_t colour, uint16_t count);
// AH=0Eh: the glyph at the cursor and the cursor on; CR, LF, backspace
// and bell as in text; past the last line the screen scrolls up a line.
void graphicsTeletype(Machine& m, uint8_t code, uint8_t colour);
// AH=06h/07h: a window of character cells moved up or down by lines
// (0: blanked), the freed lines in colour.
void graphicsScroll(Machine& m, bool up, int lines, uint8_t colour, int top, int left, int bottom, int right);
