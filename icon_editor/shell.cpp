// The icon editor's shell: entering it from the menu, its backdrop and
// pointer, the loop that hands each press and key to a command, the key
// table and the tables of left and right press areas, the tool grid and
// its highlight frame, and the exit question. The canvas and the tools
// live in the other files of this folder. Depends on the display services,
// the firmware's keyboard, the mouse driver and the run's record;
// allocates nothing.
#include <iterator>

#include "assets/editor_backdrop.h"
#include "assets/editor_pointer.h"
#include "assets/message_bitmaps.h"
#include "display/graphics_text.h"
#include "display/screen.h"
#include "icon_editor/icon_editor.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr int START_POINTER_X = 120;   // driver units: the screen pixel (60, 16), below the EXIT button
constexpr int START_POINTER_Y = 16;
constexpr uint8_t ASCII_ESCAPE = 0x1B;
constexpr uint8_t CAPITAL_MASK = 0x5F;  // AND-ed with a character, folds "y" onto "Y"
constexpr uint8_t LETTER_Y = 0x59;

// The frame around a tool's button: 17 x 13 pixels, so that neighbouring
// frames share their dividing line.
constexpr int TOOL_FRAME_WIDTH = 17;
constexpr int TOOL_FRAME_HEIGHT = 13;

// The top-left corner of each tool's frame, by tool number. UNDO (10, 73)
// and CLR (26, 73) are commands and never framed.
constexpr ScreenPoint TOOL_FRAME_ORIGINS[kToolCount] = {
    {10, 37}, {26, 37}, {42, 37}, {58, 37},   // dots, line, eraser, colour eraser
    {10, 49}, {26, 49}, {42, 49}, {58, 49},   // box, filled box, circle, filled circle
    {10, 61}, {26, 61}, {42, 61}, {58, 61},   // fill, spray, copy, paste
    {42, 73}, {58, 73},                       // pick colour, text
};
static_assert(std::size(TOOL_FRAME_ORIGINS) == kToolCount);

// ---------------------------------------------------------------- commands

// A command of the key table or the tool grid, with the row's argument (a
// tool number or a text size; 0 where the command takes none).
using KeyCommand = void (*)(IconEditorState& e, uint8_t argument);
// A command of the press tables, with the press position.
using PressCommand = void (*)(IconEditorState& e, ScreenPoint press);

void exitQuestion(IconEditorState& e);

void askToExit(IconEditorState& e, uint8_t) { exitQuestion(e); }
// Every tool selection takes the undo copy, so undo after a selection
// changes nothing.
void chooseTool(IconEditorState& e, uint8_t tool) {
    selectTool(e, tool);
    takeUndoSnapshot(e);
}
void undo(IconEditorState& e, uint8_t) { swapUndo(e); }
void clearWithUndo(IconEditorState& e, uint8_t) {
    takeUndoSnapshot(e);
    clearCanvas();
}
void chooseTextSizeKey(IconEditorState& e, uint8_t size) { setTextSize(e, size); }
void load(IconEditorState& e, uint8_t) { loadIcon(e); }
void save(IconEditorState& e, uint8_t) { saveIcon(e); }
void import(IconEditorState& e, uint8_t) { importPcx(e); }
void exportPicture(IconEditorState& e, uint8_t) { exportPcx(e); }

// ---------------------------------------------------------------- the key table

// Letters go by their character alone, so case matters and "D" is not
// "d"; the function keys by the whole word, scan code and character 00h.
enum class KeyMatch : uint8_t {
    character,   // the low byte equals code
    word,        // scan code and character equal code
};

struct KeyBinding {
    KeyMatch match;
    uint16_t code;
    KeyCommand command;
    uint8_t argument;
};

// Walked from the top; the first row that matches runs. Any other key is
// read and ignored.
constexpr KeyBinding KEY_TABLE[] = {
    // match               code    command            argument   key
    {KeyMatch::character,  0x1B,   askToExit,         0},        // Escape
    {KeyMatch::character,  'd',    chooseTool,        0},        // dots
    {KeyMatch::character,  'l',    chooseTool,        1},        // line
    {KeyMatch::character,  'e',    chooseTool,        2},        // eraser
    {KeyMatch::character,  'E',    chooseTool,        3},        // colour eraser
    {KeyMatch::character,  'b',    chooseTool,        4},        // box
    {KeyMatch::character,  'B',    chooseTool,        5},        // filled box
    {KeyMatch::character,  'c',    chooseTool,        6},        // circle
    {KeyMatch::character,  'C',    chooseTool,        7},        // filled circle
    {KeyMatch::character,  'f',    chooseTool,        8},        // fill
    {KeyMatch::character,  'a',    chooseTool,        9},        // spray
    {KeyMatch::character,  'y',    chooseTool,        10},       // copy
    {KeyMatch::character,  'p',    chooseTool,        11},       // paste
    {KeyMatch::character,  'g',    chooseTool,        12},       // pick colour
    {KeyMatch::character,  't',    chooseTool,        13},       // text
    {KeyMatch::character,  'u',    undo,              0},
    {KeyMatch::character,  'r',    clearWithUndo,     0},
    {KeyMatch::character,  'L',    load,              0},
    {KeyMatch::character,  'S',    save,              0},
    {KeyMatch::character,  'I',    import,            0},
    {KeyMatch::character,  'X',    exportPicture,     0},
    {KeyMatch::word,       0x3B00, chooseTextSizeKey, 0},        // F1, "4*5"
    {KeyMatch::word,       0x3C00, chooseTextSizeKey, 1},        // F2, "5*6"
    {KeyMatch::word,       0x3D00, chooseTextSizeKey, 2},        // F3, "6*6"
    {KeyMatch::word,       0x3E00, chooseTextSizeKey, 3},        // F4, "6*8"
};
static_assert(std::size(KEY_TABLE) == 25);

bool keyMatches(const KeyBinding& b, uint16_t key) {
    switch (b.match) {
    case KeyMatch::character: return uint8_t(key) == b.code;
    case KeyMatch::word: return key == b.code;
    }
    return false;
}

void runKey(IconEditorState& e, uint16_t key) {
    for (const KeyBinding& b : KEY_TABLE)
        if (keyMatches(b, key)) return b.command(e, b.argument);
}

// ---------------------------------------------------------------- the tool grid

struct GridButton {
    KeyCommand command;
    uint8_t argument;
};

// The last row and column of each band of the grid: row 0 is y 37..48,
// row 3 y 73..85; column 0 is x 10..26, column 3 x 59..74.
constexpr int GRID_ROW_ENDS[4] = {48, 60, 72, 85};
constexpr int GRID_COLUMN_ENDS[4] = {26, 42, 58, 74};

constexpr GridButton TOOL_GRID_BUTTONS[4][4] = {
    {{chooseTool, 0}, {chooseTool, 1}, {chooseTool, 2}, {chooseTool, 3}},     // dots, line, eraser, colour eraser
    {{chooseTool, 4}, {chooseTool, 5}, {chooseTool, 6}, {chooseTool, 7}},     // box, filled box, circle, filled circle
    {{chooseTool, 8}, {chooseTool, 9}, {chooseTool, 10}, {chooseTool, 11}},   // fill, spray, copy, paste
    {{undo, 0}, {clearWithUndo, 0}, {chooseTool, 12}, {chooseTool, 13}},      // UNDO, CLR, pick colour, text
};

int bandOf(const int (&ends)[4], int v) {
    int band = 0;
    while (band < 3 && v > ends[band]) ++band;
    return band;
}

void pressToolGrid(IconEditorState& e, ScreenPoint p) {
    const GridButton& b = TOOL_GRID_BUTTONS[bandOf(GRID_ROW_ENDS, p.y)][bandOf(GRID_COLUMN_ENDS, p.x)];
    b.command(e, b.argument);
}

// ---------------------------------------------------------------- the press tables

void pressExit(IconEditorState& e, ScreenPoint) { exitQuestion(e); }
void pressLoad(IconEditorState& e, ScreenPoint) { loadIcon(e); }
void pressSave(IconEditorState& e, ScreenPoint) { saveIcon(e); }
void pressImport(IconEditorState& e, ScreenPoint) { importPcx(e); }
void pressExport(IconEditorState& e, ScreenPoint) { exportPcx(e); }
void pressBetweenButtons(IconEditorState&, ScreenPoint) {
    clearMessageBox();
    clearListBox();
}
void pressCanvas(IconEditorState& e, ScreenPoint p) {
    takeUndoSnapshot(e);
    runTool(e, p);
}
void pressPalette(IconEditorState& e, ScreenPoint p) {
    takeUndoSnapshot(e);
    pickPaletteColour(e, p);
}
void pressTextToolButton(IconEditorState& e, ScreenPoint) { chooseTextSize(e); }

struct PressBinding {
    ScreenRect area;
    PressCommand command;
};

// The areas do not overlap; a press outside all of them does nothing.
constexpr PressBinding LEFT_PRESSES[] = {
    {EXIT_BUTTON,     pressExit},
    {TOOL_GRID,       pressToolGrid},
    {LOAD_BUTTON,     pressLoad},
    {BETWEEN_BUTTONS, pressBetweenButtons},
    {SAVE_BUTTON,     pressSave},
    {DRAWING_PART,    pressCanvas},
    {COLOUR_CELLS,    pressPalette},
};
static_assert(std::size(LEFT_PRESSES) == 7);

constexpr PressBinding RIGHT_PRESSES[] = {
    {TEXT_TOOL_BUTTON, pressTextToolButton},
    {LOAD_BUTTON,      pressImport},
    {BETWEEN_BUTTONS,  pressBetweenButtons},
    {SAVE_BUTTON,      pressExport},
};
static_assert(std::size(RIGHT_PRESSES) == 4);

template <std::size_t n>
void runPress(const PressBinding (&table)[n], IconEditorState& e, ScreenPoint p) {
    for (const PressBinding& b : table)
        if (b.area.contains(p.x, p.y)) return b.command(e, p);
}

// ---------------------------------------------------------------- the exit question

// Right presses are not read here: the driver keeps counting them, and the
// main loop handles them once the question is gone.
void exitQuestion(IconEditorState& e) {
    drawBitmap(EXIT_QUESTION.left, EXIT_QUESTION.top, MSG_EXIT);
    bool leave = false;
    for (;;) {
        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            leave = EXIT_QUESTION_YES.contains(left.x / 2, left.y);
            break;
        }
        if (keyboardPeek(nullptr)) {
            leave = (uint8_t(keyboardRead()) & CAPITAL_MASK) == LETTER_Y;
            break;
        }
    }
    mouseHide();
    if (leave) {
        // Nothing is saved: the icon on the screen goes with the editor.
        e.leaving = true;
        return;
    }
    const ScreenRect& r = EXIT_QUESTION;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) putPixel(x, y, kBlankFace);
    mouseShow();
}

// ---------------------------------------------------------------- frames

void drawToolFrame(uint8_t tool, uint8_t colour) {
    ScreenPoint o = TOOL_FRAME_ORIGINS[tool];
    int right = o.x + TOOL_FRAME_WIDTH - 1;
    int bottom = o.y + TOOL_FRAME_HEIGHT - 1;
    for (int x = o.x; x <= right; ++x) putPixel(x, o.y, colour);
    for (int y = o.y + 1; y <= bottom; ++y) putPixel(right, y, colour);
    for (int x = right; x >= o.x; --x) putPixel(x, bottom, colour);
    for (int y = bottom - 1; y >= o.y; --y) putPixel(o.x, y, colour);
}

// The backdrop goes straight into video memory while the display is off,
// so the finished screen appears at once.
void drawBackdrop() {
    disableVideoRefresh();
    unpackRunLength(EDITOR_BACKDROP.data(), EDITOR_BACKDROP.size(), videoMemory(), kBackdropPixels);
    mouseSetGraphicsPointer(kEditorPointerHotX, kEditorPointerHotY, EDITOR_POINTER.data());
    enableVideoRefresh();
}

// A press is looked at before the right button, and the keyboard only on
// a pass without either; nothing waits, so the coordinate fields follow
// the pointer between events.
NextScreen runEditorLoop(IconEditorState& e) {
    while (!e.leaving) {
        updateCoordinates(e);
        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            runPress(LEFT_PRESSES, e, {left.x / 2, left.y});
            continue;
        }
        MouseButtonCount right = mousePressCount(1);
        if (right.count) {
            runPress(RIGHT_PRESSES, e, {right.x / 2, right.y});
            continue;
        }
        if (keyboardPeek(nullptr)) runKey(e, keyboardRead());
    }
    return NextScreen::menu;
}

}  // namespace

void selectTool(IconEditorState& e, uint8_t tool) {
    mouseHide();
    drawToolFrame(e.currentTool, DIVIDING_LINE);
    e.currentTool = tool;
    drawToolFrame(tool, HIGHLIGHT);
    mouseShow();
}

// Entered from the menu's loop with the pointer hidden; the pointer may
// go anywhere on the screen, as the menu left its range. Leaves through
// the exit question to enterMenu, which builds the menu afresh.
NextScreen enterIconEditor(RunRecord& run) {
    drawBackdrop();
    mouseSetPosition(START_POINTER_X, START_POINTER_Y);
    mouseShow();

    IconEditorState e{run};
    mouseHide();
    drawColourFrame(e.currentColour, HIGHLIGHT);
    drawToolFrame(e.currentTool, HIGHLIGHT);
    mouseShow();
    return runEditorLoop(e);
}
