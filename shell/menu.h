// The menu program ZBMENU.EXE: its state for one run and the routines the
// menu's screens share. Everything here lives from the program's start to
// its end; a second run (after a launch and ZB) starts afresh.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/icon_image.h"
#include "data/menu_data.h"
#include "display/screen.h"
#include "icon_editor/kept_state.h"
#include "sound/click.h"

// The screens the program moves between. enterMenu and the editors each
// run until the user leaves them and name the screen that comes next, so a
// thousand round trips through an editor use no more stack than one.
enum class NextScreen : uint8_t { menu, dataEditor, iconEditor };

constexpr uint16_t kProgramParagraphs = 5120;       // 81,920 bytes for code, data and stack
constexpr uint16_t kPageBufferParagraphs = 4000;    // 64,000 bytes, one page picture

// 128 blanks: the entry clipboard before anything is cut or copied.
constexpr MenuEntry BLANK_CLIPBOARD = [] {
    MenuEntry e{};
    for (auto* field : {&e.Title, &e.Icon, &e.Drive, &e.Path, &e.Name}) field->fill(' ');
    e.reserved.fill(' ');
    return e;
}();

struct MenuState {
    MenuData menuData;                  // the image of ZBMENU.DAT
    std::array<uint16_t, kPages> pageBuffers{};   // segments of the four PageBuffers, page 1 first
    uint8_t currentPage = 1;            // 1..4, the page on screen (the editor's page too)
    uint8_t lastClockSecond = 0;        // 0..59, the DOS clock's seconds last seen
    uint16_t dimCountdown = 0;          // seconds left before the screen dims
    IconImage iconLoadArea{};           // every icon file is read here; zeros at start
    Palette dimmedPalette;              // PROGRAM_PALETTE with every value divided by 4
    uint8_t findBuffer[43] = {};        // the disk transfer area of the file lists
    MenuEntry entryClipboard = BLANK_CLIPBOARD;   // the data editor's F6..F8; kept across its visits
    IconEditorKept iconEditor;          // text size, undo copy, pixel clipboard; kept across the icon editor's visits
    ClickState click;                   // the click's memory of the run: the AdLib's key-off, an MPU-401 given up on
};

// The running menu's state.
MenuState& menu();

// The program's entry: start-up, then the screens until it ends.
int menuMain(std::string_view commandTail);
void registerMenuProgram();

// Start-up and shutdown.
NextScreen enterMenu();
[[noreturn]] void quitMenu();
void drawStartupPanel();

// Pages.
uint8_t* pageBuffer(int page);
void buildPages();
void buildPage(int page, uint8_t* buffer);
void showPage();
void setPagePointer(int page);

// The main loop and its dimmer.
struct Cell {
    int index;          // 0..24
    ScreenRect rect;    // its pixels on the page, cellRect(index)
};
Cell cellAt(int x, int y);
void resetDimmer();
NextScreen runMainLoop();

// The launch of the entry in a cell; returns when nothing was launched.
void launchEntry(const Cell& cell);
// The text of ZBTMP.BAT that a launch of the entry with these parameters
// writes, so that a host tool checks an entry by the lines the menu would
// really hand to the command interpreter. False, with out untouched, when
// the launch would be abandoned for an empty field.
bool launchBatchText(const MenuEntry& entry, std::string_view parameters, uint8_t pauseOnReturn, std::string& out);

// The editors, entered from the main loop with the pointer hidden.
NextScreen enterDataEditor();
NextScreen enterIconEditor();
