// The window module's parts that need no toolkit: the screen as it looks
// and what changed since it was shown, the pointer's place, the title's text, the F12 shot and
// what the host offers the window (a GPU, a sound card). Shared by
// sdl_frontend.cpp, which does all the talking to the toolkit, and its
// toolkit-free companions window_screen.cpp and window_host.cpp. Depends
// on the frame renderer (screenshot.h) and the machine; allocates nothing
// itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/screenshot.h"
#include "host/sdl_frontend.h"

class Machine;
class Session;

// A namespace of its own: the module resolves names against the program
// that loads it, and a plain name the program also defines would bind there.
namespace window_parts {

using Clock = std::chrono::steady_clock;

// ---- the screen as it looks

// The hardware text cursor where the screen shows it; shown is false when
// the mode, the shape or the position hides it. Blinking is kept apart.
struct TextCursor {
    bool shown = false;
    int row = 0, column = 0;
    int firstLine = 0, lastLine = 0;    // scan lines of the 16-line cell
    int cellPixels = kCellWidth;        // the cell's width in the frame: twice as wide in 40 columns
    uint32_t cellOffset = 0;            // the cell's bytes in the text buffer
    friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

// The mouse pointer as the frame draws it; all zero while hidden.
struct PointerLook {
    bool shown = false;
    int x = 0, y = 0, hotX = 0, hotY = 0;
    std::array<uint16_t, 32> shape{};
    uint16_t textScreenMask = 0, textCursorMask = 0;
    friend bool operator==(const PointerLook&, const PointerLook&) = default;
};

// Everything besides the screen memory that decides the frame's pixels.
struct ScreenLook {
    uint8_t mode = 0;
    FrameKind kind = FrameKind::text;
    FrameShape shape;
    std::array<uint8_t, 16> attributePalette{};
    std::array<uint8_t, 5> attributeControl{};
    bool refreshOn = false, blinkAttribute = false;
    std::array<uint8_t, 768> dac{};
    PointerLook pointer;
    TextCursor cursor;
    friend bool operator==(const ScreenLook&, const ScreenLook&) = default;
};

const uint8_t* screenMemory(Machine& m);
std::size_t screenBytes(Machine& m);
ScreenLook screenLook(Machine& m);

// The frame's pixels the cursor covers; empty while hidden.
FrameArea cursorArea(const TextCursor& c);

// The colour the VGA draws the cursor in, its cell's foreground, 8 bits
// a channel.
std::array<uint8_t, 3> cursorColour(Machine& m, const TextCursor& c);

// The cursor's blink phase for a window that opened at `start`, and the
// moment the phase next turns.
bool blinkPhaseOn(Clock::time_point start);
Clock::time_point nextBlink(Clock::time_point start);

// A pointer at (x, y) of a window of this size, whose renderer draws
// `output` pixels (they differ on a display that scales windows), in mouse
// driver coordinates over the picture now shown; a picture of no size yet
// is taken as the graphics'.
DriverPoint pointerInDriver(int x, int y, WindowSize window, WindowSize output, WindowScaling scaling, bool aspect,
                            WindowSize picture);

// How long the pump may sleep before the screen is looked at again: until
// presentAt when a change waits to be presented; else until the cursor's
// next blink, when it shows, or a passing notice's end; else until the
// program's thread or the host says something changed.
int pumpWait(bool changeWaiting, Clock::time_point presentAt, bool cursorShown, Clock::time_point start,
             bool passing, Clock::time_point passingUntil);

// ---- what changed

// What the last presented frame was made from.
struct ShownScreen {
    bool valid = false;
    ScreenLook look;
    bool blinkOn = false;               // the cursor's blink phase when presented
    std::vector<uint8_t> memory;        // the mode's screen memory: 64,000 or 4,000 bytes
};

// What differs between the shown frame and the screen now.
struct ScreenDiff {
    bool whole = false;                 // the frame is drawn again entirely
    FrameArea area;                     // else: the part of it to draw again
    bool cursor = false;                // the cursor moved, changed shape or blinked
    bool any() const { return whole || !area.empty() || cursor; }
};

// The screen now (its look and a copy of its memory) against what was
// shown; drawnAnew: the window needs the whole frame whatever changed.
ScreenDiff compareScreens(const ShownScreen& shown, const ScreenLook& look, const std::vector<uint8_t>& memory,
                          bool drawnAnew, Clock::time_point start);

// ---- the title

inline constexpr char TITLE_SEPARATOR[] = " - ";

// The window's own title, then what the user is told (a passing notice
// before a failed launch's), then the capture's note.
std::string titleText(const std::string& own, const std::string& passing, const std::string& launchFailure,
                      bool captured);

// F12: renders the machine's screen into `shot` and writes it to the
// pictures folder under a new name; gives what the title tells of it.
// `serial` tells shots of one second apart.
std::string takeScreenshot(Session& s, Frame& shot, int* serial);

// ---- what the host offers

// Whether the host has a GPU device node: without one the GL could only
// rasterise on the CPU.
bool hostHasGpu();

// Whether an audio driver is tried when the user names none.
bool triedByDefault(std::string_view driver, bool soundCard);
bool hostHasSoundCard();

}  // namespace window_parts
