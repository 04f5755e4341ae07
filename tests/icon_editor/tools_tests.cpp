// The icon editor's painting tools through a headless session: each
// shape's edge cases as one table of presses, moves and releases with the
// PREVIEW pixels they paint; then the erasers, the spray against the
// virtual clock, the pointer's confinement, and keys and right presses
// made during a drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/icon_editor/icon_editor_run.h"

using namespace icon_editor_test;

namespace {

// The path in PREVIEW pixels, as canvas positions.
std::vector<ScreenPoint> onCanvas(const std::vector<ScreenPoint>& path) {
    std::vector<ScreenPoint> canvas;
    for (ScreenPoint p : path) canvas.push_back(canvasOf(p.x, p.y));
    return canvas;
}

std::vector<ScreenPoint> sorted(std::vector<ScreenPoint> v) {
    std::sort(v.begin(), v.end(), [](ScreenPoint a, ScreenPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return v;
}

std::vector<ScreenPoint> rectPixels(const ScreenRect& r) {
    std::vector<ScreenPoint> v;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) v.push_back({x, y});
    return v;
}

std::vector<ScreenPoint> outlinePixels(const ScreenRect& r) {
    std::vector<ScreenPoint> v;
    for (ScreenPoint p : rectPixels(r))
        if (p.x == r.left || p.x == r.right || p.y == r.top || p.y == r.bottom) v.push_back(p);
    return v;
}

constexpr ScreenRect BOX{250, 75, 270, 90};
const std::string BOX_OUTLINE = "key b\n" + drag(onCanvas({{250, 75}, {270, 90}}));

// Triangles whose slanting sides are lines at 45 degrees, so that row
// apex + i holds exactly the pixels i columns either side of the apex:
// outline and inside, the solid triangle a fill of the outline's own
// colour leaves. Their rows' spans widen or narrow from row to row, as a
// box's never do.
struct Triangle {
    int apexX, apexY;
    int baseY;   // the horizontal side's row, above or below the apex
};
constexpr Triangle POINTING_UP{270, 70, 95};
constexpr Triangle POINTING_DOWN{270, 95, 70};

std::string triangleOutline(const Triangle& t) {
    int half = std::abs(t.baseY - t.apexY);
    ScreenPoint apex{t.apexX, t.apexY}, left{t.apexX - half, t.baseY}, right{t.apexX + half, t.baseY};
    return "key l\n" + drag(onCanvas({apex, left})) + drag(onCanvas({left, right})) + drag(onCanvas({right, apex}));
}

std::vector<ScreenPoint> solidTriangle(const Triangle& t) {
    std::vector<ScreenPoint> v;
    for (int y = std::min(t.apexY, t.baseY); y <= std::max(t.apexY, t.baseY); ++y) {
        int half = std::abs(y - t.apexY);
        for (int x = t.apexX - half; x <= t.apexX + half; ++x) v.push_back({x, y});
    }
    return v;
}

struct ShapeCase {
    const char* name;
    std::string before;                 // script lines ahead of the tool's key
    const char* key;                    // selects the tool
    std::vector<ScreenPoint> path;      // press, moves, release, in PREVIEW pixels
    std::vector<ScreenPoint> painted;   // in colour 1
    bool exact;                         // painted is all that changed; else what changed lies in `within`
    ScreenRect within;
};

std::vector<ShapeCase> shapeCases() {
    const ScreenPoint p{266, 87};
    return {
        {"dots: a click", "", "d", {p}, {p}, true, {}},
        {"dots: only the positions seen, with gaps", "", "d", {{250, 80}, {252, 80}, {255, 83}},
         {{250, 80}, {252, 80}, {255, 83}}, true, {}},
        {"line: a click", "", "l", {p}, {p}, true, {}},
        {"box: a click", "", "b", {p}, {p}, true, {}},
        {"filled box: a click", "", "B", {p}, {p}, true, {}},
        {"circle: a click", "", "c", {p}, {p}, true, {}},
        {"filled circle: a click", "", "C", {p}, {p}, true, {}},
        {"line: x-major, ties take the minor step", "", "l", {{241, 69}, {245, 71}},
         {{241, 69}, {242, 70}, {243, 70}, {244, 71}, {245, 71}}, true, {}},
        {"line: drawn from its left end", "", "l", {{245, 71}, {241, 69}},
         {{241, 69}, {242, 70}, {243, 70}, {244, 71}, {245, 71}}, true, {}},
        {"line: 45 degrees", "", "l", {{241, 72}, {244, 69}}, {{241, 72}, {242, 71}, {243, 70}, {244, 69}}, true, {}},
        {"line: y-major", "", "l", {{250, 70}, {252, 80}},
         {{250, 70}, {250, 71}, {250, 72}, {251, 73}, {251, 74}, {251, 75}, {251, 76}, {251, 77}, {252, 78},
          {252, 79}, {252, 80}},
         true, {}},
        {"line: vertical", "", "l", {{260, 73}, {260, 70}}, {{260, 70}, {260, 71}, {260, 72}, {260, 73}}, true, {}},
        {"line: horizontal", "", "l", {{263, 70}, {260, 70}}, {{260, 70}, {261, 70}, {262, 70}, {263, 70}}, true, {}},
        {"line: trial lines leave nothing", "", "l", {{250, 80}, {290, 100}, {260, 70}, {300, 69}, {255, 82}},
         {{250, 80}, {251, 80}, {252, 81}, {253, 81}, {254, 82}, {255, 82}}, true, {}},
        {"box: outline", "", "b", {{250, 75}, {254, 78}}, outlinePixels({250, 75, 254, 78}), true, {}},
        {"box: corners put in order", "", "b", {{254, 78}, {262, 70}, {250, 75}}, outlinePixels({250, 75, 254, 78}), true,
         {}},
        {"box: one pixel high", "", "b", {{250, 75}, {254, 75}}, rectPixels({250, 75, 254, 75}), true, {}},
        {"filled box", "", "B", {{252, 77}, {250, 75}}, rectPixels({250, 75, 252, 77}), true, {}},
        {"circle: radius 2", "", "c", {{270, 86}, {271, 88}},
         {{269, 84}, {270, 84}, {271, 84}, {268, 85}, {272, 85}, {268, 86}, {272, 86}, {268, 87}, {272, 87},
          {269, 88}, {270, 88}, {271, 88}},
         true, {}},
        {"circle: radius 10 reaches its four ends", "", "c", {{270, 86}, {280, 86}},
         {{270, 76}, {270, 96}, {260, 86}, {280, 86}}, false, {260, 76, 280, 96}},
        {"circle: the end's row when it lies farther", "", "c", {{270, 86}, {273, 96}},
         {{270, 76}, {270, 96}, {260, 86}, {280, 86}}, false, {260, 76, 280, 96}},
        {"circle: radius 30 cut to the drawing area", "", "c", {{250, 86}, {280, 86}}, {{280, 86}}, false, DRAW_AREA},
        {"filled circle: reaches column 301 and no further", "", "C", {{300, 86}, {295, 86}},
         {{301, 81}, {301, 84}, {301, 86}, {301, 88}, {301, 91}, {295, 86}, {298, 81}}, false, {295, 81, 301, 91}},
        {"filled circle: cut above", "", "C", {{270, 70}, {260, 70}}, {{270, 69}, {260, 70}, {280, 70}},
         false, {250, 69, 290, 80}},
        {"fill: the empty drawing area, all of it", "", "f", {{270, 86}}, rectPixels(DRAW_AREA), true, {}},
        {"fill: exactly the inside of a box of its own colour", BOX_OUTLINE, "f", {{260, 82}}, rectPixels(BOX), true,
         {}},
        {"fill: from a corner of the inside", BOX_OUTLINE, "f", {{269, 89}}, rectPixels(BOX), true, {}},
        // Rows 75..90 cross the outside twice, left and right of the box;
        // each is filled as the span met first, the one on the left.
        {"fill: a row crossing the area twice is filled on one side", BOX_OUTLINE, "f", {{245, 100}},
         [] {
             std::vector<ScreenPoint> v;
             for (ScreenPoint q : rectPixels(DRAW_AREA)) {
                 bool inside = q.x > BOX.left && q.x < BOX.right && q.y > BOX.top && q.y < BOX.bottom;
                 bool rightOfBox = q.x > BOX.right && q.y >= BOX.top && q.y <= BOX.bottom;
                 if (!inside && !rightOfBox) v.push_back(q);
             }
             return v;
         }(),
         true, {}},
        // The upward pass ends at the apex's narrow rows; going down, each
        // row's span reaches beyond the search that found it.
        {"fill: a triangle pointing up, from its middle", triangleOutline(POINTING_UP), "f", {{270, 85}},
         solidTriangle(POINTING_UP), true, {}},
        // The upward pass ends at the wide base, whose columns lie outside
        // the sides below the pressed row: going down from a search
        // bounded by that span instead of the pressed row's runs out of
        // the triangle on the left.
        {"fill: a triangle pointing down, from its middle", triangleOutline(POINTING_DOWN), "f", {{270, 82}},
         solidTriangle(POINTING_DOWN), true, {}},
    };
}

}  // namespace

TEST(iconEditorTools, eachShapePaintsItsPixels) {
    for (const ShapeCase& c : shapeCases()) {
        IconEditorRun r;
        r.run(c.before + "key " + c.key + "\n" + drag(onCanvas(c.path)));
        std::vector<ScreenPoint> changed = r.changedInPreview();
        for (ScreenPoint p : c.painted) EXPECT_EQ(r.pixel(p), 1) << c.name << " at (" << p.x << ", " << p.y << ")";
        if (c.exact) {
            EXPECT_EQ(changed, sorted(c.painted)) << c.name;
        } else {
            for (ScreenPoint q : changed)
                EXPECT_TRUE(c.within.contains(q.x, q.y)) << c.name << ": (" << q.x << ", " << q.y << ") painted";
        }
        EXPECT_TRUE(r.canvasShowsEditArea()) << c.name;
        EXPECT_TRUE(r.inEditor()) << c.name;
    }
}

TEST(iconEditorTools, aBoxOutlineFilledInAnotherColourKeepsItsOutline) {
    IconEditorRun r;
    r.run(BOX_OUTLINE + click(paletteCell(2)) + "key f\n" + click(canvasOf(260, 82)));
    std::vector<ScreenPoint> inside = rectPixels({BOX.left + 1, BOX.top + 1, BOX.right - 1, BOX.bottom - 1});
    for (ScreenPoint p : inside) ASSERT_EQ(r.pixel(p), 2) << p.x << ", " << p.y;
    for (ScreenPoint p : outlinePixels(BOX)) ASSERT_EQ(r.pixel(p), 1) << p.x << ", " << p.y;
    EXPECT_EQ(r.changedInPreview().size(), rectPixels(BOX).size());
}

TEST(iconEditorTools, aFillOfThePixelsOwnColourChangesNothing) {
    IconEditorRun r;
    r.run(click(paletteCell(25)) + "key f\n" + click(canvasOf(270, 86)));
    EXPECT_TRUE(r.changedInPreview().empty());
    r.run(click(paletteCell(1)) + BOX_OUTLINE + "key f\n" + click(canvasOf(250, 75)));
    EXPECT_EQ(r.changedInPreview(), sorted(outlinePixels(BOX)));
}

TEST(iconEditorTools, theErasersBlankOnlyWhatTheyShould) {
    IconEditorRun r;
    // Stripes of colours 4 and 5, then the colour eraser with 4 current
    // dragged across both: only the 4s become 25.
    r.run(click(paletteCell(4)) + "key B\n" + drag(onCanvas({{250, 80}, {259, 80}})) + click(paletteCell(5)) +
          drag(onCanvas({{250, 81}, {259, 81}})) + click(paletteCell(4)) + "key E\n" +
          drag(onCanvas({{252, 80}, {252, 81}, {253, 81}, {253, 80}, {254, 80}})));
    for (int x = 250; x <= 259; ++x) {
        bool erased = x >= 252 && x <= 254;
        EXPECT_EQ(r.pixel(x, 80), erased ? 25 : 4) << x;
        EXPECT_EQ(r.pixel(x, 81), 5) << x;
    }
    // The eraser takes every colour at the positions it visits.
    r.run("key e\n" + drag(onCanvas({{250, 81}, {250, 80}, {259, 80}})));
    EXPECT_EQ(r.pixel(250, 81), 25);
    EXPECT_EQ(r.pixel(250, 80), 25);
    EXPECT_EQ(r.pixel(259, 80), 25);
    EXPECT_EQ(r.pixel(251, 81), 5) << "not joined to the next position";
    EXPECT_EQ(r.pixel(255, 80), 4);
    EXPECT_TRUE(r.canvasShowsEditArea());
}

TEST(iconEditorTools, theSprayStepsByTheClockWhileTheButtonIsHeld) {
    // Step k of the pattern, as (column, row) offsets from the point.
    const std::vector<std::vector<ScreenPoint>> steps = {
        {{1, -1}, {-1, 0}, {2, 1}, {0, 2}},
        {{0, -2}, {-1, -1}, {2, 0}, {0, 1}},
        {{-1, -2}, {2, -1}, {-2, 0}, {1, 1}, {-1, 2}},
        {{1, -2}, {-2, -1}, {0, 0}, {-1, 1}},
        {{0, -1}, {1, 0}, {-2, 1}, {1, 2}},
    };
    auto painted = [&](ScreenPoint centre, int upTo) {
        std::vector<ScreenPoint> v;
        for (int k = 0; k < upTo; ++k)
            for (ScreenPoint d : steps[k]) v.push_back({centre.x + d.x, centre.y + d.y});
        return sorted(v);
    };
    {
        // A short click: step 1 only, however long the clock runs after it.
        IconEditorRun r;
        r.run("key a\nmove " + at(canvasOf(270, 86)) + "\npress left\nrelease left\nwait 40t\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 1));
        EXPECT_EQ(r.m().mouse.maxX, 639) << "the pointer is free again";
    }
    {
        // Held still: a step about every 4 ticks, five to the solid blot.
        IconEditorRun r;
        r.run("key a\nmove " + at(canvasOf(270, 86)) + "\npress left\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 1));
        r.run("wait 2t\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 1)) << "the pause is not over";
        r.run("wait 2t\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 2));
        r.run("idle\nidle\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 2)) << "no step without the clock";
        r.run("wait 12t\n");
        EXPECT_EQ(r.changedInPreview(), painted({270, 86}, 5));
        EXPECT_EQ(r.changedInPreview().size(), 21u);
        r.run("release left\n");
    }
    {
        // At the edge the point is clamped so the pattern stays inside.
        IconEditorRun r;
        r.run("key a\nmove 100 44\npress left\nwait 16t\nrelease left\nwait 4t\n");
        EXPECT_EQ(r.changedInPreview(), painted({243, 71}, 5));
    }
    {
        // Moved while held: the next step lands around the new position.
        IconEditorRun r;
        r.run("key a\nmove " + at(canvasOf(250, 80)) + "\npress left\nmove " + at(canvasOf(280, 95)) +
              "\nwait 4t\nrelease left\nwait 4t\n");
        std::vector<ScreenPoint> v = painted({250, 80}, 1);
        for (ScreenPoint d : steps[1]) v.push_back({280 + d.x, 95 + d.y});
        EXPECT_EQ(r.changedInPreview(), sorted(v));
    }
}

TEST(iconEditorTools, theFollowingToolsKeepThePointerOnTheDrawingPart) {
    for (const char* key : {"d", "l", "e", "E", "b", "B", "c", "C", "a", "y"}) {
        IconEditorRun r;
        r.run(std::string("key ") + key + "\nmove 150 80\npress left\nmove 5 5\n");
        EXPECT_EQ(r.m().mouse.x, 200) << key;
        EXPECT_EQ(r.m().mouse.y, 44) << key;
        r.run("move 319 199\n");
        EXPECT_EQ(r.m().mouse.x, 438) << key;
        EXPECT_EQ(r.m().mouse.y, 115) << key;
        r.run("release left\nwait 4t\nmove 319 199\n");
        EXPECT_EQ(r.m().mouse.x, 638) << key << ": free again";
        EXPECT_EQ(r.m().mouse.y, 199) << key;
        for (ScreenPoint q : r.changedInPreview())
            EXPECT_TRUE(DRAW_AREA.contains(q.x, q.y)) << key << " painted (" << q.x << ", " << q.y << ")";
    }
    // Fill acts at the press and leaves the pointer free.
    IconEditorRun r;
    r.run("key f\nmove 150 80\npress left\nmove 5 5\n");
    EXPECT_EQ(r.m().mouse.x, 10);
    r.run("release left\n");
}

TEST(iconEditorTools, keysAndRightPressesDuringADragWaitUntilItEnds) {
    IconEditorRun r;
    // "r" typed and a right press made while the line is dragged.
    r.run("key l\nmove " + at(canvasOf(250, 80)) + "\npress left\nkey r\nclick right 150 80\nmove " +
          at(canvasOf(260, 80)) + "\nrelease left\n");
    // The line was drawn, then cleared by "r"; the right press on the
    // canvas did nothing.
    EXPECT_TRUE(r.changedInPreview().empty());
    r.run("key u\n");
    EXPECT_EQ(r.changedInPreview(), sorted(rectPixels({250, 80, 260, 80})));
}
