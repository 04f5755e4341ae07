// The EGA's and VGA's planar side: the sequencer (3C4h/3C5h), the
// graphics controller (3CEh/3CFh) with its four latches, the CRTC
// (3D4h/3D5h, 3B4h/3B5h on a monochrome VGA) and the miscellaneous output
// register (3C2h, read at 3CCh), over the 256 KiB of video memory the
// machine owns beside its plain A000h window. Guest reads and writes of
// A000:0000..FFFF come here while a planar mode (0Dh..12h) or an
// unchained mode 13h (mode X) is set; the x86 core maps that window so.
// Also the registers each mode set loads, and how the CRTC lays the
// picture out of memory, for the frame builder.
//
// Depends on the machine and the port bus. The planes are taken when the
// machine is built (Machine::vga.planes); nothing else is allocated.
#pragma once

#include <cstdint>

struct Machine;

namespace planarMode {
constexpr uint8_t colour320 = 0x0D;   // 320 x 200, 16 colours
constexpr uint8_t colour640 = 0x0E;   // 640 x 200, 16 colours
constexpr uint8_t mono350 = 0x0F;     // 640 x 350, monochrome (planes 0 and 2)
constexpr uint8_t colour350 = 0x10;   // 640 x 350, 16 colours
constexpr uint8_t mono480 = 0x11;     // 640 x 480, 2 colours
constexpr uint8_t colour480 = 0x12;   // 640 x 480, 16 colours
}  // namespace planarMode

// Sequencer registers by index.
namespace sequencerRegister {
constexpr uint8_t clocking = 0x01;     // bit 3 the dot clock halved, bit 5 the screen off
constexpr uint8_t mapMask = 0x02;      // bits 3-0 the planes a write reaches
constexpr uint8_t memoryMode = 0x04;   // bit 3 chain 4, bit 2 odd/even off, bit 1 256 KiB
constexpr uint8_t chain4 = 0x08;
constexpr uint8_t oddEvenOff = 0x04;
}  // namespace sequencerRegister

// Graphics controller registers by index.
namespace graphicsRegister {
constexpr uint8_t setReset = 0x00;
constexpr uint8_t enableSetReset = 0x01;
constexpr uint8_t colourCompare = 0x02;
constexpr uint8_t rotateFunction = 0x03;   // bits 2-0 the rotation, bits 4-3 0 copy, 1 AND, 2 OR, 3 XOR
constexpr uint8_t readMap = 0x04;
constexpr uint8_t mode = 0x05;             // bits 1-0 the write mode, bit 3 read mode 1, bit 6 256 colours
constexpr uint8_t miscellaneous = 0x06;
constexpr uint8_t colourDontCare = 0x07;
constexpr uint8_t bitMask = 0x08;
}  // namespace graphicsRegister

// CRTC registers by index.
namespace crtcRegister {
constexpr uint8_t horizontalDisplayEnd = 0x01;   // characters shown a line, less one
constexpr uint8_t overflow = 0x07;               // bit 1 display end bit 8, bit 6 its bit 9
constexpr uint8_t maxScanLine = 0x09;            // bits 4-0 scan lines a row less one, bit 7 each line twice
constexpr uint8_t startHigh = 0x0C;
constexpr uint8_t startLow = 0x0D;
constexpr uint8_t verticalRetraceEnd = 0x11;     // bit 7 protects registers 00h..07h
constexpr uint8_t verticalDisplayEnd = 0x12;     // lines shown less one, bits 7-0
constexpr uint8_t offset = 0x13;                 // half the step from line to line, in addresses
constexpr uint8_t underline = 0x14;              // bit 6 doubleword addressing
constexpr uint8_t modeControl = 0x17;            // bit 6 byte (else word) addressing, bit 5 the word wrap bit
}  // namespace crtcRegister

bool isPlanarMode(uint8_t mode);
// Whether the adapter fitted has the mode: an EGA 0Dh..10h, a VGA all.
bool planarModeFitted(const Machine& m, uint8_t mode);

// Registers the ports; called when the machine is built (EGA and VGA).
void initVgaPlanar(Machine& m);

// Called by every mode set: the sequencer, graphics controller, CRTC and
// miscellaneous output as the BIOS's table has them for the mode, the
// latches cleared, the planes cleared unless kept, and the A000h window
// switched to the controller when the mode needs it.
void vgaSetModeRegisters(Machine& m, uint8_t mode, bool keepMemory);

// A CPU read or write at A000:offset through the graphics controller.
// Called by the x86 core for the guest's accesses while
// Machine::vga.planarWindow is set, and by native code in those modes.
uint8_t vgaMemoryRead(Machine& m, uint16_t offset);
void vgaMemoryWrite(Machine& m, uint16_t offset, uint8_t value);

// How the CRTC scans the picture out of the planes now: the picture's
// size, where its first line starts, the step from line to line, how a
// character clock's count becomes a memory address, and the pixels one
// address gives. The frame builder walks it; it describes any mode the
// registers set, not a table of known ones.
struct ScanLayout {
    int width = 0, height = 0;    // the picture's pixels
    uint32_t start = 0;           // the CRTC's start address, in character clocks
    uint32_t lineStep = 0;        // character clocks from one line's start to the next's
    uint8_t addressShift = 0;     // 0 byte, 1 word, 2 doubleword addressing
    bool wordWrapBit15 = false;   // word addressing: bit 15 (else 13) of the count becomes bit 0
    bool colours256 = false;      // four 8-bit pixels an address (planes 0..3), else eight 4-bit ones
    uint8_t planeEnable = 0x0F;   // the attribute controller's planes shown (16 colours)
    friend bool operator==(const ScanLayout&, const ScanLayout&) = default;
};
ScanLayout vgaScanLayout(const Machine& m);
// The plane address a character clock's count reads.
inline uint32_t scanAddress(const ScanLayout& l, uint32_t count) {
    uint32_t a;
    if (l.addressShift == 2) a = count << 2;
    else if (l.addressShift == 1) a = count << 1 | ((count >> (l.wordWrapBit15 ? 15 : 13)) & 1);
    else a = count;
    return a & 0xFFFF;
}
// True when the picture comes from the planes: a planar mode, or 13h unchained.
bool vgaShowsPlanes(const Machine& m);

// The BIOS's own reach into the planes in the 16-colour modes (pixels,
// glyphs, scrolling): the colour (bits 3-0, one a plane) of the pixel at
// byte address, bit 7-0 left to right; its write, XORed when asked.
uint8_t planarReadPixel(const Machine& m, uint32_t address, int bit);
void planarWritePixel(Machine& m, uint32_t address, int bit, uint8_t colour, bool xored);
// Whole bytes of all four planes: copied, and filled with a colour.
void planarCopy(Machine& m, uint32_t to, uint32_t from, uint32_t bytes);
void planarFill(Machine& m, uint32_t to, uint32_t bytes, uint8_t colour);
// Sets the CRTC's start address (a page shown).
void vgaSetStartAddress(Machine& m, uint16_t address);
