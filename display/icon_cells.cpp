// An icon copied row by row into its cell of a page.
#include "display/icon_cells.h"

#include <cstring>

void placeIcon(uint8_t* page, int cell, const IconImage& icon) {
    uint8_t* row = page + CELL_OFFSETS[cell];
    for (int y = 0; y < kIconHeight; ++y, row += kScreenWidth) std::memcpy(row, icon.data() + y * kIconWidth, kIconWidth);
}
