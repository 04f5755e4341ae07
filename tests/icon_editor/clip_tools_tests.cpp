// The icon editor's copy, paste, pick-colour and text tools through a
// headless session: the clipboard's block, transparent pasting pushed
// inside the drawing area, picking from the picture, and typed text with
// its marker, line capacity and case folding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/icon_editor/icon_editor_run.h"

using namespace icon_editor_test;

namespace {

// A picture whose every pixel tells where it is: a filled box of colour 1
// with a diagonal line of colour 4 across it.
const std::string PATTERN = "key B\n" + drag({canvasOf(250, 80), canvasOf(259, 84)}) + click(paletteCell(4)) +
                            "key l\n" + drag({canvasOf(250, 80), canvasOf(259, 84)});

std::vector<uint8_t> block(IconEditorRun& r, int x, int y, int width, int height) {
    return r.region({x, y, x + width - 1, y + height - 1});
}

}  // namespace

TEST(iconEditorClipTools, pasteBeforeAnyCopyDoesNothingAndLeavesThePointerFree) {
    IconEditorRun r;
    r.run("key p\nmove 150 80\npress left\nmove 5 5\n");
    EXPECT_EQ(r.m().mouse.x, 10) << "not confined";
    r.run("release left\nmove 5 5\n");
    EXPECT_TRUE(r.changedInPreview().empty());
    EXPECT_EQ(r.framedTool(), 11);
}

TEST(iconEditorClipTools, copyTakesTheRectangleAndLeavesThePicture) {
    IconEditorRun r;
    r.run(PATTERN + "move 0 0\n");
    std::vector<uint8_t> picture = r.region(PREVIEW), enlarged = r.region(CANVAS);
    std::vector<uint8_t> expected = block(r, 250, 80, 10, 5);
    // Dragged from the bottom right to the top left, the frame shown on the way.
    r.run("key y\nmove " + at(canvasOf(259, 84)) + "\npress left\nmove " + at(canvasOf(250, 80)) + "\n");
    EXPECT_EQ(r.pixel(250, 80), 4 ^ 0xFF) << "the trial frame inverts the boundary";
    EXPECT_EQ(r.pixel(251, 82), 1) << "and nothing inside it";
    r.run("release left\nmove 0 0\n");
    const PixelClipboard& clip = r.kept().clipboard;
    EXPECT_EQ(clip.width, 10);
    EXPECT_EQ(clip.height, 5);
    EXPECT_EQ(std::vector<uint8_t>(clip.pixels.begin(), clip.pixels.begin() + 50), expected);
    EXPECT_EQ(r.region(PREVIEW), picture) << "no frame remains";
    EXPECT_EQ(r.region(CANVAS), enlarged);
}

TEST(iconEditorClipTools, aFrameOnePixelWideIsInvertedOnce) {
    IconEditorRun r;
    r.run("key y\nmove " + at(canvasOf(260, 80)) + "\npress left\nmove " + at(canvasOf(260, 83)) + "\n");
    for (int y = 80; y <= 83; ++y) EXPECT_EQ(r.pixel(260, y), 25 ^ 0xFF) << y;
    r.run("release left\n");
    EXPECT_EQ(r.kept().clipboard.width, 1);
    EXPECT_EQ(r.kept().clipboard.height, 4);
    EXPECT_TRUE(r.changedInPreview().empty());
}

TEST(iconEditorClipTools, pasteFollowsThePointerAndStaysWhereItWasLastPlaced) {
    IconEditorRun r;
    r.run(PATTERN + "key y\n" + drag({canvasOf(250, 80), canvasOf(259, 84)}) + click(paletteCell(9)) + "key r\n");
    std::vector<uint8_t> copied(r.kept().clipboard.pixels.begin(), r.kept().clipboard.pixels.begin() + 50);
    r.run("key p\nmove " + at(canvasOf(245, 72)) + "\npress left\n");
    EXPECT_EQ(block(r, 245, 72, 10, 5), copied);
    r.run("move " + at(canvasOf(270, 90)) + "\n");
    EXPECT_EQ(block(r, 270, 90, 10, 5), copied);
    EXPECT_EQ(r.pixel(245, 72), 25) << "the earlier place is restored";
    r.run("release left\nmove 0 0\n");
    EXPECT_EQ(block(r, 270, 90, 10, 5), copied);
    EXPECT_EQ(r.changedInPreview().size(), 50u);
    EXPECT_TRUE(r.canvasShowsEditArea());
    EXPECT_EQ(r.m().mouse.maxX, 639);
}

TEST(iconEditorClipTools, pasteIsPushedInsideTheDrawingArea) {
    struct Case {
        const char* name;
        ScreenRect copied;        // in PREVIEW pixels
        ScreenPoint pressed;      // mapped point of the press
        ScreenPoint lands;        // top-left pixel of the block
    };
    const Case cases[] = {
        {"the whole area at its middle", DRAW_AREA, {270, 86}, {241, 69}},
        {"the whole area at the bottom right", DRAW_AREA, {300, 104}, {241, 69}},
        {"a block at the bottom right", {250, 80, 259, 84}, {300, 104}, {291, 100}},
        {"a block near the right edge", {250, 80, 259, 84}, {295, 80}, {291, 80}},
        {"a block that just fits", {250, 80, 259, 84}, {290, 99}, {290, 99}},
    };
    for (const Case& c : cases) {
        IconEditorRun r;
        // A dot at the copied block's top-left and bottom-right corners.
        r.run("key d\n" + click(canvasOf(c.copied.left, c.copied.top)) + click(paletteCell(4)) +
              click(canvasOf(c.copied.right, c.copied.bottom)) + "key y\n" +
              drag({canvasOf(c.copied.left, c.copied.top), canvasOf(c.copied.right, c.copied.bottom)}) + "key r\n" +
              click(paletteCell(25)) + "key p\n" + click(canvasOf(c.pressed.x, c.pressed.y)));
        ScreenPoint far{c.lands.x + c.copied.width() - 1, c.lands.y + c.copied.height() - 1};
        std::vector<ScreenPoint> expected = {c.lands, far};
        EXPECT_EQ(r.changedInPreview(), expected) << c.name;
        EXPECT_EQ(r.pixel(c.lands), 1) << c.name;
        EXPECT_EQ(r.pixel(far), 4) << c.name;
    }
}

TEST(iconEditorClipTools, pixelsOfTheCurrentColourAreTransparent) {
    IconEditorRun r;
    // A box drawn on a prepared ground of colour 9, copied with a ring of 25 around it.
    r.run(click(paletteCell(9)) + "key B\n" + drag({canvasOf(241, 69), canvasOf(300, 104)}) + click(paletteCell(1)) +
          "key b\n" + drag({canvasOf(260, 80), canvasOf(263, 83)}) + "key e\n" +
          drag({canvasOf(259, 79), canvasOf(264, 79), canvasOf(264, 84), canvasOf(259, 84), canvasOf(259, 80),
                canvasOf(259, 81), canvasOf(259, 82), canvasOf(259, 83), canvasOf(264, 80), canvasOf(264, 81),
                canvasOf(264, 82), canvasOf(264, 83), canvasOf(260, 79), canvasOf(261, 79), canvasOf(262, 79),
                canvasOf(263, 79), canvasOf(260, 84), canvasOf(261, 84), canvasOf(262, 84), canvasOf(263, 84)}) +
          "key y\n" + drag({canvasOf(259, 79), canvasOf(264, 84)}));
    ASSERT_EQ(r.pixel(259, 79), 25);
    ASSERT_EQ(r.pixel(261, 81), 9);
    // Pasted with 25 current over the ground of 9: the box and its inside
    // land, the ring of 25 around them lets the ground show through.
    r.run(click(paletteCell(25)) + "key p\n" + click(canvasOf(280, 90)));
    for (int y = 90; y <= 95; ++y)
        for (int x = 280; x <= 285; ++x) {
            bool ring = x == 280 || x == 285 || y == 90 || y == 95;
            bool box = !ring && (x == 281 || x == 284 || y == 91 || y == 94);
            EXPECT_EQ(r.pixel(x, y), box ? 1 : 9) << x << ", " << y;
        }
    // A block all of the current colour pastes as nothing.
    r.run("key y\n" + drag({canvasOf(250, 70), canvasOf(253, 72)}) + click(paletteCell(9)));
    std::vector<uint8_t> before = r.screen();
    r.run("key p\n" + click(canvasOf(281, 91)) + "move 0 0\n");
    EXPECT_EQ(r.region(EDIT_AREA), [&] {
        std::vector<uint8_t> v;
        for (int y = EDIT_AREA.top; y <= EDIT_AREA.bottom; ++y)
            for (int x = EDIT_AREA.left; x <= EDIT_AREA.right; ++x) v.push_back(before[std::size_t(y * 320 + x)]);
        return v;
    }());
}

TEST(iconEditorClipTools, pickColourTakesThePressedPixelsColour) {
    IconEditorRun r;
    r.run(click(paletteCell(40)) + "key d\n" + click(canvasOf(260, 80)) + click(paletteCell(3)) + "key g\n" +
          "move " + at(canvasOf(260, 80)) + "\npress left\nmove 5 5\n");
    EXPECT_EQ(r.m().mouse.x, 10) << "no confinement";
    r.run("release left\n");
    EXPECT_EQ(r.framedColour(), 40);
    EXPECT_TRUE(r.outlineIs({87 + 7 * 8, 133 + 7 * 1}, 8, 8, FRAME_ON)) << "column 8, row 1";
    EXPECT_EQ(r.changedInPreview().size(), 1u);
    // The blank canvas gives the face colour.
    r.run(click(canvasOf(270, 90)));
    EXPECT_EQ(r.framedColour(), 25);
}

TEST(iconEditorClipTools, textIsTypedInCapitalsAboveThePressedRow) {
    IconEditorRun r;
    r.run("key t\n" + click(canvasOf(250, 90)));
    // The marker: the underscore in red at the foot of the first cell.
    EXPECT_TRUE(r.glyphAt('_', 2, 250, 85, 4, 25));
    r.run("type ab\n");
    EXPECT_TRUE(r.glyphAt('A', 2, 250, 85, 1, 25)) << "the marker is gone at the first character";
    r.run("key Enter\n");
    EXPECT_TRUE(r.glyphAt('A', 2, 250, 85, 1, 25));
    EXPECT_TRUE(r.glyphAt('B', 2, 256, 85, 1, 25));
    int set = 0;
    for (ScreenPoint q : r.changedInPreview()) {
        EXPECT_TRUE(ScreenRect({250, 85, 261, 90}).contains(q.x, q.y)) << q.x << ", " << q.y;
        ++set;
    }
    EXPECT_GT(set, 10);
    EXPECT_TRUE(r.canvasShowsEditArea());
    // Undo takes the whole line back.
    r.run("key u\n");
    EXPECT_TRUE(r.changedInPreview().empty());
}

TEST(iconEditorClipTools, textLeavesThePictureWhenNothingIsTypedOrOnEscape) {
    for (const char* end : {"key Enter\n", "key Esc\n", "type XYZ\nkey Esc\n", "type Q\nkey Backspace\nkey Enter\n"}) {
        IconEditorRun r;
        r.run("key d\n" + click(canvasOf(252, 88)) + "key t\n" + click(canvasOf(250, 90)) + end + "move 0 0\n");
        std::vector<ScreenPoint> dot = {{252, 88}};
        EXPECT_EQ(r.changedInPreview(), dot) << end;
        EXPECT_TRUE(r.inEditor()) << end;
    }
}

TEST(iconEditorClipTools, textFoldsCaseAndIgnoresWhatHasNoGlyph) {
    IconEditorRun r;
    // a -> A, ` (60h) -> @, { (7Bh) -> [, _ stays, Tab and F1 are ignored.
    r.run("key t\n" + click(canvasOf(250, 90)) + "type a`{_\nkey Tab\nkey F1\nkeyword 0x00C1\nkeyword 0x0090\nkey Enter\n");
    const char expected[] = "A@[_A";
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.glyphAt(expected[i], 2, 250 + 6 * i, 85, 1, 25)) << i;
    EXPECT_TRUE(r.allOf({280, 85, 300, 90}, 25)) << "90h folds to 10h and is dropped";
    EXPECT_EQ(r.kept().textSize, 2) << "F1 is a key of the text, not the size";
}

TEST(iconEditorClipTools, aLineHoldsWhatFitsAndBackspaceFreesAPlace) {
    IconEditorRun r;
    // Size 0 from the left edge: 15 characters fit, the 16th is ignored.
    r.run("key F1\nkey t\n" + click(canvasOf(241, 80)) + "type IIIIIIIIIIIIIIIM\nkey Enter\n");
    EXPECT_TRUE(r.glyphAt('I', 0, 241 + 4 * 14, 76, 1, 25)) << "the 15th";
    EXPECT_TRUE(r.allOf({301, 68, 301, 105}, 25));
    r.run("key t\n" + click(canvasOf(241, 90)) + "type IIIIIIIIIIIIIII\nkey Backspace\ntype M\nkey Enter\n");
    EXPECT_TRUE(r.glyphAt('M', 0, 241 + 4 * 14, 86, 1, 25)) << "the 15th place, freed";
    // Sizes 2 and 3 hold 10.
    r.run("key r\nkey F4\n" + click(canvasOf(241, 100)) + "type WWWWWWWWWWM\nkey Enter\n");
    EXPECT_TRUE(r.glyphAt('W', 3, 241 + 6 * 9, 93, 1, 25));
    for (ScreenPoint q : r.changedInPreview()) EXPECT_LE(q.x, 300);
}

TEST(iconEditorClipTools, textNearTheTopStartsOnTheFirstRow) {
    IconEditorRun r;
    r.run("key F4\nkey t\n" + click(canvasOf(250, 70)) + "type H\nkey Enter\n");
    EXPECT_TRUE(r.glyphAt('H', 3, 250, 69, 1, 25)) << "top row 69, not 63";
}

TEST(iconEditorClipTools, aMarkerWithNoRoomStaysInsideTheDrawingArea) {
    IconEditorRun r;
    r.run("key t\n" + click(canvasOf(298, 90)));
    // The underscore would reach x 302; only its part inside shows.
    EXPECT_EQ(r.pixel(298, 90), 4);
    EXPECT_EQ(r.pixel(300, 90), 4);
    EXPECT_EQ(r.pixel(301, 90), 25);
    r.run("type W\nkey Enter\n");
    EXPECT_TRUE(r.changedInPreview().empty()) << "no character fits";
}
