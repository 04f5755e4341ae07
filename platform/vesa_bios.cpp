// The SVGA's BIOS extensions over its 2 MiB of memory: the information
// blocks programs read before they choose a mode, the extended mode sets,
// and the services of a mode that is set (the bank in the window at
// A000h, the logical scan line, the display start, the DAC). Their tables
// live in the video ROM beside the fonts, where the mode list and the
// strings the information block points at must outlast the call.
//
// Depends on the machine, the standard mode sets and the planar side; the
// adapter's memory is taken by initVesaBios, nothing else is allocated.
#include "platform/vesa_bios.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/vga_planar.h"

namespace {

constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;

// Where the extensions' tables lie in the video ROM, past the fonts.
namespace vesaRom {
constexpr uint16_t windowFunction = 0x3000;   // 11 bytes of code: the far-call entry of 4F05h
constexpr uint16_t oemString = 0x3010;
constexpr uint16_t vendorName = 0x3040;
constexpr uint16_t productName = 0x3050;
constexpr uint16_t productRevision = 0x3068;
constexpr uint16_t modeList = 0x3080;         // the mode numbers, then FFFFh
}  // namespace vesaRom

constexpr const char OEM_STRING[] = "Z.B. virtual SVGA";
constexpr const char VENDOR_NAME[] = "Z.B.";
constexpr const char PRODUCT_NAME[] = "virtual SVGA";
constexpr const char PRODUCT_REVISION[] = "1.0";
constexpr uint16_t OEM_SOFTWARE_REVISION = 0x0100;

// What AX returns: AL 4Fh, the function is there; AH the outcome.
namespace vbeStatus {
constexpr uint16_t ok = 0x004F;
constexpr uint16_t failed = 0x014F;
constexpr uint16_t notInHardware = 0x024F;   // beyond what the adapter can do (a scan line too long)
constexpr uint16_t notInMode = 0x034F;       // the mode set now has no such thing
}  // namespace vbeStatus

constexpr uint16_t VERSION_1_2 = 0x0102;
constexpr uint16_t VERSION_2_0 = 0x0200;
constexpr uint32_t CAPABILITY_DAC_8_BITS = 0x01;   // the DAC can be switched to 8 bits a colour

// The mode number's bits besides the number itself.
namespace modeBits {
constexpr uint16_t number = 0x01FF;
constexpr uint16_t linear = 0x4000;
constexpr uint16_t keepMemory = 0x8000;
}  // namespace modeBits

// ModeInfoBlock's value codes.
namespace modeAttribute {
constexpr uint16_t supported = 0x01;
constexpr uint16_t extendedInformation = 0x02;   // the fields after the scan line are given
constexpr uint16_t colour = 0x08;
constexpr uint16_t graphics = 0x10;
constexpr uint16_t linearFrameBuffer = 0x80;
}  // namespace modeAttribute
constexpr uint8_t WINDOW_RELOCATABLE_READ_WRITE = 0x07;   // window A: movable, readable, writable
namespace memoryModel {
constexpr uint8_t planar = 3;
constexpr uint8_t packedPixel = 4;
constexpr uint8_t directColour = 6;
}  // namespace memoryModel

// The modes the adapter offers, every one within its memory. biosMode is
// what 40:49h and AH=0Fh read in it: 800 x 600 in 16 colours is mode 12h's
// planes with a larger picture; the others have numbers of their own.
struct ModeRow {
    uint16_t number;
    uint16_t width, height;
    uint8_t bits;                     // 4, 8, 15 or 16
    uint8_t model;                    // memoryModel
    uint8_t biosMode;
};
constexpr ModeRow MODES[] = {
    {vesaMode::packed640x400, 640, 400, 8, memoryModel::packedPixel, 0x60},
    {vesaMode::packed640x480, 640, 480, 8, memoryModel::packedPixel, 0x61},
    {vesaMode::planar800x600, 800, 600, 4, memoryModel::planar, 0x12},
    {vesaMode::packed800x600, 800, 600, 8, memoryModel::packedPixel, 0x63},
    {vesaMode::packed1024x768, 1024, 768, 8, memoryModel::packedPixel, 0x65},
    {vesaMode::direct15At640, 640, 480, 15, memoryModel::directColour, 0x70},
    {vesaMode::direct16At640, 640, 480, 16, memoryModel::directColour, 0x71},
    {vesaMode::direct15At800, 800, 600, 15, memoryModel::directColour, 0x73},
    {vesaMode::direct16At800, 800, 600, 16, memoryModel::directColour, 0x74},
    {vesaMode::direct15At1024, 1024, 768, 15, memoryModel::directColour, 0x76},
    {vesaMode::direct16At1024, 1024, 768, 16, memoryModel::directColour, 0x77},
};
constexpr uint32_t bytesPerPixel(const ModeRow& row) { return row.bits <= 8 ? 1 : 2; }
constexpr uint32_t defaultLineBytes(const ModeRow& row) {
    return row.model == memoryModel::planar ? row.width / 8u : row.width * bytesPerPixel(row);
}
static_assert([] {
    for (const ModeRow& row : MODES)
        if (row.model != memoryModel::planar && defaultLineBytes(row) * row.height > kSvgaMemoryBytes) return false;
    return true;
}(), "every mode offered fits the adapter's memory");

// The CRTC's offset counts lines in 8-byte steps, and its 10 bits stop at this.
constexpr uint32_t LINE_STEP_BYTES = 8;
constexpr uint32_t MOST_LINE_BYTES = 8184;

constexpr uint16_t BANKS = kSvgaMemoryBytes / kSvgaBankBytes;
constexpr int CELL_HEIGHT = 16;

const ModeRow* modeRow(uint16_t number) {
    for (const ModeRow& row : MODES)
        if (row.number == number) return &row;
    return nullptr;
}

const ModeRow* currentRow(const Machine& m) {
    return m.vga.svga.memory && m.vga.svga.mode ? modeRow(m.vga.svga.mode) : nullptr;
}

bool inMemoryModes(const ModeRow* row) { return row && row->model != memoryModel::planar; }

// A block at ES:DI: its offsets wrap within ES, as a real-mode string move's do.
void storeBlock(Machine& m, const CpuRegisters& r, const uint8_t* block, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) m.write8(linearAddress(r.es, uint16_t(r.di + i)), block[i]);
}

template <std::size_t N>
void put16(std::array<uint8_t, N>& b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
template <std::size_t N>
void put32(std::array<uint8_t, N>& b, std::size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}
template <std::size_t N>
void putFar(std::array<uint8_t, N>& b, std::size_t at, uint16_t offset) {
    put16(b, at, offset);
    put16(b, at + 2, VIDEO_ROM_SEGMENT);
}

void writeRomString(Machine& m, uint16_t offset, const char* text) {
    std::size_t bytes = std::strlen(text) + 1;
    std::memcpy(m.at(VIDEO_ROM_SEGMENT, offset), text, bytes);
}

// ---------------------------------------------------------------- 4F00h, 4F01h

// The caller's block says "VBE2" to have the 512-byte form of 2.0; any
// other caller has room for 256 bytes only, and gets version 1.2.
void controllerInfo(Machine& m, CpuRegisters& r) {
    constexpr std::size_t SMALL_BLOCK = 256, LARGE_BLOCK = 512;
    char asked[4];
    for (int i = 0; i < 4; ++i) asked[i] = char(m.read8(linearAddress(r.es, uint16_t(r.di + i))));
    bool version2 = std::memcmp(asked, "VBE2", 4) == 0;
    std::array<uint8_t, LARGE_BLOCK> b{};
    std::memcpy(b.data(), "VESA", 4);
    put16(b, 0x04, version2 ? VERSION_2_0 : VERSION_1_2);
    putFar(b, 0x06, vesaRom::oemString);
    put32(b, 0x0A, CAPABILITY_DAC_8_BITS);
    putFar(b, 0x0E, vesaRom::modeList);
    put16(b, 0x12, uint16_t(kSvgaMemoryBytes / kSvgaBankBytes));
    if (version2) {
        put16(b, 0x14, OEM_SOFTWARE_REVISION);
        putFar(b, 0x16, vesaRom::vendorName);
        putFar(b, 0x1A, vesaRom::productName);
        putFar(b, 0x1E, vesaRom::productRevision);
    }
    storeBlock(m, r, b.data(), version2 ? LARGE_BLOCK : SMALL_BLOCK);
    r.ax = vbeStatus::ok;
}

void modeInfo(Machine& m, CpuRegisters& r) {
    const ModeRow* row = modeRow(r.cx & modeBits::number);
    if (!row) {
        r.ax = vbeStatus::failed;
        return;
    }
    bool planar = row->model == memoryModel::planar;
    uint32_t lineBytes = defaultLineBytes(*row);
    uint32_t memory = planar ? kVgaPlaneBytes : kSvgaMemoryBytes;
    std::array<uint8_t, 256> b{};
    uint16_t attributes = modeAttribute::supported | modeAttribute::extendedInformation | modeAttribute::colour |
                          modeAttribute::graphics;
    if (!planar) attributes |= modeAttribute::linearFrameBuffer;
    put16(b, 0x00, attributes);
    b[0x02] = WINDOW_RELOCATABLE_READ_WRITE;
    b[0x03] = 0;                                      // no window B
    put16(b, 0x04, kSvgaBankBytes / 1024);            // granularity, KiB
    put16(b, 0x06, kSvgaBankBytes / 1024);            // size, KiB
    put16(b, 0x08, kVgaSegment);
    put16(b, 0x0A, 0);
    putFar(b, 0x0C, vesaRom::windowFunction);
    put16(b, 0x10, uint16_t(lineBytes));
    put16(b, 0x12, row->width);
    put16(b, 0x14, row->height);
    b[0x16] = 8;                                      // character cell
    b[0x17] = CELL_HEIGHT;
    b[0x18] = planar ? 4 : 1;                         // planes
    b[0x19] = row->bits;
    b[0x1A] = 1;                                      // banks of scan lines
    b[0x1B] = row->model;
    b[0x1C] = 0;                                      // bank size
    b[0x1D] = uint8_t(std::min<uint32_t>(memory / (lineBytes * row->height) - 1, 0xFF));   // image pages less one
    b[0x1E] = 0;                                      // reserved: 0 before VBE 3.0
    if (row->model == memoryModel::directColour) {
        bool sixteen = row->bits == 16;
        b[0x1F] = 5;                                  // red: size, position
        b[0x20] = sixteen ? 11 : 10;
        b[0x21] = sixteen ? 6 : 5;                    // green
        b[0x22] = 5;
        b[0x23] = 5;                                  // blue
        b[0x24] = 0;
        b[0x25] = sixteen ? 0 : 1;                    // the unused top bit of 5:5:5
        b[0x26] = sixteen ? 0 : 15;
    }
    if (!planar) put32(b, 0x28, kLinearFrameBuffer);
    storeBlock(m, r, b.data(), b.size());
    r.ax = vbeStatus::ok;
}

// ---------------------------------------------------------------- 4F02h, 4F03h

// Standard modes (below 100h) are the standard mode set's.
void setMode(Machine& m, CpuRegisters& r) {
    uint16_t number = r.bx & modeBits::number;
    bool keep = r.bx & modeBits::keepMemory;
    bool linear = r.bx & modeBits::linear;
    if (number < 0x100) {
        if (number & videoMode::keepMemory || linear) {
            r.ax = vbeStatus::failed;
            return;
        }
        videoSetMode(uint8_t(number | (keep ? videoMode::keepMemory : 0)));
        r.ax = m.video.mode == number ? vbeStatus::ok : vbeStatus::failed;
        return;
    }
    const ModeRow* row = modeRow(number);
    if (!row || (linear && row->model == memoryModel::planar)) {
        r.ax = vbeStatus::failed;
        return;
    }
    SvgaState& s = m.vga.svga;
    if (row->model == memoryModel::planar) {
        videoSetMode(uint8_t(row->biosMode | (keep ? videoMode::keepMemory : 0)));
        // Mode 12h's CRTC with 100 characters a line and 600 lines.
        auto& c = m.vga.crtc;
        constexpr uint16_t LINES = 600;
        c[crtcRegister::horizontalDisplayEnd] = uint8_t(row->width / 8 - 1);
        c[crtcRegister::offset] = uint8_t(row->width / 16);
        c[crtcRegister::verticalDisplayEnd] = uint8_t(LINES - 1);
        c[crtcRegister::overflow] = uint8_t((c[crtcRegister::overflow] & ~0x42) | ((LINES - 1) >> 8 & 1) << 1 |
                                            ((LINES - 1) >> 9 & 1) << 6);
    } else {
        if (!keep) std::memset(s.memory.get(), 0, kSvgaMemoryBytes);
        videoSetExtendedMode(m, row->biosMode, keep);
    }
    s.mode = row->number;
    s.linear = linear;
    s.bank = 0;
    s.lineBytes = defaultLineBytes(*row);
    s.start = 0;
    m.setBios16(bda::videoColumns, uint16_t(row->width / 8));
    m.setBios8(bda::videoRows, uint8_t(row->height / CELL_HEIGHT - 1));
    m.setBios16(bda::videoCharHeight, CELL_HEIGHT);
    ++m.video.changeCount;
    r.ax = vbeStatus::ok;
}

void currentMode(Machine& m, CpuRegisters& r) {
    const SvgaState& s = m.vga.svga;
    r.bx = s.mode ? uint16_t(s.mode | (s.linear ? modeBits::linear : 0)) : m.video.mode;
    r.ax = vbeStatus::ok;
}

// ---------------------------------------------------------------- 4F05h..4F07h

// BH 0: window BL to position DX (in 64 KiB); BH 1: -> DX its position.
// The adapter has window A alone. A mode set with its linear frame
// buffer is not a windowed one.
void windowControl(Machine& m, CpuRegisters& r) {
    const ModeRow* row = currentRow(m);
    SvgaState& s = m.vga.svga;
    if (!inMemoryModes(row) || s.linear) {
        r.ax = vbeStatus::notInMode;
        return;
    }
    if (r.bl() != 0 || r.bh() > 1) {
        r.ax = vbeStatus::failed;
        return;
    }
    if (r.bh() == 1) {
        r.dx = s.bank;
    } else {
        if (r.dx >= BANKS) {
            r.ax = vbeStatus::failed;
            return;
        }
        s.bank = r.dx;
    }
    r.ax = vbeStatus::ok;
}

uint32_t mostLineBytes(const ModeRow& row) {
    uint32_t fit = kSvgaMemoryBytes / row.height;
    return std::min(fit, MOST_LINE_BYTES) / LINE_STEP_BYTES * LINE_STEP_BYTES;
}

// BL 0: CX pixels a line; 2: CX bytes; 1: the line as it is; 3: the
// longest. A line is at least the picture's width and is rounded up to
// the CRTC's step; -> BX its bytes, CX its pixels, DX the lines the
// memory holds (3: BX, CX the longest).
void scanLineLength(Machine& m, CpuRegisters& r) {
    const ModeRow* row = currentRow(m);
    if (!inMemoryModes(row)) {
        r.ax = vbeStatus::notInMode;
        return;
    }
    SvgaState& s = m.vga.svga;
    uint32_t pixelBytes = bytesPerPixel(*row);
    uint32_t most = mostLineBytes(*row);
    switch (r.bl()) {
    case 0x00:
    case 0x02: {
        uint32_t bytes = r.bl() == 0x00 ? r.cx * pixelBytes : r.cx;
        bytes = std::max(bytes, defaultLineBytes(*row));
        bytes = (bytes + LINE_STEP_BYTES - 1) / LINE_STEP_BYTES * LINE_STEP_BYTES;
        if (bytes > most) {
            r.ax = vbeStatus::notInHardware;
            return;
        }
        s.lineBytes = bytes;
        ++m.video.changeCount;
        break;
    }
    case 0x01: break;
    case 0x03:
        r.bx = uint16_t(most);
        r.cx = uint16_t(most / pixelBytes);
        r.ax = vbeStatus::ok;
        return;
    default: r.ax = vbeStatus::failed; return;
    }
    r.bx = uint16_t(s.lineBytes);
    r.cx = uint16_t(s.lineBytes / pixelBytes);
    r.dx = uint16_t(std::min<uint32_t>(kSvgaMemoryBytes / s.lineBytes, 0xFFFF));
    r.ax = vbeStatus::ok;
}

// BL 00h, or 80h at the next retrace (the same here: a picture is drawn
// whole at a time): CX the first pixel of a line shown, DX the first
// line; BL 01h: -> BH 0, CX, DX as they are. The 16-colour mode's start
// is the CRTC's, in bytes of a plane.
void displayStart(Machine& m, CpuRegisters& r) {
    const ModeRow* row = currentRow(m);
    if (!row) {
        r.ax = vbeStatus::notInMode;
        return;
    }
    SvgaState& s = m.vga.svga;
    bool planar = row->model == memoryModel::planar;
    uint32_t lineBytes = planar ? defaultLineBytes(*row) : s.lineBytes;
    switch (r.bl()) {
    case 0x00:
    case 0x80: {
        uint32_t start = planar ? r.dx * lineBytes + r.cx / 8u : r.dx * lineBytes + r.cx * bytesPerPixel(*row);
        if (start >= (planar ? kVgaPlaneBytes : kSvgaMemoryBytes)) {
            r.ax = vbeStatus::failed;
            return;
        }
        s.start = start;
        if (planar) vgaSetStartAddress(m, uint16_t(start));
        ++m.video.changeCount;
        break;
    }
    case 0x01:
        r.setBh(0);
        r.cx = uint16_t(planar ? s.start % lineBytes * 8 : s.start % lineBytes / bytesPerPixel(*row));
        r.dx = uint16_t(s.start / lineBytes);
        break;
    default: r.ax = vbeStatus::failed; return;
    }
    r.ax = vbeStatus::ok;
}

// ---------------------------------------------------------------- 4F08h, 4F09h

// BL 0: BH the bits a colour wanted (8 and more give 8, fewer 6); BL 1
// asks. -> BH the width now. The colours held stay as they are.
void dacWidth(Machine& m, CpuRegisters& r) {
    if (r.bl() > 1) {
        r.ax = vbeStatus::failed;
        return;
    }
    if (r.bl() == 0) {
        m.video.dacBits = r.bh() >= 8 ? 8 : 6;
        ++m.video.changeCount;
    }
    r.setBh(m.video.dacBits);
    r.ax = vbeStatus::ok;
}

// BL 00h or 80h (at the retrace) sets, 01h reads CX registers from DX,
// each four bytes at ES:DI: blue, green, red, and one unused. The
// adapter has no second palette.
void paletteData(Machine& m, CpuRegisters& r) {
    bool set = r.bl() == 0x00 || r.bl() == 0x80;
    if ((!set && r.bl() != 0x01) || r.dx + r.cx > 256) {
        r.ax = vbeStatus::failed;
        return;
    }
    uint8_t mask = dacValueMask(m.video);
    for (uint16_t i = 0; i < r.cx; ++i) {
        uint8_t* colour = &m.video.dac[(r.dx + i) * 3u];
        for (int c = 0; c < 3; ++c) {
            uint32_t at = linearAddress(r.es, uint16_t(r.di + i * 4 + (2 - c)));
            if (set) colour[c] = m.read8(at) & mask;
            else m.write8(at, colour[c]);
        }
        if (!set) m.write8(linearAddress(r.es, uint16_t(r.di + i * 4 + 3)), 0);
    }
    if (set) ++m.video.changeCount;
    r.ax = vbeStatus::ok;
}

}  // namespace

void initVesaBios(Machine& m) {
    SvgaState& s = m.vga.svga;
    if (!s.memory) {
        void* memory = std::aligned_alloc(4096, kSvgaMemoryBytes);
        if (!memory) throw std::bad_alloc();
        std::memset(memory, 0, kSvgaMemoryBytes);
        s.memory.reset(static_cast<uint8_t*>(memory));
    }
    // mov ax, 4F05h; pushf; call far the INT 10h service's own stub; retf:
    // the service, reached as the vector would reach it, whoever has hooked the vector since.
    FarPtr service = serviceStub(0x10);
    const uint8_t code[] = {0xB8, 0x05, 0x4F, 0x9C, 0x9A, uint8_t(service.offset), uint8_t(service.offset >> 8),
                            uint8_t(service.segment), uint8_t(service.segment >> 8), 0xCB};
    std::memcpy(m.at(VIDEO_ROM_SEGMENT, vesaRom::windowFunction), code, sizeof code);
    writeRomString(m, vesaRom::oemString, OEM_STRING);
    writeRomString(m, vesaRom::vendorName, VENDOR_NAME);
    writeRomString(m, vesaRom::productName, PRODUCT_NAME);
    writeRomString(m, vesaRom::productRevision, PRODUCT_REVISION);
    uint32_t list = linearAddress(VIDEO_ROM_SEGMENT, vesaRom::modeList);
    for (const ModeRow& row : MODES) {
        m.write16(list, row.number);
        list += 2;
    }
    m.write16(list, 0xFFFF);
}

void vesaInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    if (!m.vga.svga.memory) return;
    switch (r.al()) {
    case 0x00: controllerInfo(m, r); break;
    case 0x01: modeInfo(m, r); break;
    case 0x02: setMode(m, r); break;
    case 0x03: currentMode(m, r); break;
    case 0x05: windowControl(m, r); break;
    case 0x06: scanLineLength(m, r); break;
    case 0x07: displayStart(m, r); break;
    case 0x08: dacWidth(m, r); break;
    case 0x09: paletteData(m, r); break;
    default: r.ax = vbeStatus::failed; break;   // the state save (04h) and the rest are not offered
    }
}

void vesaLeaveMode(Machine& m) {
    SvgaState& s = m.vga.svga;
    s.mode = 0;
    s.linear = false;
    s.bank = 0;
    s.start = 0;
}

SvgaLayout svgaLayout(const Machine& m) {
    const ModeRow* row = currentRow(m);
    if (!inMemoryModes(row)) return {};
    const SvgaState& s = m.vga.svga;
    return {row->width, row->height, uint8_t(bytesPerPixel(*row)), uint8_t(row->bits == 16 ? 6 : row->bits == 15 ? 5 : 0),
            s.start, s.lineBytes};
}

ModeSize vesaModeSize(const Machine& m) {
    const ModeRow* row = currentRow(m);
    return row ? ModeSize{row->width, row->height} : ModeSize{};
}

bool vesaBankWindowShown(const Machine& m) { return inMemoryModes(currentRow(m)); }
