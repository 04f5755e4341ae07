// The 8 x 16 character font of the text screen, in the PC's code page 437
// order, loaded from a host console font (PSF1 or PSF2, usually gzip'd).
// Depends on zlib. The system font is loaded once and kept for the
// process's lifetime (4 KiB).
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kGlyphCount = 256;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

struct VgaFont {
    // Glyph c, row r is glyphs[c * 16 + r]; bit 7 is the leftmost pixel.
    std::array<uint8_t, kGlyphCount * kGlyphHeight> glyphs{};

    uint8_t row(uint8_t code, int r) const { return glyphs[code * kGlyphHeight + r]; }
};

// The font the text screen is drawn with. Debian's console-data installs it;
// its glyphs are in code page 437 order.
constexpr const char* kSystemFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// Reads the first 256 glyphs of an 8 x 16 PSF1 or PSF2 font, compressed
// with gzip or not. On failure returns false, leaves out as it was and puts
// the reason in *error (when given).
bool loadPsfFont(const std::string& path, VgaFont& out, std::string* error);

// The system font, loaded by the first call. Throws std::runtime_error naming
// the file and the package that provides it when it cannot be loaded; a
// later call tries again.
const VgaFont& systemVgaFont();
