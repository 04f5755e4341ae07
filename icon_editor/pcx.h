// The PCX pictures the icon editor exchanges with paint programs: 320 x 200
// pixels of 256 colours in one plane, run-length encoded. A file is a
// 128-byte header, the encoded pixels, the marker 0Ch and 768 bytes of
// palette (red, green, blue, 8 bits each).
//
// Everything here is a pure function over byte buffers, so the import can
// be fuzzed without a machine: nothing reads or writes outside the buffers
// and lengths it is given. Depends on the run-length decoder of the
// editor's backdrop; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/program_palette.h"
#include "data/icon_image.h"

constexpr int kPcxWidth = 320;
constexpr int kPcxHeight = 200;
constexpr std::size_t kPcxPixels = std::size_t(kPcxWidth) * kPcxHeight;   // 64,000
constexpr std::size_t kPcxHeaderBytes = 128;
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
constexpr std::size_t kPcxTrailerBytes = 1 + kPaletteBytes;               // the marker and the palette, 769

// Where the icon stands in an exported picture: columns 128..191, rows
// 79..118, one row above the exact vertical middle.
constexpr int kExportIconX = 128;
constexpr int kExportIconY = 79;

// A row of the exported picture is at most 6 bytes of black on each side
// of the icon (63 + 63 + 2 pixels) and 2 bytes for each of its 64 pixels.
constexpr std::size_t kPcxSmallestExport = kPcxHeaderBytes + kPcxHeight * 12 + kPcxTrailerBytes;   // 3,297
constexpr std::size_t kPcxLargestExport =
    kPcxHeaderBytes + (kPcxHeight - kIconHeight) * 12 + kIconHeight * (12 + 2 * kIconWidth) + kPcxTrailerBytes;   // 8,417
static_assert(kPcxSmallestExport == 3297 && kPcxLargestExport == 8417);

// The header the export writes and the import checks: version 5,
// run-length encoding, 8 bits a pixel, x max 319, y max 199, one plane of
// 320 bytes a line. A file shorter than the header fails.
bool pcxHeaderValid(const uint8_t* file, std::size_t length);

// Encodes a 64,000-pixel picture: the header, each of the 200 rows on its
// own (runs of 2..63 equal pixels as C0h + n and the value, a lone pixel
// below C0h as itself, a lone pixel of C0h or more as C1h and the value),
// the marker and `palette` (256 triples of 6-bit values), each value times
// 4. Returns the file's length, or 0 when it would not fit in `capacity`,
// in which case what was written to `out` is no file.
std::size_t encodePcx(const uint8_t* picture, const uint8_t* palette, uint8_t* out, std::size_t capacity);

// Decodes a file of `length` bytes into a 64,000-pixel picture. False for
// a header that is not pcxHeaderValid, the picture untouched. Otherwise the
// bytes after the header are one stream of runs, rows not treated apart,
// until 64,000 pixels; a run that would pass the last pixel ends there,
// and where the bytes end first the rest of the picture is 0. The palette
// is not read: the indices are kept as they are.
bool decodePcx(const uint8_t* file, std::size_t length, uint8_t* picture);

// Cuts the icon out of a decoded picture at its first pixel that is not 0,
// scanning rows from the top and each row from the left; each of the 40
// rows is 64 pixels in a line from there, 320 further on than the row
// before. A corner below row 160 moves up to row 160, so that the rows end
// on the picture's last row; a picture all 0 gives its top-left corner.
// Pixels of the last row that would lie past the picture's end are 0.
void cutIcon(const uint8_t* picture, IconImage& icon);
