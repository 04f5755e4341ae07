// F10, the listing of all 100 entries on the first printer: the prompt
// box, the listing sent byte by byte through the firmware's printer
// service, and the printer-error box. The listing is laid out like the
// menu's pages: for each row of five icons, one line per field with the
// five entries side by side, in condensed print so that 130 characters fit
// a line. Nothing is written to disk and nothing is kept: the listing is
// built from MenuData as it goes. Depends on the text-screen services, the
// bell and pause, the mouse driver and the firmware's keyboard and printer;
// allocates nothing.
#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"
#include "display/screen.h"
#include "display/text_screen.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr int MOUSE_CELL = 8;   // driver units per text cell
constexpr uint8_t PRINTER = 0;  // the first parallel printer

// The status bits the firmware's printer services return that this
// listing looks at. A time-out or no paper stops it only before it starts;
// an I/O error stops it at any byte.
namespace printerStatus {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
constexpr uint8_t outOfPaper = 0x20;
}  // namespace printerStatus
constexpr uint8_t NOT_READY = printerStatus::timeOut | printerStatus::ioError | printerStatus::outOfPaper;

// The prompt, a line text from row 10, column 23, and its two mouse areas
// on row 11 over "<ESC = Cancel>" and "<ENTER = OK>".
constexpr TextCell PROMPT_AT{10, 23};
constexpr char PROMPT_MESSAGE[] = "Print Data File. Prepare printer...\x01  <ESC = Cancel>   <ENTER = OK>";
constexpr TextArea CANCEL_AREA{11, 25, 38};
constexpr TextArea START_AREA{11, 42, 53};
constexpr uint8_t ESCAPE = 0x1B;
constexpr uint8_t ENTER = 0x0D;

// The "!" falls on the box's yellow cell.
constexpr TextCell ERROR_AT{10, 21};
constexpr char PRINTER_ERROR_MESSAGE[] = "!     Error Writing to Printer!\x01      Press any key to continue";

// ---- the listing's bytes
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t SI = 0x0F;
constexpr uint8_t SEPARATOR_DOT = 0xFA;   // the middle dot of the PC character set

constexpr char BANNER[] = "     Z.B. MENU V1.4  Copyright (C) The Z.B. Menu Project";
constexpr uint8_t START_CODES[] = {ESC, SI, ESC, '2'};          // condensed on, 1/6-inch lines
constexpr uint8_t END_CODES[] = {FF, ESC, 'P', ESC, '0'};       // eject, 10 cpi, 1/8-inch lines

constexpr int ENTRY_GAP = 6;                 // blanks before each entry's field
constexpr int ENTRIES_PER_ROW = 5;
constexpr int ROWS_PER_PAGE = kEntriesPerPage / ENTRIES_PER_ROW;
constexpr int FIELDS = 5;                    // Title, Icon, Drive, Path, Name
constexpr int SEPARATOR_LENGTH = 132;
static_assert(ENTRIES_PER_ROW * (ENTRY_GAP + kFieldBytes) == 130);

// What follows each page: a separator and an empty line after pages 1 and
// 3, three empty lines after page 2, nothing after page 4.
enum class PageEnd : uint8_t { separator, threeEmptyLines, nothing };
constexpr PageEnd AFTER_PAGE[kPages] = {PageEnd::separator, PageEnd::threeEmptyLines, PageEnd::separator,
                                        PageEnd::nothing};

void showPrompt() {
    drawPopupBox();
    putTextLines(PROMPT_AT.row, PROMPT_AT.column, reinterpret_cast<const uint8_t*>(PROMPT_MESSAGE));
}

// The mouse first, then the keyboard, until one answers; presses and keys
// that are neither answer are dropped.
bool startConfirmed() {
    for (;;) {
        MouseButtonCount press = mousePressCount(0);
        if (press.count) {
            int row = press.y / MOUSE_CELL, column = press.x / MOUSE_CELL;
            if (CANCEL_AREA.contains(row, column)) return false;
            if (START_AREA.contains(row, column)) return true;
            continue;
        }
        if (keyboardPeek(nullptr)) {
            uint8_t character = uint8_t(keyboardRead());
            if (character == ESCAPE) return false;
            if (character == ENTER) return true;
        }
    }
}

// One byte to the printer. False on an I/O error, and the listing stops
// there; a time-out goes unnoticed and the next byte follows.
bool printByte(uint8_t code) { return !(printerPrintChar(PRINTER, code) & printerStatus::ioError); }

bool printBytes(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        if (!printByte(bytes[i])) return false;
    return true;
}

bool printRepeated(uint8_t code, int count) {
    for (int i = 0; i < count; ++i)
        if (!printByte(code)) return false;
    return true;
}

bool endLine() { return printByte(CR) && printByte(LF); }

const uint8_t* fieldOf(const MenuEntry& entry, int field) {
    return reinterpret_cast<const uint8_t*>(&entry) + field * kFieldBytes;
}

// The field's 20 bytes of each entry of the row, exactly as stored: a
// control byte in a field reaches the printer as it is.
bool printFieldLine(const MenuEntry* row, int field) {
    for (int i = 0; i < ENTRIES_PER_ROW; ++i)
        if (!printRepeated(' ', ENTRY_GAP) || !printBytes(fieldOf(row[i], field), kFieldBytes)) return false;
    return endLine();
}

bool printPage(const MenuData& data, int page) {
    const MenuEntry* first = &data.entries[page * kEntriesPerPage];
    for (int r = 0; r < ROWS_PER_PAGE; ++r) {
        for (int field = 0; field < FIELDS; ++field)
            if (!printFieldLine(first + r * ENTRIES_PER_ROW, field)) return false;
        if (!endLine()) return false;
    }
    switch (AFTER_PAGE[page]) {
    case PageEnd::separator: return printRepeated(SEPARATOR_DOT, SEPARATOR_LENGTH) && endLine() && endLine();
    case PageEnd::threeEmptyLines: return endLine() && endLine() && endLine();
    case PageEnd::nothing: return true;
    }
    return true;
}

bool printListing(const MenuData& data) {
    if (!printBytes(reinterpret_cast<const uint8_t*>(BANNER), int(sizeof BANNER - 1)) || !endLine() || !endLine())
        return false;
    if (!printBytes(START_CODES, int(sizeof START_CODES))) return false;
    for (int page = 0; page < kPages; ++page)
        if (!printPage(data, page)) return false;
    return printBytes(END_CODES, int(sizeof END_CODES));
}

// Over the editor screen as restored before printing, so the saved copy
// still holds it. What was sent stays sent: the printer is neither reset
// nor made to eject the page. Only a key takes the box away.
void showPrinterError() {
    drawPopupBox();
    putTextLines(ERROR_AT.row, ERROR_AT.column, reinterpret_cast<const uint8_t*>(PRINTER_ERROR_MESSAGE));
    beep();
    keyboardRead();
}

}  // namespace

// Once it has started, a listing cannot be cancelled; the program takes no
// input until it has been sent.
void printMenuData(EditorState& e, uint16_t) {
    storeEntryWindow(e);   // what was typed on the visible entries is printed too
    hideTextCursor();
    saveTextScreen();
    showPrompt();
    bool start = startConfirmed();
    restoreTextScreen();
    if (start) {
        uint8_t status = printerInitialise(PRINTER);
        shortPause();
        if ((status & NOT_READY) || !printListing(e.run.menuData)) {
            showPrinterError();
            restoreTextScreen();
        }
    }
    updateCursorStatus(e);
}
