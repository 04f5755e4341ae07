// The data editor's loop: every row of its key table once, from the same
// place, each seen doing its own thing; the keys recognised by their
// character alone; and the keys that do nothing.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

constexpr uint16_t KEY_CTRL_BRACKET = 0x1A1B;
constexpr uint16_t KEY_CTRL_M = 0x320D;
constexpr uint16_t KEY_CTRL_H = 0x2308;
constexpr uint16_t KEY_CTRL_I = 0x1709;
constexpr uint16_t KEY_INSERT = 0x5200;
constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_F9 = 0x4300;
constexpr uint16_t KEY_ALT_Q = 0x1000;
constexpr uint16_t KEY_CTRL_A = 0x1E01;
constexpr uint16_t KEY_X = 0x2D78;

// The cursor on the Title "P2E02" of entry 2 of page 2, in the second block,
// on field column 3; the click device is None, both cards are fitted.
struct AtEntry2 {
    TempDir dir;
    MenuData before = namedMenu();
    EditorRun run;
    AtEntry2() : run((writeMenu(dir, before), editorMachine(dir))) {
        run.reach(1, 2, 1);
        run.key(KEY_PGDN);
        run.key(KEY_RIGHT, 2);
    }
};

struct Place {
    int page, entry, line, row, column;
};

void expectPlace(EditorRun& run, const Place& p, const char* what) {
    EXPECT_EQ(run.page(), p.page) << what;
    EXPECT_EQ(run.entry(), p.entry) << what;
    EXPECT_EQ(run.line(), p.line) << what;
    EXPECT_EQ(run.cursorRow(), p.row) << what;
    EXPECT_EQ(run.cursorColumn(), p.column + 8) << what;
}

constexpr Place START{2, 2, 1, 7, 3};

struct KeyCase {
    const char* what;
    uint16_t key;
    void (*check)(AtEntry2& a, const char* what);
    uint16_t before = 0;   // a key that first moves away from what this one gives
};

int markedDevice(EditorRun& run) {
    for (int d = 0; d < 4; ++d)
        if (run.ch(16 + d, 50) == 0xFE) return d;
    return -1;
}

void expectDevice(AtEntry2& a, int device, const char* what) {
    EXPECT_EQ(a.run.data().settings.audioDevice, device) << what;
    EXPECT_EQ(markedDevice(a.run), device) << what;
}

bool quitBoxShown(EditorRun& run) { return run.text(10, 21, 6) == "! Quit"; }

const KeyCase KEY_CASES[] = {
    {"Esc", KEY_ESCAPE, [](AtEntry2& a, const char* w) { EXPECT_TRUE(quitBoxShown(a.run)) << w; }},
    {"Ctrl+[", KEY_CTRL_BRACKET, [](AtEntry2& a, const char* w) { EXPECT_TRUE(quitBoxShown(a.run)) << w; }},
    {"Enter", KEY_ENTER, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 1}, w); }},
    {"Ctrl+M", KEY_CTRL_M, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 1}, w); }},
    {"BackSpace", KEY_BACKSPACE,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("PE02")) << w;
         expectPlace(a.run, {2, 2, 1, 7, 2}, w);
     }},
    {"Ctrl+H", KEY_CTRL_H, [](AtEntry2& a, const char* w) { EXPECT_EQ(a.run.field(7), padded("PE02")) << w; }},
    {"Tab", KEY_TAB, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"Ctrl+I", KEY_CTRL_I, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"Up", KEY_UP, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 1, 5, 5, 3}, w); }},
    {"Down", KEY_DOWN, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 2, 8, 3}, w); }},
    {"Left", KEY_LEFT, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 2}, w); }},
    {"Right", KEY_RIGHT, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 4}, w); }},
    {"PgUp", KEY_PGUP, [](AtEntry2& a, const char* w) { expectPlace(a.run, {1, 1, 1, 1, 3}, w); }},
    {"PgDn", KEY_PGDN,
     [](AtEntry2& a, const char* w) {
         expectPlace(a.run, {3, 2, 1, 7, 3}, w);
         EXPECT_EQ(a.run.field(7), padded("P3E02")) << w;
     }},
    {"Home", KEY_HOME, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 1}, w); }},
    {"End", KEY_END, [](AtEntry2& a, const char* w) { expectPlace(a.run, {2, 2, 1, 7, 20}, w); }},
    {"Del", KEY_DEL,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P202")) << w;
         expectPlace(a.run, START, w);
     }},
    {"F5", KEY_F5,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("")) << w;
         EXPECT_EQ(a.run.field(13), padded("P2E02")) << w;
     }},
    {"F6", KEY_F6,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2E03")) << w;
         EXPECT_TRUE(sameEntry(a.run.state().entryClipboard, entryOf(a.before, 2, 2))) << w;
     }},
    {"F7", KEY_F7,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2E02")) << w;
         EXPECT_TRUE(sameEntry(a.run.state().entryClipboard, entryOf(a.before, 2, 2))) << w;
     }},
    {"F8", KEY_F8,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("")) << w;   // nothing copied yet: a blank entry
         EXPECT_EQ(a.run.field(13), padded("P2E02")) << w;
     }},
    {"Alt+U", KEY_ALT_U, [](AtEntry2& a, const char* w) { EXPECT_EQ(a.run.ch(19, 74), 0xFE) << w; }},
    {"Alt+S", KEY_ALT_S,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.cursorRow(), 20) << w;
         EXPECT_EQ(a.run.cursorColumn(), 75) << w;
     }},
    {"Alt+N", KEY_ALT_N, [](AtEntry2& a, const char* w) { expectDevice(a, 0, w); }, KEY_ALT_P},
    {"Alt+P", KEY_ALT_P, [](AtEntry2& a, const char* w) { expectDevice(a, 1, w); }},
    {"Alt+A", KEY_ALT_A, [](AtEntry2& a, const char* w) { expectDevice(a, 2, w); }},
    {"Alt+R", KEY_ALT_R, [](AtEntry2& a, const char* w) { expectDevice(a, 3, w); }},
    {"Alt+T", KEY_ALT_T,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.cursorRow(), 21) << w;
         EXPECT_EQ(a.run.cursorColumn(), 50) << w;
     }},
    {"Alt+V", KEY_ALT_V,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.cursorRow(), 22) << w;
         EXPECT_EQ(a.run.cursorColumn(), 50) << w;
     }},
    {"a character", KEY_X,
     [](AtEntry2& a, const char* w) {
         EXPECT_EQ(a.run.field(7), padded("P2x02")) << w;
         expectPlace(a.run, {2, 2, 1, 7, 4}, w);
     }},
};

}  // namespace

TEST(editorLoop, everyRowOfTheKeyTableDoesItsOwnThing) {
    for (const KeyCase& c : KEY_CASES) {
        AtEntry2 a;
        ASSERT_EQ(a.run.field(7), padded("P2E02"));
        expectPlace(a.run, START, "start");
        if (c.before) a.run.key(c.before);
        a.run.key(c.key);
        c.check(a, c.what);
        EXPECT_TRUE(a.run.inEditor()) << c.what;
    }
}

// Insert is the firmware's, which toggles the shift flags itself; the rest
// are not in the table.
TEST(editorLoop, otherKeysChangeNothing) {
    for (uint16_t k : {KEY_INSERT, KEY_F2, KEY_F9, KEY_ALT_Q, KEY_CTRL_A, uint16_t(0x0000), uint16_t(0x011F)}) {
        AtEntry2 a;
        std::vector<uint8_t> before = a.run.screen();
        a.run.key(k);
        EXPECT_EQ(a.run.screen(), before) << std::hex << k;
        expectPlace(a.run, START, "ignored key");
        EXPECT_TRUE(a.run.inEditor());
        EXPECT_TRUE(a.run.m().printer.sent.empty());
        EXPECT_EQ(bytesOf(a.run.data()), bytesOf(a.before));
    }
}

TEST(editorLoop, insertFlagDecidesTheTypingMode) {
    AtEntry2 a;
    a.run.shiftFlags(FLAG_INSERT);
    a.run.key(KEY_X);
    EXPECT_EQ(a.run.field(7), padded("P2xE02"));
    a.run.shiftFlags(0);
    a.run.key(KEY_X);
    EXPECT_EQ(a.run.field(7), padded("P2xx02"));
}
