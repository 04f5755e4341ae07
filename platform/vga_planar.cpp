// The planar side of the EGA and VGA: the sequencer, the graphics
// controller with its latches, the CRTC and the miscellaneous output, the
// registers of each mode set, and the CPU's reads and writes through the
// controller. Allocates the planes once, when the machine is built.
#include "platform/vga_planar.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_MISC_WRITE = 0x3C2;
constexpr uint16_t PORT_MISC_READ = 0x3CC;
constexpr uint16_t PORT_SEQUENCER_INDEX = 0x3C4;
constexpr uint16_t PORT_SEQUENCER_DATA = 0x3C5;
constexpr uint16_t PORT_GRAPHICS_INDEX = 0x3CE;
constexpr uint16_t PORT_GRAPHICS_DATA = 0x3CF;
constexpr uint16_t PORT_CRTC_INDEX_COLOUR = 0x3D4;
constexpr uint16_t PORT_CRTC_INDEX_MONO = 0x3B4;

constexpr uint8_t CRTC_PROTECT = 0x80;              // in register 11h
constexpr uint8_t CRTC_LAST_PROTECTED = 0x07;
constexpr uint8_t OVERFLOW_LINE_COMPARE_BIT = 0x10; // register 07h's one bit the protection leaves writable
constexpr uint8_t GRAPHICS_READ_MODE_1 = 0x08;
constexpr uint8_t GRAPHICS_256_COLOURS = 0x40;
constexpr uint8_t UNDERLINE_DOUBLEWORD = 0x40;
constexpr uint8_t MODE_CONTROL_BYTE = 0x40;
constexpr uint8_t MODE_CONTROL_WRAP_BIT_15 = 0x20;
constexpr uint8_t MAX_SCAN_DOUBLE = 0x80;
constexpr uint8_t MAX_SCAN_LINES = 0x1F;
constexpr uint8_t ATTRIBUTE_8_BIT = 0x40;           // attribute mode control bit 6
constexpr uint8_t ATTRIBUTE_PLANE_ENABLE = 0x12 - 0x10;
constexpr uint8_t MODE_13H = 0x13;

// A nibble's bits as whole bytes: bit n set makes byte n FFh. A register
// that holds a bit a plane (set/reset, map mask, colour compare) so acts
// on all four planes of a memory word at once.
constexpr std::array<uint32_t, 16> NIBBLE = [] {
    std::array<uint32_t, 16> t{};
    for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 4; ++p)
            if (i & (1 << p)) t[i] |= 0xFFu << (8 * p);
    return t;
}();

constexpr uint32_t spread(uint8_t b) { return b * 0x01010101u; }

// The registers each mode set loads, as the VGA BIOS's parameter table
// gives them: sequencer 01h..04h, CRTC 00h..18h, graphics 00h..08h and the
// miscellaneous output.
struct ModeRegisters {
    uint8_t mode;
    uint8_t misc;
    std::array<uint8_t, 4> sequencer;
    std::array<uint8_t, kVgaCrtcRegisters> crtc;
    std::array<uint8_t, kVgaGraphicsRegisters> graphics;
};

constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_200 = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_200_NARROW = {
    0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_350 = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};
constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_480 = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_256 = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, kVgaCrtcRegisters> CRTC_TEXT = {
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, kVgaGraphicsRegisters> GRAPHICS_16 = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                                    0x00, 0x05, 0x0F, 0xFF};
constexpr std::array<uint8_t, kVgaGraphicsRegisters> GRAPHICS_MONO = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                                      0x00, 0x05, 0x05, 0xFF};
constexpr std::array<uint8_t, kVgaGraphicsRegisters> GRAPHICS_256 = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                                     0x40, 0x05, 0x0F, 0xFF};
constexpr std::array<uint8_t, kVgaGraphicsRegisters> GRAPHICS_TEXT = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                                      0x10, 0x0E, 0x00, 0xFF};

constexpr ModeRegisters MODE_TABLE[] = {
    {planarMode::colour320, 0x63, {0x09, 0x0F, 0x00, 0x06}, CRTC_200_NARROW, GRAPHICS_16},
    {planarMode::colour640, 0x63, {0x01, 0x0F, 0x00, 0x06}, CRTC_200, GRAPHICS_16},
    {planarMode::mono350, 0xA2, {0x01, 0x0F, 0x00, 0x06}, CRTC_350, GRAPHICS_MONO},
    {planarMode::colour350, 0xA3, {0x01, 0x0F, 0x00, 0x06}, CRTC_350, GRAPHICS_16},
    {planarMode::mono480, 0xE3, {0x01, 0x0F, 0x00, 0x06}, CRTC_480, GRAPHICS_16},
    {planarMode::colour480, 0xE3, {0x01, 0x0F, 0x00, 0x06}, CRTC_480, GRAPHICS_16},
    {MODE_13H, 0x63, {0x01, 0x0F, 0x00, 0x0E}, CRTC_256, GRAPHICS_256},
};
// Every other mode (text, the CGA modes) as the text modes leave the registers.
constexpr ModeRegisters TEXT_REGISTERS = {0x03, 0x67, {0x00, 0x03, 0x00, 0x02}, CRTC_TEXT, GRAPHICS_TEXT};

const ModeRegisters& registersOf(uint8_t mode) {
    for (const ModeRegisters& r : MODE_TABLE)
        if (r.mode == mode) return r;
    return TEXT_REGISTERS;
}

uint8_t* linearWindow(Machine& m) { return m.at(kVgaSegment, 0); }

// Chained, mode 13h's byte a is plane a & 3's byte at a & ~3: what a
// program finds in the planes when it unchains, and what it left there
// when it chains again. The chained picture lives in plain memory, so
// the bytes move between the two as chain 4 goes off and on.
void chainedToPlanes(Machine& m) {
    const uint8_t* from = linearWindow(m);
    auto& planes = m.vga.planes;
    for (uint32_t a = 0; a < kVgaPlaneBytes; ++a) {
        uint32_t& word = planes[a & ~3u];
        int shift = 8 * (a & 3);
        word = (word & ~(0xFFu << shift)) | uint32_t(from[a]) << shift;
    }
}

void planesToChained(Machine& m) {
    uint8_t* to = linearWindow(m);
    const auto& planes = m.vga.planes;
    for (uint32_t a = 0; a < kVgaPlaneBytes; ++a) to[a] = uint8_t(planes[a & ~3u] >> (8 * (a & 3)));
}

bool chained(const VgaRegisters& v) { return v.sequencer[sequencerRegister::memoryMode] & sequencerRegister::chain4; }

// The window goes through the controller in the planar modes, and in
// 13h once it is unchained; chained 13h keeps plain memory, at full speed.
void followWindow(Machine& m) {
    uint8_t mode = m.video.mode;
    m.vga.planarWindow = isPlanarMode(mode) || (mode == MODE_13H && !chained(m.vga));
}

// 3C2h (write), miscellaneous output: bit 0 the CRTC at 3Dxh (else 3Bxh),
// bits 3-2 the dot clock, bits 7-6 the sync polarities (the line count).
// Kept and read back at 3CCh; the picture's size comes from the CRTC.
void writeMisc(uint16_t, uint8_t value) { machine().vga.miscOutput = value; }
uint8_t readMisc(uint16_t) { return machine().vga.miscOutput; }

// 3C4h (read/write) the sequencer's index; 3C5h its register:
//   01h clocking mode: bit 0 8-dot characters, bit 3 the dot clock halved, bit 5 the screen off
//   02h map mask: bits 3-0 the planes a CPU write reaches
//   03h character map select
//   04h memory mode: bit 1 256 KiB, bit 2 odd/even off, bit 3 chain 4
void writeSequencerIndex(uint16_t, uint8_t value) { machine().vga.sequencerIndex = value; }
uint8_t readSequencerIndex(uint16_t) { return machine().vga.sequencerIndex; }

void writeSequencerData(uint16_t, uint8_t value) {
    Machine& m = machine();
    VgaRegisters& v = m.vga;
    uint8_t index = v.sequencerIndex & 0x07;
    if (index >= kVgaSequencerRegisters) return;
    bool wasChained = chained(v);
    v.sequencer[index] = value;
    if (index == sequencerRegister::memoryMode && m.video.mode == MODE_13H && wasChained != chained(v)) {
        if (wasChained) chainedToPlanes(m);
        else planesToChained(m);
    }
    followWindow(m);
    ++m.video.changeCount;
}

uint8_t readSequencerData(uint16_t) {
    VgaRegisters& v = machine().vga;
    uint8_t index = v.sequencerIndex & 0x07;
    return index < kVgaSequencerRegisters ? v.sequencer[index] : 0xFF;
}

// 3CEh (read/write) the graphics controller's index; 3CFh its register:
//   00h set/reset, 01h enable set/reset, 02h colour compare: a bit a plane
//   03h data rotate: bits 2-0 the count, bits 4-3 the function (copy, AND, OR, XOR with the latches)
//   04h read map select: bits 1-0 the plane read mode 0 reads
//   05h mode: bits 1-0 the write mode, bit 3 read mode 1, bit 4 odd/even, bit 6 256 colours
//   06h miscellaneous: bit 0 graphics, bits 3-2 the memory map
//   07h colour don't care: the planes read mode 1 compares
//   08h bit mask: the bits a write takes from the ALU, the rest from the latches
void writeGraphicsIndex(uint16_t, uint8_t value) { machine().vga.graphicsIndex = value; }
uint8_t readGraphicsIndex(uint16_t) { return machine().vga.graphicsIndex; }

void writeGraphicsData(uint16_t, uint8_t value) {
    VgaRegisters& v = machine().vga;
    uint8_t index = v.graphicsIndex & 0x0F;
    if (index < kVgaGraphicsRegisters) v.graphics[index] = value;
}

uint8_t readGraphicsData(uint16_t) {
    VgaRegisters& v = machine().vga;
    uint8_t index = v.graphicsIndex & 0x0F;
    return index < kVgaGraphicsRegisters ? v.graphics[index] : 0xFF;
}

// 3D4h (read/write) the CRTC's index; 3D5h its register (3B4h/3B5h on a
// monochrome adapter). Those the picture's layout follows:
//   01h horizontal display end, 07h overflow, 09h maximum scan line,
//   0Ch/0Dh start address, 12h vertical display end, 13h offset,
//   14h underline (bit 6 doubleword), 17h mode control (bit 6 byte mode)
// Bit 7 of 11h protects 00h..07h, all but 07h's line compare bit, as
// the mode set leaves it; tweaking programs clear it first.
void writeCrtcIndex(uint16_t, uint8_t value) { machine().vga.crtcIndex = value; }
uint8_t readCrtcIndex(uint16_t) { return machine().vga.crtcIndex; }

void writeCrtcData(uint16_t, uint8_t value) {
    Machine& m = machine();
    VgaRegisters& v = m.vga;
    uint8_t index = v.crtcIndex & 0x1F;
    if (index >= kVgaCrtcRegisters) return;
    if (index <= CRTC_LAST_PROTECTED && (v.crtc[crtcRegister::verticalRetraceEnd] & CRTC_PROTECT)) {
        if (index != crtcRegister::overflow) return;
        value = uint8_t((v.crtc[index] & ~OVERFLOW_LINE_COMPARE_BIT) | (value & OVERFLOW_LINE_COMPARE_BIT));
    }
    v.crtc[index] = value;
    ++m.video.changeCount;
}

uint8_t readCrtcData(uint16_t) {
    VgaRegisters& v = machine().vga;
    uint8_t index = v.crtcIndex & 0x1F;
    return index < kVgaCrtcRegisters ? v.crtc[index] : 0xFF;
}

// Where a CPU access lands: the plane word, and with chain 4 or odd/even
// the one plane its low address bits pick.
struct Landing {
    uint32_t address;
    uint8_t planes;      // the planes a write may reach, before the map mask
    int readPlane;       // -1: the read map select's
};

Landing landingOf(const VgaRegisters& v, uint16_t offset) {
    uint8_t memoryMode = v.sequencer[sequencerRegister::memoryMode];
    if (memoryMode & sequencerRegister::chain4) return {uint32_t(offset & ~3u), uint8_t(1 << (offset & 3)), offset & 3};
    if (!(memoryMode & sequencerRegister::oddEvenOff)) {
        int plane = (v.graphics[graphicsRegister::readMap] & 2) | (offset & 1);
        return {uint32_t(offset & ~1u), uint8_t((offset & 1) ? 0x0A : 0x05), plane};
    }
    return {offset, 0x0F, -1};
}

uint8_t rotateRight(uint8_t b, int n) { return uint8_t((b >> n) | (b << ((8 - n) & 7))); }

}  // namespace

bool isPlanarMode(uint8_t mode) { return mode >= planarMode::colour320 && mode <= planarMode::colour480; }

bool planarModeFitted(const Machine& m, uint8_t mode) {
    switch (m.settings.video) {
    case VideoAdapter::cga: return false;
    case VideoAdapter::ega: return mode >= planarMode::colour320 && mode <= planarMode::colour350;
    default: return isPlanarMode(mode);
    }
}

void initVgaPlanar(Machine& m) {
    m.vga.planes.assign(kVgaPlaneBytes, 0);
    uint16_t crtcIndex = m.settings.video == VideoAdapter::vgaMono ? PORT_CRTC_INDEX_MONO : PORT_CRTC_INDEX_COLOUR;
    registerPort(m, PORT_MISC_WRITE, nullptr, writeMisc);
    registerPort(m, PORT_MISC_READ, readMisc, nullptr);
    registerPort(m, PORT_SEQUENCER_INDEX, readSequencerIndex, writeSequencerIndex);
    registerPort(m, PORT_SEQUENCER_DATA, readSequencerData, writeSequencerData);
    registerPort(m, PORT_GRAPHICS_INDEX, readGraphicsIndex, writeGraphicsIndex);
    registerPort(m, PORT_GRAPHICS_DATA, readGraphicsData, writeGraphicsData);
    registerPort(m, crtcIndex, readCrtcIndex, writeCrtcIndex);
    registerPort(m, uint16_t(crtcIndex + 1), readCrtcData, writeCrtcData);
}

void vgaSetModeRegisters(Machine& m, uint8_t mode, bool keepMemory) {
    VgaRegisters& v = m.vga;
    const ModeRegisters& r = registersOf(mode);
    v.miscOutput = r.misc;
    v.sequencer[0] = 0x03;
    std::copy(r.sequencer.begin(), r.sequencer.end(), v.sequencer.begin() + 1);
    v.crtc = r.crtc;
    v.graphics = r.graphics;
    v.latches = 0;
    if (!keepMemory && (isPlanarMode(mode) || mode == MODE_13H) && !v.planes.empty())
        std::fill(v.planes.begin(), v.planes.end(), 0);
    followWindow(m);
}

uint8_t vgaMemoryRead(Machine& m, uint16_t offset) {
    VgaRegisters& v = m.vga;
    Landing at = landingOf(v, offset);
    v.latches = v.planes[at.address];
    const auto& g = v.graphics;
    if (!(g[graphicsRegister::mode] & GRAPHICS_READ_MODE_1)) {
        int plane = at.readPlane >= 0 ? at.readPlane : g[graphicsRegister::readMap] & 3;
        return uint8_t(v.latches >> (8 * plane));
    }
    // Read mode 1: a bit is set where every plane compared holds the
    // colour compare's bit for it.
    uint32_t differ = (v.latches ^ NIBBLE[g[graphicsRegister::colourCompare] & 0x0F]) &
                      NIBBLE[g[graphicsRegister::colourDontCare] & 0x0F];
    return uint8_t(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

void vgaMemoryWrite(Machine& m, uint16_t offset, uint8_t value) {
    VgaRegisters& v = m.vga;
    const auto& g = v.graphics;
    Landing at = landingOf(v, offset);
    uint32_t latch = v.latches;
    uint32_t data;
    uint8_t bitMask = g[graphicsRegister::bitMask];
    int rotation = g[graphicsRegister::rotateFunction] & 7;
    uint8_t writeMode = g[graphicsRegister::mode] & 3;
    switch (writeMode) {
    case 0: {
        uint32_t enabled = NIBBLE[g[graphicsRegister::enableSetReset] & 0x0F];
        data = (spread(rotateRight(value, rotation)) & ~enabled) | (NIBBLE[g[graphicsRegister::setReset] & 0x0F] & enabled);
        break;
    }
    case 1: data = latch; break;
    case 2: data = NIBBLE[value & 0x0F]; break;
    default:   // 3: the rotated byte masks the bit mask; the colour is set/reset's
        bitMask &= rotateRight(value, rotation);
        data = NIBBLE[g[graphicsRegister::setReset] & 0x0F];
        break;
    }
    if (writeMode != 1) {
        switch ((g[graphicsRegister::rotateFunction] >> 3) & 3) {
        case 1: data &= latch; break;
        case 2: data |= latch; break;
        case 3: data ^= latch; break;
        default: break;
        }
        uint32_t mask = spread(bitMask);
        data = (data & mask) | (latch & ~mask);
    }
    uint32_t planes = NIBBLE[v.sequencer[sequencerRegister::mapMask] & at.planes & 0x0F];
    uint32_t& word = v.planes[at.address];
    word = (word & ~planes) | (data & planes);
}

// The window's state, as the mode set and the sequencer left it, rather
// than the mode number alone: the mode set is what brings the registers.
bool vgaShowsPlanes(const Machine& m) {
    return m.vga.planarWindow && (isPlanarMode(m.video.mode) || m.video.mode == MODE_13H);
}

ScanLayout vgaScanLayout(const Machine& m) {
    const VgaRegisters& v = m.vga;
    const auto& c = v.crtc;
    ScanLayout l;
    l.colours256 = (v.attributeControl[0] & ATTRIBUTE_8_BIT) != 0;
    l.planeEnable = v.attributeControl[ATTRIBUTE_PLANE_ENABLE] & 0x0F;
    l.width = (c[crtcRegister::horizontalDisplayEnd] + 1) * (l.colours256 ? 4 : 8);
    uint8_t overflow = c[crtcRegister::overflow];
    int lines = (c[crtcRegister::verticalDisplayEnd] | (overflow & 0x02) << 7 | (overflow & 0x40) << 3) + 1;
    uint8_t scan = c[crtcRegister::maxScanLine];
    int perRow = ((scan & MAX_SCAN_LINES) + 1) * ((scan & MAX_SCAN_DOUBLE) ? 2 : 1);
    l.height = std::max(1, lines / perRow);
    l.start = uint32_t(c[crtcRegister::startHigh] << 8 | c[crtcRegister::startLow]);
    l.lineStep = uint32_t(c[crtcRegister::offset]) * 2;
    if (c[crtcRegister::underline] & UNDERLINE_DOUBLEWORD) l.addressShift = 2;
    else if (!(c[crtcRegister::modeControl] & MODE_CONTROL_BYTE)) l.addressShift = 1;
    l.wordWrapBit15 = c[crtcRegister::modeControl] & MODE_CONTROL_WRAP_BIT_15;
    return l;
}

uint8_t planarReadPixel(const Machine& m, uint32_t address, int bit) {
    uint32_t word = m.vga.planes[address & 0xFFFF] >> bit;
    return uint8_t((word & 1) | (word >> 7 & 2) | (word >> 14 & 4) | (word >> 21 & 8));
}

void planarWritePixel(Machine& m, uint32_t address, int bit, uint8_t colour, bool xored) {
    uint32_t& word = m.vga.planes[address & 0xFFFF];
    uint32_t bits = spread(uint8_t(1 << bit)) & NIBBLE[colour & 0x0F];
    if (xored) word ^= bits;
    else word = (word & ~spread(uint8_t(1 << bit))) | bits;
}

void planarCopy(Machine& m, uint32_t to, uint32_t from, uint32_t bytes) {
    auto& p = m.vga.planes;
    if (to + bytes > p.size() || from + bytes > p.size()) return;
    std::memmove(&p[to], &p[from], bytes * sizeof(uint32_t));
}

void planarFill(Machine& m, uint32_t to, uint32_t bytes, uint8_t colour) {
    auto& p = m.vga.planes;
    if (to + bytes > p.size()) return;
    std::fill_n(p.begin() + to, bytes, NIBBLE[colour & 0x0F]);
}

void vgaSetStartAddress(Machine& m, uint16_t address) {
    m.vga.crtc[crtcRegister::startHigh] = uint8_t(address >> 8);
    m.vga.crtc[crtcRegister::startLow] = uint8_t(address);
    ++m.video.changeCount;
}
