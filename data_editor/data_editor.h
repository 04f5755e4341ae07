// What the data editor's files share: the editor's state for one visit, the
// entry window and status routines every command ends with, and the
// commands that the key and mouse tables of editor.cpp name. The editor is
// entered through enterDataEditor (run/run_record.h) with the run's
// record, which every command reaches through its EditorState. Depends on
// that record (MenuData, currentPage, lastClockSecond, the entry
// clipboard); allocates nothing.
#pragma once

#include <cstdint>

#include "data/menu_data.h"
#include "run/run_record.h"

// Set again on every entry. What outlives a visit lives in the run's
// record: currentPage and lastClockSecond, which the menu shares, and the
// entry clipboard.
struct EditorState {
    RunRecord& run;                // the program's run, which the editor edits in place
    uint8_t cursorRow = 1;          // one of the field rows 1..5, 7..11, 13..17, 19..23
    uint8_t cursorColumn = 9;       // 9..28, field column 1..20
    uint8_t lastShiftFlags = 0xFF;  // the shift flags as last seen; bit 7 set = insert, clear = typeover
    uint8_t entryNumber = 1;        // 1..25, the entry under the cursor within the current page
    uint8_t lineNumber = 1;         // 1 Title, 2 Icon, 3 Drive, 4 Path, 5 Name
    uint8_t lastClockMinute = 0xFF; // 0xFF: the clock has not been drawn yet
    uint8_t day = 0, month = 0;     // the date as last read
    uint16_t year = 0;
    bool leaving = false;           // the quit dialog was answered: hand over to enterMenu
};

// A command of the key or mouse table; key is the key word read (0 for a
// mouse press).
using EditorCommand = void (*)(EditorState& e, uint16_t key);

// ---- the entry window and status (editor.cpp)
// Index 0..99 of the entry under the cursor.
int cursorEntryIndex(const EditorState& e);
MenuEntry& cursorEntry(const EditorState& e);
void showEntryWindow(const EditorState& e);
void storeEntryWindow(const EditorState& e);
void updateCursorStatus(const EditorState& e);
bool insertMode(const EditorState& e);

// ---- field editing and navigation (field_editing.cpp)
void typeCharacter(EditorState& e, uint16_t key);
void deleteLeft(EditorState& e, uint16_t key);       // BackSpace
void deleteAtCursor(EditorState& e, uint16_t key);   // Del
void columnLeft(EditorState& e, uint16_t key);
void columnRight(EditorState& e, uint16_t key);
void firstColumn(EditorState& e, uint16_t key);      // Home
void lastColumn(EditorState& e, uint16_t key);       // End
void nextWord(EditorState& e, uint16_t key);         // Tab
void lineDown(EditorState& e, uint16_t key);         // Down
void nextLineColumn1(EditorState& e, uint16_t key);  // Enter
void lineUp(EditorState& e, uint16_t key);           // Up

// ---- paging and the entry clipboard (entry_commands.cpp)
void previousPage(EditorState& e, uint16_t key);
void nextPage(EditorState& e, uint16_t key);
void insertNewEntry(EditorState& e, uint16_t key);   // F5
void cutEntry(EditorState& e, uint16_t key);         // F6
void copyEntry(EditorState& e, uint16_t key);        // F7
void pasteEntry(EditorState& e, uint16_t key);       // F8

// ---- the options panel (options.cpp)
void drawOptions(const MenuSettings& settings);
void togglePause(EditorState& e, uint16_t key);
void chooseAudioNone(EditorState& e, uint16_t key);
void chooseAudioPc(EditorState& e, uint16_t key);
void chooseAudioAdLib(EditorState& e, uint16_t key);
void chooseAudioRoland(EditorState& e, uint16_t key);
void adjustDimMinutes(EditorState& e, uint16_t key);
void adjustTimbre(EditorState& e, uint16_t key);
void adjustVolume(EditorState& e, uint16_t key);

// ---- printing (printing.cpp)
void printMenuData(EditorState& e, uint16_t key);    // F10

// ---- quitting and saving (quit_save.cpp)
void quitEditor(EditorState& e, uint16_t key);
// Writes MenuData as ZBMENU.DAT through a new file that replaces the old
// one only once it is complete; false when anything failed, and then the
// old file is as it was.
bool saveMenuData(const MenuData& data);
