// The window's keyboard and mouse without a window: host keys are the PC
// keys of key_map's table, posted as their transitions, and the firmware
// makes them into the IBM BIOS's words, Alt + keypad codes, the Insert
// toggle and the shift flags (checked here through a headless session, as
// the window's keys reach it); window pixels to mouse driver coordinates,
// and the driver's ranges applied to them through a session.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "host/bios_keys.h"
#include "host/headless_driver.h"
#include "host/key_map.h"
#include "host/screenshot.h"
#include "host/sdl_frontend.h"
#include "host/session.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

// Modifier sets, or-ed together in the table.
constexpr int NONE = 0, LSHIFT = 1, RSHIFT = 2, CTRL = 4, ALT = 8, NUM = 16, CAPS = 32, SCROLL = 64;

// The host keys held for a modifier set, in the order pressed.
struct HeldHostKey {
    int modifier;
    HostKey key;
};
constexpr HeldHostKey HELD_HOST_KEYS[] = {
    {LSHIFT, hostKey::leftShift}, {RSHIFT, hostKey::rightShift}, {CTRL, hostKey::leftCtrl}, {ALT, hostKey::leftAlt}};

uint8_t lockBits(int set) {
    return uint8_t((set & NUM ? shiftFlag::numLock : 0) | (set & CAPS ? shiftFlag::capsLock : 0) |
                   (set & SCROLL ? shiftFlag::scrollLock : 0));
}

struct KeyCase {
    const char* what;
    HostKey key;
    int modifiers;
    std::optional<uint16_t> word;   // as the standard read (16h/00h) gives it
};

// The words of the IBM BIOS tables for a US keyboard.
const KeyCase KEY_CASES[] = {
    {"Esc", hostKey::escape, NONE, 0x011B},
    {"Enter", hostKey::enter, NONE, 0x1C0D},
    {"keypad Enter", hostKey::keypadEnter, NONE, 0x1C0D},
    {"Ctrl+Enter", hostKey::enter, CTRL, 0x1C0A},
    {"Alt+Enter", hostKey::enter, ALT, 0x1C00},
    {"Alt+keypad Enter", hostKey::keypadEnter, ALT, 0xA600},   // the enhanced keyboard's own word
    {"Tab", hostKey::tab, NONE, 0x0F09},
    {"Shift+Tab", hostKey::tab, LSHIFT, 0x0F00},
    {"Backspace", hostKey::backspace, NONE, 0x0E08},
    {"Ctrl+Backspace", hostKey::backspace, CTRL, 0x0E7F},
    {"Up", hostKey::up, NONE, 0x4800},
    {"Down", hostKey::down, NONE, 0x5000},
    {"Left", hostKey::left, NONE, 0x4B00},
    {"Right", hostKey::right, NONE, 0x4D00},
    {"Ctrl+Left", hostKey::left, CTRL, 0x7300},
    {"Alt+Left", hostKey::left, ALT, 0x9B00},
    {"Home", hostKey::home, NONE, 0x4700},
    {"Ctrl+Home", hostKey::home, CTRL, 0x7700},
    {"End", hostKey::end, NONE, 0x4F00},
    {"PgUp", hostKey::pageUp, NONE, 0x4900},
    {"Ctrl+PgUp", hostKey::pageUp, CTRL, 0x8400},
    {"PgDn", hostKey::pageDown, NONE, 0x5100},
    {"Ins", hostKey::insert, NONE, 0x5200},
    {"Del", hostKey::del, NONE, 0x5300},
    {"Shift+Del", hostKey::del, RSHIFT, 0x5300},
    {"Up with Num Lock: the cursor block ignores it", hostKey::up, NUM, 0x4800},
    {"F1", hostKey::f1, NONE, 0x3B00},
    {"Shift+F1", hostKey::f1, LSHIFT, 0x5400},
    {"Ctrl+F1", hostKey::f1, CTRL, 0x5E00},
    {"Alt+F1", hostKey::f1, ALT, 0x6800},
    {"F2", hostKey::f2, NONE, 0x3C00},
    {"F5", hostKey::f5, NONE, 0x3F00},
    {"Alt+F9", hostKey::f9, ALT, 0x7000},
    {"F10", hostKey::f10, NONE, 0x4400},
    {"Shift+F10", hostKey::f10, RSHIFT, 0x5D00},
    {"F11", hostKey::f11, NONE, 0x8500},
    {"F12", hostKey::f12, NONE, 0x8600},
    {"Alt+F12", hostKey::f12, ALT, 0x8C00},
    {"a", 'a', NONE, 0x1E61},
    {"Shift+a", 'a', LSHIFT, 0x1E41},
    {"right Shift+z", 'z', RSHIFT, 0x2C5A},
    {"Ctrl+a", 'a', CTRL, 0x1E01},
    {"Ctrl+z", 'z', CTRL, 0x2C1A},
    {"Alt+a", 'a', ALT, 0x1E00},
    {"Alt+u", 'u', ALT, 0x1600},
    {"Caps Lock a", 'a', CAPS, 0x1E41},
    {"Caps Lock Shift+a", 'a', CAPS | LSHIFT, 0x1E61},
    {"Caps Lock 1", '1', CAPS, 0x0231},
    {"Caps Lock ;", ';', CAPS, 0x273B},
    {"1", '1', NONE, 0x0231},
    {"Shift+1", '1', LSHIFT, 0x0221},
    {"Alt+1", '1', ALT, 0x7800},
    {"Ctrl+2", '2', CTRL, 0x0300},
    {"Ctrl+1", '1', CTRL, std::nullopt},
    {"Space", ' ', NONE, 0x3920},
    {"Shift+/", '/', LSHIFT, 0x353F},
    {"'", '\'', NONE, 0x2827},
    {"Ctrl+[", '[', CTRL, 0x1A1B},
    {"keypad 7, Num Lock", hostKey::keypad7, NUM, 0x4737},
    {"keypad 7", hostKey::keypad7, NONE, 0x4700},
    {"keypad 7, Num Lock and Shift", hostKey::keypad7, NUM | LSHIFT, 0x4700},
    {"keypad 7, Shift", hostKey::keypad7, LSHIFT, 0x4737},
    {"Ctrl+keypad 7, Num Lock", hostKey::keypad7, CTRL | NUM, 0x7700},
    {"keypad 5", hostKey::keypad5, NONE, std::nullopt},
    {"keypad 5, Num Lock", hostKey::keypad5, NUM, 0x4C35},
    {"keypad 0, Num Lock", hostKey::keypad0, NUM, 0x5230},
    {"keypad 2", hostKey::keypad2, NONE, 0x5000},
    {"keypad point, Num Lock", hostKey::keypadPeriod, NUM, 0x532E},
    {"keypad point", hostKey::keypadPeriod, NONE, 0x5300},
    {"keypad -", hostKey::keypadMinus, NONE, 0x4A2D},
    {"keypad +", hostKey::keypadPlus, NUM, 0x4E2B},
    {"keypad *", hostKey::keypadMultiply, NONE, 0x372A},
    {"keypad /", hostKey::keypadDivide, NONE, 0x352F},
    {"Shift alone", hostKey::leftShift, LSHIFT, std::nullopt},
    {"Caps Lock alone", hostKey::capsLock, NONE, std::nullopt},
};

// The grey keys and the keypad's Enter and / as the enhanced read
// (16h/10h) gives them, E0h and all, beside what the standard read makes
// of them.
struct EnhancedCase {
    const char* what;
    HostKey key;
    int modifiers;
    uint16_t enhanced, standard;
};
const EnhancedCase ENHANCED_CASES[] = {
    {"Up", hostKey::up, NONE, 0x48E0, 0x4800},
    {"keypad 8", hostKey::keypad8, NONE, 0x4800, 0x4800},
    {"Shift+Del", hostKey::del, LSHIFT, 0x53E0, 0x5300},
    {"Ctrl+Left", hostKey::left, CTRL, 0x73E0, 0x7300},
    {"Alt+End", hostKey::end, ALT, 0x9F00, 0x9F00},
    {"keypad Enter", hostKey::keypadEnter, NONE, 0xE00D, 0x1C0D},
    {"Ctrl+keypad Enter", hostKey::keypadEnter, CTRL, 0xE00A, 0x1C0A},
    {"keypad /", hostKey::keypadDivide, NONE, 0xE02F, 0x352F},
    {"a", 'a', NONE, 0x1E61, 0x1E61},
};

std::string hex(std::optional<uint16_t> w) {
    if (!w) return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%04X", *w);
    return text;
}

// Every key word the program reads, by the read its tail names ("10" for
// the enhanced one); it never ends by itself.
std::vector<uint16_t> wordsRead;
int keyLogger(std::string_view tail) {
    bool enhanced = tail == " 10";
    for (;;) wordsRead.push_back(keyboardRead(enhanced));
}

// A session whose keyboard is driven as the window drives it: the PC key
// of each host key (physicalKeyOf) going down and up, the host's locks
// through the firmware's own entry.
struct WindowKeyboard {
    explicit WindowKeyboard(const char* tail = "") : session(headlessSettings(dir)), user(session) {
        registerNativeProgram("KEYLOG.EXE", keyLogger, 16);
        session.start("KEYLOG.EXE", tail);
        user.idle();
    }
    void post(HostKey key, bool down) {
        PhysicalKey k = physicalKeyOf(key);
        ASSERT_NE(k.code, 0) << key;
        session.pushKeyTransition({k.code, k.extended, down});
    }
    void hold(int modifiers, bool down) {
        for (const HeldHostKey& h : HELD_HOST_KEYS)
            if (modifiers & h.modifier) post(h.key, down);
    }
    // The key pressed and released with the modifiers held and the locks
    // set; the words the program read.
    std::vector<uint16_t> press(HostKey key, int modifiers) {
        session.syncLocks(lockBits(modifiers));
        wordsRead.clear();
        hold(modifiers, true);
        post(key, true);
        user.idle();
        post(key, false);
        hold(modifiers, false);
        user.idle();
        session.syncLocks(0);
        return wordsRead;
    }
    // Alt, the keypad digits and Alt's release; every word given.
    std::vector<uint16_t> altEntry(std::initializer_list<HostKey> digits, int locks = NONE) {
        session.syncLocks(lockBits(locks));
        wordsRead.clear();
        post(hostKey::leftAlt, true);
        for (HostKey d : digits) {
            post(d, true);
            post(d, false);
        }
        post(hostKey::leftAlt, false);
        user.idle();
        session.syncLocks(0);
        return wordsRead;
    }
    uint8_t flags() { return session.machine().bios8(bda::shiftFlags); }
    TempDir dir;
    Session session;
    HeadlessDriver user;
};

std::optional<uint16_t> only(const std::vector<uint16_t>& words) {
    if (words.empty()) return std::nullopt;
    EXPECT_EQ(words.size(), 1u);
    return words.front();
}

// A program that confines the pointer to a box and waits for a key.
constexpr int BOX_LEFT = 100, BOX_RIGHT = 300, BOX_TOP = 50, BOX_BOTTOM = 150;
int confinedPointer(std::string_view) {
    mouseReset();
    mouseSetHorizontalRange(BOX_LEFT, BOX_RIGHT);
    mouseSetVerticalRange(BOX_TOP, BOX_BOTTOM);
    for (;;) {
        if (keyboardPeek(nullptr)) {
            keyboardRead();
            return 0;
        }
        mouseGetStatus();
    }
}

// Waits for Alt in the shift flags and ends with the flags as its code.
int flagWatcher(std::string_view) {
    for (;;)
        if (uint8_t flags = keyboardShiftFlags(); flags & 0x08) return flags;
}

}  // namespace

TEST(key_map, everyTableRowGivesTheBiosWord) {
    WindowKeyboard kb;
    for (const KeyCase& c : KEY_CASES) {
        EXPECT_EQ(hex(only(kb.press(c.key, c.modifiers))), hex(c.word)) << c.what;
        EXPECT_EQ(kb.flags() & ~shiftFlag::insert, 0) << c.what << ": every key let go again";
    }
}

TEST(key_map, enhancedReadGivesTheGreyKeysWithTheirMark) {
    // One session at a time: the machine a service works on is the last made.
    {
        WindowKeyboard enhanced(" 10");
        for (const EnhancedCase& c : ENHANCED_CASES)
            EXPECT_EQ(hex(only(enhanced.press(c.key, c.modifiers))), hex(c.enhanced)) << c.what;
    }
    WindowKeyboard standard;
    for (const EnhancedCase& c : ENHANCED_CASES)
        EXPECT_EQ(hex(only(standard.press(c.key, c.modifiers))), hex(c.standard)) << c.what;
}

TEST(key_map, keyDownGivesTheTableWordAndRepeats) {
    WindowKeyboard kb;
    // The host's auto-repeat sends the make code again, as the keyboard's does.
    kb.post('g', true);
    kb.post('g', true);
    kb.user.idle();
    EXPECT_EQ(wordsRead, (std::vector<uint16_t>{0x2267, 0x2267}));
    kb.post('g', false);
    kb.user.idle();
    EXPECT_EQ(wordsRead.size(), 2u);
    EXPECT_EQ(hex(only(kb.press(hostKey::f1, LSHIFT))), "5400");
}

TEST(key_map, altWithKeypadDigitsComposesACharacterOnRelease) {
    WindowKeyboard kb;
    using Words = std::vector<uint16_t>;
    // 130 is é in the PC's character set; it comes without a scan code.
    EXPECT_EQ(kb.altEntry({hostKey::keypad1, hostKey::keypad3, hostKey::keypad0}), Words{0x0082});
    // Codes below 80h come the same way, without the key's scan code.
    EXPECT_EQ(kb.altEntry({hostKey::keypad6, hostKey::keypad5}), Words{0x0041});
    // Num Lock does not matter, and keypad 5 is a digit like the others.
    EXPECT_EQ(kb.altEntry({hostKey::keypad2, hostKey::keypad5, hostKey::keypad5}, NUM), Words{0x00FF});
    // The code is a byte: 300 wraps to 44.
    EXPECT_EQ(kb.altEntry({hostKey::keypad3, hostKey::keypad0, hostKey::keypad0}), Words{0x002C});
    // 256 wraps to 0, which gives no key.
    EXPECT_TRUE(kb.altEntry({hostKey::keypad2, hostKey::keypad5, hostKey::keypad6}).empty());
    // Alt pressed and released alone gives nothing.
    EXPECT_TRUE(kb.altEntry({}).empty());
    // A digit-row key with Alt is an ordinary Alt key, not entry.
    EXPECT_EQ(kb.altEntry({'5'}), Words{0x7C00});
    // The grey keys are no keypad digits: Alt+Home is a key of its own.
    EXPECT_EQ(kb.altEntry({hostKey::home, hostKey::keypad6, hostKey::keypad5}), (Words{0x9700, 0x0041}));
    // The code is the firmware's, at 40:19h, and gone once given.
    EXPECT_EQ(kb.session.machine().bios8(bda::altKeypad), 0);
}

TEST(key_map, insertTogglesBitSevenOncePerPress) {
    WindowKeyboard kb;
    EXPECT_EQ(kb.flags(), 0x00);
    kb.post(hostKey::insert, true);
    kb.user.idle();
    EXPECT_EQ(kb.flags(), 0x80);
    kb.post(hostKey::insert, true);   // auto-repeat: no toggle
    kb.post(hostKey::insert, false);
    kb.user.idle();
    EXPECT_EQ(kb.flags(), 0x80);
    kb.press(hostKey::keypad0, NONE);  // keypad 0 without Num Lock is Insert
    EXPECT_EQ(kb.flags(), 0x00);
    EXPECT_EQ(hex(only(kb.press(hostKey::keypad0, NUM))), "5230");   // with Num Lock it types 0
    EXPECT_EQ(kb.flags(), 0x00);
    // Ctrl+Insert is a key of its own (9200h), no toggle.
    EXPECT_EQ(hex(only(kb.press(hostKey::insert, CTRL))), "9200");
    EXPECT_EQ(kb.flags(), 0x00);
}

TEST(key_map, shiftFlagsFollowModifiersAndLocks) {
    struct FlagCase {
        int modifiers;
        uint8_t flags;
    };
    const FlagCase cases[] = {
        {RSHIFT, 0x01}, {LSHIFT, 0x02}, {CTRL, 0x04}, {ALT, 0x08}, {SCROLL, 0x10},
        {NUM, 0x20},    {CAPS, 0x40},   {LSHIFT | RSHIFT | CTRL | ALT | NUM, 0x2F},
    };
    WindowKeyboard kb;
    for (const FlagCase& c : cases) {
        kb.session.syncLocks(lockBits(c.modifiers));
        kb.hold(c.modifiers, true);
        kb.user.idle();
        EXPECT_EQ(kb.flags(), c.flags) << c.modifiers;
        // The lamps follow the locks: Scroll, Num, Caps in bits 0-2.
        EXPECT_EQ(kb.session.machine().bios8(bda::keyboardLeds) & 0x07, c.flags >> 4) << c.modifiers;
        kb.hold(c.modifiers, false);
        kb.session.syncLocks(0);
        kb.user.idle();
        EXPECT_EQ(kb.flags(), 0) << c.modifiers << " let go";
    }
}

// The locks' sync sets only the locks: Insert and the keys held stay the
// firmware's.
TEST(key_map, lockSyncLeavesInsertAndHeldKeysAlone) {
    WindowKeyboard kb;
    kb.post(hostKey::insert, true);
    kb.post(hostKey::insert, false);
    kb.post(hostKey::leftShift, true);
    kb.user.idle();
    kb.session.syncLocks(shiftFlag::capsLock | shiftFlag::numLock);
    EXPECT_EQ(kb.flags(), 0x80 | 0x40 | 0x20 | 0x02);
    kb.session.syncLocks(0);
    EXPECT_EQ(kb.flags(), 0x80 | 0x02);
}

// The keyboard's own codes of the host's keys: what a program reading 60h
// sees, E0h first for the keys the enhanced keyboard added.
TEST(key_map, hostKeysAreThePcKeysTheySendCodesFor) {
    struct Case {
        const char* what;
        HostKey key;
        uint8_t code;
        bool extended;
    };
    const Case cases[] = {
        {"a", 'a', 0x1E, false},
        {"1", '1', 0x02, false},
        {"/", '/', 0x35, false},
        {"space", ' ', 0x39, false},
        {"Esc", hostKey::escape, 0x01, false},
        {"Enter", hostKey::enter, 0x1C, false},
        {"keypad Enter", hostKey::keypadEnter, 0x1C, true},
        {"keypad /", hostKey::keypadDivide, 0x35, true},
        {"keypad *", hostKey::keypadMultiply, 0x37, false},
        {"Up", hostKey::up, 0x48, true},
        {"keypad 8", hostKey::keypad8, 0x48, false},
        {"Ins", hostKey::insert, 0x52, true},
        {"keypad 0", hostKey::keypad0, 0x52, false},
        {"F1", hostKey::f1, 0x3B, false},
        {"F11", hostKey::f11, 0x57, false},
        {"F12", hostKey::f12, 0x58, false},
        {"left Shift", hostKey::leftShift, 0x2A, false},
        {"right Shift", hostKey::rightShift, 0x36, false},
        {"right Ctrl", hostKey::rightCtrl, 0x1D, true},
        {"left Alt", hostKey::leftAlt, 0x38, false},
        {"Caps Lock", hostKey::capsLock, 0x3A, false},
        {"Num Lock", hostKey::numLock, 0x45, false},
        {"Scroll Lock", hostKey::scrollLock, 0x46, false},
        {"Pause: Break", hostKey::pause, 0x46, true},
        {"a key the PC has not", hostKey::fromUsage(0x68), 0x00, false},   // F13
    };
    for (const Case& c : cases) {
        PhysicalKey k = physicalKeyOf(c.key);
        EXPECT_EQ(k.code, c.code) << c.what;
        EXPECT_EQ(k.extended, c.extended) << c.what;
    }
}

// A script's word goes in as the key that gives it, found in the
// firmware's own table: the key whose word it is, else the one the
// standard read gives as it; and the program reads the word back.
TEST(key_map, keyWordsComeFromTheKeysThatGiveThem) {
    struct Case {
        uint16_t word;
        uint8_t code;
        bool extended;
        int locks;
    };
    constexpr Case CASES[] = {
        {0x1E61, 0x1E, false, NONE}, {0x1E00, 0x1E, false, NONE},   // a, Alt+A
        {0x1E41, 0x1E, false, CAPS},                                // A with Caps Lock: no Shift needed
        {0x5400, 0x3B, false, NONE}, {0x5D00, 0x44, false, NONE},   // Shift+F1, Shift+F10
        {0x6800, 0x3B, false, NONE}, {0x8500, 0x57, false, NONE},   // Alt+F1, F11
        {0x8C00, 0x58, false, NONE}, {0x7800, 0x02, false, NONE},   // Alt+F12, Alt+1
        {0x4800, 0x48, false, NONE}, {0x48E0, 0x48, true, NONE},    // keypad 8 (Up), and Up's enhanced word
        {0x4800, 0x48, false, NUM},                                 // keypad 8 with Shift against Num Lock
        {0x4838, 0x48, false, NONE}, {0x8D00, 0x48, false, NONE},   // keypad 8 with Shift, Ctrl+keypad 8
        {0x7300, 0x4B, false, NONE}, {0x9F00, 0x4F, true, NONE},    // Ctrl+keypad 4, Alt+End
        {0xA600, 0x1C, true, NONE},  {0x4A2D, 0x4A, false, NONE},   // Alt+keypad Enter, keypad -
        {0xE00D, 0x1C, true, NONE},                                 // keypad Enter
    };
    WindowKeyboard enhanced(" 10");
    for (const Case& c : CASES) {
        std::optional<std::vector<KeyTransition>> keys = keysForWord(c.word, lockBits(c.locks));
        ASSERT_TRUE(keys) << std::hex << c.word;
        // The key is the one struck between the modifiers, down then up.
        const KeyTransition& key = (*keys)[keys->size() / 2 - 1];
        EXPECT_EQ(key.code, c.code) << std::hex << c.word;
        EXPECT_EQ(key.extended, c.extended) << std::hex << c.word;
        enhanced.session.syncLocks(lockBits(c.locks));
        wordsRead.clear();
        enhanced.user.keyWord(c.word);
        EXPECT_EQ(hex(only(wordsRead)), hex(c.word)) << "read back";
        enhanced.session.syncLocks(0);
    }
    // Scan code 0: the character through Alt and the keypad.
    wordsRead.clear();
    enhanced.user.keyWord(0x0082);
    EXPECT_EQ(hex(only(wordsRead)), "0082");
    // No key gives these.
    EXPECT_FALSE(keysForWord(0x0000, 0));
    EXPECT_FALSE(keysForWord(0xFF00, 0));
    EXPECT_FALSE(keysForWord(0x1E62, 0));
    EXPECT_THROW(enhanced.user.keyWord(0x0000), std::invalid_argument);
}

TEST(key_map, windowPixelsMapToDriverCoordinates) {
    struct MapCase {
        const char* what;
        int windowWidth, windowHeight;
        bool aspect;
        int windowX, windowY;
        int driverX, driverY;
    };
    const MapCase cases[] = {
        {"top left", 640, 400, false, 0, 0, 0, 0},
        {"bottom right", 640, 400, false, 639, 399, 639, 199},
        {"centre", 640, 400, false, 320, 200, 320, 100},
        {"scale 3, bottom right", 960, 600, false, 959, 599, 639, 199},
        {"pillarbox, picture's left edge", 800, 400, false, 80, 0, 0, 0},
        {"pillarbox, left border", 800, 400, false, 10, 200, 0, 100},
        {"pillarbox, picture's right edge", 800, 400, false, 719, 399, 639, 199},
        {"pillarbox, right border", 800, 400, false, 799, 10, 639, 5},
        {"letterbox, top border", 640, 500, false, 320, 0, 320, 0},
        {"letterbox, picture's top edge", 640, 500, false, 320, 50, 320, 0},
        {"letterbox, bottom border", 640, 500, false, 0, 499, 0, 199},
        {"4:3, bottom right", 640, 480, true, 639, 479, 639, 199},
        {"4:3 pillarboxed, centre", 1000, 480, true, 500, 240, 320, 100},
    };
    for (const MapCase& c : cases) {
        PictureRect r = pictureRect(c.windowWidth, c.windowHeight, WindowScaling::integer, c.aspect);
        DriverPoint p = windowToDriver(c.windowX, c.windowY, r);
        EXPECT_EQ(p.x, c.driverX) << c.what;
        EXPECT_EQ(p.y, c.driverY) << c.what;
    }
}

TEST(key_map, integerPictureKeepsWholeMultiplesWithSquarePixels) {
    PictureRect r = pictureRect(1920, 1080, WindowScaling::integer, false);
    EXPECT_EQ(r.width, 1600);   // 5 x 320 by 5 x 200, centred
    EXPECT_EQ(r.height, 1000);
    EXPECT_EQ(r.x, 160);
    EXPECT_EQ(r.y, 40);
    // At 4:3 the picture fills the height instead.
    r = pictureRect(1920, 1080, WindowScaling::integer, true);
    EXPECT_EQ(r.width, 1440);
    EXPECT_EQ(r.height, 1080);
    EXPECT_EQ(r.x, 240);
    // Smaller than one area: shrunk to fit.
    r = pictureRect(160, 200, WindowScaling::integer, false);
    EXPECT_EQ(r.width, 160);
    EXPECT_EQ(r.height, 100);
    EXPECT_EQ(r.y, 50);
}

struct CentreCase {
    const char* what;
    DesktopRect usable;
    WindowSize size;
    WindowBorders frame;
    int x, y;   // the window's own corner
};

// The frame is centred, so a title bar moves the window down by half its
// height; a window that does not fit keeps its frame's top left in view.
TEST(key_map, theWindowsFrameIsCentredInTheUsableArea) {
    const CentreCase cases[] = {
        {"no frame", {0, 0, 1920, 1080}, {1280, 800}, {0, 0, 0, 0}, 320, 140},
        {"a title bar and thin borders", {0, 0, 1920, 1080}, {1280, 800}, {20, 1, 5, 1}, 320, 147},
        {"below a panel", {0, 40, 1920, 1040}, {1280, 800}, {0, 0, 0, 0}, 320, 160},
        {"on a second screen", {1920, 0, 1280, 1024}, {640, 400}, {0, 0, 0, 0}, 2240, 312},
        {"wider than the area", {0, 0, 600, 400}, {640, 400}, {20, 1, 5, 1}, 1, 20},
    };
    for (const CentreCase& c : cases) {
        DesktopRect r = centreWindow(c.usable, c.size, c.frame);
        EXPECT_EQ(r.x, c.x) << c.what;
        EXPECT_EQ(r.y, c.y) << c.what;
    }
}

// Integer scaling, both modes in the same window: each at the largest
// whole scale of its own frame that fits, centred on black.
TEST(key_map, integerScalingShowsBothModesAtWholeScales) {
    struct PictureCase {
        const char* what;
        int windowWidth, windowHeight, frameWidth, frameHeight;
        PictureRect picture;
    };
    const PictureCase cases[] = {
        {"graphics in 1280 x 800", 1280, 800, kGraphicsWidth, kGraphicsHeight, {0, 0, 1280, 800}},
        {"text in 1280 x 800", 1280, 800, kTextFrameWidth, kTextFrameHeight, {280, 200, 720, 400}},
        {"graphics in 1920 x 1200", 1920, 1200, kGraphicsWidth, kGraphicsHeight, {0, 0, 1920, 1200}},
        {"text in 1920 x 1200", 1920, 1200, kTextFrameWidth, kTextFrameHeight, {240, 200, 1440, 800}},
        {"graphics in a window made wider", 1500, 800, kGraphicsWidth, kGraphicsHeight, {110, 0, 1280, 800}},
    };
    for (const PictureCase& c : cases) {
        PictureRect r =
            pictureRect(c.windowWidth, c.windowHeight, WindowScaling::integer, false, c.frameWidth, c.frameHeight);
        EXPECT_EQ(r.x, c.picture.x) << c.what;
        EXPECT_EQ(r.y, c.picture.y) << c.what;
        EXPECT_EQ(r.width, c.picture.width) << c.what;
        EXPECT_EQ(r.height, c.picture.height) << c.what;
    }
}

// Integer scaling shows 9-dot text frames at whole multiples of their own
// 720 x 400, and the pointer maps across that picture onto the same
// driver range.
TEST(key_map, textPicturesKeepTheirOwnSizeAndMapOntoTheDriverRange) {
    struct TextCase {
        const char* what;
        int windowWidth, windowHeight;
        bool aspect;
        PictureRect picture;
        int windowX, windowY;
        int driverX, driverY;
    };
    const TextCase cases[] = {
        {"scale 1, bottom right", 720, 400, false, {0, 0, 720, 400}, 719, 399, 639, 199},
        {"scale 1, the ninth column of the last cell", 720, 400, false, {0, 0, 720, 400}, 712, 0, 632, 0},
        {"scale 2, centre", 1440, 800, false, {0, 0, 1440, 800}, 720, 400, 320, 100},
        {"graphics-sized window: shrunk to fit", 640, 400, false, {0, 22, 640, 355}, 639, 376, 639, 199},
        {"4:3 letterbox", 720, 600, true, {0, 30, 720, 540}, 360, 30, 320, 0},
    };
    for (const TextCase& c : cases) {
        PictureRect r = pictureRect(c.windowWidth, c.windowHeight, WindowScaling::integer, c.aspect, kTextFrameWidth,
                                    kTextFrameHeight);
        EXPECT_EQ(r.x, c.picture.x) << c.what;
        EXPECT_EQ(r.y, c.picture.y) << c.what;
        EXPECT_EQ(r.width, c.picture.width) << c.what;
        EXPECT_EQ(r.height, c.picture.height) << c.what;
        DriverPoint p = windowToDriver(c.windowX, c.windowY, r);
        EXPECT_EQ(p.x, c.driverX) << c.what;
        EXPECT_EQ(p.y, c.driverY) << c.what;
    }
}

TEST(key_map, theDriverClampsMappedPointsToItsRanges) {
    registerNativeProgram("CONFINE.EXE", confinedPointer, 16);
    TempDir dir;
    Session session(headlessSettings(dir));
    session.start("CONFINE.EXE");
    HeadlessDriver user(session);
    ASSERT_TRUE(user.idle());
    // The window's own path: its pixels mapped to driver coordinates.
    PictureRect r = pictureRect(640, 400, WindowScaling::integer, false);
    Machine& m = session.machine();

    DriverPoint p = windowToDriver(0, 0, r);
    session.moveMouse(p.x, p.y);
    EXPECT_EQ(m.mouse.x, BOX_LEFT);
    EXPECT_EQ(m.mouse.y, BOX_TOP);
    p = windowToDriver(639, 399, r);
    session.moveMouse(p.x, p.y);
    EXPECT_EQ(m.mouse.x, BOX_RIGHT);
    EXPECT_EQ(m.mouse.y, BOX_BOTTOM);
    p = windowToDriver(200, 200, r);   // inside the box: as mapped
    session.moveMouse(p.x, p.y);
    EXPECT_EQ(m.mouse.x, 200);
    EXPECT_EQ(m.mouse.y, 100);
    p = windowToDriver(400, 20, r);    // right of the box and above it
    session.moveMouse(p.x, p.y);
    EXPECT_EQ(m.mouse.x, BOX_RIGHT);
    EXPECT_EQ(m.mouse.y, BOX_TOP);

    ASSERT_TRUE(user.key("Esc"));
    EXPECT_TRUE(session.ended());
}


// The window's keys reach a program running in real time at its poll:
// Insert struck, Shift and Alt held, Num Lock synced from the host.
TEST(key_map, keysAndLocksReachARealTimeProgramAtItsPoll) {
    registerNativeProgram("FLAGS.EXE", flagWatcher, 16);
    TempDir dir;
    MachineSettings s;
    s.clock = ClockMode::real;
    s.drives.push_back({'C', dir.path()});
    Session session(s);
    session.start("FLAGS.EXE");
    session.syncLocks(shiftFlag::numLock);
    struct Step {
        HostKey key;
        bool down;
    };
    for (Step step : {Step{hostKey::insert, true}, Step{hostKey::insert, false}, Step{hostKey::leftShift, true},
                      Step{hostKey::leftAlt, true}}) {
        PhysicalKey k = physicalKeyOf(step.key);
        session.pushKeyTransition({k.code, k.extended, step.down});
    }
    session.waitForEnd();
    EXPECT_EQ(session.exitCode(), 0x80 | 0x20 | 0x08 | 0x02);
}
