// The icon editor's file dialogs: the list of matching files with its
// scroll buttons, the name field, the whole-file read and the write with
// its overwrite question, shared by Load, Save, Import and Export. Files
// are opened, used and closed within one call. Depends on the display
// services, the stored bitmaps, the mouse driver, the firmware's keyboard
// and DOS's files; allocates nothing.
#include "icon_editor/file_dialogs.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "assets/message_bitmaps.h"
#include "display/graphics_text.h"
#include "display/screen.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint8_t ASCII_ESCAPE = 0x1B;
constexpr uint8_t ASCII_ENTER = 0x0D;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t FOLD_FROM = 0x5F;       // from here on a character is folded onto the capitals
constexpr uint8_t CAPITAL_MASK = 0x5F;    // "y" AND 5Fh is "Y"; 80h..BFh become 00h..1Fh
constexpr uint8_t LETTER_Y = 0x59;
constexpr uint8_t UNDERSCORE = 0x5F;      // the cursor: a line under the character at its place
constexpr uint8_t LEFT_BUTTON_DOWN = 0x01;

constexpr uint8_t LIST_TEXT = 0;          // black names
constexpr uint8_t NO_FILES_TEXT = 14;     // yellow
constexpr uint8_t CURSOR_COLOUR = 4;      // red

constexpr uint8_t ORDINARY_FILES = 0;     // no hidden or system files, no directories
constexpr uint8_t OPEN_FOR_READING = 0;   // 3Dh's access mode
constexpr uint32_t kLargestFile = 65000;  // bytes; a longer file is not read at all
constexpr int kFieldChars = 8;
// The field's name ends at its first space among this many bytes.
constexpr int kNameSearch = kFieldChars + 1;
constexpr int kExtensionClear = 5;        // the point, three letters and the zero of the last name

// Names that are not plain names in the current directory: a drive, a
// folder or the host's separator. DOS would take some of them as paths.
constexpr std::string_view PATH_SIGNS = ":\\/";

bool keyReadAndDropped() {
    if (!keyboardPeek(nullptr)) return false;
    keyboardRead();
    return true;
}

// The wait of the disk-error box: the left button held down, not a press
// counted earlier, or a key. A press on a list row that led here is still
// down when the box appears; taken as the answer it would take the box
// away before it could be read, so the button counts only once it has
// been up.
void waitForHeldButtonOrKey() {
    bool released = false;
    for (;;) {
        bool down = mouseGetStatus().buttons & LEFT_BUTTON_DOWN;
        if (down && released) return;
        released = released || !down;
        if (keyReadAndDropped()) return;
    }
}

void waitForPressOrKey() {
    for (;;) {
        if (mousePressCount(0).count) return;
        if (keyReadAndDropped()) return;
    }
}

void showDiskError() {
    beep();
    drawBitmap(MSG_DISK_ERROR_PLACE.x, MSG_DISK_ERROR_PLACE.y, MSG_DISK_ERROR);
    waitForHeldButtonOrKey();
}

// Name, a point, the extension and a zero into editorFileName: the name
// the next Save or Export offers.
void storeFileName(IconEditorState& e, const uint8_t* base, int length, std::string_view extension) {
    auto& f = e.editorFileName;
    std::size_t at = 0;
    for (int i = 0; i < length; ++i) f[at++] = base[i];
    f[at++] = '.';
    for (char c : extension) f[at++] = uint8_t(c);
    f[at] = 0;
}

// The name part of a slot or of the field: up to its first space, at most 8.
int baseLength(const uint8_t* name, int searched) {
    int n = 0;
    while (n < searched && name[n] != ' ') ++n;
    return std::min(n, kFieldChars);
}

// ---------------------------------------------------------------- scroll buttons

// The two buttons, the same steps with the other pictures and direction.
struct ScrollButton {
    ScreenRect area;
    BitmapPlace place;
    const uint8_t* const* pressed;
    const uint8_t* const* raised;
    BitmapPlace otherPlace;
    const uint8_t* const* otherRaised;
    int step;                                  // -1 up the list, +1 down
};
const ScrollButton SCROLL_BUTTONS[] = {
    {UP_SCROLL, UP_BUTTON_PLACE, &UP_PRESSED, &UP_RAISED, DOWN_BUTTON_PLACE, &DOWN_RAISED, -1},
    {DOWN_SCROLL, DOWN_BUTTON_PLACE, &DOWN_PRESSED, &DOWN_RAISED, UP_BUTTON_PLACE, &UP_RAISED, +1},
};

bool noRoom(const FileList& list, uint8_t top, int step) {
    return step < 0 ? top == 0 : top + kListRows >= list.fileCount;
}

void drawAt(BitmapPlace place, const uint8_t* bitmap) { drawBitmap(place.x, place.y, bitmap); }

}  // namespace

std::string_view editorFileNameText(const IconEditorState& e) {
    const auto& f = e.editorFileName;
    auto end = std::find(f.begin(), f.end(), uint8_t(0));
    return {reinterpret_cast<const char*>(f.data()), std::size_t(end - f.begin())};
}

bool buildFileList(FileList& list, std::string_view pattern) {
    for (auto& slot : list.slots) slot.fill(' ');
    list.fileCount = 0;
    DosResult found = dosFindFirst(pattern, ORDINARY_FILES);
    if (found.carry) {
        beep();
        drawText("NO FILES", LIST_TEXT_SIZE, LIST_LEFT, LIST_TOP, NO_FILES_TEXT);
        waitForPressOrKey();
        return false;
    }
    while (found.ok()) {
        const uint8_t* name = dosGetDta() + findBuffer::name;
        auto& slot = list.slots[list.fileCount];
        for (int i = 0; i < kListNameBytes && name[i] != '.' && name[i] != 0; ++i) slot[i] = name[i];
        // Names found after the list is full are not listed.
        if (++list.fileCount == kFileListSlots) break;
        found = dosFindNext();
    }
    // Spaces pad, so a name comes before the longer ones that begin with
    // it, and digits before letters.
    auto* first = list.slots.data();
    auto* last = first + list.fileCount;
    for (bool swapped = list.fileCount >= 2; swapped;) {
        swapped = false;
        for (auto* s = first; s + 1 < last; ++s) {
            if (std::memcmp(s->data(), (s + 1)->data(), kListNameBytes) > 0) {
                std::swap(*s, *(s + 1));
                swapped = true;
            }
        }
    }
    return true;
}

void showFileList(const FileList& list, uint8_t top) {
    for (int k = 0; k < kListRows && top + k < kFileListSlots; ++k)
        drawText(list.slots[top + k].data(), kListNameBytes, LIST_TEXT_SIZE, LIST_LEFT, LIST_TOP + LIST_ROW_PITCH * k,
                 LIST_TEXT);
}

void scrollFileList(const FileList& list, ScreenPoint press, uint8_t& top) {
    for (const ScrollButton& b : SCROLL_BUTTONS) {
        if (!b.area.contains(press.x, press.y)) continue;
        if (noRoom(list, top, b.step)) return drawAt(b.place, BUTTON_BLANK);
        drawAt(b.place, *b.pressed);
        drawAt(b.otherPlace, *b.otherRaised);
        for (;;) {
            if (noRoom(list, top, b.step)) return drawAt(b.place, BUTTON_BLANK);
            top = uint8_t(top + b.step);
            clearListBox();
            showFileList(list, top);
            shortPause();
            if (!(mouseGetStatus().buttons & LEFT_BUTTON_DOWN)) return drawAt(b.place, *b.raised);
        }
    }
}

bool runListDialog(IconEditorState& e, std::string_view pattern, uint8_t& top, std::string_view extension) {
    FileList list;
    if (!buildFileList(list, pattern)) return false;
    showFileList(list, top);
    if (list.fileCount > kListRows) {
        drawAt(DOWN_BUTTON_PLACE, DOWN_RAISED);
        if (top != 0) drawAt(UP_BUTTON_PLACE, UP_RAISED);
    }
    for (;;) {
        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            ScreenPoint p{left.x / 2, left.y};
            if (UP_SCROLL.contains(p.x, p.y) || DOWN_SCROLL.contains(p.x, p.y)) {
                scrollFileList(list, p, top);
                continue;
            }
            if (LIST_ROWS.contains(p.x, p.y)) {
                // A row below the last name holds spaces: the name is then
                // the extension alone, which no file has.
                const uint8_t* slot = list.slots[top + (p.y - (LIST_TOP - 1)) / LIST_ROW_PITCH].data();
                storeFileName(e, slot, baseLength(slot, kListNameBytes), extension);
                return true;
            }
            if (DIALOG_AREA.contains(p.x, p.y)) continue;
            return false;
        }
        if (keyboardPeek(nullptr) && uint8_t(keyboardRead()) == ASCII_ESCAPE) return false;
    }
}

// There is no deletion key: a character goes by typing a space over it.
// At the last place each new character replaces the one before.
bool editFileName(IconEditorState& e, std::string_view extension) {
    auto& f = e.editorFileName;
    auto* dot = std::find(f.begin(), f.begin() + kNameSearch, uint8_t('.'));
    if (dot == f.begin() + kNameSearch) dot = f.begin() + kFieldChars;
    std::fill(dot, dot + kExtensionClear, uint8_t(' '));

    mouseHide();
    int p = 0;
    for (;;) {
        clearListBox();
        // Codes 00h..1Fh, which folding makes of 80h..BFh, have no glyph
        // and draw nothing.
        for (int i = 0; i < kFieldChars; ++i)
            drawGlyph(f[i], LIST_TEXT_SIZE, LIST_LEFT + LIST_ADVANCE * i, LIST_TOP, LIST_TEXT);
        drawGlyph(UNDERSCORE, LIST_TEXT_SIZE, LIST_LEFT + LIST_ADVANCE * p, LIST_TOP, CURSOR_COLOUR);

        uint16_t key = keyboardRead();
        uint8_t c = uint8_t(key);
        uint8_t scan = uint8_t(key >> 8);
        if (c == ASCII_ESCAPE) {
            mouseShow();
            return false;
        }
        if (c == ASCII_ENTER) break;
        if (c == 0 && scan == SCAN_LEFT) {
            if (p > 0) --p;
            continue;
        }
        if (c == 0 && scan == SCAN_RIGHT) {
            if (p < kFieldChars - 1) ++p;
            continue;
        }
        if (c < FIRST_PRINTABLE) continue;
        if (c >= FOLD_FROM) c &= CAPITAL_MASK;
        f[p] = c;
        if (p < kFieldChars - 1) ++p;
    }
    uint8_t base[kFieldChars];
    int length = baseLength(f.data(), kNameSearch);
    std::copy(f.begin(), f.begin() + length, base);
    storeFileName(e, base, length, extension);
    return true;
}

// Opened for reading only: a file the user made read-only still loads.
bool readWholeFile(std::string_view name, uint8_t* destination, uint16_t capacity, uint16_t* bytesRead) {
    DosResult opened = dosOpen(name, OPEN_FOR_READING);
    if (opened.carry) {
        showDiskError();
        return false;
    }
    uint16_t handle = opened.ax;
    DosResult end = dosSeek(handle, 2, 0);
    uint32_t length = uint32_t(end.dx) << 16 | end.ax;
    DosResult read;
    bool ok = end.ok() && length <= kLargestFile && dosSeek(handle, 0, 0).ok() &&
              (read = dosRead(handle, destination, capacity)).ok();
    bool closed = dosClose(handle).ok();
    if (!ok || !closed) {
        showDiskError();
        return false;
    }
    if (bytesRead) *bytesRead = read.ax;
    return true;
}

// A new name is made with create-new, which refuses a name that exists;
// only then is the question asked. Replacing goes through the platform's
// replace, which writes the new bytes beside the old file and puts them in
// its place only when they are whole: a full disk or a failed write leaves
// the old file as it was, where deleting it first would lose both.
void writeNewFile(std::string_view name, const uint8_t* data, uint16_t length) {
    // A drive or folder in the name would write outside the current
    // directory, where the editor's files do not go.
    if (name.find_first_of(PATH_SIGNS) != std::string_view::npos) return showDiskError();
    DosResult created = dosCreateNew(name, 0);
    if (created.ok()) {
        uint16_t handle = created.ax;
        DosResult written = dosWrite(handle, data, length);
        bool whole = written.ok() && written.ax == length;
        bool closed = dosClose(handle).ok();
        if (whole && closed) return;
        // A file written only in part would be read as the icon or picture
        // it is not: it goes.
        dosDelete(name);
        return showDiskError();
    }
    if (created.ax != dosError::fileExists) return showDiskError();

    beep();
    drawBitmap(MSG_FILE_EXISTS_PLACE.x, MSG_FILE_EXISTS_PLACE.y, MSG_FILE_EXISTS);
    // Presses do not answer; any key but Y keeps the file, and the question
    // stays until the caller clears the message box.
    if ((uint8_t(keyboardRead()) & CAPITAL_MASK) != LETTER_Y) return;
    clearMessageBox();
    if (dosReplaceFile(name, data, length).carry) showDiskError();
}

void closeFileDialog() {
    clearMessageBox();
    clearListBox();
    drawAt(UP_BUTTON_PLACE, BUTTON_BLANK);
    drawAt(DOWN_BUTTON_PLACE, BUTTON_BLANK);
}
