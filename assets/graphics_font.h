// The pixel font of the graphics screen: four sizes, each 64 glyphs for
// the codes 20h..5Fh (space, signs, digits, capitals, [ \ ] ^ _; there are
// no lower-case glyphs). A glyph is one byte per pixel row, top row first,
// bit 7 the leftmost pixel. Depends on nothing; the tables are constants.
#pragma once

#include <array>
#include <cstdint>

constexpr uint8_t FONT_FIRST_CODE = 0x20;
constexpr uint8_t FONT_LAST_CODE = 0x5F;
constexpr int FONT_GLYPH_COUNT = 64;
constexpr int FONT_SIZE_COUNT = 4;

// In every glyph the rightmost column of the cell is blank, so characters
// drawn at the advance stand one pixel apart, and the bottom row is blank
// but for the comma's tail and the underscore (the text cursor), which is
// the bottom row alone.
struct FontSize {
    const char* label;        // how the icon editor offers the size: "4*5", "5*6", "6*6", "6*8"
    uint8_t width;            // cell width in pixels: only the leftmost `width` bits of a row are used
    uint8_t height;           // cell height in pixels
    uint8_t bytesPerGlyph;    // one byte per row: glyph g lies at g * bytesPerGlyph
    uint8_t advance;          // pixels from one character's cell to the next
    const uint8_t* glyphs;    // FONT_GLYPH_COUNT glyphs, code FONT_FIRST_CODE first
};

extern const std::array<uint8_t, 320> FONT_4X5;   // size 0
extern const std::array<uint8_t, 384> FONT_5X6;   // size 1
extern const std::array<uint8_t, 384> FONT_6X6;   // size 2
extern const std::array<uint8_t, 512> FONT_6X8;   // size 3

// Indexed by the size number 0..3.
extern const std::array<FontSize, FONT_SIZE_COUNT> GRAPHICS_FONT;
