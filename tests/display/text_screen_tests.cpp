// Text-mode screen services: cells, line texts, numbers, the saved screen
// and the pop-up box, and the pointer kept out of what is written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/text_screen.h"
#include "host/screenshot.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

class TextScreen : public ::testing::Test {
protected:
    ActiveMachine active;
    Machine& m = active.m;
    uint8_t ch(int r, int c) { return m.read8(linearAddress(kTextSegment, uint16_t(r * 160 + c * 2))); }
    uint8_t attr(int r, int c) { return m.read8(linearAddress(kTextSegment, uint16_t(r * 160 + c * 2 + 1))); }
    std::vector<uint8_t> screen() {
        const uint8_t* p = m.at(kTextSegment, 0);
        return {p, p + kTextScreenBytes};
    }
    void fillPattern() {
        uint8_t* p = m.at(kTextSegment, 0);
        for (int i = 0; i < kTextScreenBytes; ++i) p[i] = uint8_t(i * 7 + 3);
    }
};
using textScreen = TextScreen;

}  // namespace

TEST_F(textScreen, charactersAndAttributesGoToTheirOwnBytes) {
    putChar(3, 5, 'Q');
    putAttr(3, 5, 0x1E);
    putAttr(3, 6, 0x4F);
    EXPECT_EQ(ch(3, 5), 'Q');
    EXPECT_EQ(attr(3, 5), 0x1E);
    EXPECT_EQ(ch(3, 6), ' ');   // the character stays
    EXPECT_EQ(readChar(3, 5), 'Q');
    const uint8_t bytes[] = {0x00, 0x01, 0xC4, 'Z'};
    putChars(24, 76, bytes, 4);
    EXPECT_EQ(ch(24, 76), 0x00);
    EXPECT_EQ(ch(24, 77), 0x01);
    EXPECT_EQ(ch(24, 79), 'Z');
    EXPECT_EQ(attr(24, 79), 0x07);
}

TEST_F(textScreen, lineTextsMoveToTheStartingColumnOfTheNextRow) {
    const uint8_t text[] = {'A', 'B', LINE_NEXT_ROW, 'C', LINE_END, 'D'};
    putTextLines(10, 21, text);
    EXPECT_EQ(ch(10, 21), 'A');
    EXPECT_EQ(ch(10, 22), 'B');
    EXPECT_EQ(ch(11, 21), 'C');
    EXPECT_EQ(ch(10, 23), ' ');
    EXPECT_EQ(ch(11, 22), ' ');   // the text ended before the D
    const uint8_t attrs[] = {0x70, LINE_NEXT_ROW, 0x2E, LINE_END};
    putAttrLines(0, 79, attrs);
    EXPECT_EQ(attr(0, 79), 0x70);
    EXPECT_EQ(attr(1, 79), 0x2E);
    EXPECT_EQ(ch(0, 79), ' ');
}

TEST_F(textScreen, numberWriters) {
    struct Case {
        void (*write)(int, int, int);
        int value;
        const char* expected;
    } cases[] = {
        {putNumber2, 5, " 5"},   {putNumber2, 42, "42"},    {putNumber2, 0, " 0"},
        {putNumber2Zero, 5, "05"}, {putNumber2Zero, 0, "00"}, {putNumber2Zero, 99, "99"},
        {putNumber3, 42, "042"}, {putNumber3, 7, "007"},    {putNumber3, 255, "255"},
    };
    for (const Case& c : cases) {
        c.write(12, 40, c.value);
        std::string got;
        for (int i = 0; c.expected[i]; ++i) got.push_back(char(ch(12, 40 + i)));
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST_F(textScreen, savedScreenComesBackWholeAfterABoxAndTwice) {
    fillPattern();
    std::vector<uint8_t> before = screen();
    saveTextScreen();
    drawPopupBox();
    EXPECT_EQ(ch(9, 20), 0xDA);
    EXPECT_EQ(ch(9, 59), 0xBF);
    EXPECT_EQ(ch(12, 20), 0xC0);
    EXPECT_EQ(ch(12, 59), 0xD9);
    EXPECT_EQ(ch(10, 20), 0xB3);
    EXPECT_EQ(ch(10, 21), ' ');
    EXPECT_EQ(attr(10, 21), 0x2E);
    EXPECT_EQ(attr(10, 22), 0x20);
    EXPECT_EQ(attr(9, 61), 0x70);
    EXPECT_EQ(attr(10, 62), 0x08);
    EXPECT_EQ(attr(13, 19), 0x17);
    EXPECT_EQ(attr(13, 62), 0x08);
    // Under the shadow the characters stay; only their colours darken.
    EXPECT_EQ(ch(13, 40), before[13 * 160 + 40 * 2]);
    EXPECT_EQ(attr(14, 40), before[14 * 160 + 40 * 2 + 1]);
    restoreTextScreen();
    EXPECT_EQ(screen(), before);
    drawPopupBox();
    restoreTextScreen();
    EXPECT_EQ(screen(), before);
}

TEST_F(textScreen, cursorMovesAndHidesBelowTheScreen) {
    setCursorPos(4, 37);
    EXPECT_EQ(m.bios16(bda::cursorPositions), 4 << 8 | 37);
    hideTextCursor();
    EXPECT_EQ(m.bios16(bda::cursorPositions), 25 << 8 | 0);
}

TEST_F(textScreen, textWrittenUnderThePointerShowsOnceItMoves) {
    mouseReset();
    mouseShow();
    mouseHostMove(8 * 30, 8 * 5);   // over row 5, column 30
    putChar(5, 30, 'M');
    putAttr(5, 30, 0x1F);
    EXPECT_EQ(m.mouse.showCounter, 0);   // shown again after each write
    EXPECT_EQ(ch(5, 30), 'M');
    EXPECT_EQ(attr(5, 30), 0x1F);        // the pointer never reaches memory
    mouseHostMove(0, 0);
    Frame withPointerAway, plain;
    renderFrame(m, withPointerAway, true);
    mouseHide();
    renderFrame(m, plain, true);
    EXPECT_EQ(withPointerAway.rgb.size(), plain.rgb.size());
    // The cell looks the same with the pointer elsewhere as with no pointer.
    int x0 = 30 * 9, y0 = 5 * 16;
    for (int y = y0; y < y0 + 16; ++y)
        for (int x = x0; x < x0 + 9; ++x)
            ASSERT_EQ(std::memcmp(&withPointerAway.rgb[(y * 720 + x) * 3], &plain.rgb[(y * 720 + x) * 3], 3), 0);
}
