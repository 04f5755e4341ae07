// Graphics text, the stored bitmaps and the icon editor's fixed areas, on a
// machine in the 320 x 200 mode: which pixels the font and the pictures
// set, what the box clears and the sinking animation leave, and that every
// drawing operation gives the pointer back as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "assets/graphics_font.h"
#include "assets/message_bitmaps.h"
#include "display/graphics_text.h"
#include "display/screen.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

// Checks drawing by its effect on a simulated screen: a test fills the screen with one colour,
// calls a drawing routine, then reads the pixels back and compares them with a set or rectangle
// worked out from the stored tables. The font and bitmap tables are also checked by themselves,
// with no machine, so that the drawing tests can take their expected pixels from them.
// GraphicsScreen makes a machine current, and the drawing calls, which take no machine argument,
// act on that one. For the animation, TickingHost stands in for the passing of time and samples
// the screen at each wait.
constexpr uint8_t BACKGROUND = 7;   // a colour none of the drawing uses
constexpr uint8_t INK = 18;
// The sinking animation ends on this colour at the top and left, stepping down 24, 23, 22, 21,
// while the bottom and right step up from PANEL to LIGHT_EDGE, 25 to 28.
constexpr uint8_t DARK_EDGE = 21;
constexpr uint8_t SHADOW = 24;
constexpr uint8_t PANEL = 25;
constexpr uint8_t LIGHT_EDGE = 28;
constexpr uint8_t MESSAGE_INSIDE = 44;
// A pixel takes one byte, so the visible screen is 320 * 200 = 64000 bytes, a little less than the
// 64 KB video segment.
constexpr int SCREEN_BYTES = kScreenWidth * kScreenHeight;

using Pixel = std::pair<int, int>;   // x, y
using PixelSet = std::set<Pixel>;

// A machine in mode 13h, active while it lives, its screen one colour.
struct GraphicsScreen : ActiveMachine {
    GraphicsScreen() {
        // The mode must be set before the fill, since setting mode 13h clears the video memory and
        // would wipe the background colour.
        videoSetMode(0x13);
        std::memset(videoMemory(), BACKGROUND, SCREEN_BYTES);
    }
};

// Scans the whole screen rather than the area drawn to, so a stray pixel anywhere breaks a
// comparison. A pixel drawn in the given colour itself can't be told from an untouched one.
PixelSet pixelsNot(uint8_t colour) {
    PixelSet set;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (getPixel(x, y) != colour) set.insert({x, y});
        }
    }
    return set;
}

// The pixels the font table says a glyph sets with its cell at (x, y).
PixelSet glyphPixels(uint8_t size, char c, int x, int y) {
    // The glyphs of a size lie end to end, starting at FONT_FIRST_CODE. In size 2, 'A' is 41h -
    // 20h = 33 glyphs in, at byte 33 * 6 = 198. The code must have a glyph, as nothing here checks
    // the range.
    const FontSize& f = GRAPHICS_FONT[size];
    const uint8_t* glyph = f.glyphs + (uint8_t(c) - FONT_FIRST_CODE) * f.bytesPerGlyph;
    PixelSet set;
    for (int row = 0; row < f.height; ++row) {
        for (int column = 0; column < 8; ++column) {
            // The highest bit is the leftmost pixel. The top row of the size-2 'A' is 70h,
            // 01110000 in binary, which gives columns 1 to 3.
            if (glyph[row] & (0x80 >> column)) set.insert({x + column, y + row});
        }
    }
    return set;
}

// The first set is taken by value and grown, so the caller's own set stays as it was. A pixel in
// both sets counts once.
PixelSet united(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Points into the font table itself, with bytesPerGlyph bytes to read from there; like glyphPixels
// it relies on a code that has a glyph.
const uint8_t* glyphOf(uint8_t size, char c) {
    const FontSize& f = GRAPHICS_FONT[size];
    return f.glyphs + (uint8_t(c) - FONT_FIRST_CODE) * f.bytesPerGlyph;
}

// A byte with its n leftmost bits set, for n from 0 to 8. The shift brings ones down from the high
// byte and the cast drops the rest: for n = 5, FF00h >> 5 is 7F8h, cut to F8h.
uint8_t leftBits(int n) { return uint8_t(0xFF00 >> n); }

// ---- stored bitmaps

struct Picture {
    const uint8_t* bitmap;
    int width() const { return bitmapWidth(bitmap); }
    int height() const { return bitmapHeight(bitmap); }
    // Pixels are stored row by row with no padding, so in a bitmap 9 wide the pixel at (4, 2) is
    // number 2 * 9 + 4 = 22.
    uint8_t at(int x, int y) const { return bitmapPixels(bitmap)[y * width() + x]; }
    PixelSet ink() const {
        PixelSet set;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (at(x, y) == INK) set.insert({x, y});
            }
        }
        return set;
    }
};

PixelSet shifted(const PixelSet& set, int dx, int dy) {
    PixelSet out;
    for (auto [x, y] : set) out.insert({x + dx, y + dy});
    return out;
}

// Both ends are included: rowRun(3, 5, 3) is the three pixels (3,3), (4,3) and (5,3). If right is
// less than left the set is empty.
PixelSet rowRun(int left, int right, int y) {
    PixelSet set;
    for (int x = left; x <= right; ++x) set.insert({x, y});
    return set;
}

struct NamedBitmap {
    const char* name;
    const uint8_t* bitmap;
};

// The clock the animation waits on, moved by one tick whenever the program
// polls only the clock; it notes what the screen and the pointer showed at
// each wait.
struct TickingHost : HostLink {
    Machine& m;
    uint64_t clocks = 0;
    std::vector<int> showCounters;
    std::vector<uint8_t> topLeft, bottomRight;
    explicit TickingHost(Machine& machine) : m(machine) {}
    // The animation should wait on time alone. Throwing ends the test at once if it asks for
    // input, where a silent return could leave it looping.
    void waitForInput() override { throw std::logic_error("the animation waits for input"); }
    void waitForTick() override {
        // The samples are taken before the clock moves, so they show what stood on the screen
        // during the wait that is starting.
        showCounters.push_back(m.mouse.showCounter);
        // These two points are the outer corners of the animated frame, (4, 94) at top left and
        // (79, 118) at bottom right; the first carries the dark edge's colour and the second the
        // light edge's.
        topLeft.push_back(getPixel(4, 94));
        bottomRight.push_back(getPixel(79, 118));
        clocks += kClocksPerTick;
    }
    uint64_t elapsedClocks() override { return clocks; }
    // The clock advances by whole ticks, so the fraction left over from the start of day never
    // changes, and the difference of two readings is exactly the number of waits between them.
    uint64_t tick() const { return (m.clockAtStartOfDay + clocks) / kClocksPerTick; }
};

// std::unique drops only neighbouring repeats, so 24, 24, 23, 23 becomes 24, 23, but a colour that
// came back later would still appear twice. The vector is a copy, which leaves the host's samples
// whole.
std::vector<uint8_t> withoutRepeats(std::vector<uint8_t> v) {
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

// ---------------------------------------------------------------- the font

TEST(graphics_text, font_sizes_have_the_listed_cells) {
    struct Case {
        const char* label;
        int width, height, bytesPerGlyph, advance;
        const uint8_t* table;
        size_t tableBytes;
    };
    // The order matters: the loop uses the size number as the index here and in GRAPHICS_FONT
    // alike, so a new size needs a row at the same position.
    const Case cases[] = {
        {"4*5", 4, 5, 5, 4, FONT_4X5.data(), 320},
        {"5*6", 5, 6, 6, 5, FONT_5X6.data(), 384},
        {"6*6", 6, 6, 6, 6, FONT_6X6.data(), 384},
        {"6*8", 6, 8, 8, 6, FONT_6X8.data(), 512},
    };
    for (int size = 0; size < FONT_SIZE_COUNT; ++size) {
        const Case& c = cases[size];
        const FontSize& f = GRAPHICS_FONT[size];
        SCOPED_TRACE(size);
        EXPECT_STREQ(f.label, c.label);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.bytesPerGlyph, c.bytesPerGlyph);
        EXPECT_EQ(f.advance, c.advance);
        // This compares addresses, not contents: the size must refer to this very table.
        EXPECT_EQ(f.glyphs, c.table);
        // Ties the glyph count to the table's length: 64 glyphs of 5 bytes fill the 320 bytes of
        // the smallest font, so stepping by bytesPerGlyph ends exactly at the table's end.
        EXPECT_EQ(size_t(FONT_GLYPH_COUNT * f.bytesPerGlyph), c.tableBytes);
    }
}

TEST(graphics_text, telling_glyphs_have_the_stated_bytes) {
    struct Case {
        uint8_t size;
        char c;
        std::vector<uint8_t> rows;
    };
    const Case cases[] = {
        {0, 'A', {0x40, 0xA0, 0xE0, 0xA0, 0x00}},
        {0, '0', {0xE0, 0xA0, 0xA0, 0xE0, 0x00}},
        {1, 'A', {0x60, 0x90, 0xF0, 0x90, 0x90, 0x00}},
        {2, 'A', {0x70, 0x88, 0xF8, 0x88, 0x88, 0x00}},
        {2, '0', {0x70, 0x98, 0xA8, 0xC8, 0x70, 0x00}},   // the zero with a slash
        {3, 'A', {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00}},
        {3, '_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("size ") + char('0' + c.size) + " '" + c.c + "'");
        const uint8_t* glyph = glyphOf(c.size, c.c);
        // The length comes from the expected rows, so a case must list as many rows as its size
        // has; a shorter list would leave the glyph's last rows unchecked.
        EXPECT_EQ(std::vector<uint8_t>(glyph, glyph + c.rows.size()), c.rows);
    }
}

TEST(graphics_text, every_glyph_leaves_its_right_column_and_bottom_row_blank) {
    for (uint8_t size = 0; size < FONT_SIZE_COUNT; ++size) {
        const FontSize& f = GRAPHICS_FONT[size];
        for (int code = FONT_FIRST_CODE; code <= FONT_LAST_CODE; ++code) {
            SCOPED_TRACE(std::string("size ") + char('0' + size) + " '" + char(code) + "'");
            const uint8_t* glyph = glyphOf(size, char(code));
            for (int row = 0; row < f.height; ++row) {
                // For a cell 6 wide the allowed bits are F8h, so columns 5 to 7 must be clear. The
                // advance equals the cell width, so this blank column is what keeps neighbouring
                // letters apart.
                EXPECT_EQ(glyph[row] & ~leftBits(f.width - 1), 0) << "row " << row;
            }
            uint8_t bottom = glyph[f.height - 1];
            if (code == ',') {
                // The comma is the one glyph here that may reach the bottom row without being the
                // cursor, so it needs its own branch ahead of the general rule.
                EXPECT_NE(bottom, 0) << "the comma's tail";
            } else if (code == '_') {
                // The text cursor: the bottom row alone, as wide as a glyph.
                EXPECT_EQ(bottom, leftBits(f.width - 1));
                for (int row = 0; row < f.height - 1; ++row) EXPECT_EQ(glyph[row], 0);
            } else {
                EXPECT_EQ(bottom, 0);
            }
        }
    }
}

TEST(graphics_text, every_glyph_but_the_space_is_drawn_and_no_two_are_alike) {
    for (uint8_t size = 0; size < FONT_SIZE_COUNT; ++size) {
        const FontSize& f = GRAPHICS_FONT[size];
        // The set is made afresh for each size, so only glyphs of the same size are compared; two
        // sizes may share a pattern.
        std::set<std::vector<uint8_t>> seen;
        for (int code = FONT_FIRST_CODE; code <= FONT_LAST_CODE; ++code) {
            SCOPED_TRACE(std::string("size ") + char('0' + size) + " '" + char(code) + "'");
            const uint8_t* glyph = glyphOf(size, char(code));
            std::vector<uint8_t> rows(glyph, glyph + f.bytesPerGlyph);
            bool blank = std::all_of(rows.begin(), rows.end(), [](uint8_t b) { return b == 0; });
            EXPECT_EQ(blank, code == ' ');
            // insert reports false when the same rows are already present, which is how a
            // duplicate shows up.
            EXPECT_TRUE(seen.insert(rows).second) << "looks like another glyph of the size";
        }
    }
}

// ---------------------------------------------------------------- drawing glyphs and text

TEST(graphics_text, text_sets_only_the_pixels_of_its_letters) {
    GraphicsScreen screen;
    // The arguments after the text are size, x and y. The space draws nothing but still takes a
    // 6-pixel step, so 'B' starts at 12 + 2 * 6 = 24. The trailing spaces must leave the
    // background alone, as a blank cell painted over it would show in the comparison.
    drawText("A B     ", 2, 12, 127, INK);
    PixelSet drawn = pixelsNot(BACKGROUND);
    EXPECT_EQ(drawn, united(glyphPixels(2, 'A', 12, 127), glyphPixels(2, 'B', 24, 127)));
    for (auto [x, y] : drawn) {
        EXPECT_TRUE((x >= 12 && x <= 17) || (x >= 24 && x <= 29)) << x;
        EXPECT_EQ(getPixel(x, y), INK);
    }
}

TEST(graphics_text, counted_text_advances_by_the_size_and_stops_at_the_count) {
    const int advances[FONT_SIZE_COUNT] = {4, 5, 6, 6};
    // The 'Z' lies past the count of 2 and is there to be left out: a routine that ran on would
    // draw it and add pixels to the set.
    const uint8_t text[] = {'H', 'I', 'Z'};
    for (uint8_t size = 0; size < FONT_SIZE_COUNT; ++size) {
        SCOPED_TRACE(size);
        GraphicsScreen screen;
        drawText(text, 2, size, 100, 50, INK);
        // The second letter alone reveals the advance: 'I' starts at x 104 in size 0 and at 106 in
        // sizes 2 and 3.
        EXPECT_EQ(pixelsNot(BACKGROUND),
                  united(glyphPixels(size, 'H', 100, 50), glyphPixels(size, 'I', 100 + advances[size], 50)));
    }
}

TEST(graphics_text, glyph_codes_follow_the_size_rule) {
    struct Case {
        uint8_t code;
        uint8_t size;
        char drawsAs;   // 0: nothing
    };
    const Case cases[] = {
        {0xC1, 2, 'A'},   // size 2 ignores bit 7
        {0xC1, 3, 0},     // the other sizes take the code whole
        {0xC1, 0, 0},
        {0xC1, 1, 0},
        {0xDF, 2, '_'},   // the last of A0h..DFh, drawn as 20h..5Fh
        {0x41, 4, 0},     // no size 4
        {0x41, 255, 0},
        {0x1F, 2, 0},
        {0x60, 3, 0},     // lower case has no glyph
        {0xE1, 2, 0},     // 61h once bit 7 is gone
        {0x00, 0, 0},
        {0xFF, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " size " << int(c.size));
        // A new screen for each case, so a glyph drawn by one case can't be counted in the next.
        GraphicsScreen screen;
        drawGlyph(c.code, c.size, 40, 60, INK);
        EXPECT_EQ(pixelsNot(BACKGROUND), c.drawsAs ? glyphPixels(c.size, c.drawsAs, 40, 60) : PixelSet{});
    }
}

TEST(graphics_text, codes_without_a_glyph_draw_nothing_in_any_size) {
    GraphicsScreen screen;
    // Sizes 4 and 5 have no font, so for them the whole range of 256 codes must draw nothing.
    for (int size = 0; size < 6; ++size) {
        for (int code = 0; code < 256; ++code) {
            // Size 2 is looked up without bit 7, so A0h to DFh do have glyphs there and are
            // skipped, while E0h becomes 60h and must draw nothing.
            uint8_t looked = size == 2 ? uint8_t(code & 0x7F) : uint8_t(code);
            bool hasGlyph = size < FONT_SIZE_COUNT && looked >= FONT_FIRST_CODE && looked <= FONT_LAST_CODE;
            if (!hasGlyph) drawGlyph(uint8_t(code), uint8_t(size), 150, 100, INK);
        }
    }
    // One check after the loops is enough, because the calls share a screen and nothing erases a
    // pixel drawn in INK between them.
    EXPECT_EQ(pixelsNot(BACKGROUND), PixelSet{});
}

TEST(graphics_text, underscore_in_size_2_is_five_pixels_of_the_cells_bottom_row) {
    GraphicsScreen screen;
    drawGlyph('_', 2, 30, 127, INK);
    // The cell is 6 rows high, so from y 127 its bottom row is 127 + 5 = 132. The glyph's byte
    // there is F8h, which gives columns 30 to 34.
    EXPECT_EQ(pixelsNot(BACKGROUND), rowRun(30, 34, 132));
}

// ---------------------------------------------------------------- pointer discipline

TEST(graphics_text, drawing_gives_the_pointer_back_as_it_found_it) {
    struct Case {
        const char* name;
        void (*draw)();
    };
    // The table holds plain function pointers. The routines without arguments go in directly, and
    // the others are wrapped in lambdas, which may capture nothing or they would not convert.
    const Case cases[] = {
        {"drawText", [] { drawText(reinterpret_cast<const uint8_t*>("OK"), 2, 3, 10, 10, INK); }},
        {"drawBitmap", [] { drawBitmap(MSG_EXIT_PLACE.x, MSG_EXIT_PLACE.y, MSG_EXIT); }},
        {"clearListBox", clearListBox},
        {"clearMessageBox", clearMessageBox},
        {"animateMessageBox", animateMessageBox},
    };
    // Shown, hidden once by the caller, hidden twice.
    for (int hiddenBefore = 0; hiddenBefore <= 2; ++hiddenBefore) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", hidden " << hiddenBefore << " times before");
            GraphicsScreen screen;
            mouseShow();
            for (int i = 0; i < hiddenBefore; ++i) mouseHide();
            // Read after the set-up calls, since mouseShow and mouseHide raise this count too and
            // would hide a drawing that never touched the pointer.
            uint32_t changesBefore = screen.m.video.changeCount;
            c.draw();
            // The counter is 0 when the pointer is shown and one lower for each hide, so after two
            // hides it must still read -2. A drawing that simply showed the pointer at the end
            // would break the caller's nesting.
            EXPECT_EQ(screen.m.mouse.showCounter, -hiddenBefore);
            EXPECT_EQ(mousePointerVisible(), hiddenBefore == 0);
            // The driver counts each hide and show as a change of what is
            // shown; a drawing that never took the pointer away leaves none.
            EXPECT_GE(screen.m.video.changeCount - changesBefore, 2u);
        }
    }
}

// ---------------------------------------------------------------- bitmaps

TEST(message_bitmaps, sizes_are_as_listed) {
    struct Case {
        const char* name;
        const uint8_t* bitmap;
        int width, height;
    };
    const Case cases[] = {
        {"LOAD_PRESSED", LOAD_PRESSED, 32, 9},    {"LOAD_RAISED", LOAD_RAISED, 32, 9},
        {"SAVE_PRESSED", SAVE_PRESSED, 33, 9},    {"SAVE_RAISED", SAVE_RAISED, 33, 9},
        {"UP_PRESSED", UP_PRESSED, 9, 23},        {"UP_RAISED", UP_RAISED, 9, 23},
        {"DOWN_PRESSED", DOWN_PRESSED, 9, 23},    {"DOWN_RAISED", DOWN_RAISED, 9, 23},
        {"BUTTON_BLANK", BUTTON_BLANK, 9, 23},    {"MSG_EXIT", MSG_EXIT, 67, 11},
        {"MSG_DISK_ERROR", MSG_DISK_ERROR, 72, 11}, {"MSG_FILE_EXISTS", MSG_FILE_EXISTS, 77, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw bytes are read here, height first and then width, to fix the storage order
        // itself; the other bitmap tests go through bitmapWidth and bitmapHeight.
        EXPECT_EQ(c.bitmap[0], c.height);
        EXPECT_EQ(c.bitmap[1], c.width);
    }
}

TEST(message_bitmaps, raised_buttons_are_light_top_left_and_dark_bottom_right) {
    const NamedBitmap cases[] = {{"LOAD_RAISED", LOAD_RAISED},
                                 {"SAVE_RAISED", SAVE_RAISED},
                                 {"UP_RAISED", UP_RAISED},
                                 {"DOWN_RAISED", DOWN_RAISED},
                                 {"BUTTON_BLANK", BUTTON_BLANK}};
    for (const NamedBitmap& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p{c.bitmap};
        int right = p.width() - 1, bottom = p.height() - 1;
        // The top right and bottom left corners, where light meets dark, belong to neither edge.
        // That is why the light loops below stop one short and the dark ones start at 1: on a 9 x
        // 23 button the top is light for x 0 to 7 and the right side dark for y 1 to 22.
        EXPECT_EQ(p.at(right, 0), PANEL);
        EXPECT_EQ(p.at(0, bottom), PANEL);
        for (int x = 0; x < right; ++x) EXPECT_EQ(p.at(x, 0), LIGHT_EDGE) << "top, x " << x;
        for (int y = 0; y < bottom; ++y) EXPECT_EQ(p.at(0, y), LIGHT_EDGE) << "left, y " << y;
        for (int x = 1; x <= right; ++x) EXPECT_EQ(p.at(x, bottom), DARK_EDGE) << "bottom, x " << x;
        for (int y = 1; y <= bottom; ++y) EXPECT_EQ(p.at(right, y), DARK_EDGE) << "right, y " << y;
        for (int y = 1; y < bottom; ++y) {
            for (int x = 1; x < right; ++x) {
                EXPECT_TRUE(p.at(x, y) == PANEL || p.at(x, y) == INK) << x << "," << y;
            }
        }
    }
}

TEST(message_bitmaps, pressed_buttons_show_the_raised_content_one_pixel_right_and_down) {
    struct Case {
        const char* name;
        const uint8_t* pressed;
        const uint8_t* raised;
    };
    const Case cases[] = {{"LOAD", LOAD_PRESSED, LOAD_RAISED},
                          {"SAVE", SAVE_PRESSED, SAVE_RAISED},
                          {"UP", UP_PRESSED, UP_RAISED},
                          {"DOWN", DOWN_PRESSED, DOWN_RAISED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p{c.pressed};
        int right = p.width() - 1, bottom = p.height() - 1;
        // Unlike the raised button, the dark edge takes the whole top row and left column, corners
        // included.
        for (int x = 0; x <= right; ++x) EXPECT_EQ(p.at(x, 0), DARK_EDGE) << "top, x " << x;
        for (int y = 0; y <= bottom; ++y) EXPECT_EQ(p.at(0, y), DARK_EDGE) << "left, y " << y;
        // No light edge anywhere and no dark one but top and left: the face
        // runs up to the border.
        for (int y = 1; y <= bottom; ++y) {
            for (int x = 1; x <= right; ++x) {
                EXPECT_TRUE(p.at(x, y) == PANEL || p.at(x, y) == INK) << x << "," << y;
            }
        }
        // Ink on a raised button stays inside its border, at most at right - 1 and bottom - 1, so
        // the shifted ink still fits in a bitmap of the same size. The tip of the UP arrow moves
        // from (4, 2) to (5, 3).
        EXPECT_EQ(p.ink(), shifted(Picture{c.raised}.ink(), 1, 1));
    }
}

TEST(message_bitmaps, words_and_arrows_sit_where_stated) {
    PixelSet up = {{4, 2}, {4, 5}, {4, 6}};
    up.merge(rowRun(3, 5, 3));
    up.merge(rowRun(2, 6, 4));
    // The down arrow is the up arrow mirrored about the middle row of the 23: row y goes to 22 -
    // y, so the wide row 4 becomes row 18.
    PixelSet down = {{4, 16}, {4, 17}, {4, 20}};
    down.merge(rowRun(2, 6, 18));
    down.merge(rowRun(3, 5, 19));
    EXPECT_EQ(Picture{UP_RAISED}.ink(), up);
    EXPECT_EQ(Picture{DOWN_RAISED}.ink(), down);
    EXPECT_EQ(Picture{BUTTON_BLANK}.ink(), PixelSet{});

    // The words are the font's size-2 capitals, rows 2 to 6 from column 5.
    struct Case {
        const uint8_t* bitmap;
        const char* word;
    };
    for (const Case& c : {Case{LOAD_RAISED, "LOAD"}, Case{SAVE_RAISED, "SAVE"}}) {
        SCOPED_TRACE(c.word);
        PixelSet letters;
        // Letters start at columns 5, 11, 17 and 23, the size-2 advance of 6 apart. This ties the
        // picture to the font table, so changing one of these capitals there means redrawing the
        // button.
        for (int i = 0; i < 4; ++i) letters.merge(glyphPixels(2, c.word[i], 5 + 6 * i, 2));
        EXPECT_EQ(Picture{c.bitmap}.ink(), letters);
    }
}

TEST(message_bitmaps, message_boxes_have_border_inside_shadow_and_open_corners) {
    const NamedBitmap cases[] = {
        {"MSG_EXIT", MSG_EXIT}, {"MSG_DISK_ERROR", MSG_DISK_ERROR}, {"MSG_FILE_EXISTS", MSG_FILE_EXISTS}};
    for (const NamedBitmap& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p{c.bitmap};
        int w = p.width(), h = p.height();
        // The last two columns and rows are shadow, so the box proper ends three from the size:
        // for MSG_EXIT, 67 x 11, the border is at column 64 and row 8.
        int boxRight = w - 3, boxBottom = h - 3;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t v = p.at(x, y);
                SCOPED_TRACE(testing::Message() << x << "," << y);
                bool inBox = x <= boxRight && y <= boxBottom;
                // The shadow is set off by two pixels, so it doesn't reach the two rows at the top
                // right or the two columns at the bottom left. In MSG_EXIT those are columns 65
                // and 66 of rows 0 and 1, and columns 0 and 1 of rows 9 and 10.
                bool openCorner = (x >= w - 2 && y <= 1) || (x <= 1 && y >= h - 2);
                if (inBox && (x == 0 || y == 0 || x == boxRight || y == boxBottom)) {
                    EXPECT_EQ(v, DARK_EDGE);
                } else if (inBox) {
                    EXPECT_TRUE(v == MESSAGE_INSIDE || v == INK);
                } else if (openCorner) {
                    EXPECT_EQ(v, PANEL);
                } else {
                    EXPECT_EQ(v, SHADOW);
                }
            }
        }
    }
}

TEST(message_bitmaps, message_text_starts_at_row_2_column_3_in_lines_7_rows_apart) {
    struct Case {
        const char* name;
        const uint8_t* bitmap;
        int lines;
    };
    const Case cases[] = {{"MSG_EXIT", MSG_EXIT, 1}, {"MSG_DISK_ERROR", MSG_DISK_ERROR, 1},
                          {"MSG_FILE_EXISTS", MSG_FILE_EXISTS, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p{c.bitmap};
        PixelSet ink = p.ink();
        ASSERT_FALSE(ink.empty());
        // The inside runs between the borders: the left one is column 0 and the right one is width
        // - 3, so the last inside column is width - 4, or 63 for MSG_EXIT.
        int insideLeft = 1, insideRight = p.width() - 4;
        for (int line = 0; line < c.lines; ++line) {
            SCOPED_TRACE(line);
            // A line is 5 rows of letters and 2 blank ones, so the three lines of MSG_FILE_EXISTS
            // cover rows 2 to 6, 9 to 13 and 16 to 20.
            int top = 2 + 7 * line;
            // The limits start crossed, so a line without ink leaves left greater than right and
            // the check below catches it.
            int left = p.width(), right = -1;
            for (auto [x, y] : ink) {
                if (y < top || y > top + 4) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            ASSERT_LE(left, right) << "the line has no letters";
            // Only the first line is tied to column 3; the others start wherever centring puts
            // them.
            if (line == 0) {
                EXPECT_EQ(left, 3);
            }
            // Centred: the margins to the border differ by less than a pixel's worth of rounding.
            EXPECT_LE(std::abs((left - insideLeft) - (insideRight - right)), 1);
        }
        for (auto [x, y] : ink) {
            int row = y - 2;
            // The test for row >= 0 is needed: ink in row 1 gives row -1, and since C++ division
            // rounds towards zero, both of the other conditions would accept it.
            EXPECT_TRUE(row >= 0 && row % 7 <= 4 && row / 7 < c.lines) << "ink outside the lines at " << x << "," << y;
        }
    }
}

TEST(graphics_text, bitmaps_are_copied_pixel_for_pixel_and_nothing_else) {
    struct Case {
        const char* name;
        const uint8_t* bitmap;
        BitmapPlace at;
    };
    const Case cases[] = {{"MSG_FILE_EXISTS", MSG_FILE_EXISTS, MSG_FILE_EXISTS_PLACE},
                          {"LOAD_PRESSED", LOAD_PRESSED, LOAD_BUTTON_PLACE},
                          {"DOWN_RAISED", DOWN_RAISED, DOWN_BUTTON_PLACE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsScreen screen;
        drawBitmap(c.at.x, c.at.y, c.bitmap);
        Picture p{c.bitmap};
        // ScreenRect includes its right and bottom edges, hence the - 1: a bitmap 77 wide placed
        // at x ends at x + 76.
        ScreenRect area{c.at.x, c.at.y, c.at.x + p.width() - 1, c.at.y + p.height() - 1};
        // Mismatches are counted and checked once, so a misplaced picture gives one failure
        // instead of up to 64000.
        int wrong = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                uint8_t expected = area.contains(x, y) ? p.at(x - c.at.x, y - c.at.y) : BACKGROUND;
                if (getPixel(x, y) != expected) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// ---------------------------------------------------------------- fixed areas

TEST(graphics_text, clearing_a_box_fills_exactly_its_rectangle) {
    struct Case {
        const char* name;
        void (*clear)();
        ScreenRect rect;
        int width, height;
    };
    const Case cases[] = {{"clearListBox", clearListBox, LIST_BOX, 48, 48},
                          {"clearMessageBox", clearMessageBox, MESSAGE_BOX, 78, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is checked apart from the fill: the fill is compared with this same rectangle,
        // so a wrong constant used by both would otherwise pass.
        EXPECT_EQ(c.rect.width(), c.width);
        EXPECT_EQ(c.rect.height(), c.height);
        GraphicsScreen screen;
        c.clear();
        int wrong = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                if (getPixel(x, y) != (c.rect.contains(x, y) ? PANEL : BACKGROUND)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(graphics_text, the_message_box_sinks_in_four_frames_over_eight_ticks) {
    GraphicsScreen screen;
    // The host is declared after the screen and so is destroyed before it, which is why the
    // machine's pointer to it is cleared at the end of the test.
    TickingHost host{screen.m};
    screen.m.host = &host;
    // The fields are left, top, right and bottom, all included. The animation draws its edges one
    // pixel outside this, at x 4 and 79 and y 94 and 118.
    const ScreenRect inside{5, 95, 78, 117};
    for (int y = inside.top; y <= inside.bottom; ++y) {
        // The inside gets a colour of its own, so the later scan can tell that the animation
        // changes only the edges and doesn't repaint what they enclose.
        for (int x = inside.left; x <= inside.right; ++x) putPixel(x, y, MESSAGE_INSIDE);
    }
    mouseShow();
    uint64_t startTick = host.tick();

    animateMessageBox();

    // The host adds one tick per wait, so this also says that the animation waited exactly eight
    // times.
    EXPECT_EQ(host.tick() - startTick, 8u);
    EXPECT_EQ(getPixel(4, 94), DARK_EDGE);
    EXPECT_EQ(getPixel(79, 118), LIGHT_EDGE);
    // The corners where a dark and a light edge would meet are never drawn.
    EXPECT_EQ(getPixel(4, 118), BACKGROUND);
    EXPECT_EQ(getPixel(79, 94), BACKGROUND);
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            uint8_t expected = BACKGROUND;
            if (inside.contains(x, y)) expected = MESSAGE_INSIDE;
            else if ((x == 4 && y >= 94 && y <= 117) || (y == 94 && x >= 5 && x <= 78)) expected = DARK_EDGE;
            else if ((x == 79 && y >= 95 && y <= 118) || (y == 118 && x >= 5 && x <= 78)) expected = LIGHT_EDGE;
            if (getPixel(x, y) != expected) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);

    // Each frame is on the screen while the clock runs, the pointer hidden
    // all the while.
    EXPECT_EQ(withoutRepeats(host.topLeft), (std::vector<uint8_t>{24, 23, 22, 21}));
    EXPECT_EQ(withoutRepeats(host.bottomRight), (std::vector<uint8_t>{25, 26, 27, 28}));
    // Without this, a run in which the host was never asked to wait would pass the loop below with
    // nothing checked.
    ASSERT_FALSE(host.showCounters.empty());
    for (int counter : host.showCounters) EXPECT_LT(counter, 0);
    EXPECT_EQ(screen.m.mouse.showCounter, 0);
    screen.m.host = nullptr;
}
