// The CGA graphics modes on the VGA, through guest programs of our own run
// in a headless session: pixels written into both banks of B800h and
// through INT 10h AH=0Ch, the palettes AH=0Bh, AH=10h and ports 3D8h/3D9h
// choose, each checked as the shot's exact colours; 640 x 200's one bit a
// pixel; AH=0Dh reading back; the 8 x 8 glyphs of teletype and AH=09h;
// the BIOS data area of each mode; and text mode 03h back as before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/screenshot.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/vga_ports.h"
#include "tests/platform/guest_support.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// The 200-line colour table's colours as the shot holds them (six DAC bits widened to eight).
constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb BLUE = {0, 0, 170};
constexpr Rgb GREEN = {0, 170, 0};
constexpr Rgb CYAN = {0, 170, 170};
constexpr Rgb RED = {170, 0, 0};
constexpr Rgb MAGENTA = {170, 0, 170};
constexpr Rgb BROWN = {170, 85, 0};
constexpr Rgb GREY = {170, 170, 170};
constexpr Rgb BRIGHT_GREEN = {85, 255, 85};
constexpr Rgb BRIGHT_CYAN = {85, 255, 255};
constexpr Rgb BRIGHT_RED = {255, 85, 85};
constexpr Rgb BRIGHT_MAGENTA = {255, 85, 255};
constexpr Rgb YELLOW = {255, 255, 85};
constexpr Rgb WHITE = {255, 255, 255};

// Sets mode AL, runs the case's own lines, writes the four colours into
// the first line (0, 1, 2, 3 from the left) and the reverse into the
// second (the odd bank), then waits for a key.
std::string fourColourProgram(const std::string& mode, const std::string& lines) {
    return R"(
        mov ax, )" + mode + R"(
        int 10h
)" + lines + R"(
        mov ax, 0B800h
        mov es, ax
        mov byte [es:0000h], 00011011b
        mov byte [es:2000h], 11100100b
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";
}

// What a program reports goes to the BIOS's inter-application area at
// 0000:04F0h, where the test reads it.
constexpr uint32_t REPORT = 0x4F0;

constexpr const char* WAIT_THEN_EXIT = R"(
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

Rgb shotAt(const Frame& f, int x, int y) {
    const uint8_t* p = f.pixel(x, y);
    return {p[0], p[1], p[2]};
}

struct CgaGuest {
    explicit CgaGuest(const std::string& source) {
        assembleCom(g.drive, "PROG.COM", source);
        g.start("PROG.COM");
    }
    Machine& m() { return g.session->machine(); }
    uint8_t bios8(uint16_t offset) { return m().bios8(offset); }
    GuestRun g;
};

}  // namespace

// What each way of choosing colours shows for the pixel values 0..3, in
// both banks.
TEST(cga_video, fourColourPaletteChoicesShowTheirColours) {
    struct Case {
        const char* name;
        const char* mode;
        const char* lines;
        std::array<Rgb, 4> colours;   // pixel values 0, 1, 2, 3
    };
    const Case CASES[] = {
        {"mode 04h as set: palette 1, bright", "0004h", "", {BLACK, BRIGHT_CYAN, BRIGHT_MAGENTA, WHITE}},
        {"AH=0Bh BH=1 palette 0", "0004h", "mov ax, 0B00h\nmov bx, 0100h\nint 10h",
         {BLACK, BRIGHT_GREEN, BRIGHT_RED, YELLOW}},
        {"AH=0Bh BH=0 blue without intensity, then palette 1", "0004h",
         "mov ax, 0B00h\nmov bx, 0001h\nint 10h\nmov ax, 0B00h\nmov bx, 0101h\nint 10h", {BLUE, CYAN, MAGENTA, GREY}},
        {"AH=0Bh BH=0 intensity off, palette 0", "0004h",
         "mov ax, 0B00h\nmov bx, 0100h\nint 10h\nmov ax, 0B00h\nmov bx, 0000h\nint 10h", {BLACK, GREEN, RED, BROWN}},
        {"mode 05h: the grey-burst set", "0005h", "", {BLACK, BRIGHT_CYAN, BRIGHT_RED, WHITE}},
        {"port 3D9h: green background, palette 0, dim", "0004h", "mov dx, 3D9h\nmov al, 02h\nout dx, al",
         {GREEN, GREEN, RED, BROWN}},
        {"port 3D9h: palette 1, bright, black", "0004h", "mov dx, 3D9h\nmov al, 30h\nout dx, al",
         {BLACK, BRIGHT_CYAN, BRIGHT_MAGENTA, WHITE}},
        {"port 3D8h: the burst off in mode 04h", "0004h", "mov dx, 3D8h\nmov al, 2Eh\nout dx, al",
         {BLACK, BRIGHT_CYAN, BRIGHT_RED, WHITE}},
        {"AH=10h AL=00h: register 1 to red", "0004h", "mov ax, 1000h\nmov bx, 0401h\nint 10h",
         {BLACK, RED, BRIGHT_MAGENTA, WHITE}},
        {"AH=10h AL=10h: DAC 13h to blue", "0004h", "mov ax, 1010h\nmov bx, 13h\nxor dh, dh\nmov cx, 002Ah\nint 10h",
         {BLACK, BLUE, BRIGHT_MAGENTA, WHITE}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        CgaGuest run(fourColourProgram(c.mode, c.lines));
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        Frame f = run.g.user->shot();
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 200);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(shotAt(f, v, 0), c.colours[v]) << "even line, value " << v;
            EXPECT_EQ(shotAt(f, v, 1), c.colours[3 - v]) << "odd line, value " << 3 - v;
        }
        // A line of each bank further down is untouched: the background.
        EXPECT_EQ(shotAt(f, 200, 150), c.colours[0]);
        EXPECT_EQ(shotAt(f, 200, 151), c.colours[0]);
    }
}

// The BIOS data area and AH=0Fh as each mode leaves them.
TEST(cga_video, modeSetsFillTheBiosDataArea) {
    struct Case {
        uint8_t mode, columns, modeControl, palette;
    };
    constexpr Case CASES[] = {{0x04, 40, 0x2A, 0x30}, {0x05, 40, 0x2E, 0x30}, {0x06, 80, 0x1E, 0x3F}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(int(c.mode));
        CgaGuest run("mov ax, " + std::to_string(c.mode) + R"(
        int 10h
        mov ah, 0Fh
        int 10h
        xor bx, bx
        mov ds, bx
        mov [4F0h], ax
        push cs
        pop ds
)" + WAIT_THEN_EXIT);
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        EXPECT_EQ(run.bios8(bda::videoMode), c.mode);
        EXPECT_EQ(run.m().bios16(bda::videoColumns), c.columns);
        EXPECT_EQ(run.m().bios16(bda::videoPageSize), 0x4000);
        EXPECT_EQ(run.m().bios16(bda::videoCharHeight), 8);
        EXPECT_EQ(run.bios8(bda::modeControl), c.modeControl);
        EXPECT_EQ(run.bios8(bda::cgaPalette), c.palette);
        EXPECT_EQ(run.m().read16(REPORT), c.columns << 8 | c.mode) << "AH=0Fh";
    }
}

// 640 x 200: one bit a pixel, the first bank's line shown on frame lines
// 0 and 1, the second's on 2 and 3; AH=0Bh BH=0 colours the dots.
TEST(cga_video, twoColourModeShowsItsBitsInBothBanks) {
    const char* lines = R"(
        mov ax, 0006h
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov byte [es:0000h], 10100101b
        mov byte [es:2000h], 00001111b
        mov byte [es:0050h], 0FFh          ; line 2: the first bank's second line
)";
    constexpr int PATTERN_EVEN[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    constexpr int PATTERN_ODD[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    struct Case {
        const char* name;
        const char* colouring;
        Rgb dots;
    };
    const Case CASES[] = {{"as set: bright white", "", WHITE},
                          {"AH=0Bh BH=0 red", "mov ax, 0B00h\nmov bx, 0004h\nint 10h\n", RED},
                          {"port 3D9h bright cyan", "mov dx, 3D9h\nmov al, 0Bh\nout dx, al\n", BRIGHT_CYAN}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        CgaGuest run(std::string(lines) + c.colouring + WAIT_THEN_EXIT);
        ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
        Frame f = run.g.user->shot();
        ASSERT_EQ(f.width, 640);
        ASSERT_EQ(f.height, 400);
        for (int x = 0; x < 8; ++x)
            for (int twice = 0; twice < 2; ++twice) {
                EXPECT_EQ(shotAt(f, x, twice), PATTERN_EVEN[x] ? c.dots : BLACK) << x;
                EXPECT_EQ(shotAt(f, x, 2 + twice), PATTERN_ODD[x] ? c.dots : BLACK) << x;
                EXPECT_EQ(shotAt(f, 639 - x, 4 + twice), BLACK) << x;   // line 2 beyond its first byte
            }
        EXPECT_EQ(shotAt(f, 7, 4), c.dots);
        EXPECT_EQ(shotAt(f, 8, 4), BLACK);
    }
}

// AH=0Ch lands in the interleaved byte and bit, its bit 7 XORs; AH=0Dh
// reads the values back; in 13h the byte is written whole.
TEST(cga_video, pixelServicesWriteAndReadBack) {
    CgaGuest run(R"(
        mov ax, 0004h
        int 10h
        mov ax, 0C02h          ; (100, 51) colour 2: an odd line
        mov cx, 100
        mov dx, 51
        int 10h
        mov ax, 0C83h          ; XOR 3: 2 becomes 1
        int 10h
        mov ax, 0C03h          ; (101, 50) colour 3: an even line
        mov cx, 101
        mov dx, 50
        int 10h
        mov ax, 0C01h          ; off the screen: nothing
        mov cx, 320
        int 10h
        mov ah, 0Dh
        mov cx, 100
        mov dx, 51
        int 10h
        mov [values], al
        mov ah, 0Dh
        mov cx, 101
        mov dx, 50
        int 10h
        mov [values + 1], al
        mov ah, 0Dh
        mov cx, 102
        int 10h
        mov [values + 2], al
        mov ax, 0013h
        int 10h
        mov ax, 0C9Ah          ; no XOR in 256 colours
        mov cx, 5
        mov dx, 7
        int 10h
        mov ah, 0Dh
        int 10h
        mov [values + 3], al
        mov si, values
        xor di, di
        mov es, di
        mov di, 4F0h
        mov cx, 4
        rep movsb
)" + std::string(WAIT_THEN_EXIT) + "values: db 0FFh, 0FFh, 0FFh, 0FFh\n");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    EXPECT_EQ(m.read8(REPORT), 1) << "2 XOR 3";
    EXPECT_EQ(m.read8(REPORT + 1), 3);
    EXPECT_EQ(m.read8(REPORT + 2), 0) << "untouched";
    EXPECT_EQ(m.read8(REPORT + 3), 0x9A) << "13h";
    EXPECT_EQ(m.read8(linearAddress(kVgaSegment, 7 * 320 + 5)), 0x9A);
}

// The bytes AH=0Ch leaves in the interleave, and the colour the shot shows.
TEST(cga_video, pixelServiceWritesTheInterleavedByte) {
    CgaGuest run(R"(
        mov ax, 0004h
        int 10h
        mov ax, 0C02h
        mov cx, 100
        mov dx, 51
        int 10h
        mov ax, 0C01h
        mov cx, 7
        mov dx, 0
        int 10h
)" + std::string(WAIT_THEN_EXIT));
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    // Line 51: odd bank, line 25 of it, byte 25, the leftmost of its four pixels.
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, 0x2000 + 25 * 80 + 25)), 0x80);
    // Line 0, pixel 7: byte 1's last two bits.
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, 1)), 0x01);
    Frame f = run.g.user->shot();
    EXPECT_EQ(shotAt(f, 100, 51), BRIGHT_MAGENTA);
    EXPECT_EQ(shotAt(f, 7, 0), BRIGHT_CYAN);
    EXPECT_EQ(shotAt(f, 6, 0), BLACK);
}

// Teletype draws the ROM's 8 x 8 glyph in BL's colour at the cursor and
// moves it on; AH=09h repeats a glyph CX times, the upper half taken from
// the table vector 1Fh points at.
TEST(cga_video, teletypeAndWriteCharDrawTheFontsGlyphs) {
    CgaGuest run(R"(
        mov ax, 0004h
        int 10h
        mov ax, 0E41h          ; 'A' in colour 3
        mov bx, 0003h
        int 10h
        mov ax, 0E42h          ; 'B' in colour 1
        mov bx, 0001h
        int 10h
        mov ax, 251Fh          ; characters 80h.. from our own table
        mov dx, upper
        int 21h
        mov ah, 02h            ; row 1, column 0
        xor bh, bh
        mov dx, 0100h
        int 10h
        mov ax, 0980h
        mov bx, 0002h
        mov cx, 2
        int 10h
        mov ah, 02h            ; back where teletype left it
        xor bh, bh
        mov dx, 0002h
        int 10h
)" + std::string(WAIT_THEN_EXIT) + "upper: times 8 db 10000001b\n");
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    FarPtr font = m.vector(0x43);
    auto glyphRow = [&](uint8_t code, int r) { return m.read8(linearAddress(font.segment, uint16_t(font.offset + code * 8 + r))); };
    Frame f = run.g.user->shot();
    int lit = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            bool a = glyphRow('A', r) & (0x80 >> c), b = glyphRow('B', r) & (0x80 >> c);
            lit += a + b;
            EXPECT_EQ(shotAt(f, c, r), a ? WHITE : BLACK) << "A " << r << "," << c;
            EXPECT_EQ(shotAt(f, 8 + c, r), b ? BRIGHT_CYAN : BLACK) << "B " << r << "," << c;
        }
    EXPECT_GT(lit, 20) << "the ROM font has no glyphs for A and B";
    for (int r = 8; r < 16; ++r)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(shotAt(f, x, r), (x % 8 == 0 || x % 8 == 7) ? BRIGHT_MAGENTA : BLACK) << r << "," << x;
    EXPECT_EQ(shotAt(f, 16, 8), BLACK);   // CX 2: no third
    EXPECT_EQ(m.bios16(bda::cursorPositions), 0x0002);
}

// Teletype past the last line scrolls the picture up eight lines.
TEST(cga_video, teletypeScrollsTheGraphicsScreen) {
    CgaGuest run(R"(
        mov ax, 0004h
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov byte [es:2000h + 4 * 80], 0FFh    ; line 9: after the scroll line 1
        mov ah, 02h
        xor bh, bh
        mov dx, 1800h          ; the last row
        int 10h
        mov ax, 0E0Ah
        int 10h
)" + std::string(WAIT_THEN_EXIT));
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, 0x2000)), 0xFF);
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, 0x2000 + 4 * 80)), 0x00);
    EXPECT_EQ(m.bios16(bda::cursorPositions), 0x1800);
}

// A text mode after a CGA mode is the ordinary text screen: its frame,
// its palette registers, its colours and data area.
TEST(cga_video, textModeAfterwardsIsTheOrdinaryTextScreen) {
    CgaGuest run(R"(
        mov ax, 0004h
        int 10h
        mov ax, 0B00h
        mov bx, 0101h
        int 10h
        mov ax, 0C03h
        mov cx, 10
        mov dx, 10
        int 10h
        mov ax, 0003h
        int 10h
        mov ax, 0E4Fh
        int 10h
        mov ax, 0E4Bh
        int 10h
)" + std::string(WAIT_THEN_EXIT));
    ASSERT_FALSE(run.g.session->ended()) << run.g.session->failure();
    Machine& m = run.m();
    EXPECT_EQ(run.g.user->screenText().substr(0, 3), "OK ");
    Frame f = run.g.user->shot();
    EXPECT_EQ(f.width, kTextFrameWidth);
    EXPECT_EQ(f.height, kTextFrameHeight);
    EXPECT_EQ(m.bios8(bda::videoMode), 0x03);
    EXPECT_EQ(m.bios16(bda::videoColumns), 80);
    EXPECT_EQ(m.bios16(bda::videoPageSize), 4096);
    EXPECT_EQ(m.bios16(bda::videoCharHeight), 16);
    EXPECT_EQ(m.bios8(bda::modeControl), 0x29);
    EXPECT_EQ(vgaReadAttribute(m, 6), 20);   // brown, as the text palette has it
    EXPECT_EQ(vgaReadAttribute(m, 8), 56);
    EXPECT_EQ(vgaReadAttribute(m, attributeRegister::modeControl), 0x0C);
    // The 400-line colour table: 38h is dark grey there, light grey in the 200-line one.
    EXPECT_EQ(m.video.dac[0x38 * 3], 21);
    // The cells after the text: blank on black; the O's glyph in grey somewhere in its cell.
    EXPECT_EQ(shotAt(f, 30, 8), BLACK);
    int grey = 0;
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x) grey += shotAt(f, x, y) == GREY;
    EXPECT_GT(grey, 10);
}
