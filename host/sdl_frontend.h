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

struct WindowOptions {
    // Graphics are shown at 320 x 200 times this, text at 720 x 400 times
    // half of it (at least 1), so that 2 shows both at their native size;
    // 0: each mode at the largest that fits the desktop's usable area.
    int scale = 0;
    bool aspect = false;       // show the picture at 4:3, as a monitor did, instead of square pixels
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

// ---- the picture's place in the window

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a frame of this size goes in a window of this size: the frame
// (4:3 of its width with aspect) times the largest whole number that fits,
// centred; in a window smaller than the frame it is shrunk to fit. Text
// frames keep their 720 pixels across, the ninth column of each cell too.
PictureRect pictureRect(int windowWidth, int windowHeight, bool aspect, int frameWidth = 320, int frameHeight = 200);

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

// The largest whole scale at which a window showing frames of this size
// (4:3 of its width with aspect), its frame around it, fits the usable
// area of the desktop; at least 1.
int defaultWindowScale(const DesktopRect& usable, int frameWidth, int frameHeight, bool aspect,
                       const WindowBorders& borders = {});

// Where a window of the new size goes: centred on where it was, and moved
// back inside the usable area, its frame included, as far as it fits (from
// the top left when it does not). A window first placed over the whole
// area is centred in it.
DesktopRect placeWindow(const DesktopRect& usable, const DesktopRect& was, int width, int height,
                        const WindowBorders& borders = {});

// ---- injected input, for benchmarks and tests

// Queues a press and release of a host key to the window's event loop as
// if the window system had sent them. Safe from any thread.
void injectHostKey(HostKey key);
