// The window's keyboard without the toolkit: host keys as the window system
// names them, turned into BIOS key words of a US PC keyboard, the Alt +
// keypad character entry, the Insert toggle and the shift-flag byte at
// 40:17h. The window translates its toolkit's key events into these calls;
// the tests drive them directly. Depends on bios_keys; allocates nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "host/bios_keys.h"

// A host key code: a key that types a printable character or a control
// character is its (unshifted, lower-case) ASCII code; every other key is its
// USB HID keyboard usage with bit 30 set. This is how the window toolkit
// numbers its key codes, so its codes pass through unchanged.
using HostKey = int32_t;

namespace hostKey {
constexpr HostKey fromUsage(int usage) { return HostKey(usage | 0x40000000); }

constexpr HostKey backspace = 0x08;
constexpr HostKey tab = 0x09;
constexpr HostKey enter = 0x0D;
constexpr HostKey escape = 0x1B;
constexpr HostKey del = 0x7F;

constexpr HostKey capsLock = fromUsage(0x39);
constexpr HostKey f1 = fromUsage(0x3A);    // F1..F12 are 3Ah..45h
constexpr HostKey f2 = fromUsage(0x3B);
constexpr HostKey f3 = fromUsage(0x3C);
constexpr HostKey f4 = fromUsage(0x3D);
constexpr HostKey f5 = fromUsage(0x3E);
constexpr HostKey f6 = fromUsage(0x3F);
constexpr HostKey f7 = fromUsage(0x40);
constexpr HostKey f8 = fromUsage(0x41);
constexpr HostKey f9 = fromUsage(0x42);
constexpr HostKey f10 = fromUsage(0x43);
constexpr HostKey f11 = fromUsage(0x44);
constexpr HostKey f12 = fromUsage(0x45);
constexpr HostKey scrollLock = fromUsage(0x47);
constexpr HostKey pause = fromUsage(0x48);   // Break with Ctrl
constexpr HostKey insert = fromUsage(0x49);
constexpr HostKey home = fromUsage(0x4A);
constexpr HostKey pageUp = fromUsage(0x4B);
constexpr HostKey end = fromUsage(0x4D);
constexpr HostKey pageDown = fromUsage(0x4E);
constexpr HostKey right = fromUsage(0x4F);
constexpr HostKey left = fromUsage(0x50);
constexpr HostKey down = fromUsage(0x51);
constexpr HostKey up = fromUsage(0x52);
constexpr HostKey numLock = fromUsage(0x53);
constexpr HostKey keypadDivide = fromUsage(0x54);
constexpr HostKey keypadMultiply = fromUsage(0x55);
constexpr HostKey keypadMinus = fromUsage(0x56);
constexpr HostKey keypadPlus = fromUsage(0x57);
constexpr HostKey keypadEnter = fromUsage(0x58);
constexpr HostKey keypad1 = fromUsage(0x59);   // keypad 1..9 are 59h..61h, then 0 and the point
constexpr HostKey keypad2 = fromUsage(0x5A);
constexpr HostKey keypad3 = fromUsage(0x5B);
constexpr HostKey keypad4 = fromUsage(0x5C);
constexpr HostKey keypad5 = fromUsage(0x5D);
constexpr HostKey keypad6 = fromUsage(0x5E);
constexpr HostKey keypad7 = fromUsage(0x5F);
constexpr HostKey keypad8 = fromUsage(0x60);
constexpr HostKey keypad9 = fromUsage(0x61);
constexpr HostKey keypad0 = fromUsage(0x62);
constexpr HostKey keypadPeriod = fromUsage(0x63);
constexpr HostKey leftCtrl = fromUsage(0xE0);
constexpr HostKey leftShift = fromUsage(0xE1);
constexpr HostKey leftAlt = fromUsage(0xE2);
constexpr HostKey rightCtrl = fromUsage(0xE4);
constexpr HostKey rightShift = fromUsage(0xE5);
constexpr HostKey rightAlt = fromUsage(0xE6);
}  // namespace hostKey

// The modifier and lock state the window system reports with a key.
struct HostModifiers {
    bool leftShift = false;
    bool rightShift = false;
    bool ctrl = false;
    bool alt = false;
    bool numLock = false;
    bool capsLock = false;
    bool scrollLock = false;
};

// The word a key gives with these modifiers, or nothing when the BIOS gives
// none (a modifier alone, Ctrl with a key that has no control word).
std::optional<uint16_t> keyWordFor(HostKey key, const HostModifiers& mods);

// What the keyboard remembers between key events.
struct HostKeyboard {
    bool insertOn = false;   // toggled by every press of Insert, shown in bit 7 of the shift flags
    int altCode = -1;        // -1: no keypad digit since Alt went down; else the code composed so far
};

// A key went down (repeat: the host's auto-repeat). Returns the word to put
// in the BIOS buffer, if any. Keypad digits with Alt held compose a code
// instead of giving a word.
std::optional<uint16_t> hostKeyDown(HostKeyboard& kb, HostKey key, const HostModifiers& mods, bool repeat);
// A key went up. Releasing Alt after keypad digits gives the composed
// character, with scan code 0.
std::optional<uint16_t> hostKeyUp(HostKeyboard& kb, HostKey key);

// The shift-flag byte at 40:17h for this state.
uint8_t shiftFlagsFor(const HostKeyboard& kb, const HostModifiers& mods);

// The key of the PC keyboard a host key is, as the keyboard sends it (its
// set-1 code, E0h first for the enhanced keyboard's own keys), modifiers
// and locks included; code 0 for a host key the PC keyboard does not have.
PhysicalKey physicalKeyOf(HostKey key);
