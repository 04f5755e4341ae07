// The stored pictures, drawn here a character a pixel so that the source
// reads like the picture. The letters are the capitals of the graphics
// font's size 2 ("6*6"), five pixels high. Each picture is turned into its
// Bitmap bytes when the program is compiled; a row of the wrong length or an
// unknown character does not compile. Depends on nothing; allocates nothing.
#include "assets/message_bitmaps.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// The colour key, palette indices of the program palette.
struct KeyEntry {
    // The symbols must differ from one another: colourOf takes the first match, so a second entry
    // with the same symbol would have no effect.
    char symbol;
    uint8_t colour;
};
// Against the program palette, 16 + k is the grey 3 + 4k: the light edge 28 gives 51, the face 25
// gives 39, the shadow 24 gives 35, the dark edge 21 gives 23 and the lettering 18 gives 11. Index
// 44 is entry 12 of the red ramp, (63, 31, 31). Changing a number here recolours every picture
// that uses its symbol.
constexpr KeyEntry COLOUR_KEY[] = {
    {'.', 25},   // panel and button face
    {'-', 28},   // light edge
    {'=', 21},   // dark edge, message box border
    {'#', 18},   // lettering and arrows
    {' ', 44},   // inside of a message box, light red
    {':', 24},   // shadow of a message box
};

// Evaluated at compile time only, where a throw stops the build.
constexpr void require(bool ok, const char* why) {
    // With ok true the throw is not reached, so the surrounding call remains a constant
    // expression.
    if (!ok) throw why;
}

// Searches the key from the top and returns the first match, so '#' gives 18. A character without
// an entry ends in the throw inside require.
constexpr uint8_t colourOf(char symbol) {
    for (const KeyEntry& k : COLOUR_KEY) {
        if (k.symbol == symbol) return k.colour;
    }
    require(false, "a picture uses a character the colour key does not have");
    // Not reached, because require(false, ...) has already thrown; it only gives the function a
    // value on every path.
    return 0;
}

// Turns picture rows into Bitmap bytes. The caller states the width, which each row is checked
// against, while the height is deduced from the number of strings. Adding or removing a row
// therefore changes the stored height and the array size without any other edit here. Taking the
// array by reference is what preserves its extent for that deduction.
template <size_t width, size_t height>
constexpr std::array<uint8_t, BITMAP_HEADER_BYTES + width * height> bitmapFrom(
    const std::string_view (&rows)[height]) {
    // Height and width each go into a single header byte, so 255 is the largest that survives the
    // casts below.
    static_assert(width >= 1 && width <= 255 && height >= 1 && height <= 255);
    std::array<uint8_t, BITMAP_HEADER_BYTES + width * height> bitmap{};
    // Height comes before width, the reverse of the template arguments and of the "32 x 9" sizes
    // in the header's comments. bitmapHeight and bitmapWidth rely on this order.
    bitmap[0] = uint8_t(height);
    bitmap[1] = uint8_t(width);
    for (size_t y = 0; y < height; ++y) {
        // Checked before the row is read: the loop below stops at width, so a row that is too long
        // would otherwise lose its last pixels unnoticed.
        require(rows[y].size() == width, "a picture row has the wrong length");
        // Rows follow each other without padding. In LOAD_RAISED_PICTURE the pixel at column 5 of
        // row 2 goes to byte 2 + 2 * 32 + 5 = 71, where '#' is stored as 18.
        for (size_t x = 0; x < width; ++x) bitmap[BITMAP_HEADER_BYTES + y * width + x] = colourOf(rows[y][x]);
    }
    return bitmap;
}

// ---- buttons standing out: light edge top and left, dark edge bottom and
// right, the two corners where they meet in the face colour.
// Pushed in: a dark edge top and left only, the content one pixel right and
// one down.

constexpr std::string_view LOAD_RAISED_PICTURE[] = {
    "-------------------------------.",
    "-..............................=",
    "-....#......###...###..####....=",
    "-....#.....#...#.#...#.#...#...=",
    "-....#.....#...#.#####.#...#...=",
    "-....#.....#...#.#...#.#...#...=",
    "-....#####..###..#...#.####....=",
    "-..............................=",
    ".===============================",
};

// Same size as the raised form, so drawing either over the other replaces every pixel. The
// lettering starts at column 6, row 3 here, against column 5, row 2 there.
constexpr std::string_view LOAD_PRESSED_PICTURE[] = {
    "================================",
    "=...............................",
    "=...............................",
    "=.....#......###...###..####....",
    "=.....#.....#...#.#...#.#...#...",
    "=.....#.....#...#.#####.#...#...",
    "=.....#.....#...#.#...#.#...#...",
    "=.....#####..###..#...#.####....",
    "=...............................",
};

// One column wider than LOAD: the lettering spans columns 5 to 27 in both, but four face pixels
// follow it here and three there.
constexpr std::string_view SAVE_RAISED_PICTURE[] = {
    "--------------------------------.",
    "-...............................=",
    "-.....####..###..#...#.#####....=",
    "-....#.....#...#.#...#.#........=",
    "-.....###..#####.#...#.####.....=",
    "-........#.#...#..#.#..#........=",
    "-....####..#...#...#...#####....=",
    "-...............................=",
    ".================================",
};

constexpr std::string_view SAVE_PRESSED_PICTURE[] = {
    "=================================",
    "=................................",
    "=................................",
    "=......####..###..#...#.#####....",
    "=.....#.....#...#.#...#.#........",
    "=......###..#####.#...#.####.....",
    "=.........#.#...#..#.#..#........",
    "=.....####..#...#...#...#####....",
    "=................................",
};

// The arrow fills rows 2 to 6, near the top of the tall button, with its tip in column 4.
constexpr std::string_view UP_RAISED_PICTURE[] = {
    "--------.",
    "-.......=",
    "-...#...=",
    "-..###..=",
    "-.#####.=",
    "-...#...=",
    "-...#...=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    ".========",
};

// The arrow moves to rows 3 to 7 with its tip in column 5, so its widest row ends at column 7, one
// pixel short of the cell's right side.
constexpr std::string_view UP_PRESSED_PICTURE[] = {
    "=========",
    "=........",
    "=........",
    "=....#...",
    "=...###..",
    "=..#####.",
    "=....#...",
    "=....#...",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
};

// The arrow is the one of UP turned upside down: row r there is row 22 - r here, which puts it in
// rows 16 to 20.
constexpr std::string_view DOWN_RAISED_PICTURE[] = {
    "--------.",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-...#...=",
    "-...#...=",
    "-.#####.=",
    "-..###..=",
    "-...#...=",
    "-.......=",
    ".========",
};

constexpr std::string_view DOWN_PRESSED_PICTURE[] = {
    "=========",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=........",
    "=....#...",
    "=....#...",
    "=..#####.",
    "=...###..",
    "=....#...",
    "=........",
};

// The raised scroll button without its arrow. It has the size of the UP and DOWN pictures, so it
// covers either of them completely.
constexpr std::string_view BUTTON_BLANK_PICTURE[] = {
    "--------.",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    "-.......=",
    ".========",
};

// ---- message boxes: a border and a light-red inside, a shadow two pixels
// down and right, the two corners the shadow leaves open in the panel's
// colour. The first line starts in row 2, column 3; further lines lie 7
// rows lower, centred. The word gap of EXIT is narrower than a font space
// so that its line keeps the same margin to the border on both sides.

constexpr std::string_view MSG_EXIT_PICTURE[] = {
    "=================================================================..",
    "=                                                               =..",
    "=  ##### #   #  ###  #####  ###      ##  #   #     # #   #  ##  =::",
    "=  #      # #    #     #   #   #     #    # #     #  ##  #   #  =::",
    "=  ####    #     #     #     ##      #     #     #   # # #   #  =::",
    "=  #      # #    #     #             #     #    #    #  ##   #  =::",
    "=  ##### #   #  ###    #     #       ##    #   #     #   #  ##  =::",
    "=                                                               =::",
    "=================================================================::",
    "..:::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
    "..:::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
};

// The box itself is 70 x 9; the shadow adds two columns and two rows, giving 72 x 11. The open
// corners are stored as face colour 25 and drawn like any other pixel, so they blend in only on a
// background of that colour.
constexpr std::string_view MSG_DISK_ERROR_PICTURE[] = {
    "======================================================================..",
    "=                                                                    =..",
    "=  ####   ###   #### #   #       ##### ####  ####   ###  ####    #   =::",
    "=  #   #   #   #     #  #        #     #   # #   # #   # #   #   #   =::",
    "=  #   #   #    ###  ###         ####  ####  ####  #   # ####    #   =::",
    "=  #   #   #       # #  #        #     #  #  #  #  #   # #  #        =::",
    "=  ####   ###  ####  #   #       ##### #   # #   #  ###  #   #   #   =::",
    "=                                                                    =::",
    "======================================================================::",
    "..::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
    "..::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
};

// The three text lines start in rows 2, 9 and 16: five rows of lettering and two blank ones make
// the step of 7.
constexpr std::string_view MSG_FILE_EXISTS_PICTURE[] = {
    "===========================================================================..",
    "=                                                                         =..",
    "=  #####  ###  #     #####       ##### #   #  ###   #### #####  ####   #  =::",
    "=  #       #   #     #           #      # #    #   #       #   #       #  =::",
    "=  ####    #   #     ####        ####    #     #    ###    #    ###    #  =::",
    "=  #       #   #     #           #      # #    #       #   #       #      =::",
    "=  #      ###  ##### #####       ##### #   #  ###  ####    #   ####    #  =::",
    "=                                                                         =::",
    "=                                                                         =::",
    "=        ###  #   # ##### ####  #   # ####   ###  ##### #####  ###        =::",
    "=       #   # #   # #     #   # #   # #   #   #     #   #     #   #       =::",
    "=       #   # #   # ####  ####  # # # ####    #     #   ####    ##        =::",
    "=       #   #  # #  #     #  #  ## ## #  #    #     #   #                 =::",
    "=        ###    #   ##### #   # #   # #   #  ###    #   #####   #         =::",
    "=                                                                         =::",
    "=                                                                         =::",
    "=                        ##  #   #     # #   #  ##                        =::",
    "=                        #    # #     #  ##  #   #                        =::",
    "=                        #     #     #   # # #   #                        =::",
    "=                        #     #    #    #  ##   #                        =::",
    "=                        ##    #   #     #   #  ##                        =::",
    "=                                                                         =::",
    "===========================================================================::",
    "..:::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
    "..:::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
};

// Declaring the result constexpr forces the conversion to happen during compilation, which is what
// makes a failed require a build error. The array has 2 + 32 * 9 = 290 bytes.
constexpr auto LOAD_RAISED_BYTES = bitmapFrom<32>(LOAD_RAISED_PICTURE);
constexpr auto LOAD_PRESSED_BYTES = bitmapFrom<32>(LOAD_PRESSED_PICTURE);
constexpr auto SAVE_RAISED_BYTES = bitmapFrom<33>(SAVE_RAISED_PICTURE);
constexpr auto SAVE_PRESSED_BYTES = bitmapFrom<33>(SAVE_PRESSED_PICTURE);
// The four arrow pictures and the blank one take 2 + 9 * 23 = 209 bytes each.
constexpr auto UP_RAISED_BYTES = bitmapFrom<9>(UP_RAISED_PICTURE);
constexpr auto UP_PRESSED_BYTES = bitmapFrom<9>(UP_PRESSED_PICTURE);
constexpr auto DOWN_RAISED_BYTES = bitmapFrom<9>(DOWN_RAISED_PICTURE);
constexpr auto DOWN_PRESSED_BYTES = bitmapFrom<9>(DOWN_PRESSED_PICTURE);
constexpr auto BUTTON_BLANK_BYTES = bitmapFrom<9>(BUTTON_BLANK_PICTURE);
constexpr auto MSG_EXIT_BYTES = bitmapFrom<67>(MSG_EXIT_PICTURE);
constexpr auto MSG_DISK_ERROR_BYTES = bitmapFrom<72>(MSG_DISK_ERROR_PICTURE);
// The largest picture, 2 + 77 * 25 = 1927 bytes.
constexpr auto MSG_FILE_EXISTS_BYTES = bitmapFrom<77>(MSG_FILE_EXISTS_PICTURE);

}  // namespace

// The arrays have internal linkage, so other sources reach them through these pointers, which stay
// valid for the whole run and must not be freed. A const pointer would be internal too, were it
// not for the extern declaration in the included header. constinit ensures the pointers are set
// before any dynamic initialiser runs. A pointer carries no length: readers take the size from the
// first two bytes, here 9 and 32.
constinit const uint8_t* const LOAD_RAISED = LOAD_RAISED_BYTES.data();
constinit const uint8_t* const LOAD_PRESSED = LOAD_PRESSED_BYTES.data();
constinit const uint8_t* const SAVE_RAISED = SAVE_RAISED_BYTES.data();
constinit const uint8_t* const SAVE_PRESSED = SAVE_PRESSED_BYTES.data();
constinit const uint8_t* const UP_RAISED = UP_RAISED_BYTES.data();
constinit const uint8_t* const UP_PRESSED = UP_PRESSED_BYTES.data();
constinit const uint8_t* const DOWN_RAISED = DOWN_RAISED_BYTES.data();
constinit const uint8_t* const DOWN_PRESSED = DOWN_PRESSED_BYTES.data();
// Serves both scroll button places. At 23 rows high it covers rows 126 to 148 at the upper one and
// 150 to 172 at the lower, leaving row 149 between them.
constinit const uint8_t* const BUTTON_BLANK = BUTTON_BLANK_BYTES.data();
constinit const uint8_t* const MSG_EXIT = MSG_EXIT_BYTES.data();
constinit const uint8_t* const MSG_DISK_ERROR = MSG_DISK_ERROR_BYTES.data();
// Drawn at its place (4, 94), the box with its shadow covers columns 4 to 80 and rows 94 to 118.
constinit const uint8_t* const MSG_FILE_EXISTS = MSG_FILE_EXISTS_BYTES.data();
