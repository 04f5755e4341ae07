// Icon images: 64 x 40 palette indices, row by row, the whole content of an
// .ICN file; the cells of a page that they fill; the naming rule that finds
// an entry's file. Allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "data/menu_data.h"
#include "display/screen.h"

constexpr int kIconWidth = 64;
constexpr int kIconHeight = 40;
constexpr int kIconBytes = kIconWidth * kIconHeight;   // 2,560
constexpr int kCells = 25;
constexpr int kCellsAcross = 5;

using IconImage = std::array<uint8_t, kIconBytes>;

// The blank raised button, shown for an empty Icon field or a file that
// cannot be read.
extern const IconImage DEFAULT_ICON;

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

// The icon file of an entry: the Icon field up to its first space or "."
// (all 20 characters when there is neither), then ".ICN"; false for an
// empty field. out holds at least 25 bytes, ended by 0.
bool iconFileName(const MenuEntry& entry, char* out);

// The picture to show for an entry: DEFAULT_ICON for an empty field, else
// the file read into loadArea, or DEFAULT_ICON when it cannot be read. A
// short file leaves the rest of loadArea as it was.
struct EntryIcon {
    const IconImage* image;
    bool unreadable;   // the entry names a file that could not be read
};
EntryIcon loadEntryIcon(const MenuEntry& entry, IconImage& loadArea);

// Copies the icon's 40 rows into cell 0..24 of a 320 x 200 page.
void placeIcon(uint8_t* page, int cell, const IconImage& icon);
