// The pieces of the icon editor's file panel that Load, Save, Import and
// Export share: the list of files with its scroll buttons, the eight-
// character name field, the whole-file read and the write that asks before
// it replaces a file. Each piece is modal: while it waits, nothing else of
// the editor reacts. Depends on the display services, the mouse driver,
// the firmware's keyboard and DOS's files; allocates nothing (a FileList
// lives on its dialog's stack).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "icon_editor/icon_editor.h"

constexpr int kFileListSlots = 255;
constexpr int kListNameBytes = 8;
constexpr int kListRows = 6;

// The names of one directory search, without their extensions.
struct FileList {
    std::array<std::array<uint8_t, kListNameBytes>, kFileListSlots> slots;   // space-padded, 2,040 bytes
    uint8_t fileCount = 0;                                                   // 0..255 names listed
};
static_assert(sizeof(FileList::slots) == 2040);

// The screen areas of the file panel.
constexpr ScreenRect UP_SCROLL{67, 126, 75, 148};
constexpr ScreenRect DOWN_SCROLL{67, 150, 75, 172};
// Where a press picks a row; one column wider than the list box.
constexpr ScreenRect LIST_ROWS{12, 127, 60, 173};
// A press here that hits nothing else leaves the dialog open.
constexpr ScreenRect DIALOG_AREA{5, 123, 78, 188};

constexpr uint8_t LIST_TEXT_SIZE = 2;   // 6 x 6
constexpr int LIST_ADVANCE = 6;         // pixels from one character of that size to the next
constexpr int LIST_LEFT = 12;
constexpr int LIST_TOP = 127;
constexpr int LIST_ROW_PITCH = 8;

// The name last chosen, typed, loaded or saved, as DOS takes it: the bytes
// of editorFileName up to its zero.
std::string_view editorFileNameText(const IconEditorState& e);

// Fills the list from the current directory's ordinary files that match
// the pattern (the first 255 found), sorted by their 8 padded bytes. When
// nothing matches: the bell, "NO FILES" in the list box until a press or a
// key, and false.
bool buildFileList(FileList& list, std::string_view pattern);
// Six rows of names from index top into the list box; the caller cleared it.
void showFileList(const FileList& list, uint8_t top);
// One press on a scroll button: the list moves a row at a time while the
// left button stays down, a short pause apart, and stops at either end.
void scrollFileList(const FileList& list, ScreenPoint press, uint8_t& top);
// The list dialog of Load and Import. True when a row was picked: its name,
// a point and the extension are then in editorFileName. False when the
// user left (Escape, or a press outside the dialog) or nothing matched.
// top keeps where scrolling left it.
bool runListDialog(IconEditorState& e, std::string_view pattern, uint8_t& top, std::string_view extension);
// The name field of Save and Export, offering the base name of
// editorFileName. True on Enter, with the name, a point and the extension
// in editorFileName and the pointer still hidden; false on Escape, with the
// pointer shown.
bool editFileName(IconEditorState& e, std::string_view extension);
// Reads at most capacity bytes of the file into destination; a shorter file
// fills only the start. *bytesRead (when given) says how many came. A file
// that cannot be opened for reading and writing, read or closed, or is
// longer than 65,000 bytes fails after the bell and the disk-error box.
bool readWholeFile(std::string_view name, uint8_t* destination, uint16_t capacity, uint16_t* bytesRead);
// Writes a new file, or after the overwrite question answered Y puts the
// bytes in place of the old one. Failures are shown in the disk-error box.
void writeNewFile(std::string_view name, const uint8_t* data, uint16_t length);
// The message box and the list box cleared, both scroll buttons blank.
void closeFileDialog();
