// Text-mode screen services over the colour text buffer at B800h.
#include "display/text_screen.h"

#include <array>
#include <cstring>

#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr std::array<uint16_t, kTextRows + 1> makeRowOffsets() {
    std::array<uint16_t, kTextRows + 1> rows{};
    for (int r = 0; r <= kTextRows; ++r) rows[r] = uint16_t(r * kTextColumns * 2);
    return rows;
}

// Every operation finds its row's first cell here.
constexpr std::array<uint16_t, kTextRows + 1> TEXT_ROW_OFFSETS = makeRowOffsets();

constexpr int POPUP_ROW = 9;
constexpr int POPUP_COLUMN = 19;

// The pop-up box's characters: a double row of blanks around a single-line
// frame, 4 rows of 42 cells.
constexpr auto POPUP_CHARS = [] {
    std::array<uint8_t, 4 * 43 + 1> t{};
    int n = 0;
    auto row = [&](uint8_t left, uint8_t fill, uint8_t right, bool last) {
        t[n++] = ' ';
        t[n++] = left;
        for (int i = 0; i < 38; ++i) t[n++] = fill;
        t[n++] = right;
        t[n++] = ' ';
        if (!last) t[n++] = LINE_NEXT_ROW;
    };
    row(0xDA, 0xC4, 0xBF, false);   // ┌──┐
    row(0xB3, ' ', 0xB3, false);    // │  │
    row(0xB3, ' ', 0xB3, false);
    row(0xC0, 0xC4, 0xD9, true);    // └──┘
    t[n] = LINE_END;
    return t;
}();

// Its colours, 5 rows of 44 cells: black on green with a yellow "!" cell at
// row 10, column 21, and a shadow of dark grey two columns wide on the right
// and one row deep below; the cells 70h and 17h repeat the editor's colours
// at those places.
constexpr uint8_t BOX = 0x20;
constexpr uint8_t WARNING = 0x2E;
constexpr uint8_t SHADOW = 0x08;
constexpr auto POPUP_ATTRS = [] {
    std::array<uint8_t, 5 * 45 + 1> t{};
    int n = 0;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 44; ++c) {
            uint8_t a;
            if (r < 4) {
                if (c < 42) a = (r == 1 && c == 2) ? WARNING : BOX;
                else a = r == 0 ? 0x70 : SHADOW;
            } else {
                a = c < 2 ? 0x17 : SHADOW;
            }
            t[n++] = a;
        }
        if (r < 4) t[n++] = LINE_NEXT_ROW;
    }
    t[n] = LINE_END;
    return t;
}();

uint8_t* textCell(int row, int column) {
    return memoryAt(kTextSegment, uint16_t(TEXT_ROW_OFFSETS[row] + column * 2));
}

// The pointer changes the attribute of its cell on screen, so a write goes
// in with the pointer hidden and a saved screen never holds it.
struct PointerHidden {
    PointerHidden() { mouseHide(); }
    ~PointerHidden() { mouseShow(); }
};

void putLineBytes(int row, int column, const uint8_t* text, int byteInCell) {
    PointerHidden hidden;
    uint8_t* rowStart = textCell(row, column);
    uint8_t* cell = rowStart;
    for (; *text != LINE_END; ++text) {
        if (*text == LINE_NEXT_ROW) {
            rowStart += kTextColumns * 2;
            cell = rowStart;
            continue;
        }
        cell[byteInCell] = *text;
        cell += 2;
    }
}

void putDigits(int row, int column, int value, int digits, bool blankLeadingTen) {
    int divisor = digits == 3 ? 100 : 10;
    for (int i = 0; i < digits; ++i, divisor /= 10) {
        int d = value / divisor % 10;
        uint8_t ch = uint8_t('0' + d);
        if (blankLeadingTen && i == 0 && d == 0) ch = ' ';
        putChar(row, column + i, ch);
    }
}

}  // namespace

void putChar(int row, int column, uint8_t character) {
    PointerHidden hidden;
    textCell(row, column)[0] = character;
}

void putAttr(int row, int column, uint8_t attribute) {
    PointerHidden hidden;
    textCell(row, column)[1] = attribute;
}

uint8_t readChar(int row, int column) { return textCell(row, column)[0]; }

void putChars(int row, int column, const uint8_t* bytes, int count) {
    PointerHidden hidden;
    uint8_t* cell = textCell(row, column);
    for (int i = 0; i < count; ++i) cell[i * 2] = bytes[i];
}

void putTextLines(int row, int column, const uint8_t* lineText) { putLineBytes(row, column, lineText, 0); }

void putAttrLines(int row, int column, const uint8_t* lineText) { putLineBytes(row, column, lineText, 1); }

void saveTextScreen() {
    PointerHidden hidden;
    std::memcpy(textCell(0, 0) + kTextPageBytes, textCell(0, 0), kTextScreenBytes);
}

void restoreTextScreen() {
    PointerHidden hidden;
    std::memcpy(textCell(0, 0), textCell(0, 0) + kTextPageBytes, kTextScreenBytes);
}

void drawPopupBox() {
    putTextLines(POPUP_ROW, POPUP_COLUMN, POPUP_CHARS.data());
    putAttrLines(POPUP_ROW, POPUP_COLUMN, POPUP_ATTRS.data());
}

void setCursorPos(int row, int column) { videoSetCursorPos(0, uint8_t(row), uint8_t(column)); }

void hideTextCursor() { setCursorPos(kTextRows, 0); }

void putNumber2(int row, int column, int value) { putDigits(row, column, value, 2, true); }

void putNumber2Zero(int row, int column, int value) { putDigits(row, column, value, 2, false); }

void putNumber3(int row, int column, int value) { putDigits(row, column, value, 3, false); }
