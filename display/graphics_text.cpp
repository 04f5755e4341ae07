// Graphics text, stored bitmaps and the icon editor's fixed areas, drawn
// straight into video memory: glyphs bit by bit, bitmaps and fills row by
// row, nothing buffered off screen.
#include "display/graphics_text.h"

#include <cstring>

#include "assets/graphics_font.h"
#include "assets/message_bitmaps.h"
#include "display/screen.h"
#include "platform/mouse_driver.h"

namespace {

constexpr uint8_t SHADOW = 24;        // the first frame's top and left edges; later frames darken
constexpr int ANIMATION_FRAMES = 4;
constexpr uint16_t TICKS_PER_FRAME = 2;

// The one size that looks a glyph up by the code's low seven bits, so that
// A0h..DFh draw there as 20h..5Fh while the other sizes draw nothing for
// them.
constexpr uint8_t SIZE_IGNORING_BIT_7 = 2;

uint8_t* rowAt(int x, int y) { return videoMemory() + y * kScreenWidth + x; }

// The driver draws the pointer into the picture it shows, so the pointer is
// taken away while the rows under it change.
void clearToPanel(const ScreenRect& r) {
    mouseHide();
    fillRect(r, panelColour::face);
    mouseShow();
}

}  // namespace

void drawGlyph(uint8_t code, uint8_t size, int x, int y, uint8_t colour) {
    if (size >= FONT_SIZE_COUNT) return;
    if (size == SIZE_IGNORING_BIT_7) code &= 0x7F;
    if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return;
    const FontSize& font = GRAPHICS_FONT[size];
    const uint8_t* glyph = font.glyphs + (code - FONT_FIRST_CODE) * font.bytesPerGlyph;
    for (int row = 0; row < font.height; ++row) {
        uint8_t bits = glyph[row];
        for (int column = 0; column < font.width && bits != 0; ++column, bits = uint8_t(bits << 1)) {
            if (bits & 0x80) putPixel(x + column, y + row, colour);
        }
    }
}

void drawText(const uint8_t* text, uint8_t count, uint8_t size, int x, int y, uint8_t colour) {
    if (size >= FONT_SIZE_COUNT) return;
    int advance = GRAPHICS_FONT[size].advance;
    mouseHide();
    for (int i = 0; i < count; ++i, x += advance) drawGlyph(text[i], size, x, y, colour);
    mouseShow();
}

void drawText(std::string_view text, uint8_t size, int x, int y, uint8_t colour) {
    if (size >= FONT_SIZE_COUNT) return;
    int advance = GRAPHICS_FONT[size].advance;
    mouseHide();
    for (char c : text) {
        drawGlyph(uint8_t(c), size, x, y, colour);
        x += advance;
    }
    mouseShow();
}

void drawBitmap(int x, int y, const uint8_t* bitmap) {
    int height = bitmapHeight(bitmap);
    int width = bitmapWidth(bitmap);
    const uint8_t* pixels = bitmapPixels(bitmap);
    mouseHide();
    for (int row = 0; row < height; ++row, pixels += width) std::memcpy(rowAt(x, y + row), pixels, size_t(width));
    mouseShow();
}

void clearListBox() { clearToPanel(LIST_BOX); }

void clearMessageBox() { clearToPanel(MESSAGE_BOX); }

void animateMessageBox() {
    const ScreenRect& r = MESSAGE_OUTLINE;
    // Hidden for the whole animation, not frame by frame, so the pointer
    // does not flicker over the box while it sinks.
    mouseHide();
    for (int i = 0; i < ANIMATION_FRAMES; ++i) {
        // Top-left edges darken from the shadow's grey, bottom-right edges
        // lighten from the face's; the two corners where a dark and a light
        // edge would meet keep the panel behind.
        uint8_t dark = uint8_t(SHADOW - i);
        uint8_t light = uint8_t(panelColour::face + i);
        drawColumn(r.left, r.top, r.bottom - 1, dark);
        drawRow(r.left + 1, r.right - 1, r.top, dark);
        drawColumn(r.right, r.top + 1, r.bottom, light);
        drawRow(r.left + 1, r.right - 1, r.bottom, light);
        waitTicks(TICKS_PER_FRAME);
    }
    mouseShow();
}
