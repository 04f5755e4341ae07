// The EGA's and VGA's planar modes and mode X through guest programs of
// our own run in a headless session: the graphics controller's write
// modes with set/reset, rotation, functions, bit mask and map mask, the
// planes read back through the read map select; read mode 1's colour
// compare; a latched block copy; the BIOS's pixels, glyphs and data area
// in each planar mode; the CRTC's start address and offset; mode X's
// unchained planes, its 320 x 240 and 360-wide pictures and page flips.
// What the guest reads back goes to 0000:04F0h; the pixels are the shot's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/screenshot.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "tests/platform/guest_support.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Port writes of an index and its register in one word, as programs do.
constexpr const char* MACROS = R"(
%macro gc 2
        mov dx, 3CEh
        mov ax, ((%2) << 8) | (%1)
        out dx, ax
%endmacro
%macro sq 2
        mov dx, 3C4h
        mov ax, ((%2) << 8) | (%1)
        out dx, ax
%endmacro
%macro crtc 2
        mov dx, 3D4h
        mov ax, ((%2) << 8) | (%1)
        out dx, ax
%endmacro
; AL to the report byte %1 at 0000:04F0h
%macro report 1
        push ds
        push word 0
        pop ds
        mov [4F0h + %1], al
        pop ds
%endmacro
; the four planes' bytes at ES:%1, through the read map select, to report bytes 0..3
%macro planes 1
        gc 5, 0
        gc 4, 0
        mov al, [es:%1]
        report 0
        gc 4, 1
        mov al, [es:%1]
        report 1
        gc 4, 2
        mov al, [es:%1]
        report 2
        gc 4, 3
        mov al, [es:%1]
        report 3
%endmacro
)";

constexpr uint32_t REPORT = 0x4F0;

constexpr const char* WAIT_THEN_EXIT = R"(
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

struct PlanarGuest {
    explicit PlanarGuest(const std::string& body) {
        assembleCom(g.drive, "PROG.COM", std::string(MACROS) + body + WAIT_THEN_EXIT);
        g.start("PROG.COM");
    }
    Machine& m() { return g.session->machine(); }
    uint8_t reported(int i) { return m().read8(REPORT + i); }
    std::array<uint8_t, 4> planes() { return {reported(0), reported(1), reported(2), reported(3)}; }
    GuestRun g;
};

Rgb shotAt(const Frame& f, int x, int y) {
    const uint8_t* p = f.pixel(x, y);
    return {p[0], p[1], p[2]};
}

Rgb widened(uint8_t r, uint8_t g, uint8_t b) {
    auto w = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
    return {w(r), w(g), w(b)};
}

// The colour a DAC register holds now, as the shot shows it.
Rgb dacShown(const Machine& m, int index) {
    return widened(m.video.dac[index * 3], m.video.dac[index * 3 + 1], m.video.dac[index * 3 + 2]);
}

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb RED = {170, 0, 0};
constexpr Rgb GREY = {170, 170, 170};
constexpr Rgb LIGHT_BLUE = {85, 85, 255};
constexpr Rgb YELLOW = {255, 255, 85};
constexpr Rgb WHITE = {255, 255, 255};

// Planes 0..3 at A000:0000 hold these before each write case, read into
// the latches; the case writes at A000:0001, which held zeros.
constexpr std::array<uint8_t, 4> LATCHED = {0xCC, 0xAA, 0x0F, 0x3C};
constexpr const char* LOAD_LATCHES = R"(
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        sq 2, 1
        mov byte [es:0], 0CCh
        sq 2, 2
        mov byte [es:0], 0AAh
        sq 2, 4
        mov byte [es:0], 0Fh
        sq 2, 8
        mov byte [es:0], 3Ch
        sq 2, 0Fh
        mov al, [es:0]
)";

}  // namespace

// Each write mode with the registers that shape it, as the planes hold
// the result afterwards.
TEST(planar_video, writeModesCombineTheByteTheLatchesAndTheRegisters) {
    struct Case {
        const char* name;
        const char* registers;   // after the latches are loaded, before the write
        uint8_t value;           // the byte written to A000:0001
        std::array<uint8_t, 4> planes;
    };
    const Case CASES[] = {
        {"mode 0: the byte to every plane", "", 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"mode 0: bit mask 0Fh keeps the latches' high bits", "gc 8, 0Fh", 0xFF, {0xCF, 0xAF, 0x0F, 0x3F}},
        {"mode 0: set/reset on every plane", "gc 0, 05h\ngc 1, 0Fh", 0x00, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0: set/reset on planes 0 and 1 only", "gc 0, 01h\ngc 1, 03h", 0x5A, {0xFF, 0x00, 0x5A, 0x5A}},
        {"mode 0: XOR with the latches", "gc 3, 18h", 0xFF, {0x33, 0x55, 0xF0, 0xC3}},
        {"mode 0: AND with the latches", "gc 3, 08h", 0xF0, {0xC0, 0xA0, 0x00, 0x30}},
        {"mode 0: OR with the latches", "gc 3, 10h", 0x01, {0xCD, 0xAB, 0x0F, 0x3D}},
        {"mode 0: rotated right by 4", "gc 3, 04h", 0x12, {0x21, 0x21, 0x21, 0x21}},
        {"mode 0: set/reset XORed", "gc 0, 03h\ngc 1, 0Fh\ngc 3, 18h", 0x00, {0x33, 0x55, 0x0F, 0x3C}},
        {"mode 0: map mask planes 0 and 2", "sq 2, 05h", 0x5A, {0x5A, 0x00, 0x5A, 0x00}},
        {"mode 1: the latches copied", "gc 5, 01h", 0x00, LATCHED},
        {"mode 1: the latches copied to planes 0 and 1", "gc 5, 01h\nsq 2, 03h", 0x77, {0xCC, 0xAA, 0x00, 0x00}},
        {"mode 2: the colour 9 spread over its planes", "gc 5, 02h", 0x09, {0xFF, 0x00, 0x00, 0xFF}},
        {"mode 2: bit mask 81h", "gc 5, 02h\ngc 8, 81h", 0x06, {0x4C, 0xAB, 0x8F, 0x3C}},
        {"mode 3: the byte masks set/reset's colour", "gc 5, 03h\ngc 0, 0Ah", 0xF0, {0x0C, 0xFA, 0x0F, 0xFC}},
        {"mode 3: and the bit mask with it", "gc 5, 03h\ngc 0, 0Fh\ngc 8, 3Ch", 0xFF, {0xFC, 0xBE, 0x3F, 0x3C}},
        {"mode 3: rotated first", "gc 5, 03h\ngc 0, 0Fh\ngc 3, 04h", 0x0F, {0xFC, 0xFA, 0xFF, 0xFC}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        PlanarGuest run(std::string(LOAD_LATCHES) + c.registers + "\nmov byte [es:1], " + std::to_string(c.value) +
                        "\ngc 0, 0\ngc 1, 0\ngc 3, 0\ngc 8, 0FFh\nsq 2, 0Fh\nplanes 1\n");
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        EXPECT_EQ(run.planes(), c.planes);
        // The same bytes as the machine's own planes hold them.
        uint32_t word = run.m().vga.planes[1];
        for (int p = 0; p < 4; ++p) EXPECT_EQ(uint8_t(word >> (8 * p)), c.planes[p]) << "plane " << p;
    }
}

// Written through the controller, the colours show at their pixels in
// the shot: mode 12h's palette over the 64 EGA colours.
TEST(planar_video, pixelsWrittenThroughTheControllerShowInTheShot) {
    PlanarGuest run(R"(
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        gc 5, 02h
        gc 8, 80h              ; pixel 0 of the byte
        mov al, [es:0]
        mov byte [es:0], 14    ; (0, 0) yellow
        gc 8, 01h              ; pixel 7
        mov al, [es:80 * 479 + 79]
        mov byte [es:80 * 479 + 79], 9   ; (639, 479) light blue
        gc 5, 00h
        gc 8, 0FFh
        gc 0, 04h              ; set/reset red over a whole byte
        gc 1, 0Fh
        mov byte [es:80 * 100 + 10], 0
)");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Frame f = run.g.user->shot();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    EXPECT_EQ(shotAt(f, 0, 0), YELLOW);
    EXPECT_EQ(shotAt(f, 1, 0), BLACK);
    EXPECT_EQ(shotAt(f, 639, 479), LIGHT_BLUE);
    EXPECT_EQ(shotAt(f, 638, 479), BLACK);
    for (int x = 80; x < 88; ++x) EXPECT_EQ(shotAt(f, x, 100), RED) << x;
    EXPECT_EQ(shotAt(f, 79, 100), BLACK);
    EXPECT_EQ(shotAt(f, 88, 100), BLACK);
}

// Read mode 1 sets the bits of the pixels whose colour matches, over the
// planes the don't-care register keeps.
TEST(planar_video, readModeOneComparesColours) {
    // Pixels 0..7 of the byte: colours 7, 3, 5, 1, 6, 2, 4, 0.
    struct Case {
        uint8_t compare, dontCare, expected;
    };
    constexpr Case CASES[] = {
        {5, 0x0F, 0x20}, {0x0D, 0x07, 0x20}, {0x0D, 0x0F, 0x00}, {1, 0x01, 0xF0},
        {0, 0x00, 0xFF}, {0, 0x0F, 0x01}, {7, 0x0F, 0x80}, {2, 0x06, 0x44},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "compare " << int(c.compare) << " don't care " << int(c.dontCare));
        PlanarGuest run(R"(
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        sq 2, 1
        mov byte [es:5], 0F0h
        sq 2, 2
        mov byte [es:5], 0CCh
        sq 2, 4
        mov byte [es:5], 0AAh
        sq 2, 0Fh
        gc 2, )" + std::to_string(c.compare) + "\ngc 7, " + std::to_string(c.dontCare) + R"(
        gc 5, 08h
        mov al, [es:5]
        report 0
)");
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        EXPECT_EQ(run.reported(0), c.expected);
    }
}

// Write mode 1 with REP MOVSB copies a block of all four planes through
// the latches: the copy shows the same colours as the original.
TEST(planar_video, latchedCopyMovesABlockOfAllPlanes) {
    PlanarGuest run(R"(
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        mov ds, ax
        gc 5, 02h              ; lines 0..3, bytes 0..3: colour 1 + line + byte
        xor bx, bx
.line:  xor si, si
.byte:  mov ax, bx
        add ax, si
        inc ax
        mov di, bx
        imul di, di, 80
        add di, si
        mov ah, [es:di]
        mov [es:di], al
        inc si
        cmp si, 4
        jb .byte
        inc bx
        cmp bx, 4
        jb .line
        gc 5, 01h              ; the copy: to line 200, byte 40
        mov bx, 4
        xor si, si
        mov di, 200 * 80 + 40
.copy:  mov cx, 4
        rep movsb
        add si, 76
        add di, 76
        dec bx
        jnz .copy
        push cs
        pop ds
        planes 200 * 80 + 43
)");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    // Line 0 byte 3 had colour 4: plane 2 alone.
    EXPECT_EQ(run.planes(), (std::array<uint8_t, 4>{0x00, 0x00, 0xFF, 0x00}));
    Frame f = run.g.user->shot();
    for (int line = 0; line < 4; ++line)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(shotAt(f, 320 + x, 200 + line), shotAt(f, x, line)) << line << "," << x;
            EXPECT_NE(shotAt(f, x, line), BLACK);
        }
    EXPECT_EQ(shotAt(f, 352, 200), BLACK);
    EXPECT_EQ(shotAt(f, 320, 204), BLACK);
}

// INT 10h AH=0Ch in every planar mode lands where the shot shows it, in
// the mode's colours; AH=0Dh reads it back; bit 7 XORs.
TEST(planar_video, biosPixelsInEachPlanarMode) {
    struct Case {
        uint8_t mode;
        int x, y;
        uint8_t colour;
        int width, height;   // the shot's
        int lineRepeat;
        Rgb shown;
    };
    const Case CASES[] = {
        {0x0D, 319, 199, 4, 320, 200, 1, RED},
        {0x0D, 100, 50, 0x0E, 320, 200, 1, YELLOW},
        {0x0E, 639, 10, 4, 640, 400, 2, RED},
        {0x0F, 300, 349, 1, 640, 350, 1, GREY},
        {0x0F, 5, 5, 5, 640, 350, 1, WHITE},
        {0x10, 639, 349, 14, 640, 350, 1, YELLOW},
        {0x11, 17, 479, 1, 640, 480, 1, WHITE},
        {0x12, 333, 444, 9, 640, 480, 1, LIGHT_BLUE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode) << std::dec << " (" << c.x << ","
                                        << c.y << ")");
        PlanarGuest run("mov ax, " + std::to_string(c.mode) + "\nint 10h\n" +
                        "mov ah, 0Ch\nmov al, " + std::to_string(c.colour) + "\nxor bh, bh\nmov cx, " +
                        std::to_string(c.x) + "\nmov dx, " + std::to_string(c.y) + R"(
        int 10h
        mov ah, 0Dh
        int 10h
        report 0
        mov ax, 0C0Ch          ; (2, 3): 0Ch, then XOR 86h makes 0Ah
        mov cx, 2
        mov dx, 3
        int 10h
        mov ax, 0C86h
        int 10h
        mov ah, 0Dh
        int 10h
        report 1
        mov ah, 0Dh
        mov cx, 4
        int 10h
        report 2
)");
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        EXPECT_EQ(run.m().bios8(bda::videoMode), c.mode);
        EXPECT_EQ(run.reported(0), c.colour);
        EXPECT_EQ(run.reported(1), 0x0A);
        EXPECT_EQ(run.reported(2), 0);
        Frame f = run.g.user->shot();
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        for (int r = 0; r < c.lineRepeat; ++r) EXPECT_EQ(shotAt(f, c.x, c.y * c.lineRepeat + r), c.shown);
        EXPECT_EQ(shotAt(f, c.x ^ 1, c.y * c.lineRepeat), BLACK);
    }
}

// The data area and the glyphs of each planar mode: teletype draws the
// font of the mode's character height at the cursor's cell.
TEST(planar_video, teletypeDrawsTheModesFontAtTheCursor) {
    struct Case {
        uint8_t mode;
        int columns, rows, height;
        uint16_t pageBytes;
    };
    constexpr Case CASES[] = {
        {0x0D, 40, 25, 8, 0x2000}, {0x0E, 80, 25, 8, 0x4000}, {0x10, 80, 25, 14, 0x8000},
        {0x11, 80, 30, 16, 0xA000}, {0x12, 80, 30, 16, 0xA000},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
        PlanarGuest run("mov ax, " + std::to_string(c.mode) + R"(
        int 10h
        mov ah, 02h            ; row 2, column 3
        xor bh, bh
        mov dx, 0203h
        int 10h
        mov ax, 0E41h          ; 'A' in colour 15
        mov bx, 000Fh
        int 10h
        mov ax, 0E42h
        int 10h
)");
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        Machine& m = run.m();
        EXPECT_EQ(m.bios16(bda::videoColumns), c.columns);
        EXPECT_EQ(m.bios8(bda::videoRows), c.rows - 1);
        EXPECT_EQ(m.bios16(bda::videoCharHeight), c.height);
        EXPECT_EQ(m.bios16(bda::videoPageSize), c.pageBytes);
        EXPECT_EQ(m.bios16(bda::crtcPort), 0x3D4);
        EXPECT_EQ(m.bios16(bda::cursorPositions), 0x0205);
        FarPtr font = m.vector(0x43);
        Frame f = run.g.user->shot();
        int repeat = f.height / (c.rows * c.height);
        ASSERT_GE(repeat, 1);
        int lit = 0;
        for (int r = 0; r < c.height; ++r) {
            uint8_t bits = m.read8(linearAddress(font.segment, uint16_t(font.offset + 'A' * c.height + r)));
            for (int x = 0; x < 8; ++x) {
                bool on = bits & (0x80 >> x);
                lit += on;
                EXPECT_EQ(shotAt(f, 3 * 8 + x, (2 * c.height + r) * repeat) != BLACK, on) << r << "," << x;
            }
        }
        EXPECT_GT(lit, 15) << "the font has no glyph for A";
        // The glyph is the mode's own height: the line below the cell is blank.
        for (int x = 0; x < 16; ++x) EXPECT_EQ(shotAt(f, 3 * 8 + x, 3 * c.height * repeat), BLACK);
    }
}

// Teletype past the last of 30 rows scrolls mode 12h's picture up a row of 16 lines.
TEST(planar_video, teletypeScrollsThePlanes) {
    PlanarGuest run(R"(
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        gc 0, 0Eh
        gc 1, 0Fh
        mov byte [es:80 * 20], 0     ; line 20 yellow, byte 0: after the scroll line 4
        gc 1, 0
        mov ah, 02h
        xor bh, bh
        mov dx, 1D00h          ; the last row
        int 10h
        mov ax, 0E0Ah
        int 10h
)");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Frame f = run.g.user->shot();
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(shotAt(f, x, 4), YELLOW);
        EXPECT_EQ(shotAt(f, x, 20), BLACK);
    }
    EXPECT_EQ(run.m().bios16(bda::cursorPositions), 0x1D00);
}

// The picture follows the CRTC: AH=05h's pages in mode 0Dh, a start
// address and an offset written to the ports in mode 12h.
TEST(planar_video, startAddressAndOffsetMoveThePicture) {
    struct Case {
        const char* name;
        const char* lines;
        int x, y;   // where the yellow byte drawn at line 10, byte 2 of page 1 shows
    };
    // Page 1 of mode 0Dh starts 2000h in, 40 bytes a line.
    const Case CASES[] = {
        {"page 0: not shown", "", -1, -1},
        {"AH=05h page 1", "mov ax, 0501h\nint 10h", 16, 10},
        {"start address 2000h by the ports", "crtc 0Ch, 20h\ncrtc 0Dh, 00h", 16, 10},
        {"start address 2000h + 5 lines", "crtc 0Ch, 20h\ncrtc 0Dh, 200", 16, 5},
        {"start 2000h, offset 10h: 32 bytes a line", "crtc 0Ch, 20h\ncrtc 0Dh, 0\ncrtc 13h, 10h", 8 * (402 % 32),
         402 / 32},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        PlanarGuest run(std::string(R"(
        mov ax, 000Dh
        int 10h
        mov ax, 0A000h
        mov es, ax
        gc 0, 0Eh
        gc 1, 0Fh
        mov byte [es:2000h + 40 * 10 + 2], 0
        gc 1, 0
)") + c.lines + "\n");
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        Frame f = run.g.user->shot();
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 200);
        int yellow = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) yellow += shotAt(f, x, y) == YELLOW;
        EXPECT_EQ(yellow, c.x < 0 ? 0 : 8);
        if (c.x >= 0) {
            EXPECT_EQ(shotAt(f, c.x, c.y), YELLOW);
            EXPECT_EQ(shotAt(f, c.x + 7, c.y), YELLOW);
        }
    }
}

// Mode X: chain 4 off, byte addressing; pixel x of a line is in plane
// x & 3 at address x / 4, and the CRTC's registers make 320 x 240, 360
// dots across, and a second page through the start address.
TEST(planar_video, modeXShowsThePlanesInPixelOrder) {
    constexpr const char* UNCHAIN = R"(
        mov ax, 0013h
        int 10h
        sq 4, 06h
        crtc 14h, 00h
        crtc 17h, 0E3h
        mov ax, 0A000h
        mov es, ax
        sq 2, 0Fh              ; the planes cleared
        xor di, di
        xor ax, ax
        mov cx, 8000h
        rep stosw
        sq 2, 1                ; address 0: colours 10h..13h across the planes, address 1: 20h..23h
        mov word [es:0], 2010h
        sq 2, 2
        mov word [es:0], 2111h
        sq 2, 4
        mov word [es:0], 2212h
        sq 2, 8
        mov word [es:0], 2313h
        sq 2, 1                ; the second page, 19,200 addresses in: colour 30h at its first pixel
        mov byte [es:19200], 30h
)";
    constexpr const char* MODE_240 = R"(
        crtc 11h, 2Ch          ; the protection off
        crtc 06h, 0Dh
        crtc 07h, 3Eh
        crtc 09h, 41h
        crtc 10h, 0EAh
        crtc 11h, 0ACh
        crtc 12h, 0DFh
        crtc 15h, 0E7h
        crtc 16h, 06h
)";
    struct Case {
        const char* name;
        std::string lines;
        int width, height;
        bool secondPage;
    };
    const Case CASES[] = {
        {"320 x 200", "", 320, 200, false},
        {"320 x 240 by the vertical registers", MODE_240, 320, 240, false},
        {"360 x 240: 90 characters across", std::string(MODE_240) + "crtc 11h, 2Ch\ncrtc 01h, 59h\ncrtc 13h, 2Dh\n",
         360, 240, false},
        {"the display end left protected", "crtc 01h, 59h\n", 320, 200, false},
        {"page 2 by the start address", std::string(MODE_240) + "crtc 0Ch, 4Bh\ncrtc 0Dh, 00h\n", 320, 240, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        PlanarGuest run(std::string(UNCHAIN) + c.lines);
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        Machine& m = run.m();
        Frame f = run.g.user->shot();
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        if (c.secondPage) {
            EXPECT_EQ(shotAt(f, 0, 0), dacShown(m, 0x30));
            EXPECT_EQ(shotAt(f, 1, 0), dacShown(m, 0));
            continue;
        }
        for (int x = 0; x < 8; ++x) EXPECT_EQ(shotAt(f, x, 0), dacShown(m, (x < 4 ? 0x10 : 0x20) + (x & 3))) << x;
        EXPECT_EQ(shotAt(f, 8, 0), dacShown(m, 0));
        EXPECT_EQ(shotAt(f, 0, 1), dacShown(m, 0));
    }
}

// A picture drawn chained stays where it was when the program unchains:
// byte a of mode 13h is plane a & 3's at a & ~3, and the CRTC's
// doubleword addressing still shows it in place.
TEST(planar_video, unchainingKeepsTheChainedPicture) {
    PlanarGuest run(R"(
        mov ax, 0013h
        int 10h
        mov ax, 0A000h
        mov es, ax
        mov byte [es:5], 37h
        mov byte [es:320 + 2], 41h
        sq 4, 06h
        gc 4, 1
        mov al, [es:4]
        report 0
        gc 4, 2
        mov al, [es:320]
        report 1
        mov al, [es:5]         ; unchained, address 5 is another one
        report 2
)");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    EXPECT_EQ(run.reported(0), 0x37);
    EXPECT_EQ(run.reported(1), 0x41);
    EXPECT_EQ(run.reported(2), 0x00);
    Frame f = run.g.user->shot();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 200);
    EXPECT_EQ(shotAt(f, 5, 0), dacShown(m, 0x37));
    EXPECT_EQ(shotAt(f, 2, 1), dacShown(m, 0x41));
    EXPECT_EQ(shotAt(f, 4, 0), dacShown(m, 0));
}

// The registers read back as written, the protected ones as they were,
// and a text mode afterwards is the ordinary text screen again.
TEST(planar_video, registersReadBackAndTextComesBack) {
    PlanarGuest run(R"(
        mov ax, 0012h
        int 10h
        gc 8, 5Ah
        mov dx, 3CFh
        in al, dx
        report 0
        sq 2, 06h
        mov dx, 3C5h
        in al, dx
        report 1
        crtc 01h, 10h          ; protected in a mode as set
        mov dx, 3D5h
        in al, dx
        report 2
        crtc 13h, 33h
        mov dx, 3D5h
        in al, dx
        report 3
        mov dx, 3CCh
        in al, dx
        report 4
        mov ax, 0003h
        int 10h
        mov ax, 0E4Fh
        int 10h
)");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    EXPECT_EQ(run.reported(0), 0x5A);
    EXPECT_EQ(run.reported(1), 0x06);
    EXPECT_EQ(run.reported(2), 0x4F);
    EXPECT_EQ(run.reported(3), 0x33);
    EXPECT_EQ(run.reported(4), 0xE3);
    EXPECT_EQ(run.g.user->screenText().substr(0, 2), "O ");
    Frame f = run.g.user->shot();
    EXPECT_EQ(f.width, kTextFrameWidth);
    EXPECT_EQ(f.height, kTextFrameHeight);
    EXPECT_FALSE(run.m().vga.planarWindow);
}
