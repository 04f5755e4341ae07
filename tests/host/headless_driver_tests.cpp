// The headless driver that scripts and tests share: keys by name and typed
// text arrive as the words the window's keyboard gives, none lost past the
// 15-key buffer; pointer positions in screen units reach the mouse driver
// as the mode's units; the clock moves by ticks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/headless_driver.h"
#include "host/key_map.h"
#include "host/session.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t KEY_WORD_ESCAPE = 0x011B;

// Every key word the program reads, up to Esc.
std::vector<uint16_t> wordsRead;
int keyLogger(std::string_view) {
    wordsRead.clear();
    for (uint16_t w; (w = keyboardRead()) != KEY_WORD_ESCAPE;) wordsRead.push_back(w);
    return 0;
}

// In the mode its tail names ("13" or "3"), the position of every press
// of the left button, up to a press of the right one.
std::vector<MouseButtonCount> pressesSeen;
int pressLogger(std::string_view tail) {
    videoSetMode(tail == " 13" ? 0x13 : 0x03);
    mouseReset();
    pressesSeen.clear();
    for (;;) {
        MouseButtonCount left = mousePressCount(0);
        if (left.count) pressesSeen.push_back(left);
        if (mousePressCount(1).count) return 0;
    }
}

struct RegisterPrograms {
    RegisterPrograms() {
        registerNativeProgram("KEYLOG.EXE", keyLogger, 16);
        registerNativeProgram("PRESSLOG.EXE", pressLogger, 16);
    }
} registerPrograms;

// What the window's keyboard gives for a host key pressed with Shift or not.
uint16_t windowWord(HostKey key, bool shift) {
    HostKeyboard kb;
    HostModifiers mods;
    mods.leftShift = shift;
    return hostKeyDown(kb, key, mods, false).value_or(0);
}

}  // namespace

TEST(headlessDriver, typedTextAndNamedKeysAreTheWindowsWords) {
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("KEYLOG.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.type("aZ1 ");
    user.keys({"Enter", "F1", "Shift+Tab"});
    user.key("Esc");
    ASSERT_TRUE(s.ended());
    const std::vector<uint16_t> expected = {
        windowWord('a', false), windowWord('z', true), windowWord('1', false), windowWord(' ', false),
        windowWord(hostKey::enter, false), windowWord(hostKey::f1, false), windowWord(hostKey::tab, true)};
    EXPECT_EQ(wordsRead, expected);
    // Scan codes and all: 'a' is 1E61h, not a bare 0061h.
    EXPECT_EQ(wordsRead[0], 0x1E61);
}

TEST(headlessDriver, longTextLosesNoKeyToTheFullBuffer) {
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("KEYLOG.EXE");
    HeadlessDriver user(s);
    user.idle();
    const std::string text = "the quick brown fox jumps over the lazy dog";
    user.type(text);
    user.key("Esc");
    ASSERT_EQ(wordsRead.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(wordsRead[i] & 0xFF, uint8_t(text[i])) << i;
}

TEST(headlessDriver, unknownKeyNameIsRefusedWithItsReason) {
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("KEYLOG.EXE");
    HeadlessDriver user(s);
    user.idle();
    EXPECT_THROW(user.key("F13"), std::invalid_argument);
    EXPECT_THROW(user.key("Hyper+a"), std::invalid_argument);
    user.key("Esc");
    EXPECT_TRUE(wordsRead.empty());
}

struct PointCase {
    const char* mode;   // the logger's tail
    int x, y;           // screen units
    int driverX, driverY;
};

// Pixels in the graphics mode, cells in text mode; the driver counts
// 640 x 200 in both.
TEST(headlessDriver, screenUnitsBecomeTheModesDriverUnits) {
    constexpr PointCase CASES[] = {
        {" 13", 0, 0, 0, 0}, {" 13", 160, 100, 320, 100}, {" 13", 319, 199, 638, 199},
        {" 3", 0, 0, 0, 0},  {" 3", 40, 12, 320, 96},     {" 3", 79, 24, 632, 192},
    };
    for (const PointCase& c : CASES) {
        TempDir dir;
        Session s(headlessSettings(dir));
        s.start("PRESSLOG.EXE", c.mode);
        HeadlessDriver user(s);
        user.idle();
        user.click(kLeftButton, c.x, c.y);
        user.click(kRightButton, 0, 0);
        ASSERT_TRUE(s.ended()) << c.mode;
        ASSERT_EQ(pressesSeen.size(), 1u) << c.mode;
        EXPECT_EQ(pressesSeen[0].x, c.driverX) << c.mode << " " << c.x << "," << c.y;
        EXPECT_EQ(pressesSeen[0].y, c.driverY) << c.mode << " " << c.x << "," << c.y;
    }
}
