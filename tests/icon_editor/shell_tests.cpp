// The icon editor's shell through a headless session: the stored backdrop
// and its run-length rules, the screen after F2, the pointer, the key
// table, the tool grid and press areas, the exit question, and what a
// second visit in the same run keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "assets/editor_backdrop.h"
#include "assets/page_pointers.h"
#include "tests/icon_editor/icon_editor_run.h"

using namespace icon_editor_test;

namespace {

std::vector<uint8_t> decodedBackdrop() {
    std::vector<uint8_t> pixels(kBackdropPixels);
    EXPECT_EQ(unpackRunLength(EDITOR_BACKDROP.data(), EDITOR_BACKDROP.size(), pixels.data(), pixels.size()),
              kBackdropPixels);
    return pixels;
}

// A line drawn with the line tool, the same in every test that needs one.
const std::string A_LINE = "key l\n" + drag({canvasOf(245, 75), canvasOf(280, 95)}) + "move 0 0\n";

}  // namespace

TEST(editorBackdrop, storedRunsFollowTheRules) {
    const auto& b = EDITOR_BACKDROP;
    std::size_t pixels = 0;
    std::size_t i = 0;
    while (i < b.size()) {
        uint8_t byte = b[i++];
        if (byte < RUN_FLAG) {
            ++pixels;
            continue;
        }
        int length = byte - RUN_FLAG;
        ASSERT_GE(length, 2) << "a run of " << length << " at byte " << i - 1;
        ASSERT_LT(i, b.size()) << "a run without its value at the end";
        ++i;
        pixels += std::size_t(length);
        ASSERT_LE(pixels, kBackdropPixels) << "a run goes past the last pixel at byte " << i - 2;
    }
    // The last run ends exactly on pixel 64,000 and nothing follows it.
    EXPECT_EQ(pixels, kBackdropPixels);
    EXPECT_LT(b.size(), kBackdropPixels / 4) << "the stored picture hardly compresses";
}

TEST(editorBackdrop, decodingStopsAtTheLastPixelAndAnEmptyRunTakesItsValue) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t limit;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"literal pixels", {0x05, 0xBF}, 4, {0x05, 0xBF}},
        {"a run", {0xC3, 0xF0, 0x01}, 8, {0xF0, 0xF0, 0xF0, 0x01}},
        {"a run of none takes its value byte", {0xC0, 0x07, 0x02}, 8, {0x02}},
        {"a run is cut at the limit", {0xC5, 0x09, 0x03}, 3, {0x09, 0x09, 0x09}},
        {"a run byte without its value", {0x01, 0xC4}, 8, {0x01}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.limit + 4, 0xEE);   // room past the limit shows any overrun
        std::size_t n = unpackRunLength(c.bytes.data(), c.bytes.size(), out.data(), c.limit);
        ASSERT_EQ(n, c.expected.size()) << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.name;
        EXPECT_TRUE(std::all_of(out.begin() + long(n), out.end(), [](uint8_t v) { return v == 0xEE; })) << c.name;
    }
}

TEST(iconEditorShell, f2ShowsTheBackdropWithToolZeroAndColourOneFramed) {
    IconEditorRun r;
    ASSERT_TRUE(r.inEditor());
    std::vector<uint8_t> backdrop = decodedBackdrop();
    std::vector<uint8_t> shown = r.screen();
    // Everything but the two highlight frames is the backdrop as stored.
    int differences = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        int x = int(i % 320), y = int(i / 320);
        bool inFrames = ScreenRect{10, 37, 26, 49}.contains(x, y) || ScreenRect{94, 133, 101, 140}.contains(x, y);
        if (!inFrames && shown[i] != backdrop[i]) ++differences;
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(r.framedTool(), 0);
    EXPECT_EQ(r.framedColour(), 1);

    // The areas of the backdrop, by their stated colours.
    EXPECT_TRUE(r.allOf({1, 0, 318, 0}, 28)) << "top row";
    EXPECT_TRUE(r.allOf({0, 1, 0, 198}, 28)) << "left column";
    EXPECT_TRUE(r.allOf({319, 1, 319, 199}, 21)) << "right column";
    EXPECT_TRUE(r.allOf({1, 199, 318, 199}, 21)) << "bottom row";
    EXPECT_TRUE(r.allOf({4, 12, 80, 30}, 25)) << "the panel under the exit question";
    EXPECT_TRUE(r.allOf(MESSAGE_BOX, 25)) << "the message box";
    EXPECT_TRUE(r.allOf(LIST_BOX, 25)) << "the list box";
    EXPECT_TRUE(r.allOf({5, 32, 78, 32}, 21) && r.allOf({4, 33, 4, 89}, 21)) << "the tool panel's dark edges";
    EXPECT_TRUE(r.allOf({5, 90, 79, 90}, 28) && r.allOf({79, 33, 79, 89}, 28)) << "the tool panel's light edges";
    for (int x : {26, 42, 58, 74}) EXPECT_TRUE(r.allOf({x, 50, x, 84}, 21)) << "grid line x " << x;
    for (int y : {49, 61, 73, 85}) EXPECT_TRUE(r.allOf({27, y, 73, y}, 21)) << "grid line y " << y;
    EXPECT_EQ(r.pixel(12, 39), 7) << "a button face";
    EXPECT_TRUE(r.allOf({85, 33, 95, 126}, 0) && r.allOf({303, 49, 313, 126}, 0)) << "the black panel";
    EXPECT_TRUE(r.allOf({84, 33, 84, 126}, 21) && r.allOf({85, 32, 313, 32}, 21)) << "its dark edges";
    EXPECT_TRUE(r.allOf({314, 33, 314, 127}, 28) && r.allOf({85, 127, 313, 127}, 28)) << "its light edges";
    EXPECT_TRUE(r.allOf(CANVAS, 25)) << "the canvas";
    EXPECT_TRUE(r.allOf({97, 42, 97, 116}, 28) && r.allOf({98, 40, 220, 41}, 28)) << "the canvas's light edge";
    EXPECT_TRUE(r.allOf({222, 42, 223, 117}, 21) && r.allOf({98, 118, 221, 119}, 21)) << "the canvas's dark edge";
    EXPECT_TRUE(r.allOf({239, 40, 302, 40}, 21) && r.allOf({239, 48, 302, 48}, 21)) << "the coordinate bar's border";
    EXPECT_TRUE(r.allOf({245, 42, 256, 46}, 25) && r.allOf({277, 42, 288, 46}, 25)) << "the coordinate fields";
    EXPECT_EQ(r.pixel(259, 44), 18) << "the X";
    EXPECT_EQ(r.pixel(292, 46), 18) << "the Y's foot";
    EXPECT_TRUE(r.changedInPreview().empty()) << "the preview is the blank icon";
    for (int c = 0; c < 32; ++c)
        for (int row = 0; row < 8; ++row)
            ASSERT_TRUE(r.allOf({88 + 7 * c, 134 + 7 * row, 93 + 7 * c, 139 + 7 * row}, uint8_t(32 * row + c)))
                << "the palette cell of colour " << 32 * row + c;
    EXPECT_TRUE(r.allOf({311, 133, 311, 189}, 21) && r.allOf({87, 189, 311, 189}, 21)) << "the palette's outer lines";
}

TEST(iconEditorShell, thePointerIsTheCrossAtScreenPixel60_16) {
    IconEditorRun r;
    EXPECT_EQ(r.m().mouse.shape, EDITOR_POINTER);
    EXPECT_EQ(r.m().mouse.hotX, 4);
    EXPECT_EQ(r.m().mouse.hotY, 4);
    EXPECT_EQ(r.m().mouse.x, 120);
    EXPECT_EQ(r.m().mouse.y, 16);
    EXPECT_GE(r.m().mouse.showCounter, 0) << "the pointer is shown";
    // The pointer may go anywhere on the screen, as the menu left it.
    r.run("move 319 199\n");
    EXPECT_EQ(r.m().mouse.x, 638);
    EXPECT_EQ(r.m().mouse.y, 199);
}

TEST(iconEditorShell, lettersSelectToolsByCaseAndOtherKeysAreIgnored) {
    struct Case {
        const char* key;
        int tool;   // the tool framed afterwards
    };
    const Case cases[] = {
        {"d", 0}, {"l", 1},  {"e", 2},  {"E", 3},  {"b", 4},  {"B", 5},  {"c", 6}, {"C", 7},
        {"f", 8}, {"a", 9},  {"y", 10}, {"p", 11}, {"g", 12}, {"t", 13},
    };
    IconEditorRun r;
    for (const Case& c : cases) {
        r.run(std::string("key ") + c.key + "\n");
        EXPECT_EQ(r.framedTool(), c.tool) << c.key;
        EXPECT_TRUE(r.outlineIs(TOOL_FRAMES[c.tool], 17, 13, FRAME_ON)) << c.key;
    }
    // Keys without a command, "D" among them, leave the screen as it is.
    r.run("key c\n");
    std::vector<uint8_t> before = r.screen();
    for (const char* key : {"D", "A", "Y", "G", "T", "z", "1", "F5", "Enter", "Alt+d", "Ctrl+d"}) {
        r.run(std::string("key ") + key + "\n");
        EXPECT_EQ(r.screen(), before) << key;
    }
    EXPECT_EQ(r.framedTool(), 6);
    r.run("key d\n");
    EXPECT_EQ(r.framedTool(), 0) << "d selects the dots";
    EXPECT_TRUE(r.outlineIs(TOOL_FRAMES[6], 17, 13, FRAME_OFF)) << "the circle's frame is gone";
    EXPECT_TRUE(r.inEditor());
}

TEST(iconEditorShell, toolGridPressesGoByRowAndColumnBands) {
    struct Case {
        ScreenPoint press;
        int tool;   // framed afterwards; -2 for the frame of the tool before
    };
    const Case cases[] = {
        {{10, 37}, 0},  {{26, 48}, 0},  {{27, 37}, 1},  {{42, 48}, 1},  {{43, 40}, 2},  {{59, 40}, 3},
        {{74, 48}, 3},  {{20, 49}, 4},  {{30, 60}, 5},  {{50, 55}, 6},  {{70, 55}, 7},  {{20, 61}, 8},
        {{30, 72}, 9},  {{50, 65}, 10}, {{70, 72}, 11}, {{43, 73}, 12}, {{74, 85}, 13}, {{59, 73}, 13},
        {UNDO_BUTTON, -2}, {CLR_BUTTON, -2}, {{26, 85}, -2},
    };
    IconEditorRun r;
    int current = 0;
    for (const Case& c : cases) {
        r.run(click(c.press));
        int expected = c.tool == -2 ? current : c.tool;
        EXPECT_EQ(r.framedTool(), expected) << at(c.press);
        current = expected;
    }
}

TEST(iconEditorShell, pressesOutsideTheAreasAndRightPressesOffTheirButtonsChangeNothing) {
    IconEditorRun r;
    r.run(A_LINE);
    std::vector<uint8_t> before = r.screen();
    const ScreenPoint leftOutside[] = {{3, 3}, {29, 11}, {5, 37}, {75, 60}, {99, 80}, {220, 80}, {150, 43},
                                       {150, 116}, {86, 150}, {311, 150}, {200, 189}, {7, 180}, {76, 180}};
    for (ScreenPoint p : leftOutside) {
        r.run(click(p) + "move 0 0\n");
        EXPECT_EQ(r.screen(), before) << "left " << at(p);
    }
    // The chooser opens only from the text button; the EXIT button, the
    // other tools and the canvas do nothing for the right button.
    const ScreenPoint rightOutside[] = {{10, 5}, {20, 40}, {57, 80}, {150, 80}, {200, 150}, {41, 150}};
    for (ScreenPoint p : rightOutside) {
        r.run(rightClick(p) + "move 0 0\n");
        EXPECT_EQ(r.screen(), before) << "right " << at(p);
    }
    // Between LOAD and SAVE both buttons clear the two boxes, which are
    // empty, and nothing else.
    for (const char* button : {"left", "right"}) {
        r.run(std::string("click ") + button + " 41 180\nmove 0 0\n");
        EXPECT_EQ(r.screen(), before) << button << " between the buttons";
    }
    EXPECT_TRUE(r.inEditor());
}

TEST(iconEditorShell, theExitQuestionLeavesOnYAndOtherwisePutsThePanelBack) {
    struct Case {
        const char* name;
        std::string answer;
        bool leaves;
    };
    const Case cases[] = {
        {"y", "key y\n", true},
        {"Y", "key Y\n", true},
        {"n", "key n\n", false},
        {"any other key", "key q\n", false},
        {"Enter", "key Enter\n", false},
        {"a press on the Y", click({48, 17}), true},
        {"a press on the Y's far corner", click({54, 23}), true},
        {"a press beside the Y", click({47, 20}), false},
        {"a press below the Y", click({50, 24}), false},
        {"a press on the canvas", click({150, 80}), false},
    };
    for (const Case& c : cases) {
        for (const char* open : {"key Esc\n", "click left 10 5\n"}) {
            IconEditorRun r;
            r.run(A_LINE + "move 60 16\n");
            std::vector<uint8_t> before = r.screen();
            r.run(open);
            EXPECT_EQ(r.pixel(76, 16), 25) << "the box's corner shows the panel";
            EXPECT_EQ(r.pixel(12, 18), 44) << "the box is shown: " << open;
            r.run(c.answer + "move 60 16\n");
            if (c.leaves) {
                EXPECT_TRUE(r.inMenu()) << c.name;
                EXPECT_EQ(r.m().mouse.shape, PAGE_POINTERS[0]) << c.name;
            } else {
                EXPECT_TRUE(r.inEditor()) << c.name;
                EXPECT_EQ(r.screen(), before) << c.name << ": the icon and the panel are as they were";
            }
        }
    }
}

TEST(iconEditorShell, rightPressesDuringTheExitQuestionWaitForTheMainLoop) {
    IconEditorRun r;
    r.run("key Esc\n" + rightClick(TEXT_BUTTON) + rightClick({10, 5}) + rightClick(TEXT_BUTTON));
    EXPECT_EQ(r.pixel(12, 18), 44) << "the question is still open";
    EXPECT_TRUE(r.allOf(MESSAGE_BOX, 25)) << "the chooser has not opened yet";
    // One right press, at the last position, once the question is gone.
    r.run("key n\n");
    std::vector<uint8_t> box = r.region(MESSAGE_BOX);
    EXPECT_NE(std::count(box.begin(), box.end(), 151), 0) << "the chooser's title";
    r.run("key Esc\n");
    EXPECT_TRUE(r.allOf(MESSAGE_BOX, 25)) << "no second chooser";
}

TEST(iconEditorShell, aSecondVisitKeepsTextSizeUndoCopyAndClipboard) {
    IconEditorRun r;
    // Size 3, a copy of a block around a dot, then a line whose undo copy
    // is the picture before it.
    r.run("key F4\nkey d\n" + click(canvasOf(250, 80)) + "key y\n" + drag({canvasOf(249, 79), canvasOf(251, 81)}) +
          "key l\n" + drag({canvasOf(260, 90), canvasOf(270, 90)}));
    ASSERT_EQ(r.kept().clipboard.width, 3);
    r.run("key Esc\nkey y\nidle\nkey F2\n");
    ASSERT_TRUE(r.inEditor());
    EXPECT_TRUE(r.changedInPreview().empty()) << "a blank canvas";
    EXPECT_TRUE(r.allOf(CANVAS, 25));
    EXPECT_EQ(r.framedTool(), 0);
    EXPECT_EQ(r.framedColour(), 1);
    EXPECT_EQ(r.kept().textSize, 3);
    EXPECT_EQ(r.kept().clipboard.width, 3);
    EXPECT_EQ(r.kept().clipboard.height, 3);

    // "u" brings the last undo copy, the dot without the line, onto the blank icon.
    r.run("key u\n");
    std::vector<ScreenPoint> dot = {{250, 80}};
    EXPECT_EQ(r.changedInPreview(), dot);
    EXPECT_TRUE(r.canvasShowsEditArea());
    // The block pastes: a dot of colour 1 among blanks, with colour 25 current.
    r.run("key r\n" + click(paletteCell(25)) + "key p\n" + click(canvasOf(270, 90)));
    std::vector<ScreenPoint> pasted = {{271, 91}};
    EXPECT_EQ(r.changedInPreview(), pasted) << "the blanks of the block are the current colour and let the picture show";
}

TEST(iconEditorShell, entryResetsToolColourAndTheListTopsButNotTheKeptState) {
    IconEditorRun r;
    r.run("key b\n" + click(paletteCell(77)));
    ASSERT_EQ(r.framedTool(), 4);
    ASSERT_EQ(r.framedColour(), 77);
    r.run("key Esc\nkey y\nkey F2\n");
    EXPECT_EQ(r.framedTool(), 0);
    EXPECT_EQ(r.framedColour(), 1);
    EXPECT_TRUE(r.colourFramed(1));
    EXPECT_TRUE(r.outlineIs({87 + 7 * (77 % 32), 133 + 7 * (77 / 32)}, 8, 8, 21));
}
