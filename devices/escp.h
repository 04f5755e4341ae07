// The printer's language: an interpreter of the Epson ESC/P control codes
// that the menu's listing and ordinary DOS programs send, turning the byte
// stream into sheets of positioned characters. It knows CR, LF, FF, BS,
// HT, ESC @, the line spacings ESC 0, ESC 2 and ESC 3 n, condensed print
// (SI, ESC SI, cancelled by DC2), bold (ESC E / F), underline (ESC - n),
// the pitches ESC P and ESC M and the master select ESC ! n; every other
// code is taken with its parameter bytes and ignored, so an unknown
// sequence costs only its own bytes. Characters of 80h and up are the PC
// character set's. Depends on nothing; allocates the sheets it fills.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/machine.h"

// Distances in 1/360 inch, the finest step of the commands used here.
constexpr int32_t kPrinterUnitsPerInch = 360;

// A sheet and the area the head reaches on it: 8 inches of line, centred,
// between a top and a bottom margin.
struct SheetLayout {
    double widthPoints, heightPoints;  // the paper exactly, in 1/72 inch
    int32_t sheetWidth, sheetHeight;   // the paper
    int32_t left, top;                 // the printable area's top-left corner on the sheet
    int32_t lineWidth, areaHeight;     // the printable area
};
SheetLayout sheetLayout(PaperSize paper);

// Character pitches; the value is the width of a cell.
enum class Pitch : uint8_t {
    pica = 36,              // 10 characters an inch
    elite = 30,             // 12
    condensedPica = 21,     // 17.1
    condensedElite = 18,    // 20
};

namespace printStyle {
constexpr uint8_t bold = 0x01;
constexpr uint8_t underline = 0x02;
}  // namespace printStyle

// One character cell put on a sheet.
struct PrintedChar {
    int32_t x, y;     // the cell's left edge and its line's top, from the printable area's corner
    uint8_t code;     // PC character set, 20h..FFh; a blank is kept only where it is underlined
    Pitch pitch;
    uint8_t style;    // printStyle bits
};

struct PrintedSheet {
    std::vector<PrintedChar> chars;   // in the order printed
};

class EscpInterpreter {
public:
    explicit EscpInterpreter(PaperSize paper);

    // One byte from the port.
    void feed(uint8_t code);
    // The printer's init line: the settings of power-on, and a sequence
    // under way forgotten. The head stays where it is.
    void initialise();
    // The job is over: a sheet with anything on it comes out, and a
    // sequence cut short by the job's end is dropped.
    void endJob();

    // Sheets that have come out, oldest first.
    bool sheetReady() const { return !finished_.empty(); }
    PrintedSheet takeSheet();
    // Something has been printed or the paper moved in this job.
    bool anyOutput() const { return marked_ || sheetsOut_ > 0 || !finished_.empty(); }
    // The last sheet was ejected by a form feed and nothing has been put
    // on the next one since.
    bool sheetJustEjected() const { return ejectedByFormFeed_ && !marked_; }

private:
    enum class Parse : uint8_t { text, escape, parameters, data, list };

    void control(uint8_t code);
    void escape(uint8_t code);
    void command(int row, const uint8_t* parameters);
    void print(uint8_t code);
    void lineFeed();
    void ejectSheet(bool byFormFeed);
    void reset();
    int32_t cellWidth() const { return int32_t(currentPitch()); }
    Pitch currentPitch() const;

    SheetLayout layout_;
    // The print state that ESC @ resets.
    int32_t x_ = 0, y_ = 0;
    int32_t lineSpacing_ = 60;
    bool elite_ = false, condensed_ = false;
    uint8_t style_ = 0;

    // The parser: a command waiting for its parameter bytes, a counted
    // block of data, or a list that ends with a NUL.
    Parse parse_ = Parse::text;
    int commandRow_ = 0;              // the row of the escape sequences' table waiting
    uint8_t parameters_[6] = {};
    int wanted_ = 0, got_ = 0;
    uint32_t dataLeft_ = 0;
    int listLeft_ = 0;

    PrintedSheet sheet_;
    bool marked_ = false;             // the sheet under the head has been printed on or moved
    bool ejectedByFormFeed_ = false;
    uint32_t sheetsOut_ = 0;
    std::deque<PrintedSheet> finished_;
};
