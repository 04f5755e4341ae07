// Paging and the entry clipboard in the data editor: PgUp and PgDn with
// their turns at the ends, and F5 to F8 on whole 128-byte entries within
// one page, the reserved tail included; the clipboard kept across visits.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

struct Named {
    TempDir dir;
    MenuData before = namedMenu();
    EditorRun run;
    Named() : run((writeMenu(dir, before), headlessSettings(dir))) {}
    MenuEntry& now(int page, int entry) { return entryOf(run.data(), page, entry); }
    const MenuEntry& was(int page, int entry) { return entryOf(before, page, entry); }
};

}  // namespace

TEST(entryCommands, pagingKeepsThePlaceExceptAtTheEnds) {
    struct Case {
        const char* what;
        int page, entry, block;
        const char* key;
        int toPage, toEntry, toRow;
    } cases[] = {
        {"PgUp on page 2, entry 3", 2, 3, 2, "PgUp", 1, 1, 1},
        {"PgUp on page 2, entry 1", 2, 1, 0, "PgUp", 1, 1, 1},
        {"PgUp on page 2, entry 4", 2, 4, 2, "PgUp", 1, 4, 13},
        {"PgUp on page 4", 4, 10, 1, "PgUp", 3, 10, 7},
        {"PgUp on page 1", 1, 6, 3, "PgUp", 1, 6, 19},
        {"PgDn on page 3, entry 22", 3, 22, 3, "PgDn", 4, 22, 19},
        {"PgDn on page 3, entry 23", 3, 23, 0, "PgDn", 4, 25, 19},
        {"PgDn on page 3, entry 25", 3, 25, 3, "PgDn", 4, 25, 19},
        {"PgDn on page 1", 1, 2, 1, "PgDn", 2, 2, 7},
        {"PgDn on page 4", 4, 24, 2, "PgDn", 4, 24, 13},
    };
    for (const Case& c : cases) {
        Named n;
        n.run.reach(c.page, c.entry, c.block);
        n.run.user.key("End");
        n.run.user.key(c.key);
        EXPECT_EQ(n.run.page(), c.toPage) << c.what;
        EXPECT_EQ(n.run.entry(), c.toEntry) << c.what;
        EXPECT_EQ(n.run.line(), 1) << c.what;
        EXPECT_EQ(n.run.user.cursorRow(), c.toRow) << c.what;
        EXPECT_EQ(n.run.column(), 20) << c.what;
        // The window still holds four entries, the cursor's among them.
        int k = (c.toPage - 1) * kEntriesPerPage + c.toEntry - 1;
        int top = k - (c.toRow - 1) / 6;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(n.run.field(6 * j + 1), fieldString(n.before.entries[top + j].Title)) << c.what;
    }
}

TEST(entryCommands, insertOnEntryOneShiftsThePageAndKeepsTheNextPage) {
    Named n;
    n.run.user.key("F5");
    EXPECT_TRUE(isBlankEntry(n.now(1, 1)));
    for (int e = 2; e <= 25; ++e) EXPECT_TRUE(sameEntry(n.now(1, e), n.was(1, e - 1))) << e;
    EXPECT_TRUE(sameEntry(n.now(2, 1), n.was(2, 1)));
    EXPECT_EQ(n.run.field(1), padded(""));
    EXPECT_EQ(n.run.field(7), padded("P1E01"));
    EXPECT_EQ(n.run.entry(), 1);
    EXPECT_EQ(n.run.user.cursorRow(), 1);
}

TEST(entryCommands, insertOnEntry25BlanksItAndMovesNothing) {
    Named n;
    n.run.reach(1, 25, 3);
    n.run.user.key("F5");
    EXPECT_TRUE(isBlankEntry(n.now(1, 25)));
    for (int e = 1; e <= 24; ++e) EXPECT_TRUE(sameEntry(n.now(1, e), n.was(1, e))) << e;
    EXPECT_TRUE(sameEntry(n.now(2, 1), n.was(2, 1)));
    EXPECT_EQ(n.run.entry(), 25);
}

TEST(entryCommands, cutOnEntry25TakesItAndBlanksIt) {
    Named n;
    n.run.reach(3, 25, 1);
    n.run.user.key("F6");
    EXPECT_TRUE(sameEntry(n.run.state().dataEditor.entryClipboard, n.was(3, 25)));
    EXPECT_TRUE(isBlankEntry(n.now(3, 25)));
    EXPECT_TRUE(sameEntry(n.now(4, 1), n.was(4, 1)));
    EXPECT_EQ(n.run.field(7), padded(""));
}

TEST(entryCommands, cutAndPasteMoveAnEntryToAnotherPage) {
    Named n;
    n.run.reach(1, 3, 2);
    n.run.user.key("F6");
    for (int e = 3; e <= 24; ++e) EXPECT_TRUE(sameEntry(n.now(1, e), n.was(1, e + 1))) << e;
    EXPECT_TRUE(isBlankEntry(n.now(1, 25)));
    EXPECT_EQ(n.run.field(13), padded("P1E04"));
    n.run.user.key("PgDn");
    n.run.user.key("F8");
    EXPECT_TRUE(sameEntry(n.now(2, 3), n.was(1, 3)));   // the reserved tail came along
    for (int e = 4; e <= 25; ++e) EXPECT_TRUE(sameEntry(n.now(2, e), n.was(2, e - 1))) << e;
    EXPECT_TRUE(sameEntry(n.now(2, 2), n.was(2, 2)));
    EXPECT_EQ(n.run.field(13), padded("P1E03"));
    EXPECT_EQ(n.run.entry(), 3);
    EXPECT_EQ(n.run.user.cursorRow(), 13);
}

// The cut moves entry 25 up to 24 and blanks 25; the paste's insert moves
// it back down and drops the blank, so the whole page is as it was.
TEST(entryCommands, cutAndPasteInPlaceGiveThePageBack) {
    Named n;
    n.run.reach(2, 10, 1);
    n.run.user.key("F6");
    ASSERT_TRUE(isBlankEntry(n.now(2, 25)));
    n.run.user.key("F8");
    for (int e = 1; e <= 25; ++e) EXPECT_TRUE(sameEntry(n.now(2, e), n.was(2, e))) << e;
}

TEST(entryCommands, pasteBeforeAnyCopyInsertsABlankEntry) {
    Named n;
    n.run.reach(1, 5, 0);
    n.run.user.key("F8");
    EXPECT_TRUE(isBlankEntry(n.now(1, 5)));
    EXPECT_TRUE(sameEntry(n.now(1, 6), n.was(1, 5)));
    EXPECT_TRUE(sameEntry(n.now(1, 25), n.was(1, 24)));
}

TEST(entryCommands, pasteTwiceGivesTwoCopiesAndLosesTheLastTwo) {
    Named n;
    n.run.reach(1, 2, 1);
    n.run.user.key("F7");
    EXPECT_TRUE(sameEntry(n.now(1, 2), n.was(1, 2)));   // copying takes nothing away
    n.run.user.key("F8");
    n.run.user.key("F8");
    EXPECT_TRUE(sameEntry(n.now(1, 2), n.was(1, 2)));
    EXPECT_TRUE(sameEntry(n.now(1, 3), n.was(1, 2)));
    EXPECT_TRUE(sameEntry(n.now(1, 4), n.was(1, 2)));
    for (int e = 5; e <= 25; ++e) EXPECT_TRUE(sameEntry(n.now(1, e), n.was(1, e - 2))) << e;
    EXPECT_TRUE(sameEntry(n.now(2, 1), n.was(2, 1)));
}

TEST(entryCommands, copyTakesTheTypingOnTheLineWithIt) {
    Named n;
    n.run.reach(1, 1, 0, 2);   // the Icon of entry 1
    n.run.user.type("ICO");
    n.run.user.key("F7");
    n.run.user.key("Down", 4);    // the Title of entry 2
    n.run.user.key("F8");
    EXPECT_EQ(fieldString(n.now(1, 2).Icon), padded("ICO"));
    EXPECT_EQ(fieldString(n.now(1, 2).Title), padded("P1E01"));
    EXPECT_EQ(n.run.field(8), padded("ICO"));
}

TEST(entryCommands, theseCommandsLeaveTheCursorWhereItWas) {
    for (const char* k : {"F5", "F6", "F7", "F8"}) {
        Named n;
        n.run.reach(2, 9, 2, 3);
        n.run.user.key("Right", 4);
        n.run.user.key(k);
        EXPECT_EQ(n.run.page(), 2);
        EXPECT_EQ(n.run.entry(), 9);
        EXPECT_EQ(n.run.line(), 3);
        EXPECT_EQ(n.run.user.cursorRow(), 15);
        EXPECT_EQ(n.run.user.cursorColumn(), 13);
    }
}

TEST(entryCommands, clipboardOutlivesLeavingAndReenteringTheEditor) {
    Named n;
    n.run.user.key("F7");
    n.run.quit("Y", "N");
    ASSERT_TRUE(n.run.inMenu());
    n.run.user.key("F1");
    ASSERT_TRUE(n.run.inEditor());
    n.run.user.key("Down", 5);
    n.run.user.key("F8");
    EXPECT_TRUE(sameEntry(n.now(1, 2), n.was(1, 1)));
    EXPECT_TRUE(sameEntry(n.now(1, 3), n.was(1, 2)));
}
