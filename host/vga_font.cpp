// Loads PSF console fonts into the 256-glyph 8 x 16 form the text screen
// draws with. Depends on zlib for the gzip'd files; allocates a read buffer
// for the file while loading, and the system font once.
#include "host/vga_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// A console font is a few kilobytes; anything past this is not one.
constexpr std::size_t kMaxFontFileBytes = 1 << 20;

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr uint8_t kPsf1Mode512 = 0x01;        // mode byte: 512 glyphs instead of 256

constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::size_t kPsf2HeaderBytes = 32;
// PSF2 header words (little-endian), byte offsets.
constexpr std::size_t kPsf2HeaderSize = 8;
constexpr std::size_t kPsf2Length = 16;       // number of glyphs
constexpr std::size_t kPsf2CharSize = 20;     // bytes per glyph
constexpr std::size_t kPsf2Height = 24;
constexpr std::size_t kPsf2Width = 28;

constexpr std::size_t kGlyphBytes = kGlyphHeight;    // one byte a row at 8 pixels wide
constexpr std::size_t kFontBytes = kGlyphCount * kGlyphBytes;

bool fail(std::string* error, const std::string& path, const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// gzread passes files without a gzip header through unchanged, so plain
// fonts load the same way.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return fail(error, path, std::string("cannot open: ") + std::strerror(errno));
    std::vector<uint8_t> chunk(16384);
    bool ok = true;
    for (;;) {
        int n = gzread(f, chunk.data(), unsigned(chunk.size()));
        if (n < 0) {
            int code = 0;
            const char* msg = gzerror(f, &code);
            ok = fail(error, path, std::string("cannot read: ") + (msg ? msg : "read error"));
            break;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        if (bytes.size() > kMaxFontFileBytes) {
            ok = fail(error, path, "too large to be a console font");
            break;
        }
    }
    gzclose(f);
    return ok;
}

}  // namespace

bool loadPsfFont(const std::string& path, VgaFont& out, std::string* error) {
    std::vector<uint8_t> b;
    if (!readWholeFile(path, b, error)) return false;

    std::size_t dataStart = 0;
    if (b.size() >= kPsf1HeaderBytes && b[0] == PSF1_MAGIC[0] && b[1] == PSF1_MAGIC[1]) {
        uint8_t mode = b[2];
        uint8_t charSize = b[3];
        if (charSize != kGlyphHeight)
            return fail(error, path, "glyphs are " + std::to_string(charSize) + " rows high, not 16");
        std::size_t glyphs = (mode & kPsf1Mode512) ? 512 : 256;
        if (b.size() < kPsf1HeaderBytes + glyphs * kGlyphBytes)
            return fail(error, path, "file ends inside the glyph table");
        dataStart = kPsf1HeaderBytes;
    } else if (b.size() >= kPsf2HeaderBytes && std::memcmp(b.data(), PSF2_MAGIC, 4) == 0) {
        uint32_t headerSize = le32(b, kPsf2HeaderSize);
        uint32_t length = le32(b, kPsf2Length);
        uint32_t charSize = le32(b, kPsf2CharSize);
        uint32_t height = le32(b, kPsf2Height);
        uint32_t width = le32(b, kPsf2Width);
        if (width != kGlyphWidth || height != kGlyphHeight)
            return fail(error, path, "glyphs are " + std::to_string(width) + " x " +
                                         std::to_string(height) + ", not 8 x 16");
        if (charSize != kGlyphBytes) return fail(error, path, "unexpected bytes per glyph");
        if (length < kGlyphCount)
            return fail(error, path, "has " + std::to_string(length) + " glyphs, fewer than 256");
        if (headerSize < kPsf2HeaderBytes || headerSize > b.size() ||
            b.size() - headerSize < kFontBytes)
            return fail(error, path, "file ends inside the glyph table");
        dataStart = headerSize;
    } else {
        return fail(error, path, "not a PSF console font");
    }
    // A 512-glyph font keeps the code page in its first half.
    std::memcpy(out.glyphs.data(), b.data() + dataStart, kFontBytes);
    return true;
}

const VgaFont& systemVgaFont() {
    // An initialiser that throws leaves the static unset, so the next call
    // tries the file again.
    static const VgaFont font = [] {
        VgaFont f;
        std::string error;
        if (!loadPsfFont(kSystemFontPath, f, &error))
            throw std::runtime_error("cannot load the text-mode font " + std::string(kSystemFontPath) +
                                     " (install the Debian package console-data): " + error);
        return f;
    }();
    return font;
}
