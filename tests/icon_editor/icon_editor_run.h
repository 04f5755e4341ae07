// What the icon editor's tests share: the menu started headless on a
// temporary drive with the editor opened by F2, driven by script lines as
// a user presses keys and drags the mouse ("key d", "move 150 80", "press
// left", "release left", "wait 4t"), and readers of the screen memory:
// single pixels, the document in PREVIEW, the highlight frames of the tool
// grid and the palette, and the coordinate fields. Built on
// tests/menu_run.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/editor_pointer.h"
#include "assets/graphics_font.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "host/script.h"
#include "icon_editor/icon_editor.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

// Positions in failure messages as (x, y).
inline void PrintTo(const ScreenPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace icon_editor_test {

constexpr uint8_t BLANK = 25;
constexpr uint8_t FRAME_OFF = 21;
constexpr uint8_t FRAME_ON = 38;

// Where the tools' frames start, by tool number, and the CLR and UNDO
// buttons' centres.
constexpr ScreenPoint TOOL_FRAMES[kToolCount] = {
    {10, 37}, {26, 37}, {42, 37}, {58, 37}, {10, 49}, {26, 49}, {42, 49},
    {58, 49}, {10, 61}, {26, 61}, {42, 61}, {58, 61}, {42, 73}, {58, 73},
};
constexpr ScreenPoint UNDO_BUTTON{18, 79};
constexpr ScreenPoint CLR_BUTTON{34, 79};
constexpr ScreenPoint TEXT_BUTTON{66, 79};

// The canvas position whose 2 x 2 block shows PREVIEW pixel (x, y).
constexpr ScreenPoint canvasOf(int x, int y) { return {CANVAS.left + 2 * (x - EDIT_AREA.left), CANVAS.top + 2 * (y - EDIT_AREA.top)}; }

// The palette cell of a colour, a pixel inside it.
constexpr ScreenPoint paletteCell(int colour) { return {88 + 7 * (colour % 32) + 2, 134 + 7 * (colour / 32) + 2}; }

inline std::string at(ScreenPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// Press at the first point, move through the others, release at the last.
inline std::string drag(const std::vector<ScreenPoint>& path) {
    std::string s = "move " + at(path.front()) + "\npress left\n";
    for (std::size_t i = 1; i < path.size(); ++i) s += "move " + at(path[i]) + "\n";
    return s + "release left\n";
}

inline std::string click(ScreenPoint p) { return "click left " + at(p) + "\n"; }
inline std::string rightClick(ScreenPoint p) { return "click right " + at(p) + "\n"; }

// The menu on an empty drive, the editor opened with F2.
struct IconEditorRun : menu_test::OwnDrive, menu_test::MenuRun {
    IconEditorRun() : MenuRun(prepared(dir)) { enterIconEditor(); }

    static MachineSettings prepared(const TempDir& dir) {
        menu_test::writeMenu(dir);
        return headlessSettings(dir);
    }

    // Runs script lines against the session, as a user would press them.
    void run(const std::string& lines) {
        std::istringstream in(lines);
        ParsedScript script = parseScript(in);
        ASSERT_TRUE(script.ok()) << script.error;
        std::string error;
        ASSERT_TRUE(runScript(session, script, &error)) << error;
    }

    const IconEditorKept& kept() { return record().iconEditor; }

    uint8_t pixel(int x, int y) { return m().read8(linearAddress(kVgaSegment, uint16_t(y * 320 + x))); }
    uint8_t pixel(ScreenPoint p) { return pixel(p.x, p.y); }
    std::vector<uint8_t> screen() {
        const uint8_t* p = m().at(kVgaSegment, 0);
        return {p, p + 64000};
    }
    std::vector<uint8_t> region(const ScreenRect& r) {
        std::vector<uint8_t> v;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) v.push_back(pixel(x, y));
        return v;
    }
    bool allOf(const ScreenRect& r, uint8_t colour) {
        for (uint8_t v : region(r))
            if (v != colour) return false;
        return true;
    }

    bool inEditor() {
        return !session.ended() && m().video.mode == 0x13 && m().mouse.shape == EDITOR_POINTER &&
               m().mouse.hotX == kEditorPointerHotX && m().mouse.hotY == kEditorPointerHotY;
    }
    bool inMenu() { return !session.ended() && m().video.mode == 0x13 && m().mouse.shape != EDITOR_POINTER; }

    // Every pixel of CANVAS is the EDIT_AREA pixel it enlarges.
    bool canvasShowsEditArea() {
        for (int y = CANVAS.top; y <= CANVAS.bottom; ++y)
            for (int x = CANVAS.left; x <= CANVAS.right; ++x)
                if (pixel(x, y) != pixel(EDIT_AREA.left + (x - CANVAS.left) / 2, EDIT_AREA.top + (y - CANVAS.top) / 2))
                    return false;
        return true;
    }

    // The PREVIEW pixels that differ from the blank icon, as (x, y).
    std::vector<ScreenPoint> changedInPreview() {
        std::vector<ScreenPoint> changed;
        for (int y = PREVIEW.top; y <= PREVIEW.bottom; ++y)
            for (int x = PREVIEW.left; x <= PREVIEW.right; ++x)
                if (pixel(x, y) != DEFAULT_ICON[(y - PREVIEW.top) * kIconWidth + (x - PREVIEW.left)])
                    changed.push_back({x, y});
        return changed;
    }

    // A 17 x 13 outline at a tool's origin, or an 8 x 8 one in the palette,
    // all in one colour.
    bool outlineIs(ScreenPoint o, int width, int height, uint8_t colour) {
        for (int x = o.x; x < o.x + width; ++x)
            if (pixel(x, o.y) != colour || pixel(x, o.y + height - 1) != colour) return false;
        for (int y = o.y; y < o.y + height; ++y)
            if (pixel(o.x, y) != colour || pixel(o.x + width - 1, y) != colour) return false;
        return true;
    }
    bool toolFramed(int tool) { return outlineIs(TOOL_FRAMES[tool], 17, 13, FRAME_ON); }
    // The one tool whose frame is lit, or -1 when none or more than one is.
    int framedTool() {
        int found = -1;
        for (int t = 0; t < kToolCount; ++t) {
            if (!toolFramed(t)) continue;
            if (found >= 0) return -1;
            found = t;
        }
        return found;
    }
    bool colourFramed(int colour) { return outlineIs({87 + 7 * (colour % 32), 133 + 7 * (colour / 32)}, 8, 8, FRAME_ON); }
    int framedColour() {
        int found = -1;
        for (int c = 0; c < 256; ++c) {
            if (!colourFramed(c)) continue;
            if (found >= 0) return -1;
            found = c;
        }
        return found;
    }

    // Whether the glyph's set bits, and only they, are `colour` over
    // `background` in its cell at (x, y).
    bool glyphAt(char c, int size, int x, int y, uint8_t colour, uint8_t background) {
        const FontSize& f = GRAPHICS_FONT[size];
        const uint8_t* g = f.glyphs + (uint8_t(c) - FONT_FIRST_CODE) * f.bytesPerGlyph;
        for (int row = 0; row < f.height; ++row)
            for (int column = 0; column < f.width; ++column)
                if (pixel(x + column, y + row) != ((g[row] & (0x80 >> column)) ? colour : background)) return false;
        return true;
    }
    // The two digits of a coordinate field: x from 245, y from 277.
    bool fieldShows(int left, const char* digits) {
        return glyphAt(digits[0], 2, left, 42, 4, BLANK) && glyphAt(digits[1], 2, left + 6, 42, 4, BLANK);
    }
};

}  // namespace icon_editor_test
