// The menu through headless sessions: start-up refusals, pages and their
// pointers, page turning, the dimmer, quitting, and the data and icon files
// as the menu reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/page_pointers.h"
#include "assets/program_palette.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "platform/pc_firmware.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

using menu_test::MenuRun;
using menu_test::writeMenu;

void writeIcon(const TempDir& dir, const std::string& name, uint8_t colour, std::size_t size = kIconBytes) {
    writeHostFile(dir.file(name), std::vector<uint8_t>(size, colour));
}

std::array<uint8_t, 768> dimmed() {
    std::array<uint8_t, 768> d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = PROGRAM_PALETTE[i] / 4;
    return d;
}

}  // namespace

// ---------------------------------------------------------------- start-up

TEST(menuStartup, unsuitableMachinesAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        void (*set)(MachineSettings&);
        const char* message;   // nullptr: accepted
    } cases[] = {
        {"DOS 3.20", [](MachineSettings& s) { s.dosMajor = 3, s.dosMinor = 20; },
         "\r\nSorry, you require DOS Version 3.3 or greater.\r\n"},
        {"DOS 3.30", [](MachineSettings& s) { s.dosMajor = 3, s.dosMinor = 30; }, nullptr},
        {"DOS 4.00", [](MachineSettings& s) { s.dosMajor = 4, s.dosMinor = 0; }, nullptr},
        {"447 KB", [](MachineSettings& s) { s.memoryKb = 447; }, "\r\nSorry, you need at least 448k of RAM.\r\n"},
        {"448 KB", [](MachineSettings& s) { s.memoryKb = 448; }, nullptr},
        {"EGA", [](MachineSettings& s) { s.video = VideoAdapter::ega; }, "\r\nSorry, you require a VGA display adapter.\r\n"},
        {"CGA", [](MachineSettings& s) { s.video = VideoAdapter::cga; }, "\r\nSorry, you require a VGA display adapter.\r\n"},
        {"VGA mono", [](MachineSettings& s) { s.video = VideoAdapter::vgaMono; }, nullptr},
        {"no driver", [](MachineSettings& s) { s.mouse = MouseFitting::noDriver; },
         "\r\nSorry, you require a Mouse, no Mouse Driver Found.\r\n"},
        {"bare IRET", [](MachineSettings& s) { s.mouse = MouseFitting::iret; },
         "\r\nSorry, you require a Mouse, no Mouse Driver Found.\r\n"},
        {"no mouse", [](MachineSettings& s) { s.mouse = MouseFitting::absent; },
         "\r\nSorry, you require a Mouse, Mouse not Found.\r\n"},
        // Room for three page pictures but not for four.
        {"three buffers", [](MachineSettings& s) { s.residentKb = 300; },
         "\r\nNot enough Free RAM, Memory Allocation Error!\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeMenu(dir, menu_test::blankMenu());
        MachineSettings s = headlessSettings(dir);
        c.set(s);
        MenuRun run(s);
        if (c.message) {
            ASSERT_TRUE(run.session.ended()) << c.what;
            EXPECT_EQ(run.session.exitCode(), 1) << c.what;
            EXPECT_EQ(run.session.consoleOutput(), c.message) << c.what;
            EXPECT_EQ(run.m().video.mode, 0x03) << c.what;   // the text screen is left as it was
        } else {
            EXPECT_FALSE(run.session.ended()) << c.what << ": " << run.session.consoleOutput();
            EXPECT_EQ(run.m().video.mode, 0x13) << c.what;
        }
    }
}

TEST(menuStartup, staleRunnerIsDeletedAndHandlersInstalled) {
    TempDir dir;
    writeMenu(dir, menu_test::blankMenu());
    writeHostFile(dir.file("RES.COM"), std::string("old runner"));
    MenuRun run(headlessSettings(dir));
    EXPECT_FALSE(run.session.ended());
    EXPECT_TRUE(readHostFile(dir.file("RES.COM")).empty());
    EXPECT_GE(stubSlot(run.m().vector(0x23)), int(kServiceSlots));
    EXPECT_GE(stubSlot(run.m().vector(0x24)), int(kServiceSlots));
}

// ---------------------------------------------------------------- pages

TEST(menuPages, missingDataFileGivesOneBellAndDefaultIcons) {
    TempDir dir;
    MenuRun run(headlessSettings(dir));
    EXPECT_EQ(run.session.bellCount(), 1u);
    for (int cell = 0; cell < kCells; ++cell) EXPECT_TRUE(run.cellShows(cell, DEFAULT_ICON)) << cell;
    EXPECT_EQ(run.m().mouse.shape, PAGE_POINTERS[0]);
    EXPECT_EQ(run.m().mouse.hotX, 1);
    EXPECT_EQ(run.m().mouse.hotY, 0);
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
}

TEST(menuPages, iconsFillTheirCellsAndMissingOnesRingOnce) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 1, 1).Icon, "RED");           // a full-red icon in the first cell
    setField(entryOf(d, 1, 25).Icon, "CORNER.PCX");   // another extension still names CORNER.ICN
    setField(entryOf(d, 1, 13).Icon, "GONE");         // missing: a bell and the default icon
    setField(entryOf(d, 2, 7).Icon, "GONE");          // named twice: a bell each time
    setField(entryOf(d, 2, 8).Icon, " LEADING");      // names ".ICN": fails with a bell
    setField(entryOf(d, 3, 1).Icon, "TWO WORDS");     // the first word names the file
    writeMenu(dir, d);
    writeIcon(dir, "RED.ICN", 40);
    writeIcon(dir, "corner.icn", 120);
    writeIcon(dir, "TWO.ICN", 64);
    MenuRun run(headlessSettings(dir));
    EXPECT_EQ(run.session.bellCount(), 3u);

    IconImage red;
    red.fill(40);
    EXPECT_TRUE(run.cellShows(0, red));
    IconImage cyan;
    cyan.fill(120);
    EXPECT_TRUE(run.cellShows(24, cyan));
    EXPECT_EQ(run.user.pixel(256, 160), 120);
    EXPECT_EQ(run.user.pixel(319, 199), 120);
    EXPECT_TRUE(run.cellShows(12, DEFAULT_ICON));
    EXPECT_EQ(PROGRAM_PALETTE[40 * 3], 63);   // 40 is the full red of the palette

    run.user.click(kRightButton, 100, 100);
    EXPECT_TRUE(run.cellShows(6, DEFAULT_ICON));
    EXPECT_TRUE(run.cellShows(7, DEFAULT_ICON));
    run.user.click(kRightButton, 100, 100);
    IconImage yellow;
    yellow.fill(64);
    EXPECT_TRUE(run.cellShows(0, yellow));
}

TEST(menuPages, shortIconFileShowsWhatTheLoadAreaHeldBefore) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 1, 1).Icon, "FULL");
    setField(entryOf(d, 1, 2).Icon, "HALF");
    writeMenu(dir, d);
    writeIcon(dir, "FULL.ICN", 40);
    writeIcon(dir, "HALF.ICN", 104, kIconBytes / 2);
    MenuRun run(headlessSettings(dir));
    EXPECT_EQ(run.user.pixel(64, 0), 104);     // first half from the short file
    EXPECT_EQ(run.user.pixel(64, 39), 40);     // the rest from the icon read before it
    EXPECT_EQ(run.session.bellCount(), 0u);
}

TEST(menuPages, rightClicksTurnThePagesAndTheirPointers) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 2, 1).Icon, "P2");
    setField(entryOf(d, 3, 1).Icon, "P3");
    setField(entryOf(d, 4, 1).Icon, "P4");
    writeMenu(dir, d);
    writeIcon(dir, "P2.ICN", 2);
    writeIcon(dir, "P3.ICN", 3);
    writeIcon(dir, "P4.ICN", 4);
    MenuRun run(headlessSettings(dir));
    const uint8_t expected[] = {2, 3, 4, 25};
    for (int turn = 0; turn < 4; ++turn) {
        run.user.click(kRightButton, 200, 150);
        int page = turn + 2 > 4 ? 1 : turn + 2;
        EXPECT_EQ(run.user.pixel(10, 10), expected[turn]) << "page " << page;
        EXPECT_EQ(run.m().mouse.shape, PAGE_POINTERS[page - 1]) << "page " << page;
    }
    EXPECT_FALSE(run.session.ended());
}

TEST(menuPages, pagePointersHoldTheirDigitAndTheCommonArrow) {
    // Row 0 of page 1: the tip at column 1, the digit's top at column 13.
    EXPECT_EQ(PAGE_POINTERS[0][0], 0x9FFB);
    EXPECT_EQ(PAGE_POINTERS[0][16], 0x0004);
    EXPECT_EQ(PAGE_POINTERS[3][16 + 4], 0x3C02);
    for (const PointerShape& p : PAGE_POINTERS) {
        EXPECT_EQ(p[6], 0x807F);
        EXPECT_EQ(p[15], 0xFE3F);
        EXPECT_EQ(p[16 + 8], 0x3FC0);
        EXPECT_EQ(p[16 + 15], 0x0000);
        // Column 0 is transparent throughout: screen mask 1, pointer mask 0.
        for (int row = 0; row < 16; ++row) {
            EXPECT_TRUE(p[row] & 0x8000);
            EXPECT_FALSE(p[16 + row] & 0x8000);
        }
    }
}

TEST(menuPages, cellAtCoversTheScreenWithoutGaps) {
    struct Case {
        int x, y, cell, left, top;
    } cases[] = {
        {0, 0, 0, 0, 0},     {63, 39, 0, 0, 0},     {64, 40, 6, 64, 40},  {319, 199, 24, 256, 160},
        {128, 80, 12, 128, 80}, {319, 0, 4, 256, 0}, {0, 199, 20, 0, 160}, {255, 159, 18, 192, 120},
    };
    for (const Case& c : cases) {
        Cell got = cellAt(c.x, c.y);
        EXPECT_EQ(got.index, c.cell) << c.x << "," << c.y;
        EXPECT_EQ(got.rect.left, c.left);
        EXPECT_EQ(got.rect.top, c.top);
        EXPECT_EQ(got.rect.right, c.left + 63);
        EXPECT_EQ(got.rect.bottom, c.top + 39);
    }
}

// ---------------------------------------------------------------- keys, dimmer, quit

TEST(menuLoop, escapeQuitsWithTheTextModeAndItsColoursBack) {
    TempDir dir;
    writeMenu(dir, menu_test::blankMenu());
    MenuRun run(headlessSettings(dir));
    MachineSettings textOnly = headlessSettings(dir);
    Machine fresh(textOnly);   // the colours of the text mode before the menu started
    run.user.key("Esc");
    ASSERT_TRUE(run.session.ended());
    EXPECT_EQ(run.session.exitCode(), 0);
    EXPECT_EQ(run.m().video.mode, 0x03);
    EXPECT_EQ(run.m().video.dac, fresh.video.dac);
}

TEST(menuLoop, functionKeysWithModifiersAndOtherKeysAreIgnored) {
    TempDir dir;
    MenuRun run(headlessSettings(dir));
    for (const char* key : {"Shift+F1", "Ctrl+F1", "Alt+F1", "Shift+F2", "Alt+F2", "a"}) run.user.key(key);
    EXPECT_FALSE(run.session.ended());
    EXPECT_EQ(run.session.bellCount(), 1u);   // the data file was read once only
}

TEST(menuLoop, f1OpensTheDataEditorAndF2ComesBackThroughEnterMenu) {
    TempDir dir;
    MenuRun run(headlessSettings(dir));
    run.user.click(kRightButton, 10, 10);   // to page 2
    // F2 opens the icon painter; leaving it with Escape and "y" goes back
    // through enterMenu, which reads the (missing) file again and shows
    // page 1.
    run.user.key("F2");
    EXPECT_EQ(run.session.bellCount(), 1u);
    EXPECT_NE(run.m().mouse.shape, PAGE_POINTERS[1]);
    run.user.key("Esc");
    run.user.key("y");
    EXPECT_EQ(run.session.bellCount(), 2u);
    EXPECT_EQ(run.m().mouse.shape, PAGE_POINTERS[0]);
    EXPECT_EQ(run.m().mouse.showCounter, 0);
    EXPECT_EQ(run.m().video.mode, 0x13);
    run.user.key("F1");
    EXPECT_EQ(run.m().video.mode, 0x03);   // the data editor's text screen
    EXPECT_FALSE(run.session.ended());
}

TEST(menuDimmer, darkensAfterTheMinuteAndTheWakingClickIsUsedUp) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    d.settings.dimMinutes = 1;
    writeMenu(dir, d);
    MenuRun run(headlessSettings(dir));
    run.user.waitSeconds(55);
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
    // Moving the mouse is no activity.
    run.user.move(200, 100);
    run.user.waitSeconds(6);
    EXPECT_TRUE(run.paletteIs(dimmed()));
    run.user.click(kRightButton, 10, 10);
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
    EXPECT_EQ(run.m().mouse.shape, PAGE_POINTERS[0]);   // the click did not turn the page
}

TEST(menuDimmer, escapeWhileDimmedOnlyBrightens) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    d.settings.dimMinutes = 1;
    writeMenu(dir, d);
    MenuRun run(headlessSettings(dir));
    run.user.waitSeconds(61);
    ASSERT_TRUE(run.paletteIs(dimmed()));
    run.user.key("Esc");
    EXPECT_FALSE(run.session.ended());
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
    run.user.key("Esc");
    EXPECT_TRUE(run.session.ended());
}

TEST(menuDimmer, neverDarkensWithDimMinutesZero) {
    TempDir dir;
    writeMenu(dir, menu_test::blankMenu());
    MenuRun run(headlessSettings(dir));
    run.user.waitSeconds(31 * 60);
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
}

TEST(menuDimmer, keysPostponeIt) {
    TempDir dir;
    MenuData d = menu_test::blankMenu();
    d.settings.dimMinutes = 1;
    writeMenu(dir, d);
    MenuRun run(headlessSettings(dir));
    run.user.waitSeconds(50);
    run.user.key("a");
    run.user.waitSeconds(50);
    EXPECT_TRUE(run.paletteIs(PROGRAM_PALETTE));
    run.user.waitSeconds(11);
    EXPECT_TRUE(run.paletteIs(dimmed()));
}

TEST(menuQuit, refusedReleaseReportsItAndEndsWithOne) {
    TempDir dir;
    MenuRun run(headlessSettings(dir));
    // Spoil the memory control block of page 2's buffer: DOS refuses to free it.
    uint16_t seg = kFirstMcbSegment;
    std::vector<uint16_t> pageBlocks;
    for (;;) {
        uint32_t a = linearAddress(seg, 0);
        uint8_t kind = run.m().read8(a);
        uint16_t size = run.m().read16(a + 3);
        if (size == kPageBufferParagraphs) pageBlocks.push_back(seg);
        if (kind == 'Z') break;
        seg = uint16_t(seg + 1 + size);
    }
    ASSERT_EQ(pageBlocks.size(), 4u);
    run.m().write8(linearAddress(pageBlocks[1], 0), 'X');
    run.user.key("Esc");
    ASSERT_TRUE(run.session.ended());
    // The menu ends with 1 and its message; the interpreter that ran it
    // then meets the spoilt chain, and DOS halts the machine as it does.
    EXPECT_EQ(run.session.consoleOutput(),
              "\a\r\nMemory De-Allocation Error!\r\n"
              "\r\nMemory allocation error: memory control blocks destroyed\r\nSystem halted\r\n");
    EXPECT_EQ(run.session.exitCode(), 255);
}

TEST(menuStartupPanel, raisedPanelWithItsBanner) {
    ActiveMachine active;
    Machine& m = active.m;
    videoSetMode(0x13);
    drawStartupPanel();
    auto pixel = [&](int x, int y) { return m.read8(linearAddress(kVgaSegment, uint16_t(y * 320 + x))); };
    EXPECT_EQ(pixel(49, 63), 28);
    EXPECT_EQ(pixel(270, 63), 28);
    EXPECT_EQ(pixel(49, 128), 28);
    EXPECT_EQ(pixel(270, 128), 21);
    EXPECT_EQ(pixel(50, 128), 21);
    EXPECT_EQ(pixel(270, 64), 21);
    EXPECT_EQ(pixel(269, 127), 25);
    EXPECT_EQ(pixel(48, 63), 0);
    EXPECT_EQ(pixel(271, 128), 0);
    // The title's "Z" in blue at (100, 70), the grey lines below it.
    int blue = 0, black = 0, grey = 0;
    for (int y = 64; y < 128; ++y)
        for (int x = 50; x < 270; ++x) {
            uint8_t p = pixel(x, y);
            blue += p == 1;
            black += p == 0;
            grey += p == 8;
        }
    EXPECT_GT(blue, 0);
    EXPECT_GT(black, 0);
    EXPECT_GT(grey, 0);
    for (int y = 70; y < 78; ++y)
        for (int x = 0; x < 320; ++x)
            if (pixel(x, y) == 1) {
                EXPECT_GE(x, 100);
            }
}
