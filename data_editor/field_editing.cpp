// Field editing and cursor movement: typing, BackSpace, Del, the column
// moves, the next word, and the vertical moves that scroll the window of
// four entries through all 100. The sideways commands change only the
// screen, which is the editing buffer; the vertical ones store the window
// into MenuData first and redraw it after. Depends on the text-screen
// services and the editor's window routines; allocates nothing.
#include <algorithm>
#include <array>

#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"
#include "display/text_screen.h"

namespace {

using Field = std::array<uint8_t, kFieldCells>;

constexpr int FIRST = 1;   // field columns
constexpr int LAST = kFieldCells;

int fieldColumn(const EditorState& e) { return e.cursorColumn - (kFieldColumn - 1); }

void setFieldColumn(EditorState& e, int column) {
    e.cursorColumn = uint8_t(column + kFieldColumn - 1);
    updateCursorStatus(e);
}

Field readField(const EditorState& e) {
    Field f;
    for (int i = 0; i < kFieldCells; ++i) f[i] = readChar(e.cursorRow, kFieldColumn + i);
    return f;
}

void writeField(const EditorState& e, const Field& f) { putChars(e.cursorRow, kFieldColumn, f.data(), kFieldCells); }

// Cell n (1..20) of a field.
uint8_t& cellOf(Field& f, int n) { return f[n - 1]; }

bool atLastEntry(const EditorState& e) { return e.run.currentPage == kPages; }

// Onto the Title of the next entry, the next page's first after entry 25;
// the cursor skips the blank row between blocks.
void advanceEntry(EditorState& e) {
    RunRecord& s = e.run;
    if (++e.entryNumber > kEntriesPerPage) {
        ++s.currentPage;
        e.entryNumber = 1;
    }
    e.lineNumber = 1;
    e.cursorRow += 2;
}

// Onto the Name of the previous entry, the previous page's last before entry 1.
void retreatEntry(EditorState& e) {
    RunRecord& s = e.run;
    if (--e.entryNumber < 1) {
        --s.currentPage;
        e.entryNumber = kEntriesPerPage;
    }
    e.lineNumber = kFieldsPerEntry;
    e.cursorRow -= 2;
}

// Down and Enter. On the lowest block's Name the cursor stays in that
// block and the window scrolls by one entry, except on the very last entry.
void moveDown(EditorState& e, bool toColumn1) {
    storeEntryWindow(e);
    bool moved = true;
    if (e.cursorRow == kLastFieldRow) {
        if (atLastEntry(e) && e.entryNumber == kEntriesPerPage) {
            moved = false;
        } else {
            e.cursorRow = kLowestBlockTitleRow - 2;
            advanceEntry(e);
        }
    } else if (++e.lineNumber <= kFieldsPerEntry) {
        ++e.cursorRow;
    } else {
        advanceEntry(e);
    }
    if (moved) {
        if (toColumn1) e.cursorColumn = kFieldColumn;
        updateCursorStatus(e);
    }
    showEntryWindow(e);
}

}  // namespace

// In insert mode the field's last character is pushed out, and on column
// 20 nothing can be inserted; in typeover the character replaces the one
// at the cursor, on column 20 too, where the cursor then stays.
void typeCharacter(EditorState& e, uint16_t key) {
    int c = fieldColumn(e);
    Field f = readField(e);
    if (insertMode(e)) {
        if (c == LAST) return;
        std::copy_backward(&cellOf(f, c), &cellOf(f, LAST), &cellOf(f, LAST) + 1);
    }
    cellOf(f, c) = uint8_t(key);
    writeField(e, f);
    columnRight(e, key);
}

void deleteLeft(EditorState& e, uint16_t) {
    int c = fieldColumn(e);
    if (c == FIRST) return;
    Field f = readField(e);
    std::copy(&cellOf(f, c), &cellOf(f, LAST) + 1, &cellOf(f, c - 1));
    cellOf(f, LAST) = BLANK;
    writeField(e, f);
    setFieldColumn(e, c - 1);
}

void deleteAtCursor(EditorState& e, uint16_t) {
    int c = fieldColumn(e);
    Field f = readField(e);
    if (c < LAST) std::copy(&cellOf(f, c + 1), &cellOf(f, LAST) + 1, &cellOf(f, c));
    cellOf(f, LAST) = BLANK;
    writeField(e, f);
}

void columnLeft(EditorState& e, uint16_t) {
    if (int c = fieldColumn(e); c > FIRST) setFieldColumn(e, c - 1);
}

void columnRight(EditorState& e, uint16_t) {
    if (int c = fieldColumn(e); c < LAST) setFieldColumn(e, c + 1);
}

void firstColumn(EditorState& e, uint16_t) { setFieldColumn(e, FIRST); }

void lastColumn(EditorState& e, uint16_t) { setFieldColumn(e, LAST); }

// To the start of the next word, the end of the field counting as a word's
// end: out of the word under the cursor, then on to the first cell that is
// not blank, wrapping once from column 20 to 1. Each cell is looked at
// once at most, and coming round to the cursor's own column stops it.
void nextWord(EditorState& e, uint16_t) {
    int start = fieldColumn(e);
    Field f = readField(e);
    int c = start;
    while (cellOf(f, c) != BLANK) {
        if (++c > LAST) {
            c = 0;
            break;
        }
    }
    for (;;) {
        if (++c > LAST) c = FIRST;
        if (c == start) break;
        if (cellOf(f, c) != BLANK) {
            e.cursorColumn = uint8_t(c + kFieldColumn - 1);
            break;
        }
    }
    updateCursorStatus(e);
}

void lineDown(EditorState& e, uint16_t) { moveDown(e, false); }

void nextLineColumn1(EditorState& e, uint16_t) { moveDown(e, true); }

// On the top block's Title the cursor stays in that block and the window
// scrolls back by one entry, except on the very first entry.
void lineUp(EditorState& e, uint16_t) {
    storeEntryWindow(e);
    bool moved = true;
    if (e.cursorRow == kFirstFieldRow) {
        if (e.run.currentPage == 1 && e.entryNumber == 1) {
            moved = false;
        } else {
            e.cursorRow = kFirstFieldRow + kBlockRows;
            retreatEntry(e);
        }
    } else if (--e.lineNumber >= 1) {
        --e.cursorRow;
    } else {
        retreatEntry(e);
    }
    if (moved) updateCursorStatus(e);
    showEntryWindow(e);
}
