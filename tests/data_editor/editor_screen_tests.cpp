// The data editor's screen through headless sessions: the fixed layout cell
// by cell, the values drawn on entry, the clock and date on the virtual
// clock, the keyboard lamps and cursor shape, the window of four entries
// across page boundaries, and the mouse areas that do nothing.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

// Gives one byte for each screen cell, so the size of the result is the number of cells. A failed
// conversion is reported without ending the test, as a fatal assertion cannot be used in a
// function that returns a value.
std::string cp437(std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(utf8ToCp437(utf8, out)) << utf8;
    return out;
}

// The glyph is a string because the block and line characters take several bytes in UTF-8, which a
// repeated char could not hold.
std::string repeated(std::string_view glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}

constexpr int ANY = -1;   // the attributes of the button map change with the entry

// A run of cells: its text (UTF-8) and the attribute of every cell of it.
struct CellRun {
    int row, column;
    std::string text;
    int attribute;
};

// Lists the cells that stay the same whatever the menu holds. Cells with changing contents, such
// as the clock, the figures, the option values and the device marks, are left out and have tests
// of their own.
std::vector<CellRun> fixedLayout() {
    std::vector<CellRun> runs = {
        // top bar
        {0, 0, "  ", 0x70},
        {0, 2, "EXIT", 0x74},
        {0, 6, " ", 0x70},
        {0, 35, "Z.B. EDIT", 0x75},
        {0, 44, " ", 0x70},
        {0, 66, "m", 0x70},
        {0, 75, "∙", 0x70},
        {0, 78, "  ", 0x70},
        // Button panel
        {2, 40, " ", 0x17},
        {2, 41, "  Button   ", 0x90},
        {2, 52, "▄", 0x10},
        {3, 41, " ■ ■ ■ ■ ■ ", ANY},
        {4, 41, " ■ ■ ■ ■ ■ ", ANY},
        {5, 41, " ■ ■ ■ ■ ■ ", ANY},
        {6, 41, " ■ ■ ■ ■ ■ ", ANY},
        {7, 41, " ■ ■ ■ ■ ■ ", ANY},
        {8, 41, " ", 0x17},
        {8, 42, repeated("▀", 11), 0x10},
        // Cursor panel
        {9, 41, "  Cursor   ", 0x90},
        {9, 52, "▄", 0x10},
        {10, 41, " Page   ", 0x70},
        {11, 41, " Entry  ", 0x70},
        {12, 41, " Line   ", 0x70},
        {13, 41, " Column ", 0x70},
        {14, 42, repeated("▀", 11), 0x10},
        // Audio panel
        {15, 41, "   Audio   ", 0x90},
        {15, 52, "▄", 0x10},
        {16, 41, " ", 0x70}, {16, 42, "N", 0x7F}, {16, 43, "one", 0x70},
        {17, 42, "P", 0x7F}, {17, 43, "C", 0x70},
        {18, 42, "A", 0x7F}, {18, 43, "dLib", 0x70},
        {19, 42, "R", 0x7F}, {19, 43, "oland", 0x70},
        {20, 41, " " + repeated("─", 9) + " ", 0x70},
        {21, 42, "T", 0x7F}, {21, 43, "imbr ", 0x70},
        {22, 42, "V", 0x7F}, {22, 43, "olum ", 0x70},
        {23, 41, " ", 0x17},
        {23, 42, repeated("▀", 11), 0x10},
        // Help panel
        {2, 53, " ", 0x17},
        {2, 54, "         Help          ", 0x90},
        {2, 77, "▄", 0x10},
        {3, 54, " Move Cursor   ↑↓←→ ◄┘ ", 0x70},
        {4, 54, " Left Column      HOME ", 0x70},
        {5, 54, " Right Column      END ", 0x70},
        {6, 54, " Next Word         TAB ", 0x70},
        {7, 54, " Toggle Typeover   INS ", 0x70},
        {8, 54, " Delete Character  DEL ", 0x70},
        {9, 54, " Delete Character BSpc ", 0x70},
        {10, 54, " Previous Page    PgUp ", 0x70},
        {11, 54, " Next Page        PgDn ", 0x70},
        {12, 54, " Insert New Entry   F5 ", 0x70},
        {13, 54, " Cut Entry          F6 ", 0x70},
        {14, 54, " Copy Entry         F7 ", 0x70},
        {15, 54, " Paste Entry        F8 ", 0x70},
        {16, 54, " Print Data File   F10 ", 0x70},
        {17, 54, " ", 0x17},
        {17, 55, repeated("▀", 23), 0x10},
        // Options panel
        {18, 54, "        Options        ", 0x90},
        {18, 77, "▄", 0x10},
        {19, 54, " Pa", 0x70}, {19, 57, "u", 0x7F}, {19, 58, "se on return   [", 0x70}, {19, 75, "] ", 0x70},
        {20, 54, " ", 0x70}, {20, 55, "S", 0x7F}, {20, 56, "creen Dim        ", 0x70}, {20, 76, " ", 0x70},
        {21, 55, repeated("▀", 23), 0x10},
        {22, 53, "    CAP", 0x17}, {22, 61, " NUM", 0x17}, {22, 66, " SCR", 0x17}, {22, 71, " INS", 0x17},
        {22, 76, "   ", 0x17},
        // bottom bar
        {24, 0, "  Z.B. Menu Editor V1.2", 0x70},
        {24, 23, repeated(" ", 33), 0x70},
        {24, 78, "  ", 0x70},
    };
    // The frame and the entry blocks.
    const char* labels[] = {"Title", "Icon ", "Drive", "Path ", "Name "};
    // Four blocks of five lines begin on rows 1, 7, 13 and 19. Columns 9 to 28 are not listed on
    // the lines of a block, because they show the field itself.
    for (int row = 1; row <= 23; ++row) {
        runs.push_back({row, 0, "│", 0x07});
        runs.push_back({row, 39, "│", 0x07});
        runs.push_back({row, 79, "│", 0x07});
        runs.push_back({row, 1, " ", 0x17});
        runs.push_back({row, 29, repeated(" ", 10), 0x17});
        // Rows 6, 12 and 18 separate the blocks and have neither label nor field.
        if (row % 6 == 0) {
            runs.push_back({row, 2, repeated(" ", 27), 0x17});
            continue;
        }
        // Row 9, for example, gives (9 - 1) % 6 = 2, the label "Drive".
        std::string label = labels[(row - 1) % 6];
        // Counts the letters without the padding blank: 4 for "Icon ", and the full 5 for "Title",
        // where no blank is found.
        std::size_t letters = label.find(' ') == std::string::npos ? label.size() : label.find(' ');
        runs.push_back({row, 2, label.substr(0, letters), 0x13});
        // Letters and blanks together fill the seven cells from column 2 to column 8, right up to
        // the field. "Path" has four letters, so its blanks are columns 6, 7 and 8.
        runs.push_back({row, 2 + int(letters), repeated(" ", 7 - int(letters)), 0x17});
    }
    // The shadow column right of each panel body.
    for (int row : {3, 4, 5, 6, 7, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22}) runs.push_back({row, 52, " ", 0x00});
    // The shadow starts one row below a panel's heading, because the heading row ends in a half
    // block instead.
    for (int row = 3; row <= 16; ++row) runs.push_back({row, 77, " ", 0x00});
    for (int row : {19, 20}) runs.push_back({row, 77, " ", 0x00});
    return runs;
}

// An editor just opened on a given menu, with a set clock if the test needs one. The menu file is
// written before the session starts, and dir is declared first so that the drive exists by then
// and outlives the run.
struct Entered {
    TempDir dir;
    EditorRun run;
    explicit Entered(const MenuData& d = blankMenu()) : run((writeMenu(dir, d), headlessSettings(dir))) {}
    Entered(const MenuData& d, DateTime clock) : run((writeMenu(dir, d), headlessSettings(dir, clock))) {}
};

}  // namespace

// ---------------------------------------------------------------- the fixed screen

TEST(editorScreen, fixedAreasHoldTheirCharactersAndColours) {
    Entered e;
    // Outside the editor each cell would fail in turn, so the test ends here instead.
    ASSERT_TRUE(e.run.inEditor());
    for (const CellRun& r : fixedLayout()) {
        // Converted first, because the UTF-8 text can have more bytes than the run has cells.
        std::string expected = cp437(r.text);
        EXPECT_EQ(e.run.user.cells(r.row, r.column, int(expected.size())), expected) << "row " << r.row << " column " << r.column;
        // The button map's colours depend on the current entry; the window test checks them.
        if (r.attribute == ANY) continue;
        for (int i = 0; i < int(expected.size()); ++i)
            EXPECT_EQ(e.run.user.cellAttr(r.row, r.column + i), r.attribute) << "row " << r.row << " column " << r.column + i;
    }
    // The notice fills its 22 cells of the bottom bar.
    for (int c = 56; c <= 77; ++c) EXPECT_EQ(e.run.user.cellAttr(24, c), 0x70) << c;
    // The wording is left open; the notice just must not be blank.
    EXPECT_NE(e.run.user.cells(24, 56, 22), std::string(22, ' '));
}

TEST(editorScreen, entersInTextModeWithoutBlinkingAndThePointerInTheCorner) {
    Entered e;
    EXPECT_EQ(e.run.m().video.mode, 0x03);
    EXPECT_FALSE(e.run.m().video.blinkOn);
    EXPECT_TRUE(e.run.m().video.refreshOn);
    // The mouse counts 8 units to a text cell, so 80 by 25 cells span 640 by 200 and this is the
    // last point at the bottom right.
    EXPECT_EQ(e.run.m().mouse.x, 639);
    EXPECT_EQ(e.run.m().mouse.y, 199);
    // The mouse driver shows its pointer when this counter is 0 and hides it below that.
    EXPECT_EQ(e.run.m().mouse.showCounter, 0);
    // The cursor waits on the first cell of the first Title, and the four figures below all read 1
    // with a blank for the tens.
    EXPECT_EQ(e.run.user.cursorRow(), 1);
    EXPECT_EQ(e.run.user.cursorColumn(), 9);
    EXPECT_EQ(e.run.user.cells(10, 49, 2), " 1");
    EXPECT_EQ(e.run.user.cells(11, 49, 2), " 1");
    EXPECT_EQ(e.run.user.cells(12, 49, 2), " 1");
    EXPECT_EQ(e.run.user.cells(13, 49, 2), " 1");
}

TEST(editorScreen, optionsAreDrawnFromTheSettings) {
    struct Case {
        uint8_t pause, dim, device, timbre, volume;
        const char* dimShown;
        const char* timbreShown;
        const char* volumeShown;
        int markRow;   // -1: no device marked
        bool pauseMarked;
    } cases[] = {
        {0, 0, 0, 0, 0, " 0", "000", "000", 16, false},
        {1, 5, 1, 7, 127, " 5", "007", "127", 17, true},
        {9, 30, 2, 255, 42, "30", "255", "042", 18, true},   // any pause value but 0 is on
        {0, 12, 3, 100, 1, "12", "100", "001", 19, false},
        {0, 1, 7, 0, 0, " 1", "000", "000", -1, false},      // a device above 3 has no mark
    };
    for (const Case& c : cases) {
        MenuData d = blankMenu();
        // The empty braces zero the member that lies between the dim value and the device.
        d.settings = {c.pause, c.dim, {}, c.device, c.timbre, c.volume};
        Entered e(d);
        // The dim value has a blank for a missing tens digit, while timbre and volume are filled
        // up with zeros to three digits.
        EXPECT_EQ(e.run.user.cells(20, 74, 2), c.dimShown);
        EXPECT_EQ(e.run.user.cells(21, 48, 3), c.timbreShown);
        EXPECT_EQ(e.run.user.cells(22, 48, 3), c.volumeShown);
        EXPECT_EQ(e.run.user.cellChar(19, 74), c.pauseMarked ? 0xFE : ' ');
        // All four rows are looked at, so a second mark is caught too. Devices 0 to 3 belong to
        // rows 16 to 19, and a markRow of -1 matches no row.
        for (int row = 16; row <= 19; ++row) EXPECT_EQ(e.run.user.cellChar(row, 50), row == c.markRow ? 0xFE : ' ') << row;
    }
}

// ---------------------------------------------------------------- clock and date

TEST(editorScreen, clockShowsTheTwelveHourTimeAndTheDate) {
    struct Case {
        DateTime at;
        const char* clock;   // columns 60..66
        const char* date;    // columns 69..77, UTF-8
    } cases[] = {
        // A whole minute reads as itself: the clock does not start a
        // fraction of a tick before it.
        {{2024, 3, 5, 0, 30, 0}, "12:30am", "Mar  5∙24"},
        {{2024, 2, 29, 0, 30, 30}, "12:30am", "Feb 29∙24"},
        {{2024, 3, 5, 0, 0, 0}, "12:00am", "Mar  5∙24"},
        {{1992, 11, 5, 12, 5, 30}, "12:05pm", "Nov  5∙92"},
        {{1995, 3, 14, 9, 7, 30}, " 9:07am", "Mar 14∙95"},
        {{1999, 12, 31, 23, 59, 30}, "11:59pm", "Dec 31∙99"},
        {{2010, 7, 1, 13, 0, 0}, " 1:00pm", "Jul  1∙10"},
        {{2001, 1, 10, 11, 45, 30}, "11:45am", "Jan 10∙ 1"},
        // The year goes through putNumber2 like the day: its tens digit 0 is a blank.
        {{2005, 6, 9, 10, 10, 30}, "10:10am", "Jun  9∙ 5"},
    };
    // Each time needs its own session, as the clock is set when the machine is made. The cases
    // take in both ends of the twelve-hour count: hour 0 shows as 12am, hour 12 as 12pm and hour
    // 13 as 1pm.
    for (const Case& c : cases) {
        Entered e(blankMenu(), c.at);
        EXPECT_EQ(e.run.user.cells(0, 60, 7), c.clock) << c.clock;
        // The dot between day and year is one cell in code page 437, which makes the date nine
        // cells long.
        EXPECT_EQ(e.run.user.cells(0, 69, 9), cp437(c.date)) << c.clock;
    }
}

TEST(editorScreen, colonBlinksWithTheSecondsAndDigitsChangeWithTheMinute) {
    // Starting at second 30 leaves room for both short waits before the minute turns.
    Entered e(blankMenu(), {1995, 3, 14, 9, 7, 30});
    uint8_t first = e.run.user.cellAttr(0, 62);
    // The colon may be in either of its two colours at this moment, so the test takes the one it
    // finds and expects the other after a second.
    ASSERT_TRUE(first == 0x70 || first == 0x77);
    uint8_t other = first == 0x70 ? 0x77 : 0x70;
    // DOS counts whole ticks, 18.2 to the second: 19 always turn the second.
    constexpr uint32_t kTicksPastASecond = 19;
    e.run.user.waitTicks(kTicksPastASecond);
    EXPECT_EQ(e.run.user.cellAttr(0, 62), other);
    e.run.user.waitTicks(kTicksPastASecond);
    EXPECT_EQ(e.run.user.cellAttr(0, 62), first);
    EXPECT_EQ(e.run.user.cellChar(0, 62), ':');
    EXPECT_EQ(e.run.user.cells(0, 60, 7), " 9:07am");
    // The two waits took 38 ticks, about 2.1 seconds. With 29 more the clock goes from second 30
    // to about second 61, just past the minute.
    e.run.user.waitSeconds(29);
    EXPECT_EQ(e.run.user.cells(0, 60, 7), " 9:08am");
}

TEST(editorScreen, dateIsReadAgainWhenTheMinuteTurnsAtMidnight) {
    Entered e(blankMenu(), {1999, 12, 31, 23, 59, 30});
    EXPECT_EQ(e.run.user.cells(0, 69, 9), cp437("Dec 31∙99"));
    // From 23:59:30 this leads to one second past midnight, where day, month and year all change.
    // The year 2000 leaves 0, drawn as a blank and a 0.
    e.run.user.waitSeconds(31);
    EXPECT_EQ(e.run.user.cells(0, 60, 7), "12:00am");
    EXPECT_EQ(e.run.user.cells(0, 69, 9), cp437("Jan  1∙ 0"));
}

// ---------------------------------------------------------------- lamps

TEST(editorScreen, lampsAndCursorShapeFollowTheShiftFlags) {
    struct Case {
        uint8_t flags;
        bool caps, num, scroll, insert;
    } cases[] = {
        {0x00, false, false, false, false}, {0x40, true, false, false, false}, {0x20, false, true, false, false},
        {0x10, false, false, true, false},  {0x80, false, false, false, true}, {0xF0, true, true, true, true},
        {0x03, false, false, false, false},   // Shift keys redraw too, with every lamp off
        {0x00, false, false, false, false},
    };
    // One session runs through all the cases, so each starts from the lamps of the one before.
    // That way lamps are also seen going out, as from 0xF0 to 0x03.
    Entered e;
    for (const Case& c : cases) {
        e.run.user.shiftFlags(c.flags);
        EXPECT_EQ(e.run.user.cellAttr(22, 60), c.caps ? 0x1A : 0x11) << int(c.flags);
        EXPECT_EQ(e.run.user.cellAttr(22, 65), c.num ? 0x1A : 0x11) << int(c.flags);
        EXPECT_EQ(e.run.user.cellAttr(22, 70), c.scroll ? 0x1A : 0x11) << int(c.flags);
        EXPECT_EQ(e.run.user.cellAttr(22, 75), c.insert ? 0x1A : 0x11) << int(c.flags);
        // The high byte is the cursor's first scan line and the low byte its last: 0x0007 is a
        // full block for inserting, 0x0607 an underline for typeover.
        EXPECT_EQ(e.run.user.cursorShape(), c.insert ? 0x0007 : 0x0607) << int(c.flags);
        // The lamp's character stays; its colour alone tells on from off.
        EXPECT_EQ(e.run.user.cellChar(22, 75), 0xFE);
    }
}

// ---------------------------------------------------------------- the entry window

TEST(editorScreen, windowRunsAcrossPageBoundaries) {
    // The current entry is not always in the top block. Page 2, entry 1 in block 3 has the last
    // three entries of page 1 above it, so the window treats the pages as one list.
    struct Case {
        int page, entry, block;
        const char* shown[4];   // the Titles of the four blocks
        int mapRow, mapColumn;  // the current entry's cell in the button map
    } cases[] = {
        {1, 1, 0, {"P1E01", "P1E02", "P1E03", "P1E04"}, 3, 42},
        {2, 1, 3, {"P1E23", "P1E24", "P1E25", "P2E01"}, 3, 42},
        {2, 2, 1, {"P2E01", "P2E02", "P2E03", "P2E04"}, 3, 44},
        {3, 24, 2, {"P3E22", "P3E23", "P3E24", "P3E25"}, 7, 48},
        {4, 1, 0, {"P4E01", "P4E02", "P4E03", "P4E04"}, 3, 42},
        {4, 25, 3, {"P4E22", "P4E23", "P4E24", "P4E25"}, 7, 50},
        {3, 13, 1, {"P3E12", "P3E13", "P3E14", "P3E15"}, 5, 46},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeMenu(dir, namedMenu());
        EditorRun run(headlessSettings(dir));
        run.reach(c.page, c.entry, c.block);
        // If the cursor did not get there, the expected Titles mean nothing, so the test stops.
        ASSERT_EQ(run.page(), c.page);
        ASSERT_EQ(run.entry(), c.entry);
        EXPECT_EQ(run.user.cursorRow(), 6 * c.block + 1);
        for (int j = 0; j < 4; ++j) {
            // A block's Title is on its first row and its Name on its fifth, so both ends of each
            // block are checked.
            EXPECT_EQ(run.field(6 * j + 1), padded(c.shown[j])) << c.page << "/" << c.entry << " block " << j;
            EXPECT_EQ(run.field(6 * j + 5), padded(std::string("NAME") + c.shown[j]));
        }
        for (int cell = 0; cell < 25; ++cell) {
            // The map has five cells to a row, two columns apart. Entry 24 is cell 23, which gives
            // row 3 + 4 = 7 and column 42 + 2 * 3 = 48.
            int row = 3 + cell / 5, column = 42 + 2 * (cell % 5);
            bool current = row == c.mapRow && column == c.mapColumn;
            // Checks all 25 cells, so a highlight left behind on another entry fails as well.
            EXPECT_EQ(run.user.cellAttr(row, column), current ? 0x74 : 0x70) << row << "," << column;
        }
    }
}

TEST(editorScreen, fieldBytesOfAnyValueAreShownAndStoredUnchanged) {
    MenuData d = blankMenu();
    MenuEntry& first = entryOf(d, 1, 1);
    // The largest value is 19 * 13 = 247, so no value wraps round and the twenty bytes all differ.
    for (int i = 0; i < kFieldBytes; ++i) first.Title[i] = uint8_t(i * 13);   // 0 first, control bytes among them
    first.Path[0] = 0x00;
    first.Path[19] = 0xFF;
    TempDir dir;
    writeMenu(dir, d);
    EditorRun run(headlessSettings(dir));
    EXPECT_EQ(run.user.cellChar(1, 9), 0x00);   // the font draws it as a blank
    EXPECT_EQ(run.user.cellChar(4, 9), 0x00);
    // Column 28 is the last cell of the field, 9 + 19.
    EXPECT_EQ(run.user.cellChar(4, 28), 0xFF);
    // Leaves the Title and comes back, so that moving between lines is seen not to alter the
    // bytes. The comparison is with the test's own copy, not the session's data.
    run.user.key("Down");
    run.user.key("Up");
    EXPECT_TRUE(sameEntry(entryOf(run.data(), 1, 1), first));
    // Yes to quitting and yes to saving; the file must then equal the one first written, byte for
    // byte.
    run.quit("Y", "Y");
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), bytesOf(d));
}

TEST(editorScreen, secondVisitStartsAgainAtTheFirstTitle) {
    TempDir dir;
    writeMenu(dir, namedMenu());
    EditorRun run(headlessSettings(dir));
    // Moves page, entry, block and line away from their first values, and End does the same for
    // the column, so that each one left over would show on the second visit.
    run.reach(3, 10, 2, 4);
    run.user.key("End");
    // Quits without saving and goes back to the menu in the same session, which is what makes the
    // next F1 a second visit.
    run.quit("Y", "N");
    ASSERT_TRUE(run.inMenu());
    run.user.key("F1");
    ASSERT_TRUE(run.inEditor());
    EXPECT_EQ(run.user.cursorRow(), 1);
    EXPECT_EQ(run.user.cursorColumn(), 9);
    EXPECT_EQ(run.page(), 1);
    EXPECT_EQ(run.entry(), 1);
    EXPECT_EQ(run.line(), 1);
    EXPECT_EQ(run.column(), 1);
    // The figures alone could be reset over an old window, so the Title in the top block is
    // checked too.
    EXPECT_EQ(run.field(1), padded("P1E01"));
}

// ---------------------------------------------------------------- mouse areas

TEST(editorScreen, onlyTheExitCellsOpenTheQuitBoxAndFieldsIgnoreClicks) {
    struct Case {
        int row, column;
        bool opens;
    } cases[] = {
        {0, 0, false}, {0, 1, true}, {0, 3, true}, {0, 6, true}, {0, 7, false}, {1, 3, false},
    };
    for (const Case& c : cases) {
        Entered e;
        // The click takes the column before the row, the reverse of the order in Case.
        e.run.user.click(kLeftButton, c.column, c.row);
        bool open = e.run.user.cells(10, 21, 6) == "! Quit";
        EXPECT_EQ(open, c.opens) << c.row << "," << c.column;
        // Answers no, which closes the box and must leave the editor open.
        if (open) e.run.user.key("N");
        EXPECT_TRUE(e.run.inEditor());
    }
    Entered e;
    std::vector<uint8_t> before = e.run.user.screenMemory();
    // One click each on a Drive field, a Title field, the Help panel, the bottom bar and the
    // Cursor panel.
    for (TextCell cell : {TextCell{3, 14}, TextCell{13, 20}, TextCell{5, 60}, TextCell{24, 10}, TextCell{10, 45}})
        e.run.user.click(kLeftButton, cell.column, cell.row);
    e.run.user.press(kRightButton);   // the right button is never read
    e.run.user.release(kRightButton);
    EXPECT_EQ(e.run.user.screenMemory(), before);
    // The text cursor is not part of the characters and colours on the screen, so its place is
    // checked separately.
    EXPECT_EQ(e.run.user.cursorRow(), 1);
    EXPECT_EQ(e.run.user.cursorColumn(), 9);
}
