// Frame rendering of both screen modes, pointer compositing, PNG files, the
// text-screen dump and the console-font loader.
#include "host/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/vga_font.h"
#include "platform/machine.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kModeText = 0x03;
constexpr uint8_t kModeGraphics = 0x13;
// DAC register for each of the 16 text colours: 0 to 5 and 7 map to themselves, 6 to 20, and 8 to
// 15 to 56 to 63. Attribute 1Eh therefore shows register 62 on register 1.
constexpr std::array<uint8_t, 16> TEXT_COLOUR_REGISTER = {0,  1,  2,  3,  4,  5,  20, 7,
                                                          56, 57, 58, 59, 60, 61, 62, 63};

struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(Rgb, Rgb) = default;
};

// GoogleTest finds this by its name and argument type, and uses it to print colours in failure
// messages instead of raw bytes.
void PrintTo(Rgb c, std::ostream* os) { *os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")"; }

// Widens a 6-bit DAC value to 8 bits by repeating its top two bits at the bottom: 16 gives 64 | 1
// = 65, and 63 gives 252 | 3 = 255.
uint8_t expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// Every DAC register gets a colour no other register has, so a pixel tells
// which register drew it.
Rgb uniqueDac(int reg) { return {uint8_t(reg % 64), uint8_t(reg / 64 * 21), uint8_t(63 - reg % 64)}; }

// The colour a frame must show for a register, after widening. Register 200 is loaded with (8, 63,
// 55) and so shows as (32, 255, 223).
Rgb dacColour(int reg) {
    Rgb c = uniqueDac(reg);
    return {expand6(c.r), expand6(c.g), expand6(c.b)};
}

Rgb at(const Frame& f, int x, int y) {
    const uint8_t* p = f.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// Gives each test a fresh machine with a distinct colour in each DAC register and a blank text
// screen of attribute 07h. The mouse driver is present but the pointer hidden, so a test that
// wants the pointer must raise showCounter itself.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() : m(MachineSettings{}) {
        for (int i = 0; i < 256; ++i) {
            Rgb c = uniqueDac(i);
            m.video.dac[i * 3] = c.r;
            m.video.dac[i * 3 + 1] = c.g;
            m.video.dac[i * 3 + 2] = c.b;
        }
        for (int i = 0; i < kTextColumns * kTextRows; ++i) setCell(i / kTextColumns, i % kTextColumns, ' ', 0x07);
        m.mouse.driverPresent = true;
        m.mouse.showCounter = -1;
    }

    // A cell is two bytes, code then attribute, in rows of kTextColumns cells. Row 24, column 79
    // lies at offset (24 * 80 + 79) * 2 = 3998.
    void setCell(int row, int column, uint8_t code, uint8_t attribute) {
        uint8_t* p = m.at(kTextSegment, uint16_t((row * kTextColumns + column) * 2));
        p[0] = code;
        p[1] = attribute;
    }
    uint8_t* vram() { return m.at(kVgaSegment, 0); }
    // Copies the whole machine memory, so a test can compare before and after and prove that
    // rendering only reads it.
    std::vector<uint8_t> memoryCopy() { return {m.memory, m.memory + kMemorySize}; }

    // The pixels a cell must show: font bits in fg, the rest bg, and the
    // 9th column as the caller says.
    void expectCell(const Frame& f, int row, int column, uint8_t code, Rgb fg, Rgb bg, bool ninthRepeatsEighth) {
        // The expected bits come from the same system font the renderer is tested with, so the
        // check does not depend on which font is installed. A failed ASSERT here leaves this
        // helper, not the calling test.
        const VgaFont& font = systemVgaFont();
        for (int r = 0; r < kCellHeight; ++r) {
            uint8_t bits = font.row(code, r);
            int y = row * kCellHeight + r;
            for (int c = 0; c < 8; ++c)
                ASSERT_EQ(at(f, column * kCellWidth + c, y), (bits & (0x80 >> c)) ? fg : bg)
                    << "code " << int(code) << " row " << r << " column " << c;
            // The ninth column has no bit in the font. It either repeats bit 0, the eighth column,
            // or shows the background.
            Rgb ninth = ninthRepeatsEighth && (bits & 1) ? fg : bg;
            ASSERT_EQ(at(f, column * kCellWidth + 8, y), ninth) << "code " << int(code) << " row " << r;
        }
    }

    Machine m;
    Frame frame;
};
using screenshot = ScreenTest;

// ---------------------------------------------------------------- mode 13h

TEST_F(screenshot, graphicsPixelsGoThroughTheDac) {
    m.video.mode = kModeGraphics;
    vram()[0] = 7;
    vram()[319] = 8;                  // end of the first line
    vram()[320] = 9;                  // start of the second
    // Offset 63999, the last pixel of the screen. Together with offsets 319 and 320 it shows that
    // lines are 320 bytes apart with no gap.
    vram()[320 * 199 + 319] = 200;
    renderFrame(m, frame, false);
    ASSERT_EQ(frame.width, kGraphicsWidth);
    ASSERT_EQ(frame.height, kGraphicsHeight);
    ASSERT_EQ(frame.rgb.size(), std::size_t(320 * 200 * 3));
    EXPECT_EQ(at(frame, 0, 0), dacColour(7));
    EXPECT_EQ(at(frame, 319, 0), dacColour(8));
    EXPECT_EQ(at(frame, 0, 1), dacColour(9));
    EXPECT_EQ(at(frame, 319, 199), dacColour(200));
    // An untouched pixel holds 0 and must still go through the DAC: register 0 is loaded with blue
    // 63 here, so it does not come out black.
    EXPECT_EQ(at(frame, 1, 0), dacColour(0));
}

TEST_F(screenshot, dacValuesWidenToEightBits) {
    struct Case {
        uint8_t six, eight;
    };
    // Full intensity must reach 255 and zero stay 0; the low bits repeat the high ones.
    const Case cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
    m.video.mode = kModeGraphics;
    for (const Case& c : cases) {
        m.video.dac[3 * 5] = c.six;
        m.video.dac[3 * 5 + 1] = c.six;
        m.video.dac[3 * 5 + 2] = c.six;
        vram()[1000] = 5;
        renderFrame(m, frame, false);
        const uint8_t* p = frame.pixel(1000 % 320, 1000 / 320);
        EXPECT_EQ(p[0], c.eight) << int(c.six);
        EXPECT_EQ(p[1], c.eight) << int(c.six);
        EXPECT_EQ(p[2], c.eight) << int(c.six);
    }
}

TEST_F(screenshot, refreshOffShowsBlackAtTheModeSize) {
    for (uint8_t mode : {kModeText, kModeGraphics}) {
        m.video.mode = mode;
        // Both kinds of screen memory are filled and the pointer is shown, so whatever the
        // renderer wrongly draws with refresh off leaves a byte that is not zero.
        std::memset(vram(), 0x2A, 320 * 200);
        setCell(0, 0, 0xDB, 0x1F);
        m.mouse.showCounter = 0;
        // Rendering into the same frame first leaves lit pixels in it. A renderer that merely
        // skipped drawing would keep them and fail below.
        renderFrame(m, frame, true);      // a frame reused from a lit screen
        m.video.refreshOn = false;
        renderFrame(m, frame, true);
        EXPECT_EQ(frame.width, mode == kModeGraphics ? kGraphicsWidth : kTextFrameWidth);
        EXPECT_EQ(frame.height, mode == kModeGraphics ? kGraphicsHeight : kTextFrameHeight);
        ASSERT_EQ(frame.rgb.size(), std::size_t(frame.width) * frame.height * 3);
        for (std::size_t i = 0; i < frame.rgb.size(); ++i) ASSERT_EQ(frame.rgb[i], 0) << "byte " << i;
        // Refresh must be on again before the next mode, or its first render would be black and
        // leave no old pixels to clear.
        m.video.refreshOn = true;
    }
}

// ---------------------------------------------------------------- text mode

TEST_F(screenshot, textCellsDrawTheFontGlyphs) {
    // Attribute 1Eh is colour 14 on colour 1, hence registers 62 and 1 below. The cells include
    // the first and the last of the screen, so a wrong row or column step shows.
    setCell(0, 0, 'A', 0x1E);
    setCell(3, 5, 0xDB, 0x1E);
    setCell(24, 79, 0xC4, 0x1E);
    setCell(10, 40, 0xB3, 0x1E);      // outside C0h..DFh: no joining column
    renderFrame(m, frame, false);
    ASSERT_EQ(frame.width, kTextFrameWidth);
    ASSERT_EQ(frame.height, kTextFrameHeight);
    Rgb fg = dacColour(62), bg = dacColour(1);
    expectCell(frame, 0, 0, 'A', fg, bg, false);
    expectCell(frame, 3, 5, 0xDB, fg, bg, true);
    expectCell(frame, 24, 79, 0xC4, fg, bg, true);
    expectCell(frame, 10, 40, 0xB3, fg, bg, false);
    // The neighbour of the first cell keeps the fixture's 07h, which shows that a cell's colours
    // do not spill to the right.
    expectCell(frame, 0, 1, ' ', dacColour(7), dacColour(0), false);
}

// The line-drawing glyphs must reach the cell's edge or boxes show gaps.
TEST_F(screenshot, lineDrawingCharactersFillTheNinthColumn) {
    setCell(1, 1, 0xDB, 0x07);
    setCell(1, 2, 0xC4, 0x07);
    setCell(1, 3, 'A', 0x07);
    renderFrame(m, frame, false);
    for (int r = 0; r < kCellHeight; ++r)
        EXPECT_EQ(at(frame, 1 * kCellWidth + 8, kCellHeight + r), dacColour(7)) << "full block row " << r;
    // The row of the horizontal line depends on the font, so the test counts lit rows in the ninth
    // column instead of naming one.
    int lineRows = 0;
    for (int r = 0; r < kCellHeight; ++r)
        if (at(frame, 2 * kCellWidth + 8, kCellHeight + r) == dacColour(7)) ++lineRows;
    EXPECT_GT(lineRows, 0) << "the horizontal line leaves its 9th column empty";
    for (int r = 0; r < kCellHeight; ++r)
        EXPECT_EQ(at(frame, 3 * kCellWidth + 8, kCellHeight + r), dacColour(0)) << "'A' row " << r;
}

TEST_F(screenshot, blinkBitSelectsBlinkOrBrightBackground) {
    // 9Eh has its top bit set. With blinking off that bit belongs to the background, colour 9,
    // register 57; with blinking on it is the blink flag and the background is colour 1. The
    // foreground is colour 14 both times.
    setCell(2, 2, 'A', 0x9E);
    m.video.blinkOn = false;
    renderFrame(m, frame, false);
    expectCell(frame, 2, 2, 'A', dacColour(62), dacColour(57), false);
    // Blinking characters are drawn in their visible phase.
    m.video.blinkOn = true;
    renderFrame(m, frame, false);
    expectCell(frame, 2, 2, 'A', dacColour(62), dacColour(1), false);
}

TEST_F(screenshot, textColoursGoThroughTheAttributePalette) {
    // Blinking must be off here: with it on, backgrounds 8 to 15 could not be chosen, since their
    // top bit would mean blink.
    m.video.blinkOn = false;
    // The full block hides the background and the space in the next row hides the foreground, so
    // one pixel inside each cell is enough to read either colour.
    for (int c = 0; c < 16; ++c) setCell(4, c, 0xDB, uint8_t(c));          // foreground only
    for (int c = 0; c < 16; ++c) setCell(5, c, ' ', uint8_t(c << 4));      // background only
    renderFrame(m, frame, false);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(at(frame, c * kCellWidth + 3, 4 * kCellHeight + 7), dacColour(TEXT_COLOUR_REGISTER[c]))
            << "foreground " << c;
        EXPECT_EQ(at(frame, c * kCellWidth + 3, 5 * kCellHeight + 7), dacColour(TEXT_COLOUR_REGISTER[c]))
            << "background " << c;
    }
}

TEST_F(screenshot, otherModesRenderAsText) {
    // Mode 01h is neither of the two modes named above, and it must give the full text frame.
    // Colour 0Ch comes from register 60.
    m.video.mode = 0x01;
    setCell(0, 0, 0xDB, 0x0C);
    renderFrame(m, frame, false);
    ASSERT_EQ(frame.width, kTextFrameWidth);
    EXPECT_EQ(at(frame, 4, 4), dacColour(60));
}

// In 8-dot cells every glyph keeps its eight columns and loses the ninth;
// a 40-column cell keeps its eight columns twice as wide, none lost.
TEST_F(screenshot, eightDotTextKeepsEveryGlyphColumn) {
    // The picture is drawn in 9-dot cells first and then narrowed, and the result is compared with
    // the font bits themselves, so both steps are covered.
    const VgaFont& font = systemVgaFont();
    struct Case {
        const char* name;
        uint16_t columns;
        int cell;      // the cell's width in the 8-dot picture
    } cases[] = {{"80 columns", kTextColumns, 8}, {"40 columns", kTextColumns / 2, 16}};
    for (const Case& c : cases) {
        // The column count in the BIOS data area decides the layout, so it is set before rendering
        // and before textLayout reads it. The cells used are all in row 0, where offsets are the
        // same for both widths.
        m.setBios16(bda::videoColumns, c.columns);
        setCell(0, 0, 'M', 0x1E);
        setCell(0, 1, 0xC4, 0x1E);    // the line's ninth column drops out
        setCell(0, 2, 'W', 0x1E);
        renderFrame(m, frame, false);
        Frame narrow;
        narrowTextFrame(frame, textLayout(m).cellPixels, {0, 0, frame.width, frame.height}, narrow);
        ASSERT_EQ(narrow.width, kNarrowTextWidth) << c.name;
        ASSERT_EQ(narrow.height, kTextFrameHeight) << c.name;
        // Each font column covers this many pixels: 1 with 80 columns, 2 with 40. In the wide case
        // pixel 5 belongs to font column 5 / 2 = 2.
        int repeat = c.cell / 8;
        for (int column = 0; column < 3; ++column) {
            uint8_t code = column == 0 ? 'M' : column == 1 ? 0xC4 : 'W';
            for (int r = 0; r < kCellHeight; ++r)
                for (int x = 0; x < c.cell; ++x) {
                    bool on = font.row(code, r) & (0x80 >> (x / repeat));
                    ASSERT_EQ(at(narrow, column * c.cell + x, r), on ? dacColour(62) : dacColour(1))
                        << c.name << " code " << int(code) << " row " << r << " x " << x;
                }
        }
    }
}

// ---------------------------------------------------------------- pointer

TEST_F(screenshot, textPointerMasksItsCellOnlyInTheFrame) {
    // In memory the cell is the word 1741h, attribute in the high byte and code in the low byte.
    // The pointer masks work on that word.
    setCell(5, 12, 'A', 0x17);
    setCell(5, 13, 'B', 0x17);
    // Driver coordinates count 8 units to a cell both ways, whatever the size of the drawn cell: x
    // 99 is column 12 and y 47 is row 5. The remainders 3 and 7 must not matter.
    m.mouse.x = 12 * 8 + 3;
    m.mouse.y = 5 * 8 + 7;
    m.mouse.showCounter = 0;
    struct Case {
        uint16_t screenMask, cursorMask;
        uint8_t code, attribute;      // what the cell must show
    };
    // Traced for the first case: 1741h & 77FFh leaves 1741h, and ^ 7700h gives 6041h, which is 'A'
    // in attribute 60h. The last case would come out differently if the XOR were done first.
    const Case cases[] = {
        {0x77FF, 0x7700, 'A', 0x60},  // the usual inverting pointer: 1741h & 77FFh ^ 7700h
        {0x0000, 0x0FDB, 0xDB, 0x0F}, // a replacing pointer: white block
        {0xFFFF, 0x0000, 'A', 0x17},  // an invisible one
        {0xF0FF, 0x0102, 'C', 0x11},  // AND before XOR: 1041h ^ 0102h
    };
    for (const Case& c : cases) {
        m.mouse.textScreenMask = c.screenMask;
        m.mouse.textCursorMask = c.cursorMask;
        std::vector<uint8_t> before = memoryCopy();
        renderFrame(m, frame, true);
        EXPECT_TRUE(memoryCopy() == before) << "rendering changed machine memory";
        // None of the expected attributes has its top bit set, so three bits give the background
        // whether blinking is on or not.
        uint8_t bg = (c.attribute >> 4) & 7;
        expectCell(frame, 5, 12, c.code, dacColour(TEXT_COLOUR_REGISTER[c.attribute & 0xF]),
                   dacColour(TEXT_COLOUR_REGISTER[bg]), c.code == 0xDB);
        // The cell to the right has its own letter and must stay as it was, since the pointer
        // covers a single cell.
        expectCell(frame, 5, 13, 'B', dacColour(7), dacColour(1), false);
    }
}

// The pointer needs all three conditions: the caller asks for it, the driver is present, and the
// counter is 0 or more. Both modes run through the same table.
TEST_F(screenshot, pointerDrawnOnlyWhenShownAndAsked) {
    struct Case {
        bool withPointer, driverPresent;
        int showCounter;
        bool drawn;
    };
    const Case cases[] = {
        {true, true, 0, true},
        {true, true, 1, true},
        {true, true, -1, false},      // hidden by the program
        {true, false, 0, false},      // no driver, no pointer
        {false, true, 0, false},      // the caller wants the bare screen
    };
    setCell(0, 0, 0xDB, 0x07);
    m.mouse.x = 0;
    m.mouse.y = 0;
    // The screen mask 0 wipes the cell and the cursor mask then puts in a full block of colour 4,
    // so pixel (0, 0) tells the pointer from the bare cell.
    m.mouse.textScreenMask = 0x0000;
    m.mouse.textCursorMask = 0x04DB;
    for (uint8_t mode : {kModeText, kModeGraphics}) {
        m.video.mode = mode;
        vram()[0] = 0x21;
        m.mouse.hotX = m.mouse.hotY = 0;
        m.mouse.shape.fill(0);
        // Words 0 to 15 of the shape are the AND mask, 16 to 31 the XOR mask, and the top bit is
        // the leftmost column. Here the first pixel is kept and then flipped: 21h ^ 0Fh = 2Eh.
        m.mouse.shape[0] = 0x8000;
        m.mouse.shape[16] = 0x8000;
        Rgb pointer = mode == kModeText ? dacColour(4) : dacColour(0x21 ^ 0x0F);
        Rgb bare = mode == kModeText ? dacColour(7) : dacColour(0x21);
        for (const Case& c : cases) {
            m.mouse.driverPresent = c.driverPresent;
            m.mouse.showCounter = c.showCounter;
            renderFrame(m, frame, c.withPointer);
            EXPECT_EQ(at(frame, 0, 0), c.drawn ? pointer : bare)
                << "mode " << int(mode) << " with " << c.withPointer << " driver " << c.driverPresent
                << " counter " << c.showCounter;
        }
    }
}

TEST_F(screenshot, graphicsPointerAndsThenXorsAtTheHotSpot) {
    m.video.mode = kModeGraphics;
    // A pattern with period 7 makes neighbouring pixels differ, so a pointer drawn one column off
    // would show.
    for (int i = 0; i < 320 * 200; ++i) vram()[i] = uint8_t(0x30 + i % 7);
    m.mouse.shape.fill(0);
    m.mouse.shape[0] = 0xFFFF;        // row 0: keep the screen,
    m.mouse.shape[16] = 0x8000;       //        flip the leftmost pixel
    m.mouse.shape[1] = 0x0000;        // row 1: black
    m.mouse.shape[2] = 0x0000;        // row 2: pointer colour on black for two pixels
    m.mouse.shape[18] = 0xC000;
    m.mouse.shape[3] = 0x7FFF;        // row 3: the rightmost shape column is kept
    m.mouse.shape[19] = 0x0001;       //        and flipped
    for (int r = 4; r < 16; ++r) m.mouse.shape[r] = 0xFFFF;   // transparent below
    m.mouse.hotX = 2;
    m.mouse.hotY = 1;
    m.mouse.x = 200;                  // driver x is twice the pixel column
    m.mouse.y = 50;
    m.mouse.showCounter = 0;
    const int left = 100 - 2, top = 50 - 1;
    // Reads the screen byte under the pointer at the time of the check. This gives the undisturbed
    // value because rendering leaves memory alone, which is tested first.
    auto px = [&](int x, int y) { return vram()[y * 320 + x]; };
    std::vector<uint8_t> before = memoryCopy();
    renderFrame(m, frame, true);
    EXPECT_TRUE(memoryCopy() == before) << "rendering changed machine memory";
    // Row 0 keeps all 16 columns, and only the leftmost has its XOR bit set, so that pixel becomes
    // its old value ^ 0Fh. The others, and the one just left of the shape, stay as they were.
    EXPECT_EQ(at(frame, left, top), dacColour(px(left, top) ^ 0x0F));
    EXPECT_EQ(at(frame, left + 1, top), dacColour(px(left + 1, top)));
    EXPECT_EQ(at(frame, left + 15, top), dacColour(px(left + 15, top)));
    EXPECT_EQ(at(frame, left - 1, top), dacColour(px(left - 1, top)));
    // Both masks are 0 in row 1, which forces colour 0 across exactly 16 columns; column 16 must
    // show the screen again.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(at(frame, left + c, top + 1), dacColour(0)) << "column " << c;
    EXPECT_EQ(at(frame, left + 16, top + 1), dacColour(px(left + 16, top + 1)));
    // Row 2 clears the screen first, so the XOR gives plain colour 0Fh, independent of what lay
    // beneath.
    EXPECT_EQ(at(frame, left, top + 2), dacColour(0x0F));
    EXPECT_EQ(at(frame, left + 1, top + 2), dacColour(0x0F));
    EXPECT_EQ(at(frame, left + 2, top + 2), dacColour(0));
    // 7FFFh clears just the leftmost column of row 3. The rightmost is kept and then flipped by
    // 0001h, which checks the order of the bits at both ends.
    EXPECT_EQ(at(frame, left, top + 3), dacColour(0));
    EXPECT_EQ(at(frame, left + 15, top + 3), dacColour(px(left + 15, top + 3) ^ 0x0F));
    EXPECT_EQ(at(frame, left + 3, top + 4), dacColour(px(left + 3, top + 4)));
    EXPECT_EQ(at(frame, left, top - 1), dacColour(px(left, top - 1)));
}

TEST_F(screenshot, graphicsPointerClipsAtTheScreenEdges) {
    m.video.mode = kModeGraphics;
    for (int i = 0; i < 320 * 200; ++i) vram()[i] = uint8_t(0x40 + i % 5);
    m.mouse.shape.fill(0);
    // With the AND mask all 0 and the XOR mask all 1, a covered pixel is colour 15 whatever was
    // there. The pattern behind stays between 40h and 44h, so the two cannot be confused.
    for (int r = 0; r < 16; ++r) m.mouse.shape[16 + r] = 0xFFFF;   // a solid colour-15 square
    m.mouse.showCounter = 0;
    auto px = [&](int x, int y) { return vram()[y * 320 + x]; };

    // Bottom right: only the top-left pixel of the shape is on the screen.
    m.mouse.hotX = m.mouse.hotY = 0;
    // 639 / 2 = 319, the last column. The other 15 columns and 15 lines of the shape fall outside
    // the screen.
    m.mouse.x = 639;
    m.mouse.y = 199;
    std::vector<uint8_t> before = memoryCopy();
    renderFrame(m, frame, true);
    EXPECT_TRUE(memoryCopy() == before);
    EXPECT_EQ(at(frame, 319, 199), dacColour(0x0F));
    EXPECT_EQ(at(frame, 318, 199), dacColour(px(318, 199)));
    EXPECT_EQ(at(frame, 319, 198), dacColour(px(319, 198)));
    EXPECT_EQ(at(frame, 0, 0), dacColour(px(0, 0))) << "a clipped pointer must not wrap round";

    // Right edge halfway down: the cut-off columns must not reach the next line.
    m.mouse.y = 100;
    renderFrame(m, frame, true);
    EXPECT_EQ(at(frame, 319, 100), dacColour(0x0F));
    EXPECT_EQ(at(frame, 319, 115), dacColour(0x0F));
    for (int y = 100; y < 117; ++y)
        for (int x = 0; x < 15; ++x) ASSERT_EQ(at(frame, x, y), dacColour(px(x, y))) << x << "," << y;

    // Top left with the hot spot inside the shape: the shape starts off screen.
    m.mouse.hotX = 4;
    m.mouse.hotY = 6;
    m.mouse.x = 0;
    m.mouse.y = 0;
    renderFrame(m, frame, true);
    EXPECT_EQ(at(frame, 0, 0), dacColour(0x0F));
    EXPECT_EQ(at(frame, 11, 9), dacColour(0x0F));
    EXPECT_EQ(at(frame, 12, 0), dacColour(px(12, 0)));
    EXPECT_EQ(at(frame, 0, 10), dacColour(px(0, 10)));
    EXPECT_EQ(at(frame, 319, 199), dacColour(px(319, 199)));
}

// ---------------------------------------------------------------- text dump

// Decodes UTF-8 into code points (the dump only holds valid UTF-8).
std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // The lead byte gives the length of the sequence. Its payload mask shrinks with it: 1Fh
        // for two bytes, 0Fh for three, 07h for four. E2 98 BA gives 2, then 98h, then 263Ah.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// ---------------------------------------------------------------- parts of a frame

// The window draws again only where the screen changed: a frame brought up
// to date that way must be the frame drawn afresh, pointer and all.
TEST_F(screenshot, aPartDrawnAgainGivesTheFrameDrawnAfresh) {
    // One change to the machine, with the area reported for it and the area that must come back.
    // The changes are lambdas without captures, so a plain function pointer holds them.
    struct PartCase {
        const char* what;
        uint8_t mode;
        void (*change)(Machine&);
        FrameArea area;       // where the change lies, as the window finds it
        FrameArea drawn;      // what is drawn: out to whole cells in text mode
    };
    // The second area runs from (705, 390) to (725, 410). It is cut to the 720 x 400 frame and
    // widened to whole cells, columns 78 and 79 of row 24, hence {702, 384, 18, 16}. In the
    // pointer case the area runs from the old position (100, 50) to 16 pixels past the new one at
    // (200, 150), so 116 each way.
    const PartCase cases[] = {
        {"a text cell", kModeText,
         [](Machine& m) { *m.at(kTextSegment, uint16_t((3 * kTextColumns + 10) * 2)) = 'X'; },
         {90, 48, 9, 16}, {90, 48, 9, 16}},
        {"a text area not on cell bounds", kModeText,
         [](Machine& m) { *m.at(kTextSegment, uint16_t((24 * kTextColumns + 79) * 2 + 1)) = 0x1E; },
         {705, 390, 20, 20}, {702, 384, 18, 16}},
        {"graphics pixels", kModeGraphics,
         [](Machine& m) {
             m.at(kVgaSegment, 0)[5 * 320 + 7] = 0x21;
             m.at(kVgaSegment, 0)[9 * 320 + 300] = 0x22;
         },
         {7, 5, 294, 5}, {7, 5, 294, 5}},
        {"the pointer moved: its old and new boxes", kModeGraphics,
         [](Machine& m) {
             m.mouse.x = 400;
             m.mouse.y = 150;
         },
         {100, 50, 116, 116}, {100, 50, 116, 116}},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.video.mode = c.mode;
        // In graphics mode this gives the picture some content, and it undoes the pixels an
        // earlier case changed. The mouse is also put back, so each case starts from the same
        // pointer position.
        for (int i = 0; i < 320 * 200; ++i) vram()[i] = uint8_t(i % 251);
        m.mouse.showCounter = 0;
        m.mouse.x = 200;
        m.mouse.y = 50;
        Frame before;
        renderFrame(m, before, true);
        c.change(m);
        Frame fresh;
        renderFrame(m, fresh, true);
        // Without this check a change that had no visible effect would let the comparison at the
        // end pass for nothing.
        ASSERT_NE(before.rgb, fresh.rgb) << "the change changed nothing";
        // The old frame is updated in place. Every byte is compared afterwards, so a change
        // outside the given area, or a pointer drawn twice over itself, would be found.
        FrameArea drawn = renderFrameArea(m, before, true, c.area);
        EXPECT_EQ(drawn.x, c.drawn.x);
        EXPECT_EQ(drawn.y, c.drawn.y);
        EXPECT_EQ(drawn.width, c.drawn.width);
        EXPECT_EQ(drawn.height, c.drawn.height);
        EXPECT_TRUE(before.rgb == fresh.rgb);
    }
}

// A part asked of a frame of the other mode's size draws the whole frame.
TEST_F(screenshot, aPartOfAFrameOfAnotherSizeDrawsItWhole) {
    m.video.mode = kModeText;
    Frame f;
    renderFrame(m, f, true);
    m.video.mode = kModeGraphics;
    for (int i = 0; i < 320 * 200; ++i) vram()[i] = uint8_t(i % 13);
    // One pixel is asked for, but f still has the size of the text frame. Patching it would mix
    // two layouts, so the returned area must cover the whole graphics screen.
    FrameArea drawn = renderFrameArea(m, f, true, {0, 0, 1, 1});
    EXPECT_EQ(drawn.width, kGraphicsWidth);
    EXPECT_EQ(drawn.height, kGraphicsHeight);
    Frame fresh;
    renderFrame(m, fresh, true);
    EXPECT_TRUE(f.rgb == fresh.rgb);
}

TEST_F(screenshot, textScreenDumpKeepsPositions) {
    // Marks the corners and some cells between. Code 01h and the line character are outside ASCII
    // in the dump, so bytes and columns no longer agree.
    setCell(0, 0, 0x01, 0x07);
    setCell(0, 1, 'H', 0x07);
    setCell(7, 30, 0xC4, 0x07);
    setCell(24, 79, 'Z', 0x07);
    setCell(12, 0, 0x00, 0x07);       // a zero byte shows as blank
    std::string dump = textScreenUtf8(m);
    EXPECT_EQ(dump.rfind("\xE2\x98\xBAH ", 0), 0u) << dump.substr(0, 10);
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    // start ends up just past the last newline, so it equals the size of the dump only if no text
    // follows that newline.
    for (std::size_t nl; (nl = dump.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(decodeUtf8(dump.substr(start, nl - start)));
    EXPECT_EQ(start, dump.size()) << "the last line must end with a newline";
    ASSERT_EQ(lines.size(), 25u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 80u) << "line " << i;
    EXPECT_EQ(lines[0][0], U'\u263A');
    EXPECT_EQ(lines[7][30], U'\u2500');
    EXPECT_EQ(lines[7][29], U' ');
    EXPECT_EQ(lines[12][0], U' ');
    EXPECT_EQ(lines[24][79], U'Z');
    EXPECT_EQ(lines[24][78], U' ');
}

// ---------------------------------------------------------------- PNG

Frame patternFrame(int width, int height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(std::size_t(width) * height * 3);
    // The values wrap at 256 and differ between the channels of a pixel (0, 37, 74 for the first),
    // so swapped channels or shifted rows do not go unnoticed.
    for (std::size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = uint8_t(i * 37 + i / 3);
    return f;
}

TEST_F(screenshot, pngRoundTripKeepsEveryPixel) {
    TempDir dir;
    // A row of 7 pixels is 21 bytes, not a multiple of four, so padding added to rows would show.
    // The others are the smallest picture and one of text-screen size.
    const Frame frames[] = {patternFrame(7, 5), patternFrame(1, 1), patternFrame(720, 400)};
    for (const Frame& f : frames) {
        std::string path = dir.file("shot.png");
        std::string error;
        ASSERT_TRUE(writePng(path, f, &error)) << error;
        Frame back;
        ASSERT_TRUE(readPng(path, back, &error)) << error;
        EXPECT_EQ(back.width, f.width);
        EXPECT_EQ(back.height, f.height);
        EXPECT_TRUE(back.rgb == f.rgb) << f.width << " x " << f.height;
    }
}

TEST_F(screenshot, renderedFrameSurvivesPng) {
    TempDir dir;
    setCell(0, 0, 'A', 0x4E);
    renderFrame(m, frame, false);
    // Passing null for the error text must work for reading and writing alike.
    ASSERT_TRUE(writePng(dir.file("text.png"), frame, nullptr));
    Frame back;
    ASSERT_TRUE(readPng(dir.file("text.png"), back, nullptr));
    EXPECT_EQ(back.width, kTextFrameWidth);
    EXPECT_TRUE(back.rgb == frame.rgb);
}

TEST_F(screenshot, readPngDropsAlphaAndWidensGrey) {
    TempDir dir;
    // The alpha values are 255, 0 and 128. The colours must come back unchanged, (40, 50, 60) even
    // for the fully transparent pixel, so alpha is dropped and not blended.
    const uint8_t rgba[] = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, dir.file("rgba.png").c_str(), 0, rgba, 0, nullptr));
    Frame f;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("rgba.png"), f, &error)) << error;
    EXPECT_EQ(f.width, 3);
    EXPECT_EQ(f.height, 1);
    EXPECT_EQ(f.rgb, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));

    const uint8_t grey[] = {0, 99, 255};
    png_image greyImage{};
    greyImage.version = PNG_IMAGE_VERSION;
    greyImage.width = 1;
    greyImage.height = 3;
    greyImage.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&greyImage, dir.file("grey.png").c_str(), 0, grey, 0, nullptr));
    // The same frame is used again, so reading must replace the earlier 3 x 1 size and pixels with
    // 1 x 3.
    ASSERT_TRUE(readPng(dir.file("grey.png"), f, &error)) << error;
    EXPECT_EQ(f.width, 1);
    EXPECT_EQ(f.height, 3);
    EXPECT_EQ(f.rgb, (std::vector<uint8_t>{0, 0, 0, 99, 99, 99, 255, 255, 255}));
}

TEST_F(screenshot, writePngReportsAMissingFolder) {
    TempDir dir;
    std::string path = dir.file("no-such-folder/shot.png");
    std::string error;
    EXPECT_FALSE(writePng(path, patternFrame(4, 4), &error));
    // The message must name the path, so that a user can tell which file failed.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(writePng(path, patternFrame(4, 4), nullptr)) << "a null error pointer must be allowed";
}

TEST_F(screenshot, readPngRejectsBadFilesAndKeepsTheFrame) {
    TempDir dir;
    ASSERT_TRUE(writePng(dir.file("good.png"), patternFrame(64, 64), nullptr));
    std::vector<uint8_t> good = readHostFile(dir.file("good.png"));
    writeHostFile(dir.file("cut.png"), std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    writeHostFile(dir.file("text.png"), std::string("this is not a picture\n"));
    std::vector<uint8_t> damaged = good;
    // The damage starts at byte 60, past the 33 bytes of signature and header chunk, and spares
    // the last 20 bytes. The size can thus be read before the fault appears, which tests that the
    // frame is not touched until the whole picture has been decoded.
    for (std::size_t i = 60; i < damaged.size() - 20; i += 7) damaged[i] ^= 0x5A;
    writeHostFile(dir.file("damaged.png"), damaged);
    for (const char* name : {"missing.png", "cut.png", "text.png", "damaged.png"}) {
        // A small known picture stands in the frame beforehand, so a partial write or a changed
        // width shows.
        Frame f = patternFrame(2, 2);
        Frame kept = f;
        std::string error;
        EXPECT_FALSE(readPng(dir.file(name), f, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(f.width, kept.width) << name;
        EXPECT_TRUE(f.rgb == kept.rgb) << name;
    }
}

// ---------------------------------------------------------------- font

// The screen relies on these glyphs; a font in another order would fail here.
TEST(vga_font, systemFontIsInPcOrder) {
    const VgaFont& font = systemVgaFont();
    for (int r = 0; r < kGlyphHeight; ++r) {
        EXPECT_EQ(font.row(0xDB, r), 0xFF) << "full block row " << r;
        EXPECT_EQ(font.row(' ', r), 0x00) << "space row " << r;
    }
    // Comparing addresses shows that both calls return the same object.
    EXPECT_EQ(&font, &systemVgaFont()) << "the font is loaded once";
    int lower = 0, upper = 0;         // the lower half block DCh, upper half DFh
    for (int r = 0; r < kGlyphHeight; ++r) {
        // Only full rows in the proper half count, at most 8 for each glyph. Requiring 6 leaves
        // room for fonts that split the block slightly off the middle.
        lower += font.row(0xDC, r) == 0xFF && r >= 8;
        upper += font.row(0xDF, r) == 0xFF && r < 8;
    }
    EXPECT_GE(lower, 6);
    EXPECT_GE(upper, 6);
}

// A PSF file of n glyphs whose rows identify glyph and row.
std::vector<uint8_t> psfGlyphs(int count) {
    std::vector<uint8_t> g;
    for (int c = 0; c < count; ++c)
        for (int r = 0; r < 16; ++r) g.push_back(uint8_t(c * 7 + r * 29 + c / 256 * 101));
    return g;
}

// Builds a PSF version 1 file: two magic bytes, the mode, the glyph height, then the glyphs. Bit 0
// of mode announces 512 glyphs instead of 256. The glyph data has 16 rows whatever charSize says,
// so the 14-row case has enough bytes and must be refused for its height.
std::vector<uint8_t> psf1(uint8_t mode, uint8_t charSize, int count) {
    std::vector<uint8_t> b = {0x36, 0x04, mode, charSize};
    std::vector<uint8_t> g = psfGlyphs(count);
    b.insert(b.end(), g.begin(), g.end());
    return b;
}

// Appends v with the lowest byte first, the byte order of PSF version 2 headers: 32 becomes 20 00
// 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds a PSF version 2 file. The eight header fields take 32 bytes, so headerSize must be at
// least that or the resize would cut them.
std::vector<uint8_t> psf2(uint32_t headerSize, uint32_t count, uint32_t height, uint32_t width) {
    std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
    put32(b, 0);
    put32(b, headerSize);
    put32(b, 0);
    put32(b, count);
    // Bytes per glyph, with each row rounded up to whole bytes: a width of 9 needs 2 bytes a row,
    // so 32 for 16 rows.
    put32(b, height * ((width + 7) / 8));
    put32(b, height);
    put32(b, width);
    // A longer header is filled up with EEh. A loader that assumed 32 bytes would take that
    // filling for glyphs and fail the comparison.
    b.resize(headerSize, 0xEE);
    std::vector<uint8_t> g = psfGlyphs(int(count));
    b.insert(b.end(), g.begin(), g.end());
    return b;
}

// Returns nothing because the ASSERT macros need a void function. With no bytes, gzwrite returns
// 0, which matches the size, and the result is a valid gzip file with empty contents.
void writeGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
}

TEST(vga_font, loadsTheFirst256GlyphsOfPsfFiles) {
    TempDir dir;
    // Glyphs depend only on their number, so files of 256, 300 and 512 glyphs all begin with these
    // 4096 bytes.
    std::vector<uint8_t> expected = psfGlyphs(256);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool gzip;
    };
    // The cases cover both PSF versions, more glyphs than are used, a header longer than its
    // fields, and one file that is not compressed.
    const Case cases[] = {
        {"psf1-256.psf.gz", psf1(0x02, 16, 256), true},
        {"psf1-512.psf.gz", psf1(0x03, 16, 512), true},
        {"psf1-plain.psf", psf1(0x00, 16, 256), false},
        {"psf2.psf.gz", psf2(32, 256, 16, 8), true},
        {"psf2-long-header.psf.gz", psf2(48, 300, 16, 8), true},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        if (c.gzip)
            writeGzip(path, c.bytes);
        else
            writeHostFile(path, c.bytes);
        VgaFont font;
        std::string error;
        ASSERT_TRUE(loadPsfFont(path, font, &error)) << c.name << ": " << error;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), font.glyphs.begin())) << c.name;
    }
}

TEST(vga_font, rejectsFontsItCannotDraw) {
    TempDir dir;
    std::vector<uint8_t> cutPsf1 = psf1(0x03, 16, 512);
    // The header announces 512 glyphs but 300 are left. The file must be refused even though the
    // 256 glyphs that would be used are all there.
    cutPsf1.resize(4 + 300 * 16);
    std::vector<uint8_t> cutPsf2 = psf2(32, 256, 16, 8);
    // A single missing byte at the end of the last glyph is enough for refusal.
    cutPsf2.resize(cutPsf2.size() - 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Some files are well formed but of the wrong size or glyph count; the others are cut short or
    // not fonts at all. The header case stops one byte after the magic.
    const Case cases[] = {
        {"short.psf.gz", psf1(0x00, 14, 256)},        // 8 x 14 glyphs
        {"wide.psf.gz", psf2(32, 256, 16, 9)},
        {"tall.psf.gz", psf2(32, 256, 32, 8)},
        {"few.psf.gz", psf2(32, 128, 16, 8)},
        {"cut1.psf.gz", cutPsf1},
        {"cut2.psf.gz", cutPsf2},
        {"header.psf.gz", {0x72, 0xB5, 0x4A, 0x86, 0}},
        {"text.psf.gz", {'h', 'e', 'l', 'l', 'o'}},
        {"empty.psf.gz", {}},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        writeGzip(path, c.bytes);
        VgaFont font;
        // The font is filled with a marker value beforehand, so the check after the call can tell
        // whether a failed load wrote anything into it.
        font.glyphs.fill(0x5A);
        std::string error;
        EXPECT_FALSE(loadPsfFont(path, font, &error)) << c.name;
        EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(std::all_of(font.glyphs.begin(), font.glyphs.end(), [](uint8_t b) { return b == 0x5A; }))
            << c.name << " changed the font on failure";
    }
    VgaFont font;
    std::string error;
    // A file that does not exist must also fail with a message naming it, not with an empty error.
    EXPECT_FALSE(loadPsfFont(dir.file("missing.psf.gz"), font, &error));
    EXPECT_NE(error.find("missing.psf.gz"), std::string::npos) << error;
}

}  // namespace
