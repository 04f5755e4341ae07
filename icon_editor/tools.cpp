// The icon editor's tools: the table of all fourteen, the two ways a tool
// follows the mouse (tracing every position the pointer visits, and the
// rubber band that shows a trial shape over the picture as it was at the
// press), the confinement of the pointer meanwhile, and the ten painting
// tools: dots, line, both erasers, boxes, circles, fill and spray. Copy,
// paste, pick colour and text are in clip_tools.cpp. Every shape works on
// the document in PREVIEW and writes nothing outside EDIT_AREA. Depends on
// the display services and the mouse driver; allocates nothing.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "display/screen.h"
#include "icon_editor/icon_editor.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

// Driver units: the drawing part of CANVAS, x 100..219 on the screen.
constexpr int CONFINE_LEFT = 2 * DRAWING_PART.left;
constexpr int CONFINE_RIGHT = 2 * DRAWING_PART.right;
constexpr int DRIVER_RIGHT = 639;
constexpr int DRIVER_BOTTOM = 199;

// The filled circle reaches one column further right than the other
// tools, to EDIT_AREA's last column.
constexpr int FILLED_CIRCLE_RIGHT = EDIT_AREA.right;

// The spray's pattern around the clamped point: each cell holds the step
// that paints it, 0 for never. Five steps cover the 5 x 5 square without
// its corners, each cell once.
constexpr int SPRAY_STEPS = 5;
constexpr int SPRAY_PATTERN[5][5] = {
    // column -2 -1  0 +1 +2
    {0, 3, 2, 4, 0},   // row -2
    {4, 2, 5, 1, 3},   // row -1
    {3, 1, 4, 5, 2},   // row 0
    {5, 4, 2, 3, 1},   // row +1
    {0, 3, 1, 5, 0},   // row +2
};
// The point is clamped so the whole pattern lies in DRAW_AREA.
constexpr ScreenRect SPRAY_CENTRES{DRAW_AREA.left + 2, DRAW_AREA.top + 2, DRAW_AREA.right - 2, DRAW_AREA.bottom - 2};

struct Corners {
    int x0, y0, x1, y1;   // x0 <= x1, y0 <= y1
};

Corners inOrder(ScreenPoint a, ScreenPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// ---------------------------------------------------------------- the shapes
// Each takes the press position and the current end on CANVAS.

using Shape = void (*)(IconEditorState& e, ScreenPoint start, ScreenPoint end);

void paintDot(IconEditorState& e, ScreenPoint at, ScreenPoint) {
    ScreenPoint p = mapCanvasPoint(at);
    paintPixel(p.x, p.y, e.currentColour);
}

void erasePixel(IconEditorState&, ScreenPoint at, ScreenPoint) {
    ScreenPoint p = mapCanvasPoint(at);
    paintPixel(p.x, p.y, kBlankFace);
}

void eraseCurrentColour(IconEditorState& e, ScreenPoint at, ScreenPoint) {
    ScreenPoint p = mapCanvasPoint(at);
    if (getPixel(p.x, p.y) == e.currentColour) paintPixel(p.x, p.y, kBlankFace);
}

// Bresenham's line, drawn from left to right, a tie (e = 0) taking the
// minor step; a line at exactly 45 degrees is x-major.
void drawLine(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    ScreenPoint a = mapCanvasPoint(start);
    ScreenPoint b = mapCanvasPoint(end);
    uint8_t c = e.currentColour;
    if (a.x == b.x) {
        for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) paintPixel(a.x, y, c);
        return;
    }
    if (a.x > b.x) std::swap(a, b);
    if (a.y == b.y) {
        for (int x = a.x; x <= b.x; ++x) paintPixel(x, a.y, c);
        return;
    }
    int dx = b.x - a.x;
    int dy = std::abs(b.y - a.y);
    int step = b.y > a.y ? 1 : -1;
    bool xMajor = dy <= dx;
    int major = xMajor ? dx : dy;
    int minor = xMajor ? dy : dx;
    int err = 2 * minor - major;
    int x = a.x, y = a.y;
    for (int i = 0; i <= major; ++i) {
        paintPixel(x, y, c);
        bool minorStep = err >= 0;
        err += minorStep ? 2 * (minor - major) : 2 * minor;
        if (xMajor) {
            ++x;
            if (minorStep) y += step;
        } else {
            y += step;
            if (minorStep) ++x;
        }
    }
}

void drawBox(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    Corners r = inOrder(mapCanvasPoint(start), mapCanvasPoint(end));
    for (int x = r.x0; x <= r.x1; ++x) {
        paintPixel(x, r.y0, e.currentColour);
        paintPixel(x, r.y1, e.currentColour);
    }
    for (int y = r.y0; y <= r.y1; ++y) {
        paintPixel(r.x0, y, e.currentColour);
        paintPixel(r.x1, y, e.currentColour);
    }
}

void drawFilledBox(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    Corners r = inOrder(mapCanvasPoint(start), mapCanvasPoint(end));
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) paintPixel(x, y, e.currentColour);
}

struct Circle {
    int cx, cy, r;
};

// Centred on the press; the radius reaches the end point's column or its
// row, whichever lies farther from the centre.
Circle circleOf(ScreenPoint start, ScreenPoint end) {
    ScreenPoint c = mapCanvasPoint(start);
    ScreenPoint p = mapCanvasPoint(end);
    return {c.x, c.y, std::max(std::abs(p.x - c.x), std::abs(p.y - c.y))};
}

// Bresenham's circle: calls step(x, y) for each octant point from the top
// of the circle round to 45 degrees, the last once more when x meets y.
template <typename Step>
void walkCircle(int r, Step step) {
    int x = 0, y = r, d = 3 - 2 * r;
    while (x < y) {
        step(x, y);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    if (x == y) step(x, y);
}

void plotInDrawArea(int x, int y, uint8_t colour) {
    if (DRAW_AREA.contains(x, y)) paintPixel(x, y, colour);
}

void drawCircle(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    Circle k = circleOf(start, end);
    uint8_t c = e.currentColour;
    walkCircle(k.r, [&](int x, int y) {
        plotInDrawArea(k.cx + x, k.cy + y, c);
        plotInDrawArea(k.cx - x, k.cy + y, c);
        plotInDrawArea(k.cx + x, k.cy - y, c);
        plotInDrawArea(k.cx - x, k.cy - y, c);
        plotInDrawArea(k.cx + y, k.cy + x, c);
        plotInDrawArea(k.cx - y, k.cy + x, c);
        plotInDrawArea(k.cx + y, k.cy - x, c);
        plotInDrawArea(k.cx - y, k.cy - x, c);
    });
}

void drawSpan(int row, int left, int right, uint8_t colour) {
    if (row < DRAW_AREA.top || row > DRAW_AREA.bottom) return;
    left = std::max(left, DRAW_AREA.left);
    right = std::min(right, FILLED_CIRCLE_RIGHT);
    for (int x = left; x <= right; ++x) paintPixel(x, row, colour);
}

void drawFilledCircle(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    Circle k = circleOf(start, end);
    uint8_t c = e.currentColour;
    walkCircle(k.r, [&](int x, int y) {
        drawSpan(k.cy - x, k.cx - y, k.cx + y, c);
        drawSpan(k.cy + x, k.cx - y, k.cx + y, c);
        drawSpan(k.cy - y, k.cx - x, k.cx + x, c);
        drawSpan(k.cy + y, k.cx - x, k.cx + x, c);
    });
}

// ---------------------------------------------------------------- fill

struct Span {
    int left, right;
};

// From a pixel of the row: left over pixels of the target colour while
// they lie right of x 240, then from there right while they lie left of
// x 301; the span so found is painted.
Span paintSpanFrom(int x, int row, uint8_t target, uint8_t colour) {
    int left = x;
    while (left - 1 >= DRAW_AREA.left && getPixel(left - 1, row) == target) --left;
    int right = left;
    while (right + 1 <= DRAW_AREA.right && getPixel(right + 1, row) == target) ++right;
    for (int i = left; i <= right; ++i) paintPixel(i, row, colour);
    return {left, right};
}

// The first pixel of the target colour in the row between the span's
// ends, or -1.
int firstOfColour(const Span& s, int row, uint8_t target) {
    for (int x = s.left; x <= s.right; ++x)
        if (getPixel(x, row) == target) return x;
    return -1;
}

}  // namespace

// Each row is painted as one span, the first the search meets, so an area
// that a row crosses twice is filled on one side only. Upward from the
// pressed row first, then downward from below it, the search in each row
// bounded by the span painted in the row before. Going down, only the
// target colour continues the fill: a pixel of the fill's own colour may
// be part of the outline around the area, and following it would run out
// of the area.
void fillArea(IconEditorState& e, ScreenPoint at, ScreenPoint) {
    ScreenPoint p = mapCanvasPoint(at);
    uint8_t target = getPixel(p.x, p.y);
    uint8_t colour = e.currentColour;
    if (target == colour) return;
    Span pressed = paintSpanFrom(p.x, p.y, target, colour);
    Span span = pressed;
    for (int row = p.y - 1; row >= DRAW_AREA.top; --row) {
        int x = firstOfColour(span, row, target);
        if (x < 0) break;
        span = paintSpanFrom(x, row, target, colour);
    }
    span = pressed;
    for (int row = p.y + 1; row <= DRAW_AREA.bottom; ++row) {
        int x = firstOfColour(span, row, target);
        if (x < 0) break;
        span = paintSpanFrom(x, row, target, colour);
    }
}

namespace {

// ---------------------------------------------------------------- following the mouse

struct ToolRow;
using ToolRunner = void (*)(IconEditorState& e, const ToolRow& tool, ScreenPoint press);

struct ToolRow {
    const char* name;
    ToolRunner run;
    Shape shape;     // what the tool does at a point, or the trial shape of a rubber band
    Shape finish;    // a rubber band's work at the release
};

// Dots and the erasers act at every position the polling sees; a fast
// movement leaves gaps, and nothing joins them.
void runTracing(IconEditorState& e, const ToolRow& tool, ScreenPoint press) {
    confinePointer();
    ScreenPoint last = press;
    for (bool first = true;; first = false) {
        if (!first) {
            bool held = false;
            ScreenPoint now = pollPointer(&held);
            if (!held) break;
            if (now == last) continue;
            last = now;
        }
        showCoordinates(e, last);
        mouseHide();
        tool.shape(e, last, last);
        refreshCanvas();
        mouseShow();
    }
    releasePointer();
}

// The trial shape is drawn over the picture as it was at the press and
// taken away again before the next, so the document holds at most one.
void runRubberBand(IconEditorState& e, const ToolRow& tool, ScreenPoint press) {
    saveDragBackup(e);
    confinePointer();
    ScreenPoint end = press;
    for (bool first = true;; first = false) {
        bool held = false;
        ScreenPoint now = pollPointer(&held);
        if (!held) {
            restoreDragBackup(e);
            mouseHide();
            tool.finish(e, press, now);
            refreshCanvas();
            mouseShow();
            break;
        }
        if (!first && now == end) continue;
        end = now;
        showCoordinates(e, end);
        showTrialShape(e, press, end);
    }
    releasePointer();
}

// Fill and pick colour act once, at the press, with the pointer free.
void runAtPress(IconEditorState& e, const ToolRow& tool, ScreenPoint press) {
    mouseHide();
    tool.shape(e, press, press);
    refreshCanvas();
    mouseShow();
}

// The tick count's low 16 bits, as the pause reads them.
uint16_t ticksNow() { return uint16_t(clockReadTicks().ticks); }

// The pause between two steps of the spray: the length of shortPause, the
// pointer asked for on every pass, so that to the machine the spray is a
// program watching its input and not one that only waits for the clock.
// The position read here is not used; the step after the pause reads it.
void sprayPause() {
    constexpr uint16_t SHORT_PAUSE_TICKS = 4;
    uint16_t start = ticksNow();
    while (uint16_t(ticksNow() - start) < SHORT_PAUSE_TICKS) mouseGetStatus();
}

void runSpray(IconEditorState& e, const ToolRow&, ScreenPoint press) {
    confinePointer();
    ScreenPoint at = press;
    for (int step = 1;; step = step == SPRAY_STEPS ? 1 : step + 1) {
        showCoordinates(e, at);
        ScreenPoint p = mapCanvasPoint(at);
        int cx = std::clamp(p.x, SPRAY_CENTRES.left, SPRAY_CENTRES.right);
        int cy = std::clamp(p.y, SPRAY_CENTRES.top, SPRAY_CENTRES.bottom);
        mouseHide();
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 5; ++column)
                if (SPRAY_PATTERN[row][column] == step) paintPixel(cx + column - 2, cy + row - 2, e.currentColour);
        refreshCanvas();
        mouseShow();
        sprayPause();
        bool held = false;
        at = pollPointer(&held);
        if (!held) break;
    }
    releasePointer();
}

void runPasteTool(IconEditorState& e, const ToolRow&, ScreenPoint press) { runPaste(e, press); }
void runTextTool(IconEditorState& e, const ToolRow&, ScreenPoint press) { runText(e, press); }
void pickColour(IconEditorState& e, ScreenPoint press, ScreenPoint) { pickColourAt(e, press); }

// By tool number, the value of currentTool.
constexpr ToolRow TOOLS[] = {
    // name              run             shape               finish
    {"dots",            runTracing,    paintDot,           nullptr},           // 0 "d"
    {"line",            runRubberBand, drawLine,           drawLine},          // 1 "l"
    {"eraser",          runTracing,    erasePixel,         nullptr},           // 2 "e"
    {"colour eraser",   runTracing,    eraseCurrentColour, nullptr},           // 3 "E"
    {"box",             runRubberBand, drawBox,            drawBox},           // 4 "b"
    {"filled box",      runRubberBand, drawFilledBox,      drawFilledBox},     // 5 "B"
    {"circle",          runRubberBand, drawCircle,         drawCircle},        // 6 "c"
    {"filled circle",   runRubberBand, drawFilledCircle,   drawFilledCircle},  // 7 "C"
    {"fill",            runAtPress,    fillArea,           nullptr},           // 8 "f"
    {"spray",           runSpray,      nullptr,            nullptr},           // 9 "a"
    {"copy",            runRubberBand, copyFrameTrial,     copyToClipboard},   // 10 "y"
    {"paste",           runPasteTool,  nullptr,            nullptr},           // 11 "p"
    {"pick colour",     runAtPress,    pickColour,         nullptr},           // 12 "g"
    {"text",            runTextTool,   nullptr,            nullptr},           // 13 "t"
};
static_assert(std::size(TOOLS) == kToolCount);

}  // namespace

void paintPixel(int x, int y, uint8_t colour) {
    if (EDIT_AREA.contains(x, y)) putPixel(x, y, colour);
}

void confinePointer() {
    mouseSetHorizontalRange(CONFINE_LEFT, CONFINE_RIGHT);
    mouseSetVerticalRange(DRAWING_PART.top, DRAWING_PART.bottom);
}

void releasePointer() {
    mouseSetHorizontalRange(0, DRIVER_RIGHT);
    mouseSetVerticalRange(0, DRIVER_BOTTOM);
}

ScreenPoint pollPointer(bool* held) {
    MouseStatus s = mouseGetStatus();
    *held = s.buttons & 1;
    return {s.x / 2, s.y};
}

void showTrialShape(IconEditorState& e, ScreenPoint start, ScreenPoint end) {
    restoreDragBackup(e);
    mouseHide();
    TOOLS[e.currentTool].shape(e, start, end);
    refreshCanvas();
    mouseShow();
}

void runTool(IconEditorState& e, ScreenPoint press) {
    if (e.currentTool >= kToolCount) return;
    const ToolRow& tool = TOOLS[e.currentTool];
    tool.run(e, tool, press);
}
