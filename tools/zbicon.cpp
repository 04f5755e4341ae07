// zbicon: .ICN icon files for host tools. Builds an icon from a picture
// drawn as rows of characters with a colour key, and turns icons into PNG
// and back through PROGRAM_PALETTE; a picture of any size (a screenshot)
// is first scaled into the icon's 64 x 40 by cairo. Depends on the palette,
// the icon layout, the blank button's face (DEFAULT_ICON), the PNG reader
// and writer of the host and cairo; runs on the host, outside the virtual
// PC. Allocates one icon, the input text or picture, and for a picture to
// fit two cairo surfaces: the picture and the 64 x 40 result.
//
// The text form, one line each:
//   # any comment                 (before the picture only)
//   key R 40                      character R paints palette index 40
//   40 rows of 64 characters      the picture, top row first
// Blank lines may stand before and after the picture. The picture begins at
// the first line that is neither blank, a comment nor a key. Every character
// of the picture must have a key; a space cannot be keyed.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include "assets/program_palette.h"
#include "data/icon_image.h"
#include "host/screenshot.h"
#include "tools/tool_files.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_USAGE = 2;
// A picture of 40 rows of 64 characters, its keys and comments.
constexpr std::size_t kMaxPictureTextBytes = 1 << 20;
// The largest picture scaled into an icon: a 4K screenshot, some 50 MB as
// it is decoded; a larger header is refused before a row is read.
constexpr PngLimits kFitLimits{4096, 4096};

const char USAGE[] =
    "usage: zbicon from-text IN.txt OUT.ICN   an icon from a picture of characters with a colour key\n"
    "       zbicon to-png IN.ICN OUT.png      the icon in the program palette's colours\n"
    "       zbicon from-png IN.png OUT.ICN    a 64 x 40 picture, each colour taken as the nearest\n"
    "                                         colour of the program palette\n"
    "       zbicon from-png --fit IN.png OUT.ICN   a picture of any size, up to 4096 x 4096, scaled\n"
    "                                         into 64 x 40 keeping its shape, centred on the\n"
    "                                         menu's button colour, then mapped the same way\n"
    "       zbicon from-shot SHOT.png OUT.ICN  the same for a screenshot (F12, or a script's shot)\n"
    "       zbicon --help                     this text\n";

void writeIcon(const std::string& path, const IconImage& icon) {
    writeWholeFile(path, std::string(icon.begin(), icon.end()));
}

IconImage readIcon(const std::string& path) {
    std::string bytes = readWholeFile(path, kIconBytes);
    if (bytes.size() != std::size_t(kIconBytes))
        throw Failure{path + " holds " + std::to_string(bytes.size()) + " bytes; an icon file has exactly " +
                      std::to_string(kIconBytes) + " (64 x 40)"};
    IconImage icon;
    std::memcpy(icon.data(), bytes.data(), icon.size());
    return icon;
}

// ---------------------------------------------------------------- colours

// The DAC's 6-bit values widened to 8 bits as the screen renderer does, so
// a PNG of a screenshot maps back to the same indices.
uint8_t widen(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The first palette entry nearest in RGB distance; duplicate colours (15 and
// 31 are both white) so always give the lower index.
uint8_t nearestIndex(const uint8_t* rgb) {
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < kPaletteColours; ++i) {
        long d = 0;
        for (int c = 0; c < 3; ++c) {
            long diff = long(rgb[c]) - widen(PROGRAM_PALETTE[3 * i + c]);
            d += diff * diff;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

// ---------------------------------------------------------------- text form

std::string lineAt(const std::string& source, int line) { return source + ":" + std::to_string(line); }

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// "key C N": one printable character, then an index 0..255.
bool parseKey(const std::string& line, const std::string& where, std::array<int, 256>& key) {
    if (line.rfind("key", 0) != 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '\t')) return false;
    std::istringstream in(line.substr(3));
    std::string character, index, extra;
    in >> character >> index >> extra;
    if (character.size() != 1 || uint8_t(character[0]) < 0x21 || uint8_t(character[0]) > 0x7E)
        throw Failure{where + ": a key is \"key C N\" with one printable character C"};
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(index, &used);
    } catch (const std::exception&) {
    }
    if (used != index.size() || index.empty() || value < 0 || value > 255 || !extra.empty())
        throw Failure{where + ": the colour of key '" + character + "' must be one palette index 0..255"};
    uint8_t c = uint8_t(character[0]);
    if (key[c] >= 0) throw Failure{where + ": character '" + character + "' has a key already"};
    key[c] = value;
    return true;
}

IconImage iconFromText(const std::string& text, const std::string& source) {
    std::array<int, 256> key;
    key.fill(-1);
    IconImage icon{};
    int rows = 0, lineNumber = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = lineAt(source, lineNumber);
        if (rows == 0 && (blank(line) || line[0] == '#' || parseKey(line, where, key))) continue;
        if (rows == kIconHeight) {
            if (blank(line)) continue;
            throw Failure{where + ": the picture has more than 40 rows"};
        }
        if (line.size() != std::size_t(kIconWidth))
            throw Failure{where + ": row " + std::to_string(rows) + " has " + std::to_string(line.size()) +
                          " characters, a row has 64"};
        for (int x = 0; x < kIconWidth; ++x) {
            uint8_t c = uint8_t(line[x]);
            if (key[c] < 0) {
                std::string shown = c >= 0x20 && c < 0x7F ? "'" + std::string(1, char(c)) + "'" : "byte " + std::to_string(c);
                throw Failure{where + ": character " + shown + " at row " + std::to_string(rows) + ", column " +
                              std::to_string(x) + " has no colour key"};
            }
            icon[rows * kIconWidth + x] = uint8_t(key[c]);
        }
        ++rows;
    }
    if (rows < kIconHeight)
        throw Failure{source + ": the picture has " + std::to_string(rows) + " rows, an icon has 40"};
    return icon;
}

// ---------------------------------------------------------------- PNG

void iconToPng(const IconImage& icon, const std::string& path) {
    Frame f;
    f.width = kIconWidth;
    f.height = kIconHeight;
    f.rgb.resize(std::size_t(kIconBytes) * 3);
    for (int i = 0; i < kIconBytes; ++i)
        for (int c = 0; c < 3; ++c) f.rgb[3 * i + c] = widen(PROGRAM_PALETTE[3 * icon[i] + c]);
    int fd;
    std::string temp = temporaryBeside(path, fd);
    close(fd);
    std::string error;
    bool ok = writePng(temp, f, &error);
    if (!ok) {
        std::remove(temp.c_str());
        throw Failure{"cannot write " + path + ": " + error};
    }
    replaceWith(temp, path, true);
}

// The size comes from the header before anything is decoded, so a picture
// of millions of pixels costs no memory; the decoder is held to the icon's
// size as well, in case the file changes between the two.
IconImage iconFromPng(const std::string& path) {
    Frame f;
    std::string error;
    int width = 0, height = 0;
    if (!readPngSize(path, width, height, &error)) throw Failure{"cannot read " + path + ": " + error};
    if (width != kIconWidth || height != kIconHeight)
        throw Failure{path + " is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels; an icon is 64 x 40 (from-png --fit scales it into one)"};
    if (!readPng(path, f, &error, {kIconWidth, kIconHeight})) throw Failure{"cannot read " + path + ": " + error};
    IconImage icon;
    for (int i = 0; i < kIconBytes; ++i) icon[i] = nearestIndex(&f.rgb[3 * i]);
    return icon;
}

// The picture scaled into the icon with cairo's good filter, at the
// largest size that keeps its shape, whole pixels across and down so no
// edge is half blended with the border; the border is the blank button's
// face, so a picture that is not 16:10 sits on the menu's own button.
IconImage iconFittedFromPng(const std::string& path) {
    Frame f;
    std::string error;
    if (!readPng(path, f, &error, kFitLimits)) throw Failure{"cannot read " + path + ": " + error};
    uint8_t face = DEFAULT_ICON[(kIconHeight / 2) * kIconWidth + kIconWidth / 2];
    double scale = std::min(double(kIconWidth) / f.width, double(kIconHeight) / f.height);
    int width = std::clamp(int(f.width * scale + 0.5), 1, kIconWidth);
    int height = std::clamp(int(f.height * scale + 0.5), 1, kIconHeight);
    int left = (kIconWidth - width) / 2, top = (kIconHeight - height) / 2;

    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height);
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kIconWidth, kIconHeight);
    auto release = [&] {
        cairo_surface_destroy(picture);
        cairo_surface_destroy(icon);
    };
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS || cairo_surface_status(icon) != CAIRO_STATUS_SUCCESS) {
        release();
        throw Failure{"cannot scale " + path + ": out of memory"};
    }
    cairo_surface_flush(picture);
    unsigned char* rows = cairo_image_surface_get_data(picture);
    int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < f.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(rows + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < f.width; ++x) {
            const uint8_t* p = f.pixel(x, y);
            row[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    cairo_surface_mark_dirty(picture);

    cairo_t* cr = cairo_create(icon);
    const uint8_t* faceRgb = &PROGRAM_PALETTE[3 * face];
    cairo_set_source_rgb(cr, widen(faceRgb[0]) / 255.0, widen(faceRgb[1]) / 255.0, widen(faceRgb[2]) / 255.0);
    cairo_paint(cr);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, double(width) / f.width, double(height) / f.height);
    cairo_set_source_surface(cr, picture, 0, 0);
    // Padding, not transparency, past the picture's edge: the filter's
    // last pixels inside are the picture's, not a blend with black.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(icon);

    IconImage result;
    const unsigned char* out = cairo_image_surface_get_data(icon);
    int outStride = cairo_image_surface_get_stride(icon);
    for (int y = 0; y < kIconHeight; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(out + std::size_t(y) * std::size_t(outStride));
        for (int x = 0; x < kIconWidth; ++x) {
            uint8_t rgb[3] = {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])};
            result[y * kIconWidth + x] = nearestIndex(rgb);
        }
    }
    release();
    if (!drawn) throw Failure{"cannot scale " + path};
    return result;
}

int run(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 4 && command == "from-text") {
        writeIcon(argv[3], iconFromText(readWholeFile(argv[2], kMaxPictureTextBytes), argv[2]));
        return 0;
    }
    if (argc == 4 && command == "to-png") {
        iconToPng(readIcon(argv[2]), argv[3]);
        return 0;
    }
    if (argc == 4 && command == "from-png") {
        writeIcon(argv[3], iconFromPng(argv[2]));
        return 0;
    }
    if ((argc == 5 && command == "from-png" && std::strcmp(argv[2], "--fit") == 0) ||
        (argc == 4 && command == "from-shot")) {
        writeIcon(argv[argc - 1], iconFittedFromPng(argv[argc - 2]));
        return 0;
    }
    std::fputs(USAGE, stderr);
    return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "zbicon: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zbicon: %s\n", e.what());
    }
    return EXIT_FAILED;
}
