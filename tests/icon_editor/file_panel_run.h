// What the tests of the icon editor's file panel share: the editor run of
// icon_editor_run.h, files put on its drive from the host, and readers of
// what the panel shows: the text of the list box and the message box read
// back glyph by glyph, the stored bitmaps at their places, the icon in
// PREVIEW.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assets/editor_backdrop.h"
#include "assets/message_bitmaps.h"
#include "host/headless_driver.h"
#include "icon_editor/file_dialogs.h"
#include "tests/icon_editor/icon_editor_run.h"

namespace icon_editor_test {

constexpr ScreenPoint LOAD_AT{20, 180};
constexpr ScreenPoint SAVE_AT{60, 180};
constexpr ScreenPoint UP_AT{71, 137};
constexpr ScreenPoint DOWN_AT{71, 161};
// A press on list row k (0..5).
constexpr ScreenPoint rowAt(int k) { return {30, 130 + 8 * k}; }
// In the panel but on nothing: the dialog stays open.
constexpr ScreenPoint PANEL_GAP{8, 125};

// An icon whose every pixel differs from its neighbours' rows: value
// (seed + 3x + 7y) mod 256, never 0 so that its top-left pixel is not black.
inline IconImage patternIcon(int seed) {
    IconImage icon;
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) {
            int v = (seed + 3 * x + 7 * y) % 256;
            icon[y * kIconWidth + x] = uint8_t(v == 0 ? 1 : v);
        }
    return icon;
}

inline std::vector<uint8_t> bytesOf(const IconImage& icon) { return {icon.begin(), icon.end()}; }

struct FilePanelRun : IconEditorRun {
    std::string path(const std::string& name) { return dir.file(name); }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { writeHostFile(path(name), bytes); }
    bool exists(const std::string& name) { return std::filesystem::exists(path(name)); }
    std::vector<uint8_t> bytes(const std::string& name) { return readHostFile(path(name)); }
    // The names in the drive's folder.
    std::set<std::string> folder() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
        return names;
    }

    void press(ScreenPoint p) { ASSERT_TRUE(user.click(kLeftButton, p.x, p.y)); }
    void key(std::string_view name) { ASSERT_TRUE(user.key(name)); }
    void type(std::string_view text) { ASSERT_TRUE(user.type(text)); }
    // A press that the disk-error box takes: it waits for the button held down.
    void holdAndRelease(ScreenPoint p) {
        ASSERT_TRUE(user.move(p.x, p.y));
        ASSERT_TRUE(user.press(kLeftButton));
        ASSERT_TRUE(user.release(kLeftButton));
    }

    IconImage preview() {
        IconImage icon;
        for (int y = 0; y < kIconHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x) icon[y * kIconWidth + x] = pixel(PREVIEW.left + x, PREVIEW.top + y);
        return icon;
    }

    // Puts an icon on PREVIEW through Load, from a file that is the only
    // .ICN on the drive while it loads.
    void loadOnly(const IconImage& icon, const std::string& name = "SEED.ICN") {
        put(name, bytesOf(icon));
        key("L");
        press(rowAt(0));
        std::filesystem::remove(path(name));
    }

    // The size-2 character in the cell at (x, y) drawn in `colour`: the code
    // whose glyph's set pixels, and only they, are that colour; "?" when
    // none fits.
    char characterAt(int x, int y, uint8_t colour) {
        const FontSize& f = GRAPHICS_FONT[2];
        for (int code = FONT_FIRST_CODE; code <= FONT_LAST_CODE; ++code) {
            const uint8_t* g = f.glyphs + (code - FONT_FIRST_CODE) * f.bytesPerGlyph;
            bool fits = true;
            for (int row = 0; row < f.height && fits; ++row)
                for (int column = 0; column < f.width && fits; ++column)
                    fits = ((g[row] & (0x80 >> column)) != 0) == (pixel(x + column, y + row) == colour);
            if (fits) return char(code);
        }
        return '?';
    }
    // `count` characters of size 2 from (x, y), trailing spaces dropped.
    std::string textAt(int x, int y, int count, uint8_t colour) {
        std::string s;
        for (int i = 0; i < count; ++i) s.push_back(characterAt(x + 6 * i, y, colour));
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    std::string listRow(int k) { return textAt(12, 127 + 8 * k, 8, 0); }
    std::vector<std::string> listRows() {
        std::vector<std::string> rows;
        for (int k = 0; k < 6; ++k) rows.push_back(listRow(k));
        return rows;
    }
    std::string field() { return textAt(12, 127, 8, 0); }

    bool shows(BitmapPlace place, const uint8_t* bitmap) {
        const uint8_t* p = bitmapPixels(bitmap);
        for (int y = 0; y < bitmapHeight(bitmap); ++y)
            for (int x = 0; x < bitmapWidth(bitmap); ++x)
                if (pixel(place.x + x, place.y + y) != *p++) return false;
        return true;
    }
    // Whether the screen shows the stored backdrop there.
    bool showsBackdrop(const ScreenRect& rect) {
        std::vector<uint8_t> backdrop(kBackdropPixels);
        unpackRunLength(EDITOR_BACKDROP.data(), EDITOR_BACKDROP.size(), backdrop.data(), backdrop.size());
        for (int y = rect.top; y <= rect.bottom; ++y)
            for (int x = rect.left; x <= rect.right; ++x)
                if (pixel(x, y) != backdrop[y * kScreenWidth + x]) return false;
        return true;
    }
    bool diskErrorShown() { return shows(MSG_DISK_ERROR_PLACE, MSG_DISK_ERROR); }
    bool fileExistsShown() { return shows(MSG_FILE_EXISTS_PLACE, MSG_FILE_EXISTS); }
    bool dialogClosed() {
        return allOf(MESSAGE_BOX, BLANK) && allOf(LIST_BOX, BLANK) && shows(UP_BUTTON_PLACE, BUTTON_BLANK) &&
               shows(DOWN_BUTTON_PLACE, BUTTON_BLANK);
    }
    uint32_t bells() { return m().console.bellCount; }
    uint32_t ticks() { return m().read32(linearAddress(kBiosDataSegment, bda::tickCount)); }
};

}  // namespace icon_editor_test
