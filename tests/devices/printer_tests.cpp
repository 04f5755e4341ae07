// The printers behind LPT1 in headless sessions: the menu's listing as a
// PDF with every field in its place and the sheets A4 and Letter give it;
// the ends of a print job (the program's end, a form feed and two seconds
// of silence on the session's clock, the session's end) with a guest
// program printing through INT 17h; PDF files named by date and time;
// the status bits of the firmware's printer services for each printer;
// what killed jobs left beside a document, taken away by the next job; and
// memory that stays flat however much is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_ADDRESS_SANITIZER 1
#endif
#endif
#if ZB_ADDRESS_SANITIZER
// The sanitizer's runtime answers it; its header is not always installed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "devices/printer.h"
#include "host/session.h"
#include "platform/cp437.h"
#include "platform/firmware_wiring.h"
#include "platform/pc_firmware.h"
#include "tests/data_editor/editor_run.h"
#include "tests/pdf_reading.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

using namespace pdf_test;

namespace {

namespace statusBit {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
constexpr uint8_t selected = 0x10;
constexpr uint8_t outOfPaper = 0x20;
constexpr uint8_t notBusy = 0x80;
}  // namespace statusBit

constexpr uint16_t KEY_A = 0x1E61;
constexpr DateTime GUEST_CLOCK{1994, 6, 1, 12, 0, 0};

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The pages of a document's text, each as its lines without trailing
// blanks, empty lines left out.
std::vector<std::vector<std::string>> pagesOfText(const std::string& path) {
    std::vector<std::vector<std::string>> pages(1);
    for (std::string line : lines(layoutText(path))) {
        while (!line.empty() && line[0] == '\f') {
            pages.emplace_back();
            line.erase(0, 1);
        }
        line = rtrim(line);
        if (!line.empty()) pages.back().push_back(line);
    }
    while (!pages.empty() && pages.back().empty()) pages.pop_back();
    return pages;
}

// Assembles a guest .COM program, given without its "org 100h".
void assemble(const std::string& hostPath, const std::string& source) { assembleNasmAt(hostPath, "org 100h\n" + source); }

std::string dbBytes(const std::string& bytes) {
    std::string out = "db ";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(uint8_t(bytes[i]));
    return bytes.empty() ? "" : out;
}

// A guest program that prints its first bytes through INT 17h, waits for
// a key, prints its second bytes and, when asked, waits for another key
// before it ends.
std::string printingProgram(const std::string& first, const std::string& second, bool waitAtEnd) {
    return "    mov si, first\n"
           "    mov cx, first_end - first\n"
           "    call send\n"
           "    mov ah, 0\n"
           "    int 16h\n"
           "    mov si, second\n"
           "    mov cx, second_end - second\n"
           "    call send\n" +
           std::string(waitAtEnd ? "    mov ah, 0\n    int 16h\n" : "") +
           "    mov ax, 4C00h\n"
           "    int 21h\n"
           "send:\n"
           "    jcxz .done\n"
           ".next:\n"
           "    mov ah, 0\n"
           "    mov al, [si]\n"
           "    xor dx, dx\n"
           "    int 17h\n"
           "    inc si\n"
           "    loop .next\n"
           ".done:\n"
           "    ret\n"
           "first: " + dbBytes(first) + "\nfirst_end:\n"
           "second: " + dbBytes(second) + "\nsecond_end:\n";
}

// A session running PROG.COM with the PDF printer writing to out.pdf, or
// into the folder when asked.
struct GuestPrinting {
    TempDir drive;
    TempDir host;
    std::unique_ptr<Session> session;

    GuestPrinting(const std::string& first, const std::string& second, bool waitAtEnd, bool intoFolder = false) {
        assemble(drive.file("PROG.COM"), printingProgram(first, second, waitAtEnd));
        MachineSettings s;
        s.clock = ClockMode::virtualClock;
        s.clockStartSet = true;
        s.clockStart = GUEST_CLOCK;
        s.drives.push_back({'C', drive.path()});
        s.printer = PrinterBackend::pdf;
        s.printerPath = intoFolder ? host.path() : host.file("out.pdf");
        session = std::make_unique<Session>(s);
        session->start("PROG.COM");
        session->runUntilIdle();
    }
    std::string pdf(int job = 1) { return host.file(job == 1 ? "out.pdf" : "out-" + std::to_string(job) + ".pdf"); }
    void key() {
        session->pushKey(KEY_A);
        session->runUntilIdle();
    }
    void seconds(double s) { session->advanceClocks(uint64_t(s * kPitHz)); }
};

class printer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePopplerTools()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts) are not installed";
    }
};

// ---- the listing

// The listing's printed lines, counted from the banner's first: where each
// menu page's first field line falls, and how many lines a sheet holds
// with 1/3-inch margins at 1/6-inch spacing.
constexpr int MENU_PAGE_START[kPages] = {2, 34, 67, 99};
struct SheetCase {
    PaperSize paper;
    const char* name;
    int linesPerSheet;
    int sheets;
};
constexpr SheetCase SHEETS[] = {{PaperSize::a4, "A4", 66, 2}, {PaperSize::letter, "Letter", 62, 3}};

// A field line as it must read: five entries at columns 6, 32, 58, 84
// and 110, each in the PC character set's own characters.
std::string expectedFieldLine(const MenuData& d, int page, int row, int field) {
    std::string line;
    MenuData copy = d;
    for (int i = 1; i <= 5; ++i) {
        const MenuEntry& e = entryOf(copy, page, row * 5 + i);
        const char* bytes = reinterpret_cast<const char*>(&e) + field * kFieldBytes;
        line += std::string(6, ' ') + cp437ToUtf8(std::string_view(bytes, kFieldBytes), false);
    }
    return rtrim(line);
}

MenuData everyFieldFilled() {
    MenuData d = editor_test::namedMenu();
    for (int k = 0; k < kEntries; ++k) {
        char text[24];
        std::snprintf(text, sizeof text, "ICON%03d", k);
        setField(d.entries[k].Icon, text);
        setField(d.entries[k].Drive, k % 3 ? "C:" : "D:");
        std::snprintf(text, sizeof text, "\\DIR%03d\\\x82T\xC9\xCD", k);
        setField(d.entries[k].Path, text);
    }
    return d;
}

}  // namespace

namespace {

// The menu's listing printed by F10 to a PDF on this paper.
std::string printListing(const TempDir& dir, const TempDir& host, const MenuData& data, PaperSize paper) {
    editor_test::writeMenu(dir, data);
    MachineSettings s = headlessSettings(dir);
    s.printer = PrinterBackend::pdf;
    s.printerPath = host.file("listing.pdf");
    s.paper = paper;
    editor_test::EditorRun run(s);
    run.user.keys({"F10", "Enter"});
    run.user.waitSeconds(3);   // the form feed, then silence: the job is over
    return s.printerPath;
}

}  // namespace

// On A4 both sheets are full, and pdftotext's layout puts every field line
// in order at its columns, each on the sheet its line number falls on.
TEST_F(printer, theListingAsAPdfReadsLineByLine) {
    const SheetCase& sheet = SHEETS[0];
    TempDir dir, host;
    MenuData data = everyFieldFilled();
    std::string pdf = printListing(dir, host, data, sheet.paper);
    ASSERT_TRUE(complete(pdf));
    std::vector<std::vector<std::string>> pages = pagesOfText(pdf);
    ASSERT_EQ(int(pages.size()), sheet.sheets);
    std::vector<std::vector<std::string>> expected(sheet.sheets);
    expected[0].push_back("Z.B. MENU V1.4");
    auto put = [&](int printedLine, const std::string& text) {
        expected[printedLine / sheet.linesPerSheet].push_back(text);
    };
    const std::string separator = cp437ToUtf8(std::string(132, '\xFA'), false);
    for (int page = 1; page <= kPages; ++page) {
        for (int row = 0; row < 5; ++row)
            for (int field = 0; field < 5; ++field)
                put(MENU_PAGE_START[page - 1] + row * 6 + field, expectedFieldLine(data, page, row, field));
        if (page == 1 || page == 3) put(MENU_PAGE_START[page - 1] + 30, separator);
    }
    ASSERT_FALSE(pages[0].empty());
    // The banner is printed at 10 characters an inch: only its words are compared.
    EXPECT_NE(pages[0][0].find("Z.B. MENU V1.4"), std::string::npos);
    EXPECT_NE(pages[0][0].find("Copyright (C) The Z.B. Menu Project"), std::string::npos);
    pages[0][0] = "Z.B. MENU V1.4";
    for (int i = 0; i < sheet.sheets; ++i) EXPECT_EQ(pages[i], expected[i]) << "sheet " << i + 1;
}

// Each field at its cell: columns of 1/17.1 inch from entry 1's Title,
// lines of 1/6 inch, the sheet and the line on it from its line number.
TEST_F(printer, theListingAsAPdfHasEveryFieldAtItsCellOnA4AndLetter) {
    constexpr double CONDENSED_CELL = 72.0 * 21 / 360;   // points
    constexpr double LINE = 12;
    constexpr int ENTRY_COLUMNS = 26;
    for (const SheetCase& sheet : SHEETS) {
        TempDir dir, host;
        MenuData data = everyFieldFilled();
        std::string pdf = printListing(dir, host, data, sheet.paper);
        ASSERT_TRUE(complete(pdf)) << sheet.name;
        EXPECT_EQ(pageCount(pdf), sheet.sheets) << sheet.name;
        std::vector<Word> w = words(pdf);
        auto origin = std::find_if(w.begin(), w.end(), [](const Word& x) { return x.text == "P1E01"; });
        ASSERT_NE(origin, w.end()) << sheet.name;
        const int originLine = MENU_PAGE_START[0];
        int found = 0;
        for (int page = 1; page <= kPages; ++page)
            for (int row = 0; row < 5; ++row)
                for (int field = 0; field < 5; ++field)
                    for (int i = 0; i < 5; ++i) {
                        const MenuEntry& e = entryOf(data, page, row * 5 + i + 1);
                        const char* bytes = reinterpret_cast<const char*>(&e) + field * kFieldBytes;
                        std::string text = rtrim(cp437ToUtf8(std::string_view(bytes, kFieldBytes), false));
                        int printedLine = MENU_PAGE_START[page - 1] + row * 6 + field;
                        int sheetNumber = printedLine / sheet.linesPerSheet + 1;
                        double x = origin->xMin + i * ENTRY_COLUMNS * CONDENSED_CELL;
                        double y = origin->yMin + (printedLine % sheet.linesPerSheet - originLine) * LINE;
                        bool there = std::any_of(w.begin(), w.end(), [&](const Word& word) {
                            return word.text == text && word.page == sheetNumber && std::abs(word.xMin - x) < 0.5 &&
                                   std::abs(word.yMin - y) < 0.5;
                        });
                        EXPECT_TRUE(there) << sheet.name << ": " << text << " on sheet " << sheetNumber;
                        found += there;
                    }
        EXPECT_EQ(found, kEntries * 5) << sheet.name;
    }
}

// ---- the ends of a job

TEST_F(printer, aJobEndsWithTheProgramThatPrintedIt) {
    GuestPrinting g("NO FORM FEED\r\n", "", false);
    // The program waits for a key: the job stays open however long it waits.
    g.seconds(10);
    EXPECT_FALSE(complete(g.pdf()));
    g.key();
    ASSERT_TRUE(g.session->ended());
    ASSERT_TRUE(complete(g.pdf()));
    EXPECT_EQ(pagesOfText(g.pdf()), std::vector<std::vector<std::string>>({{"NO FORM FEED"}}));
}

TEST_F(printer, aFormFeedAndTwoSecondsOfSilenceEndAJob) {
    GuestPrinting g("FORM FEED\r\n\f\x1BP", "", true);
    g.seconds(1.9);
    EXPECT_FALSE(complete(g.pdf()));
    g.seconds(0.2);
    ASSERT_TRUE(complete(g.pdf()));
    EXPECT_FALSE(g.session->ended());
    EXPECT_EQ(pagesOfText(g.pdf()), std::vector<std::vector<std::string>>({{"FORM FEED"}}));
}

// Bytes within the two seconds belong to the same job; after them they
// begin the next, in the next numbered file.
TEST_F(printer, bytesAfterAFormFeedJoinTheJobOnlyWithinTwoSeconds) {
    {
        GuestPrinting g("PAGE ONE\r\n\f", "PAGE TWO\r\n", false);
        g.seconds(1.5);
        g.key();
        ASSERT_TRUE(g.session->ended());
        EXPECT_EQ(pagesOfText(g.pdf()), std::vector<std::vector<std::string>>({{"PAGE ONE"}, {"PAGE TWO"}}));
        EXPECT_NE(access(g.pdf(2).c_str(), F_OK), 0);
    }
    {
        GuestPrinting g("PAGE ONE\r\n\f", "PAGE TWO\r\n", false);
        g.seconds(2.5);
        g.key();
        EXPECT_EQ(pagesOfText(g.pdf()), std::vector<std::vector<std::string>>({{"PAGE ONE"}}));
        EXPECT_EQ(pagesOfText(g.pdf(2)), std::vector<std::vector<std::string>>({{"PAGE TWO"}}));
    }
}

TEST_F(printer, aJobEndsWithTheSession) {
    std::string pdf;
    TempDir keep;
    {
        GuestPrinting g("UNTIL THE SESSION ENDS\r\n", "", false);
        pdf = g.pdf();
        EXPECT_FALSE(complete(pdf));
        g.session.reset();
        ASSERT_TRUE(complete(pdf));
        std::filesystem::copy_file(pdf, keep.file("out.pdf"));
    }
    EXPECT_EQ(pagesOfText(keep.file("out.pdf")), std::vector<std::vector<std::string>>({{"UNTIL THE SESSION ENDS"}}));
}

// Control codes alone put nothing on paper: no document is made.
TEST_F(printer, aJobWithNothingPrintedMakesNoDocument) {
    GuestPrinting g("\x1B@\x1B" "E\x0F", "", false);
    g.key();
    ASSERT_TRUE(g.session->ended());
    EXPECT_TRUE(std::filesystem::is_empty(g.host.path()));
}

// In a folder each job gets a new file named by the time it began,
// numbered when the name is taken; a file already there stays as it was.
// The name appears only when the document is whole.
TEST_F(printer, pdfFilesInAFolderAreNamedByDateAndTime) {
    GuestPrinting g("FIRST\r\n\f", "SECOND\r\n", false, true);
    const std::string first = g.host.file("zbmenu-1994-06-01-120000.pdf");
    EXPECT_FALSE(std::filesystem::exists(first));
    // DOS time counts whole ticks, so 6 s on reads 12:00:05.99.
    g.seconds(6);
    ASSERT_TRUE(complete(first));
    writeHostFile(g.host.file("zbmenu-1994-06-01-120005.pdf"), std::string("someone else's"));
    g.key();
    const std::string second = g.host.file("zbmenu-1994-06-01-120005-2.pdf");
    ASSERT_TRUE(complete(second));
    EXPECT_EQ(pagesOfText(first), std::vector<std::vector<std::string>>({{"FIRST"}}));
    EXPECT_EQ(pagesOfText(second), std::vector<std::vector<std::string>>({{"SECOND"}}));
    EXPECT_EQ(readHostFile(g.host.file("zbmenu-1994-06-01-120005.pdf")),
              std::vector<uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e', '\'', 's'}));
}

// ---- the status byte

namespace {

struct BareMachine {
    std::unique_ptr<Machine> m;
    explicit BareMachine(PrinterBackend backend, const std::string& path) {
        MachineSettings s;
        s.printer = backend;
        s.printerPath = path;
        m = std::make_unique<Machine>(s);
        setActiveMachine(m.get());
        fitPrinter(*m);
    }
    ~BareMachine() {
        setActiveMachine(nullptr);
        m.reset();
    }
};

}  // namespace

TEST(printerStatus, bitsOfEachPrinter) {
    TempDir dir;
    constexpr uint8_t READY = statusBit::notBusy | statusBit::selected;
    struct Case {
        const char* what;
        PrinterBackend backend;
        std::string path;
        uint8_t init, afterByte;
    } cases[] = {
        {"nothing connected", PrinterBackend::none, "", statusBit::timeOut | statusBit::ioError,
         statusBit::timeOut | statusBit::ioError},
        {"a raw file", PrinterBackend::raw, dir.file("LPT1.PRN"), READY, READY},
        {"a PDF file", PrinterBackend::pdf, dir.file("out.pdf"), READY, READY},
        {"a PDF folder", PrinterBackend::pdf, dir.path(), READY, READY},
        {"a PDF in a missing folder", PrinterBackend::pdf, dir.file("no/out.pdf"),
         statusBit::selected | statusBit::ioError, statusBit::selected | statusBit::ioError},
        {"a full disk", PrinterBackend::raw, "/dev/full", READY, statusBit::outOfPaper | statusBit::ioError},
    };
    for (const Case& c : cases) {
        if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
        BareMachine b(c.backend, c.path);
        EXPECT_EQ(printerInitialise(0), c.init) << c.what;
        EXPECT_EQ(printerPrintChar(0, 'X'), c.afterByte) << c.what;
        EXPECT_EQ(printerStatus(0), c.afterByte) << c.what;   // an error stays until the next initialisation
        CpuRegisters r;
        r.ax = 0x0200;
        r.dx = 0;
        printerInterrupt(r);
        EXPECT_EQ(r.ah(), c.afterByte) << c.what;
        // Only the first printer is there.
        EXPECT_EQ(printerInitialise(1), statusBit::timeOut | statusBit::ioError) << c.what;
        EXPECT_EQ(printerPrintChar(2, 'X'), statusBit::timeOut | statusBit::ioError) << c.what;
    }
}

// ---- what jobs leave and keep

// The printer's own files of a process gone go when a job writes beside
// them; another process's, and every other file, stay.
TEST_F(printer, aJobTakesAwayWhatKilledJobsLeftBesideIt) {
    long pidMax = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    const std::string stale = ".zbmenu-print." + std::to_string(pidMax + 1) + ".0.new";
    const std::string live = ".zbmenu-print.1.0.new";   // init's, which runs as long as the machine
    const std::string someoneElses = ".out.pdf." + std::to_string(pidMax + 1) + ".0.new";
    TempDir keep;
    std::vector<std::string> names;
    {
        GuestPrinting g("", "A LINE\r\n", false);
        for (const std::string& n : {stale, live, someoneElses}) writeHostFile(g.host.file(n), std::string("left"));
        g.key();
        ASSERT_TRUE(complete(g.pdf()));
        for (const auto& e : std::filesystem::directory_iterator(g.host.path())) names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {live, someoneElses, "out.pdf"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

namespace {

// The bytes the process's allocations hold, freed ones not counted: what
// a job keeps, whatever the allocator does with what it gave back (the
// address sanitizer holds freed blocks back for a while).
std::size_t heapInUse() {
#if ZB_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Lines of 80 characters, every printable character of the PC set, in
// bold now and then, and a form feed after each 60 lines, repeated to fill
// a job of the given size.
void printLines(std::size_t bytes) {
    std::size_t sent = 0;
    for (int line = 0; sent < bytes; ++line) {
        if (line % 7 == 0) sent += printerPrintChar(0, 0x1B), printerPrintChar(0, line % 14 ? 'E' : 'F');
        for (int c = 0; c < 80; ++c) printerPrintChar(0, uint8_t(0x20 + (line * 80 + c) % 224));
        printerPrintChar(0, '\r');
        printerPrintChar(0, '\n');
        if (line % 60 == 59) printerPrintChar(0, '\f');
        sent += 82 + (line % 7 == 0) + (line % 60 == 59);
    }
}

}  // namespace

// A job holds the same memory at its hundredth megabyte as at its first:
// pages go to the file as they end, raw bytes through a fixed buffer, and
// the record of bytes taken keeps only the latest. A megabyte of memory
// for each megabyte printed would pass the bound many times over.
TEST(printerMemory, staysFlatHoweverLongTheJob) {
    struct Case {
        const char* what;
        PrinterBackend backend;
        const char* file;
        std::size_t warmUp, job, bound;
    } cases[] = {
        {"raw", PrinterBackend::raw, "LPT1.PRN", 1 << 20, 24 << 20, 4 << 20},
        {"pdf", PrinterBackend::pdf, "out.pdf", 1 << 20, 6 << 20, 2 << 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        BareMachine b(c.backend, dir.file(c.file));
        printerInitialise(0);
        // The font, the buffers and the first pages are made first.
        printLines(c.warmUp);
        std::size_t before = heapInUse();
        printLines(c.job);
        std::size_t after = heapInUse();
        EXPECT_LT(after, before + c.bound) << c.what << ": " << (after - before) / 1024 << " KiB more after "
                                           << c.job / (1 << 20) << " MiB printed";
        EXPECT_EQ(printerStatus(0), statusBit::notBusy | statusBit::selected) << c.what;
    }
}
