// The icon editor's canvas through a headless session: the enlarged view,
// undo and its snapshots, clearing and the kept outer ring, palette picks
// and their highlight, the coordinate fields, the text-size keys and the
// chooser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/icon_editor/icon_editor_run.h"

using namespace icon_editor_test;

namespace {

// The closing move parks the pointer at 0 0, off the canvas, so the coordinate fields are blank
// and whole screens taken before and after an undo can be compared.
const std::string A_LINE = "key l\n" + drag({canvasOf(245, 75), canvasOf(280, 95)}) + "move 0 0\n";

// The outer ring of PREVIEW, which no tool or command of the canvas changes.
std::vector<uint8_t> previewRing(IconEditorRun& r) {
    std::vector<uint8_t> ring;
    // The four corners are collected by both loops. That does no harm, since the result serves
    // just for comparing two rings gathered in the same order.
    for (int x = PREVIEW.left; x <= PREVIEW.right; ++x) {
        ring.push_back(r.pixel(x, PREVIEW.top));
        ring.push_back(r.pixel(x, PREVIEW.bottom));
    }
    for (int y = PREVIEW.top; y <= PREVIEW.bottom; ++y) {
        ring.push_back(r.pixel(PREVIEW.left, y));
        ring.push_back(r.pixel(PREVIEW.right, y));
    }
    return ring;
}

}  // namespace

// Undo exchanges the picture with its copy instead of stepping back through a history, so pressing
// it twice must restore the starting state. The key and the button are both tried, and then what
// happens when a selection renews the copy.
TEST(iconEditorCanvas, undoSwapsWithTheCopyTakenBeforeTheLastPress) {
    IconEditorRun r;
    // Nothing to take back on the first visit: both are blank.
    r.run("key u\n");
    EXPECT_TRUE(r.changedInPreview().empty());

    r.run(A_LINE);
    std::vector<ScreenPoint> line = r.changedInPreview();
    ASSERT_FALSE(line.empty());
    std::vector<uint8_t> withLine = r.screen();
    r.run("key u\n");
    EXPECT_TRUE(r.changedInPreview().empty()) << "the line is gone";
    EXPECT_TRUE(r.canvasShowsEditArea());
    r.run("key u\n");
    EXPECT_EQ(r.screen(), withLine) << "a second undo brings it back";
    r.run(click(UNDO_BUTTON) + "move 0 0\n");
    EXPECT_TRUE(r.changedInPreview().empty()) << "the UNDO button does the same";
    r.run(click(UNDO_BUTTON) + "move 0 0\n");
    // After two more exchanges the line must be back pixel for pixel, not merely some picture that
    // isn't blank.
    EXPECT_EQ(r.changedInPreview(), line);

    // A tool selection takes the copy: undo then changes nothing.
    for (const std::string& select : {std::string("key b\n"), click({20, 55}), click(paletteCell(9))}) {
        // A fresh session for each way of selecting, so that no copy taken by an earlier selection
        // can influence the result. Picture and copy both hold the line here, which makes the
        // exchange invisible.
        IconEditorRun s;
        s.run(A_LINE + select + "move 0 0\n");
        std::vector<ScreenPoint> before = s.changedInPreview();
        s.run("key u\n");
        EXPECT_EQ(s.changedInPreview(), before) << select;
    }
}

TEST(iconEditorCanvas, clearingBlanksTheEditAreaAndKeepsTheOuterRing) {
    for (const std::string& clear : {std::string("key r\n"), click(CLR_BUTTON)}) {
        IconEditorRun r;
        // A filled box over the whole drawing area reaches the ring's inside.
        r.run("key B\n" + drag({{100, 44}, {219, 115}}) + "move 0 0\n");
        std::vector<uint8_t> ring = previewRing(r);
        std::vector<uint8_t> painted = r.screen();
        // Guards the checks below: without paint on the first drawing pixel, finding the area
        // blank after clearing would prove nothing.
        ASSERT_EQ(r.pixel(241, 69), 1);
        r.run(clear + "move 0 0\n");
        EXPECT_TRUE(r.allOf(CANVAS, 25)) << clear;
        EXPECT_TRUE(r.allOf(EDIT_AREA, 25)) << clear;
        EXPECT_EQ(previewRing(r), ring) << clear;
        // The tool chosen with key B before the drag must still be the framed one.
        EXPECT_EQ(r.framedTool(), 5) << clear << ": CLR is no tool";
        r.run("key u\n");
        // The whole screen can be compared because the pointer is parked at 0 0 in both states and
        // clearing leaves tool and colour alone.
        EXPECT_EQ(r.screen(), painted) << clear << ": undo brings the picture back";
    }
}

TEST(iconEditorCanvas, palettePressesPickTheCellRightOfOrBelowALine) {
    struct Case {
        ScreenPoint press;
        int colour;   // framed afterwards; -1: the press does nothing
    };
    // Cells repeat every 7 pixels from (87, 133), in 8 rows of 32, so the colour is (y - 133) / 7
    // * 32 + (x - 87) / 7, rounded down. For (150, 160) that is row 3, column 9. At x 311 the
    // column would be 32 and at y 189 the row would be 8, both outside.
    const Case cases[] = {
        {{87, 133}, 0},   {{94, 133}, 1},   {{93, 139}, 0},   {{94, 140}, 33},  {{310, 188}, 255},
        {{297, 188}, 254}, {{150, 160}, 9 + 32 * 3}, {{311, 150}, -1}, {{311, 189}, -1}, {{200, 189}, -1},
        {{86, 150}, -1},  {{200, 132}, -1},
    };
    for (const Case& c : cases) {
        IconEditorRun r;
        r.run(click(c.press));
        // A new session starts with colour 1, so an ignored press must leave 1 framed and 1
        // painting.
        int expected = c.colour < 0 ? 1 : c.colour;
        EXPECT_EQ(r.framedColour(), expected) << at(c.press);
        // The current colour is what the dots paint.
        r.run("key d\n" + click(canvasOf(260, 80)));
        EXPECT_EQ(r.pixel(260, 80), expected) << at(c.press);
    }
}

TEST(iconEditorCanvas, theCoordinateFieldsShowThePointedPixelAndBlankOffTheDrawingPart) {
    struct Case {
        ScreenPoint pointer;
        const char* x;   // nullptr: both fields blank
        const char* y;
    };
    // Two screen pixels make one picture pixel, counted from 1: x is (px - 100) / 2 + 1 and y is
    // (py - 44) / 2 + 1, rounded down. So (160, 80) gives 31 and 19, and (219, 115) gives the last
    // pixel, 60 and 36.
    const Case cases[] = {
        {{100, 44}, "01", "01"}, {{101, 45}, "01", "01"}, {{219, 115}, "60", "36"}, {{219, 44}, "60", "01"},
        {{100, 115}, "01", "36"}, {{160, 80}, "31", "19"}, {{99, 80}, nullptr, nullptr}, {{220, 80}, nullptr, nullptr},
        {{150, 43}, nullptr, nullptr}, {{150, 116}, nullptr, nullptr}, {{270, 44}, nullptr, nullptr},
    };
    // One session serves all cases, so the first blank case also shows that digits left by the
    // case before it are erased.
    IconEditorRun r;
    for (const Case& c : cases) {
        r.run("move " + at(c.pointer) + "\n");
        if (c.x) {
            EXPECT_TRUE(r.fieldShows(245, c.x)) << at(c.pointer);
            EXPECT_TRUE(r.fieldShows(277, c.y)) << at(c.pointer);
        } else {
            EXPECT_TRUE(r.allOf({245, 42, 256, 46}, 25) && r.allOf({277, 42, 288, 46}, 25)) << at(c.pointer);
        }
    }
    // While a tool follows the mouse the fields follow it too.
    r.run("key l\nmove 110 50\npress left\nmove 130 60\n");
    // (130 - 100) / 2 + 1 is 16 and (60 - 44) / 2 + 1 is 9, the place moved to. The pressed point
    // would have read 06 and 04.
    EXPECT_TRUE(r.fieldShows(245, "16"));
    EXPECT_TRUE(r.fieldShows(277, "09"));
    r.run("release left\n");
}

TEST(iconEditorCanvas, theChooserSetsTheSizeByItsAreas) {
    struct Case {
        const char* name;
        std::string action;   // after the chooser opened
        int size;             // textSize afterwards
        bool open;            // the chooser still waits
    };
    // The choices split between x 54 and 55 and between y 104 and 105, numbered left to right,
    // then down. A click above, below or right of the box closes it with the starting size 2 kept,
    // while one left of the choices, even below the box, leaves it waiting.
    const Case cases[] = {
        {"4*5", click({40, 100}), 0, false},
        {"5*6", click({60, 100}), 1, false},
        {"6*6", click({40, 110}), 2, false},
        {"6*8", click({60, 110}), 3, false},
        {"upper band's edges", click({54, 104}), 0, false},
        {"lower band's edges", click({55, 105}), 3, false},
        {"right of the choices", click({80, 100}), 2, false},
        {"above the box", click({40, 93}), 2, false},
        {"below the box", click({40, 119}), 2, false},
        {"left of the choices", click({35, 100}), 2, true},
        {"left of the choices and below", click({20, 150}), 2, true},
        {"a key", "key x\n", 2, true},
        {"F1 is a key like any other here", "key F1\n", 2, true},
        {"Escape", "key Esc\n", 2, false},
    };
    for (const Case& c : cases) {
        IconEditorRun r;
        r.run(rightClick(TEXT_BUTTON));
        std::vector<uint8_t> box = r.region(MESSAGE_BOX);
        ASSERT_NE(std::count(box.begin(), box.end(), 151), 0) << "the title FONT";
        // These two corners bound the box, so the cases at y 93, y 119 and x 80 lie one pixel
        // outside it.
        EXPECT_EQ(r.pixel(4, 94), 21) << "sunk in";
        EXPECT_EQ(r.pixel(79, 118), 28) << "sunk in";
        EXPECT_TRUE(r.glyphAt('4', 0, 38, 98, 18, 25)) << "the first label";
        r.run(c.action);
        EXPECT_EQ(r.kept().textSize, c.size) << c.name;
        EXPECT_EQ(r.allOf(MESSAGE_BOX, 25), !c.open) << c.name;
        if (c.open) {
            // Escape must still close a chooser that ignored the action, which shows it was really
            // waiting for input.
            r.run("key Esc\n");
            EXPECT_TRUE(r.allOf(MESSAGE_BOX, 25)) << c.name;
        }
        EXPECT_TRUE(r.inEditor()) << c.name;
    }
}

TEST(iconEditorCanvas, functionKeysSetTheTextSizeWithoutASign) {
    struct Case {
        const char* key;
        int size, advance, height;
    };
    // Advance and height match the chooser's labels, 4*5 to 6*8. The advance also sets how many
    // characters fit the 60 pixel wide drawing area: 15 at 4, 10 at 6.
    const Case cases[] = {{"F1", 0, 4, 5}, {"F2", 1, 5, 6}, {"F3", 2, 6, 6}, {"F4", 3, 6, 8}};
    IconEditorRun r;
    EXPECT_EQ(r.kept().textSize, 2) << "the size the program starts with";
    // Taken once before the first key, so a mark left by any of the four keys would show up in the
    // comparisons.
    std::vector<uint8_t> screen = r.screen();
    for (const Case& c : cases) {
        r.run(std::string("key ") + c.key + "\n");
        EXPECT_EQ(r.kept().textSize, c.size) << c.key;
        EXPECT_EQ(r.kept().textAdvance, c.advance) << c.key;
        EXPECT_EQ(r.kept().textHeight, c.height) << c.key;
        EXPECT_EQ(r.screen(), screen) << c.key;
    }
}

TEST(iconEditorCanvas, theChosenSizeIsWhatTheTextToolWrites) {
    IconEditorRun r;
    r.run(rightClick(TEXT_BUTTON) + click({60, 110}) + "key t\n" + click(canvasOf(250, 90)) + "type A\nkey Enter\n");
    // Size 3: the cell is 8 rows high, its bottom on the pressed row.
    EXPECT_TRUE(r.glyphAt('A', 3, 250, 83, 1, 25));
    // Clearing removes the first letter but keeps the text tool, so the click starts a new line at
    // once. Size 0 is 5 rows high, so its top row is 90 - 5 + 1 = 86, against 83 for size 3.
    r.run("key F1\nkey r\n" + click(canvasOf(250, 90)) + "type A\nkey Enter\n");
    EXPECT_TRUE(r.glyphAt('A', 0, 250, 86, 1, 25));
    EXPECT_TRUE(r.canvasShowsEditArea());
}
