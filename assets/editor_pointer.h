// EDITOR_POINTER: the icon editor's mouse pointer, a small cross whose four
// arms stop short of the centre, with a dot at the centre, which is the hot
// spot. Mouse driver format: 16 screen-mask words, then 16 pointer-mask
// words, bit 15 the leftmost column. Depends on nothing.
#pragma once

#include "assets/page_pointers.h"

extern const PointerShape EDITOR_POINTER;
constexpr int kEditorPointerHotX = 4;
constexpr int kEditorPointerHotY = 4;
