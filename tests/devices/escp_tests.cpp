// The PDF printer's reading of ESC/P, through the firmware's printer
// service on a machine of its own: each case's bytes are printed, the
// machine goes (which ends the job), and the document is read back with
// poppler's tools: the text in place, the pages, the cell widths of the
// pitches, the line spacings, the bold face and the underline.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devices/printer.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "tests/pdf_reading.h"
#include "tests/test_support.h"

using namespace pdf_test;
using namespace std::string_literals;

namespace {

constexpr uint8_t STATUS_ERROR_BITS = 0x01 | 0x08 | 0x20;
constexpr const char* TEN = "ABCDEFGHIJ";   // ten cells, for measuring a pitch

// A machine with the PDF printer, its document written when it goes.
struct PdfPrinter {
    TempDir dir;
    std::string path = dir.file("out.pdf");
    std::unique_ptr<Machine> m;

    explicit PdfPrinter(PaperSize paper = PaperSize::a4) {
        MachineSettings s;
        s.printer = PrinterBackend::pdf;
        s.printerPath = path;
        s.paper = paper;
        m = std::make_unique<Machine>(s);
        setActiveMachine(m.get());
        fitPrinter(*m);
    }
    ~PdfPrinter() { finish(); }

    void print(const std::string& bytes) {
        for (char c : bytes) ASSERT_EQ(printerPrintChar(0, uint8_t(c)) & STATUS_ERROR_BITS, 0) << int(uint8_t(c));
    }
    // The job ends with the machine.
    const std::string& finish() {
        if (m) {
            setActiveMachine(nullptr);
            m.reset();
        }
        return path;
    }
};

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\f')) s.pop_back();
    return s;
}

// The lines pdftotext finds, page breaks and empty lines left out.
std::vector<std::string> printedLines(const std::string& path) {
    std::vector<std::string> out;
    for (std::string line : lines(layoutText(path))) {
        line.erase(0, line.find_first_not_of('\f'));
        line = rtrim(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::string printedText(const std::string& bytes, PaperSize paper = PaperSize::a4) {
    PdfPrinter p(paper);
    p.print(bytes);
    std::string text;
    for (const std::string& l : printedLines(p.finish())) text += l + "\n";
    return text;
}

const Word* findWord(const std::vector<Word>& words, const std::string& text) {
    auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    return it == words.end() ? nullptr : &*it;
}

class escp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePopplerTools()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts) are not installed";
    }
};

}  // namespace

TEST_F(escp, textAndControlCodesAsAPrinterReadsThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;   // the lines read back, each ended by a newline
    } cases[] = {
        {"plain lines", "HELLO\r\nWORLD\r\n"s, "HELLO\nWORLD\n"},
        {"an unknown sequence costs only its own two bytes", "\x1Bz" "AFTER\r\n"s, "AFTER\n"},
        {"ESC 3 takes one parameter byte", "\x1B" "3XKEPT\r\n"s, "KEPT\n"},
        {"ESC ! and ESC - take theirs", "\x1B!\x00ONE\x1B-1TWO\x1B-0\r\n"s, "ONETWO\n"},
        {"bit-image data is taken as counted", "\x1BK\x03\x00" "abcVISIBLE\r\n"s, "VISIBLE\n"},
        {"an extended command takes its counted bytes", "\x1B(U\x01\x00\x0AOK\r\n"s, "OK\n"},
        {"a tab list ends at its NUL", "\x1B" "D\x08\x10\x00TABS\r\n"s, "TABS\n"},
        {"bell, NUL, SO, DC4, CAN and DEL print nothing", "A\x07\x00\x0E\x14\x18\x7F" "B\r\n"s, "AB\n"},
        {"ESC ESC is one unknown sequence", "\x1B\x1B" "EX\r\n"s, "EX\n"},
        {"the PC character set prints as its characters", "\xC9\xCD\xBB caf\x82 \xE1\xFB \x9B\xAB\r\n"s,
         "\u2554\u2550\u2557 caf\u00e9 \u00df\u221a \u00a2\u00bd\n"},
        {"a line longer than 80 cells goes on on the next", std::string(85, 'x') + "\r\n",
         std::string(80, 'x') + "\n" + std::string(5, 'x') + "\n"},
        {"condensed lines hold 137 cells", "\x0F" + std::string(140, 'y') + "\r\n",
         std::string(137, 'y') + "\nyyy\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printedText(c.bytes), c.text) << c.what;
}

// Where the head moves: cells of 7.2 points at 10 characters an inch,
// measured from the start of the line's first word.
TEST_F(escp, headMovesByCells) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* first;
        const char* word;
        double cells;
    } cases[] = {
        {"a tab to the eighth cell", "A\tB\r\n"s, "A", "B", 8},
        {"a second tab to the sixteenth", "A\tB\tC\r\n"s, "A", "C", 16},
        {"a tab from past a stop", "A12345678\tB\r\n"s, "A12345678", "B", 16},
        {"backspace steps back a cell", "A    \b\b\bB\r\n"s, "A", "B", 2},
        {"carriage return starts the line again", "          B\rA\r\n"s, "A", "B", 10},
        {"condensed after a pica cell", "A \x0F" "1234 B\r\n"s, "A", "B", 2 + 5 * 21.0 / 36},
    };
    constexpr double CELL = 7.2;
    for (const Case& c : cases) {
        PdfPrinter p;
        p.print(c.bytes);
        std::vector<Word> w = words(p.finish());
        const Word* first = findWord(w, c.first);
        const Word* target = findWord(w, c.word);
        ASSERT_TRUE(first && target) << c.what;
        EXPECT_NEAR(target->xMin - first->xMin, c.cells * CELL, 0.3) << c.what;
    }
}

// A sequence cut short by the end of a job does not take the next job's
// bytes: the second job is read from its first byte.
TEST_F(escp, aSequenceCutShortByTheJobsEndIsDropped) {
    struct Case {
        const char* what;
        std::string end;
    } cases[] = {
        {"ESC alone", "\x1B"},
        {"ESC 3 without its byte", "\x1B" "3"},
        {"bit image without its data", "\x1BK\xFF\xFF"s},
        {"a tab list without its NUL", "\x1B" "D\x08"},
    };
    for (const Case& c : cases) {
        PdfPrinter p;
        p.print("FIRST\r\n\f" + c.end);
        p.m->manualClocks += 3 * uint64_t(kPitHz);   // a form feed and then silence: the job is over
        p.print("SECOND\r\n");
        p.finish();
        EXPECT_EQ(printedLines(p.path), std::vector<std::string>({"FIRST"})) << c.what;
        EXPECT_EQ(printedLines(p.dir.file("out-2.pdf")), std::vector<std::string>({"SECOND"})) << c.what;
    }
}

TEST_F(escp, formFeedsAndFullSheetsMakePages) {
    struct Case {
        const char* what;
        std::string bytes;
        PaperSize paper;
        int pages;
    } cases[] = {
        {"one line", "ONE\r\n", PaperSize::a4, 1},
        {"a form feed between", "ONE\r\n\fTWO\r\n", PaperSize::a4, 2},
        {"a form feed at the end adds no sheet", "ONE\r\n\f", PaperSize::a4, 1},
        {"a form feed first ejects a blank sheet", "\fONE\r\n", PaperSize::a4, 2},
        {"66 lines fill an A4 sheet", std::string(66, '\n') , PaperSize::a4, 1},
        {"the 67th goes on the next", std::string(66, '\n') + "X", PaperSize::a4, 2},
        {"62 lines fill a Letter sheet", std::string(62, '\n'), PaperSize::letter, 1},
        {"the 63rd goes on the next", std::string(62, '\n') + "X", PaperSize::letter, 2},
        {"at 1/8 inch 87 lines fill an A4 sheet", "\x1B" "0" + std::string(87, '\n'), PaperSize::a4, 1},
        {"and the 88th goes on the next", "\x1B" "0" + std::string(88, '\n'), PaperSize::a4, 2},
    };
    for (const Case& c : cases) {
        PdfPrinter p(c.paper);
        p.print(c.bytes);
        EXPECT_EQ(pageCount(p.finish()), c.pages) << c.what;
    }
    PdfPrinter letter(PaperSize::letter);
    letter.print("X");
    EXPECT_NE(commandOutput("pdfinfo " + shellQuoted(letter.finish())).find("612 x 792 pts (letter)"), std::string::npos);
    PdfPrinter a4;
    a4.print("X");
    EXPECT_NE(commandOutput("pdfinfo " + shellQuoted(a4.finish())).find("(A4)"), std::string::npos);
}

TEST_F(escp, pitchesGiveTheirCellWidths) {
    struct Case {
        const char* what;
        std::string select;
        double points;   // ten cells
    } cases[] = {
        {"pica after power-on", "", 72},
        {"ESC M elite", "\x1BM", 60},
        {"SI condensed", "\x0F", 42},
        {"ESC SI condensed", "\x1B\x0F", 42},
        {"condensed elite", "\x1BM\x0F", 36},
        {"DC2 ends condensed", "\x0F\x12", 72},
        {"ESC P back to pica", "\x1BM\x1BP", 72},
        {"ESC @ resets", "\x1BM\x0F\x1B@", 72},
        {"ESC ! elite", "\x1B!\x01", 60},
        {"ESC ! condensed", "\x1B!\x04", 42},
    };
    for (const Case& c : cases) {
        PdfPrinter p;
        p.print(c.select + TEN + "\r\n");
        std::vector<Word> w = words(p.finish());
        const Word* ten = findWord(w, TEN);
        ASSERT_NE(ten, nullptr) << c.what;
        EXPECT_NEAR(ten->xMax - ten->xMin, c.points, 0.5) << c.what;
    }
}

TEST_F(escp, lineSpacings) {
    struct Case {
        const char* what;
        std::string select;
        double points;   // from one line to the next
    } cases[] = {
        {"1/6 inch after power-on", "", 12},
        {"ESC 0: 1/8 inch", "\x1B" "0", 9},
        {"ESC 2: 1/6 inch", "\x1B" "0\x1B" "2", 12},
        {"ESC 3 45: 45/180 inch", "\x1B" "3-", 18},
        {"ESC @ resets", "\x1B" "0\x1B@", 12},
    };
    for (const Case& c : cases) {
        PdfPrinter p;
        p.print(c.select + "FIRST\r\nSECOND\r\n");
        std::vector<Word> w = words(p.finish());
        const Word* first = findWord(w, "FIRST");
        const Word* second = findWord(w, "SECOND");
        ASSERT_TRUE(first && second) << c.what;
        EXPECT_NEAR(second->yMin - first->yMin, c.points, 0.1) << c.what;
    }
}

TEST_F(escp, boldUsesTheBoldFace) {
    PdfPrinter plain;
    plain.print("PLAIN\r\n");
    EXPECT_EQ(fonts(plain.finish()).find("Bold"), std::string::npos);
    PdfPrinter bold;
    bold.print("\x1B" "EBOLD\x1B" "FPLAIN\r\n");
    std::string used = fonts(bold.finish());
    EXPECT_NE(used.find("Bold"), std::string::npos) << used;
    EXPECT_EQ(printedLines(bold.path), std::vector<std::string>({"BOLDPLAIN"}));
}

// Underlined blanks print their line and nothing else; blanks without it
// leave the sheet white.
TEST_F(escp, underlineDrawsItsLineUnderBlanksToo) {
    if (commandOutput("command -v pdftoppm").empty()) GTEST_SKIP() << "pdftoppm is not installed";
    auto darkPixels = [](const std::string& bytes) {
        PdfPrinter p;
        p.print(bytes);
        p.finish();
        std::string pgm = commandOutput("pdftoppm -gray -r 72 " + shellQuoted(p.path));
        // A binary PGM: "P5\n<w> <h>\n255\n" and then one byte a pixel.
        std::size_t header = 0;
        for (int newlines = 0; header < pgm.size() && newlines < 3; ++header)
            if (pgm[header] == '\n') ++newlines;
        return std::count_if(pgm.begin() + std::ptrdiff_t(header), pgm.end(),
                             [](char c) { return uint8_t(c) < 250; });
    };
    EXPECT_EQ(darkPixels("          \r\n"), 0);
    long underlined = darkPixels("\x1B-1          \x1B-0\r\n");
    EXPECT_GE(underlined, 60);    // ten cells of 7.2 points, a line at least one pixel high
    EXPECT_LE(underlined, 200);
}
