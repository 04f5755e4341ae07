// What the virtual PC's screen shows, as host pixels: the current mode's
// memory through the colour registers, the text font and the mouse pointer;
// PNG files of such frames and the text screen as UTF-8. Used by the window
// (every presented frame), the headless session's screenshots and the tests.
// Depends on the machine, the VGA font and libpng. Rendering allocates only
// when the frame's size changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_map.h"
#include "platform/vesa_bios.h"
#include "platform/vga_planar.h"

struct Machine;

// Mode 13h: one screen pixel a frame pixel.
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
// Text mode: 80 x 25 cells of 9 x 16 pixels.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kTextFrameWidth = kTextColumns * kCellWidth;    // 720
constexpr int kTextFrameHeight = kTextRows * kCellHeight;     // 400

// How the current mode's memory becomes the frame: text cells, mode
// 13h's bytes, the CGA modes' interleaved pixels (640 x 200 shown with
// each line twice, so the frame keeps the text frame's 640 x 400 shape),
// or the VGA's planes as the CRTC scans them: 16 colours (modes 0Dh..12h)
// or 256 (13h unchained, mode X); or an SVGA's extended mode out of its
// own memory: a byte a pixel through the DAC, or two of direct colour.
enum class FrameKind { text, pixels256, cga320, cga640, planes16, planes256, svgaPacked, svgaDirect };
FrameKind frameKind(const Machine& m);
constexpr int kCga640FrameWidth = 640;
constexpr int kCga640FrameHeight = 400;
// The frame's size in that kind, and the screen memory it is drawn from.
// The planes' kinds take their size from the CRTC: frameShape(m) gives it,
// with the picture's layout and the memory itself; frameShape(kind) only
// the fixed kinds' sizes.
struct FrameShape {
    int width = 0, height = 0;
    uint16_t segment = 0;             // the fixed kinds' memory
    uint32_t bytes = 0;
    const uint8_t* memory = nullptr;  // frameShape(m): where the bytes are (the planes' kinds: the planes)
    ScanLayout scan;                  // the planes' kinds: what the CRTC shows of them
    int lineRepeat = 1;               // frame lines a picture line, so a 640 x 200 picture keeps its shape
    SvgaLayout svga;                  // the SVGA's kinds: the mode's picture in its memory
    uint8_t dacBits = 6;              // what a DAC register's value counts up to: 6 or 8 bits
    friend bool operator==(const FrameShape&, const FrameShape&) = default;
};
FrameShape frameShape(FrameKind kind);
FrameShape frameShape(Machine& m);
// The frame is drawn again whole when any byte of its memory differs
// (the CGA's banks, the planes), rather than from the changed rows.
bool frameRedrawnWhole(FrameKind kind);

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;         // width * height * 3 bytes, row by row, red first

    const uint8_t* pixel(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// Draws what the screen shows now into out, resized to the mode's size.
// With withPointer, the mouse pointer is drawn over it when the driver
// shows it; machine memory is never changed. The text cursor is left out.
void renderFrame(Machine& m, Frame& out, bool withPointer);

// A part of a frame, in its pixels.
struct FrameArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};
// An area that covers the whole of any frame.
constexpr FrameArea kWholeFrame{0, 0, 1 << 15, 1 << 15};

// Draws again only the part of out that covers area (text: the cells it
// touches) and the pointer, leaving the rest as it was: the same pixels as
// renderFrame where the screen changed only there. A frame of another size
// is drawn whole. The part drawn, grown to whole cells, is returned.
FrameArea renderFrameArea(Machine& m, Frame& out, bool withPointer, const FrameArea& area);

// Text in cells 8 dots across, as a VGA's 8-dot text shows it: each
// cell's ninth column left out (it only repeats the eighth for line
// drawing, else it is background), which keeps every line of the glyphs.
// A 9-dot frame of 720 x 400 so becomes 640 x 400. The window shows text
// so when it is narrower than 720 pixels; pictures of other machines'
// 8-dot text are compared with it.
constexpr int kNarrowCellWidth = 8;
constexpr int kNarrowTextWidth = kTextColumns * kNarrowCellWidth;   // 640

// The part of the 8-dot picture that an area of the 9-dot frame covers,
// grown to whole cells.
FrameArea narrowTextArea(const FrameArea& a);
// The cells of the 9-dot text frame `wide` that area `a` touches, copied
// into `narrow` in 8-dot form; `narrow` is made 640 x 400 when it is not.
// cellPixels is the frame's cell width (TextLayout::cellPixels: twice 9 in
// 40 columns, whose cells then become twice 8). Allocates only when
// `narrow` changes size.
void narrowTextFrame(const Frame& wide, int cellPixels, const FrameArea& a, Frame& narrow);

// The largest picture readPng decodes; a header beyond it is a damaged or
// hostile file, refused before a row is decoded. Screenshots are small.
struct PngLimits {
    int width = 16384;
    int height = 16384;
};

// 8-bit RGB PNG files. All return false with the reason in *error (when
// given) instead of throwing; readPng takes RGB, RGBA, grey and palette
// images and gives RGB, leaving f unchanged on failure; readPngSize reads
// the header alone.
bool writePng(const std::string& path, const Frame& f, std::string* error);
bool readPng(const std::string& path, Frame& f, std::string* error, PngLimits limits = {});
bool readPngSize(const std::string& path, int& width, int& height, std::string* error);

// The text screen as the firmware lays it out now: 80 columns, or 40 in
// modes 0 and 1 (each cell then twice as wide in the frame), and the
// shown page's start in the text buffer.
struct TextLayout {
    int columns = kTextColumns;
    uint16_t pageOffset = 0;          // bytes from B800:0000
    int cellPixels = kCellWidth;      // a cell's width in the 720-pixel frame
    uint32_t cellOffset(int row, int column) const { return pageOffset + uint32_t(row * columns + column) * 2; }
};
TextLayout textLayout(const Machine& m);

// The shown text page as 25 lines of its 80 (or 40) characters, each ended
// by "\n", trailing spaces kept; control codes shown as the glyphs the font
// draws for them.
std::string textScreenUtf8(Machine& m);
