// The editor's pointer. Screen mask 1 and pointer mask 0: the screen shows
// through; both 0: black; screen mask 0 and pointer mask 1: the pointer's colour (P). Each arm
// is two P pixels with a black one at its inner end, then a gap of one
// pixel before the P dot at the centre (4, 4):
//
//      row 0  ....P
//      row 1  ....P
//      row 2  ....B
//      row 3  .....
//      row 4  PPB.P.BPP
//      row 5  .....
//      row 6  ....B
//      row 7  ....P
//      row 8  ....P
#include "assets/editor_pointer.h"

const PointerShape EDITOR_POINTER = {
    // screen mask
    0xF7FF, 0xF7FF, 0xF7FF, 0xFFFF, 0x147F, 0xFFFF, 0xF7FF, 0xF7FF,
    0xF7FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    // pointer mask
    0x0800, 0x0800, 0x0000, 0x0000, 0xC980, 0x0000, 0x0000, 0x0800,
    0x0800, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};
