// The record of one run of the menu program ZBMENU.EXE: everything the
// menu, the data editor and the icon editor share or keep while the
// program runs, and the screens a run moves between. menuMain makes the
// record with its program-start values when the program starts and lets
// it go when the program ends, however it ends, so a second run (after a
// launch and ZB) starts afresh; each screen is handed it by reference and
// hands it down to the routines that need it. Nothing looks it up.
// Depends on the data formats, the display's Palette, the platform's
// memory map, the click's state and each editor's kept-state header;
// allocates nothing (the page buffers are DOS blocks that start-up takes,
// and their segments are kept here).
#pragma once

#include <array>
#include <cstdint>

#include "data/icon_image.h"
#include "data/menu_data.h"
#include "data_editor/kept_state.h"
#include "display/screen.h"
#include "icon_editor/kept_state.h"
#include "platform/memory_map.h"
#include "sound/click.h"

constexpr uint16_t kPageBufferParagraphs = 4000;   // 64,000 bytes, one page picture

struct RunRecord {
    MenuData menuData;                  // the image of ZBMENU.DAT; the editor edits it in place
    std::array<uint16_t, kPages> pageBuffers{};   // segments of the four PageBuffers, page 1 first; 0 until taken
    uint8_t currentPage = 1;            // 1..4, the page on screen (the editor's page too)
    uint8_t lastClockSecond = 0;        // 0..59, the DOS clock's seconds last seen
    uint16_t dimCountdown = 0;          // seconds left before the screen dims
    IconImage iconLoadArea{};           // every icon file is read here; zeros at start
    Palette savedPalette;               // the system's colours as the program found them
    Palette dimmedPalette;              // PROGRAM_PALETTE with every value divided by 4
    uint8_t findBuffer[43] = {};        // the disk transfer area of the file lists
    DataEditorKept dataEditor;          // the entry clipboard; kept across the data editor's visits
    IconEditorKept iconEditor;          // text size, undo copy, pixel clipboard; kept across the icon editor's visits
    ClickState click;                   // the click's memory of the run: the AdLib's key-off, an MPU-401 given up on
};

// One of the four PageBuffers, page 1..4. The icon editor borrows two of
// them as scratch; the menu renders them again at every enterMenu.
inline uint8_t* pageBuffer(const RunRecord& run, int page) { return memoryAt(run.pageBuffers[page - 1], 0); }

// The screens of a run. Each runs until the user leaves it and names the
// screen that comes next; menuMain's loop goes there, so a thousand round
// trips through an editor use no more stack than one. The editors are
// entered from the menu's loop with the pointer hidden.
enum class NextScreen : uint8_t { menu, dataEditor, iconEditor };

NextScreen enterMenu(RunRecord& run);         // shell/startup.cpp
NextScreen enterDataEditor(RunRecord& run);   // data_editor/editor.cpp
NextScreen enterIconEditor(RunRecord& run);   // icon_editor/shell.cpp
