// Keys as scripts and tests name them, made into what a user's fingers do
// on a US PC keyboard: the set-1 key transitions (Shift down, F1 down, F1
// up, Shift up). What the keys mean is the firmware's alone: a key word is
// turned into keys by asking the firmware's own scan-code table which key
// gives it, so a script's keys and the window's reach a program as the
// same bytes. Depends on the firmware's keyboard table; allocates the
// transition lists it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard_controller.h"

// A key of the keyboard as it reports itself: its code of scan code set 1,
// and whether it is one of the enhanced keyboard's (sent after E0h).
struct PhysicalKey {
    uint8_t code = 0;        // 0: no key
    bool extended = false;
};

constexpr PhysicalKey kLeftShiftKey{0x2A, false};
constexpr PhysicalKey kRightShiftKey{0x36, false};
constexpr PhysicalKey kLeftCtrlKey{0x1D, false};
constexpr PhysicalKey kRightCtrlKey{0x1D, true};
constexpr PhysicalKey kLeftAltKey{0x38, false};
constexpr PhysicalKey kRightAltKey{0x38, true};
constexpr PhysicalKey kCapsLockKey{0x3A, false};
constexpr PhysicalKey kNumLockKey{0x45, false};
constexpr PhysicalKey kScrollLockKey{0x46, false};
constexpr PhysicalKey kInsertKey{0x52, true};    // the cursor block's, which Num Lock leaves alone
constexpr PhysicalKey kBreakKey{0x46, true};     // Break, E0h 46h: with Ctrl, a break

// The main block's key that types this ASCII character on a US keyboard
// ('a', 'A', '1', '!', ';', space ...), and whether it takes Shift; code 0
// for a character no key of the main block types.
PhysicalKey mainBlockKeyFor(char ch, bool* shifted);

// A key with the modifiers held around it, as a name gives them.
struct KeyChord {
    std::vector<PhysicalKey> held;   // pressed first, in order, released last
    PhysicalKey key;
};

// A key named as scripts name it: a key name after any of "Shift+",
// "Ctrl+" and "Alt+" ("Shift+Ctrl+F1", "Alt+U", "Y", "CapsLock",
// "Ctrl+Break"). A shifted character named on its own ("A", "!") brings
// its Shift with it. Nothing, with the reason in *why, when the name is
// unknown or the keys give no key word (Ctrl+1), apart from the lock keys
// and Ctrl+Break, which act without one.
std::optional<KeyChord> keyChordForName(std::string_view keyText, std::string* why);

// The transitions of a chord: the held keys and the key going down
// (down true), or the key and the held keys coming up again.
std::vector<KeyTransition> chordTransitions(const KeyChord& chord, bool down);

// The keys that give this word with the lock keys as they stand (the
// shiftFlag:: lock bits of shiftFlags): a key alone, or with Shift, Ctrl or
// Alt held, the one whose word is this one first, else the one the
// standard read gives as it (grey Up, 48E0h, for 4800h); a word of scan
// code 0 is its character through Alt and the keypad's digits. Nothing
// when no key gives the word (0000h, or a scan code no key has).
std::optional<std::vector<KeyTransition>> keysForWord(uint16_t word, uint8_t shiftFlags);

// The keys that type this character (the PC character set): the main
// block's key that types it, with Shift where it needs it, or, for
// characters above 7Fh and those no key types, Alt with the keypad digits
// of its code. Line feed types as Enter. Nothing for character 00h.
std::optional<std::vector<KeyTransition>> keysForCharacter(uint8_t code, uint8_t shiftFlags);
