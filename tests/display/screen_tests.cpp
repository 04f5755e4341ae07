// The display services over a machine driven directly: pixel addresses in
// video memory, coordinates off the screen, the tick pause across the wrap
// of the tick count's low word, the saved palette, refresh and the bell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "display/screen.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

// An active machine in the graphics mode.
struct ScreenMachine : ActiveMachine {
    explicit ScreenMachine(const MachineSettings& s = MachineSettings{}) : ActiveMachine(s) { videoSetMode(0x13); }
};

// Ticks since the start of the session's first day, not wrapped at midnight.
uint64_t dayTicks(const Machine& m) { return (m.clockAtStartOfDay + m.elapsedClocks()) / kClocksPerTick; }

// ---------------------------------------------------------------- pixels

struct PixelCase {
    int x, y;
    uint32_t offset;   // in video memory
};

TEST(screen, pixelLandsAtItsRowStartPlusX) {
    constexpr PixelCase CASES[] = {
        {0, 0, 0}, {319, 0, 319}, {0, 1, 320}, {160, 100, 32160}, {1, 199, 63681}, {319, 199, 63999}};
    for (const auto& c : CASES) {
        ScreenMachine a;
        uint8_t* vga = a.m.at(kVgaSegment, 0);
        putPixel(c.x, c.y, 0x5A);
        for (uint32_t i = 0; i < kVgaSize; ++i)
            ASSERT_EQ(vga[i], i == c.offset ? 0x5A : 0) << "(" << c.x << ", " << c.y << ") byte " << i;
        EXPECT_EQ(getPixel(c.x, c.y), 0x5A);
    }
}

TEST(screen, videoMemoryIsTheMachinesA000) {
    ScreenMachine a;
    EXPECT_EQ(videoMemory(), a.m.at(kVgaSegment, 0));
    videoMemory()[640] = 9;
    EXPECT_EQ(getPixel(0, 2), 9);
}

struct OffScreenCase {
    int x, y;
};

TEST(screen, coordinatesOffTheScreenWriteNothingAndReadZero) {
    constexpr OffScreenCase CASES[] = {{-1, 0},   {320, 0},  {0, -1},     {0, 200},       {320, 199},
                                       {-1, 199}, {-1, -1},  {1000, 1000}, {-32768, 5},   {5, 32767}};
    ScreenMachine a;
    // Everything from the 64 KB below the screen to the text buffer above it.
    uint8_t* below = a.m.at(0x9000, 0);
    const uint32_t span = 3 * kVgaSize;
    std::fill(below, below + span, uint8_t(0x33));
    for (const auto& c : CASES) {
        putPixel(c.x, c.y, 0xEE);
        EXPECT_EQ(getPixel(c.x, c.y), 0) << "(" << c.x << ", " << c.y << ")";
    }
    for (uint32_t i = 0; i < span; ++i) ASSERT_EQ(below[i], 0x33) << "byte " << i;
}

// ---------------------------------------------------------------- waiting

struct WaitCase {
    uint64_t extraClocks;   // past the start, before the wait
    uint16_t n;
};

// 01:59:58 is tick 1FFEBh, a little before the low word wraps; each case
// starts its clock four ticks before the wrap, then its extra clocks on.
constexpr DateTime kNearWrap{2000, 1, 1, 1, 59, 58};
constexpr uint64_t kFourBeforeWrap = 0x1FFFC;

TEST(screen, waitTicksCountsAcrossTheLowWordsWrap) {
    constexpr WaitCase CASES[] = {
        {0, 4},
        {kClocksPerTick, 4},
        {2 * kClocksPerTick, 4},
        {3 * kClocksPerTick, 4},
        {2 * kClocksPerTick + 30000, 4},   // the wait starts partway into a tick
        {3 * kClocksPerTick, 1},
        {kClocksPerTick, 10},
        {3 * kClocksPerTick, 2},
    };
    for (const auto& c : CASES) {
        MachineSettings s;
        s.clockStartSet = true;
        s.clockStart = kNearWrap;
        ScreenMachine a(s);
        a.m.manualClocks = (kFourBeforeWrap - dayTicks(a.m)) * kClocksPerTick + c.extraClocks;
        const uint64_t before = dayTicks(a.m);
        ASSERT_GE(before & 0xFFFF, 0xFFFCu) << c.extraClocks;
        ASSERT_GT((before & 0xFFFF) + c.n, 0xFFFFu) << "the case must cross the wrap";

        waitTicks(c.n);

        EXPECT_EQ(dayTicks(a.m) - before, c.n) << "from " << std::hex << before;
        // The pause ends as the last tick begins, not somewhere inside it.
        EXPECT_EQ((a.m.clockAtStartOfDay + a.m.manualClocks) % kClocksPerTick, 0u) << c.extraClocks;
    }
}

TEST(screen, waitTicksOfZeroReturnsAtOnce) {
    ScreenMachine a;
    a.m.manualClocks = 12345;
    waitTicks(0);
    EXPECT_EQ(a.m.manualClocks, 12345u);
}

TEST(screen, shortPauseWaitsFourTicks) {
    MachineSettings s;
    s.clockStartSet = true;   // not the host's time, which may lie just before midnight
    ScreenMachine a(s);
    const uint64_t before = dayTicks(a.m);
    shortPause();
    EXPECT_EQ(dayTicks(a.m) - before, 4u);
}

// ---------------------------------------------------------------- palette and refresh

TEST(screen, savedPaletteComesBackAfterTheColoursChanged) {
    ScreenMachine a;
    const auto original = a.m.video.dac;
    Palette saved;
    saveSystemPalette(saved);
    EXPECT_EQ(saved.rgb, original);

    Palette grey;
    grey.rgb.fill(21);
    writePalette(grey);
    for (uint8_t v : a.m.video.dac) ASSERT_EQ(v, 21);
    EXPECT_EQ(saved.rgb, original);

    restoreSystemPalette(saved);
    EXPECT_EQ(a.m.video.dac, original);
}

TEST(screen, refreshOffAndOn) {
    ScreenMachine a;
    disableVideoRefresh();
    EXPECT_FALSE(a.m.video.refreshOn);
    enableVideoRefresh();
    EXPECT_TRUE(a.m.video.refreshOn);
}

// ---------------------------------------------------------------- bell

TEST(screen, beepSendsTheBellToTheConsole) {
    ScreenMachine a;
    videoSetMode(0x03);
    a.m.console.output.clear();
    const uint32_t bells = a.m.console.bellCount;
    beep();
    EXPECT_EQ(a.m.console.output, "\x07");
    EXPECT_EQ(a.m.console.bellCount, bells + 1);
    beep();
    EXPECT_EQ(a.m.console.output, "\x07\x07");
    EXPECT_EQ(a.m.console.bellCount, bells + 2);
    // The bell sounds; it leaves no mark on the screen and does not move the cursor.
    EXPECT_EQ(*a.m.at(kTextSegment, 0), ' ');
    EXPECT_EQ(a.m.bios16(bda::cursorPositions), 0);
}

}  // namespace
