// GENERIC_ICONS: the icons a new menu folder gets (zbmenu --init, and the
// first run's set-up), one for each kind of entry zbdata scan makes and a
// few more for the user's own. Drawn as character pictures in
// assets/icons/, made into .ICN images by the build and carried by the
// program, which writes them out unchanged. Allocates nothing.
#pragma once

#include <cstddef>

#include "data/icon_image.h"

// The Icon field's text of each, and the file's name without ".ICN".
constexpr char kProgramIcon[] = "PROGRAM";   // a monitor with a prompt: a .COM or .EXE program
constexpr char kGameIcon[] = "GAME";         // a game pad: a program in a folder of games
constexpr char kDiskIcon[] = "DISK";         // a floppy disk
constexpr char kTextIcon[] = "TEXT";         // a sheet of text
constexpr char kBatchIcon[] = "BATCH";       // lines of commands: a .BAT file

struct GenericIcon {
    const char* name;       // one of the names above
    IconImage picture;
};

extern const GenericIcon GENERIC_ICONS[];
extern const std::size_t GENERIC_ICON_COUNT;
