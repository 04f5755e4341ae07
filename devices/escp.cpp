// The ESC/P interpreter: control codes, escape sequences with their
// parameter bytes, and the head's movement over sheets of the chosen paper.
#include "devices/escp.h"

#include <iterator>

namespace {

// ---- the sheets, in 1/360 inch and exactly in points
constexpr double A4_WIDTH_POINTS = 210 / 25.4 * 72;
constexpr double A4_HEIGHT_POINTS = 297 / 25.4 * 72;
constexpr double LETTER_WIDTH_POINTS = 8.5 * 72;
constexpr double LETTER_HEIGHT_POINTS = 11 * 72;
constexpr int32_t A4_WIDTH = 2976;        // 210 mm
constexpr int32_t A4_HEIGHT = 4209;       // 297 mm
constexpr int32_t LETTER_WIDTH = 3060;    // 8.5 inches
constexpr int32_t LETTER_HEIGHT = 3960;   // 11 inches
constexpr int32_t LINE_WIDTH = 8 * kPrinterUnitsPerInch;   // what a narrow-carriage head covers
constexpr int32_t TOP_MARGIN = kPrinterUnitsPerInch / 3;   // 66 lines of 1/6 inch fit on A4
constexpr int32_t BOTTOM_MARGIN = kPrinterUnitsPerInch / 3;
// A line needs this much room below its top for the characters to fit.
constexpr int32_t CHARACTER_HEIGHT = kPrinterUnitsPerInch / 6;

constexpr int32_t SIXTH_INCH = kPrinterUnitsPerInch / 6;
constexpr int32_t EIGHTH_INCH = kPrinterUnitsPerInch / 8;
constexpr int32_t UNITS_PER_180TH = kPrinterUnitsPerInch / 180;   // ESC 3 n: n/180 inch
constexpr int TAB_CELLS = 8;   // the tab stops after power-on: every eighth character

// ---- control codes
constexpr uint8_t BS = 0x08;
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t SI = 0x0F;
constexpr uint8_t DC2 = 0x12;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t DEL = 0x7F;   // deletes a character on some printers; ignored here

// ---- escape sequences
enum class Action : uint8_t {
    ignore,
    reset,            // ESC @
    spacingEighth,    // ESC 0
    spacingSixth,     // ESC 2
    spacingN180,      // ESC 3 n
    condensedOn,      // ESC SI
    boldOn,           // ESC E
    boldOff,          // ESC F
    underline,        // ESC - n
    pica,             // ESC P
    elite,            // ESC M
    masterSelect,     // ESC ! n
    pageLength,       // ESC C n, or ESC C NUL n
    countedData,      // nL nH, then that many bytes
    bitImage,         // ESC * m nL nH, then nL + 256 nH columns of m's height
    bitImage9,        // ESC ^ m nL nH, then two bytes a column
    extended,         // ESC ( c nL nH, then that many bytes
    rasterGraphics,   // ESC . c v h m nL nH, then rows of uncompressed dots
    list16,           // values up to a NUL, at most 16
    list32,           // values up to a NUL, at most 32
};

struct EscCommand {
    uint8_t code;
    uint8_t parameters;   // bytes that follow the code before the command acts
    Action action;
};

// Every sequence of the printers of the time, so that each takes exactly
// its own bytes. Walked from the top, first match wins; a code not listed
// is taken alone.
constexpr EscCommand ESC_COMMANDS[] = {
    // code   parameters  action                 what the printer does
    {'@',  0, Action::reset},            // initialise
    {'0',  0, Action::spacingEighth},    // 1/8-inch lines
    {'2',  0, Action::spacingSixth},     // 1/6-inch lines
    {'3',  1, Action::spacingN180},      // n/180-inch lines
    {SI,   0, Action::condensedOn},      // condensed
    {'E',  0, Action::boldOn},           // emphasized
    {'F',  0, Action::boldOff},          // emphasized off
    {'-',  1, Action::underline},        // underline on (1) or off (0)
    {'P',  0, Action::pica},             // 10 cpi
    {'M',  0, Action::elite},            // 12 cpi
    {'!',  1, Action::masterSelect},     // pitch, condensed, bold, underline in one byte
    {'C',  1, Action::pageLength},       // page length in lines, or in inches after a NUL
    {'K',  2, Action::countedData},      // bit image, single density
    {'L',  2, Action::countedData},      // bit image, double density
    {'Y',  2, Action::countedData},      // bit image, double speed
    {'Z',  2, Action::countedData},      // bit image, quadruple density
    {'*',  3, Action::bitImage},         // bit image, any density
    {'^',  3, Action::bitImage9},        // nine-pin bit image
    {'(',  3, Action::extended},         // the extended commands
    {'.',  6, Action::rasterGraphics},   // raster graphics
    {'B',  0, Action::list16},           // vertical tabs
    {'b',  1, Action::list16},           // vertical tabs of a channel
    {'D',  0, Action::list32},           // horizontal tabs
    {' ',  1, Action::ignore},           // space between characters
    {'$',  2, Action::ignore},           // absolute position
    {'\\', 2, Action::ignore},           // relative position
    {'%',  1, Action::ignore},           // user-defined characters on or off
    {'&',  3, Action::ignore},           // define characters
    {':',  3, Action::ignore},           // copy the ROM characters
    {'+',  1, Action::ignore},           // n/360-inch lines
    {'/',  1, Action::ignore},           // vertical tab channel
    {'1',  0, Action::ignore},           // 7/72-inch lines
    {'4',  0, Action::ignore},           // italic
    {'5',  0, Action::ignore},           // italic off
    {'6',  0, Action::ignore},           // upper control codes printable
    {'7',  0, Action::ignore},           // upper control codes as controls
    {'8',  0, Action::ignore},           // paper-out detector off
    {'9',  0, Action::ignore},           // paper-out detector on
    {'<',  0, Action::ignore},           // one line left to right
    {'=',  0, Action::ignore},           // eighth bit cleared
    {'>',  0, Action::ignore},           // eighth bit set
    {'#',  0, Action::ignore},           // eighth bit as sent
    {'?',  2, Action::ignore},           // reassign a bit-image mode
    {'A',  1, Action::ignore},           // n/60-inch lines
    {'G',  0, Action::ignore},           // double-strike
    {'H',  0, Action::ignore},           // double-strike off
    {'I',  1, Action::ignore},           // control codes printable
    {'J',  1, Action::ignore},           // feed n/180 inch once
    {'N',  1, Action::ignore},           // skip over the perforation
    {'O',  0, Action::ignore},           // skip over the perforation off
    {'Q',  1, Action::ignore},           // right margin
    {'R',  1, Action::ignore},           // international character set
    {'S',  1, Action::ignore},           // superscript or subscript
    {'T',  0, Action::ignore},           // superscript and subscript off
    {'U',  1, Action::ignore},           // one-way printing
    {'W',  1, Action::ignore},           // double width
    {'X',  3, Action::ignore},           // font by pitch and point
    {'a',  1, Action::ignore},           // justification
    {'c',  2, Action::ignore},           // horizontal motion index
    {'e',  2, Action::ignore},           // tab increment
    {'f',  2, Action::ignore},           // skip
    {'g',  0, Action::ignore},           // 15 cpi
    {'i',  1, Action::ignore},           // immediate print
    {'j',  1, Action::ignore},           // reverse feed
    {'k',  1, Action::ignore},           // typeface
    {'l',  1, Action::ignore},           // left margin
    {'m',  1, Action::ignore},           // upper control codes
    {'p',  1, Action::ignore},           // proportional
    {'q',  1, Action::ignore},           // character style
    {'r',  1, Action::ignore},           // colour
    {'s',  1, Action::ignore},           // half speed
    {'t',  1, Action::ignore},           // character table
    {'w',  1, Action::ignore},           // double height
    {'x',  1, Action::ignore},           // draft or letter quality
    {0x19, 1, Action::ignore},           // sheet feeder
    {0x0E, 0, Action::ignore},           // double width for one line
};
static_assert(std::size(ESC_COMMANDS) == 76);
constexpr int MAX_PARAMETERS = 6;   // ESC . has the most
constexpr int NOT_FOUND = -1;

int findCommand(uint8_t code) {
    for (int row = 0; row < int(std::size(ESC_COMMANDS)); ++row)
        if (ESC_COMMANDS[row].code == code) return row;
    return NOT_FOUND;
}

// Bytes a column of ESC * graphics takes: 8 dots, 24 dots, or 48.
uint32_t bytesPerColumn(uint8_t mode) {
    if (mode >= 71) return 6;
    if (mode >= 32) return 3;
    return 1;
}

uint32_t count16(const uint8_t* low) { return uint32_t(low[0]) | (uint32_t(low[1]) << 8); }

// ESC ! n
namespace masterBit {
constexpr uint8_t elite = 0x01;
constexpr uint8_t condensed = 0x04;
constexpr uint8_t bold = 0x08;
constexpr uint8_t underline = 0x80;
}  // namespace masterBit

}  // namespace

SheetLayout sheetLayout(PaperSize paper) {
    SheetLayout s{};
    s.widthPoints = paper == PaperSize::letter ? LETTER_WIDTH_POINTS : A4_WIDTH_POINTS;
    s.heightPoints = paper == PaperSize::letter ? LETTER_HEIGHT_POINTS : A4_HEIGHT_POINTS;
    s.sheetWidth = paper == PaperSize::letter ? LETTER_WIDTH : A4_WIDTH;
    s.sheetHeight = paper == PaperSize::letter ? LETTER_HEIGHT : A4_HEIGHT;
    s.lineWidth = LINE_WIDTH;
    s.left = (s.sheetWidth - LINE_WIDTH) / 2;
    s.top = TOP_MARGIN;
    s.areaHeight = s.sheetHeight - TOP_MARGIN - BOTTOM_MARGIN;
    return s;
}

EscpInterpreter::EscpInterpreter(PaperSize paper) : layout_(sheetLayout(paper)) {}

Pitch EscpInterpreter::currentPitch() const {
    if (condensed_) return elite_ ? Pitch::condensedElite : Pitch::condensedPica;
    return elite_ ? Pitch::elite : Pitch::pica;
}

PrintedSheet EscpInterpreter::takeSheet() {
    PrintedSheet s = std::move(finished_.front());
    finished_.pop_front();
    return s;
}

void EscpInterpreter::feed(uint8_t code) {
    switch (parse_) {
    case Parse::text:
        if (code < FIRST_PRINTABLE) control(code);
        else if (code != DEL) print(code);
        return;
    case Parse::escape: escape(code); return;
    case Parse::parameters:
        if (got_ < MAX_PARAMETERS) parameters_[got_] = code;
        if (++got_ == wanted_) {
            parse_ = Parse::text;
            command(commandRow_, parameters_);
        }
        return;
    case Parse::data:
        if (--dataLeft_ == 0) parse_ = Parse::text;
        return;
    case Parse::list:
        if (code == 0 || --listLeft_ == 0) parse_ = Parse::text;
        return;
    }
}

// The print state stays for the next job, as a printer keeps it between
// documents; the head starts again at the top of a fresh sheet.
void EscpInterpreter::initialise() {
    parse_ = Parse::text;
    reset();
}

void EscpInterpreter::endJob() {
    if (marked_) ejectSheet(false);
    parse_ = Parse::text;
    x_ = 0;
    y_ = 0;
    sheetsOut_ = 0;
    ejectedByFormFeed_ = false;
}

void EscpInterpreter::control(uint8_t code) {
    switch (code) {
    case CR: x_ = 0; break;
    case LF: lineFeed(); break;
    case FF:
        ejectSheet(true);
        x_ = 0;
        break;
    case BS:
        x_ = x_ >= cellWidth() ? x_ - cellWidth() : 0;
        break;
    case HT: {
        int32_t stop = TAB_CELLS * cellWidth();
        int32_t next = (x_ / stop + 1) * stop;
        if (next + cellWidth() <= layout_.lineWidth) x_ = next;
        break;
    }
    case SI: condensed_ = true; break;
    case DC2: condensed_ = false; break;
    case ESC: parse_ = Parse::escape; break;
    default: break;   // the bell, the line-buffer and select codes: nothing to show
    }
}

void EscpInterpreter::escape(uint8_t code) {
    parse_ = Parse::text;
    int row = findCommand(code);
    if (row == NOT_FOUND) return;
    if (ESC_COMMANDS[row].parameters == 0) return command(row, parameters_);
    commandRow_ = row;
    wanted_ = ESC_COMMANDS[row].parameters;
    got_ = 0;
    parse_ = Parse::parameters;
}

void EscpInterpreter::command(int row, const uint8_t* p) {
    auto skipData = [&](uint32_t bytes) {
        dataLeft_ = bytes;
        if (bytes) parse_ = Parse::data;
    };
    auto skipList = [&](int values) {
        listLeft_ = values + 1;   // the NUL ends it, or the most the printer keeps
        parse_ = Parse::list;
    };
    switch (ESC_COMMANDS[row].action) {
    case Action::ignore: break;
    case Action::reset: reset(); break;
    case Action::spacingEighth: lineSpacing_ = EIGHTH_INCH; break;
    case Action::spacingSixth: lineSpacing_ = SIXTH_INCH; break;
    case Action::spacingN180: lineSpacing_ = int32_t(p[0]) * UNITS_PER_180TH; break;
    case Action::condensedOn: condensed_ = true; break;
    case Action::boldOn: style_ |= printStyle::bold; break;
    case Action::boldOff: style_ &= uint8_t(~printStyle::bold); break;
    case Action::underline:
        if (p[0] == 1 || p[0] == '1') style_ |= printStyle::underline;
        else if (p[0] == 0 || p[0] == '0') style_ &= uint8_t(~printStyle::underline);
        break;
    case Action::pica: elite_ = false; break;
    case Action::elite: elite_ = true; break;
    case Action::masterSelect:
        elite_ = p[0] & masterBit::elite;
        condensed_ = p[0] & masterBit::condensed;
        style_ = uint8_t(((p[0] & masterBit::bold) ? printStyle::bold : 0) |
                         ((p[0] & masterBit::underline) ? printStyle::underline : 0));
        break;
    case Action::pageLength: skipData(p[0] == 0 ? 1 : 0); break;
    case Action::countedData: skipData(count16(p)); break;
    case Action::bitImage: skipData(count16(p + 1) * bytesPerColumn(p[0])); break;
    case Action::bitImage9: skipData(count16(p + 1) * 2); break;
    case Action::extended: skipData(count16(p + 1)); break;
    case Action::rasterGraphics:
        // Rows of h dots, m of them; compressed rows cannot be counted
        // ahead and are left to print as what they are.
        if (p[0] == 0) skipData(uint32_t(p[5]) * ((count16(p + 4) + 7) / 8));
        break;
    case Action::list16: skipList(16); break;
    case Action::list32: skipList(32); break;
    }
}

void EscpInterpreter::print(uint8_t code) {
    if (x_ + cellWidth() > layout_.lineWidth) {
        // A full line: the printer prints it and goes on at the next.
        x_ = 0;
        lineFeed();
    }
    if (code != BLANK || (style_ & printStyle::underline))
        sheet_.chars.push_back({x_, y_, code, currentPitch(), style_});
    x_ += cellWidth();
    marked_ = true;
}

void EscpInterpreter::lineFeed() {
    y_ += lineSpacing_;
    marked_ = true;
    if (y_ + CHARACTER_HEIGHT > layout_.areaHeight) ejectSheet(false);
}

void EscpInterpreter::ejectSheet(bool byFormFeed) {
    finished_.push_back(std::move(sheet_));
    sheet_ = {};
    ++sheetsOut_;
    y_ = 0;
    marked_ = false;
    ejectedByFormFeed_ = byFormFeed;
}

void EscpInterpreter::reset() {
    lineSpacing_ = SIXTH_INCH;
    elite_ = false;
    condensed_ = false;
    style_ = 0;
}
