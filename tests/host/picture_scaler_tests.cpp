// The window's area resampling against a reference computed apart, in
// floating point, from the footprint of each window pixel on the frame;
// whole multiples copied exactly; a part resampled again the same as the
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "host/picture_scaler.h"

namespace {

// A frame of random colours: every neighbour differs, so a tap that comes
// from the wrong pixel shows.
Frame randomFrame(int width, int height, unsigned seed) {
    Frame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(std::size_t(width) * height * 3);
    std::mt19937 random(seed);
    for (uint8_t& v : f.rgb) v = uint8_t(random());
    return f;
}

// The length of [a0, a1) within [b0, b1).
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Output pixel (ox, oy) as the area average of the frame under it.
void reference(const Frame& f, int outWidth, int outHeight, int ox, int oy, double out[3]) {
    double sx = double(f.width) / outWidth, sy = double(f.height) / outHeight;
    double x0 = ox * sx, x1 = (ox + 1) * sx, y0 = oy * sy, y1 = (oy + 1) * sy;
    double sum[3] = {0, 0, 0}, area = 0;
    for (int y = int(y0); y < std::min(int(std::ceil(y1)), f.height); ++y)
        for (int x = int(x0); x < std::min(int(std::ceil(x1)), f.width); ++x) {
            double w = overlap(x0, x1, x, x + 1) * overlap(y0, y1, y, y + 1);
            for (int c = 0; c < 3; ++c) sum[c] += w * f.pixel(x, y)[c];
            area += w;
        }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / area;
}

// Where the scaler's output differs from the reference by more than its
// rounding; empty when nowhere.
std::string differences(const PictureScaler& s, const Frame& f) {
    const Frame& out = s.output();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            double want[3];
            reference(f, out.width, out.height, x, y, want);
            for (int c = 0; c < 3; ++c)
                if (std::abs(out.pixel(x, y)[c] - want[c]) > 0.51) {
                    std::ostringstream why;
                    why << "(" << x << ", " << y << ") channel " << c << ": " << int(out.pixel(x, y)[c])
                        << ", the area average is " << want[c];
                    return why.str();
                }
        }
    return "";
}

struct SizeCase {
    const char* what;
    int frameWidth, frameHeight, outWidth, outHeight;
};

const SizeCase SIZES[] = {
    {"graphics in 1000 x 625", 320, 200, 1000, 625},
    {"8-dot text in 1000 x 625", 640, 400, 1000, 625},
    {"9-dot text in 1000 x 555", 720, 400, 1000, 555},
    {"graphics at 4:3 in 933 x 700", 320, 200, 933, 700},
    {"graphics at a whole multiple across, not down", 320, 200, 1280, 960},
    {"9-dot text shrunk into 600 x 333", 720, 400, 600, 333},
    {"graphics shrunk to less than half", 320, 200, 150, 93},
};

}  // namespace

TEST(picture_scaler, everyWindowPixelIsTheAreaAverageOfTheFrameUnderIt) {
    for (const SizeCase& c : SIZES) {
        Frame f = randomFrame(c.frameWidth, c.frameHeight, 7);
        PictureScaler s;
        s.setSizes(c.frameWidth, c.frameHeight, c.outWidth, c.outHeight);
        FrameArea all = s.scale(f, {0, 0, f.width, f.height});
        EXPECT_EQ(all.x, 0) << c.what;
        EXPECT_EQ(all.y, 0) << c.what;
        EXPECT_EQ(all.width, c.outWidth) << c.what;
        EXPECT_EQ(all.height, c.outHeight) << c.what;
        EXPECT_EQ(differences(s, f), "") << c.what;
    }
}

// At a whole multiple every frame pixel becomes a block of exactly its
// colour, all blocks the same size.
TEST(picture_scaler, aWholeMultipleCopiesEveryPixelIntoAnEqualBlock) {
    Frame f = randomFrame(320, 200, 11);
    PictureScaler s;
    s.setSizes(320, 200, 1280, 800);
    s.scale(f, {0, 0, 320, 200});
    const Frame& out = s.output();
    int wrong = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (!std::equal(out.pixel(x, y), out.pixel(x, y) + 3, f.pixel(x / 4, y / 4))) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Above a whole multiple the pixels stay sharp: in each row a frame pixel
// shows unblended in runs of floor or ceil of the scale, never one
// narrower or wider, and only one blended pixel stands between two runs.
TEST(picture_scaler, pixelsStaySharpAndEvenAtAScaleThatIsNotWhole) {
    Frame f = randomFrame(320, 200, 13);
    PictureScaler s;
    s.setSizes(320, 200, 1000, 625);   // 3.125 each way
    s.scale(f, {0, 0, 320, 200});
    const Frame& out = s.output();
    // Rows that lie within one frame row each.
    for (int y : {0, 100, 311, 624}) {
        int fy = y * 200 / 625;
        ASSERT_EQ(((y + 1) * 200 - 1) / 625, fy) << "row " << y << " is a blended one";
        int run = 0, blended = 0, x = 0;
        for (int fx = 0; fx < 320; ++fx) {
            run = 0;
            for (; x < out.width && std::equal(out.pixel(x, y), out.pixel(x, y) + 3, f.pixel(fx, fy)); ++x) ++run;
            EXPECT_TRUE(run == 2 || run == 3) << "row " << y << ", frame pixel " << fx << ": a run of " << run;
            blended = 0;
            for (; x < out.width && fx + 1 < 320 &&
                   !std::equal(out.pixel(x, y), out.pixel(x, y) + 3, f.pixel(fx + 1, fy));
                 ++x)
                ++blended;
            EXPECT_LE(blended, 1) << "row " << y << ", after frame pixel " << fx;
        }
        EXPECT_EQ(x, out.width) << "row " << y;
    }
}

// A part of the frame changed and resampled alone leaves the output as
// resampling the whole changed frame does: the part reaches every window
// pixel it touches, and no other.
TEST(picture_scaler, aChangedPartResampledAloneGivesTheWholesPixels) {
    struct PartCase {
        const char* what;
        FrameArea part;
    };
    const PartCase parts[] = {
        {"one pixel inside", {100, 50, 1, 1}},
        {"a text cell's block", {72, 32, 9, 16}},
        {"the top left corner", {0, 0, 3, 2}},
        {"the bottom right corner", {317, 197, 3, 3}},
        {"a whole row", {0, 120, 320, 1}},
    };
    for (const SizeCase& c : SIZES) {
        for (const PartCase& p : parts) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.what);
            Frame before = randomFrame(c.frameWidth, c.frameHeight, 17);
            Frame after = before;
            std::mt19937 random(19);
            for (int y = p.part.y; y < p.part.y + p.part.height; ++y)
                for (int x = p.part.x; x < p.part.x + p.part.width; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        after.rgb[(std::size_t(y) * after.width + x) * 3 + ch] = uint8_t(random());
            PictureScaler partly, wholly;
            partly.setSizes(c.frameWidth, c.frameHeight, c.outWidth, c.outHeight);
            wholly.setSizes(c.frameWidth, c.frameHeight, c.outWidth, c.outHeight);
            partly.scale(before, {0, 0, before.width, before.height});
            FrameArea reached = partly.scale(after, p.part);
            wholly.scale(after, {0, 0, after.width, after.height});
            EXPECT_TRUE(partly.output().rgb == wholly.output().rgb);
            // No more than the part's footprint and the pixel either side.
            double sx = double(c.outWidth) / c.frameWidth, sy = double(c.outHeight) / c.frameHeight;
            EXPECT_LE(reached.width, int(std::ceil(p.part.width * sx)) + 2);
            EXPECT_LE(reached.height, int(std::ceil(p.part.height * sy)) + 2);
        }
    }
}
