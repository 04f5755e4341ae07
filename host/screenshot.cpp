// Turns the machine's video memory into host pixels and writes or reads PNG
// files. Depends on the machine's memory and video and mouse state, the VGA
// font and libpng. A render allocates only when the frame changes size; PNG
// reading allocates the frame's pixels.
#include "host/screenshot.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/vga_font.h"
#include "platform/cga_video.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "platform/vga_ports.h"

namespace {

constexpr int kPointerSize = 16;              // the graphics pointer is 16 x 16
constexpr int kPointerMaskWords = 16;         // shape words 0..15 screen mask, 16..31 pointer mask
constexpr uint8_t kPointerXorColour = 0x0F;   // what a set pointer-mask bit flips in a pixel
constexpr int kPointerCellPixels = 8;         // driver units per text cell, both axes
constexpr uint8_t kJoiningFirst = 0xC0;       // C0h..DFh: line-drawing glyphs whose 9th
constexpr uint8_t kJoiningLast = 0xDF;        // column repeats the 8th so lines join

struct Rgb {
    uint8_t r, g, b;
};
using ColourTable = std::array<Rgb, 256>;

uint8_t dacTo8Bit(uint8_t v) {
    v &= 0x3F;
    return uint8_t((v << 2) | (v >> 4));
}

// A DAC switched to 8 bits gives its values as they are.
void buildColourTable(const Machine& m, ColourTable& table) {
    const auto& dac = m.video.dac;
    bool wide = m.video.dacBits == 8;
    auto shown = [wide](uint8_t v) { return wide ? v : dacTo8Bit(v); };
    for (int i = 0; i < 256; ++i) table[i] = {shown(dac[i * 3]), shown(dac[i * 3 + 1]), shown(dac[i * 3 + 2])};
}

void resizeFrame(Frame& f, int width, int height) {
    f.width = width;
    f.height = height;
    f.rgb.resize(std::size_t(width) * height * 3);
}

void putPixel(uint8_t* p, Rgb c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// ---------------------------------------------------------------- mode 13h

void renderGraphics(Machine& m, const ColourTable& colours, const FrameArea& a, Frame& out) {
    const uint8_t* vram = m.at(kVgaSegment, 0);
    for (int y = a.y; y < a.y + a.height; ++y) {
        const uint8_t* from = vram + y * kGraphicsWidth + a.x;
        uint8_t* p = &out.rgb[(std::size_t(y) * kGraphicsWidth + a.x) * 3];
        for (int x = 0; x < a.width; ++x, p += 3) putPixel(p, colours[from[x]]);
    }
}

// The driver's pointer as it would have drawn it: the pixel kept where the
// screen mask is set, then the pointer mask's colour XORed over it.
void drawGraphicsPointer(Machine& m, const ColourTable& colours, Frame& out) {
    const MouseState& mouse = m.mouse;
    const uint8_t* vram = m.at(kVgaSegment, 0);
    // Driver x runs 0..639 over the 320 pixels of a line.
    int left = mouse.x / 2 - mouse.hotX;
    int top = mouse.y - mouse.hotY;
    for (int r = 0; r < kPointerSize; ++r) {
        int y = top + r;
        if (y < 0 || y >= kGraphicsHeight) continue;
        uint16_t screenMask = mouse.shape[r];
        uint16_t pointerMask = mouse.shape[kPointerMaskWords + r];
        for (int c = 0; c < kPointerSize; ++c) {
            int x = left + c;
            if (x < 0 || x >= kGraphicsWidth) continue;
            uint16_t bit = uint16_t(0x8000 >> c);
            int offset = y * kGraphicsWidth + x;
            uint8_t value = (screenMask & bit) ? vram[offset] : 0;
            if (pointerMask & bit) value ^= kPointerXorColour;
            putPixel(&out.rgb[std::size_t(offset) * 3], colours[value]);
        }
    }
}

// ---------------------------------------------------------------- CGA modes

// A pixel's value picks a palette register of the attribute controller,
// whose six bits and the colour select's top bits make the DAC's index,
// as the VGA does in every mode but 13h's pass-through.
uint8_t dacIndexOf(const Machine& m, uint8_t value) {
    uint8_t palette = m.video.attributePalette[value & 0x0F];
    uint8_t mode = m.vga.attributeControl[0];
    uint8_t select = m.vga.attributeControl[attributeRegister::colourSelect - attributeRegister::modeControl];
    if (mode & attributeRegister::modeControlPaletteBits) return uint8_t((palette & 0x0F) | (select & 0x0F) << 4);
    return uint8_t((palette & 0x3F) | (select & 0x0C) << 4);
}

void renderCga(Machine& m, const ColourTable& colours, bool dots640, const FrameArea& a, Frame& out) {
    const uint8_t* vram = m.at(kTextSegment, 0);
    int bits = dots640 ? 1 : 2, perByte = 8 / bits;
    uint8_t valueMask = uint8_t((1 << bits) - 1);
    std::array<Rgb, 4> shown{};
    for (uint8_t v = 0; v <= valueMask; ++v) shown[v] = colours[dacIndexOf(m, v)];
    for (int y = a.y; y < a.y + a.height; ++y) {
        int line = dots640 ? y / 2 : y;
        const uint8_t* from = vram + (line & 1) * kCgaOddBank + (line >> 1) * kCgaLineBytes;
        uint8_t* p = &out.rgb[(std::size_t(y) * out.width + a.x) * 3];
        for (int x = a.x; x < a.x + a.width; ++x, p += 3) {
            int shift = (perByte - 1 - x % perByte) * bits;
            putPixel(p, shown[(from[x / perByte] >> shift) & valueMask]);
        }
    }
}

// ---------------------------------------------------------------- the planes

// The CRTC's walk through the planes: each picture line from the start
// address plus the offset's step a line, each address a character clock
// that gives eight 4-bit pixels (a bit of each plane, the leftmost in bit
// 7) or four 8-bit ones (planes 0..3 in turn).
void renderPlanes(Machine& m, const ColourTable& colours, const FrameShape& shape, const FrameArea& a, Frame& out) {
    const ScanLayout& l = shape.scan;
    const uint32_t* planes = m.vga.planes.data();
    std::array<Rgb, 16> shown{};
    for (uint8_t v = 0; v < shown.size(); ++v) shown[v] = colours[dacIndexOf(m, uint8_t(v & l.planeEnable))];
    int perAddress = l.colours256 ? 4 : 8;
    for (int y = a.y; y < a.y + a.height; ++y) {
        uint32_t line = l.start + uint32_t(y / shape.lineRepeat) * l.lineStep;
        uint8_t* p = &out.rgb[(std::size_t(y) * out.width + a.x) * 3];
        for (int x = a.x; x < a.x + a.width; ++x, p += 3) {
            uint32_t word = planes[scanAddress(l, line + uint32_t(x / perAddress))];
            if (l.colours256) {
                putPixel(p, colours[uint8_t(word >> (8 * (x & 3)))]);
            } else {
                uint32_t w = word >> (7 - (x & 7));
                putPixel(p, shown[(w & 1) | (w >> 7 & 2) | (w >> 14 & 4) | (w >> 21 & 8)]);
            }
        }
    }
}

// ---------------------------------------------------------------- the SVGA's modes

// Each line from the display start plus the logical line's bytes; a
// pixel past the end of the memory shows black, as a start set near the
// end leaves the foot of the picture. Direct colour widens each field to
// 8 bits, its top bits repeated in the low ones.
void renderSvga(Machine& m, const ColourTable& colours, const SvgaLayout& l, const FrameArea& a, Frame& out) {
    const uint8_t* memory = m.vga.svga.memory.get();
    auto widen5 = [](uint32_t v) { return uint8_t(v << 3 | v >> 2); };
    auto widen6 = [](uint32_t v) { return uint8_t(v << 2 | v >> 4); };
    int redShift = l.greenBits == 6 ? 11 : 10;
    for (int y = a.y; y < a.y + a.height; ++y) {
        uint64_t line = l.start + uint64_t(y) * l.lineBytes;
        uint8_t* p = &out.rgb[(std::size_t(y) * out.width + a.x) * 3];
        for (int x = a.x; x < a.x + a.width; ++x, p += 3) {
            uint64_t at = line + uint64_t(x) * l.bytesPerPixel;
            if (at + l.bytesPerPixel > kSvgaMemoryBytes) {
                putPixel(p, {0, 0, 0});
            } else if (l.bytesPerPixel == 1) {
                putPixel(p, colours[memory[at]]);
            } else {
                uint32_t v = uint32_t(memory[at] | memory[at + 1] << 8);
                uint8_t green = l.greenBits == 6 ? widen6(v >> 5 & 0x3F) : widen5(v >> 5 & 0x1F);
                putPixel(p, {widen5(v >> redShift & 0x1F), green, widen5(v & 0x1F)});
            }
        }
    }
}

// ---------------------------------------------------------------- text mode

// A cell of 40 columns is the 9-pixel glyph drawn twice as wide. Text
// colours reach the DAC through the attribute controller's palette.
void drawCell(Frame& out, const VgaFont& font, const ColourTable& colours, const VideoState& video, int row,
              int column, uint8_t code, uint8_t attribute, int cellPixels) {
    uint8_t fgIndex = attribute & 0x0F;
    // With blinking on, bit 7 blinks the character instead of brightening the
    // background; the character is drawn in its visible phase.
    uint8_t bgIndex = video.blinkOn ? (attribute >> 4) & 0x07 : attribute >> 4;
    Rgb fg = colours[video.attributePalette[fgIndex]];
    Rgb bg = colours[video.attributePalette[bgIndex]];
    bool joins = code >= kJoiningFirst && code <= kJoiningLast;
    std::size_t stride = std::size_t(out.width) * 3;
    int repeat = cellPixels / kCellWidth;
    uint8_t* line = &out.rgb[(std::size_t(row) * kCellHeight * out.width + column * cellPixels) * 3];
    for (int r = 0; r < kCellHeight; ++r, line += stride) {
        uint8_t bits = font.row(code, r);
        uint8_t* p = line;
        for (int c = 0; c < kCellWidth; ++c) {
            bool on = c < kGlyphWidth ? (bits & (0x80 >> c)) != 0 : joins && (bits & 0x01);
            for (int k = 0; k < repeat; ++k, p += 3) putPixel(p, on ? fg : bg);
        }
    }
}

// The cells of a (cells cellWidth pixels wide), in whole cells: first and past-the-last row and column.
struct CellSpan {
    int row0, row1, column0, column1;
};

CellSpan cellsOf(const FrameArea& a, int cellWidth) {
    return {a.y / kCellHeight, (a.y + a.height + kCellHeight - 1) / kCellHeight, a.x / cellWidth,
            (a.x + a.width + cellWidth - 1) / cellWidth};
}

void renderText(Machine& m, const ColourTable& colours, bool withPointer, const FrameArea& a, Frame& out) {
    const VgaFont& font = systemVgaFont();
    const uint8_t* cells = m.at(kTextSegment, 0);
    TextLayout layout = textLayout(m);
    CellSpan span = cellsOf(a, layout.cellPixels);
    for (int row = span.row0; row < span.row1; ++row)
        for (int column = span.column0; column < std::min(span.column1, layout.columns); ++column) {
            const uint8_t* cell = cells + layout.cellOffset(row, column);
            drawCell(out, font, colours, m.video, row, column, cell[0], cell[1], layout.cellPixels);
        }
    if (!withPointer) return;
    // The text pointer is one cell drawn with its word masked, as the driver
    // would have stored it; memory keeps the real character. The driver's
    // 640 units across span the columns, 40 or 80.
    int row = m.mouse.y / kPointerCellPixels;
    int column = m.mouse.x * layout.columns / (kPointerCellPixels * kTextColumns);
    if (row < 0 || row >= kTextRows || column < 0 || column >= layout.columns) return;
    const uint8_t* cell = cells + layout.cellOffset(row, column);
    uint16_t word = uint16_t(cell[0] | cell[1] << 8);
    word = uint16_t((word & m.mouse.textScreenMask) ^ m.mouse.textCursorMask);
    drawCell(out, font, colours, m.video, row, column, uint8_t(word), uint8_t(word >> 8), layout.cellPixels);
}

// ---------------------------------------------------------------- PNG

// libpng reports errors by longjmp; the message is kept here for the caller.
struct PngErrorState {
    char message[256] = "";
};

void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state) std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Only plain C objects live in the two functions that call setjmp, so a
// longjmp out of libpng skips no destructor.
bool writePngFile(FILE* file, const Frame& f, PngErrorState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < f.height; ++y)
        png_write_row(png, f.rgb.data() + std::size_t(y) * f.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Reads into f, which the caller owns: its destructor lies outside this
// function, so a longjmp here skips none.
// Without f, only the header is read and its size given back.
bool readPngFile(FILE* file, Frame* f, PngLimits limits, PngErrorState& state, int* headerWidth = nullptr,
                 int* headerHeight = nullptr) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, png_uint_32(limits.width), png_uint_32(limits.height));
    png_init_io(png, file);
    png_read_info(png, info);
    if (!f) {
        *headerWidth = int(png_get_image_width(png, info));
        *headerHeight = int(png_get_image_height(png, info));
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_byte colourType = png_get_color_type(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int width = int(png_get_image_width(png, info));
    int height = int(png_get_image_height(png, info));
    if (png_get_rowbytes(png, info) != std::size_t(width) * 3) {
        std::snprintf(state.message, sizeof state.message, "unsupported pixel format");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    resizeFrame(*f, width, height);
    // Each interlace pass refines the rows in place.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_read_row(png, f->rgb.data() + std::size_t(y) * width * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool pngFail(std::string* error, const std::string& path, const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
}

// The file, open at its start, once its first bytes are a PNG signature.
FILE* openPng(const std::string& path, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        pngFail(error, path, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    png_byte signature[8];
    bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                 png_sig_cmp(signature, 0, sizeof signature) == 0;
    if (!isPng) {
        std::fclose(file);
        pngFail(error, path, "not a PNG file");
        return nullptr;
    }
    std::rewind(file);
    return file;
}

}  // namespace

FrameKind frameKind(const Machine& m) {
    SvgaLayout svga = svgaLayout(m);
    if (svga.width) return svga.bytesPerPixel == 1 ? FrameKind::svgaPacked : FrameKind::svgaDirect;
    if (vgaShowsPlanes(m)) return m.video.mode == videoMode::graphics ? FrameKind::planes256 : FrameKind::planes16;
    if (m.video.mode == videoMode::graphics) return FrameKind::pixels256;
    if (isCgaGraphicsMode(m.video.mode)) return cgaShows640(m) ? FrameKind::cga640 : FrameKind::cga320;
    return FrameKind::text;
}

FrameShape frameShape(FrameKind kind) {
    auto fixed = [](int width, int height, uint16_t segment, uint32_t bytes) {
        FrameShape shape;
        shape.width = width;
        shape.height = height;
        shape.segment = segment;
        shape.bytes = bytes;
        return shape;
    };
    switch (kind) {
    case FrameKind::pixels256: return fixed(kGraphicsWidth, kGraphicsHeight, kVgaSegment, kGraphicsWidth * kGraphicsHeight);
    case FrameKind::cga320: return fixed(kGraphicsWidth, kGraphicsHeight, kTextSegment, kCgaBufferBytes);
    case FrameKind::cga640: return fixed(kCga640FrameWidth, kCga640FrameHeight, kTextSegment, kCgaBufferBytes);
    case FrameKind::planes16:
    case FrameKind::planes256: return fixed(0, 0, kVgaSegment, kVgaPlaneBytes * 4);
    case FrameKind::svgaPacked:
    case FrameKind::svgaDirect: return fixed(0, 0, 0, 0);
    case FrameKind::text: break;
    }
    return fixed(kTextFrameWidth, kTextFrameHeight, kTextSegment, kTextScreenBytes);
}

// The largest picture the CRTC's registers can describe is far beyond
// any a program shows; a frame stops at this.
constexpr int MOST_FRAME_PIXELS = 2048;

FrameShape frameShape(Machine& m) {
    FrameKind kind = frameKind(m);
    FrameShape shape = frameShape(kind);
    shape.dacBits = m.video.dacBits;
    if (kind == FrameKind::svgaPacked || kind == FrameKind::svgaDirect) {
        // The memory watched for changes is what the picture shows.
        SvgaLayout& l = shape.svga;
        l = svgaLayout(m);
        shape.width = l.width;
        shape.height = l.height;
        uint32_t start = std::min(l.start, kSvgaMemoryBytes);
        shape.memory = m.vga.svga.memory.get() + start;
        shape.bytes = uint32_t(std::min<uint64_t>(uint64_t(l.lineBytes) * l.height, kSvgaMemoryBytes - start));
        return shape;
    }
    if (kind != FrameKind::planes16 && kind != FrameKind::planes256) {
        shape.memory = m.at(shape.segment, 0);
        return shape;
    }
    shape.memory = reinterpret_cast<const uint8_t*>(m.vga.planes.data());
    shape.scan = vgaScanLayout(m);
    // A picture over twice as wide as tall (640 x 200) is shown with each
    // line twice, as the CGA's 640 x 200 is.
    shape.lineRepeat = shape.scan.width > 2 * shape.scan.height ? 2 : 1;
    shape.width = std::min(shape.scan.width, MOST_FRAME_PIXELS);
    shape.height = std::min(shape.scan.height * shape.lineRepeat, MOST_FRAME_PIXELS);
    return shape;
}

bool frameRedrawnWhole(FrameKind kind) {
    return kind == FrameKind::cga320 || kind == FrameKind::cga640 || kind == FrameKind::planes16 ||
           kind == FrameKind::planes256 || kind == FrameKind::svgaPacked || kind == FrameKind::svgaDirect;
}

void renderFrame(Machine& m, Frame& out, bool withPointer) {
    renderFrameArea(m, out, withPointer, kWholeFrame);
}

FrameArea renderFrameArea(Machine& m, Frame& out, bool withPointer, const FrameArea& area) {
    FrameKind kind = frameKind(m);
    bool graphics = kind != FrameKind::text;
    FrameShape shape = frameShape(m);
    int width = shape.width, height = shape.height;
    FrameArea a = area;
    if (out.width != width || out.height != height) {
        resizeFrame(out, width, height);
        a = {0, 0, width, height};
    }
    // Inside the frame, and in text mode out to whole cells.
    int right = std::min(a.x + a.width, width), bottom = std::min(a.y + a.height, height);
    a.x = std::max(a.x, 0);
    a.y = std::max(a.y, 0);
    a.width = right - a.x;
    a.height = bottom - a.y;
    if (a.empty()) return {};
    if (!graphics) {
        int cellWidth = textLayout(m).cellPixels;
        CellSpan span = cellsOf(a, cellWidth);
        a = {span.column0 * cellWidth, span.row0 * kCellHeight, (span.column1 - span.column0) * cellWidth,
             (span.row1 - span.row0) * kCellHeight};
    }
    // Refresh off, or the attribute controller cut off from the palette
    // while a program loads it: the screen is black.
    if (!m.video.refreshOn || !m.video.paletteSourceOn) {
        for (int y = a.y; y < a.y + a.height; ++y)
            std::memset(&out.rgb[(std::size_t(y) * width + a.x) * 3], 0, std::size_t(a.width) * 3);
        return a;
    }
    ColourTable colours;
    buildColourTable(m, colours);
    bool pointerShown = withPointer && m.mouse.driverPresent && m.mouse.showCounter >= 0;
    if (kind == FrameKind::svgaPacked || kind == FrameKind::svgaDirect) {
        renderSvga(m, colours, shape.svga, a, out);
    } else if (kind == FrameKind::planes16 || kind == FrameKind::planes256) {
        renderPlanes(m, colours, shape, a, out);
    } else if (kind == FrameKind::cga320 || kind == FrameKind::cga640) {
        renderCga(m, colours, kind == FrameKind::cga640, a, out);
    } else if (graphics) {
        renderGraphics(m, colours, a, out);
        if (pointerShown) drawGraphicsPointer(m, colours, out);
    } else {
        renderText(m, colours, pointerShown, a, out);
    }
    return a;
}

FrameArea narrowTextArea(const FrameArea& a) {
    if (a.empty()) return a;
    // In 9-dot steps, which are whole cells of 80 columns and half cells of 40.
    int first = a.x / kCellWidth, last = (a.x + a.width + kCellWidth - 1) / kCellWidth;
    return {first * kNarrowCellWidth, a.y, (last - first) * kNarrowCellWidth, a.height};
}

void narrowTextFrame(const Frame& wide, int cellPixels, const FrameArea& a, Frame& narrow) {
    if (narrow.width != kNarrowTextWidth || narrow.height != kTextFrameHeight) {
        resizeFrame(narrow, kNarrowTextWidth, kTextFrameHeight);
        std::fill(narrow.rgb.begin(), narrow.rgb.end(), 0);
    }
    if (a.empty() || cellPixels < kCellWidth || wide.width != kTextFrameWidth || wide.height != kTextFrameHeight)
        return;
    int narrowCell = cellPixels / kCellWidth * kNarrowCellWidth;
    int cells = kTextFrameWidth / cellPixels;
    int first = a.x / cellPixels, last = std::min(cells, (a.x + a.width + cellPixels - 1) / cellPixels);
    int bottom = std::min(a.y + a.height, kTextFrameHeight);
    for (int y = std::max(a.y, 0); y < bottom; ++y)
        for (int cell = first; cell < last; ++cell)
            std::memcpy(&narrow.rgb[(std::size_t(y) * narrow.width + cell * narrowCell) * 3],
                        wide.pixel(cell * cellPixels, y), std::size_t(narrowCell) * 3);
}

bool writePng(const std::string& path, const Frame& f, std::string* error) {
    if (f.width <= 0 || f.height <= 0 || f.rgb.size() != std::size_t(f.width) * f.height * 3)
        return pngFail(error, path, "the frame is empty or its pixels do not match its size");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return pngFail(error, path, std::string("cannot create: ") + std::strerror(errno));
    PngErrorState state;
    bool ok = writePngFile(file, f, state);
    // A full disk shows up only when the buffered bytes go out.
    bool closed = std::fclose(file) == 0;
    if (!ok) {
        std::remove(path.c_str());
        return pngFail(error, path, std::string("cannot write PNG: ") + state.message);
    }
    if (!closed) {
        int code = errno;
        std::remove(path.c_str());
        return pngFail(error, path, std::string("cannot write: ") + std::strerror(code));
    }
    return true;
}

bool readPng(const std::string& path, Frame& f, std::string* error, PngLimits limits) {
    FILE* file = openPng(path, error);
    if (!file) return false;
    Frame read;
    PngErrorState state;
    bool ok = readPngFile(file, &read, limits, state);
    std::fclose(file);
    if (!ok) return pngFail(error, path, std::string("cannot read PNG: ") + state.message);
    f = std::move(read);
    return true;
}

bool readPngSize(const std::string& path, int& width, int& height, std::string* error) {
    FILE* file = openPng(path, error);
    if (!file) return false;
    // Any size a header can state is told, however large.
    constexpr PngLimits ANY_SIZE{0x7FFFFFFF, 0x7FFFFFFF};
    PngErrorState state;
    bool ok = readPngFile(file, nullptr, ANY_SIZE, state, &width, &height);
    std::fclose(file);
    if (!ok) return pngFail(error, path, std::string("cannot read PNG: ") + state.message);
    return true;
}

TextLayout textLayout(const Machine& m) {
    constexpr uint16_t NARROW_COLUMNS = kTextColumns / 2;
    TextLayout layout;
    if (m.bios16(bda::videoColumns) == NARROW_COLUMNS) {
        layout.columns = NARROW_COLUMNS;
        layout.cellPixels = 2 * kCellWidth;
    }
    // A page offset past the buffer would show memory beyond it.
    layout.pageOffset = uint16_t(m.bios16(bda::videoPageOffset) % kTextBufferSize);
    if (uint32_t(layout.pageOffset) + kTextScreenBytes > kTextBufferSize) layout.pageOffset = 0;
    return layout;
}

std::string textScreenUtf8(Machine& m) {
    const uint8_t* cells = m.at(kTextSegment, 0);
    TextLayout layout = textLayout(m);
    std::string out;
    // Most characters are one byte; the box-drawing ones take three.
    out.reserve(kTextRows * (layout.columns * 3 + 1));
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < layout.columns; ++column)
            appendCp437AsUtf8(out, cells[layout.cellOffset(row, column)], false);
        out.push_back('\n');
    }
    return out;
}
