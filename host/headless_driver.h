// A user at a headless session: the keyboard, the mouse and the clock, and
// eyes that read the screen back. Scripts (runScript) and the tests drive
// sessions through this one class, so both give exactly the input that the
// window gives and read the screen the same way:
//
//   - keys are named as scripts name them ("Esc", "Shift+F1", "Alt+U",
//     "a", "Y") and go in as the keyboard's transitions of those keys
//     (Shift down, F1 down, F1 up, Shift up), which the firmware makes
//     into words as it makes the window's;
//   - text is typed key by key on a US keyboard, each key taken by the
//     program before the next, so the 15-key buffer never overflows;
//   - pointer positions are screen units: pixels (0..319 x 0..199) in the
//     graphics mode, cells (column, row) in text mode, turned into the
//     mouse driver's 0..639 x 0..199 by the mode shown when they are given;
//   - the clock moves tick by tick, the program running until idle after
//     each tick.
//
// Every input call gives its input and then lets the program run until it
// waits for input again or ends. It returns false when the program did
// neither within the session's watchdog (a program computing for ever).
//
//     Session session(headlessSettings(dir));   // tests/test_support.h
//     session.start("ZBMENU.EXE");
//     HeadlessDriver user(session);
//     user.idle();                               // the menu waits at page 1
//     user.click(kRightButton, 160, 100);        // graphics: a pixel; page 2
//     user.key("F1");                            // into the data editor
//     user.type("GAMES");                        // over entry 1's Title
//     EXPECT_EQ(user.cells(1, 9, 5), "GAMES");   // text: row 1, column 9
//     user.keys({"Esc", "Y", "N"});              // quit without saving
//
// Depends on the session, the key tables and the frame renderer; allocates
// nothing of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/bios_keys.h"
#include "host/screenshot.h"

class Session;
struct Machine;

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;

class HeadlessDriver {
public:
    // The session must be headless and started; the driver does not own it.
    explicit HeadlessDriver(Session& session);

    // ---- input, each followed by a run until idle

    // Runs the program until it waits for input or ends.
    bool idle();
    // The named key, `times` times over: its modifiers and the key
    // pressed, the program run until idle, released, run until idle again.
    // The lock keys ("CapsLock", "NumLock", "ScrollLock") and Insert toggle
    // the firmware's shift flags as on a PC; with Caps Lock on a letter
    // comes shifted; "Ctrl+Break" is Break with Ctrl held, a break for the
    // firmware. A name the keyboard does not have, or keys that give no
    // word, throw std::invalid_argument with the reason.
    bool key(std::string_view name, int times = 1);
    // Each named key once, in order.
    bool keys(std::initializer_list<std::string_view> names);
    // A BIOS key word, scan code in the high byte, character in the low:
    // the keys that give it with the locks as they stand (keysForWord). A
    // word no key gives throws std::invalid_argument.
    bool keyWord(uint16_t word, int times = 1);
    // Text in the PC character set, key by key (keysForCharacter);
    // characters above 7Fh come through Alt and the keypad, with scan
    // code 0.
    bool type(std::string_view cp437);
    // Brings the shift-flag byte at 40:17h to flags as a user would: the
    // locks and Insert struck where they differ, then Shift, Ctrl and Alt
    // held down (left ones) or let go.
    bool shiftFlags(uint8_t flags);
    // The pointer to screen units (x, y): pixels in the graphics mode,
    // column and row in text mode.
    bool move(int x, int y);
    // Move, press, run until idle, release.
    bool click(int button, int x, int y);
    bool press(int button);
    bool release(int button);
    // The virtual clock moves on by whole ticks, or by PIT clocks, or by
    // seconds; the program runs until idle after each tick. A program that
    // never waits for input (a demo drawing for ever) runs for exactly that
    // time, and the wait returns true.
    bool waitTicks(uint32_t ticks);
    bool waitClocks(uint64_t clocks);
    bool waitSeconds(uint32_t seconds);

    // ---- what the screen shows

    Session& session() { return session_; }
    Machine& machine();
    // The video mode shown: 03h text, 13h graphics.
    uint8_t screenMode();
    // Mode 13h: the palette index at screen pixel (x, y).
    uint8_t pixel(int x, int y);
    // The shown text page: the character and attribute of a cell, a run of
    // cells' characters (the PC character set), the whole screen as UTF-8 lines.
    uint8_t cellChar(int row, int column);
    uint8_t cellAttr(int row, int column);
    std::string cells(int row, int column, int count);
    std::string screenText();
    // The current mode's screen memory: 64,000 bytes of pixels, or the 4,000
    // bytes of text page 0.
    std::vector<uint8_t> screenMemory();
    // What the window would show now, the pointer included.
    Frame shot();
    // The text cursor of page 0, and its shape (start line high, end line low).
    int cursorRow();
    int cursorColumn();
    uint16_t cursorShape();

private:
    // Sends the transitions, the program running until idle after each of
    // a key that is not Shift, Ctrl or Alt, and after the last.
    bool strike(const std::vector<KeyTransition>& keys);
    Session& session_;
};
