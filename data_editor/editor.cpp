// The data editor's screen and loop: entering it from the menu, the window
// of four entries on the screen and its way back into MenuData, the status
// figures, the clock, the keyboard lamps, and the loop with its mouse areas
// and its key table. The commands live in the other files of this folder.
// Depends on the text-screen services, the firmware, the mouse driver, DOS's
// clock and the run's record; allocates nothing.
#include <iterator>

#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"
#include "display/screen.h"
#include "display/text_screen.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr int POINTER_PARK_X = 640;   // past the corner: the driver keeps the pointer at the bottom right
constexpr int POINTER_PARK_Y = 200;

// Cursor shapes, as scan lines of the 8-line cell.
constexpr uint8_t BLOCK_TOP = 0;
constexpr uint8_t UNDERLINE_TOP = 6;
constexpr uint8_t CURSOR_BOTTOM = 7;

// Four characters a month, a name and a blank.
constexpr char MONTH_NAMES[] = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
static_assert(sizeof MONTH_NAMES == 12 * 4 + 1);

// ---------------------------------------------------------------- the tables

// How a row of the key table recognises its key. Esc, Enter, BackSpace and
// Tab go by the character alone, so Ctrl+[, Ctrl+M, Ctrl+H and Ctrl+I act
// as they do; the rest compare the whole word that the firmware returns.
enum class KeyMatch : uint8_t {
    character,   // the low byte equals code
    word,        // scan code and character equal code
    typable,     // the character is code (20h) or more
    anyKey,
};

struct KeyBinding {
    KeyMatch match;
    uint16_t code;
    EditorCommand command;
};

void ignoreKey(EditorState&, uint16_t) {}

// Walked from the top; the first row that matches runs. Insert has no row:
// the firmware toggles bit 7 of the shift flags itself, and the lamps,
// cursor shape and typing follow that bit. F9 and the other function keys
// fall through to the last row.
constexpr KeyBinding KEY_TABLE[] = {
    // match               code                command
    {KeyMatch::character,  keyChar::escape,    quitEditor},
    {KeyMatch::character,  keyChar::enter,     nextLineColumn1},
    {KeyMatch::character,  keyChar::backspace, deleteLeft},
    {KeyMatch::character,  keyChar::tab,       nextWord},
    {KeyMatch::word,       keyWord::up,        lineUp},
    {KeyMatch::word,       keyWord::down,      lineDown},
    {KeyMatch::word,       keyWord::left,      columnLeft},
    {KeyMatch::word,       keyWord::right,     columnRight},
    {KeyMatch::word,       keyWord::pageUp,    previousPage},
    {KeyMatch::word,       keyWord::pageDown,  nextPage},
    {KeyMatch::word,       keyWord::home,      firstColumn},
    {KeyMatch::word,       keyWord::end,       lastColumn},
    {KeyMatch::word,       keyWord::del,       deleteAtCursor},
    {KeyMatch::word,       keyWord::f5,        insertNewEntry},
    {KeyMatch::word,       keyWord::f6,        cutEntry},
    {KeyMatch::word,       keyWord::f7,        copyEntry},
    {KeyMatch::word,       keyWord::f8,        pasteEntry},
    {KeyMatch::word,       keyWord::f10,       printMenuData},
    {KeyMatch::word,       keyWord::altU,      togglePause},
    {KeyMatch::word,       keyWord::altS,      adjustDimMinutes},
    {KeyMatch::word,       keyWord::altN,      chooseAudioNone},
    {KeyMatch::word,       keyWord::altP,      chooseAudioPc},
    {KeyMatch::word,       keyWord::altA,      chooseAudioAdLib},
    {KeyMatch::word,       keyWord::altR,      chooseAudioRoland},
    {KeyMatch::word,       keyWord::altT,      adjustTimbre},
    {KeyMatch::word,       keyWord::altV,      adjustVolume},
    {KeyMatch::typable,    keyChar::space,     typeCharacter},   // any other key with a character of 20h or more
    {KeyMatch::anyKey,     0,                  ignoreKey},       // any other key
};
static_assert(std::size(KEY_TABLE) == 28);

struct MouseBinding {
    TextArea area;
    EditorCommand command;
};

// Left presses only; the right button is never read here. A press outside
// every area, on the entry fields and help lines too, does nothing.
constexpr MouseBinding MOUSE_TABLE[] = {
    {EXIT_BUTTON,       quitEditor},
    {AUDIO_NONE_LINE,   chooseAudioNone},
    {AUDIO_PC_LINE,     chooseAudioPc},
    {AUDIO_ADLIB_LINE,  chooseAudioAdLib},
    {AUDIO_ROLAND_LINE, chooseAudioRoland},
    {TIMBRE_LINE,       adjustTimbre},
    {VOLUME_LINE,       adjustVolume},
    {PAUSE_LINE,        togglePause},
    {DIM_MINUTES_LINE,  adjustDimMinutes},
};
static_assert(std::size(MOUSE_TABLE) == 9);

bool keyMatches(const KeyBinding& b, uint16_t key) {
    uint8_t character = uint8_t(key);
    switch (b.match) {
    case KeyMatch::character: return character == b.code;
    case KeyMatch::word: return key == b.code;
    case KeyMatch::typable: return character >= b.code;
    case KeyMatch::anyKey: return true;
    }
    return false;
}

void runKey(EditorState& e, uint16_t key) {
    for (const KeyBinding& b : KEY_TABLE)
        if (keyMatches(b, key)) return b.command(e, key);
}

void runPress(EditorState& e, int row, int column) {
    for (const MouseBinding& b : MOUSE_TABLE)
        if (b.area.contains(row, column)) return b.command(e, 0);
}

// ---------------------------------------------------------------- the screen

uint8_t* textBuffer() { return memoryAt(kTextSegment, 0); }

// The pointer is composited by the display, never written into the text
// buffer, so the attribute read here is the one the editor put there.
uint8_t attributeAt(TextCell c) { return textBuffer()[(c.row * kTextColumns + c.column) * 2 + 1]; }

// The template goes in while the display is off, so the screen appears
// complete at once; the pointer is still hidden, as the menu's loop left it.
void copyTemplate() {
    disableVideoRefresh();
    uint8_t* cell = textBuffer();
    for (int i = 0; i < kEditorScreenCells; ++i) {
        cell[2 * i] = EDITOR_SCREEN.chars[i];
        cell[2 * i + 1] = EDITOR_SCREEN.attrs[i];
    }
    enableVideoRefresh();
}

int blockOf(const EditorState& e) { return e.cursorRow / kBlockRows; }

MenuEntry& windowEntry(const EditorState& e, int block) {
    return e.run.menuData.entries[cursorEntryIndex(e) - blockOf(e) + block];
}

uint8_t* fieldBytes(MenuEntry& entry, int field) { return reinterpret_cast<uint8_t*>(&entry) + field * kFieldBytes; }

TextCell buttonMapCell(int entryNumber) {
    int cell = entryNumber - 1;
    return {kButtonMapRow + cell / 5, kButtonMapColumn + kButtonMapStep * (cell % 5)};
}

// ---------------------------------------------------------------- clock and lamps

struct ClockHour {
    int hour;       // 1..12
    uint8_t half;   // 'a' or 'p'
};

ClockHour twelveHour(int hour) {
    if (hour == 0) return {12, 'a'};
    if (hour < 12) return {hour, 'a'};
    if (hour == 12) return {12, 'p'};
    return {hour - 12, 'p'};
}

void putAt(TextCell c, uint8_t character) { putChar(c.row, c.column, character); }

// The colon blinks with the seconds; the digits and the date change only
// with the minute, and only then is the date asked for.
void updateClock(EditorState& e) {
    RunRecord& s = e.run;
    DosTime now = dosGetTime();
    if (now.second != s.lastClockSecond) {
        uint8_t colon = attributeAt(CLOCK_COLON) == COLON_HIDDEN ? COLON_SHOWN : COLON_HIDDEN;
        putAttr(CLOCK_COLON.row, CLOCK_COLON.column, colon);
        s.lastClockSecond = now.second;
    }
    if (now.minute == e.lastClockMinute) return;
    e.lastClockMinute = now.minute;
    ClockHour h = twelveHour(now.hour);
    putNumber2(CLOCK_HOUR.row, CLOCK_HOUR.column, h.hour);
    putAt(CLOCK_AM_PM, h.half);
    putNumber2Zero(CLOCK_MINUTES.row, CLOCK_MINUTES.column, now.minute);

    DosDate date = dosGetDate();
    e.day = date.day;
    e.month = date.month;
    e.year = date.year;
    putChars(DATE_MONTH.row, DATE_MONTH.column, reinterpret_cast<const uint8_t*>(MONTH_NAMES) + (e.month - 1) * 4, 4);
    putNumber2(DATE_DAY.row, DATE_DAY.column, e.day);
    // The year's tens digit is blanked like any other: 2005 shows as " 5".
    putNumber2(DATE_YEAR.row, DATE_YEAR.column, e.year % 100);
}

void putLamp(TextCell lamp, bool on) { putAttr(lamp.row, lamp.column, on ? LAMP_ON : LAMP_OFF); }

// Any change of the flag byte, a Shift or Ctrl key included, redraws all four.
void updateLockLamps(EditorState& e) {
    uint8_t flags = keyboardShiftFlags();
    if (flags == e.lastShiftFlags) return;
    e.lastShiftFlags = flags;
    bool insert = flags & shiftFlag::insert;
    videoSetCursorShape(insert ? BLOCK_TOP : UNDERLINE_TOP, CURSOR_BOTTOM);
    putLamp(INSERT_LAMP, insert);
    putLamp(CAPS_LAMP, flags & shiftFlag::capsLock);
    putLamp(NUM_LAMP, flags & shiftFlag::numLock);
    putLamp(SCROLL_LAMP, flags & shiftFlag::scrollLock);
}

// ---------------------------------------------------------------- the loop

// Nothing waits: the clock and lamps stay current between events. A press
// is looked at before the keyboard, and a key is read only on a pass
// without one.
NextScreen runEditorLoop(EditorState& e) {
    while (!e.leaving) {
        updateClock(e);
        updateLockLamps(e);
        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            runPress(e, left.y / kMouseUnitsPerCell, left.x / kMouseUnitsPerCell);
            continue;
        }
        if (keyboardPeek(nullptr)) runKey(e, keyboardRead());
    }
    return NextScreen::menu;
}

}  // namespace

// ---------------------------------------------------------------- the window and status

int cursorEntryIndex(const EditorState& e) { return (e.run.currentPage - 1) * kEntriesPerPage + (e.entryNumber - 1); }

MenuEntry& cursorEntry(const EditorState& e) { return e.run.menuData.entries[cursorEntryIndex(e)]; }

bool insertMode(const EditorState& e) { return e.lastShiftFlags & shiftFlag::insert; }

// Characters only: the template's colours stay. A byte 0 is drawn as a
// blank by the font and read back as 0.
void showEntryWindow(const EditorState& e) {
    for (int block = 0; block < kWindowEntries; ++block) {
        MenuEntry& entry = windowEntry(e, block);
        for (int field = 0; field < kFieldsPerEntry; ++field)
            putChars(block * kBlockRows + kFirstFieldRow + field, kFieldColumn, fieldBytes(entry, field), kFieldCells);
    }
    for (int n = 1; n <= kEntriesPerPage; ++n) {
        TextCell c = buttonMapCell(n);
        putAttr(c.row, c.column, BUTTON_MAP_CELL);
    }
    TextCell current = buttonMapCell(e.entryNumber);
    putAttr(current.row, current.column, CURRENT_ENTRY_CELL);
}

// The screen is the editing buffer: whatever byte a field cell holds goes
// into the entry. Bytes 100..127 of an entry are never on the screen.
void storeEntryWindow(const EditorState& e) {
    for (int block = 0; block < kWindowEntries; ++block) {
        MenuEntry& entry = windowEntry(e, block);
        for (int field = 0; field < kFieldsPerEntry; ++field) {
            uint8_t* bytes = fieldBytes(entry, field);
            int row = block * kBlockRows + kFirstFieldRow + field;
            for (int i = 0; i < kFieldCells; ++i) bytes[i] = readChar(row, kFieldColumn + i);
        }
    }
}

void updateCursorStatus(const EditorState& e) {
    setCursorPos(e.cursorRow, e.cursorColumn);
    putNumber2(PAGE_FIGURE.row, PAGE_FIGURE.column, e.run.currentPage);
    putNumber2(ENTRY_FIGURE.row, ENTRY_FIGURE.column, e.entryNumber);
    putNumber2(LINE_FIGURE.row, LINE_FIGURE.column, e.lineNumber);
    putNumber2(COLUMN_FIGURE.row, COLUMN_FIGURE.column, e.cursorColumn - (kFieldColumn - 1));
}

// ---------------------------------------------------------------- entering

// Entered from the menu's loop with the pointer hidden. The editor always
// starts on the Title of entry 1 of page 1; nothing of MenuData is copied,
// so leaving without saving relies on enterMenu reading the file again.
NextScreen enterDataEditor(RunRecord& s) {
    videoSetMode(videoMode::text);
    videoSetBlink(false);
    copyTemplate();

    EditorState e{s};   // the first pass draws the clock, the lamps and the cursor shape
    s.currentPage = 1;
    mouseSetPosition(POINTER_PARK_X, POINTER_PARK_Y);
    mouseShow();
    updateCursorStatus(e);
    showEntryWindow(e);
    drawOptions(s.menuData.settings);
    return runEditorLoop(e);
}
