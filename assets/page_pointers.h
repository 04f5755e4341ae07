// PAGE_POINTERS: the four graphics pointer shapes of the menu, one per page,
// each carrying the page's digit. Mouse driver format: 16 screen-mask words,
// then 16 pointer-mask words, bit 15 the leftmost column. Hot spot (1, 0).
#pragma once

#include <array>
#include <cstdint>

using PointerShape = std::array<uint16_t, 32>;   // 64 bytes

extern const std::array<PointerShape, 4> PAGE_POINTERS;
constexpr int kPagePointerHotX = 1;
constexpr int kPagePointerHotY = 0;
