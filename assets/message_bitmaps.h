// The stored pictures of the icon editor's file panel and message boxes:
// the LOAD and SAVE buttons, the scroll arrows, and three message boxes.
// Each is a Bitmap: byte 0 the height in rows, byte 1 the width in pixels,
// then height x width palette indices row by row; every pixel is drawn,
// there is no transparent value. Depends on nothing; the pictures are
// constants.
#pragma once

#include <cstdint>

constexpr int BITMAP_HEADER_BYTES = 2;   // height, width

inline int bitmapHeight(const uint8_t* bitmap) { return bitmap[0]; }
inline int bitmapWidth(const uint8_t* bitmap) { return bitmap[1]; }
inline const uint8_t* bitmapPixels(const uint8_t* bitmap) { return bitmap + BITMAP_HEADER_BYTES; }

// Buttons: "pressed" is the button pushed in, "raised" standing out.
extern const uint8_t* const LOAD_PRESSED;      // 32 x 9
extern const uint8_t* const LOAD_RAISED;       // 32 x 9
extern const uint8_t* const SAVE_PRESSED;      // 33 x 9
extern const uint8_t* const SAVE_RAISED;       // 33 x 9
extern const uint8_t* const UP_PRESSED;        // 9 x 23
extern const uint8_t* const UP_RAISED;         // 9 x 23
extern const uint8_t* const DOWN_PRESSED;      // 9 x 23
extern const uint8_t* const DOWN_RAISED;       // 9 x 23
extern const uint8_t* const BUTTON_BLANK;      // 9 x 23, a scroll button with nothing to scroll
// Message boxes with their shadow on the panel.
extern const uint8_t* const MSG_EXIT;          // 67 x 11, "EXIT? [Y/N]"
extern const uint8_t* const MSG_DISK_ERROR;    // 72 x 11, "DISK ERROR!"
extern const uint8_t* const MSG_FILE_EXISTS;   // 77 x 25, "FILE EXISTS!" "OVERWRITE?" "[Y/N]"

// Where the icon editor draws them: top-left pixel on the screen.
struct BitmapPlace {
    int x, y;
};
constexpr BitmapPlace LOAD_BUTTON_PLACE{8, 177};
constexpr BitmapPlace SAVE_BUTTON_PLACE{43, 177};
constexpr BitmapPlace UP_BUTTON_PLACE{67, 126};       // UP_* or BUTTON_BLANK
constexpr BitmapPlace DOWN_BUTTON_PLACE{67, 150};     // DOWN_* or BUTTON_BLANK
constexpr BitmapPlace MSG_EXIT_PLACE{10, 16};
constexpr BitmapPlace MSG_DISK_ERROR_PLACE{7, 101};
constexpr BitmapPlace MSG_FILE_EXISTS_PLACE{4, 94};
