// The headless driver that scripts and tests share: keys by name and typed
// text arrive as the words the window's keyboard gives, none lost past the
// 15-key buffer; pointer positions in screen units reach the mouse driver
// as the mode's units; the clock moves by ticks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/bios_keys.h"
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

// A host key as the window posts it, with Shift held or not.
void windowKey(Session& s, HostKey key, bool shift) {
    auto post = [&](HostKey k, bool down) {
        PhysicalKey p = physicalKeyOf(k);
        s.pushKeyTransition({p.code, p.extended, down});
    };
    if (shift) post(hostKey::leftShift, true);
    post(key, true);
    post(key, false);
    if (shift) post(hostKey::leftShift, false);
    s.runUntilIdle();
}

bool sameTransitions(const std::vector<KeyTransition>& a, const std::vector<KeyTransition>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].extended != b[i].extended || a[i].down != b[i].down) return false;
    return true;
}

}  // namespace

// A script's keys and the window's are the same key transitions, so the
// firmware makes the same words of them.
TEST(headlessDriver, typedTextAndNamedKeysAreTheWindowsWords) {
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("KEYLOG.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.type("aZ1 ");
    user.keys({"Enter", "F1", "Shift+Tab", "Up"});
    user.key("Esc");
    ASSERT_TRUE(s.ended());
    const std::vector<uint16_t> scripted = wordsRead;

    TempDir windowDir;
    Session w(headlessSettings(windowDir));
    w.start("KEYLOG.EXE");
    w.runUntilIdle();
    windowKey(w, 'a', false);
    windowKey(w, 'z', true);
    windowKey(w, '1', false);
    windowKey(w, ' ', false);
    windowKey(w, hostKey::enter, false);
    windowKey(w, hostKey::f1, false);
    windowKey(w, hostKey::tab, true);
    windowKey(w, hostKey::up, false);
    windowKey(w, hostKey::escape, false);
    ASSERT_TRUE(w.ended());
    EXPECT_EQ(scripted, wordsRead);
    // Scan codes and all: 'a' is 1E61h, not a bare 0061h.
    EXPECT_EQ(scripted, (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x0231, 0x3920, 0x1C0D, 0x3B00, 0x0F00, 0x4800}));

    // And the transitions themselves: Shift down, Tab down, Tab up, Shift up.
    std::string why;
    std::optional<KeyChord> chord = keyChordForName("Shift+Tab", &why);
    ASSERT_TRUE(chord) << why;
    std::vector<KeyTransition> named = chordTransitions(*chord, true), up = chordTransitions(*chord, false);
    named.insert(named.end(), up.begin(), up.end());
    PhysicalKey shift = physicalKeyOf(hostKey::leftShift), tab = physicalKeyOf(hostKey::tab);
    EXPECT_TRUE(sameTransitions(named, {{shift.code, shift.extended, true}, {tab.code, tab.extended, true},
                                        {tab.code, tab.extended, false}, {shift.code, shift.extended, false}}));
}

// Typed characters beyond the US keys come through Alt and the keypad,
// and control characters only through Alt too: 01h is not Ctrl+A's 1E01h.
TEST(headlessDriver, typedCharactersBeyondTheKeysComeThroughAltAndTheKeypad) {
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("KEYLOG.EXE");
    HeadlessDriver user(s);
    user.idle();
    user.type("\x82\x01\xE0\n");
    user.key("CapsLock");
    user.type("aA");
    user.key("Esc");
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(wordsRead, (std::vector<uint16_t>{0x0082, 0x0001, 0x00E0, 0x1C0D, 0x1E61, 0x1E41}));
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
