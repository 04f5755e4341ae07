// The desktop window of a real-time session: shows the virtual PC's screen,
// feeds it the host's keyboard and mouse, plays its sound (the mix of the
// machine's sound cards and bell, which the audio device pulls). Runs on the
// main thread while the session's program runs on its own. The only part
// of the system that talks to the window toolkit; nothing here names it.
// Allocates the window, its textures and one audio device while it runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/key_map.h"

class Session;
struct Frame;

// How a mode's picture fills the window.
enum class WindowScaling {
    sharp,      // as large as the window allows at the picture's shape, resampled by area where the scale is not whole
    integer,    // the largest whole multiple of the picture that fits, centred on black
};

struct WindowOptions {
    // The window's first size: 320 x 200 times this; 0: the largest of the
    // picture's shape within 90 % of the desktop's usable area.
    int scale = 0;
    WindowScaling scaling = WindowScaling::sharp;
    bool aspect = false;       // show the picture at 4:3, as a monitor did, instead of square pixels
    bool audio = true;         // false: no audio device is opened at all
    // Called on the window's thread after each frame went to the screen,
    // with the frame as last rendered (the text cursor is drawn over it
    // apart). For benchmarks.
    void (*presented)(void* user, const Frame& frame) = nullptr;
    void* presentedUser = nullptr;
};

// Opens the window, starts the session's first program and runs until the
// program ends (its exit code is returned) or the window is closed (the
// program is stopped and 0 is returned). Returns 1 with a message on
// standard error when no window can be opened (no display, or the window
// module cannot be loaded); the program is then not started.
int runWindow(Session& session, std::string_view program, std::string_view tail, const WindowOptions& options);

// Asks the user a question with two answers in a box of the desktop's own,
// before any window is open: 1 for yes, 0 for no (or the box closed),
// -1 when no box can be shown (no display, no window module).
int askQuestion(std::string_view title, std::string_view text, std::string_view yes, std::string_view no);

// ---- the picture's place in the window

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a frame of this size goes in a window of this size, centred: its
// area (4:3 of its width with aspect) as large as the window allows with
// sharp scaling; with integer scaling times the largest whole number that
// fits, except at 4:3, where the lines are resampled anyway and the area
// fills the window as far as its shape allows. In a window smaller than
// the frame it is shrunk to fit.
PictureRect pictureRect(int windowWidth, int windowHeight, WindowScaling scaling, bool aspect,
                        int frameWidth = 320, int frameHeight = 200);

// Whether a text frame is shown in 8-dot cells (640 x 400, the graphics'
// shape) rather than its own 9-dot ones (720 x 400): when that picture
// fills more of the window; on a tie the 9-dot cells, which keep the
// ninth column.
bool showsEightDotText(int windowWidth, int windowHeight, WindowScaling scaling, bool aspect);

struct DriverPoint {
    int x = 0, y = 0;
};
// A window pixel in mouse driver coordinates (0..639 x 0..199), clamped to
// the picture's edges when the pointer is over the border around it.
DriverPoint windowToDriver(int windowX, int windowY, const PictureRect& picture);

// ---- the window on the desktop

struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window frame's thickness on each side: the window system's when it
// says, else room for a title bar and thin borders.
struct WindowBorders {
    int top = 40, left = 8, bottom = 8, right = 8;
};

// The window's first size: `scale` times 320 x 200 (times 320 x 240 with
// aspect), or without a scale the largest of the picture's shape, 16:10
// (4:3 with aspect) in whole steps of 16 x 10 (4 x 3), whose window with
// its frame around it takes at most 90 % of the usable area each way;
// never larger than the screen.
struct WindowSize {
    int width = 0, height = 0;
};
WindowSize firstWindowSize(const DesktopRect& usable, const DesktopRect& screen, int scale, bool aspect,
                           const WindowBorders& borders = {});

// Where a window of this size goes: its frame centred in the usable area,
// and as far inside it as it fits (its top left corner in view when it
// does not). Gives the window's own top left corner, inside the frame.
DesktopRect centreWindow(const DesktopRect& usable, WindowSize size, const WindowBorders& borders);

// ---- injected input, for benchmarks and tests

// Queues a press and release of a host key to the window's event loop as
// if the window system had sent them. Safe from any thread.
void injectHostKey(HostKey key);
