// F10 in the data editor: the prompt and its cancel and start answers by
// key and by area, the listing's bytes as the printer receives them for
// blank, filled and odd data, and the printer-error box for a printer that
// is not there, cannot be written, runs out of paper or fails in the
// middle of the listing; a PDF that the disk or the file-size limit cannot
// hold whole, and a raw file whose disk fills, with the file that was
// there kept.
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/data_editor/editor_run.h"
#include "tests/pdf_reading.h"

using namespace editor_test;

namespace {


constexpr const char* PROMPT_LINE_1 = "Print Data File. Prepare printer...";
constexpr const char* PROMPT_LINE_2 = "  <ESC = Cancel>   <ENTER = OK>";
constexpr const char* ERROR_LINE_1 = "!     Error Writing to Printer!";
constexpr const char* ERROR_LINE_2 = "      Press any key to continue";
constexpr int kScreenRowBytes = 160;

constexpr char BANNER[] = "     Z.B. MENU V1.4  Copyright (C) The Z.B. Menu Project";
constexpr int kListingLines = 2 + 30 + 2 + 30 + 3 + 30 + 2 + 30;   // CR LF pairs before the form feed

// The listing as the data model lays it out, built here field by field.
std::string expectedListing(const MenuData& d) {
    std::string s = std::string(BANNER) + "\r\n\r\n";
    s += "\x1B\x0F\x1B"
         "2";
    MenuData copy = d;
    for (int p = 1; p <= kPages; ++p) {
        for (int row = 0; row < 5; ++row) {
            for (int field = 0; field < 5; ++field) {
                for (int i = 1; i <= 5; ++i) {
                    const MenuEntry& e = entryOf(copy, p, row * 5 + i);
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&e) + field * kFieldBytes;
                    s += std::string(6, ' ');
                    s.append(reinterpret_cast<const char*>(bytes), kFieldBytes);
                }
                s += "\r\n";
            }
            s += "\r\n";
        }
        if (p == 1 || p == 3) s += std::string(132, '\xFA') + "\r\n\r\n";
        if (p == 2) s += "\r\n\r\n\r\n";
    }
    s += "\x0C\x1BP\x1B"
         "0";
    return s;
}

std::string asString(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Every field of every entry holds a different text, high bytes included.
MenuData filledMenu() {
    MenuData d = namedMenu();
    for (int k = 0; k < kEntries; ++k) {
        MenuEntry& e = d.entries[k];
        char text[24];
        std::snprintf(text, sizeof text, "ICON%03d", k);
        setField(e.Icon, text);
        setField(e.Drive, k % 2 ? "D:" : "C:");
        std::snprintf(text, sizeof text, "\\DIR%03d\\\x82T\xC9", k);   // é and ╔ in the path
        setField(e.Path, text);
    }
    return d;
}

MachineSettings printingMachine(const TempDir& dir, PrinterBackend backend, const std::string& path) {
    MachineSettings s = headlessSettings(dir);
    s.printer = backend;
    s.printerPath = path;
    return s;
}

// The editor on a menu, its printer behind LPT1, and the screen as it was
// before F10.
struct Printing {
    TempDir dir;     // drive C:
    TempDir host;    // where the printer's files go
    MenuData data;
    EditorRun run;
    std::vector<uint8_t> before;

    Printing(const MenuData& d, PrinterBackend backend, const std::string& name = "LPT1.PRN")
        : data(d), run((writeMenu(dir, d), printingMachine(dir, backend, name.empty() ? "" : hostPath(name)))) {
        writeHostFile(host.file("A_FILE"), std::string("not a folder"));
        before = run.user.screenMemory();
    }
    std::string hostPath(const std::string& name) const { return name[0] == '/' ? name : host.file(name); }
    std::string printerFile() { return run.m().settings.printerPath; }
    std::string sent() { return asString(run.m().printer.sent); }
    void openPrompt() { run.user.key("F10"); }
    void print() {
        openPrompt();
        run.user.key("Enter");
    }
    // The screen below the clock's row as it was before F10.
    bool editorScreenBack() {
        std::vector<uint8_t> now = run.user.screenMemory();
        return std::equal(now.begin() + kScreenRowBytes, now.end(), before.begin() + kScreenRowBytes);
    }
    bool promptShown() {
        return run.user.cells(10, 23, int(std::strlen(PROMPT_LINE_1))) == PROMPT_LINE_1 &&
               run.user.cells(11, 23, int(std::strlen(PROMPT_LINE_2))) == PROMPT_LINE_2;
    }
    bool errorShown() {
        return run.user.cells(10, 21, int(std::strlen(ERROR_LINE_1))) == ERROR_LINE_1 &&
               run.user.cells(11, 21, int(std::strlen(ERROR_LINE_2))) == ERROR_LINE_2 && run.user.cellAttr(10, 21) == 0x2E;
    }
};

// An answer to the prompt: a key, or a left press on a cell.
struct Answer {
    const char* key;   // nullptr: a press
    int row, column;
};
Answer keyed(const char* k) { return {k, 0, 0}; }
Answer pressed(int row, int column) { return {nullptr, row, column}; }

void give(EditorRun& run, const Answer& a) {
    if (a.key) run.user.key(a.key);
    else run.user.click(kLeftButton, a.column, a.row);
}

// A disk of a few pages: a tmpfs of this size on a fresh folder, mounted in
// a mount namespace of the test's own so that nothing outside sees it, and
// gone with the process should the test die. Only root may mount one.
struct SmallDisk {
    TempDir dir;
    bool mounted = false;
    explicit SmallDisk(std::size_t bytes) {
        static const bool ownNamespace =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        std::string options = "size=" + std::to_string(bytes);
        mounted = ownNamespace && mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// The names in a folder.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A file of some bytes that are not a printout.
std::vector<uint8_t> someBytes(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + i / 251);
    return bytes;
}

// The file-size limit of the test's process, and SIGXFSZ ignored as
// zbmenu's main ignores it, while the object lives.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedSignal)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
    }
};

// While the error box waits, presses do not take it away; a key does.
void dismissError(Printing& p) {
    p.run.user.click(kLeftButton, 30, 10);
    EXPECT_TRUE(p.errorShown());
    p.run.user.key("Space");
}

}  // namespace

TEST(printing, listingIsTheDataModelByteForByte) {
    struct Case {
        const char* what;
        MenuData data;
    } cases[] = {
        {"all blank", blankMenu()},
        {"titles and names", namedMenu()},
        {"every field filled, high bytes too", filledMenu()},
    };
    for (const Case& c : cases) {
        Printing p(c.data, PrinterBackend::raw);
        p.print();
        std::string expected = expectedListing(c.data);
        EXPECT_EQ(p.sent(), expected) << c.what;
        EXPECT_EQ(asString(readHostFile(p.printerFile())), expected) << c.what;
        EXPECT_TRUE(p.run.m().printer.initialised) << c.what;
        // The editor is as it was, the cursor back on its field.
        EXPECT_TRUE(p.editorScreenBack()) << c.what;
        EXPECT_EQ(p.run.user.cursorRow(), 1) << c.what;
        EXPECT_EQ(p.run.user.cursorColumn(), kFieldColumn) << c.what;
        EXPECT_TRUE(p.run.inEditor()) << c.what;
    }
}

TEST(printing, blankListingHasItsLinesSeparatorsAndFormFeed) {
    Printing p(blankMenu(), PrinterBackend::raw);
    p.print();
    std::string s = p.sent();
    const std::string head = std::string(BANNER) + "\r\n\r\n\x1B\x0F\x1B" "2";
    ASSERT_EQ(s.substr(0, head.size()), head);
    const std::string tail = "\x0C\x1BP\x1B" "0";
    ASSERT_EQ(s.substr(s.size() - tail.size()), tail);
    std::string body = s.substr(head.size(), s.size() - head.size() - tail.size());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t end = body.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF at byte " << at;
        lines.push_back(body.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(int(lines.size()) + 2, kListingLines);
    // Pages start at these lines of the body; each is five rows of five
    // field lines and an empty line.
    const int pageStart[kPages] = {0, 32, 65, 97};
    for (int page = 0; page < kPages; ++page)
        for (int row = 0; row < 5; ++row)
            for (int line = 0; line < 6; ++line) {
                const std::string& l = lines[pageStart[page] + row * 6 + line];
                EXPECT_EQ(l, line < 5 ? std::string(130, ' ') : "") << "page " << page + 1 << " row " << row;
            }
    const std::string separator(132, '\xFA');
    EXPECT_EQ(lines[30], separator);
    EXPECT_EQ(lines[31], "");
    EXPECT_EQ(lines[62], "");   // after page 2: three empty lines, no separator
    EXPECT_EQ(lines[63], "");
    EXPECT_EQ(lines[64], "");
    EXPECT_EQ(lines[95], separator);
    EXPECT_EQ(lines[96], "");
    EXPECT_EQ(lines.back(), "");   // page 4 ends with its last row's empty line, then the form feed
}

TEST(printing, promptCancelsByEscOrItsAreaAndSendsNothing) {
    struct Case {
        const char* what;
        std::vector<Answer> answers;
    } cases[] = {
        {"Esc", {keyed("Esc")}},
        {"cancel area, first cell", {pressed(11, 25)}},
        {"cancel area, last cell", {pressed(11, 38)}},
        // Keys and presses that are no answer are dropped; the Esc after them cancels.
        {"other keys, then Esc", {keyed("x"), keyed("F1"), keyed("Space"), keyed("F10"), keyed("Esc")}},
        {"presses beside the areas, then the cancel area",
         {pressed(11, 24), pressed(11, 39), pressed(11, 41), pressed(11, 54), pressed(10, 30), pressed(3, 3),
          pressed(11, 30)}},
    };
    for (const Case& c : cases) {
        Printing p(namedMenu(), PrinterBackend::raw);
        uint32_t bells = p.run.session.bellCount();
        p.openPrompt();
        ASSERT_TRUE(p.promptShown()) << c.what;
        EXPECT_EQ(p.run.user.cursorRow(), 25) << c.what;   // hidden while the box is up
        EXPECT_EQ(p.run.session.bellCount(), bells) << c.what;   // the prompt does not ring
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            if (i + 1 < c.answers.size()) {
                give(p.run, c.answers[i]);
                EXPECT_TRUE(p.promptShown()) << c.what << ", answer " << i;
            } else {
                give(p.run, c.answers[i]);
            }
        }
        EXPECT_FALSE(p.promptShown()) << c.what;
        EXPECT_TRUE(p.editorScreenBack()) << c.what;
        EXPECT_EQ(p.run.user.cursorRow(), 1) << c.what;
        EXPECT_EQ(p.sent(), "") << c.what;
        EXPECT_FALSE(p.run.m().printer.initialised) << c.what;
        EXPECT_NE(access(p.printerFile().c_str(), F_OK), 0) << c.what;
        EXPECT_TRUE(p.run.inEditor()) << c.what;
    }
}

TEST(printing, promptStartsByEnterOrItsArea) {
    struct Case {
        const char* what;
        Answer answer;
    } cases[] = {
        {"Enter", keyed("Enter")},
        {"Ctrl+M", keyed("Ctrl+M")},
        {"start area, first cell", pressed(11, 42)},
        {"start area, last cell", pressed(11, 53)},
    };
    for (const Case& c : cases) {
        Printing p(namedMenu(), PrinterBackend::raw);
        p.openPrompt();
        give(p.run, c.answer);
        EXPECT_EQ(p.sent(), expectedListing(p.data)) << c.what;
        EXPECT_TRUE(p.editorScreenBack()) << c.what;
    }
}

TEST(printing, typingOnTheVisibleEntriesIsPrinted) {
    Printing p(namedMenu(), PrinterBackend::raw);
    p.run.user.key("End");
    p.run.user.type("Q");
    p.run.user.key("Down");
    p.run.user.key("Home");
    p.run.user.type("Z");   // typed over the first character of entry 1's Icon, not stored by a move yet
    p.print();
    MenuData expected = p.data;
    entryOf(expected, 1, 1).Title[19] = 'Q';
    entryOf(expected, 1, 1).Icon[0] = 'Z';
    EXPECT_EQ(p.sent(), expectedListing(expected));
    EXPECT_TRUE(sameEntry(entryOf(p.run.data(), 1, 1), entryOf(expected, 1, 1)));
}

// The printer is sent every byte of a field as it is stored.
TEST(printing, controlBytesInFieldsAreSentAsTheyAre) {
    MenuData d = namedMenu();
    const std::string odd("\x1B" "E\x0C\x00\r\n\x0F\x12\x7F\xFF" "END", 13);
    std::copy(odd.begin(), odd.end(), entryOf(d, 1, 2).Title.begin());
    std::copy(odd.rbegin(), odd.rend(), entryOf(d, 4, 25).Name.begin());
    Printing p(d, PrinterBackend::raw);
    p.print();
    std::string s = p.sent();
    EXPECT_EQ(s, expectedListing(d));
    EXPECT_NE(s.find(odd), std::string::npos);
}

TEST(printing, aPrinterThatCannotPrintIsReportedBeforeAnyByte) {
    struct Case {
        const char* what;
        PrinterBackend backend;
        std::string path;
    } cases[] = {
        {"no printer", PrinterBackend::none, ""},
        {"a PDF in a folder that is not there", PrinterBackend::pdf, "missing/LISTING.PDF"},
        {"a PDF in a folder that is a file", PrinterBackend::pdf, "A_FILE/LISTING.PDF"},
        {"a raw file in a folder that is not there", PrinterBackend::raw, "missing/LPT1.PRN"},
        {"a raw file that is a folder", PrinterBackend::raw, "."},
    };
    for (const Case& c : cases) {
        Printing p(namedMenu(), c.backend, c.path);
        std::vector<uint8_t> file = readHostFile(p.dir.file("ZBMENU.DAT"));
        uint32_t bells = p.run.session.bellCount();
        p.print();
        ASSERT_TRUE(p.errorShown()) << c.what;
        EXPECT_EQ(p.run.session.bellCount(), bells + 1) << c.what;
        EXPECT_EQ(p.sent(), "") << c.what;
        dismissError(p);
        EXPECT_FALSE(p.errorShown()) << c.what;
        EXPECT_TRUE(p.editorScreenBack()) << c.what;
        EXPECT_EQ(p.run.user.cursorRow(), 1) << c.what;
        EXPECT_TRUE(p.run.inEditor()) << c.what;
        // The menu data is never touched, in memory or on disk.
        EXPECT_EQ(bytesOf(p.run.data()), bytesOf(p.data)) << c.what;
        EXPECT_EQ(readHostFile(p.dir.file("ZBMENU.DAT")), file) << c.what;
    }
}

// Once the folder is there the printer takes the next listing: the error
// lasted until the printer was initialised again.
TEST(printing, theNextListingPrintsOnceTheCauseIsGone) {
    Printing p(namedMenu(), PrinterBackend::raw, "later/LPT1.PRN");
    p.print();
    ASSERT_TRUE(p.errorShown());
    p.run.user.key("Space");
    ASSERT_EQ(mkdir(p.host.file("later").c_str(), 0755), 0);
    p.print();
    EXPECT_FALSE(p.errorShown());
    EXPECT_EQ(asString(readHostFile(p.printerFile())), expectedListing(p.data));
}

// A full disk is the raw file's paper running out: the first byte is refused.
TEST(printing, aFullDiskStopsTheListingAtItsFirstByte) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    Printing p(namedMenu(), PrinterBackend::raw, "/dev/full");
    p.print();
    ASSERT_TRUE(p.errorShown());
    EXPECT_EQ(p.sent(), "");
    dismissError(p);
    EXPECT_TRUE(p.editorScreenBack());
}

// The file may grow to a limit the system sets; the byte past it fails
// with an I/O error, and the listing stops there without a form feed.
TEST(printing, anIoErrorInTheMiddleStopsTheListingThere) {
    constexpr rlim_t LIMIT = 5000;
    Printing p(namedMenu(), PrinterBackend::raw);
    uint32_t bells = p.run.session.bellCount();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    p.print();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    ASSERT_TRUE(p.errorShown());
    EXPECT_EQ(p.run.session.bellCount(), bells + 1);
    std::string whole = expectedListing(p.data);
    EXPECT_EQ(p.sent(), whole.substr(0, LIMIT));
    EXPECT_EQ(asString(readHostFile(p.printerFile())), whole.substr(0, LIMIT));
    // The box waits for a key and nothing more is sent meanwhile.
    p.run.user.waitSeconds(5);
    EXPECT_TRUE(p.errorShown());
    EXPECT_EQ(p.sent().size(), LIMIT);
    p.run.user.key("Enter");
    EXPECT_TRUE(p.editorScreenBack());
    EXPECT_TRUE(p.run.inEditor());
}

namespace {

// The size of the listing of this menu as a PDF, printed where nothing
// stops it.
std::size_t pdfListingBytes(const MenuData& d) {
    Printing p(d, PrinterBackend::pdf, "SIZE.PDF");
    p.print();
    p.run.user.waitSeconds(3);
    return readHostFile(p.printerFile()).size();
}

}  // namespace

// The document is held on the disk as the listing is printed, so a disk
// that cannot take it whole shows the box while the editor still prints,
// not after; the file of that name is never touched, nothing is left
// beside it, and once the cause is gone the next listing replaces it.
TEST(printing, aPdfTheDiskCannotHoldShowsTheErrorAndKeepsTheOldFile) {
    const MenuData menu = filledMenu();
    const std::size_t whole = pdfListingBytes(menu);
    ASSERT_GT(whole, 8000u);
    const std::vector<uint8_t> old = someBytes(whole, 0x41);
    struct Case {
        const char* what;
        bool fullDisk;   // else a file-size limit of half the document
    } cases[] = {{"a full disk", true}, {"a file-size limit", false}};
    for (const Case& c : cases) {
        // The disk holds the old file and a filler, with room for half the
        // new document beside them; without the filler, for all of it.
        const std::size_t diskBytes = 4 * whole + 256 * 1024;
        SmallDisk disk(diskBytes);
        if (c.fullDisk && !disk.mounted) {
            std::printf("skipped %s: no tmpfs can be mounted here\n", c.what);
            continue;
        }
        TempDir limitFolder;
        const std::string folder = c.fullDisk ? disk.dir.path() : limitFolder.path();
        const std::string target = folder + "/LISTING.PDF";
        writeHostFile(target, old);
        if (c.fullDisk) writeHostFile(disk.file("FILLER"), std::vector<uint8_t>(diskBytes - 2 * whole - whole / 2));

        Printing p(menu, PrinterBackend::pdf, target);
        {
            std::optional<FileSizeLimit> limit;
            if (!c.fullDisk) limit.emplace(whole / 2);
            p.print();
            ASSERT_TRUE(p.errorShown()) << c.what;
        }
        EXPECT_LT(p.sent().size(), expectedListing(menu).size()) << c.what;   // the listing stopped there
        p.run.user.key("Space");
        p.run.user.waitSeconds(3);
        EXPECT_EQ(readHostFile(target), old) << c.what;
        std::vector<std::string> expectedNames = {"LISTING.PDF"};
        if (c.fullDisk) expectedNames.push_back("FILLER");
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(namesIn(folder), expectedNames) << c.what;

        if (c.fullDisk) std::filesystem::remove(disk.file("FILLER"));
        p.print();
        EXPECT_FALSE(p.errorShown()) << c.what;
        p.run.user.waitSeconds(3);
        EXPECT_EQ(readHostFile(target).size(), whole) << c.what;
        if (pdf_test::havePopplerTools()) {
            EXPECT_EQ(pdf_test::pageCount(target), 2) << c.what;
        }
        if (c.fullDisk) {
            EXPECT_EQ(namesIn(folder), std::vector<std::string>({"LISTING.PDF"})) << c.what;
        }
    }
}

// Raw bytes go out in buffers, each one's room held first: on a disk too
// full to hold one the bytes are written one by one, so the listing stops
// at the byte that did not fit, as it would on paper, the bytes before it
// after the old ones.
TEST(printing, aRawFileWhoseDiskFillsStopsTheListingWhereItFilled) {
    constexpr std::size_t DISK = 64 * 1024;
    SmallDisk disk(DISK);
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::vector<uint8_t> old = someBytes(DISK - 8 * 1024, 0x30);
    writeHostFile(disk.file("LPT1.PRN"), old);
    Printing p(filledMenu(), PrinterBackend::raw, disk.file("LPT1.PRN"));
    p.print();
    ASSERT_TRUE(p.errorShown());
    std::string sent = p.sent();
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LT(sent.size(), expectedListing(p.data).size());
    EXPECT_EQ(sent, expectedListing(p.data).substr(0, sent.size()));
    std::vector<uint8_t> expected = old;
    expected.insert(expected.end(), sent.begin(), sent.end());
    EXPECT_EQ(readHostFile(disk.file("LPT1.PRN")), expected);
    p.run.user.key("Space");
    EXPECT_TRUE(p.editorScreenBack());
}
