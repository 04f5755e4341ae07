// The VGA BIOS's colour and character services (INT 10h AH=10h and 11h,
// and the CGA's palette call 0Bh): the attribute controller's palette,
// overscan and blinking, the DAC's colour registers one by one and in
// blocks, the colour pages and the grey summing, each through the same
// registers the VGA's ports reach, so the picture follows. The character
// generator's tables live in the video ROM at C000h: the 8 x 16 font the
// session gives, with the 8 x 14 and 8 x 8 forms made from it, so a
// program that draws text from the table 1130h hands out sees glyphs.
// What an adapter lacks (a CGA the attribute controller, an EGA the DAC)
// is left unanswered, as on that adapter. Allocates nothing.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cga_video.h"
#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/vesa_bios.h"
#include "platform/vga_ports.h"

namespace {

constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;
constexpr int GLYPHS = 256;
constexpr int TALL = 16, MEDIUM = 14, SHORT = 8;

// Where the character generator's tables are in the video ROM.
namespace romFont {
constexpr uint16_t font8x16 = 0x0100;                          // 4,096 bytes
constexpr uint16_t font8x14 = font8x16 + GLYPHS * TALL;        // 3,584 bytes
constexpr uint16_t font8x8 = font8x14 + GLYPHS * MEDIUM;       // 2,048 bytes
constexpr uint16_t font8x8Upper = font8x8 + GLYPHS / 2 * SHORT;   // characters 80h..FFh, where 1Fh points
constexpr uint16_t alternates = font8x8 + GLYPHS * SHORT;      // the 9-dot replacements: none, an empty list
}  // namespace romFont

// 1130h BH: which table.
constexpr uint16_t FONT_TABLES[] = {
    0,                     // 00h: vector 1Fh's (read from the vector table)
    0,                     // 01h: vector 43h's
    romFont::font8x14,     // 02h
    romFont::font8x8,      // 03h
    romFont::font8x8Upper, // 04h
    romFont::alternates,   // 05h: 9 x 14 replacements
    romFont::font8x16,     // 06h
    romFont::alternates,   // 07h: 9 x 16 replacements
};
constexpr uint8_t GRAPHICS_CHARACTERS_VECTOR = 0x1F;   // characters 80h..FFh of the graphics modes
constexpr uint8_t GRAPHICS_FONT_VECTOR = 0x43;         // the graphics modes' whole font

constexpr int PALETTE_REGISTERS = 16;
constexpr int ALL_REGISTERS_BYTES = PALETTE_REGISTERS + 1;   // 1002h/1009h: the palette, then overscan

bool hasAttributeController(const Machine& m) { return m.settings.video != VideoAdapter::cga; }
bool hasDac(const Machine& m) {
    return m.settings.video == VideoAdapter::vga || m.settings.video == VideoAdapter::vgaMono ||
           m.settings.video == VideoAdapter::svga;
}

// A table at ES:DX: its offsets wrap within ES, as the BIOS's string moves do.
uint32_t tableByte(const CpuRegisters& r, uint32_t i) { return linearAddress(r.es, uint16_t(r.dx + i)); }

// The DAC's colours as 1Bh sums them to grey: 30 % red, 59 % green, 11 % blue.
uint8_t greyOf(const uint8_t* rgb) { return uint8_t((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11 + 50) / 100); }

void attributeService(Machine& m, CpuRegisters& r) {
    switch (r.al()) {
    case 0x00:   // BL the palette register (or 11h, overscan), BH its value
        if (r.bl() < PALETTE_REGISTERS || r.bl() == attributeRegister::overscan) vgaWriteAttribute(m, r.bl(), r.bh());
        break;
    case 0x01: vgaWriteAttribute(m, attributeRegister::overscan, r.bh()); break;   // BH the border's colour
    case 0x02:   // ES:DX the sixteen palette registers and the overscan
        for (int i = 0; i < PALETTE_REGISTERS; ++i) vgaWriteAttribute(m, uint8_t(i), m.read8(tableByte(r, i)));
        vgaWriteAttribute(m, attributeRegister::overscan, m.read8(tableByte(r, PALETTE_REGISTERS)));
        break;
    case 0x03: videoSetBlink(r.bl() != 0); break;   // BL 0 bright backgrounds, 1 blinking
    case 0x07:   // BL the palette register -> BH its value
        if (r.bl() < PALETTE_REGISTERS || r.bl() == attributeRegister::overscan)
            r.setBh(vgaReadAttribute(m, r.bl()));
        break;
    case 0x08: r.setBh(vgaReadAttribute(m, attributeRegister::overscan)); break;
    case 0x09:   // -> ES:DX the sixteen palette registers and the overscan
        for (int i = 0; i < PALETTE_REGISTERS; ++i) m.write8(tableByte(r, i), vgaReadAttribute(m, uint8_t(i)));
        m.write8(tableByte(r, PALETTE_REGISTERS), vgaReadAttribute(m, attributeRegister::overscan));
        break;
    case 0x13: {   // BL 0: BH the paging mode (0 four pages of 64, 1 sixteen of 16); BL 1: BH the page
        uint8_t mode = vgaReadAttribute(m, attributeRegister::modeControl);
        if (r.bl() == 0) {
            mode = r.bh() ? uint8_t(mode | attributeRegister::modeControlPaletteBits)
                          : uint8_t(mode & ~attributeRegister::modeControlPaletteBits);
            vgaWriteAttribute(m, attributeRegister::modeControl, mode);
        } else if (r.bl() == 1) {
            bool sixteen = mode & attributeRegister::modeControlPaletteBits;
            vgaWriteAttribute(m, attributeRegister::colourSelect, uint8_t(sixteen ? r.bh() & 0x0F : (r.bh() & 0x03) << 2));
        }
        break;
    }
    case 0x1A: {   // -> BL the paging mode, BH the page
        bool sixteen = vgaReadAttribute(m, attributeRegister::modeControl) & attributeRegister::modeControlPaletteBits;
        uint8_t select = vgaReadAttribute(m, attributeRegister::colourSelect);
        r.setBl(sixteen ? 1 : 0);
        r.setBh(sixteen ? select & 0x0F : (select >> 2) & 0x03);
        break;
    }
    default: break;
    }
}

void dacService(Machine& m, CpuRegisters& r) {
    uint16_t count = std::min<uint16_t>(r.cx, GLYPHS);
    switch (r.al()) {
    case 0x10: {   // BX the register, DH red, CH green, CL blue
        uint8_t rgb[3] = {uint8_t(r.dx >> 8), uint8_t(r.cx >> 8), uint8_t(r.cx)};
        videoWriteDac(uint8_t(r.bx), 1, rgb);
        break;
    }
    case 0x15: {   // BX the register -> DH red, CH green, CL blue
        uint8_t rgb[3];
        videoReadDac(uint8_t(r.bx), 1, rgb);
        r.dx = uint16_t((r.dx & 0x00FF) | rgb[0] << 8);
        r.cx = uint16_t(rgb[1] << 8 | rgb[2]);
        break;
    }
    case 0x12:     // BX the first register, CX how many, ES:DX their red, green, blue
    case 0x17: {   // the same read into ES:DX
        uint8_t rgb[GLYPHS * 3];
        if (r.al() == 0x12) {
            for (uint32_t i = 0; i < count * 3u; ++i) rgb[i] = m.read8(tableByte(r, i));
            videoWriteDac(uint8_t(r.bx), count, rgb);
        } else {
            videoReadDac(uint8_t(r.bx), count, rgb);
            for (uint32_t i = 0; i < count * 3u; ++i) m.write8(tableByte(r, i), rgb[i]);
        }
        break;
    }
    case 0x18: m.vga.dacPelMask = r.bl(); break;   // BL the pel mask
    case 0x19: r.setBl(m.vga.dacPelMask); break;
    case 0x1B: {   // BX the first register, CX how many: each summed to its grey
        uint8_t rgb[GLYPHS * 3];
        videoReadDac(uint8_t(r.bx), count, rgb);
        for (uint16_t i = 0; i < count; ++i) std::fill_n(rgb + i * 3, 3, greyOf(rgb + i * 3));
        videoWriteDac(uint8_t(r.bx), count, rgb);
        break;
    }
    default: break;
    }
}

}  // namespace

void videoPaletteInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.al()) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x07: case 0x08: case 0x09: case 0x13: case 0x1A:
        if (hasAttributeController(m)) attributeService(m, r);
        break;
    default:
        if (hasDac(m)) dacService(m, r);
        break;
    }
}

// BH 0: BL the border, which a VGA keeps in its overscan register; in
// the CGA's graphics modes the background and the bright set (cga_video);
// BH 1: BL bit 0 the CGA graphics palette, which only those modes have.
void videoCgaPaletteInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    if (isCgaGraphicsMode(m.video.mode)) cgaSetPaletteByBios(m, r.bh(), r.bl());
    else if (r.bh() == 0x00 && hasAttributeController(m)) vgaWriteAttribute(m, attributeRegister::overscan, r.bl() & 0x1F);
}

// AL 30h: BH which table -> ES:BP the table, CX the current font's bytes
// a character, DL the screen's rows less one. Loading fonts (AL 00h..24h)
// is taken and changes nothing: the screen keeps its own font and rows.
void videoCharacterInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    if (r.al() != 0x30 || m.settings.video == VideoAdapter::cga) return;
    uint8_t which = r.bh();
    if (which == 0x00 || which == 0x01) {
        FarPtr p = m.vector(which == 0x00 ? GRAPHICS_CHARACTERS_VECTOR : GRAPHICS_FONT_VECTOR);
        r.es = p.segment;
        r.bp = p.offset;
    } else if (which < std::size(FONT_TABLES)) {
        r.es = VIDEO_ROM_SEGMENT;
        r.bp = FONT_TABLES[which];
    }
    r.cx = m.bios16(bda::videoCharHeight);
    r.dx = uint16_t((r.dx & 0xFF00) | m.bios8(bda::videoRows));
}

void initVideoRom(Machine& m) {
    if (m.settings.video == VideoAdapter::svga) initVesaBios(m);
    m.setVector(GRAPHICS_CHARACTERS_VECTOR, {VIDEO_ROM_SEGMENT, romFont::font8x8Upper});
    m.setVector(GRAPHICS_FONT_VECTOR, {VIDEO_ROM_SEGMENT, romFont::font8x8});
    m.write8(linearAddress(VIDEO_ROM_SEGMENT, romFont::alternates), 0);
}

void pointGraphicsFont(Machine& m, int glyphHeight) {
    uint16_t table = glyphHeight == TALL ? romFont::font8x16 : glyphHeight == MEDIUM ? romFont::font8x14 : romFont::font8x8;
    m.setVector(GRAPHICS_FONT_VECTOR, {VIDEO_ROM_SEGMENT, table});
}

// The 8 x 14 glyphs leave out the 8 x 16 ones' first and last rows, which
// a VGA font keeps blank; the 8 x 8 ones join each pair of rows.
void installVideoRomFont(Machine& m, const uint8_t* glyphs8x16) {
    uint8_t* tall = m.at(VIDEO_ROM_SEGMENT, romFont::font8x16);
    uint8_t* medium = m.at(VIDEO_ROM_SEGMENT, romFont::font8x14);
    uint8_t* small = m.at(VIDEO_ROM_SEGMENT, romFont::font8x8);
    std::memcpy(tall, glyphs8x16, GLYPHS * TALL);
    for (int c = 0; c < GLYPHS; ++c) {
        const uint8_t* g = glyphs8x16 + c * TALL;
        std::memcpy(medium + c * MEDIUM, g + 1, MEDIUM);
        for (int row = 0; row < SHORT; ++row) small[c * SHORT + row] = uint8_t(g[row * 2] | g[row * 2 + 1]);
    }
}
