// Paging and the entry clipboard: PgUp and PgDn to the same place on the
// neighbouring page, and F5 to F8 on whole 128-byte entries, reserved tail
// included. Entries shift only within the current page, never from one
// page into another. Depends on MenuData and the entry clipboard in the
// run's record and the editor's window routines; allocates nothing.
#include <cstring>

#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"

namespace {

MenuEntry& pageEntry(const EditorState& e, int entryNumber) { return entryOf(e.run.menuData, e.run.currentPage, entryNumber); }

void blank(MenuEntry& entry) { std::memset(&entry, BLANK, sizeof entry); }

// Entries e..24 move to e+1..25, the last first, so none is overwritten
// before it has moved; entry 25 falls off the page.
void openGapAt(const EditorState& e, int at) {
    for (int n = kEntriesPerPage; n > at; --n) pageEntry(e, n) = pageEntry(e, n - 1);
}

// Entries e+1..25 move to e..24, the first first.
void closeGapAt(const EditorState& e, int at) {
    for (int n = at; n < kEntriesPerPage; ++n) pageEntry(e, n) = pageEntry(e, n + 1);
}

}  // namespace

// From the first three entries of page 2 the window could not keep four
// entries above the cursor's block, so the cursor goes to the very first
// entry instead.
void previousPage(EditorState& e, uint16_t) {
    RunRecord& s = e.run;
    if (s.currentPage == 1) return;
    storeEntryWindow(e);
    if (s.currentPage == 2 && e.entryNumber <= 3) {
        s.currentPage = 1;
        e.entryNumber = 1;
        e.lineNumber = 1;
        e.cursorRow = kFirstFieldRow;
    } else {
        --s.currentPage;
    }
    showEntryWindow(e);
    updateCursorStatus(e);
}

// The same rule at the other end: from entry 23 or later of page 3 the
// cursor goes to the Title of the very last entry, in the lowest block.
void nextPage(EditorState& e, uint16_t) {
    RunRecord& s = e.run;
    if (s.currentPage == kPages) return;
    storeEntryWindow(e);
    if (s.currentPage == kPages - 1 && e.entryNumber >= 23) {
        s.currentPage = kPages;
        e.entryNumber = kEntriesPerPage;
        e.lineNumber = 1;
        e.cursorRow = kLowestBlockTitleRow;
    } else {
        ++s.currentPage;
    }
    showEntryWindow(e);
    updateCursorStatus(e);
}

void insertNewEntry(EditorState& e, uint16_t) {
    storeEntryWindow(e);
    openGapAt(e, e.entryNumber);
    blank(pageEntry(e, e.entryNumber));
    showEntryWindow(e);
}

// The typing on the visible entries is stored first, so it is copied too.
void copyEntry(EditorState& e, uint16_t) {
    storeEntryWindow(e);
    e.run.dataEditor.entryClipboard = cursorEntry(e);
    showEntryWindow(e);
}

void cutEntry(EditorState& e, uint16_t key) {
    copyEntry(e, key);
    closeGapAt(e, e.entryNumber);
    blank(pageEntry(e, kEntriesPerPage));
    showEntryWindow(e);
}

// The clipboard keeps its entry, so it can be pasted again and again.
void pasteEntry(EditorState& e, uint16_t key) {
    insertNewEntry(e, key);
    pageEntry(e, e.entryNumber) = e.run.dataEditor.entryClipboard;
    showEntryWindow(e);
}
