// The VGA BIOS's colour and character services through the INT 10h entry:
// the palette registers, overscan and blinking (AH=10h AL=00h..09h), the
// DAC's registers one by one, the pel mask, grey summing and the colour
// pages, each checked where it must land (the registers the ports read,
// the colours the screen shows); what CGA and EGA adapters lack; and the
// font tables AX=1130h hands out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "host/screenshot.h"
#include "host/session.h"
#include "host/vga_font.h"
#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/vga_ports.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kTableSegment = 0x2000;

CpuRegisters call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    CpuRegisters r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    videoInterrupt(r);
    return r;
}

MachineSettings withAdapter(VideoAdapter adapter) {
    MachineSettings s;
    s.video = adapter;
    return s;
}

// The colour the frame shows at a pixel, as the DAC's six bits.
std::array<uint8_t, 3> shownAt(Machine& m, int x, int y) {
    Frame f;
    renderFrame(m, f, false);
    const uint8_t* p = f.pixel(x, y);
    return {uint8_t(p[0] >> 2), uint8_t(p[1] >> 2), uint8_t(p[2] >> 2)};
}

std::array<uint8_t, 3> dacAt(const Machine& m, int index) {
    return {m.video.dac[index * 3], m.video.dac[index * 3 + 1], m.video.dac[index * 3 + 2]};
}

}  // namespace

// A text colour goes to the DAC register its palette register names: set
// through the BIOS, the screen shows the new one, the controller's own
// register (as 3C1h reads it) holds it, and 1007h reads it back.
TEST(video_bios, paletteRegisterSetsWhatTheTextShows) {
    ActiveMachine a;
    uint8_t* cell = a.m.at(kTextSegment, 0);
    cell[0] = 0xDB;   // a full block in colour 1 on 0
    cell[1] = 0x01;
    ASSERT_EQ(shownAt(a.m, 2, 2), dacAt(a.m, 1));
    call(0x1000, 0x3E01);   // register 1 to DAC register 3Eh
    EXPECT_EQ(shownAt(a.m, 2, 2), dacAt(a.m, 0x3E));
    EXPECT_EQ(vgaReadAttribute(a.m, 1), 0x3E);
    EXPECT_EQ(call(0x1007, 0x0001).bh(), 0x3E);
    // Only six bits are the register's.
    call(0x1000, 0xFF02);
    EXPECT_EQ(call(0x1007, 0x0002).bh(), 0x3F);
}

// All sixteen and the overscan go in and come out as 17 bytes; the border
// alone through 1001h, 1008h and the CGA's 0Bh.
TEST(video_bios, allPaletteRegistersAndTheOverscanRoundTrip) {
    ActiveMachine a;
    uint8_t* table = a.m.at(kTableSegment, 0);
    for (int i = 0; i < 17; ++i) table[i] = uint8_t(0x30 - i);
    call(0x1002, 0, 0, 0, kTableSegment);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m.video.attributePalette[i], 0x30 - i) << i;
    EXPECT_EQ(vgaReadAttribute(a.m, attributeRegister::overscan), 0x30 - 16);

    call(0x1001, 0x2A00);
    EXPECT_EQ(call(0x1008).bh(), 0x2A);
    call(0x0B00, 0x0005);
    EXPECT_EQ(call(0x1008).bh(), 0x05);

    std::fill_n(table + 0x100, 18, uint8_t(0xEE));
    call(0x1009, 0, 0, 0x100, kTableSegment);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table[0x100 + i], 0x30 - i) << i;
    EXPECT_EQ(table[0x100 + 16], 0x05);
    EXPECT_EQ(table[0x100 + 17], 0xEE) << "17 bytes, no more";
}

// 1003h sets the mode control register's blink bit too, so a program that
// reads the controller finds what the screen does.
TEST(video_bios, blinkToggleReachesTheModeControlRegister) {
    ActiveMachine a;
    ASSERT_TRUE(vgaReadAttribute(a.m, attributeRegister::modeControl) & attributeRegister::modeControlBlink);
    call(0x1003, 0x0000);
    EXPECT_FALSE(a.m.video.blinkOn);
    EXPECT_FALSE(vgaReadAttribute(a.m, attributeRegister::modeControl) & attributeRegister::modeControlBlink);
    call(0x1003, 0x0001);
    EXPECT_TRUE(a.m.video.blinkOn);
    EXPECT_TRUE(vgaReadAttribute(a.m, attributeRegister::modeControl) & attributeRegister::modeControlBlink);
}

// One DAC register set (DH red, CH green, CL blue) shows in mode 13h and
// reads back; the pel mask is kept; grey summing weighs 30/59/11.
TEST(video_bios, dacRegistersOneByOneAndSummedToGrey) {
    ActiveMachine a;
    videoSetMode(videoMode::graphics);
    *a.m.at(kVgaSegment, 0) = 0x42;
    call(0x1010, 0x0042, 0x2A15, 0x3F00);
    EXPECT_EQ(shownAt(a.m, 0, 0), (std::array<uint8_t, 3>{0x3F, 0x2A, 0x15}));
    CpuRegisters back = call(0x1015, 0x0042, 0, 0x00AA);
    EXPECT_EQ(back.dx, 0x3FAA) << "DL is left as it was";
    EXPECT_EQ(back.cx, 0x2A15);

    call(0x1018, 0x000F);
    EXPECT_EQ(call(0x1019).bl(), 0x0F);

    const uint8_t colours[9] = {63, 0, 0, 10, 20, 30, 40, 50, 60};
    videoWriteDac(0x50, 3, colours);
    call(0x101B, 0x0050, 2);
    EXPECT_EQ(dacAt(a.m, 0x50), (std::array<uint8_t, 3>{19, 19, 19}));   // 63 * 0.30
    EXPECT_EQ(dacAt(a.m, 0x51), (std::array<uint8_t, 3>{18, 18, 18}));   // 3 + 11.8 + 3.3
    EXPECT_EQ(dacAt(a.m, 0x52), (std::array<uint8_t, 3>{40, 50, 60})) << "past the block";
}

// The colour pages: the paging mode in mode control bit 7, the page in the
// colour select register, read back by 101Ah.
TEST(video_bios, colourPagesSelectAndReadBack) {
    ActiveMachine a;
    call(0x1013, 0x0100);   // sixteen pages of sixteen
    call(0x1013, 0x0901);   // page 9
    EXPECT_EQ(vgaReadAttribute(a.m, attributeRegister::colourSelect), 9);
    CpuRegisters r = call(0x101A);
    EXPECT_EQ(r.bl(), 1);
    EXPECT_EQ(r.bh(), 9);
    call(0x1013, 0x0000);   // four pages of 64
    call(0x1013, 0x0201);   // page 2
    r = call(0x101A);
    EXPECT_EQ(r.bl(), 0);
    EXPECT_EQ(r.bh(), 2);
}

// A CGA has neither the attribute controller nor the DAC; an EGA has the
// controller but no DAC: their BIOSes leave those calls unanswered.
TEST(video_bios, adaptersWithoutTheRegistersLeaveTheCallsAlone) {
    struct Case {
        const char* name;
        VideoAdapter adapter;
        bool palette, dac;
    } cases[] = {
        {"VGA", VideoAdapter::vga, true, true},
        {"EGA", VideoAdapter::ega, true, false},
        {"CGA", VideoAdapter::cga, false, false},
    };
    for (const Case& c : cases) {
        ActiveMachine a(withAdapter(c.adapter));
        uint8_t before = a.m.video.attributePalette[3];
        call(0x1000, 0x1503);
        EXPECT_EQ(a.m.video.attributePalette[3] == 0x15, c.palette) << c.name;
        if (!c.palette) {
            EXPECT_EQ(a.m.video.attributePalette[3], before) << c.name;
        }
        call(0x1010, 0x0007, 0x0101, 0x0100);
        EXPECT_EQ(dacAt(a.m, 7) == (std::array<uint8_t, 3>{1, 1, 1}), c.dac) << c.name;
    }
}

// 1130h: the tables hold the screen's own glyphs, 8 x 16 whole, 8 x 14
// without the blank first and last rows, 8 x 8 by pairs of rows; the
// vectors 1Fh and 43h point into the 8 x 8 one; CX the current height and
// DL the rows less one, in either mode.
TEST(video_bios, fontInformationPointsAtTheScreensGlyphs) {
    TempDir drive;
    Session s(headlessSettings(drive));
    Machine& m = s.machine();
    const VgaFont& font = systemVgaFont();
    auto table = [&](uint8_t which) {
        CpuRegisters r;
        r.ax = 0x1130;
        r.bx = uint16_t(which << 8);
        videoInterrupt(r);
        return r;
    };
    CpuRegisters tall = table(0x06);
    EXPECT_EQ(tall.cx, 16);
    EXPECT_EQ(tall.dx & 0xFF, 24);
    const uint8_t* glyphs = m.at(tall.es, tall.bp);
    for (int c : {int('A'), int('g'), 0xC4, 0xFE})
        for (int row = 0; row < 16; ++row) ASSERT_EQ(glyphs[c * 16 + row], font.row(uint8_t(c), row)) << c << " " << row;

    CpuRegisters medium = table(0x02);
    for (int row = 0; row < 14; ++row) EXPECT_EQ(m.at(medium.es, medium.bp)['A' * 14 + row], font.row('A', row + 1));
    CpuRegisters small = table(0x03);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(m.at(small.es, small.bp)['A' * 8 + row], font.row('A', row * 2) | font.row('A', row * 2 + 1));
    CpuRegisters upper = table(0x04);
    EXPECT_EQ(linearAddress(upper.es, upper.bp), linearAddress(small.es, small.bp) + 128 * 8);
    CpuRegisters vector1F = table(0x00), vector43 = table(0x01);
    EXPECT_EQ(linearAddress(vector1F.es, vector1F.bp), linearAddress(upper.es, upper.bp));
    EXPECT_EQ(linearAddress(vector43.es, vector43.bp), linearAddress(small.es, small.bp));
    CpuRegisters alternates = table(0x07);
    EXPECT_EQ(*m.at(alternates.es, alternates.bp), 0) << "no 9-dot replacements";

    videoSetMode(videoMode::graphics);
    EXPECT_EQ(table(0x03).cx, 8);
}
