// What the data editor's tests share: a menu session on a temporary drive
// with the editor opened by F1 and a user at its keys and mouse, menus to
// start it on, and readers of the status figures and the run's record.
// Built on tests/menu_run.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/menu_data.h"
#include "data_editor/editor_screen.h"
#include "platform/cp437.h"
#include "platform/pc_firmware.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace editor_test {

using menu_test::blankMenu;
using menu_test::bytesOf;
using menu_test::writeMenu;

// Every entry's Title names it, "P2E07" for entry 7 of page 2, and its
// reserved tail carries its index, so a moved entry shows where it went.
inline MenuData namedMenu() {
    MenuData d = blankMenu();
    for (int p = 1; p <= kPages; ++p)
        for (int e = 1; e <= kEntriesPerPage; ++e) {
            MenuEntry& entry = entryOf(d, p, e);
            char title[8];
            std::snprintf(title, sizeof title, "P%dE%02d", p, e);
            setField(entry.Title, title);
            setField(entry.Name, std::string("NAME") + title);
            entry.reserved.fill(uint8_t((p - 1) * kEntriesPerPage + e));
        }
    return d;
}

inline std::string fieldString(const std::array<uint8_t, kFieldBytes>& f) { return {f.begin(), f.end()}; }

inline std::string padded(std::string_view text) {
    std::string s(text);
    s.resize(kFieldBytes, ' ');
    return s;
}

inline bool sameEntry(const MenuEntry& a, const MenuEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool isBlankEntry(const MenuEntry& e) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    return std::all_of(p, p + sizeof e, [](uint8_t b) { return b == ' '; });
}

// The menu started on a drive and the editor entered with F1; the user
// drives it as a script would.
struct EditorRun : menu_test::MenuRun {
    explicit EditorRun(const MachineSettings& s) : MenuRun(s) { enterDataEditor(); }

    RunRecord& state() { return record(); }
    bool inEditor() { return inTextMode(); }
    bool inMenu() { return inGraphicsMode(); }

    std::string field(int row) { return user.cells(row, kFieldColumn, kFieldCells); }
    // A status figure as putNumber2 wrote it.
    int figure(TextCell at) {
        auto digit = [](uint8_t c) { return c == ' ' ? 0 : c - '0'; };
        return digit(user.cellChar(at.row, at.column)) * 10 + digit(user.cellChar(at.row, at.column + 1));
    }
    int page() { return figure(PAGE_FIGURE); }
    int entry() { return figure(ENTRY_FIGURE); }
    int line() { return figure(LINE_FIGURE); }
    int column() { return figure(COLUMN_FIGURE); }

    // The cursor onto entry e of page p in block b (0 top .. 3 lowest),
    // on its given line: down until the window starts where it must, then
    // up into the block.
    void reach(int p, int e, int block, int lineNumber = 1) {
        int top = (p - 1) * kEntriesPerPage + (e - 1) - block;
        user.key("Down", 5 * (top + 3));
        user.key("Up", 5 * (3 - block));
        user.key("Down", lineNumber - 1);
    }

    // Esc, then the answers to the quit and save questions.
    void quit(const char* quitAnswer, const char* saveAnswer) { user.keys({"Esc", quitAnswer, saveAnswer}); }
};

}  // namespace editor_test
