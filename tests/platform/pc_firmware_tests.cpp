// The PC firmware over a machine driven directly, without a host link:
// video modes, cursor, display combination, colour registers and refresh;
// memory size; the keyboard over the real BIOS buffer; the printer's
// backends; the tick count and the DOS clock that derives from it; and the
// interrupt entries the x86 core calls.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/printer.h"
#include "platform/dos_services.h"
#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

MachineSettings startingAt(DateTime start) {
    MachineSettings s;
    s.clockStartSet = true;
    s.clockStart = start;
    return s;
}

constexpr DateTime kMidnight{2000, 1, 1, 0, 0, 0};
constexpr DateTime kLastSecondOfDay{1999, 12, 31, 23, 59, 59};

uint32_t biosTicks(const Machine& m) { return m.read32(linearAddress(kBiosDataSegment, bda::tickCount)); }

struct Rgb {
    uint8_t r, g, b;
};

Rgb dacEntry(uint8_t index) {
    uint8_t rgb[3];
    videoReadDac(index, 1, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

void scribbleDac() {
    std::vector<uint8_t> all(768, 0x2A);
    videoWriteDac(0, 256, all.data());
}

// ---------------------------------------------------------------- video

struct DacCase {
    uint8_t index;
    Rgb rgb;
};

// Entries of the VGA's default 256-colour table: the 16 standard colours,
// the grey ramp, and the hue rings' quarter steps, which round to nearest.
constexpr DacCase GRAPHICS_COLOURS[] = {
    {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},     {7, {42, 42, 42}},
    {8, {21, 21, 21}},   {15, {63, 63, 63}},  {16, {0, 0, 0}},      {23, {24, 24, 24}},
    {31, {63, 63, 63}},  {32, {0, 0, 63}},    {33, {16, 0, 63}},    {35, {47, 0, 63}},
    {39, {63, 0, 16}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},    {48, {0, 63, 0}},
    {52, {0, 63, 63}},   {57, {39, 31, 63}},  {81, {49, 45, 63}},   {105, {7, 0, 28}},
    {129, {17, 14, 28}}, {227, {15, 11, 16}}, {247, {11, 12, 16}},  {248, {0, 0, 0}},
    {255, {0, 0, 0}},
};

// The text modes' 64 attribute colours: bits 0..2 add two thirds of blue,
// green, red, bits 3..5 one third.
constexpr DacCase TEXT_COLOURS[] = {
    {0x00, {0, 0, 0}},    {0x01, {0, 0, 42}},   {0x07, {42, 42, 42}}, {0x14, {42, 21, 0}},
    {0x38, {21, 21, 21}}, {0x3C, {63, 21, 21}}, {0x3F, {63, 63, 63}},
};

void expectColours(const DacCase* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Rgb got = dacEntry(cases[i].index);
        EXPECT_EQ(got.r, cases[i].rgb.r) << "entry " << int(cases[i].index);
        EXPECT_EQ(got.g, cases[i].rgb.g) << "entry " << int(cases[i].index);
        EXPECT_EQ(got.b, cases[i].rgb.b) << "entry " << int(cases[i].index);
    }
}

TEST(pc_firmware, graphicsModeClearsVideoMemoryAndLoadsDefaultColours) {
    ActiveMachine a;
    uint8_t* vga = a.m.at(kVgaSegment, 0);
    std::fill(vga, vga + kVgaSize, uint8_t(0xAB));
    scribbleDac();
    videoSetRefresh(false);

    videoSetMode(0x13);

    for (uint32_t i = 0; i < kVgaSize; ++i) ASSERT_EQ(vga[i], 0) << "byte " << i;
    expectColours(GRAPHICS_COLOURS, std::size(GRAPHICS_COLOURS));
    EXPECT_EQ(videoGetMode(), 0x13);
    EXPECT_EQ(a.m.bios8(bda::videoMode), 0x13);
    EXPECT_TRUE(a.m.video.refreshOn);
}

TEST(pc_firmware, textModeClearsTheTextBufferAndLoadsDefaultColours) {
    ActiveMachine a;
    videoSetMode(0x13);
    uint8_t* text = a.m.at(kTextSegment, 0);
    for (uint32_t i = 0; i < kTextBufferSize; ++i) text[i] = uint8_t(i * 13);
    scribbleDac();
    videoSetCursorPos(0, 12, 40);
    videoSetCursorShape(0x20, 0x00);

    videoSetMode(0x03);

    for (uint32_t i = 0; i < kTextBufferSize; i += 2) {
        ASSERT_EQ(text[i], 0x20) << "byte " << i;
        ASSERT_EQ(text[i + 1], 0x07) << "byte " << i + 1;
    }
    expectColours(TEXT_COLOURS, std::size(TEXT_COLOURS));
    EXPECT_EQ(videoGetMode(), 0x03);
    EXPECT_EQ(a.m.bios16(bda::cursorPositions), 0x0000);
    EXPECT_EQ(a.m.bios16(bda::cursorShape), 0x0607);
    EXPECT_EQ(a.m.bios16(bda::videoColumns), 80);
}

TEST(pc_firmware, modeWithTopBitSetKeepsVideoMemory) {
    ActiveMachine a;
    uint8_t* vga = a.m.at(kVgaSegment, 0);
    vga[0] = 0x11;
    vga[63999] = 0x22;

    videoSetMode(0x93);

    EXPECT_EQ(videoGetMode(), 0x13);
    EXPECT_EQ(vga[0], 0x11);
    EXPECT_EQ(vga[63999], 0x22);
    EXPECT_EQ(dacEntry(15).r, 63);
}

struct CursorShapeCase {
    uint8_t start, end;
    uint16_t word;
};

TEST(pc_firmware, cursorShapeLandsInTheBiosDataArea) {
    constexpr CursorShapeCase CASES[] = {{6, 7, 0x0607}, {0, 15, 0x000F}, {0x20, 0, 0x2000}, {13, 14, 0x0D0E}};
    ActiveMachine a;
    for (const auto& c : CASES) {
        videoSetCursorShape(c.start, c.end);
        EXPECT_EQ(a.m.bios16(bda::cursorShape), c.word);
        CursorInfo info = videoGetCursor(0);
        EXPECT_EQ(info.startLine, c.start);
        EXPECT_EQ(info.endLine, c.end);
    }
}

struct CursorPosCase {
    uint8_t page, row, column;
    uint16_t offset;   // of the page's word in the BIOS data area
    uint16_t word;
};

TEST(pc_firmware, cursorPositionLandsInThePagesWord) {
    constexpr CursorPosCase CASES[] = {
        {0, 5, 10, 0x50, 0x050A}, {0, 24, 79, 0x50, 0x184F}, {3, 1, 2, 0x56, 0x0102}, {7, 20, 0, 0x5E, 0x1400}};
    for (const auto& c : CASES) {
        ActiveMachine a;
        videoSetCursorPos(c.page, c.row, c.column);
        for (uint16_t page = 0; page < 8; ++page) {
            uint16_t offset = uint16_t(bda::cursorPositions + page * 2);
            EXPECT_EQ(a.m.bios16(offset), offset == c.offset ? c.word : 0) << "page " << page;
        }
        CursorInfo info = videoGetCursor(c.page);
        EXPECT_EQ(info.row, c.row);
        EXPECT_EQ(info.column, c.column);
    }
}

struct DisplayCase {
    VideoAdapter adapter;
    uint8_t code;
};

TEST(pc_firmware, displayCombinationAnswersTheFittedAdapter) {
    constexpr DisplayCase CASES[] = {
        {VideoAdapter::vga, 8}, {VideoAdapter::vgaMono, 7}, {VideoAdapter::ega, 4}, {VideoAdapter::cga, 2}};
    for (const auto& c : CASES) {
        MachineSettings s;
        s.video = c.adapter;
        ActiveMachine a(s);
        DisplayCombination d = videoDisplayCombination();
        EXPECT_EQ(d.al, 0x1A);
        EXPECT_EQ(d.active, c.code);

        CpuRegisters r;
        r.ax = 0x1A00;
        r.bx = 0xFFFF;
        videoInterrupt(r);
        EXPECT_EQ(r.al(), 0x1A);
        EXPECT_EQ(r.bl(), c.code);
        EXPECT_EQ(r.bh(), d.alternate);
    }
}

TEST(pc_firmware, blinkOffClearsTheModeControlBit) {
    ActiveMachine a;
    ASSERT_TRUE(a.m.video.blinkOn);
    ASSERT_TRUE(a.m.bios8(bda::modeControl) & 0x20);

    videoSetBlink(false);
    EXPECT_FALSE(a.m.video.blinkOn);
    EXPECT_FALSE(a.m.bios8(bda::modeControl) & 0x20);

    CpuRegisters r;
    r.ax = 0x1003;
    r.bx = 0x0001;
    videoInterrupt(r);
    EXPECT_TRUE(a.m.video.blinkOn);
    EXPECT_TRUE(a.m.bios8(bda::modeControl) & 0x20);

    r.ax = 0x1003;
    r.bx = 0x0000;
    videoInterrupt(r);
    EXPECT_FALSE(a.m.video.blinkOn);
}

TEST(pc_firmware, allColourRegistersReadBackMaskedToSixBits) {
    ActiveMachine a;
    std::array<uint8_t, 768> written{};
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 7 + i / 3);
    videoWriteDac(0, 256, written.data());

    std::array<uint8_t, 768> read{};
    videoReadDac(0, 256, read.data());
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], written[i] & 0x3F) << "byte " << i;
}

TEST(pc_firmware, colourRegisterIndexWrapsAt256) {
    ActiveMachine a;
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    videoWriteDac(255, 2, rgb);
    Rgb last = dacEntry(255), first = dacEntry(0);
    EXPECT_EQ(last.r, 1);
    EXPECT_EQ(last.b, 3);
    EXPECT_EQ(first.r, 4);
    EXPECT_EQ(first.b, 6);
}

TEST(pc_firmware, colourRegistersThroughTheInterruptEntry) {
    ActiveMachine a;
    constexpr uint16_t kTableSegment = 0x2000;
    uint8_t* table = a.m.at(kTableSegment, 0);
    for (int i = 0; i < 768; ++i) table[i] = uint8_t(0xC0 | (i % 64));

    CpuRegisters w;
    w.ax = 0x1012;
    w.bx = 0;
    w.cx = 256;
    w.es = kTableSegment;
    w.dx = 0;
    videoInterrupt(w);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(a.m.video.dac[i], i % 64) << "byte " << i;

    std::fill(table + 0x1000, table + 0x1010, uint8_t(0xEE));
    CpuRegisters r;
    r.ax = 0x1017;
    r.bx = 16;
    r.cx = 2;
    r.es = kTableSegment;
    r.dx = 0x1000;
    videoInterrupt(r);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table[0x1000 + i], (16 * 3 + i) % 64);
    EXPECT_EQ(table[0x1000 + 6], 0xEE);
}

// The table's offset wraps within its segment, as the firmware's string
// moves do: a table at FFFF:FFF0h goes on at FFFF:0000h.
TEST(pc_firmware, colourTableWrapsWithinItsSegment) {
    ActiveMachine a;
    constexpr uint16_t kSegment = 0xFFFF, kOffset = 0xFFF0;
    auto tableByte = [](uint32_t i) { return linearAddress(kSegment, uint16_t(kOffset + i)); };
    for (uint32_t i = 0; i < 768; ++i) a.m.write8(tableByte(i), uint8_t(i % 61));
    CpuRegisters w;
    w.ax = 0x1012;
    w.cx = 256;
    w.es = kSegment;
    w.dx = kOffset;
    videoInterrupt(w);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(a.m.video.dac[i], i % 61) << "byte " << i;

    std::array<uint8_t, 768> zero{};
    videoWriteDac(0, 256, zero.data());
    CpuRegisters r = w;
    r.ax = 0x1017;
    videoInterrupt(r);
    for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(a.m.read8(tableByte(i)), 0) << "byte " << i;
}

TEST(pc_firmware, refreshFlagFollowsOffAndOn) {
    ActiveMachine a;
    videoSetRefresh(false);
    EXPECT_FALSE(a.m.video.refreshOn);
    videoSetRefresh(true);
    EXPECT_TRUE(a.m.video.refreshOn);

    CpuRegisters r;
    r.ax = 0x1201;   // AL 1: off
    r.bx = 0x0036;
    videoInterrupt(r);
    EXPECT_FALSE(a.m.video.refreshOn);
    EXPECT_EQ(r.al(), 0x12);
    r.ax = 0x1200;
    r.bx = 0x0036;
    videoInterrupt(r);
    EXPECT_TRUE(a.m.video.refreshOn);
}

TEST(pc_firmware, videoStateThroughTheInterruptEntry) {
    ActiveMachine a;
    CpuRegisters r;
    r.ax = 0x0013;
    videoInterrupt(r);
    EXPECT_EQ(videoGetMode(), 0x13);

    r = {};
    r.ax = 0x0F00;
    videoInterrupt(r);
    EXPECT_EQ(r.al(), 0x13);
    EXPECT_EQ(r.ah(), 40);
    EXPECT_EQ(r.bh(), 0);

    r = {};
    r.ax = 0x0003;
    videoInterrupt(r);
    r = {};
    r.ax = 0x0200;
    r.bx = 0x0000;
    r.dx = 0x0A05;
    videoInterrupt(r);
    r = {};
    r.ax = 0x0100;
    r.cx = 0x2000;
    videoInterrupt(r);
    r = {};
    r.ax = 0x0300;
    videoInterrupt(r);
    EXPECT_EQ(r.dx, 0x0A05);
    EXPECT_EQ(r.cx, 0x2000);
}

// ---------------------------------------------------------------- memory size

struct MemoryCase {
    uint16_t settingKb, reportedKb;
};

TEST(pc_firmware, memorySizeFollowsTheSettings) {
    // More than 640 KB is not conventional memory: the machine caps it.
    constexpr MemoryCase CASES[] = {{640, 640}, {512, 512}, {256, 256}, {700, 640}};
    for (const auto& c : CASES) {
        MachineSettings s;
        s.memoryKb = c.settingKb;
        ActiveMachine a(s);
        EXPECT_EQ(biosMemorySize(), c.reportedKb);
        EXPECT_EQ(a.m.bios16(bda::memorySizeKb), c.reportedKb);
        CpuRegisters r;
        memorySizeInterrupt(r);
        EXPECT_EQ(r.ax, c.reportedKb);
    }
}

// ---------------------------------------------------------------- keyboard

constexpr int kRingCapacity = 15;   // 16 words, one always unused

uint16_t keyWord(int i) { return uint16_t(0x1E00 + 0x0101 * (i % 200) + 1); }

TEST(pc_firmware, keysAreReadInTheOrderPushed) {
    ActiveMachine a;
    const uint16_t keys[] = {0x1E61, 0x3062, 0x011B, 0x4800};
    for (uint16_t k : keys) ASSERT_TRUE(keyboardPush(k));
    for (uint16_t k : keys) EXPECT_EQ(keyboardRead(), k);
    EXPECT_EQ(a.m.bios16(bda::kbdBufferHead), a.m.bios16(bda::kbdBufferTail));
}

TEST(pc_firmware, ringWrapsRoundTheBuffer) {
    ActiveMachine a;
    int pushed = 0, read = 0;
    bool headWrapped = false;
    // Batches of 6 keys: 60 keys pass through the 16 words almost four times.
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(keyboardPush(keyWord(pushed++)));
        for (int i = 0; i < 6; ++i) {
            uint16_t before = a.m.bios16(bda::kbdBufferHead);
            ASSERT_EQ(keyboardRead(), keyWord(read++));
            uint16_t head = a.m.bios16(bda::kbdBufferHead);
            ASSERT_GE(head, bda::kbdBuffer);
            ASSERT_LT(head, bda::kbdBufferEnd);
            if (head < before) headWrapped = true;
        }
    }
    EXPECT_TRUE(headWrapped);
}

TEST(pc_firmware, fullRingDropsTheSixteenthKey) {
    ActiveMachine a;
    for (int i = 0; i < kRingCapacity; ++i) ASSERT_TRUE(keyboardPush(keyWord(i))) << "key " << i;
    EXPECT_FALSE(keyboardPush(0x2C7A));
    for (int i = 0; i < kRingCapacity; ++i) EXPECT_EQ(keyboardRead(), keyWord(i));
    uint16_t word = 0;
    EXPECT_FALSE(keyboardPeek(&word));
    // Room again once keys have been taken.
    EXPECT_TRUE(keyboardPush(0x2C7A));
    EXPECT_EQ(keyboardRead(), 0x2C7A);
}

TEST(pc_firmware, fullRingAfterWrappingStillHoldsFifteen) {
    ActiveMachine a;
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(keyboardPush(keyWord(i)));
    for (int i = 0; i < 9; ++i) ASSERT_EQ(keyboardRead(), keyWord(i));
    for (int i = 0; i < kRingCapacity; ++i) ASSERT_TRUE(keyboardPush(keyWord(100 + i))) << "key " << i;
    EXPECT_FALSE(keyboardPush(0x2C7A));
    for (int i = 0; i < kRingCapacity; ++i) EXPECT_EQ(keyboardRead(), keyWord(100 + i));
}

struct BufferImage {
    const char* name;
    uint16_t head, tail;
    std::vector<uint16_t> words;      // written from 40:1Eh on
    std::vector<uint16_t> expected;   // what the reads give, in order
};

// A program may fill the buffer itself, head, tail and words, the way
// keyboard stuffers do; the firmware reads what the data area says.
TEST(pc_firmware, programWrittenBufferIsWhatReadsReturn) {
    const BufferImage CASES[] = {
        // The 24-byte image at 40:1Ah: head, tail, nine queued words and one past the tail.
        {"straight", 0x1E, 0x30,
         {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, 0x2368, 0x1769, 0xFFFF},
         {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, 0x2368, 0x1769}},
        // Head in the last word, tail past the start: the keys wrap.
        {"wrapped", 0x3C, 0x22,
         {0x1E61, 0x3062, 0x2E63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x011B},
         {0x011B, 0x1E61, 0x3062}},
    };
    for (const auto& c : CASES) {
        ActiveMachine a;
        a.m.setBios16(bda::kbdBufferHead, c.head);
        a.m.setBios16(bda::kbdBufferTail, c.tail);
        for (std::size_t i = 0; i < c.words.size(); ++i)
            a.m.setBios16(uint16_t(bda::kbdBuffer + i * 2), c.words[i]);
        for (uint16_t k : c.expected) EXPECT_EQ(keyboardRead(), k) << c.name;
        uint16_t word = 0;
        EXPECT_FALSE(keyboardPeek(&word)) << c.name;
        EXPECT_EQ(a.m.bios16(bda::kbdBufferHead), c.tail) << c.name;
    }
}

TEST(pc_firmware, peekLeavesTheKeyQueued) {
    ActiveMachine a;
    ASSERT_TRUE(keyboardPush(0x1C0D));
    ASSERT_TRUE(keyboardPush(0x3920));
    uint16_t word = 0;
    EXPECT_TRUE(keyboardPeek(&word));
    EXPECT_EQ(word, 0x1C0D);
    word = 0;
    EXPECT_TRUE(keyboardPeek(&word));
    EXPECT_EQ(word, 0x1C0D);
    EXPECT_EQ(keyboardRead(), 0x1C0D);
    EXPECT_TRUE(keyboardPeek(&word));
    EXPECT_EQ(word, 0x3920);
}

// Without a host nothing can ever arrive: a wait for a key is an error of
// the test, not a hang.
TEST(pc_firmware, readingAnEmptyBufferWithoutAHostThrows) {
    ActiveMachine a;
    EXPECT_THROW(keyboardRead(), std::logic_error);
}

TEST(pc_firmware, shiftFlagsComeFromTheDataArea) {
    constexpr uint8_t FLAGS[] = {0x01, 0x02, 0x04, 0x08, 0x40, 0x80, 0x0F, 0x00};
    ActiveMachine a;
    for (uint8_t f : FLAGS) {
        a.m.setBios8(bda::shiftFlags, f);
        EXPECT_EQ(keyboardShiftFlags(), f);
        CpuRegisters r;
        r.ax = 0x0200;
        keyboardInterrupt(r);
        EXPECT_EQ(r.al(), f);
    }
}

TEST(pc_firmware, keyboardThroughTheInterruptEntry) {
    ActiveMachine a;
    CpuRegisters r;
    r.ax = 0x0100;
    keyboardInterrupt(r);
    EXPECT_TRUE(r.zero);
    EXPECT_EQ(r.ax, 0x0100);

    ASSERT_TRUE(keyboardPush(0x4B00));
    r = {};
    r.ax = 0x0100;
    keyboardInterrupt(r);
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x4B00);

    r = {};
    r.ax = 0x0000;
    keyboardInterrupt(r);
    EXPECT_EQ(r.ax, 0x4B00);

    ASSERT_TRUE(keyboardPush(0x8D00));
    r = {};
    r.ax = 0x1100;
    keyboardInterrupt(r);
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x8D00);
    r = {};
    r.ax = 0x1000;
    keyboardInterrupt(r);
    EXPECT_EQ(r.ax, 0x8D00);
}

// ---------------------------------------------------------------- printer

namespace printerBit {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
constexpr uint8_t selected = 0x10;
constexpr uint8_t notBusy = 0x80;
}  // namespace printerBit

MachineSettings printingTo(const std::string& path) {
    MachineSettings s;
    s.printer = PrinterBackend::raw;
    s.printerPath = path;
    return s;
}

TEST(pc_firmware, noPrinterTimesOutAndTakesNoBytes) {
    ActiveMachine a;
    for (uint8_t status : {printerInitialise(0), printerStatus(0), printerPrintChar(0, 'A')}) {
        EXPECT_TRUE(status & printerBit::timeOut);
        EXPECT_FALSE(status & printerBit::selected);
    }
    CpuRegisters r;
    r.ax = 0x0042;
    r.dx = 0;
    printerInterrupt(r);
    EXPECT_TRUE(r.ah() & printerBit::timeOut);
    EXPECT_FALSE(r.ah() & printerBit::selected);
    EXPECT_TRUE(a.m.printer.sent.empty());
}

TEST(pc_firmware, filePrinterAppendsToTheHostFile) {
    TempDir dir;
    const std::string path = dir.file("lpt1.prn");
    writeHostFile(path, std::string("OLD\r\n"));
    ActiveMachine a(printingTo(path));

    uint8_t init = printerInitialise(0);
    EXPECT_TRUE(init & printerBit::selected);
    EXPECT_TRUE(init & printerBit::notBusy);
    EXPECT_FALSE(init & (printerBit::timeOut | printerBit::ioError));
    for (char c : std::string("AB\r\n")) {
        uint8_t status = printerPrintChar(0, uint8_t(c));
        EXPECT_TRUE(status & printerBit::selected);
        EXPECT_TRUE(status & printerBit::notBusy);
        EXPECT_FALSE(status & (printerBit::timeOut | printerBit::ioError));
    }
    CpuRegisters r;
    r.ax = 0x00FE;   // a byte above 7Fh goes through as it is
    r.dx = 0;
    printerInterrupt(r);
    EXPECT_TRUE(r.ah() & printerBit::selected);
    EXPECT_FALSE(r.ah() & printerBit::timeOut);
    // The bytes wait in the printer's buffer until the program polls or
    // asks for the status.
    EXPECT_EQ(readHostFile(path), std::vector<uint8_t>({'O', 'L', 'D', '\r', '\n'}));
    EXPECT_TRUE(printerStatus(0) & printerBit::selected);

    const std::vector<uint8_t> expected = {'O', 'L', 'D', '\r', '\n', 'A', 'B', '\r', '\n', 0xFE};
    EXPECT_EQ(readHostFile(path), expected);
    EXPECT_EQ(a.m.printer.sent, std::vector<uint8_t>({'A', 'B', '\r', '\n', 0xFE}));
}

TEST(pc_firmware, onlyTheFirstPrinterHasTheFileBackend) {
    TempDir dir;
    const std::string path = dir.file("lpt1.prn");
    ActiveMachine a(printingTo(path));
    uint8_t status = printerPrintChar(1, 'X');
    EXPECT_TRUE(status & printerBit::timeOut);
    EXPECT_FALSE(status & printerBit::selected);
    EXPECT_TRUE(readHostFile(path).empty());
    EXPECT_TRUE(a.m.printer.sent.empty());
}

TEST(pc_firmware, unwritablePrinterFileReportsAnError) {
    TempDir dir;
    ActiveMachine a(printingTo(dir.file("missing/lpt1.prn")));
    uint8_t status = printerPrintChar(0, 'X');
    EXPECT_TRUE(status & printerBit::ioError);
    EXPECT_TRUE(a.m.printer.sent.empty());
}

// ---------------------------------------------------------------- clock

struct TickCase {
    uint32_t seconds;   // after midnight
    uint32_t ticks;
};

TEST(pc_firmware, tickCountRunsAtThePitRate) {
    // 18.2065 ticks a second: 182 in ten seconds, 1,092 a minute, 10007h an hour.
    constexpr TickCase CASES[] = {{0, 0}, {1, 18}, {10, 182}, {60, 1092}, {3600, 0x10007}};
    for (const auto& c : CASES) {
        ActiveMachine a(startingAt(kMidnight));
        a.m.manualClocks = uint64_t(c.seconds) * kPitHz;
        EXPECT_EQ(clockReadTicks().ticks, c.ticks) << c.seconds << " s";
        EXPECT_EQ(biosTicks(a.m), c.ticks) << c.seconds << " s";
    }
}

TEST(pc_firmware, tickCountFollowsClocksTickByTick) {
    ActiveMachine a(startingAt(kMidnight));
    for (uint32_t n = 1; n <= 5; ++n) {
        a.m.manualClocks = uint64_t(n) * kClocksPerTick - 1;
        EXPECT_EQ(clockReadTicks().ticks, n - 1);
        a.m.manualClocks = uint64_t(n) * kClocksPerTick;
        EXPECT_EQ(clockReadTicks().ticks, n);
    }
}

TEST(pc_firmware, tickCountWrapsAtMidnightAndReportsItOnce) {
    ActiveMachine a(startingAt(kLastSecondOfDay));
    // The first whole tick at or after the set second.
    const uint64_t startTick = (uint64_t(86399) * kPitHz + kClocksPerTick - 1) / kClocksPerTick;
    TickCount before = clockReadTicks();
    EXPECT_EQ(before.ticks, startTick);
    EXPECT_FALSE(before.midnightPassed);

    // Up to the last tick of the day: no wrap yet.
    a.m.manualClocks = (kTicksPerDay - 1 - startTick) * kClocksPerTick;
    TickCount last = clockReadTicks();
    EXPECT_EQ(last.ticks, kTicksPerDay - 1);
    EXPECT_FALSE(last.midnightPassed);

    a.m.manualClocks += 3 * kClocksPerTick;
    TickCount wrapped = clockReadTicks();
    EXPECT_EQ(wrapped.ticks, 2u);
    EXPECT_TRUE(wrapped.midnightPassed);
    EXPECT_EQ(a.m.bios8(bda::midnightFlag), 0);

    a.m.manualClocks += kClocksPerTick;
    TickCount after = clockReadTicks();
    EXPECT_EQ(after.ticks, 3u);
    EXPECT_FALSE(after.midnightPassed);
}

TEST(pc_firmware, clockThroughTheInterruptEntry) {
    ActiveMachine a(startingAt(kLastSecondOfDay));
    CpuRegisters r;
    r.ax = 0x0000;
    clockInterrupt(r);
    uint32_t ticks = uint32_t(r.cx) << 16 | r.dx;
    EXPECT_EQ(ticks, biosTicks(a.m));
    EXPECT_EQ(r.cx, 0x0018);   // past 10000h ticks, the high word counts
    EXPECT_EQ(r.al(), 0);

    a.m.manualClocks = 2 * uint64_t(kPitHz);
    r = {};
    clockInterrupt(r);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.al(), 1);
    a.m.manualClocks += kClocksPerTick;
    r = {};
    clockInterrupt(r);
    EXPECT_EQ(r.al(), 0);
}

// 01h sets the count the ticks go on from; 02h and 04h read the session's
// time and date as the real-time clock's BCD.
TEST(pc_firmware, clockServicesSetTheCountAndReadTheRealTimeClock) {
    ActiveMachine a(startingAt({1995, 3, 14, 9, 30, 5}));
    CpuRegisters r;
    r.ax = 0x0100;
    r.cx = 0x0010;
    r.dx = 0x0020;
    clockInterrupt(r);
    a.m.manualClocks = 3 * kClocksPerTick;
    r = {};
    clockInterrupt(r);
    EXPECT_EQ(uint32_t(r.cx) << 16 | r.dx, 0x00100023u);

    r = {};
    r.ax = 0x0200;
    r.carry = true;
    clockInterrupt(r);
    EXPECT_EQ(r.cx, 0x0930);
    EXPECT_EQ(r.dx, 0x0500);
    EXPECT_FALSE(r.carry);
    r = {};
    r.ax = 0x0400;
    clockInterrupt(r);
    EXPECT_EQ(r.cx, 0x1995);
    EXPECT_EQ(r.dx, 0x0314);
}

struct SetTimeCase {
    DateTime start;
    uint32_t firstTick;   // the first whole tick at or after the second
};

// The clock starts on a whole tick, never a fraction of one before the set
// second, so DOS reads that second back exactly and one tick later 5.49
// hundredths more, whatever the second's phase against the tick grid.
TEST(pc_firmware, setTimeReadsBackExactly) {
    constexpr SetTimeCase CASES[] = {
        {{2024, 3, 5, 0, 30, 0}, 32772},   {{2024, 3, 5, 12, 0, 1}, 786540}, {{2024, 3, 5, 0, 0, 6}, 110},
        {{2024, 3, 5, 0, 0, 11}, 201},     {{2024, 3, 5, 0, 0, 15}, 274},    {{1999, 12, 31, 23, 59, 59}, 1573025},
        {{2000, 1, 1, 0, 0, 0}, 0},
    };
    for (const auto& c : CASES) {
        ActiveMachine a(startingAt(c.start));
        EXPECT_EQ(clockReadTicks().ticks, c.firstTick) << c.start.hour << ":" << c.start.minute << ":" << c.start.second;
        DosTime t = dosGetTime();
        EXPECT_EQ(t.hour, c.start.hour);
        EXPECT_EQ(t.minute, c.start.minute);
        EXPECT_EQ(t.second, c.start.second);
        EXPECT_EQ(t.hundredths, 0) << c.start.hour << ":" << c.start.minute << ":" << c.start.second;
        a.m.manualClocks = kClocksPerTick;
        EXPECT_EQ(dosGetTime().hundredths, 5);
        EXPECT_EQ(clockReadTicks().ticks, (c.firstTick + 1) % kTicksPerDay);
    }
}

// DOS takes the time from the tick count, so it lags the true time by up
// to one tick (5.49 hundredths), never more and never ahead.
TEST(pc_firmware, dosTimeLagsTheClockByLessThanATick) {
    constexpr uint32_t HUNDREDTHS[] = {0, 100, 5950, 360000, 4523456, 8639999};
    for (uint32_t h : HUNDREDTHS) {
        ActiveMachine a(startingAt(kMidnight));
        a.m.manualClocks = uint64_t(h) * kPitHz / 100;
        DosTime t = dosGetTime();
        uint32_t reported = ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
        EXPECT_LE(reported, h);
        EXPECT_LE(h - reported, 6u) << h;
        EXPECT_LT(t.minute, 60);
        EXPECT_LT(t.second, 60);
    }
}

struct DateCase {
    DateTime start;
    uint16_t year;
    uint8_t month, day, weekday;   // 0 = Sunday
};

TEST(pc_firmware, dosDateAndWeekday) {
    const DateCase CASES[] = {
        {{2000, 1, 1, 8, 0, 0}, 2000, 1, 1, 6},    {{1980, 1, 6, 8, 0, 0}, 1980, 1, 6, 0},
        {{2024, 2, 29, 8, 0, 0}, 2024, 2, 29, 4},  {{1999, 12, 31, 8, 0, 0}, 1999, 12, 31, 5},
        {{2023, 3, 1, 8, 0, 0}, 2023, 3, 1, 3},    {{1995, 8, 24, 8, 0, 0}, 1995, 8, 24, 4},
        {{2100, 2, 28, 8, 0, 0}, 2100, 2, 28, 0},  {{1980, 2, 29, 8, 0, 0}, 1980, 2, 29, 5},
    };
    for (const auto& c : CASES) {
        ActiveMachine a(startingAt(c.start));
        DosDate d = dosGetDate();
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.weekday, c.weekday) << c.year << "-" << int(c.month) << "-" << int(c.day);
    }
}

TEST(pc_firmware, dosDateMovesOnAtMidnight) {
    ActiveMachine a(startingAt(kLastSecondOfDay));
    DosDate before = dosGetDate();
    EXPECT_EQ(before.year, 1999);
    EXPECT_EQ(before.weekday, 5);
    a.m.manualClocks = 2 * uint64_t(kPitHz);
    DosDate after = dosGetDate();
    EXPECT_EQ(after.year, 2000);
    EXPECT_EQ(after.month, 1);
    EXPECT_EQ(after.day, 1);
    EXPECT_EQ(after.weekday, 6);
    DosTime t = dosGetTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_LE(t.second, 1);
}

// ---------------------------------------------------------------- the vectors

TEST(pc_firmware, firmwareVectorsReachTheServices) {
    ActiveMachine a;
    CpuRegisters r;
    r.ax = 0x1A00;
    ASSERT_TRUE(invokeVector(0x10, r));
    EXPECT_EQ(r.al(), 0x1A);
    EXPECT_EQ(r.bl(), 8);

    r = {};
    ASSERT_TRUE(invokeVector(0x12, r));
    EXPECT_EQ(r.ax, 640);

    ASSERT_TRUE(keyboardPush(0x1F73));
    r = {};
    r.ax = 0x0100;
    ASSERT_TRUE(invokeVector(0x16, r));
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x1F73);

    r = {};
    r.ax = 0x0200;
    ASSERT_TRUE(invokeVector(0x17, r));
    EXPECT_TRUE(r.ah() & printerBit::timeOut);

    a.m.manualClocks = 3600 * uint64_t(kPitHz);
    r = {};
    ASSERT_TRUE(invokeVector(0x1A, r));
    EXPECT_EQ(uint32_t(r.cx) << 16 | r.dx, biosTicks(a.m));
}

int handlerCalls = 0;
void countingHandler(CpuRegisters&) { ++handlerCalls; }

// The handlers programs bind belong to the machine: a new machine starts
// with none, so a stale stub address reaches nothing.
TEST(pc_firmware, boundHandlersGoWithTheirMachine) {
    constexpr uint8_t FREE_VECTOR = 0x60;
    FarPtr bound;
    {
        ActiveMachine a;
        bound = nativeVector(countingHandler);
        a.m.setVector(FREE_VECTOR, bound);
        CpuRegisters r;
        handlerCalls = 0;
        ASSERT_TRUE(invokeVector(FREE_VECTOR, r));
        EXPECT_EQ(handlerCalls, 1);
    }
    ActiveMachine b;
    b.m.setVector(FREE_VECTOR, bound);
    CpuRegisters r;
    EXPECT_FALSE(invokeVector(FREE_VECTOR, r));
    EXPECT_EQ(handlerCalls, 1);
}

}  // namespace
