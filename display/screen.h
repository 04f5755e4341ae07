// Screen, palette, pause and bell services: pixels, rows, columns and
// rectangles of the 320 x 200 screen, whole-palette reads and writes,
// blanking while a screen is rebuilt, the tick pause and the console bell.
// Depends on the platform services only. Allocates nothing and keeps no
// state: the palette saved at a program's start is that program's own.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// A screen rectangle, both corners inclusive.
struct ScreenRect {
    int left, top, right, bottom;
    constexpr int width() const { return right - left + 1; }
    constexpr int height() const { return bottom - top + 1; }
    constexpr bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The colours of PROGRAM_PALETTE that raised and sunk panels are drawn in:
// a raised panel has its light edge along the top and left, its dark edge
// along the bottom and right; a sunk one the other way round.
namespace panelColour {
constexpr uint8_t dark = 21;
constexpr uint8_t face = 25;
constexpr uint8_t light = 28;
}  // namespace panelColour

// 256 entries of red, green, blue, each 0..63.
struct Palette {
    std::array<uint8_t, 768> rgb{};
};

void disableVideoRefresh();
void enableVideoRefresh();
// The colours as they stand, into `into`, and back again: a program saves
// them at its start and writes them back at its ordinary exits.
void saveSystemPalette(Palette& into);
void restoreSystemPalette(const Palette& from);
void writePalette(const Palette& palette);
// Writes PROGRAM_PALETTE, the colours of the menu and the icon editor.
void applyProgramPalette();

// The bell through DOS's character output, so the console sounds it.
void beep();
// Returns once the tick count's low 16 bits have moved on by n, modulo 65,536.
void waitTicks(uint16_t n);
void shortPause();

// Pixel (x, y) is byte ROW_START[y] + x of video memory. Coordinates outside
// the screen read 0 and write nothing.
void putPixel(int x, int y, uint8_t colour);
uint8_t getPixel(int x, int y);
uint8_t* videoMemory();

// Straight into video memory, edges included, for places on the screen
// (nothing is clipped). None of them hides the pointer: a caller that
// draws where the pointer may be hides it around the whole batch.
void fillRect(const ScreenRect& r, uint8_t colour);
void drawRow(int left, int right, int y, uint8_t colour);
void drawColumn(int x, int top, int bottom, uint8_t colour);
