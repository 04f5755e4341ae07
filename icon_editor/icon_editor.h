// What the icon editor's files share: the editor's state for one visit,
// the named areas of its screen, and the routines of the canvas, the
// tools and the commands that the key and press tables of shell.cpp name.
// The editor is entered through enterIconEditor (run/run_record.h) with
// the run's record, which every routine that needs it reaches through its
// IconEditorState. The document is the icon in PREVIEW on the screen
// itself; there is no copy of it anywhere else. Depends on the display
// services, the mouse driver and the run's record (iconLoadArea, two page
// buffers, the kept editor state); allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "display/graphics_text.h"
#include "icon_editor/kept_state.h"
#include "run/run_record.h"

// ---------------------------------------------------------------- areas

// The icon at its actual size: the document. Icon pixel (i, j) is screen
// pixel (239 + i, 67 + j).
constexpr ScreenRect PREVIEW{239, 67, 302, 106};
// PREVIEW without its outer ring: what undo, clearing and the scratch copy
// cover, and the most any tool may write.
constexpr ScreenRect EDIT_AREA{240, 68, 301, 105};
// EDIT_AREA without its outer ring: the part the pointer reaches.
constexpr ScreenRect DRAW_AREA{241, 69, 300, 104};
// EDIT_AREA enlarged twice: its pixel (e, f) is the 2 x 2 block from
// (98 + 2e, 42 + 2f).
constexpr ScreenRect CANVAS{98, 42, 221, 117};
// DRAW_AREA enlarged: the only part of CANVAS where presses paint.
constexpr ScreenRect DRAWING_PART{100, 44, 219, 115};
static_assert(EDIT_AREA.width() == 62 && EDIT_AREA.height() == 38);
static_assert(CANVAS.width() == 2 * EDIT_AREA.width() && CANVAS.height() == 2 * EDIT_AREA.height());
static_assert(DRAW_AREA.width() == 60 && DRAW_AREA.height() == 36);

constexpr ScreenRect EXIT_BUTTON{4, 4, 28, 10};
constexpr ScreenRect TOOL_GRID{10, 37, 74, 85};
constexpr ScreenRect TEXT_TOOL_BUTTON{58, 73, 74, 85};
constexpr ScreenRect LOAD_BUTTON{8, 177, 39, 185};
constexpr ScreenRect BETWEEN_BUTTONS{40, 177, 42, 185};
constexpr ScreenRect SAVE_BUTTON{43, 177, 75, 185};
// The colour cells without the palette's right and bottom dividing lines.
constexpr ScreenRect COLOUR_CELLS{87, 133, 310, 188};
// Where MSG_EXIT stands, and the letter Y in it.
constexpr ScreenRect EXIT_QUESTION{10, 16, 76, 26};
constexpr ScreenRect EXIT_QUESTION_YES{48, 17, 54, 23};

constexpr int kEditAreaBytes = 62 * 38;   // 2,356 of the 2,560 of an undo or scratch area

// The interface colours the editor draws with.
constexpr uint8_t DIVIDING_LINE = 21;     // the grid's and palette's lines; a frame in it is no frame
constexpr uint8_t HIGHLIGHT = 38;         // dark red: the current tool's and colour's frame
constexpr uint8_t NEAR_BLACK = 18;
constexpr uint8_t MARKER_RED = 4;

// ---------------------------------------------------------------- state

constexpr int kToolCount = 14;
constexpr int kFileNameBytes = 16;

// Set afresh on every entry; what outlives a visit is IconEditorKept.
struct IconEditorState {
    RunRecord& run;                          // the program's run: iconLoadArea, page buffers, what the editor keeps
    uint8_t currentTool = 0;                  // 0..13, the tool a press on the canvas runs
    uint8_t currentColour = 1;                // the colour the tools paint with
    uint8_t icnListTop = 0;                   // first name shown in the icon file list
    uint8_t pcxListTop = 0;                   // first name shown in the PCX file list
    std::array<uint8_t, kFileNameBytes> editorFileName = [] {
        std::array<uint8_t, kFileNameBytes> blank{};
        blank.fill(' ');
        return blank;
    }();                                      // the name last loaded or saved
    bool leaving = false;                     // the exit question was answered yes
};

// A position on the screen, x already halved from the driver's.
struct ScreenPoint {
    int x = 0, y = 0;
    constexpr bool operator==(const ScreenPoint&) const = default;
};

// ---------------------------------------------------------------- canvas (canvas.cpp)

// The PREVIEW pixel that a position on CANVAS shows.
ScreenPoint mapCanvasPoint(ScreenPoint onCanvas);
// Redraws CANVAS from EDIT_AREA; its callers hide the pointer.
void refreshCanvas();
void takeUndoSnapshot(IconEditorState& e);
void swapUndo(IconEditorState& e);
void clearCanvas();
// The scratch copy in iconLoadArea: the picture as it was at a press.
void saveDragBackup(const IconEditorState& e);
void restoreDragBackup(const IconEditorState& e);
void setCurrentColour(IconEditorState& e, uint8_t colour);
void pickPaletteColour(IconEditorState& e, ScreenPoint press);
// The palette highlight of `colour` in `frame`; the pointer is the caller's.
void drawColourFrame(uint8_t colour, uint8_t frame);
void setTextSize(IconEditorState& e, uint8_t size);
void chooseTextSize(IconEditorState& e);
void showCoordinates(IconEditorState& e, ScreenPoint onCanvas);
void updateCoordinates(IconEditorState& e);

// ---------------------------------------------------------------- tools (tools.cpp, clip_tools.cpp)

void selectTool(IconEditorState& e, uint8_t tool);
// Runs currentTool for a left press on the drawing part of CANVAS.
void runTool(IconEditorState& e, ScreenPoint press);
// One step of a rubber band: the picture as it was at the press back from
// the scratch copy, the trial shape of currentTool from start to end over
// it, CANVAS redrawn.
void showTrialShape(IconEditorState& e, ScreenPoint start, ScreenPoint end);
// The fill tool at a press: the area of the pressed pixel's colour in
// currentColour.
void fillArea(IconEditorState& e, ScreenPoint press, ScreenPoint);

// Writes a pixel of the picture, only inside EDIT_AREA.
void paintPixel(int x, int y, uint8_t colour);
// Keeps the pointer inside the drawing part while a tool follows it, and
// gives it the whole screen again.
void confinePointer();
void releasePointer();
// The pointer's position now, x halved; *held says whether the left button is down.
ScreenPoint pollPointer(bool* held);

// The tools of clip_tools.cpp, run by runTool.
void copyFrameTrial(IconEditorState& e, ScreenPoint start, ScreenPoint end);
void copyToClipboard(IconEditorState& e, ScreenPoint start, ScreenPoint end);
void runPaste(IconEditorState& e, ScreenPoint press);
void pickColourAt(IconEditorState& e, ScreenPoint press);
void runText(IconEditorState& e, ScreenPoint press);

// ---------------------------------------------------------------- files (file_commands.cpp)

void loadIcon(IconEditorState& e);
void saveIcon(IconEditorState& e);
void importPcx(IconEditorState& e);
void exportPcx(IconEditorState& e);
