// Icon images: 64 x 40 palette indices, row by row, the whole content of an
// .ICN file, and the naming rule that finds an entry's file. Where a page
// shows them is display/icon_cells.h: the format knows no screen. Depends
// on the menu data's entries and DOS's file services; allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "data/menu_data.h"

constexpr int kIconWidth = 64;
constexpr int kIconHeight = 40;
constexpr int kIconBytes = kIconWidth * kIconHeight;   // 2,560

using IconImage = std::array<uint8_t, kIconBytes>;

// The blank raised button, shown for an empty Icon field or a file that
// cannot be read.
extern const IconImage DEFAULT_ICON;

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
