// The window's view of the machine's screen, without the toolkit: the
// screen as it looks (mode, palette, pointer, text cursor), what changed
// since the window last showed it, down to the part of the frame to draw
// again, where the host pointer falls on it, and how long the window may
// sleep. Part of the window module with sdl_frontend.cpp; depends on the
// machine, its mouse driver and the frame renderer. Allocates nothing.
#include <algorithm>
#include <cstring>

#include "host/window_parts.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace window_parts {

namespace {

// The VGA blinks its cursor every 16 frames of its 60 Hz (70 Hz in text
// modes, close enough): about 267 ms on, 267 ms off.
constexpr auto kBlinkHalfPeriod = std::chrono::microseconds(1000000 * 16 / 60);
constexpr int kGraphicsPointerSize = 16;
constexpr int kPointerCellPixels = 8;           // driver units per text cell, both axes
// With nothing to wait for, the pump still looks up this often: a
// watcher that was missed costs at most this much delay.
constexpr int kLongestSleepMs = 1000;

bool isGraphics(const Machine& m) { return frameKind(m) != FrameKind::text; }

// The BIOS takes a shape within lines 0..7 as one for the 8-line cells of
// older adapters and moves its lower lines to the foot of the 16-line
// cell, so the default 0607h underlines on lines 13 and 14.
int cursorLine(int line, bool eightLineShape) {
    if (eightLineShape && line >= 4) line += kCellHeight - 8 - 1;
    return std::min(line, kCellHeight - 1);
}

TextCursor textCursor(Machine& m) {
    TextCursor c;
    if (isGraphics(m) || !m.video.refreshOn) return c;
    // The cursor of the page shown.
    uint16_t position = m.bios16(uint16_t(bda::cursorPositions + (m.bios8(bda::activePage) & 7) * 2));
    uint16_t shape = m.bios16(bda::cursorShape);
    int row = position >> 8, column = position & 0xFF;
    int start = shape >> 8, end = shape & 0xFF;
    TextLayout layout = textLayout(m);
    // Bit 5 of the start line switches the cursor off; a row past the
    // screen is how programs park it out of sight.
    if ((start & 0x20) || row >= kTextRows || column >= layout.columns) return c;
    start &= 0x1F;
    end &= 0x1F;
    bool eightLine = start < 8 && end < 8;
    start = cursorLine(start, eightLine);
    end = cursorLine(end, eightLine);
    if (start > end) return c;
    return {true, row, column, start, end, layout.cellPixels, layout.cellOffset(row, column)};
}

FrameArea unite(const FrameArea& a, const FrameArea& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Where the pointer covers the frame of this mode; empty while hidden.
FrameArea pointerArea(const PointerLook& p, bool graphics) {
    if (!p.shown) return {};
    if (graphics)
        return {p.x / 2 - p.hotX, p.y - p.hotY, kGraphicsPointerSize, kGraphicsPointerSize};
    return {p.x / kPointerCellPixels * kCellWidth, p.y / kPointerCellPixels * kCellHeight, kCellWidth, kCellHeight};
}

// The part of the frame whose memory differs: whole cells in text mode,
// the pixels' bounding box in graphics.
FrameArea changedArea(const uint8_t* was, const uint8_t* now, bool graphics) {
    int unitsAcross = graphics ? kGraphicsWidth : kTextColumns;
    int unitBytes = graphics ? 1 : 2;
    int rows = graphics ? kGraphicsHeight : kTextRows;
    std::size_t rowBytes = std::size_t(unitsAcross) * unitBytes;
    int top = -1, bottom = -1, left = unitsAcross, right = -1;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* a = was + row * rowBytes;
        const uint8_t* b = now + row * rowBytes;
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        if (top < 0) top = row;
        bottom = row;
        int first = 0, last = unitsAcross - 1;
        while (std::memcmp(a + first * unitBytes, b + first * unitBytes, unitBytes) == 0) ++first;
        while (std::memcmp(a + last * unitBytes, b + last * unitBytes, unitBytes) == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    int across = graphics ? 1 : kCellWidth, down = graphics ? 1 : kCellHeight;
    return {left * across, top * down, (right - left + 1) * across, (bottom - top + 1) * down};
}

}  // namespace

const uint8_t* screenMemory(Machine& m) { return frameShape(m).memory; }

std::size_t screenBytes(Machine& m) { return frameShape(m).bytes; }

ScreenLook screenLook(Machine& m) {
    ScreenLook l;
    l.mode = m.video.mode;
    l.kind = frameKind(m);
    l.shape = frameShape(m);
    l.attributePalette = m.video.attributePalette;
    l.attributeControl = m.vga.attributeControl;
    l.refreshOn = m.video.refreshOn;
    l.blinkAttribute = m.video.blinkOn;
    l.dac = m.video.dac;
    const MouseState& mouse = m.mouse;
    if (mouse.driverPresent && mouse.showCounter >= 0)
        l.pointer = {true, mouse.x, mouse.y, mouse.hotX, mouse.hotY, mouse.shape, mouse.textScreenMask,
                     mouse.textCursorMask};
    l.cursor = textCursor(m);
    return l;
}

FrameArea cursorArea(const TextCursor& c) {
    if (!c.shown) return {};
    return {c.column * c.cellPixels, c.row * kCellHeight + c.firstLine, c.cellPixels, c.lastLine - c.firstLine + 1};
}

std::array<uint8_t, 3> cursorColour(Machine& m, const TextCursor& c) {
    uint8_t attribute = m.at(kTextSegment, 0)[c.cellOffset + 1];
    const uint8_t* dac = &m.video.dac[m.video.attributePalette[attribute & 0x0F] * 3u];
    auto to8 = [](uint8_t v) { return uint8_t((v & 0x3F) << 2 | (v & 0x3F) >> 4); };
    return {to8(dac[0]), to8(dac[1]), to8(dac[2])};
}

bool blinkPhaseOn(Clock::time_point start) { return (Clock::now() - start) / kBlinkHalfPeriod % 2 == 0; }

Clock::time_point nextBlink(Clock::time_point start) {
    return start + ((Clock::now() - start) / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
}

int pumpWait(bool changeWaiting, Clock::time_point presentAt, bool cursorShown, Clock::time_point start,
             bool passing, Clock::time_point passingUntil) {
    Clock::time_point now = Clock::now();
    auto until = [&](Clock::time_point t) {
        return int(std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count(), 0,
                                       kLongestSleepMs));
    };
    if (changeWaiting) return until(presentAt);
    int ms = kLongestSleepMs;
    if (cursorShown) ms = until(nextBlink(start));
    if (passing) ms = std::min(ms, until(passingUntil));
    return ms;
}

DriverPoint pointerInDriver(int x, int y, WindowSize window, WindowSize output, WindowScaling scaling, bool aspect,
                            WindowSize picture) {
    int outWidth = output.width, outHeight = output.height;
    if (window.width > 0 && window.height > 0 && outWidth > 0 && outHeight > 0) {
        x = int(int64_t(x) * outWidth / window.width);
        y = int(int64_t(y) * outHeight / window.height);
    } else {
        outWidth = window.width;
        outHeight = window.height;
    }
    int frameWidth = picture.width > 0 ? picture.width : kGraphicsWidth;
    int frameHeight = picture.height > 0 ? picture.height : kGraphicsHeight;
    return windowToDriver(x, y, pictureRect(outWidth, outHeight, scaling, aspect, frameWidth, frameHeight));
}

ScreenDiff compareScreens(const ShownScreen& s, const ScreenLook& look, const std::vector<uint8_t>& memory,
                          bool drawnAnew, Clock::time_point start) {
    ScreenDiff d;
    const ScreenLook& was = s.look;
    bool graphics = look.kind != FrameKind::text;
    bool cga = frameRedrawnWhole(look.kind);
    if (!s.valid || drawnAnew || look.mode != was.mode || look.kind != was.kind || look.shape != was.shape ||
        look.refreshOn != was.refreshOn || look.blinkAttribute != was.blinkAttribute || look.dac != was.dac ||
        look.attributePalette != was.attributePalette || look.attributeControl != was.attributeControl ||
        s.memory.size() != memory.size()) {
        d.whole = true;
        return d;
    }
    // The CGA modes' interleaved lines are drawn again whole when any byte differs.
    if (cga) {
        d.whole = s.memory != memory;
        return d;
    }
    d.area = changedArea(s.memory.data(), memory.data(), graphics);
    if (look.pointer != was.pointer)
        d.area = unite(d.area, unite(pointerArea(was.pointer, graphics), pointerArea(look.pointer, graphics)));
    d.cursor = look.cursor != was.cursor || (look.cursor.shown && blinkPhaseOn(start) != s.blinkOn);
    return d;
}

}  // namespace window_parts
