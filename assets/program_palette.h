// PROGRAM_PALETTE: the constant 256-colour palette of the menu and the icon
// editor, loaded whenever the graphics mode is entered. 256 red, green, blue
// triples of 6-bit colour register values (0..63), 768 bytes; entry n is
// palette index n. Depends on nothing; allocates nothing.
#pragma once

#include <array>
#include <cstdint>

constexpr int kPaletteColours = 256;
constexpr int kPaletteBytes = kPaletteColours * 3;   // 768

extern const std::array<uint8_t, kPaletteBytes> PROGRAM_PALETTE;
