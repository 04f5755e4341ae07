// What the icon editor keeps from one visit to the next while the program
// runs: the text tool's size, the undo copy, the pixel clipboard and the
// position last shown in the coordinate fields. The run's record holds it,
// so a new run of the program starts with these values again. Plain data;
// allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "data/icon_image.h"

constexpr uint8_t kBlankFace = 25;   // the panel face, the colour of an empty canvas

// A block of the picture taken by the copy tool.
struct PixelClipboard {
    uint8_t height = 0;                       // 0..36 rows; 0 while empty
    uint8_t width = 0;                        // 0..60 columns; 0 means empty
    std::array<uint8_t, kIconBytes> pixels{}; // width x height, top row first
};

struct IconEditorKept {
    uint8_t textSize = 2;                     // 0..3, the font size of the text tool
    uint16_t textAdvance = 6;                 // pixels from one character to the next
    uint16_t textHeight = 6;                  // rows of a character's cell
    // The undo copy: the edit area's 38 rows of 62 pixels at its start, the
    // rest never looked at. Blank at the program's start.
    IconImage undoBuffer = [] {
        IconImage blank;
        blank.fill(kBlankFace);
        return blank;
    }();
    PixelClipboard clipboard;
    uint16_t lastShownX = 0, lastShownY = 0;  // the canvas position the coordinate fields last showed
};
