// The mouse pointer and the screen modes, as guest programs see them and
// as a shot shows them: a mode set hides the pointer and gives the mode's
// ranges; the text pointer is the cell under it through the masks of 0Ah.
// Guests of the test's own, assembled with NASM, run in headless sessions.
// Allocates a session per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/headless_driver.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

// Waits for a key through INT 16h, then ends.
constexpr const char* WAIT_KEY_AND_END = R"(
poll:   mov ah, 01h
        int 16h
        jz poll
        mov ax, 4C00h
        int 21h
)";

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0%Xh", value);
    return text;
}

// The frame's pixels of one text cell, row by row.
std::vector<uint8_t> cellPixels(const Frame& f, int row, int column) {
    std::vector<uint8_t> pixels;
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y)
        for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x)
            pixels.insert(pixels.end(), f.pixel(x, y), f.pixel(x, y) + 3);
    return pixels;
}

}  // namespace

// A program that shows the pointer and then sets a mode finds it hidden
// on the new screen, as the menu's pointer must not stay over a game; the
// ranges are the new mode's.
TEST(mouse_screen, aModeSetHidesThePointerAndTakesTheModesRanges) {
    struct Case {
        const char* name;
        uint8_t mode;
        int maxY;
    };
    const Case cases[] = {
        {"text 80 x 25", 0x03, 199},
        {"320 x 200 in 256 colours", 0x13, 199},
        {"640 x 200 in two colours", 0x06, 199},
    };
    for (const Case& c : cases) {
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", R"(
        xor ax, ax
        int 33h
        mov ax, 8
        xor cx, cx
        mov dx, 100
        int 33h               ; a range down the new mode must not keep
        mov ax, 1
        int 33h
        mov ax, )" + hex(c.mode) + R"(
        int 10h
        mov ax, 4
        mov cx, 700
        mov dx, 700
        int 33h               ; as far right and down as the ranges let it
)" + WAIT_KEY_AND_END);
        run.start("PROG.COM");
        ASSERT_FALSE(run.session->ended()) << c.name << ": " << run.session->failure();
        const MouseState& mouse = run.session->machine().mouse;
        EXPECT_LT(mouse.showCounter, 0) << c.name;
        EXPECT_EQ(mouse.x, 639) << c.name;
        EXPECT_EQ(mouse.y, c.maxY) << c.name;
    }
}

// The shot of a game that set mode 13h under a pointer shown before it
// (as the menu leaves it) holds only the game's own colour.
TEST(mouse_screen, aShotAfterTheModeSetShowsNoPointer) {
    GuestRun run;
    assembleCom(run.drive, "PROG.COM", std::string(R"(
        xor ax, ax
        int 33h
        mov ax, 13h
        int 10h
        mov ax, 1
        int 33h               ; the pointer over the first screen
        mov ax, 13h
        int 10h               ; the game's own
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov cx, 64000
        mov al, 1
        rep stosb
)") + WAIT_KEY_AND_END);
    run.start("PROG.COM");
    run.user->move(160, 100);
    Frame f = run.user->shot();
    ASSERT_EQ(f.width, kGraphicsWidth);
    const uint8_t* first = f.pixel(0, 0);
    int others = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (!std::equal(first, first + 3, f.pixel(x, y))) ++others;
    EXPECT_EQ(others, 0);
}

// The text pointer is the cell under it shown as (cell AND screen mask)
// XOR cursor mask: the shot's cell is the same as a cell holding that word,
// with the reset's masks or the program's own.
TEST(mouse_screen, theTextPointerIsTheCellThroughTheMasks) {
    struct Case {
        const char* name;
        bool ownMasks;
        uint16_t screenMask, cursorMask;
    };
    const Case cases[] = {
        {"the reset's masks", false, 0x77FF, 0x7700},
        {"a character of its own", true, 0x0000, 0x4F18},
        {"the colours flipped, the character kept", true, 0xFFFF, 0x7F00},
        {"the background kept, the foreground set", true, 0xF0FF, 0x0E00},
    };
    constexpr uint16_t CELL = 0x1E41;   // 'A', yellow on blue
    constexpr int ROW = 5, COLUMN = 10;
    const std::string cellAt = "mov ax, 0B800h\nmov es, ax\nmov word [es:" + std::to_string((ROW * 80 + COLUMN) * 2) +
                               "], ";
    for (const Case& c : cases) {
        GuestRun pointer;
        std::string masks = c.ownMasks ? "mov ax, 0Ah\nxor bx, bx\nmov cx, " + hex(c.screenMask) + "\nmov dx, " +
                                             hex(c.cursorMask) + "\nint 33h\n"
                                       : "";
        assembleCom(pointer.drive, "PROG.COM", "xor ax, ax\nint 33h\n" + masks + cellAt + hex(CELL) +
                                                   "\nmov ax, 1\nint 33h\n" + WAIT_KEY_AND_END);
        pointer.start("PROG.COM");
        pointer.user->move(COLUMN, ROW);
        Frame shown = pointer.user->shot();

        GuestRun plain;
        uint16_t masked = uint16_t((CELL & c.screenMask) ^ c.cursorMask);
        assembleCom(plain.drive, "PROG.COM", cellAt + hex(masked) + "\n" + WAIT_KEY_AND_END);
        plain.start("PROG.COM");
        Frame expected = plain.user->shot();

        EXPECT_EQ(cellPixels(shown, ROW, COLUMN), cellPixels(expected, ROW, COLUMN)) << c.name;
        // And the memory under it is the program's own.
        EXPECT_EQ(pointer.user->cellChar(ROW, COLUMN), CELL & 0xFF) << c.name;
        EXPECT_EQ(pointer.user->cellAttr(ROW, COLUMN), CELL >> 8) << c.name;
    }
}
