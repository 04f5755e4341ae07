// The window's keyboard without the toolkit: host keys as the window system
// names them, each the key of a US PC keyboard it is. The window sends
// that key's transitions and nothing more; what they mean (words, Shift,
// the locks, Insert, Alt and the keypad) is the firmware's. Depends on
// bios_keys for the main block's characters; allocates nothing.
#pragma once

#include <cstdint>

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

// The key of the PC keyboard a host key is, as the keyboard sends it (its
// set-1 code, E0h first for the enhanced keyboard's own keys); code 0 for
// a host key the PC keyboard does not have.
PhysicalKey physicalKeyOf(HostKey key);
