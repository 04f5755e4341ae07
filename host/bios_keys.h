// The keys of a US PC keyboard and the BIOS key words they produce with
// Shift, Ctrl and Alt, as the IBM BIOS tables give them. Shared by the
// script reader and the window's keyboard. Allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class PcKey : uint8_t {
    none,
    escape, enter, tab, backspace,
    up, down, left, right, home, end, pageUp, pageDown, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    // Keys that carry a character: letters, digits and punctuation of the
    // main block, identified by their unshifted character.
    character,
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The key word (scan code in the high byte, character in the low byte) of a
// key with modifiers, or nothing when the BIOS produces no word for the
// combination. For PcKey::character, ch is the unshifted character
// ('a'..'z', '0'..'9', or one of `-=[];'\`,./` and space).
std::optional<uint16_t> biosKeyWord(PcKey key, KeyModifiers mods, char ch = 0);

// The key word that typing this character gives on a US keyboard (with Shift
// where the character needs it). Characters above 7Fh, which the keyboard
// has no key for, come with scan code 0, as Alt and the keypad give them.
uint16_t biosWordForCharacter(uint8_t code);

// "Esc", "Enter", "F1", "PgUp", "a", "7", ... (case-insensitive for the
// named keys); PcKey::none when the name is unknown.
PcKey pcKeyFromName(std::string_view name, char* ch);

// The word of a key named as scripts name it: a key name after any of
// "Shift+", "Ctrl+" and "Alt+" ("Shift+Ctrl+F1", "Alt+U", "Y"). Nothing,
// with the reason in *why, when the name is unknown or the BIOS gives no
// word for the combination.
std::optional<uint16_t> keyWordForName(std::string_view keyText, std::string* why);

// A key of the keyboard as it reports itself: its code of scan code set 1,
// and whether it is one of the enhanced keyboard's (sent after E0h).
struct PhysicalKey {
    uint8_t code = 0;        // 0: no key gives the word (Alt and keypad codes, characters beyond ASCII)
    bool extended = false;
};

// The key that gives this word, whatever modifiers it takes: the word's
// scan code, or for the words the BIOS gives with Shift, Ctrl or Alt a
// code of their own (Ctrl+Left 7300h), the key's. The cursor keys are the
// separate block's (E0h), unless the word carries the keypad's character.
PhysicalKey physicalKeyFor(uint16_t word);

// The lock keys, which give no word: the set-1 code of "CapsLock",
// "NumLock" or "ScrollLock" (any case), or nothing for another name.
std::optional<uint8_t> lockKeyCode(std::string_view name);

// "Ctrl+Break" (any case): Break, E0h 46h, with Ctrl held, which the
// firmware turns into a break rather than a word.
bool isCtrlBreak(std::string_view name);
constexpr PhysicalKey kBreakKey{0x46, true};
constexpr PhysicalKey kLeftCtrlKey{0x1D, false};
