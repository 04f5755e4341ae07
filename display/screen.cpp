// Screen, palette, pause and bell services over the firmware and DOS.
#include "display/screen.h"

#include <cstring>

#include "assets/program_palette.h"

#include "platform/dos_services.h"
#include "platform/pc_firmware.h"

namespace {

constexpr std::array<uint16_t, kScreenHeight> makeRowStarts() {
    std::array<uint16_t, kScreenHeight> rows{};
    for (int y = 0; y < kScreenHeight; ++y) rows[y] = uint16_t(y * kScreenWidth);
    return rows;
}

// Every pixel address is a row start plus x: no multiplication per pixel.
constexpr std::array<uint16_t, kScreenHeight> ROW_START = makeRowStarts();
static_assert(ROW_START[199] == 63680);

constexpr uint16_t SHORT_PAUSE_TICKS = 4;

bool onScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

}  // namespace

void disableVideoRefresh() { videoSetRefresh(false); }
void enableVideoRefresh() { videoSetRefresh(true); }

void saveSystemPalette(Palette& into) { videoReadDac(0, 256, into.rgb.data()); }
void restoreSystemPalette(const Palette& from) { videoWriteDac(0, 256, from.rgb.data()); }
void writePalette(const Palette& palette) { videoWriteDac(0, 256, palette.rgb.data()); }
void applyProgramPalette() { videoWriteDac(0, 256, PROGRAM_PALETTE.data()); }

void beep() { dosWriteChar(0x07); }

void waitTicks(uint16_t n) {
    uint16_t start = uint16_t(clockReadTicks().ticks);
    while (uint16_t(uint16_t(clockReadTicks().ticks) - start) < n) {
    }
}

void shortPause() { waitTicks(SHORT_PAUSE_TICKS); }

uint8_t* videoMemory() { return memoryAt(kVgaSegment, 0); }

void putPixel(int x, int y, uint8_t colour) {
    if (onScreen(x, y)) videoMemory()[ROW_START[y] + x] = colour;
}

uint8_t getPixel(int x, int y) { return onScreen(x, y) ? videoMemory()[ROW_START[y] + x] : 0; }

void fillRect(const ScreenRect& r, uint8_t colour) {
    for (int y = r.top; y <= r.bottom; ++y) drawRow(r.left, r.right, y, colour);
}

void drawRow(int left, int right, int y, uint8_t colour) {
    std::memset(videoMemory() + ROW_START[y] + left, colour, std::size_t(right - left + 1));
}

void drawColumn(int x, int top, int bottom, uint8_t colour) {
    for (int y = top; y <= bottom; ++y) videoMemory()[ROW_START[y] + x] = colour;
}
