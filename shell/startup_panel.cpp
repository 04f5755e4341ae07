// The start-up panel: a raised panel with the banner, drawn once while the
// first enterMenu loads the pages.
#include <cstring>
#include <string_view>

#include "display/graphics_text.h"
#include "shell/menu.h"

namespace {

struct Fill {
    ScreenRect rect;
    uint8_t colour;
};

// Three rectangles, in this order, leave a raised panel: the face with a
// light edge along the top and left and a dark edge along the bottom and right.
constexpr Fill PANEL_FILLS[] = {
    {{49, 63, 270, 128}, panelColour::light},
    {{50, 64, 270, 128}, panelColour::dark},
    {{50, 64, 269, 127}, panelColour::face},
};

struct BannerLine {
    std::string_view text;
    uint8_t size;
    uint8_t colour;
    int x, y;
};

constexpr BannerLine BANNER[] = {
    {"Z.B.MENU VERSION 1.4", 3, 1, 100, 70},
    {"A GRAPHICAL LAUNCHER FOR YOUR PROGRAMS, FOUR PAGES OF", 0, 0, 55, 82},
    {"ICONS TO CLICK", 0, 8, 55, 100},
    {"LEFT BUTTON: START A PROGRAM. RIGHT BUTTON: PAGE.", 0, 8, 55, 106},
    {"F1: EDIT THE MENU ITEMS.", 0, 8, 55, 112},
    {"F2: PAINT ICONS.   ESCAPE: BACK TO DOS.", 0, 8, 55, 118},
};
static_assert(BANNER[1].text.size() == 53 && BANNER[2].text.size() == 14 && BANNER[3].text.size() == 49 &&
              BANNER[4].text.size() == 24 && BANNER[5].text.size() == 39);

}  // namespace

void drawStartupPanel() {
    // The pointer is not shown yet, so the fills go straight to video memory.
    for (const Fill& f : PANEL_FILLS) fillRect(f.rect, f.colour);
    for (const BannerLine& line : BANNER)
        drawText(reinterpret_cast<const uint8_t*>(line.text.data()), uint8_t(line.text.size()), line.size, line.x,
                 line.y, line.colour);
}
