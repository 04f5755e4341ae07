// The window's geometry without the toolkit: the picture's place in the
// window and which cells text is shown in, window pixels in driver
// coordinates, and the window's first size and place on the desktop.
// Allocates nothing.
#include <algorithm>
#include <cstdint>

#include "host/screenshot.h"
#include "host/sdl_frontend.h"

namespace {

constexpr int kDriverWidth = 640;   // mouse driver x runs 0..639 in every mode
constexpr int kDriverHeight = 200;

constexpr int kAspectHeight = 240;  // 320 across at 4:3
// The first window's shape in its smallest whole steps: the graphics'
// 16:10 with square pixels, 4:3 with aspect.
constexpr int kShapeWidth = 16, kShapeHeight = 10;
constexpr int kAspectShapeWidth = 4, kAspectShapeHeight = 3;
// The share of the usable area the first window takes at most, each way:
// room left around it to see that it is a window and to move it.
constexpr int kDesktopSharePercent = 90;

}  // namespace

WindowSize firstWindowSize(const DesktopRect& usable, const DesktopRect& screen, int scale, bool aspect,
                           const WindowBorders& borders) {
    int width = 0, height = 0;
    if (scale > 0) {
        width = kGraphicsWidth * scale;
        height = (aspect ? kAspectHeight : kGraphicsHeight) * scale;
    } else {
        int stepWidth = aspect ? kAspectShapeWidth : kShapeWidth;
        int stepHeight = aspect ? kAspectShapeHeight : kShapeHeight;
        int roomAcross = usable.width * kDesktopSharePercent / 100 - borders.left - borders.right;
        int roomDown = usable.height * kDesktopSharePercent / 100 - borders.top - borders.bottom;
        int steps = std::max(1, std::min(roomAcross / stepWidth, roomDown / stepHeight));
        width = stepWidth * steps;
        height = stepHeight * steps;
    }
    // On a screen smaller than that, the largest of its shape that fits.
    if (screen.width > 0 && screen.height > 0 && (width > screen.width || height > screen.height)) {
        if (int64_t(width) * screen.height > int64_t(height) * screen.width) {
            height = int(int64_t(height) * screen.width / width);
            width = screen.width;
        } else {
            width = int(int64_t(width) * screen.height / height);
            height = screen.height;
        }
    }
    return {std::max(width, 1), std::max(height, 1)};
}

DesktopRect centreWindow(const DesktopRect& usable, WindowSize size, const WindowBorders& borders) {
    // The frame centred, then inside the area: the far edge first, so a
    // window too large for it keeps its top left corner in view.
    auto along = [](int areaAt, int areaSize, int size, int before, int after) {
        int frame = size + before + after;
        int at = areaAt + (areaSize - frame) / 2;
        at = std::min(at, areaAt + areaSize - frame);
        return std::max(at, areaAt) + before;
    };
    return {along(usable.x, usable.width, size.width, borders.left, borders.right),
            along(usable.y, usable.height, size.height, borders.top, borders.bottom), size.width, size.height};
}

PictureRect pictureRect(int windowWidth, int windowHeight, WindowScaling scaling, bool aspect, int frameWidth,
                        int frameHeight) {
    int areaWidth = std::max(frameWidth, 1);
    int areaHeight = std::max(aspect ? areaWidth * 3 / 4 : frameHeight, 1);
    int width = 0, height = 0;
    int whole = std::min(windowWidth / areaWidth, windowHeight / areaHeight);
    // Whole multiples keep every pixel the same size; at 4:3 the lines are
    // resampled anyway, so the area fills the window as far as its shape
    // allows.
    if (scaling == WindowScaling::integer && !aspect && whole >= 1) {
        width = areaWidth * whole;
        height = areaHeight * whole;
    } else if (int64_t(windowWidth) * areaHeight <= int64_t(windowHeight) * areaWidth) {
        width = windowWidth;
        height = int(int64_t(windowWidth) * areaHeight / areaWidth);
    } else {
        height = windowHeight;
        width = int(int64_t(windowHeight) * areaWidth / areaHeight);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

bool showsEightDotText(int windowWidth, int windowHeight, WindowScaling scaling, bool aspect) {
    PictureRect nine = pictureRect(windowWidth, windowHeight, scaling, aspect, kTextFrameWidth, kTextFrameHeight);
    PictureRect eight = pictureRect(windowWidth, windowHeight, scaling, aspect, kNarrowTextWidth, kTextFrameHeight);
    return int64_t(eight.width) * eight.height > int64_t(nine.width) * nine.height;
}

DriverPoint windowToDriver(int windowX, int windowY, const PictureRect& picture) {
    int x = (windowX - picture.x) * kDriverWidth / std::max(picture.width, 1);
    int y = (windowY - picture.y) * kDriverHeight / std::max(picture.height, 1);
    return {std::clamp(x, 0, kDriverWidth - 1), std::clamp(y, 0, kDriverHeight - 1)};
}

