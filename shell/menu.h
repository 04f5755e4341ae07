// The menu program ZBMENU.EXE: its entry, and the routines the menu's
// screens share. The program's state is its run's record
// (run/run_record.h), which the entry makes and hands to every screen.
// Depends on the record and the display services; allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/menu_data.h"
#include "display/screen.h"
#include "platform/native_programs.h"
#include "run/run_record.h"

constexpr uint16_t kProgramParagraphs = 5120;   // 81,920 bytes for code, data and stack

// The program's entry: a fresh record, start-up, then the screens until
// the program ends.
int menuMain(std::string_view commandTail);
// The same over a record its caller has just made and lets go once this
// ends, for a harness that keeps a hand on the running record.
int runMenuProgram(RunRecord& run);
// ZBMENU.EXE on drive Z:; a harness names an entry of its own that ends
// in runMenuProgram.
void registerMenuProgram(NativeEntry entry = menuMain);

// Start-up and shutdown; enterMenu is declared with the other screens.
[[noreturn]] void quitMenu(const RunRecord& run);
void drawStartupPanel();

// Pages.
void buildPages(RunRecord& run);
void buildPage(RunRecord& run, int page, uint8_t* buffer);
void showPage(const RunRecord& run);
void setPagePointer(int page);

// The main loop and its dimmer.
struct Cell {
    int index;          // 0..24
    ScreenRect rect;    // its pixels on the page, cellRect(index)
};
Cell cellAt(int x, int y);
void resetDimmer(RunRecord& run);
NextScreen runMainLoop(RunRecord& run);

// The launch of the entry in a cell; returns when nothing was launched.
void launchEntry(RunRecord& run, const Cell& cell);
// The text of ZBTMP.BAT that a launch of the entry with these parameters
// writes, so that a host tool checks an entry by the lines the menu would
// really hand to the command interpreter. False, with out untouched, when
// the launch would be abandoned for an empty field.
bool launchBatchText(const MenuEntry& entry, std::string_view parameters, uint8_t pauseOnReturn, std::string& out);
