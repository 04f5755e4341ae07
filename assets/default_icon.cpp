// DEFAULT_ICON: the blank raised button. A face of colour 25, a light edge
// (28) along the top and the left, a dark edge (21) along the bottom and the
// right; the top-right and bottom-left corners stay face-coloured.
#include "data/icon_image.h"

namespace {

constexpr uint8_t FACE = 25;
constexpr uint8_t LIGHT_EDGE = 28;
constexpr uint8_t DARK_EDGE = 21;

constexpr IconImage makeDefaultIcon() {
    IconImage icon{};
    for (int y = 0; y < kIconHeight; ++y) {
        for (int x = 0; x < kIconWidth; ++x) {
            uint8_t c = FACE;
            bool corner = (x == kIconWidth - 1 && y == 0) || (x == 0 && y == kIconHeight - 1);
            if (corner) c = FACE;
            else if (y == 0 || x == 0) c = LIGHT_EDGE;
            else if (y == kIconHeight - 1 || x == kIconWidth - 1) c = DARK_EDGE;
            icon[y * kIconWidth + x] = c;
        }
    }
    return icon;
}

}  // namespace

constexpr IconImage DEFAULT_ICON_PICTURE = makeDefaultIcon();
const IconImage DEFAULT_ICON = DEFAULT_ICON_PICTURE;
