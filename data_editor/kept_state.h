// What the data editor keeps from one visit to the next while the program
// runs: the entry clipboard of F6..F8. The run's record holds it, so a new
// run of the program starts with a blank clipboard again. Plain data;
// allocates nothing.
#pragma once

#include "data/menu_data.h"

// 128 blanks: the entry clipboard before anything is cut or copied.
constexpr MenuEntry BLANK_CLIPBOARD = [] {
    MenuEntry e{};
    for (auto* field : {&e.Title, &e.Icon, &e.Drive, &e.Path, &e.Name}) field->fill(' ');
    e.reserved.fill(' ');
    return e;
}();

struct DataEditorKept {
    MenuEntry entryClipboard = BLANK_CLIPBOARD;   // the entry F6 cut or F7 copied last; F8 pastes it
};
