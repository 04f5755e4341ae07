// PCX pictures of 320 x 200 in 256 colours: the header, the row-by-row
// encoder of the export, the one-stream decoder of the import and the cut
// of the icon from a decoded picture. Pure functions over the buffers they
// are given; allocates nothing.
#include "icon_editor/pcx.h"

#include <algorithm>
#include <cstring>

#include "assets/editor_backdrop.h"
#include "platform/little_endian.h"

namespace {

// The header fields the export writes; those marked are the ones the
// import requires to hold exactly these values.
namespace header {
constexpr std::size_t manufacturer = 0;    // 0Ah, required
constexpr std::size_t version = 1;         // 05h, required
constexpr std::size_t encoding = 2;        // 01h run-length, required
constexpr std::size_t bitsPerPixel = 3;    // 08h, required
constexpr std::size_t xMax = 8;            // 319, required
constexpr std::size_t yMax = 10;           // 199, required
constexpr std::size_t hResolution = 12;    // 320
constexpr std::size_t vResolution = 14;    // 200
constexpr std::size_t planes = 65;         // 1, required
constexpr std::size_t bytesPerLine = 66;   // 320, required
}  // namespace header

constexpr uint8_t MANUFACTURER = 0x0A;
constexpr uint8_t VERSION = 0x05;
constexpr uint8_t RUN_LENGTH = 0x01;
constexpr uint8_t BITS_PER_PIXEL = 8;
constexpr uint8_t PLANES = 1;
constexpr int PALETTE_SCALE = 4;           // 6-bit colour registers to 8-bit file values

struct RequiredByte {
    std::size_t offset;
    uint8_t value;
};
constexpr RequiredByte REQUIRED_BYTES[] = {
    {header::manufacturer, MANUFACTURER},
    {header::version, VERSION},
    {header::encoding, RUN_LENGTH},
    {header::bitsPerPixel, BITS_PER_PIXEL},
    {header::planes, PLANES},
};
struct RequiredWord {
    std::size_t offset;
    uint16_t value;
};
constexpr RequiredWord REQUIRED_WORDS[] = {
    {header::xMax, kPcxWidth - 1},
    {header::yMax, kPcxHeight - 1},
    {header::bytesPerLine, kPcxWidth},
};

void writeHeader(uint8_t* out) {
    std::memset(out, 0, kPcxHeaderBytes);
    for (const RequiredByte& b : REQUIRED_BYTES) out[b.offset] = b.value;
    for (const RequiredWord& w : REQUIRED_WORDS) put16(out + w.offset, w.value);
    put16(out + header::hResolution, kPcxWidth);
    put16(out + header::vResolution, kPcxHeight);
}

// One row's runs into out from `at`; the new end, or 0 when the row would
// pass `capacity`.
std::size_t encodeRow(const uint8_t* row, uint8_t* out, std::size_t at, std::size_t capacity) {
    for (int x = 0; x < kPcxWidth;) {
        uint8_t value = row[x];
        int run = 1;
        while (x + run < kPcxWidth && row[x + run] == value && run < MAX_RUN) ++run;
        x += run;
        // A lone pixel below the run flag stands for itself; anything else
        // needs a count, even a single pixel that would read as one.
        if (run == 1 && value < RUN_FLAG) {
            if (at + 1 > capacity) return 0;
            out[at++] = value;
            continue;
        }
        if (at + 2 > capacity) return 0;
        out[at++] = uint8_t(RUN_FLAG + run);
        out[at++] = value;
    }
    return at;
}

}  // namespace

bool pcxHeaderValid(const uint8_t* file, std::size_t length) {
    if (length < kPcxHeaderBytes) return false;
    for (const RequiredByte& b : REQUIRED_BYTES)
        if (file[b.offset] != b.value) return false;
    for (const RequiredWord& w : REQUIRED_WORDS)
        if (get16(file + w.offset) != w.value) return false;
    return true;
}

std::size_t encodePcx(const uint8_t* picture, const uint8_t* palette, uint8_t* out, std::size_t capacity) {
    if (capacity < kPcxHeaderBytes) return 0;
    writeHeader(out);
    std::size_t at = kPcxHeaderBytes;
    for (int y = 0; y < kPcxHeight; ++y) {
        at = encodeRow(picture + std::size_t(y) * kPcxWidth, out, at, capacity);
        if (at == 0) return 0;
    }
    if (at + kPcxTrailerBytes > capacity) return 0;
    out[at++] = PCX_PALETTE_MARKER;
    for (int i = 0; i < kPaletteBytes; ++i) out[at++] = uint8_t(palette[i] * PALETTE_SCALE);
    return at;
}

bool decodePcx(const uint8_t* file, std::size_t length, uint8_t* picture) {
    if (!pcxHeaderValid(file, length)) return false;
    std::size_t produced =
        unpackRunLength(file + kPcxHeaderBytes, length - kPcxHeaderBytes, picture, kPcxPixels);
    // The buffer past the file's bytes holds no picture: what the file does
    // not give is black.
    std::fill(picture + produced, picture + kPcxPixels, uint8_t(0));
    return true;
}

void cutIcon(const uint8_t* picture, IconImage& icon) {
    constexpr std::size_t LOWEST_CORNER_ROW = kPcxHeight - kIconHeight;   // 160
    const uint8_t* end = picture + kPcxPixels;
    const uint8_t* first = std::find_if(picture, end, [](uint8_t v) { return v != 0; });
    std::size_t corner = first == end ? 0 : std::size_t(first - picture);
    std::size_t x = corner % kPcxWidth;
    std::size_t y = std::min(corner / kPcxWidth, LOWEST_CORNER_ROW);
    for (int row = 0; row < kIconHeight; ++row) {
        std::size_t from = (y + std::size_t(row)) * kPcxWidth + x;
        uint8_t* to = icon.data() + std::size_t(row) * kIconWidth;
        // Only the last row can reach past the picture, when the corner
        // lies right of column 256.
        std::size_t inside = std::min<std::size_t>(kIconWidth, kPcxPixels - from);
        std::memcpy(to, picture + from, inside);
        std::fill(to + inside, to + kIconWidth, uint8_t(0));
    }
}
