// The 25 cells of a 320 x 200 page that the menu's icons fill, five across
// and five down, and the copy of an icon into one. Depends on the icon
// format of data/icon_image.h and the screen's size; allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "data/icon_image.h"
#include "display/screen.h"

constexpr int kCells = 25;
constexpr int kCellsAcross = 5;

// Cell k (0..24, row by row) of a page: the icon's 64 x 40 pixels from
// x 64 (k mod 5), y 40 (k div 5).
constexpr ScreenRect cellRect(int cell) {
    int left = kIconWidth * (cell % kCellsAcross), top = kIconHeight * (cell / kCellsAcross);
    return {left, top, left + kIconWidth - 1, top + kIconHeight - 1};
}
static_assert(cellRect(24).right == kScreenWidth - 1 && cellRect(24).bottom == kScreenHeight - 1);

// Byte offsets of the cells' top-left pixels in a 320 x 200 page. A table,
// so placing an icon multiplies nothing.
constexpr std::array<uint16_t, kCells> CELL_OFFSETS = [] {
    std::array<uint16_t, kCells> t{};
    for (int k = 0; k < kCells; ++k) t[k] = uint16_t(cellRect(k).top * kScreenWidth + cellRect(k).left);
    return t;
}();
static_assert(CELL_OFFSETS[5] == 12800 && CELL_OFFSETS[24] == 51456);

// Copies the icon's 40 rows into cell 0..24 of a 320 x 200 page.
void placeIcon(uint8_t* page, int cell, const IconImage& icon);
