// The window's geometry without the toolkit: the picture's place in the
// window, window pixels in driver coordinates, and the window's scale and
// place on the desktop. Allocates nothing.
#include <algorithm>

#include "host/sdl_frontend.h"

namespace {

constexpr int kDriverWidth = 640;   // mouse driver x runs 0..639 in every mode
constexpr int kDriverHeight = 200;

}  // namespace

int defaultWindowScale(const DesktopRect& usable, int frameWidth, int frameHeight, bool aspect,
                       const WindowBorders& borders) {
    int height = aspect ? frameWidth * 3 / 4 : frameHeight;
    int across = (usable.width - borders.left - borders.right) / std::max(frameWidth, 1);
    int down = (usable.height - borders.top - borders.bottom) / std::max(height, 1);
    return std::max(1, std::min(across, down));
}

DesktopRect placeWindow(const DesktopRect& usable, const DesktopRect& was, int width, int height,
                        const WindowBorders& borders) {
    // Centred on the old centre, then inside the area: the far edge first,
    // so a window too large for it keeps its top left corner in view.
    auto along = [](int wasAt, int wasSize, int size, int areaAt, int areaSize, int before, int after) {
        int at = wasAt + wasSize / 2 - size / 2;
        at = std::min(at, areaAt + areaSize - after - size);
        return std::max(at, areaAt + before);
    };
    return {along(was.x, was.width, width, usable.x, usable.width, borders.left, borders.right),
            along(was.y, was.height, height, usable.y, usable.height, borders.top, borders.bottom), width, height};
}

PictureRect pictureRect(int windowWidth, int windowHeight, bool aspect, int frameWidth, int frameHeight) {
    int areaWidth = std::max(frameWidth, 1);
    int areaHeight = std::max(aspect ? areaWidth * 3 / 4 : frameHeight, 1);
    int width = 0, height = 0;
    int whole = std::min(windowWidth / areaWidth, windowHeight / areaHeight);
    // Square pixels keep to whole multiples, so every pixel is the same
    // size; at 4:3 the lines are resampled anyway, so the area fills the
    // window as far as its shape allows.
    if (!aspect && whole >= 1) {
        width = areaWidth * whole;
        height = areaHeight * whole;
    } else if (windowWidth * areaHeight <= windowHeight * areaWidth) {
        width = windowWidth;
        height = windowWidth * areaHeight / areaWidth;
    } else {
        height = windowHeight;
        width = windowHeight * areaWidth / areaHeight;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

DriverPoint windowToDriver(int windowX, int windowY, const PictureRect& picture) {
    int x = (windowX - picture.x) * kDriverWidth / std::max(picture.width, 1);
    int y = (windowY - picture.y) * kDriverHeight / std::max(picture.height, 1);
    return {std::clamp(x, 0, kDriverWidth - 1), std::clamp(y, 0, kDriverHeight - 1)};
}

