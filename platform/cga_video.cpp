// The CGA graphics modes on the VGA and the BIOS's pixel and character
// services of every graphics mode, the EGA's and VGA's 16-colour planar
// ones among them (their planes through vga_planar.h). The palette of
// 04h..06h lives where a VGA keeps it, in the attribute controller's
// registers over the DAC's 200-line colour table, so the BIOS's AH=0Bh,
// the attribute calls of AH=10h and a program's writes to 3D9h all change
// the same registers the screen is drawn through. Allocates nothing.
#include "platform/cga_video.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "platform/vga_planar.h"
#include "platform/vga_ports.h"

namespace {

constexpr uint16_t PORT_MODE_CONTROL = 0x3D8;
constexpr uint16_t PORT_COLOUR_SELECT = 0x3D9;

// The colour-select register (3D9h, kept in 40:66h by the BIOS):
//   bits 3-0  the background (and border) in 320 x 200, the foreground in 640 x 200
//   bit 4     the bright set of the three foreground colours in 320 x 200
//   bit 5     palette 1 (cyan, magenta, white) instead of 0 (green, red, brown)
namespace colourSelect {
constexpr uint8_t colour = 0x0F;
constexpr uint8_t bright = 0x10;
constexpr uint8_t palette1 = 0x20;
}  // namespace colourSelect
constexpr uint8_t SELECT_AFTER_SET_320 = 0x30;   // palette 1, bright, black background
constexpr uint8_t SELECT_AFTER_SET_640 = 0x3F;   // bright white dots

// The foreground colours of each palette, as 200-line colour table indices:
// bits 2-0 red, green, blue; bit 4 (added for the bright set) intensity.
constexpr uint8_t INTENSITY = 0x10;
constexpr std::array<uint8_t, 3> PALETTE_0 = {0x02, 0x04, 0x06};     // green, red, brown
constexpr std::array<uint8_t, 3> PALETTE_1 = {0x03, 0x05, 0x07};     // cyan, magenta, white
constexpr std::array<uint8_t, 3> GREY_BURST = {0x03, 0x04, 0x07};    // cyan, red, white

constexpr int GLYPH_WIDTH = 8;
// The DAC registers mode 0Fh's palette registers name: its dim and bright dots.
constexpr int MONO_GREY = 0x08;
constexpr int MONO_WHITE = 0x18;
constexpr uint8_t FONT_VECTOR = 0x43;         // the 8 x 8 glyphs 00h..7Fh (the VGA BIOS's whole font)
constexpr uint8_t UPPER_FONT_VECTOR = 0x1F;   // 80h..FFh, where CGA programs put their own
constexpr uint8_t XOR_BIT = 0x80;

// How a graphics mode's memory holds its pixels.
struct PixelLayout {
    uint16_t segment;
    int width, height;
    int bitsPerPixel;     // 8, 2 or 1, the leftmost pixel in a byte's top bits; 4: a bit in each plane
    bool interleaved;     // odd lines in the second bank
    int lineBytes;
    int columns;          // text columns of 8-dot glyphs
    int glyphHeight;      // 8, 14 or 16 lines
    int rows;             // text rows
    uint16_t pageBytes;   // 40:4Ch, a page's size
};

constexpr PixelLayout LAYOUT_256 = {kVgaSegment, 320, 200, 8, false, 320, 40, 8, 25, 0x2000};
constexpr PixelLayout LAYOUT_320 = {kTextSegment, 320, kCgaHeight, 2, true, kCgaLineBytes, 40, 8, 25, kCgaBufferBytes};
constexpr PixelLayout LAYOUT_640 = {kTextSegment, 640, kCgaHeight, 1, true, kCgaLineBytes, 80, 8, 25, kCgaBufferBytes};
// The planar modes: 0Dh, 0Eh, 0Fh and 10h, 11h and 12h.
constexpr PixelLayout LAYOUT_PLANAR_320 = {kVgaSegment, 320, 200, 4, false, 40, 40, 8, 25, 0x2000};
constexpr PixelLayout LAYOUT_PLANAR_200 = {kVgaSegment, 640, 200, 4, false, 80, 80, 8, 25, 0x4000};
constexpr PixelLayout LAYOUT_PLANAR_350 = {kVgaSegment, 640, 350, 4, false, 80, 80, 14, 25, 0x8000};
constexpr PixelLayout LAYOUT_PLANAR_480 = {kVgaSegment, 640, 480, 4, false, 80, 80, 16, 30, 0xA000};

const PixelLayout& layoutOf(uint8_t mode) {
    switch (mode) {
    case cgaMode::mono640: return LAYOUT_640;
    case cgaMode::colour320:
    case cgaMode::grey320: return LAYOUT_320;
    case planarMode::colour320: return LAYOUT_PLANAR_320;
    case planarMode::colour640: return LAYOUT_PLANAR_200;
    case planarMode::mono350:
    case planarMode::colour350: return LAYOUT_PLANAR_350;
    case planarMode::mono480:
    case planarMode::colour480: return LAYOUT_PLANAR_480;
    default: return LAYOUT_256;
    }
}

bool isPlanar(const PixelLayout& l) { return l.bitsPerPixel == 4; }

// The planar modes' pixels of the active page, as the BIOS draws them.
uint32_t planarAddress(const Machine& m, const PixelLayout& l, int x, int y) {
    uint32_t page = uint32_t(m.bios8(bda::activePage) & 7) * l.pageBytes;
    return page + uint32_t(y * l.lineBytes + x / 8);
}

uint8_t* lineAt(Machine& m, const PixelLayout& l, int y) {
    uint32_t offset = l.interleaved ? uint32_t((y & 1) * kCgaOddBank + (y >> 1) * l.lineBytes) : uint32_t(y * l.lineBytes);
    return m.at(l.segment, uint16_t(offset));
}

// A pixel's byte and where its bits sit in it.
struct PixelBits {
    uint8_t* byte;
    int shift;
    uint8_t mask;     // the pixel's value bits, unshifted
};

PixelBits pixelBits(Machine& m, const PixelLayout& l, int x, int y) {
    int perByte = 8 / l.bitsPerPixel;
    uint8_t* line = lineAt(m, l, y);
    return {line + x / perByte, (perByte - 1 - x % perByte) * l.bitsPerPixel, uint8_t((1 << l.bitsPerPixel) - 1)};
}

void putRaw(Machine& m, const PixelLayout& l, int x, int y, uint8_t value) {
    if (isPlanar(l)) {
        planarWritePixel(m, planarAddress(m, l, x, y), 7 - (x & 7), value, false);
        return;
    }
    PixelBits p = pixelBits(m, l, x, y);
    *p.byte = uint8_t((*p.byte & ~(p.mask << p.shift)) | (value & p.mask) << p.shift);
}

uint8_t getRaw(Machine& m, const PixelLayout& l, int x, int y) {
    if (isPlanar(l)) return planarReadPixel(m, planarAddress(m, l, x, y), 7 - (x & 7));
    PixelBits p = pixelBits(m, l, x, y);
    return uint8_t(*p.byte >> p.shift & p.mask);
}

// A CGA colour 0..15 as a 200-line colour table index: its intensity bit moves to bit 4.
uint8_t cgaColour(uint8_t c) { return uint8_t((c & 0x07) | (c & 0x08) << 1); }

// The three foreground colours and the background (in 640 x 200 the
// dots' colour) as 3D9h's value and 3D8h's burst and dot bits make them.
void applyColourSelect(Machine& m) {
    uint8_t select = m.vga.cgaColourSelect;
    auto& palette = m.video.attributePalette;
    uint8_t colour = cgaColour(select & colourSelect::colour);
    if (cgaShows640(m)) {
        palette[0] = 0;
        palette[1] = colour;
    } else {
        const auto& set = (m.vga.cgaModeControl & cgaControl::burstOff) ? GREY_BURST
                          : (select & colourSelect::palette1)          ? PALETTE_1
                                                                       : PALETTE_0;
        uint8_t intensity = (select & colourSelect::bright) ? INTENSITY : 0;
        palette[0] = colour;
        for (int i = 0; i < 3; ++i) palette[i + 1] = uint8_t(set[i] | intensity);
        vgaWriteAttribute(m, attributeRegister::overscan, colour);
    }
    ++m.video.changeCount;
}

// The VGA BIOS's colours for its 200-line modes: sixteen CGA colours,
// index bits 2-0 red, green, blue and bit 4 the intensity, bits 3 and 5
// repeating the table; colour 6 brown rather than dark yellow.
void loadCgaDac(VideoState& v) {
    v.dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        int rgb = i & 7, bright = (i & INTENSITY) ? 21 : 0;
        int r = (rgb & 4) ? 42 : 0, g = (rgb & 2) ? 42 : 0, b = (rgb & 1) ? 42 : 0;
        if (rgb == 6 && !bright) g = 21;
        v.dac[i * 3 + 0] = uint8_t(r + bright);
        v.dac[i * 3 + 1] = uint8_t(g + bright);
        v.dac[i * 3 + 2] = uint8_t(b + bright);
    }
}

// 3D8h (write), mode control:
//   bit 0 80-column text, bit 1 graphics, bit 2 colour burst off (the grey
//   palette), bit 3 picture on, bit 4 640 dots, bit 5 blinking
// In a CGA graphics mode the burst and 640-dot bits change the picture;
// a switch to text through this register alone, and the picture-off bit,
// are not followed.
void writeModeControl(uint16_t, uint8_t value) {
    Machine& m = machine();
    if (!isCgaGraphicsMode(m.video.mode) || !(value & cgaControl::graphics)) return;
    m.vga.cgaModeControl = value;
    applyColourSelect(m);
}

// 3D9h (write), colour select: see colourSelect above.
void writeColourSelect(uint16_t, uint8_t value) {
    Machine& m = machine();
    m.vga.cgaColourSelect = value;
    if (isCgaGraphicsMode(m.video.mode)) applyColourSelect(m);
}

int columnsOf(uint8_t mode) { return layoutOf(mode).columns; }

// The graphics modes have one page; the cursor is the active page's, as the BIOS keeps it.
uint16_t activeCursor(const Machine& m) {
    return m.bios16(uint16_t(bda::cursorPositions + (m.bios8(bda::activePage) & 7) * 2));
}

// The glyph's row r from the font the vectors point at: 8-line glyphs
// 80h..FFh from the second table, as CGA programs give their own there;
// the taller fonts have all 256 in one.
uint8_t glyphRow(const Machine& m, uint8_t code, int r, int height) {
    bool upper = height == 8 && code >= 0x80;
    FarPtr font = upper ? m.vector(UPPER_FONT_VECTOR) : m.vector(FONT_VECTOR);
    int index = upper ? code - 0x80 : code;
    return m.read8(linearAddress(font.segment, uint16_t(font.offset + index * height + r)));
}

void drawGlyph(Machine& m, int row, int column, uint8_t code, uint8_t colour) {
    const PixelLayout& l = layoutOf(m.video.mode);
    // XORed, the glyph's blank dots leave the picture as it is; else they are colour 0.
    bool xored = (colour & XOR_BIT) && l.bitsPerPixel < 8;
    uint8_t blank = xored ? XOR_BIT : 0;
    for (int r = 0; r < l.glyphHeight; ++r) {
        uint8_t bits = glyphRow(m, code, r, l.glyphHeight);
        for (int c = 0; c < GLYPH_WIDTH; ++c)
            graphicsWritePixel(m, column * GLYPH_WIDTH + c, row * l.glyphHeight + r, (bits & (0x80 >> c)) ? colour : blank);
    }
}

}  // namespace

bool isCgaGraphicsMode(uint8_t mode) { return mode >= cgaMode::colour320 && mode <= cgaMode::mono640; }
bool isGraphicsMode(uint8_t mode) {
    return isCgaGraphicsMode(mode) || isPlanarMode(mode) || mode == videoMode::graphics;
}

// Graphics, picture on and blinking, as the BIOS's table has them: 05h
// with the colour burst off, 06h with 640 dots (and the burst off).
uint8_t cgaModeControlFor(uint8_t mode) {
    switch (mode) {
    case cgaMode::colour320: return 0x2A;
    case cgaMode::grey320: return 0x2E;
    default: return 0x1E;
    }
}

void cgaSetMode(Machine& m, uint8_t mode, bool keepMemory) {
    if (!keepMemory) std::memset(m.at(kTextSegment, 0), 0, kCgaBufferBytes);
    loadCgaDac(m.video);
    m.setBios16(bda::videoColumns, uint16_t(columnsOf(mode)));
    m.setBios16(bda::videoPageSize, kCgaBufferBytes);
    m.setBios16(bda::videoCharHeight, uint16_t(layoutOf(mode).glyphHeight));
    m.vga.cgaModeControl = cgaModeControlFor(mode);
    m.vga.cgaColourSelect = mode == cgaMode::mono640 ? SELECT_AFTER_SET_640 : SELECT_AFTER_SET_320;
}

void planarSetMode(Machine& m, uint8_t mode) {
    const PixelLayout& l = layoutOf(mode);
    // The 200-line modes show the CGA's colours; the others keep the
    // text modes' 64 EGA colours the caller loaded, the monochrome one
    // seen through the two registers its palette names: grey and white.
    if (l.height == kCgaHeight) loadCgaDac(m.video);
    if (mode == planarMode::mono350) {
        for (int c = 0; c < 3; ++c) {
            m.video.dac[MONO_GREY * 3 + c] = 42;
            m.video.dac[MONO_WHITE * 3 + c] = 63;
        }
    }
    m.setBios16(bda::videoColumns, uint16_t(l.columns));
    m.setBios16(bda::videoPageSize, l.pageBytes);
    m.setBios16(bda::videoCharHeight, uint16_t(l.glyphHeight));
}

void graphicsFinishMode(Machine& m, uint8_t mode) {
    const PixelLayout& l = layoutOf(mode);
    m.setBios8(bda::videoRows, uint8_t(l.rows - 1));
    pointGraphicsFont(m, l.glyphHeight);
}

void cgaFinishMode(Machine& m, uint8_t mode) {
    m.setBios8(bda::modeControl, cgaModeControlFor(mode));
    m.setBios8(bda::cgaPalette, m.vga.cgaColourSelect);
    applyColourSelect(m);
}

void cgaSetPaletteByBios(Machine& m, uint8_t which, uint8_t value) {
    uint8_t select = m.bios8(bda::cgaPalette);
    if (which == 0) select = uint8_t((select & ~(colourSelect::colour | colourSelect::bright)) |
                                     (value & (colourSelect::colour | colourSelect::bright)));
    else if (which == 1) select = uint8_t((select & ~colourSelect::palette1) | ((value & 1) ? colourSelect::palette1 : 0));
    else return;
    m.setBios8(bda::cgaPalette, select);
    m.vga.cgaColourSelect = select;
    applyColourSelect(m);
}

bool cgaShows640(const Machine& m) {
    return isCgaGraphicsMode(m.video.mode) && (m.vga.cgaModeControl & cgaControl::dots640);
}

void initCgaPorts(Machine& m) {
    registerPort(m, PORT_MODE_CONTROL, nullptr, writeModeControl);
    registerPort(m, PORT_COLOUR_SELECT, nullptr, writeColourSelect);
}

void graphicsWritePixel(Machine& m, int x, int y, uint8_t colour) {
    const PixelLayout& l = layoutOf(m.video.mode);
    if (!isGraphicsMode(m.video.mode) || x < 0 || x >= l.width || y < 0 || y >= l.height) return;
    if ((colour & XOR_BIT) && l.bitsPerPixel < 8) putRaw(m, l, x, y, uint8_t(getRaw(m, l, x, y) ^ colour));
    else putRaw(m, l, x, y, colour);
    ++m.video.changeCount;
}

uint8_t graphicsReadPixel(Machine& m, int x, int y) {
    const PixelLayout& l = layoutOf(m.video.mode);
    if (!isGraphicsMode(m.video.mode) || x < 0 || x >= l.width || y < 0 || y >= l.height) return 0;
    return getRaw(m, l, x, y);
}

void graphicsWriteChars(Machine& m, uint8_t code, uint8_t colour, uint16_t count) {
    uint16_t pos = activeCursor(m);
    int columns = columnsOf(m.video.mode), rows = layoutOf(m.video.mode).rows;
    int at = std::min(pos >> 8, rows - 1) * columns + std::min(pos & 0xFF, columns - 1);
    for (int i = 0; i < count && at < rows * columns; ++i, ++at) drawGlyph(m, at / columns, at % columns, code, colour);
}

void graphicsTeletype(Machine& m, uint8_t code, uint8_t colour) {
    uint16_t pos = activeCursor(m);
    int columns = columnsOf(m.video.mode), rows = layoutOf(m.video.mode).rows;
    int row = std::min(pos >> 8, rows - 1), col = std::min(pos & 0xFF, columns - 1);
    switch (code) {
    case 0x07: return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
        drawGlyph(m, row, col, code, colour);
        if (++col >= columns) {
            col = 0;
            ++row;
        }
    }
    if (row >= rows) {
        graphicsScroll(m, true, 1, 0, 0, 0, rows - 1, columns - 1);
        row = rows - 1;
    }
    videoSetCursorPos(m.bios8(bda::activePage), uint8_t(row), uint8_t(col));
}

void graphicsScroll(Machine& m, bool up, int lines, uint8_t colour, int top, int left, int bottom, int right) {
    const PixelLayout& l = layoutOf(m.video.mode);
    bottom = std::min(bottom, l.rows - 1);
    right = std::min(right, l.columns - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    int x0 = left * GLYPH_WIDTH, x1 = (right + 1) * GLYPH_WIDTH;
    // Whole pixel lines of the window, in glyph rows; in the planar modes
    // a character is a byte of each plane, moved four planes at once.
    auto moveLine = [&](int to, int from) {
        if (isPlanar(l)) {
            planarCopy(m, planarAddress(m, l, x0, to), planarAddress(m, l, x0, from), uint32_t(right - left + 1));
            return;
        }
        for (int x = x0; x < x1; ++x) putRaw(m, l, x, to, getRaw(m, l, x, from));
    };
    auto blankLine = [&](int y) {
        if (isPlanar(l)) {
            planarFill(m, planarAddress(m, l, x0, y), uint32_t(right - left + 1), colour);
            return;
        }
        for (int x = x0; x < x1; ++x) putRaw(m, l, x, y, colour);
    };
    int kept = (height - lines) * l.glyphHeight, moved = lines * l.glyphHeight;
    int first = top * l.glyphHeight, last = (bottom + 1) * l.glyphHeight - 1;
    for (int i = 0; i < kept; ++i) {
        if (up) moveLine(first + i, first + i + moved);
        else moveLine(last - i, last - i - moved);
    }
    for (int i = 0; i < moved; ++i) blankLine(up ? last - i : first + i);
    ++m.video.changeCount;
}
