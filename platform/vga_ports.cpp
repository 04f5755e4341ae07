// The VGA's input status, DAC and attribute controller ports. The frame
// clock runs from the machine's clock, so in a headless session a program
// waiting for the retrace waits on the virtual clock like any other wait.
#include "platform/vga_ports.h"

#include <algorithm>
#include <initializer_list>

#include "platform/cga_video.h"
#include "platform/ports.h"
#include "platform/vga_planar.h"

namespace {

constexpr uint16_t PORT_ATTRIBUTE = 0x3C0;
constexpr uint16_t PORT_ATTRIBUTE_READ = 0x3C1;
constexpr uint16_t PORT_PEL_MASK = 0x3C6;
constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_STATUS_COLOUR = 0x3DA;
constexpr uint16_t PORT_STATUS_MONO = 0x3BA;

constexpr uint64_t LINES_PER_SECOND = uint64_t(kVgaFramesPerSecond) * kVgaLinesPerFrame;
// Within a line, in units of 1/kPitHz of a line: the picture ends at 640 of 800 dots.
constexpr uint64_t BLANK_FROM = uint64_t(kPitHz) * 640 / 800;
// A program reading 3DAh within this many frames still times itself by it.
constexpr uint64_t WATCHED_FRAMES = 4;

constexpr uint8_t ATTRIBUTE_INDEX_BITS = 0x1F;
constexpr uint8_t PALETTE_ADDRESS_SOURCE = 0x20;
constexpr uint8_t FIRST_CONTROL_REGISTER = 0x10;
constexpr uint8_t MODE_CONTROL = 0x10;
constexpr uint8_t MODE_CONTROL_BLINK = 0x08;
constexpr uint8_t DAC_STATE_READING = 0x03;

// The text modes' palette: colour 6 is brown (register 20), 8..15 the bright set.
constexpr std::array<uint8_t, 16> TEXT_PALETTE = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
// Mode control, overscan, plane enable, panning, colour select after a mode set.
constexpr std::array<uint8_t, 5> TEXT_CONTROL = {0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr std::array<uint8_t, 5> GRAPHICS_CONTROL = {0x41, 0x00, 0x0F, 0x00, 0x00};
// The CGA modes: four colours (two planes shown) or two (one), their
// first registers then set from the colour select (cga_video.cpp).
constexpr std::array<uint8_t, 16> CGA_PALETTE_320 = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                                     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr std::array<uint8_t, 16> CGA_PALETTE_640 = {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                                                     0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17};
// The planar modes: 200 lines the CGA's sixteen colours of the 200-line
// table, 350 and 480 the text palette; 0Fh's two planes (video and
// intensity) pick dim or bright dots, 11h's one plane white.
constexpr std::array<uint8_t, 16> PALETTE_200 = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr std::array<uint8_t, 16> PALETTE_MONO_350 = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                                      0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
constexpr std::array<uint8_t, 16> PALETTE_MONO_480 = {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                                      0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
constexpr std::array<uint8_t, 5> PLANAR_CONTROL = {0x01, 0x00, 0x0F, 0x00, 0x00};
constexpr std::array<uint8_t, 5> PLANAR_CONTROL_MONO = {0x01, 0x00, 0x05, 0x00, 0x00};
constexpr std::array<uint8_t, 5> CGA_CONTROL_320 = {0x01, 0x00, 0x03, 0x00, 0x00};
constexpr std::array<uint8_t, 5> CGA_CONTROL_640 = {0x01, 0x00, 0x01, 0x00, 0x00};

// A point of the frame clock: the line since the session started and the
// place within it, in 1/kPitHz of a line.
struct BeamPosition {
    uint64_t line;
    uint64_t within;
};

// The products stay below 2^64 for sessions of years: a clock times the
// 31,430 lines a second, a line times the PIT's rate.
BeamPosition beamAt(uint64_t clock) {
    uint64_t scaled = clock * LINES_PER_SECOND;
    return {scaled / kPitHz, scaled % kPitHz};
}

// The first clock at or after the beam position.
uint64_t clockAt(uint64_t line, uint64_t within) {
    uint64_t scaled = line * kPitHz + within;
    return (scaled + LINES_PER_SECOND - 1) / LINES_PER_SECOND;
}

uint8_t statusAtBeam(BeamPosition b) {
    uint64_t inFrame = b.line % kVgaLinesPerFrame;
    uint8_t status = 0;
    if (inFrame >= kVgaShownLines || b.within >= BLANK_FROM) status |= vgaStatus::displayOff;
    if (inFrame >= kVgaRetraceFirstLine && inFrame < kVgaRetraceFirstLine + kVgaRetraceLines)
        status |= vgaStatus::verticalRetrace;
    return status;
}

// 3DAh (read), input status register 1:
//   bit 0  display off: the beam is in the horizontal or the vertical blanking
//   bit 3  vertical retrace
//   other bits read 0
// Reading it also sets the attribute controller's flip-flop to the index.
// A read that finds the status as the last read left it, with no change of
// it in between, is a poll that found nothing new. On a real clock the
// reads of a loop are spread over the clocks by the host's speed: a read
// that must share its clock with the last would find nothing new only on
// a host fast enough to poll several times a clock, and a retrace wait
// would spin through the whole frame on a slower one.
uint8_t readStatus(uint16_t) {
    Machine& m = machine();
    m.pumpHost();
    VgaRegisters& v = m.vga;
    v.attributeData = false;
    uint64_t now = m.elapsedClocks();
    uint8_t status = vgaStatusAt(now);
    bool same = status == v.lastStatus && v.statusReadAt <= now &&
                (v.statusReadAt == now || vgaNextStatusChange(v.statusReadAt) > now);
    v.statusReadAt = now;
    v.lastStatus = status;
    if (same) m.pollEmpty(PollKind::retrace);
    else m.clockFound();
    return status;
}

// 3C0h (write), the attribute controller: the flip-flop takes an index
// first, then a data byte for that register, and so on.
//   index  bits 4-0 the register: 00h..0Fh the palette (text colour to DAC register),
//          10h mode control (bit 3 blinking), 11h overscan, 12h plane enable,
//          13h panning, 14h colour select
//          bit 5 the palette address source: clear while a program loads the
//          palette, and the screen shows black until it is set again
// (read) 3C0h the index, 3C1h the register's data.
void writeAttribute(uint16_t, uint8_t value) {
    Machine& m = machine();
    VgaRegisters& v = m.vga;
    if (!v.attributeData) {
        v.attributeIndex = value;
        v.attributeData = true;
        bool source = value & PALETTE_ADDRESS_SOURCE;
        if (source != m.video.paletteSourceOn) {
            m.video.paletteSourceOn = source;
            ++m.video.changeCount;
        }
        return;
    }
    v.attributeData = false;
    vgaWriteAttribute(m, v.attributeIndex & ATTRIBUTE_INDEX_BITS, value);
}

uint8_t readAttributeIndex(uint16_t) { return machine().vga.attributeIndex; }

uint8_t readAttributeData(uint16_t) {
    Machine& m = machine();
    return vgaReadAttribute(m, m.vga.attributeIndex & ATTRIBUTE_INDEX_BITS);
}

// 3C6h (read/write), the pel mask: kept for programs that read it back.
uint8_t readPelMask(uint16_t) { return machine().vga.dacPelMask; }
void writePelMask(uint16_t, uint8_t value) { machine().vga.dacPelMask = value; }

// 3C7h (write) the register to read from 3C9h; (read) the DAC's state,
// 03h after a read index, 00h after a write index.
// 3C8h (write) the register to write through 3C9h; (read) that index.
// 3C9h the colour: red, green, blue in turn, six bits each (eight once a
// VESA BIOS has widened the DAC); after blue the
// index moves to the next register, wrapping at 256.
void writeReadIndex(uint16_t, uint8_t value) {
    VgaRegisters& v = machine().vga;
    v.dacReadIndex = value;
    v.dacComponent = 0;
    v.dacReading = true;
}

uint8_t readDacState(uint16_t) { return machine().vga.dacReading ? DAC_STATE_READING : 0; }

void writeWriteIndex(uint16_t, uint8_t value) {
    VgaRegisters& v = machine().vga;
    v.dacWriteIndex = value;
    v.dacComponent = 0;
    v.dacReading = false;
}

uint8_t readWriteIndex(uint16_t) { return machine().vga.dacWriteIndex; }

void writeDacData(uint16_t, uint8_t value) {
    Machine& m = machine();
    VgaRegisters& v = m.vga;
    m.video.dac[v.dacWriteIndex * 3u + v.dacComponent] = value & dacValueMask(m.video);
    ++m.video.changeCount;
    if (++v.dacComponent == 3) {
        v.dacComponent = 0;
        ++v.dacWriteIndex;
    }
}

uint8_t readDacData(uint16_t) {
    Machine& m = machine();
    VgaRegisters& v = m.vga;
    uint8_t value = m.video.dac[v.dacReadIndex * 3u + v.dacComponent];
    if (++v.dacComponent == 3) {
        v.dacComponent = 0;
        ++v.dacReadIndex;
    }
    return value;
}

}  // namespace

// What the adapter fitted has: every adapter the status register (at the
// monochrome address on a monochrome one), the EGA and the VGA the
// attribute controller, the VGA alone the DAC, so a program that probes
// for a VGA finds what the machine's settings say.
void initVgaPorts(Machine& m) {
    VideoAdapter adapter = m.settings.video;
    bool vga = adapter == VideoAdapter::vga || adapter == VideoAdapter::vgaMono || adapter == VideoAdapter::svga;
    registerPort(m, adapter == VideoAdapter::vgaMono ? PORT_STATUS_MONO : PORT_STATUS_COLOUR, readStatus, nullptr);
    if (vga || adapter == VideoAdapter::ega) {
        registerPort(m, PORT_ATTRIBUTE, readAttributeIndex, writeAttribute);
        registerPort(m, PORT_ATTRIBUTE_READ, readAttributeData, nullptr);
    }
    if (vga) {
        registerPort(m, PORT_PEL_MASK, readPelMask, writePelMask);
        registerPort(m, PORT_DAC_READ_INDEX, readDacState, writeReadIndex);
        registerPort(m, PORT_DAC_WRITE_INDEX, readWriteIndex, writeWriteIndex);
        registerPort(m, PORT_DAC_DATA, readDacData, writeDacData);
    }
    // The CGA's own registers, which a colour VGA takes in its CGA modes.
    if (adapter == VideoAdapter::vga || adapter == VideoAdapter::svga || adapter == VideoAdapter::cga) initCgaPorts(m);
    if (adapter != VideoAdapter::cga) initVgaPlanar(m);
    resetAttributeController(m, 0x03);
}

void resetAttributeController(Machine& m, uint8_t mode) {
    bool graphics = mode == 0x13;
    for (uint8_t i = 0; i < m.video.attributePalette.size(); ++i)
        m.video.attributePalette[i] = graphics ? i : TEXT_PALETTE[i];
    m.vga.attributeControl = graphics ? GRAPHICS_CONTROL : TEXT_CONTROL;
    if (isCgaGraphicsMode(mode)) {
        bool dots640 = mode == cgaMode::mono640;
        m.video.attributePalette = dots640 ? CGA_PALETTE_640 : CGA_PALETTE_320;
        m.vga.attributeControl = dots640 ? CGA_CONTROL_640 : CGA_CONTROL_320;
    }
    switch (mode) {
    case planarMode::colour320:
    case planarMode::colour640:
        m.video.attributePalette = PALETTE_200;
        m.vga.attributeControl = PLANAR_CONTROL;
        break;
    case planarMode::mono350:
        m.video.attributePalette = PALETTE_MONO_350;
        m.vga.attributeControl = PLANAR_CONTROL_MONO;
        break;
    case planarMode::colour350:
    case planarMode::colour480:
        m.video.attributePalette = TEXT_PALETTE;
        m.vga.attributeControl = PLANAR_CONTROL;
        break;
    case planarMode::mono480:
        m.video.attributePalette = PALETTE_MONO_480;
        m.vga.attributeControl = PLANAR_CONTROL;
        break;
    default: break;
    }
    m.vga.attributeData = false;
    m.vga.attributeIndex = PALETTE_ADDRESS_SOURCE;
    m.video.paletteSourceOn = true;
}

void vgaWriteAttribute(Machine& m, uint8_t index, uint8_t value) {
    if (index < FIRST_CONTROL_REGISTER) {
        m.video.attributePalette[index] = value & 0x3F;
    } else if (index < FIRST_CONTROL_REGISTER + m.vga.attributeControl.size()) {
        m.vga.attributeControl[index - FIRST_CONTROL_REGISTER] = value;
        if (index == MODE_CONTROL) m.video.blinkOn = value & MODE_CONTROL_BLINK;
    } else {
        return;
    }
    ++m.video.changeCount;
}

uint8_t vgaReadAttribute(const Machine& m, uint8_t index) {
    if (index < FIRST_CONTROL_REGISTER) return m.video.attributePalette[index];
    if (index < FIRST_CONTROL_REGISTER + m.vga.attributeControl.size())
        return m.vga.attributeControl[index - FIRST_CONTROL_REGISTER];
    return 0;
}

uint8_t vgaStatusAt(uint64_t clock) { return statusAtBeam(beamAt(clock)); }

uint64_t vgaNextStatusChange(uint64_t clock) {
    BeamPosition b = beamAt(clock);
    uint8_t now = statusAtBeam(b);
    // The status can change only where a line's picture ends or a line begins.
    for (uint32_t step = 0; step <= 2 * kVgaLinesPerFrame; ++step) {
        BeamPosition next = b.within < BLANK_FROM ? BeamPosition{b.line, BLANK_FROM} : BeamPosition{b.line + 1, 0};
        if (statusAtBeam(next) != now) return std::max(clockAt(next.line, next.within), clock + 1);
        b = next;
    }
    return clock + 1;
}

uint64_t vgaNextRetraceEdge(uint64_t clock) {
    BeamPosition b = beamAt(clock);
    uint64_t frameStart = b.line - b.line % kVgaLinesPerFrame;
    for (uint64_t frame = frameStart;; frame += kVgaLinesPerFrame) {
        for (uint64_t line : {frame + kVgaRetraceFirstLine, frame + kVgaRetraceFirstLine + kVgaRetraceLines}) {
            uint64_t at = clockAt(line, 0);
            if (at > clock) return at;
        }
    }
}

bool vgaStatusWatched(const Machine& m, uint64_t clock) {
    uint64_t at = m.vga.statusReadAt;
    return at != ~uint64_t(0) && at <= clock && clock - at <= WATCHED_FRAMES * kPitHz / kVgaFramesPerSecond;
}
