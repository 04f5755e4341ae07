// Writing on the 320 x 200 graphics screen: glyphs of the graphics font,
// counted strings, stored bitmaps, and the fixed areas of the icon editor's
// screen (clearing its list box and message box, sinking the message box
// into the panel). Depends on display/screen.h, the mouse driver and the
// font in assets/; allocates nothing.
//
// Everything that draws more than one glyph hides the mouse pointer while
// it writes and shows it again after: the hide and show calls nest, so a
// caller that has hidden the pointer already may call these freely.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/screen.h"

// The icon editor's file list (six rows of eight characters) and name field.
constexpr ScreenRect LIST_BOX{12, 127, 59, 174};
// The place of the dialog titles, the file panel's messages and the
// font-size chooser.
constexpr ScreenRect MESSAGE_BOX{4, 94, 81, 118};
// The outline that animateMessageBox sinks into the panel.
constexpr ScreenRect MESSAGE_OUTLINE{4, 94, 79, 118};

// Sets the pixels of the glyph of `code` in font size 0..3 with the cell's
// top-left corner at (x, y); clear bits leave the screen as it was. In size
// 2 bit 7 of the code is ignored (A0h..DFh draw as 20h..5Fh); the other
// sizes take the code whole. Codes without a glyph and sizes above 3 draw
// nothing. Does not hide the pointer: callers hide it around a batch.
void drawGlyph(uint8_t code, uint8_t size, int x, int y, uint8_t colour);

// Draws `count` characters of a counted run of bytes (not terminated) from
// (x, y) to the right, one advance of the size apart. A space draws
// nothing, so text over older text mixes with it unless the caller cleared
// the place first. Nothing wraps or is clipped.
void drawText(const uint8_t* text, uint8_t count, uint8_t size, int x, int y, uint8_t colour);
void drawText(std::string_view text, uint8_t size, int x, int y, uint8_t colour);

// Copies a Bitmap (height, width, then the pixels) with its top-left pixel
// at (x, y), every pixel as stored.
void drawBitmap(int x, int y, const uint8_t* bitmap);

// Fill LIST_BOX or MESSAGE_BOX with the panel colour.
void clearListBox();
void clearMessageBox();

// Four frames over 8 ticks turn MESSAGE_OUTLINE from standing out to sunk
// in: top and left edges end dark, bottom and right light (panelColour). The
// inside and the corners (4, 118) and (79, 94) are left as they were.
void animateMessageBox();
