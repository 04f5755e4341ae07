// What the data editor's tests share: a menu session on a temporary drive
// with the editor opened by F1, keys and clicks into it, and readers of
// the text screen, the cursor, the status figures and the menu's state.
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
#include "host/session.h"
#include "platform/cp437.h"
#include "shell/menu.h"
#include "tests/test_support.h"

namespace editor_test {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_PGUP = 0x4900;
constexpr uint16_t KEY_PGDN = 0x5100;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_DEL = 0x5300;
constexpr uint16_t KEY_F5 = 0x3F00;
constexpr uint16_t KEY_F6 = 0x4000;
constexpr uint16_t KEY_F7 = 0x4100;
constexpr uint16_t KEY_F8 = 0x4200;
constexpr uint16_t KEY_F10 = 0x4400;
constexpr uint16_t KEY_ALT_U = 0x1600;
constexpr uint16_t KEY_ALT_S = 0x1F00;
constexpr uint16_t KEY_ALT_N = 0x3100;
constexpr uint16_t KEY_ALT_P = 0x1900;
constexpr uint16_t KEY_ALT_A = 0x1E00;
constexpr uint16_t KEY_ALT_R = 0x1300;
constexpr uint16_t KEY_ALT_T = 0x1400;
constexpr uint16_t KEY_ALT_V = 0x2F00;
constexpr uint16_t KEY_Y = 0x1559;
constexpr uint16_t KEY_LOWER_Y = 0x1579;
constexpr uint16_t KEY_N = 0x314E;

constexpr uint8_t FLAG_INSERT = 0x80;
constexpr int kBiosKeyRoom = 15;   // what the BIOS ring holds at once

inline MachineSettings editorMachine(const TempDir& dir, DateTime clock = {1995, 3, 14, 9, 30, 0}) {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.clockStartSet = true;
    s.clockStart = clock;
    s.drives.push_back({'C', dir.path()});
    return s;
}

inline MenuData blankMenu() {
    MenuData d;
    setDefaultMenuData(d);
    return d;
}

inline std::vector<uint8_t> bytesOf(const MenuData& d) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    return {p, p + sizeof d};
}

inline void writeMenu(const TempDir& dir, const MenuData& d) { writeHostFile(dir.file("ZBMENU.DAT"), bytesOf(d)); }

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

// The menu started on a drive and the editor entered with F1.
struct EditorRun {
    Session session;

    explicit EditorRun(const MachineSettings& s) : session(s) {
        session.start("ZBMENU.EXE");
        session.runUntilIdle();
        key(KEY_F1);
    }

    Machine& m() { return session.machine(); }
    MenuState& state() { return menu(); }
    MenuData& data() { return menu().menuData; }
    bool inEditor() { return m().video.mode == 0x03 && !session.ended(); }
    bool inMenu() { return m().video.mode == 0x13 && !session.ended(); }

    // Keys go in as many at a time as the BIOS ring takes.
    void key(uint16_t word, int times = 1) {
        while (times > 0) {
            int n = std::min(times, kBiosKeyRoom);
            for (int i = 0; i < n; ++i) session.pushKey(word);
            session.runUntilIdle();
            times -= n;
        }
    }
    void keys(std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) key(w);
    }
    void type(std::string_view text) {
        for (char c : text) key(uint8_t(c));
    }
    void shiftFlags(uint8_t flags) {
        session.setShiftFlags(flags);
        session.runUntilIdle();
    }
    void click(int row, int column) {
        session.moveMouse(column * 8 + 3, row * 8 + 4);
        session.pressButton(0);
        session.runUntilIdle();
        session.releaseButton(0);
        session.runUntilIdle();
    }
    void seconds(int n) { session.advanceClocks(uint64_t(n) * kPitHz); }

    uint8_t ch(int row, int column) { return m().read8(linearAddress(kTextSegment, uint16_t(row * 160 + column * 2))); }
    uint8_t attr(int row, int column) {
        return m().read8(linearAddress(kTextSegment, uint16_t(row * 160 + column * 2 + 1)));
    }
    std::string text(int row, int column, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s.push_back(char(ch(row, column + i)));
        return s;
    }
    std::string field(int row) { return text(row, kFieldColumn, kFieldCells); }
    std::vector<uint8_t> screen() {
        const uint8_t* p = m().at(kTextSegment, 0);
        return {p, p + kTextScreenBytes};
    }

    int cursorRow() { return m().bios16(bda::cursorPositions) >> 8; }
    int cursorColumn() { return m().bios16(bda::cursorPositions) & 0xFF; }
    uint16_t cursorShape() { return m().bios16(bda::cursorShape); }
    // A status figure as putNumber2 wrote it.
    int figure(TextCell at) {
        auto digit = [](uint8_t c) { return c == ' ' ? 0 : c - '0'; };
        return digit(ch(at.row, at.column)) * 10 + digit(ch(at.row, at.column + 1));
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
        key(KEY_DOWN, 5 * (top + 3));
        key(KEY_UP, 5 * (3 - block));
        key(KEY_DOWN, lineNumber - 1);
    }

    // Esc, then the answers to the quit and save questions.
    void quit(uint16_t quitAnswer, uint16_t saveAnswer) {
        key(KEY_ESCAPE);
        key(quitAnswer);
        key(saveAnswer);
    }
};

}  // namespace editor_test
