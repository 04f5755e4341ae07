// EDITOR_SCREEN, the data editor's fixed screen, kept as a picture: each
// row is its 80 characters and, below them, the 80 letters of their colours
// (the key is COLOUR_KEY). A moved label shows in a diff as a moved word in
// both lines. The rows are turned into the 2,000 characters and 2,000
// attributes when the program is compiled; a row that is not 80 cells
// wide, a glyph without a code page 437 form or an unknown colour letter
// stops the build. Depends on nothing; allocates nothing.
#include "data_editor/editor_screen.h"

namespace {

// The box-drawing and other signs the picture uses, and their code page
// 437 bytes; every other character is plain ASCII.
struct Glyph {
    char32_t unicode;
    uint8_t cp437;
};
constexpr Glyph GLYPHS[] = {
    {U'│', 0xB3},   // frame line
    {U'▄', 0xDC},   // shadow beside a title bar
    {U'▀', 0xDF},   // shadow under a panel
    {U'■', 0xFE},   // button map cell, lamp, mark
    {U'─', 0xC4},   // divider
    {U'↑', 0x18},   // the help line's arrows
    {U'↓', 0x19},
    {U'←', 0x1B},
    {U'→', 0x1A},
    {U'◄', 0x11},   // the Enter sign's arrow
    {U'┘', 0xD9},   // the Enter sign's hook
    {U'∙', 0xF9},   // between day and year
};

struct ColourKey {
    char letter;
    uint8_t attribute;
};
constexpr ColourKey COLOUR_KEY[] = {
    {'f', 0x07},   // light grey on black: the frame lines
    {'s', 0x10},   // black on blue: the half-block shadows
    {'k', 0x00},   // black on black: the shadow column right of a panel
    {'c', 0x13},   // cyan on blue: the field labels
    {'b', 0x17},   // light grey on blue: the fields and the background
    {'g', 0x70},   // black on light grey: the bars, panel bodies, button map
    {'r', 0x74},   // red on light grey: EXIT
    {'m', 0x75},   // magenta on light grey: the title
    {'w', 0x7F},   // white on light grey: an option's hot-key letter
    {'t', 0x90},   // black on light blue: the panel title bars
};

struct PictureRow {
    const char* text;      // UTF-8, 80 characters
    const char* colours;   // 80 letters of COLOUR_KEY
};

// Blinking is off on this screen, so a background of 8..15 is bright, not blinking.
constexpr PictureRow PICTURE[] = {
    //0         1         2         3         4         5         6         7
    //01234567890123456789012345678901234567890123456789012345678901234567890123456789
    {"  EXIT                             Z.B. EDIT                12:00am  Jan  1∙00  ",
     "ggrrrrgggggggggggggggggggggggggggggmmmmmmmmmgggggggggggggggggggggggggggggggggggg"},  // 0
    {"│ Title                                │                                       │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbf"},  // 1
    {"│ Icon                                 │   Button   ▄          Help          ▄ │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbtttttttttttsbtttttttttttttttttttttttsbf"},  // 2
    {"│ Drive                                │  ■ ■ ■ ■ ■    Move Cursor   ↑↓←→ ◄┘   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 3
    {"│ Path                                 │  ■ ■ ■ ■ ■    Left Column      HOME   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 4
    {"│ Name                                 │  ■ ■ ■ ■ ■    Right Column      END   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 5
    {"│                                      │  ■ ■ ■ ■ ■    Next Word         TAB   │",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 6
    {"│ Title                                │  ■ ■ ■ ■ ■    Toggle Typeover   INS   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 7
    {"│ Icon                                 │  ▀▀▀▀▀▀▀▀▀▀▀  Delete Character  DEL   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbsssssssssssbgggggggggggggggggggggggkbf"},  // 8
    {"│ Drive                                │   Cursor   ▄  Delete Character BSpc   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbtttttttttttsbgggggggggggggggggggggggkbf"},  // 9
    {"│ Path                                 │  Page    1    Previous Page    PgUp   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 10
    {"│ Name                                 │  Entry   1    Next Page        PgDn   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 11
    {"│                                      │  Line    1    Insert New Entry   F5   │",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 12
    {"│ Title                                │  Column  1    Cut Entry          F6   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgggggggggggggggggggggggkbf"},  // 13
    {"│ Icon                                 │  ▀▀▀▀▀▀▀▀▀▀▀  Copy Entry         F7   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbsssssssssssbgggggggggggggggggggggggkbf"},  // 14
    {"│ Drive                                │    Audio   ▄  Paste Entry        F8   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbtttttttttttsbgggggggggggggggggggggggkbf"},  // 15
    {"│ Path                                 │  None         Print Data File   F10   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbgggggggggggggggggggggggkbf"},  // 16
    {"│ Name                                 │  PC           ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbbsssssssssssssssssssssssbf"},  // 17
    {"│                                      │  AdLib               Options        ▄ │",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbtttttttttttttttttttttttsbf"},  // 18
    {"│ Title                                │  Roland       Pause on return   [ ]   │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbgggwgggggggggggggggggggkbf"},  // 19
    {"│ Icon                                 │  ─────────    Screen Dim          0   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgggggggggggkbgwgggggggggggggggggggggkbf"},  // 20
    {"│ Drive                                │  Timbr 000    ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ │",
     "fbcccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbbsssssssssssssssssssssssbf"},  // 21
    {"│ Path                                 │  Volum 000      CAP■ NUM■ SCR■ INS■   │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbgwgggggggggkbbbbbbbbbbbbbbbbbbbbbbbbbbf"},  // 22
    {"│ Name                                 │  ▀▀▀▀▀▀▀▀▀▀▀                          │",
     "fbccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbsssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbf"},  // 23
    {"  Z.B. Menu Editor V1.2                                 Free to copy and share  ",
     "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg"},  // 24
};
static_assert(std::size(PICTURE) == 25);

constexpr uint8_t cp437Of(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return uint8_t(c);
    for (const Glyph& g : GLYPHS)
        if (g.unicode == c) return g.cp437;
    throw "a character of the picture has no code page 437 form";
}

constexpr uint8_t attributeOf(char letter) {
    for (const ColourKey& k : COLOUR_KEY)
        if (k.letter == letter) return k.attribute;
    throw "a colour letter of the picture is not in COLOUR_KEY";
}

// The next character of a UTF-8 text; the picture holds one- to three-byte forms.
constexpr char32_t nextCodePoint(const char*& p) {
    auto byte = [&] { return char32_t(static_cast<unsigned char>(*p++)); };
    char32_t b = byte();
    if (b < 0x80) return b;
    if ((b & 0xE0) == 0xC0) return (b & 0x1F) << 6 | (byte() & 0x3F);
    char32_t second = byte() & 0x3F;
    return (b & 0x0F) << 12 | second << 6 | (byte() & 0x3F);
}

constexpr EditorScreenTemplate build() {
    EditorScreenTemplate t{};
    int cell = 0;
    for (const PictureRow& row : PICTURE) {
        int start = cell;
        for (const char* p = row.text; *p;) {
            if (cell - start == 80) throw "a picture row is wider than 80 cells";
            t.chars[cell++] = cp437Of(nextCodePoint(p));
        }
        if (cell - start != 80) throw "a picture row is narrower than 80 cells";
        int column = 0;
        for (const char* p = row.colours; *p; ++p, ++column) {
            if (column == 80) throw "a colour row is wider than 80 cells";
            t.attrs[start + column] = attributeOf(*p);
        }
        if (column != 80) throw "a colour row is narrower than 80 cells";
    }
    return t;
}

}  // namespace

constinit const EditorScreenTemplate EDITOR_SCREEN = build();
