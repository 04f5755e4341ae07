// The icon editor's tools that do not paint shapes: copy takes a rectangle
// of the picture into the pixel clipboard, paste puts it back anywhere,
// transparently, pick colour makes a colour of the picture current, and
// text writes a line of capitals in the graphics font. Depends on the
// display services, the font, the mouse driver, the firmware's keyboard
// and the kept editor state in the run's record; allocates nothing.
#include <algorithm>

#include "assets/graphics_font.h"
#include "display/graphics_text.h"
#include "display/screen.h"
#include "icon_editor/icon_editor.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint8_t ASCII_ESCAPE = 0x1B;
constexpr uint8_t ASCII_ENTER = 0x0D;
constexpr uint8_t ASCII_BACKSPACE = 0x08;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t FOLD_FROM = 0x5F;     // from here on a character is folded onto the capitals
constexpr uint8_t CAPITAL_MASK = 0x5F;
constexpr uint8_t UNDERSCORE = 0x5F;    // the marker, a line at the foot of a character's cell

// The most characters a line holds: size 0 fits 15 from DRAW_AREA's left
// edge, and no size advances by less than 4.
constexpr int kMaxTextCharacters = DRAW_AREA.width() / 4;

struct Corners {
    int x0, y0, x1, y1;
};

Corners inOrder(ScreenPoint a, ScreenPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Pixels of the block that are the current colour let the picture show.
void placeBlock(const IconEditorState& e, ScreenPoint at) {
    const PixelClipboard& clip = e.run.iconEditor.clipboard;
    ScreenPoint p = mapCanvasPoint(at);
    // Pushed left and up near the right and bottom edges, so the whole
    // block stays inside DRAW_AREA.
    if (p.x + clip.width > DRAW_AREA.right) p.x = DRAW_AREA.right + 1 - clip.width;
    if (p.y + clip.height > DRAW_AREA.bottom) p.y = DRAW_AREA.bottom + 1 - clip.height;
    mouseHide();
    const uint8_t* pixel = clip.pixels.data();
    for (int j = 0; j < clip.height; ++j)
        for (int i = 0; i < clip.width; ++i, ++pixel)
            if (*pixel != e.currentColour) paintPixel(p.x + i, p.y + j, *pixel);
    refreshCanvas();
    mouseShow();
}

// The glyph's set pixels that fall inside DRAW_AREA; the marker may stand
// so far right that part of it would not.
void drawGlyphInDrawArea(uint8_t code, uint8_t size, int x, int y, uint8_t colour) {
    if (size >= FONT_SIZE_COUNT || code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return;
    const FontSize& font = GRAPHICS_FONT[size];
    const uint8_t* glyph = font.glyphs + (code - FONT_FIRST_CODE) * font.bytesPerGlyph;
    for (int row = 0; row < font.height; ++row)
        for (int column = 0; column < font.width; ++column)
            if ((glyph[row] & (0x80 >> column)) && DRAW_AREA.contains(x + column, y + row))
                paintPixel(x + column, y + row, colour);
}

struct TextLine {
    int startX = 0, top = 0;      // PREVIEW pixels of the first character's cell
    int nextX = 0;                // where the next character's cell starts
    int count = 0;                // characters accepted
    uint8_t characters[kMaxTextCharacters] = {};   // 20h..5Fh
};

// The picture as it was at the press, with the accepted characters over
// it; the marker goes with the first redraw.
void redrawText(const IconEditorState& e, const TextLine& line) {
    const IconEditorKept& k = e.run.iconEditor;
    restoreDragBackup(e);
    for (int i = 0; i < line.count; ++i)
        drawGlyph(line.characters[i], k.textSize, line.startX + i * k.textAdvance, line.top, e.currentColour);
    refreshCanvas();
}

// A character as the line takes it: capitals for lower case and for
// 60h..7Fh; 0 for what has no glyph.
uint8_t foldForText(uint8_t c) {
    if (c >= FOLD_FROM) c &= CAPITAL_MASK;
    return c < FIRST_PRINTABLE ? 0 : c;
}

}  // namespace

// Each boundary pixel inverted once, also where a rectangle one pixel wide
// or high has its two sides on the same pixels.
void copyFrameTrial(IconEditorState&, ScreenPoint start, ScreenPoint end) {
    Corners r = inOrder(mapCanvasPoint(start), mapCanvasPoint(end));
    for (int y = r.y0; y <= r.y1; ++y) {
        bool edgeRow = y == r.y0 || y == r.y1;
        for (int x = r.x0; x <= r.x1; ++x)
            if (edgeRow || x == r.x0 || x == r.x1) paintPixel(x, y, uint8_t(getPixel(x, y) ^ 0xFF));
    }
}

// The rubber band has taken the frame away before this; the picture is
// not changed.
void copyToClipboard(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    Corners r = inOrder(mapCanvasPoint(start), mapCanvasPoint(end));
    PixelClipboard& clip = e.run.iconEditor.clipboard;
    clip.width = uint8_t(r.x1 - r.x0 + 1);
    clip.height = uint8_t(r.y1 - r.y0 + 1);
    uint8_t* pixel = clip.pixels.data();
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) *pixel++ = getPixel(x, y);
}

// The block follows the pointer until the release and stays where it was
// last placed. With nothing copied yet nothing happens, and the pointer
// stays free.
void runPaste(IconEditorState& e, ScreenPoint press) {
    if (e.run.iconEditor.clipboard.width == 0) return;
    saveDragBackup(e);
    confinePointer();
    ScreenPoint at = press;
    placeBlock(e, at);
    for (;;) {
        bool held = false;
        ScreenPoint now = pollPointer(&held);
        if (!held) break;
        if (now == at) continue;
        at = now;
        showCoordinates(e, at);
        restoreDragBackup(e);
        placeBlock(e, at);
    }
    releasePointer();
}

// The CANVAS pixel under the press shows the document pixel it stands for.
void pickColourAt(IconEditorState& e, ScreenPoint press) { setCurrentColour(e, getPixel(press.x, press.y)); }

// Letters are drawn over the picture without a background; the mouse is
// not read until Enter or Escape.
void runText(IconEditorState& e, ScreenPoint press) {
    const IconEditorKept& k = e.run.iconEditor;
    mouseHide();
    saveDragBackup(e);
    ScreenPoint p = mapCanvasPoint(press);
    TextLine line;
    // The characters' bottom row lies on the pressed row wherever there is
    // room above for the cell.
    line.top = std::max(p.y - (k.textHeight - 1), int(DRAW_AREA.top));
    line.startX = line.nextX = p.x;
    drawGlyphInDrawArea(UNDERSCORE, k.textSize, p.x, line.top, MARKER_RED);
    refreshCanvas();
    for (;;) {
        uint16_t key = keyboardRead();
        uint8_t c = uint8_t(key);
        if (c == ASCII_ESCAPE) {
            restoreDragBackup(e);
            break;
        }
        if (c == ASCII_ENTER) {
            redrawText(e, line);
            break;
        }
        if (c == ASCII_BACKSPACE) {
            if (line.count == 0) continue;
            line.nextX -= k.textAdvance;
            --line.count;
            redrawText(e, line);
            continue;
        }
        c = foldForText(c);
        if (c == 0) continue;
        // Only characters whose cells fit inside DRAW_AREA are taken.
        if (line.nextX + k.textAdvance > DRAW_AREA.right + 1 || line.count == kMaxTextCharacters) continue;
        line.characters[line.count++] = c;
        line.nextX += k.textAdvance;
        redrawText(e, line);
    }
    mouseShow();
}
