// Field editing and cursor movement in the data editor: typing in insert
// and typeover mode, BackSpace, Del, the column moves and Tab as a table
// of start fields, keys and results; the vertical moves through the 100
// entries; and typing that reaches MenuData only when the line is left.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

constexpr const char* FULL = "ABCDEFGHIJKLMNOPQRST";

struct EditCase {
    const char* what;
    const char* start;     // the Title of entry 1
    int column;            // field column 1..20 to start from
    bool insert;
    std::vector<const char*> keys;
    std::string expected;  // the field afterwards, padded to 20
    int expectedColumn;
};

const EditCase EDIT_CASES[] = {
    {"insert on column 20 does nothing", FULL, 20, true, {"x"}, FULL, 20},
    {"typeover on column 20 replaces the last cell", FULL, 20, false, {"x"}, "ABCDEFGHIJKLMNOPQRSx", 20},
    {"insert in a full field pushes its last character out", FULL, 1, true, {"x"}, "xABCDEFGHIJKLMNOPQRS", 2},
    {"insert in the middle", "abcd", 3, true, {"X", "Y"}, "abXYcd", 5},
    {"typeover in the middle", "abcd", 2, false, {"X"}, "aXcd", 3},
    {"typing keeps case", "", 1, false, {"a", "B"}, "aB", 3},
    {"Alt with a letter types nothing", "abc", 2, false, {"Alt+Q", "F9"}, "abc", 2},
    {"BackSpace on column 1 does nothing", "abc", 1, false, {"Backspace"}, "abc", 1},
    {"BackSpace on column 5 closes the gap", FULL, 5, false, {"Backspace"}, "ABCEFGHIJKLMNOPQRST ", 4},
    {"Ctrl+H is BackSpace", "abcdef", 3, true, {"Ctrl+H"}, "acdef", 2},
    {"Del on column 20 blanks that cell", FULL, 20, false, {"Del"}, "ABCDEFGHIJKLMNOPQRS ", 20},
    {"Del elsewhere closes the gap and stays", FULL, 3, false, {"Del"}, "ABDEFGHIJKLMNOPQRST ", 3},
    {"Left stops at column 1", "abc", 2, false, {"Left", "Left"}, "abc", 1},
    {"Right stops at column 20", "abc", 19, false, {"Right", "Right"}, "abc", 20},
    {"Home", "abc", 14, false, {"Home"}, "abc", 1},
    {"End", "abc", 2, false, {"End"}, "abc", 20},
    {"Tab in an empty field from column 1 stays", "", 1, false, {"Tab"}, "", 1},
    {"Tab in an empty field from column 20 stays", "", 20, false, {"Tab"}, "", 20},
    {"Tab in an empty field from column 8 stays", "", 8, false, {"Tab"}, "", 8},
    {"Tab from a word to the next", "ab cd", 1, false, {"Tab"}, "ab cd", 4},
    {"Tab from the last word wraps to the first", "ab cd", 1, false, {"Tab", "Tab"}, "ab cd", 1},
    {"Tab from a blank to the next word", "ab     cd", 4, false, {"Tab"}, "ab     cd", 8},
    {"Tab inside a single word goes to its first character", "  word", 5, false, {"Tab"}, "  word", 3},
    {"Tab on a single word's first character stays", "  word", 3, false, {"Tab"}, "  word", 3},
    {"Tab out of a word that ends the field goes to column 1", "x                 yz", 19, false, {"Tab"},
     "x                 yz", 1},
    {"Ctrl+I is Tab", "ab cd", 2, false, {"Ctrl+I"}, "ab cd", 4},
};

}  // namespace

TEST(fieldEditing, sidewaysCommandsOnOneField) {
    for (const EditCase& c : EDIT_CASES) {
        TempDir dir;
        MenuData d = blankMenu();
        setField(entryOf(d, 1, 1).Title, c.start);
        writeMenu(dir, d);
        EditorRun run(headlessSettings(dir));
        run.user.shiftFlags(c.insert ? shiftFlag::insert : 0);
        run.user.key("Right", c.column - 1);
        ASSERT_EQ(run.column(), c.column) << c.what;
        for (const char* k : c.keys) run.user.key(k);
        EXPECT_EQ(run.field(1), padded(c.expected)) << c.what;
        EXPECT_EQ(run.column(), c.expectedColumn) << c.what;
        EXPECT_EQ(run.user.cursorColumn(), c.expectedColumn + 8) << c.what;
        EXPECT_EQ(run.user.cursorRow(), 1) << c.what;
        // None of these touches MenuData.
        EXPECT_EQ(fieldString(entryOf(run.data(), 1, 1).Title), padded(c.start)) << c.what;
    }
}

// A character the keyboard has no key for comes from Alt and the keypad,
// without a scan code, and goes in like any other.
TEST(fieldEditing, highCharacterGoesInAsTyped) {
    TempDir dir;
    writeMenu(dir, blankMenu());
    EditorRun run(headlessSettings(dir));
    run.user.type("a\x82");   // "aé"
    EXPECT_EQ(run.field(1), padded("a\x82"));
    EXPECT_EQ(run.column(), 3);
}

TEST(fieldEditing, typingReachesMenuDataWhenTheLineIsLeft) {
    struct Case {
        const char* what;
        std::vector<const char*> leave;
    } cases[] = {
        {"Down", {"Down"}},
        {"Enter", {"Enter"}},
        {"Up", {"Down", "Up"}},
        {"PgDn", {"PgDn"}},
        {"F7", {"F7"}},
        {"Esc then N", {"Esc", "N"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeMenu(dir, namedMenu());
        EditorRun run(headlessSettings(dir));
        run.user.key("End");
        run.user.type("Z");
        run.user.key("Left");
        run.user.key("Right");
        ASSERT_EQ(run.field(1), "P1E01              Z");
        EXPECT_EQ(fieldString(entryOf(run.data(), 1, 1).Title), padded("P1E01")) << c.what;
        for (const char* k : c.leave) run.user.key(k);
        EXPECT_EQ(fieldString(entryOf(run.data(), 1, 1).Title), "P1E01              Z") << c.what;
    }
}

TEST(fieldEditing, typingInEveryBlockIsStored) {
    TempDir dir;
    writeMenu(dir, namedMenu());
    EditorRun run(headlessSettings(dir));
    run.reach(1, 7, 0, 3);   // the Drive of entry 7, top block; the window shows 7..10
    for (int block = 0; block < 4; ++block) {
        run.user.type(std::string(1, char('A' + block)));
        if (block < 3) run.user.key("Down", 5);   // the next block's Drive, column kept
    }
    EXPECT_EQ(run.user.cursorRow(), 21);
    EXPECT_EQ(fieldString(entryOf(run.data(), 1, 10).Drive), padded(""));
    // Esc then N stores the whole window, the lowest block with the rest.
    run.user.keys({"Esc", "N"});
    for (int block = 0; block < 4; ++block) {
        std::string expected(block, ' ');   // each letter one column further right
        expected += char('A' + block);
        EXPECT_EQ(fieldString(entryOf(run.data(), 1, 7 + block).Drive), padded(expected)) << block;
    }
}

TEST(fieldEditing, verticalMovesThroughEntriesAndPages) {
    struct Case {
        const char* what;
        int page, entry, block, line;   // where the cursor starts, on field column 7
        const char* key;
        int toPage, toEntry, toLine, toRow, toColumn;
        const char* topTitle;           // the Title the top block shows afterwards
    } cases[] = {
        {"Down within an entry", 1, 1, 0, 2, "Down", 1, 1, 3, 3, 7, "P1E01"},
        {"Down from a Name into the next block", 1, 2, 1, 5, "Down", 1, 3, 1, 13, 7, "P1E01"},
        {"Down from the lowest Name scrolls", 1, 10, 3, 5, "Down", 1, 11, 1, 19, 7, "P1E08"},
        {"Enter goes to column 1", 1, 1, 0, 3, "Enter", 1, 1, 4, 4, 1, "P1E01"},
        {"Enter on entry 25 of page 1 in the lowest block", 1, 25, 3, 5, "Enter", 2, 1, 1, 19, 1, "P1E23"},
        {"Enter on entry 25 of page 1 higher up", 1, 25, 1, 5, "Enter", 2, 1, 1, 13, 1, "P1E24"},
        {"Down on entry 25 of page 4 stays", 4, 25, 3, 5, "Down", 4, 25, 5, 23, 7, "P4E22"},
        {"Enter on entry 25 of page 4 stays", 4, 25, 3, 5, "Enter", 4, 25, 5, 23, 7, "P4E22"},
        {"Up within an entry", 2, 7, 2, 4, "Up", 2, 7, 3, 15, 7, "P2E05"},
        {"Up from a Title into the block above", 2, 7, 2, 1, "Up", 2, 6, 5, 11, 7, "P2E05"},
        {"Up from the top Title scrolls", 1, 5, 0, 1, "Up", 1, 4, 5, 5, 7, "P1E04"},
        {"Up from the top Title of page 2", 2, 1, 0, 1, "Up", 1, 25, 5, 5, 7, "P1E25"},
        {"Up on entry 1 of page 1 stays", 1, 1, 0, 1, "Up", 1, 1, 1, 1, 7, "P1E01"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeMenu(dir, namedMenu());
        EditorRun run(headlessSettings(dir));
        run.reach(c.page, c.entry, c.block, c.line);
        run.user.key("Right", 6);
        run.user.key(c.key);
        EXPECT_EQ(run.page(), c.toPage) << c.what;
        EXPECT_EQ(run.entry(), c.toEntry) << c.what;
        EXPECT_EQ(run.line(), c.toLine) << c.what;
        EXPECT_EQ(run.column(), c.toColumn) << c.what;
        EXPECT_EQ(run.user.cursorRow(), c.toRow) << c.what;
        EXPECT_EQ(run.user.cursorColumn(), c.toColumn + 8) << c.what;
        EXPECT_EQ(run.state().currentPage, c.toPage) << c.what;
        EXPECT_EQ(run.field(1), padded(c.topTitle)) << c.what;
    }
}

TEST(fieldEditing, scrollingDownAndUpVisitsEveryEntry) {
    TempDir dir;
    MenuData d = namedMenu();
    writeMenu(dir, d);
    EditorRun run(headlessSettings(dir));
    // Down to the very last Name: each entry passes through the lowest block.
    for (int k = 0; k < kEntries; ++k) {
        int shownRow = 6 * std::min(k, 3) + 1;
        ASSERT_EQ(run.field(shownRow), fieldString(d.entries[k].Title)) << k;
        ASSERT_EQ(run.user.cursorRow(), shownRow) << k;
        run.user.key("Down", k + 1 < kEntries ? 5 : 4);
    }
    EXPECT_EQ(run.page(), 4);
    EXPECT_EQ(run.entry(), 25);
    EXPECT_EQ(run.user.cursorRow(), 23);
    run.user.key("Up", 5 * kEntries - 1);
    EXPECT_EQ(run.page(), 1);
    EXPECT_EQ(run.entry(), 1);
    EXPECT_EQ(run.user.cursorRow(), 1);
    EXPECT_EQ(run.field(1), padded("P1E01"));
    // Nothing was typed: every entry went back as it was.
    EXPECT_EQ(bytesOf(run.data()), bytesOf(d));
}

TEST(fieldEditing, ctrlMIsEnter) {
    TempDir dir;
    writeMenu(dir, namedMenu());
    EditorRun run(headlessSettings(dir));
    run.user.key("End");
    run.user.key("Ctrl+M");
    EXPECT_EQ(run.line(), 2);
    EXPECT_EQ(run.column(), 1);
}
