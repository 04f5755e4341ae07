// The data editor's fixed text screen, EDITOR_SCREEN, and the places on it
// that the editor writes to: the entry blocks and their fields, the status
// figures, the clock, the options, the lamps, the mouse areas and the
// colours that change while the editor runs. Depends on nothing; the
// template itself (editor_screen.cpp) is 4,000 bytes of constant data.
#pragma once

#include <array>
#include <cstdint>

constexpr int kEditorScreenCells = 80 * 25;   // 2,000

// The whole 80 x 25 screen, row by row: the characters (code page 437),
// then their attributes in the same order. Copied once on entry.
struct EditorScreenTemplate {
    std::array<uint8_t, kEditorScreenCells> chars;
    std::array<uint8_t, kEditorScreenCells> attrs;
};
extern const EditorScreenTemplate EDITOR_SCREEN;

// A cell of the screen, and a run of cells on one row; rows 0..24,
// columns 0..79.
struct TextCell {
    int row, column;
};
struct TextArea {
    int row, firstColumn, lastColumn;
    constexpr bool contains(int r, int c) const { return r == row && c >= firstColumn && c <= lastColumn; }
};

// ---- the entry blocks: four entries of five fields, one field a row
constexpr int kWindowEntries = 4;
constexpr int kFieldsPerEntry = 5;      // Title, Icon, Drive, Path, Name
constexpr int kBlockRows = 6;           // five field rows and the blank row below them
constexpr int kFirstFieldRow = 1;       // Title of the top block
constexpr int kLastFieldRow = 23;       // Name of the lowest block
constexpr int kLowestBlockTitleRow = 19;
constexpr int kFieldColumn = 9;         // field column 1; field column n is screen column n + 8
constexpr int kFieldLastColumn = 28;    // field column 20
constexpr int kFieldCells = 20;

// ---- the button map: the current page's 5 x 5 grid of icons
constexpr int kButtonMapRow = 3;        // rows 3..7
constexpr int kButtonMapColumn = 42;    // columns 42, 44, 46, 48, 50
constexpr int kButtonMapStep = 2;

// ---- the status figures, putNumber2 at column 49
constexpr TextCell PAGE_FIGURE{10, 49};
constexpr TextCell ENTRY_FIGURE{11, 49};
constexpr TextCell LINE_FIGURE{12, 49};
constexpr TextCell COLUMN_FIGURE{13, 49};

// ---- the clock and the date on the top bar
constexpr TextCell CLOCK_HOUR{0, 60};
constexpr TextCell CLOCK_COLON{0, 62};
constexpr TextCell CLOCK_MINUTES{0, 63};
constexpr TextCell CLOCK_AM_PM{0, 65};  // "a" or "p"; the "m" after it is fixed
constexpr TextCell DATE_MONTH{0, 69};   // four characters: name and a blank
constexpr TextCell DATE_DAY{0, 73};
constexpr TextCell DATE_YEAR{0, 76};

// ---- the options
constexpr TextCell PAUSE_MARK{19, 74};
constexpr TextCell DIM_MINUTES_VALUE{20, 74};
constexpr int kAudioMarkRow = 16;       // row 16 + audioDevice
constexpr int kAudioMarkColumn = 50;
constexpr TextCell TIMBRE_VALUE{21, 48};
constexpr TextCell VOLUME_VALUE{22, 48};

// ---- the keyboard lamps, row 22
constexpr TextCell CAPS_LAMP{22, 60};
constexpr TextCell NUM_LAMP{22, 65};
constexpr TextCell SCROLL_LAMP{22, 70};
constexpr TextCell INSERT_LAMP{22, 75};

// ---- the mouse areas
constexpr TextArea EXIT_BUTTON{0, 1, 6};
constexpr TextArea AUDIO_NONE_LINE{16, 41, 51};
constexpr TextArea AUDIO_PC_LINE{17, 41, 51};
constexpr TextArea AUDIO_ADLIB_LINE{18, 41, 51};
constexpr TextArea AUDIO_ROLAND_LINE{19, 41, 51};
constexpr TextArea TIMBRE_LINE{21, 41, 51};
constexpr TextArea VOLUME_LINE{22, 41, 51};
constexpr TextArea PAUSE_LINE{19, 54, 76};
constexpr TextArea DIM_MINUTES_LINE{20, 54, 76};

// ---- the colours that change
constexpr uint8_t BUTTON_MAP_CELL = 0x70;   // black on light grey
constexpr uint8_t CURRENT_ENTRY_CELL = 0x74;   // red on light grey
constexpr uint8_t COLON_SHOWN = 0x70;
constexpr uint8_t COLON_HIDDEN = 0x77;      // light grey on light grey
constexpr uint8_t LAMP_ON = 0x1A;           // light green on blue
constexpr uint8_t LAMP_OFF = 0x11;          // blue on blue: invisible

// ---- the marks
constexpr uint8_t MARK = 0xFE;              // ■
constexpr uint8_t BLANK = 0x20;
