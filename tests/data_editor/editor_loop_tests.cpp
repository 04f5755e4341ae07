// The data editor's loop: every row of its key table once, from the same
// place, each seen doing its own thing; the keys recognised by their
// character alone; and the keys that do nothing.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

// The cursor on the Title "P2E02" of entry 2 of page 2, in the second block,
// on field column 3; the click device is None, both cards are fitted.
struct AtEntry2 {
    TempDir dir;
    // The copy of the menu as it was written to the drive; the checks compare the clipboard and
    // the editor's data with it.
    MenuData before = namedMenu();
    EditorRun run;
    // The comma operator writes the menu file before the session is started on that drive. Members
    // are initialised in the order they are declared, so dir and before must stay above run.
    AtEntry2() : run((writeMenu(dir, before), headlessSettings(dir))) {
        // For entry 2 in block 1 reach presses Down 15 times and Up 10 times, five lines net,
        // which is one entry. PgDn then keeps entry and block, and two Rights lead from column 1
        // to column 3.
        run.reach(1, 2, 1);
        run.user.key("PgDn");
        run.user.key("Right", 2);
    }
};

// The first three are figures of the Cursor panel; row is a screen row and column a field column
// counted from 1.
struct Place {
    int page, entry, line, row, column;
};

void expectPlace(EditorRun& run, const Place& p, const char* what) {
    EXPECT_EQ(run.page(), p.page) << what;
    EXPECT_EQ(run.entry(), p.entry) << what;
    EXPECT_EQ(run.line(), p.line) << what;
    EXPECT_EQ(run.user.cursorRow(), p.row) << what;
    // Field column 1 lies in screen column 9, hence the 8.
    EXPECT_EQ(run.user.cursorColumn(), p.column + 8) << what;
}

constexpr Place START{2, 2, 1, 7, 3};

struct KeyCase {
    const char* what;
    const char* key;
    // A plain function pointer: the lambdas in the table can capture nothing, so the run and the
    // label come in as arguments.
    void (*check)(AtEntry2& a, const char* what);
    const char* before = nullptr;   // a key that first moves away from what this one gives
};

// The device whose row, 16 to 19, carries the mark, or -1 when none does. The search stops at the
// first mark and would not notice a second.
int markedDevice(EditorRun& run) {
    for (int d = 0; d < 4; ++d)
        if (run.user.cellChar(16 + d, 50) == 0xFE) return d;
    return -1;
}

// The stored setting and the mark on the screen must agree, so a key that changes just one of them
// fails.
void expectDevice(AtEntry2& a, int device, const char* what) {
    EXPECT_EQ(a.run.data().settings.audioDevice, device) << what;
    EXPECT_EQ(markedDevice(a.run), device) << what;
}

// Recognises the box by the first six cells of its text.
bool quitBoxShown(EditorRun& run) { return run.user.cells(10, 21, 6) == "! Quit"; }

const KeyCase KEY_CASES[] = {
    {"Esc", "Esc", [](AtEntry2& a, const char* w) { EXPECT_TRUE(quitBoxShown(a.run)) << w; }},
    {"Ctrl+[", "Ctrl+[", [](AtEntry2& a, const char* w) { EXPECT_TRUE(quitBoxShown(a.run)) << w; }},
    {"Enter", "Enter", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 1}, w); }},
    {"Ctrl+M", "Ctrl+M", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 1}, w); }},
    {"BackSpace", "Backspace",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("PE02")) << w;
         expectPlace(a.run, {2, 2, 1, 7, 2}, w);
     }},
    {"Ctrl+H", "Ctrl+H", [](AtEntry2& a, const char* w) { EXPECT_EQ(a.run.field(7), padded("PE02")) << w; }},
    {"Tab", "Tab", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"Ctrl+I", "Ctrl+I", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"Up", "Up", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 1, 5, 5, 3}, w); }},
    {"Down", "Down", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 3}, w); }},
    {"Left", "Left", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 2}, w); }},
    {"Right", "Right", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 4}, w); }},
    {"PgUp", "PgUp", [](AtEntry2& a, const char* w) { expectPlace(a.run, {1, 1, 1, 1, 3}, w); }},
    {"PgDn", "PgDn",
     [](AtEntry2& a, const char* w) {
         expectPlace(a.run, {3, 2, 1, 7, 3}, w);
         EXPECT_EQ(a.run.field(7), padded("P3E02")) << w;
     }},
    {"Home", "Home", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"End", "End", [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 20}, w); }},
    {"Del", "Del",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P202")) << w;
         expectPlace(a.run, START, w);
     }},
    {"F5", "F5",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("")) << w;
         EXPECT_EQ(a.run.field(13), padded("P2E02")) << w;
     }},
    {"F6", "F6",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2E03")) << w;
         EXPECT_TRUE(sameEntry(a.run.state().dataEditor.entryClipboard, entryOf(a.before, 2, 2))) << w;
     }},
    {"F7", "F7",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2E02")) << w;
         EXPECT_TRUE(sameEntry(a.run.state().dataEditor.entryClipboard, entryOf(a.before, 2, 2))) << w;
     }},
    {"F8", "F8",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("")) << w;   // nothing copied yet: a blank entry
         EXPECT_EQ(a.run.field(13), padded("P2E02")) << w;
     }},
    {"Alt+U", "Alt+U", [](AtEntry2& a, const char* w) { EXPECT_EQ(a.run.user.cellChar(19, 74), 0xFE) << w; }},
    {"Alt+S", "Alt+S",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.user.cursorRow(), 20) << w;
         EXPECT_EQ(a.run.user.cursorColumn(), 75) << w;
     }},
    {"Alt+N", "Alt+N", [](AtEntry2& a, const char* w) { expectDevice(a, 0, w); }, "Alt+P"},
    {"Alt+P", "Alt+P", [](AtEntry2& a, const char* w) { expectDevice(a, 1, w); }},
    {"Alt+A", "Alt+A", [](AtEntry2& a, const char* w) { expectDevice(a, 2, w); }},
    {"Alt+R", "Alt+R", [](AtEntry2& a, const char* w) { expectDevice(a, 3, w); }},
    {"Alt+T", "Alt+T",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.user.cursorRow(), 21) << w;
         EXPECT_EQ(a.run.user.cursorColumn(), 50) << w;
     }},
    {"Alt+V", "Alt+V",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.user.cursorRow(), 22) << w;
         EXPECT_EQ(a.run.user.cursorColumn(), 50) << w;
     }},
    {"a character", "x",
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2x02")) << w;
         expectPlace(a.run, {2, 2, 1, 7, 4}, w);
     }},
};

// Stores a word at the buffer's tail as a program's INT 16h 05h does: the
// way a word no key of the keyboard gives reaches the editor.
void storeKeyWord(Machine& m, uint16_t word) {
    uint16_t tail = m.bios16(bda::kbdBufferTail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= m.bios16(bda::kbdBufferLimit)) next = m.bios16(bda::kbdBufferStart);
    m.setBios16(tail, word);
    m.setBios16(bda::kbdBufferTail, next);
}

}  // namespace

TEST(editorLoop, everyRowOfTheKeyTableDoesItsOwnThing) {
    for (const KeyCase& c : KEY_CASES) {
        // A new drive and session for each row, so no edit, clipboard or setting carries over to
        // the next key.
        AtEntry2 a;
        // Stops the test at once if the start is wrong, since every expected result is worked out
        // from this Title.
        ASSERT_EQ(a.run.field(7), padded("P2E02"));
        expectPlace(a.run, START, "start");
        if (c.before) a.run.user.key(c.before);
        a.run.user.key(c.key);
        c.check(a, c.what);
        EXPECT_TRUE(a.run.inEditor()) << c.what;
    }
}

// Keys that are not in the table, two of them raw key words no key of the
// keyboard gives.
TEST(editorLoop, otherKeysChangeNothing) {
    struct Ignored {
        const char* name;   // nullptr: the raw word
        uint16_t word;
    };
    constexpr Ignored IGNORED[] = {{"F2", 0},     {"F9", 0},         {"Alt+Q", 0},
                                   {"Ctrl+A", 0}, {nullptr, 0x0000}, {nullptr, 0x011F}};
    for (const Ignored& k : IGNORED) {
        AtEntry2 a;
        std::vector<uint8_t> before = a.run.user.screenMemory();
        if (k.name) a.run.user.key(k.name);
        else {
            storeKeyWord(a.run.m(), k.word);
            a.run.user.idle();
            ASSERT_EQ(a.run.m().bios16(bda::kbdBufferHead), a.run.m().bios16(bda::kbdBufferTail)) << "read";
        }
        std::string what = k.name ? k.name : "word " + std::to_string(k.word);
        EXPECT_EQ(a.run.user.screenMemory(), before) << what;
        expectPlace(a.run, START, "ignored key");
        EXPECT_TRUE(a.run.inEditor());
        EXPECT_TRUE(a.run.m().printer.sent.empty());
        EXPECT_EQ(bytesOf(a.run.data()), bytesOf(a.before));
    }
}

// Insert is not in the table: the firmware toggles the shift flag on the
// key itself, and the editor follows the flag.
TEST(editorLoop, insertKeyTogglesTheTypingModeThroughTheFirmware) {
    AtEntry2 a;
    a.run.user.key("Ins");
    EXPECT_EQ(a.run.m().bios8(bda::shiftFlags) & shiftFlag::insert, shiftFlag::insert);
    a.run.user.key("x");
    // The x goes in at column 3 and pushes the E right; the cursor is now on the E in column 4.
    EXPECT_EQ(a.run.field(7), padded("P2xE02"));
    a.run.user.key("Ins");
    EXPECT_EQ(a.run.m().bios8(bda::shiftFlags) & shiftFlag::insert, 0);
    a.run.user.key("x");
    // Back in typeover, the second x replaces that E instead of pushing it.
    EXPECT_EQ(a.run.field(7), padded("P2xx02"));
}

TEST(editorLoop, insertFlagDecidesTheTypingMode) {
    AtEntry2 a;
    // Sets the flag without pressing Ins, which shows that the editor goes by the flag and not by
    // the key.
    a.run.user.shiftFlags(shiftFlag::insert);
    a.run.user.key("x");
    EXPECT_EQ(a.run.field(7), padded("P2xE02"));
    a.run.user.shiftFlags(0);
    a.run.user.key("x");
    EXPECT_EQ(a.run.field(7), padded("P2xx02"));
}
