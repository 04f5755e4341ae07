// PROGRAM_PALETTE, built from its layout at compile time:
//   0-15     the 16 standard colours
//   16-31    grey ramp, 16 + k = (3 + 4k) on all three components
//   32-191   ten hue ramps of 16: entries 0-8 rise from a dark shade to the
//            full hue, entries 9-15 blend from the full hue towards white
//   192-207  brown ramp, through (63,39,24) at 202
//   208-255  three ramps given by formulas of k = 0..15
// The hue and brown ramps are fixed by their anchor rows below; the rows in
// between are straight lines between the anchors, rounded to the nearest
// register value, so the named colours (44, the light red of the message
// boxes, among them) fall where the other screens expect them.
#include "assets/program_palette.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb STANDARD_COLOURS[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},    // black, blue, green, cyan
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},   // red, magenta, brown, light grey
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},   // dark grey, light blue, light green, light cyan
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},   // light red, light magenta, yellow, white
};

// A hue ramp: entry 0 (strongest component 16), entry 8 (the full hue,
// strongest component 63) and entry 15 (the pale tint).
struct HueRamp {
    Rgb first, full, last;
};

constexpr int kHueRampStart = 32;
constexpr int kRampLength = 16;
constexpr int kFullHueEntry = 8;

constexpr HueRamp HUE_RAMPS[10] = {
    //  first          full hue       last
    {{16, 0, 0},  {63, 0, 0},  {63, 54, 54}},   //  32 red
    {{16, 8, 0},  {63, 30, 0}, {63, 58, 54}},   //  48 orange
    {{16, 16, 0}, {63, 61, 0}, {63, 63, 54}},   //  64 yellow
    {{10, 16, 0}, {40, 63, 0}, {62, 63, 54}},   //  80 yellow-green
    {{1, 16, 0},  {0, 63, 0},  {54, 63, 54}},   //  96 green
    {{0, 16, 16}, {0, 63, 63}, {54, 63, 63}},   // 112 cyan
    {{0, 9, 16},  {0, 39, 63}, {54, 59, 63}},   // 128 sky blue
    {{0, 0, 16},  {0, 1, 63},  {54, 54, 63}},   // 144 blue
    {{10, 0, 16}, {42, 0, 63}, {60, 54, 63}},   // 160 violet
    {{16, 0, 16}, {63, 0, 63}, {63, 54, 63}},   // 176 magenta
};

constexpr int kBrownStart = 192;
constexpr int kBrownMiddle = 202;
constexpr int kBrownEnd = 207;
constexpr Rgb BROWN_FIRST = {14, 11, 5};
constexpr Rgb BROWN_MIDDLE = {63, 39, 24};
constexpr Rgb BROWN_LAST = {63, 58, 55};

constexpr int kGreenAquaStart = 208;
constexpr int kRedPinkStart = 224;
constexpr int kRedYellowStart = 240;

// a + (b - a) * i / n, rounded half up; all values stay within 0..63.
constexpr uint8_t lerp(uint8_t a, uint8_t b, int i, int n) {
    int twice = 2 * (a * (n - i) + b * i);
    return uint8_t((twice + n) / (2 * n));
}

constexpr Rgb lerp(Rgb a, Rgb b, int i, int n) {
    return {lerp(a.r, b.r, i, n), lerp(a.g, b.g, i, n), lerp(a.b, b.b, i, n)};
}

constexpr uint8_t atLeastZero(int v) { return uint8_t(v < 0 ? 0 : v); }

constexpr std::array<uint8_t, kPaletteBytes> makePalette() {
    std::array<Rgb, kPaletteColours> c{};
    for (int i = 0; i < 16; ++i) c[i] = STANDARD_COLOURS[i];
    for (int k = 0; k < 16; ++k) {
        uint8_t v = uint8_t(3 + 4 * k);
        c[16 + k] = {v, v, v};
    }
    for (int ramp = 0; ramp < 10; ++ramp) {
        const HueRamp& h = HUE_RAMPS[ramp];
        int base = kHueRampStart + kRampLength * ramp;
        for (int i = 0; i <= kFullHueEntry; ++i) c[base + i] = lerp(h.first, h.full, i, kFullHueEntry);
        int tintSteps = kRampLength - 1 - kFullHueEntry;
        for (int i = 1; i <= tintSteps; ++i) c[base + kFullHueEntry + i] = lerp(h.full, h.last, i, tintSteps);
    }
    for (int i = kBrownStart; i <= kBrownMiddle; ++i)
        c[i] = lerp(BROWN_FIRST, BROWN_MIDDLE, i - kBrownStart, kBrownMiddle - kBrownStart);
    for (int i = kBrownMiddle + 1; i <= kBrownEnd; ++i)
        c[i] = lerp(BROWN_MIDDLE, BROWN_LAST, i - kBrownMiddle, kBrownEnd - kBrownMiddle);
    for (int k = 0; k < 16; ++k) {
        uint8_t rising = uint8_t(3 + 4 * k), slow = atLeastZero(k - 3), late = atLeastZero(4 * k - 7);
        c[kGreenAquaStart + k] = {slow, rising, late};   // dark green to aquamarine
        c[kRedPinkStart + k] = {rising, slow, late};     // dark red to pink
        c[kRedYellowStart + k] = {rising, late, slow};   // dark red through orange to yellow
    }
    std::array<uint8_t, kPaletteBytes> bytes{};
    for (int i = 0; i < kPaletteColours; ++i) {
        bytes[3 * i] = c[i].r;
        bytes[3 * i + 1] = c[i].g;
        bytes[3 * i + 2] = c[i].b;
    }
    return bytes;
}

}  // namespace

const std::array<uint8_t, kPaletteBytes> PROGRAM_PALETTE = makePalette();
