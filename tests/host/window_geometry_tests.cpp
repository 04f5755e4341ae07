// The window's geometry without a window: its first size on displays of
// every size, where sharp and integer scaling put each mode's picture,
// which cells text is shown in, and window pixels mapped to the driver's
// coordinates across the pictures sharp scaling gives.
#include <gtest/gtest.h>

#include "host/screenshot.h"
#include "host/sdl_frontend.h"

namespace {

struct FirstWindowCase {
    const char* what;
    DesktopRect screen, usable;
    int scale;
    bool aspect;
    int width, height;
};

// The default frame: a 40-pixel title bar and 8-pixel borders.
constexpr WindowBorders FRAME{};

}  // namespace

// The largest 16:10 (4:3) window whose frame takes at most 90 % of the
// usable area each way, whatever the display; --scale still gives 320 x
// 200 times the scale, and nothing is larger than the screen.
TEST(window_geometry, firstWindowIsTheLargestOfItsShapeWithinNinetyPercent) {
    const FirstWindowCase cases[] = {
        {"1920 x 1080", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0, false, 1472, 920},
        {"1920 x 1080 at 4:3", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0, true, 1232, 924},
        {"1280 x 1024", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0, false, 1136, 710},
        {"1280 x 1024 at 4:3", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0, true, 1136, 852},
        {"1366 x 768", {0, 0, 1366, 768}, {0, 0, 1366, 768}, 0, false, 1024, 640},
        {"1366 x 768 at 4:3", {0, 0, 1366, 768}, {0, 0, 1366, 768}, 0, true, 856, 642},
        {"3840 x 2160", {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 0, false, 3024, 1890},
        {"3840 x 2160 at 4:3", {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 0, true, 2528, 1896},
        {"800 x 600", {0, 0, 800, 600}, {0, 0, 800, 600}, 0, false, 704, 440},
        {"800 x 600 at 4:3", {0, 0, 800, 600}, {0, 0, 800, 600}, 0, true, 656, 492},
        // A panel takes part of the screen: the share is of what is left.
        {"1920 x 1080 below a 100-pixel panel", {0, 0, 1920, 1080}, {0, 100, 1920, 980}, 0, false, 1328, 830},
        {"--scale 3", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 3, false, 960, 600},
        {"--scale 2 at 4:3", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 2, true, 640, 480},
        {"--scale 8, larger than the screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 8, false, 1728, 1080},
    };
    for (const FirstWindowCase& c : cases) {
        WindowSize r = firstWindowSize(c.usable, c.screen, c.scale, c.aspect, FRAME);
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
        if (c.scale == 0) {
            // The shape is exact, and the frame fits in 90 % each way.
            EXPECT_EQ(r.width * (c.aspect ? 3 : 10), r.height * (c.aspect ? 4 : 16)) << c.what;
            EXPECT_LE((r.width + FRAME.left + FRAME.right) * 10, c.usable.width * 9) << c.what;
            EXPECT_LE((r.height + FRAME.top + FRAME.bottom) * 10, c.usable.height * 9) << c.what;
        }
    }
}

// Sharp scaling fills the window at the picture's shape, whole multiple or
// not; integer scaling keeps to whole multiples where it can. Frames are
// the graphics' 320 x 200, the 9-dot text's 720 x 400 and the 8-dot
// text's 640 x 400.
TEST(window_geometry, sharpScalingFillsTheWindowIntegerKeepsWholeMultiples) {
    struct PictureCase {
        const char* what;
        WindowScaling scaling;
        bool aspect;
        int windowWidth, windowHeight, frameWidth, frameHeight;
        PictureRect picture;
    };
    constexpr WindowScaling SHARP = WindowScaling::sharp, INTEGER = WindowScaling::integer;
    const PictureCase cases[] = {
        {"sharp graphics in 1280 x 800", SHARP, false, 1280, 800, 320, 200, {0, 0, 1280, 800}},
        {"sharp graphics in 1000 x 700", SHARP, false, 1000, 700, 320, 200, {0, 37, 1000, 625}},
        {"sharp 8-dot text in 1000 x 700", SHARP, false, 1000, 700, 640, 400, {0, 37, 1000, 625}},
        {"sharp 9-dot text in 1000 x 700", SHARP, false, 1000, 700, 720, 400, {0, 72, 1000, 555}},
        {"sharp graphics in a wide window", SHARP, false, 1500, 800, 320, 200, {110, 0, 1280, 800}},
        {"sharp graphics at 4:3 in 1000 x 700", SHARP, true, 1000, 700, 320, 200, {33, 0, 933, 700}},
        {"sharp text at 4:3 in 1280 x 800", SHARP, true, 1280, 800, 720, 400, {107, 0, 1066, 800}},
        {"sharp graphics shrunk", SHARP, false, 300, 300, 320, 200, {0, 56, 300, 187}},
        {"integer graphics in 1000 x 700", INTEGER, false, 1000, 700, 320, 200, {20, 50, 960, 600}},
        {"integer 9-dot text in 1280 x 800", INTEGER, false, 1280, 800, 720, 400, {280, 200, 720, 400}},
        {"integer 8-dot text in 1280 x 800", INTEGER, false, 1280, 800, 640, 400, {0, 0, 1280, 800}},
        {"integer at 4:3 fills as far as its shape allows", INTEGER, true, 1000, 700, 320, 200, {33, 0, 933, 700}},
        {"integer graphics shrunk", INTEGER, false, 300, 300, 320, 200, {0, 56, 300, 187}},
    };
    for (const PictureCase& c : cases) {
        PictureRect r = pictureRect(c.windowWidth, c.windowHeight, c.scaling, c.aspect, c.frameWidth, c.frameHeight);
        EXPECT_EQ(r.x, c.picture.x) << c.what;
        EXPECT_EQ(r.y, c.picture.y) << c.what;
        EXPECT_EQ(r.width, c.picture.width) << c.what;
        EXPECT_EQ(r.height, c.picture.height) << c.what;
    }
}

// Text is shown in 8-dot cells where they fill more of the window: in a
// 16:10 window always with sharp scaling, and with integer scaling where
// their whole scale is larger (1280 x 800: twice 640 x 400 against once
// 720 x 400); 9-dot cells where they fill as much or more, and at 4:3,
// where both fill the same shape.
TEST(window_geometry, textIsShownInTheCellsThatFillMoreOfTheWindow) {
    struct CellCase {
        const char* what;
        WindowScaling scaling;
        bool aspect;
        int windowWidth, windowHeight;
        bool eightDot;
    };
    constexpr WindowScaling SHARP = WindowScaling::sharp, INTEGER = WindowScaling::integer;
    const CellCase cases[] = {
        {"sharp, 1280 x 800", SHARP, false, 1280, 800, true},
        {"sharp, 1000 x 700", SHARP, false, 1000, 700, true},
        {"sharp, 1800 x 800: 9-dot fill it", SHARP, false, 1800, 800, false},
        {"sharp at 4:3", SHARP, true, 1280, 800, false},
        {"integer, 1280 x 800", INTEGER, false, 1280, 800, true},
        {"integer, 640 x 400", INTEGER, false, 640, 400, true},
        {"integer, 720 x 400", INTEGER, false, 720, 400, false},
        {"integer, 1440 x 800: both twice, 9-dot wider", INTEGER, false, 1440, 800, false},
        {"integer, 1920 x 1200: 3 x 8-dot against 2 x 9-dot", INTEGER, false, 1920, 1200, true},
        {"integer at 4:3", INTEGER, true, 1280, 800, false},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(showsEightDotText(c.windowWidth, c.windowHeight, c.scaling, c.aspect), c.eightDot) << c.what;
}

// Across a picture that is not a whole multiple the pointer still reaches
// every driver coordinate from edge to edge, and the borders clamp.
TEST(window_geometry, sharpPicturesMapWindowPixelsOntoTheDriverRange) {
    struct MapCase {
        const char* what;
        bool aspect;
        int windowWidth, windowHeight, frameWidth, frameHeight;
        int windowX, windowY;
        int driverX, driverY;
    };
    const MapCase cases[] = {
        {"1000 x 700, the picture's top left", false, 1000, 700, 320, 200, 0, 37, 0, 0},
        {"1000 x 700, the picture's bottom right", false, 1000, 700, 320, 200, 999, 661, 639, 199},
        {"1000 x 700, centre", false, 1000, 700, 320, 200, 500, 349, 320, 99},
        {"1000 x 700, the border above", false, 1000, 700, 320, 200, 500, 5, 320, 0},
        {"1000 x 700, the border below", false, 1000, 700, 320, 200, 500, 695, 320, 199},
        {"8-dot text in 1000 x 700, last cell", false, 1000, 700, 640, 400, 990, 650, 633, 196},
        {"4:3 in 1000 x 700, left border", true, 1000, 700, 320, 200, 10, 350, 0, 100},
        {"4:3 in 1000 x 700, the picture's right edge", true, 1000, 700, 320, 200, 965, 0, 639, 0},
    };
    for (const MapCase& c : cases) {
        PictureRect r =
            pictureRect(c.windowWidth, c.windowHeight, WindowScaling::sharp, c.aspect, c.frameWidth, c.frameHeight);
        DriverPoint p = windowToDriver(c.windowX, c.windowY, r);
        EXPECT_EQ(p.x, c.driverX) << c.what;
        EXPECT_EQ(p.y, c.driverY) << c.what;
    }
}
