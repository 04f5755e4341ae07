// The page pointers: an arrow with a black outline, tip at column 1 of row
// 0, and the page's digit in the top-right corner (columns 12..15, rows
// 0..5). Screen mask 1 and pointer mask 0: the screen shows through; both
// 0: black; screen mask 0 and pointer mask 1: the pointer colour.
#include "assets/page_pointers.h"

namespace {

struct MaskRow {
    uint16_t screen, pointer;
};

// Rows 0..5, where the digit is, page by page.
constexpr MaskRow DIGIT_ROWS[4][6] = {
    //  row 0            row 1            row 2            row 3            row 4            row 5
    {{0x9FFB, 0x0004}, {0x8FF1, 0x200C}, {0x87F9, 0x3004}, {0x83F9, 0x3804}, {0x81F1, 0x3C0E}, {0x80F8, 0x3E00}},  // 1
    {{0x9FF1, 0x000E}, {0x8FF8, 0x2002}, {0x87F0, 0x300E}, {0x83F0, 0x3808}, {0x81F1, 0x3C0E}, {0x80F8, 0x3E00}},  // 2
    {{0x9FF1, 0x000E}, {0x8FF8, 0x2002}, {0x87F8, 0x3006}, {0x83FC, 0x3802}, {0x81F0, 0x3C0E}, {0x80F8, 0x3E00}},  // 3
    {{0x9FF5, 0x000A}, {0x8FF0, 0x200A}, {0x87F0, 0x300E}, {0x83F8, 0x3802}, {0x81FC, 0x3C02}, {0x80FE, 0x3E00}},  // 4
};

// Rows 6..15, the arrow's body and tail, the same on every page.
constexpr MaskRow ARROW_ROWS[10] = {
    {0x807F, 0x3F00}, {0x803F, 0x3F80}, {0x801F, 0x3FC0}, {0x800F, 0x3E00}, {0x80FF, 0x3600},
    {0x887F, 0x2300}, {0x987F, 0x0300}, {0xFC3F, 0x0180}, {0xFC3F, 0x0180}, {0xFE3F, 0x0000},
};

constexpr PointerShape makePointer(int page) {
    PointerShape shape{};
    for (int row = 0; row < 16; ++row) {
        MaskRow r = row < 6 ? DIGIT_ROWS[page][row] : ARROW_ROWS[row - 6];
        shape[row] = r.screen;
        shape[16 + row] = r.pointer;
    }
    return shape;
}

}  // namespace

const std::array<PointerShape, 4> PAGE_POINTERS = {makePointer(0), makePointer(1), makePointer(2), makePointer(3)};
