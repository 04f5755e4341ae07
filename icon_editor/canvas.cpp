// The icon editor's canvas: the mapping from CANVAS to the document in
// PREVIEW, the enlarged redraw, the one-step undo that swaps, clearing, the
// scratch copy in iconLoadArea that the tools show trial shapes over, the
// current colour and its palette highlight, the text size and its chooser,
// and the coordinate fields. Depends on the display services, the mouse
// driver, the firmware's keyboard and the run's record; allocates nothing.
#include <cstring>
#include <iterator>
#include <string_view>

#include "display/graphics_text.h"
#include "display/screen.h"
#include "icon_editor/icon_editor.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr int EDIT_WIDTH = 62;
constexpr int EDIT_HEIGHT = 38;
constexpr int ZOOM = 2;
// The undo copy and the scratch copy hold EDIT_AREA at the start of an
// icon's 2,560 bytes.
static_assert(EDIT_WIDTH * EDIT_HEIGHT == kEditAreaBytes && kEditAreaBytes <= kIconBytes);

// The palette: cell (c, r) holds colour 32r + c; its highlight frame is
// the 8 x 8 outline on the cell's four dividing lines.
constexpr int PALETTE_LEFT = 87;
constexpr int PALETTE_TOP = 133;
constexpr int PALETTE_PITCH = 7;
constexpr int PALETTE_COLUMNS = 32;
constexpr int COLOUR_FRAME_SIZE = 8;

// The coordinate fields: two digits of size 2 in red each, left of the
// bar's X and Y.
constexpr ScreenRect X_FIELD{245, 42, 256, 46};
constexpr ScreenRect Y_FIELD{277, 42, 288, 46};
constexpr uint8_t DIGIT_SIZE = 2;
constexpr int DIGIT_ADVANCE = 6;
constexpr uint8_t DIGIT_COLOUR = 4;

struct TextSizeRow {
    std::string_view label;
    uint16_t advance;
    uint16_t height;
};
// By textSize, the sizes of the graphics font.
constexpr TextSizeRow TEXT_SIZES[] = {
    {"4*5", 4, 5},   // F1
    {"5*6", 5, 6},   // F2
    {"6*6", 6, 6},   // F3
    {"6*8", 6, 8},   // F4
};
static_assert(std::size(TEXT_SIZES) == 4);

// The chooser in the message box: the word FONT stepping down to the
// right, then the four labels, each in its own size.
struct ChooserGlyph {
    char letter;
    uint8_t size;
    int x, y;
};
constexpr uint8_t CHOOSER_TITLE_COLOUR = 151;   // blue
constexpr ChooserGlyph CHOOSER_TITLE[] = {{'F', 3, 7, 98}, {'O', 2, 12, 102}, {'N', 2, 18, 106}, {'T', 2, 24, 110}};
struct ChooserLabel {
    uint8_t size;
    int x, y;
};
constexpr ChooserLabel CHOOSER_LABELS[] = {{0, 38, 98}, {1, 59, 98}, {2, 36, 109}, {3, 58, 108}};
static_assert(std::size(CHOOSER_LABELS) == std::size(TEXT_SIZES));

// Where a press in the chooser lands, walked in order. Sizes 0 and 2 lie
// left of x 55, sizes 1 and 3 up to x 79; the top band is y 94..104.
constexpr int CHOOSER_TOP = 94;
constexpr int CHOOSER_BOTTOM = 118;
constexpr int CHOOSER_LEFT = 36;
constexpr int CHOOSER_SPLIT_Y = 104;   // last row of the upper band
constexpr int CHOOSER_SPLIT_X = 54;    // last column of the left choices
constexpr int CHOOSER_RIGHT = 79;
constexpr uint8_t ASCII_ESCAPE = 0x1B;

uint8_t* pixelAddress(int x, int y) { return videoMemory() + y * kScreenWidth + x; }

// EDIT_AREA to and from a buffer of 38 rows of 62 bytes.
void copyEditAreaTo(uint8_t* buffer) {
    for (int f = 0; f < EDIT_HEIGHT; ++f)
        std::memcpy(buffer + f * EDIT_WIDTH, pixelAddress(EDIT_AREA.left, EDIT_AREA.top + f), EDIT_WIDTH);
}

void copyEditAreaFrom(const uint8_t* buffer) {
    for (int f = 0; f < EDIT_HEIGHT; ++f)
        std::memcpy(pixelAddress(EDIT_AREA.left, EDIT_AREA.top + f), buffer + f * EDIT_WIDTH, EDIT_WIDTH);
}

uint8_t* scratch(const IconEditorState& e) { return e.run.iconLoadArea.data(); }

void drawTwoDigits(int value, int x, int y) {
    drawGlyph(uint8_t('0' + value / 10), DIGIT_SIZE, x, y, DIGIT_COLOUR);
    drawGlyph(uint8_t('0' + value % 10), DIGIT_SIZE, x + DIGIT_ADVANCE, y, DIGIT_COLOUR);
}

void clearCoordinateFields() {
    fillRect(X_FIELD, kBlankFace);
    fillRect(Y_FIELD, kBlankFace);
}

// -1 while the chooser stays open, 4 to close it, else the size chosen.
constexpr int CHOOSER_STAY = -1;
constexpr int CHOOSER_CLOSE = 4;

int chooserPress(int x, int y) {
    if (y < CHOOSER_TOP) return CHOOSER_CLOSE;
    if (x < CHOOSER_LEFT) return CHOOSER_STAY;
    if (y > CHOOSER_BOTTOM) return CHOOSER_CLOSE;
    if (x > CHOOSER_RIGHT) return CHOOSER_CLOSE;
    bool lower = y > CHOOSER_SPLIT_Y;
    bool right = x > CHOOSER_SPLIT_X;
    return (lower ? 2 : 0) + (right ? 1 : 0);
}

}  // namespace

ScreenPoint mapCanvasPoint(ScreenPoint p) {
    return {EDIT_AREA.left + (p.x - CANVAS.left) / ZOOM, EDIT_AREA.top + (p.y - CANVAS.top) / ZOOM};
}

// A straight copy: each pixel of EDIT_AREA doubled along its row, then the
// row copied once more below. Reads EDIT_AREA from the screen.
void refreshCanvas() {
    for (int f = 0; f < EDIT_HEIGHT; ++f) {
        const uint8_t* from = pixelAddress(EDIT_AREA.left, EDIT_AREA.top + f);
        uint8_t* to = pixelAddress(CANVAS.left, CANVAS.top + ZOOM * f);
        for (int e = 0; e < EDIT_WIDTH; ++e) to[2 * e] = to[2 * e + 1] = from[e];
        std::memcpy(to + kScreenWidth, to, size_t(CANVAS.width()));
    }
}

void takeUndoSnapshot(IconEditorState& e) {
    mouseHide();
    copyEditAreaTo(e.run.iconEditor.undoBuffer.data());
    mouseShow();
}

// iconLoadArea is the temporary of the exchange, so a second undo brings
// back what the first took away.
void swapUndo(IconEditorState& e) {
    mouseHide();
    std::memcpy(scratch(e), e.run.iconEditor.undoBuffer.data(), kIconBytes);
    takeUndoSnapshot(e);
    copyEditAreaFrom(scratch(e));
    refreshCanvas();
    mouseShow();
}

void clearCanvas() {
    mouseHide();
    fillRect(CANVAS, kBlankFace);
    fillRect(EDIT_AREA, kBlankFace);
    mouseShow();
}

void saveDragBackup(const IconEditorState& e) {
    mouseHide();
    copyEditAreaTo(scratch(e));
    mouseShow();
}

void restoreDragBackup(const IconEditorState& e) {
    mouseHide();
    copyEditAreaFrom(scratch(e));
    refreshCanvas();
    mouseShow();
}

void drawColourFrame(uint8_t colour, uint8_t frame) {
    int x0 = PALETTE_LEFT + PALETTE_PITCH * (colour % PALETTE_COLUMNS);
    int y0 = PALETTE_TOP + PALETTE_PITCH * (colour / PALETTE_COLUMNS);
    int x1 = x0 + COLOUR_FRAME_SIZE - 1;
    int y1 = y0 + COLOUR_FRAME_SIZE - 1;
    for (int x = x0; x <= x1; ++x) putPixel(x, y0, frame);
    for (int y = y0 + 1; y <= y1; ++y) putPixel(x1, y, frame);
    for (int x = x1; x >= x0; --x) putPixel(x, y1, frame);
    for (int y = y1 - 1; y >= y0; --y) putPixel(x0, y, frame);
}

void setCurrentColour(IconEditorState& e, uint8_t colour) {
    mouseHide();
    drawColourFrame(e.currentColour, DIVIDING_LINE);
    mouseShow();
    e.currentColour = colour;
    mouseHide();
    drawColourFrame(colour, HIGHLIGHT);
    mouseShow();
}

// A press on a dividing line counts for the cell right of it or below it.
void pickPaletteColour(IconEditorState& e, ScreenPoint p) {
    int column = (p.x - PALETTE_LEFT) / PALETTE_PITCH;
    int row = (p.y - PALETTE_TOP) / PALETTE_PITCH;
    setCurrentColour(e, uint8_t(PALETTE_COLUMNS * row + column));
}

void setTextSize(IconEditorState& e, uint8_t size) {
    if (size >= std::size(TEXT_SIZES)) return;
    IconEditorKept& k = e.run.iconEditor;
    k.textSize = size;
    k.textAdvance = TEXT_SIZES[size].advance;
    k.textHeight = TEXT_SIZES[size].height;
}

// Only left presses and keys are read: right presses stay counted by the
// driver for the main loop.
void chooseTextSize(IconEditorState& e) {
    animateMessageBox();
    for (const ChooserGlyph& g : CHOOSER_TITLE) drawGlyph(uint8_t(g.letter), g.size, g.x, g.y, CHOOSER_TITLE_COLOUR);
    for (std::size_t s = 0; s < std::size(TEXT_SIZES); ++s) {
        const ChooserLabel& l = CHOOSER_LABELS[s];
        drawText(TEXT_SIZES[s].label, l.size, l.x, l.y, NEAR_BLACK);
    }
    for (;;) {
        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            int choice = chooserPress(left.x / 2, left.y);
            if (choice == CHOOSER_STAY) continue;
            if (choice != CHOOSER_CLOSE) setTextSize(e, uint8_t(choice));
            break;
        }
        if (keyboardPeek(nullptr) && uint8_t(keyboardRead()) == ASCII_ESCAPE) break;
    }
    clearMessageBox();
}

// The pointer is not hidden: its hot spot is on CANVAS, far enough left of
// the bar that it never covers the fields.
void showCoordinates(IconEditorState& e, ScreenPoint p) {
    IconEditorKept& k = e.run.iconEditor;
    k.lastShownX = uint16_t(p.x);
    k.lastShownY = uint16_t(p.y);
    clearCoordinateFields();
    drawTwoDigits((p.x - CANVAS.left) / ZOOM, X_FIELD.left, X_FIELD.top);
    drawTwoDigits((p.y - CANVAS.top) / ZOOM, Y_FIELD.left, Y_FIELD.top);
}

void updateCoordinates(IconEditorState& e) {
    MouseStatus s = mouseGetStatus();
    ScreenPoint p{s.x / 2, s.y};
    if (!DRAWING_PART.contains(p.x, p.y)) {
        clearCoordinateFields();
        return;
    }
    const IconEditorKept& k = e.run.iconEditor;
    if (p.x != k.lastShownX || p.y != k.lastShownY) showCoordinates(e, p);
}
