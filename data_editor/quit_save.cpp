// The way out of the data editor: the quit question, the save question,
// the save itself and the disk-error box. Whether or not it saved, the
// editor then hands over to enterMenu, which reads ZBMENU.DAT again; a
// failed save instead returns to the editor with every change still in
// MenuData. Depends on the text-screen services, the bell, the mouse
// driver, the firmware's keyboard and DOS's files; allocates nothing.
#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"
#include "display/screen.h"
#include "display/text_screen.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr TextCell MESSAGE_AT{10, 21};

// Line texts: 01h starts the next row, 00h ends the text. The "!" falls on
// the box's yellow cell.
constexpr char QUIT_MESSAGE[] = "! Quit Editing Z.B. Menu Data? [Y/N]";
constexpr char SAVE_MESSAGE[] = "! Save the Z.B. Menu Data File? [Y/N]";
constexpr char DISK_ERROR_MESSAGE[] = "!    There Has Been a Disk Error!\x01      Press any key to continue";

// The answers a press can give: the letters inside the brackets.
struct Answers {
    TextCell yes, no;
};
constexpr Answers QUIT_ANSWERS{{10, 53}, {10, 55}};
constexpr Answers SAVE_ANSWERS{{10, 54}, {10, 56}};

void showBox(const char* message) {
    drawPopupBox();
    putTextLines(MESSAGE_AT.row, MESSAGE_AT.column, reinterpret_cast<const uint8_t*>(message));
    beep();
}

bool pressedOn(const MouseButtonCount& press, TextCell cell) {
    return press.y / kMouseUnitsPerCell == cell.row && press.x / kMouseUnitsPerCell == cell.column;
}

// The mouse first, then the keyboard, until one answers. Y or y is yes,
// every other key no; a press counts only on one of the two letters.
bool answeredYes(const Answers& answers) {
    for (;;) {
        MouseButtonCount press = mousePressCount(0);
        if (press.count) {
            if (pressedOn(press, answers.yes)) return true;
            if (pressedOn(press, answers.no)) return false;
            continue;
        }
        if (keyboardPeek(nullptr)) {
            uint8_t character = uint8_t(keyboardRead());
            return character == 'Y' || character == 'y';
        }
    }
}

void backToEditing(const EditorState& e) {
    restoreTextScreen();
    updateCursorStatus(e);
}

// The box goes over the editor screen as it was saved; a press anywhere or
// any key (read and dropped) takes it away.
void showDiskError(const EditorState& e) {
    restoreTextScreen();
    showBox(DISK_ERROR_MESSAGE);
    for (;;) {
        if (mousePressCount(0).count) break;
        if (keyboardPeek(nullptr)) {
            keyboardRead();
            break;
        }
    }
    backToEditing(e);
}

}  // namespace

// While a box waits, the clock and lamps stand still and the text cursor
// is hidden; the pointer stays.
void quitEditor(EditorState& e, uint16_t) {
    storeEntryWindow(e);
    hideTextCursor();
    saveTextScreen();
    showBox(QUIT_MESSAGE);
    if (!answeredYes(QUIT_ANSWERS)) return backToEditing(e);
    showBox(SAVE_MESSAGE);   // over the quit box; the screen saved stays the editor's
    if (answeredYes(SAVE_ANSWERS) && !saveMenuData(e.run.menuData)) return showDiskError(e);
    e.leaving = true;
}

// The platform's replace puts all 12,816 bytes in place of ZBMENU.DAT in
// one step, or fails and leaves the old file as it was: whenever the
// machine stops, the file there is the old one or the new, whole. A
// read-only ZBMENU.DAT is refused before anything is written.
bool saveMenuData(const MenuData& data) { return dosReplaceFile(kMenuDataFile, &data, kMenuDataBytes).ok(); }
