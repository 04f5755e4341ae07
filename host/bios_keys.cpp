// Key names and the keys behind key words: the named keys of a US PC
// keyboard, its main block's characters, and the search of the firmware's
// scan-code table for the key that gives a word.
#include "host/bios_keys.h"

#include <cctype>

#include "platform/keyboard_bios.h"
#include "platform/pc_firmware.h"

namespace {

// The keys scripts name, and the physical key each is. The cursor keys
// are the separate block's.
struct NamedKey {
    const char* name;
    PhysicalKey key;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"Esc", {0x01, false}},       {"Escape", {0x01, false}},    {"Enter", {0x1C, false}},
    {"Tab", {0x0F, false}},       {"Backspace", {0x0E, false}}, {"Space", {0x39, false}},
    {"Up", {0x48, true}},         {"Down", {0x50, true}},       {"Left", {0x4B, true}},
    {"Right", {0x4D, true}},      {"Home", {0x47, true}},       {"End", {0x4F, true}},
    {"PgUp", {0x49, true}},       {"PgDn", {0x51, true}},       {"Ins", {0x52, true}},
    {"Insert", {0x52, true}},     {"Del", {0x53, true}},        {"Delete", {0x53, true}},
    {"F1", {0x3B, false}},        {"F2", {0x3C, false}},        {"F3", {0x3D, false}},
    {"F4", {0x3E, false}},        {"F5", {0x3F, false}},        {"F6", {0x40, false}},
    {"F7", {0x41, false}},        {"F8", {0x42, false}},        {"F9", {0x43, false}},
    {"F10", {0x44, false}},       {"F11", {0x57, false}},       {"F12", {0x58, false}},
    {"CapsLock", kCapsLockKey},   {"NumLock", kNumLockKey},     {"ScrollLock", kScrollLockKey},
    {"Break", kBreakKey},
};

// The main block's character keys: unshifted and shifted character, scan code.
struct CharRow {
    char plain, shifted;
    uint8_t scan;
};
constexpr CharRow CHAR_TABLE[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},
    {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14},
    {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19},
    {'[', '{', 0x1A}, {']', '}', 0x1B},
    {'a', 'A', 0x1E}, {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},
    {'h', 'H', 0x23}, {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26},
    {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B},
    {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F}, {'b', 'B', 0x30},
    {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},
    {' ', ' ', 0x39},
};

// The modifiers a name may carry, the key each holds, its shift flag.
struct ModifierName {
    const char* prefix;
    PhysicalKey key;
    uint8_t flag;
};
constexpr ModifierName MODIFIERS[] = {
    {"Shift", kLeftShiftKey, shiftFlag::leftShift},
    {"Ctrl", kLeftCtrlKey, shiftFlag::ctrl},
    {"Alt", kLeftAltKey, shiftFlag::alt},
};

// What the search for a word holds around a key, in the order tried.
struct HeldForWord {
    PhysicalKey key;   // code 0: nothing held
    uint8_t flag;
};
constexpr HeldForWord SEARCH_ORDER[] = {
    {{}, 0},
    {kLeftShiftKey, shiftFlag::leftShift},
    {kLeftCtrlKey, shiftFlag::ctrl},
    {kLeftAltKey, shiftFlag::alt},
};

constexpr uint8_t LAST_KEY_CODE = 0x58;   // F12
constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr uint8_t FIRST_BEYOND_ASCII = 0x80;

// The keypad's keys, 37h (*) and 47h..53h, whose characters the main block types too.
constexpr uint8_t KEYPAD_TIMES = 0x37, KEYPAD_FIRST = 0x47, KEYPAD_LAST = 0x53;
bool onKeypad(uint8_t code) { return code == KEYPAD_TIMES || (code >= KEYPAD_FIRST && code <= KEYPAD_LAST); }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts to uint8_t matter: std::tolower is undefined for a negative char other than EOF.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

KeyTransition transition(PhysicalKey key, bool down) { return {key.code, key.extended, down}; }

// A key struck with one key held around it (or none).
std::vector<KeyTransition> strokesOf(PhysicalKey key, PhysicalKey held) {
    std::vector<KeyTransition> out;
    if (held.code) out.push_back(transition(held, true));
    out.push_back(transition(key, true));
    out.push_back(transition(key, false));
    if (held.code) out.push_back(transition(held, false));
    return out;
}

PhysicalKey keypadKeyForDigit(int digit) {
    for (uint8_t code = 0; code <= LAST_KEY_CODE; ++code)
        if (keypadDigitOf(code, false) == digit) return {code, false};
    return {};
}

// Alt held while the keypad's digits give the code, the code's on release.
std::vector<KeyTransition> altKeypadStrokes(uint8_t code) {
    std::vector<KeyTransition> out{transition(kLeftAltKey, true)};
    std::string digits = std::to_string(code);
    for (char d : digits) {
        PhysicalKey key = keypadKeyForDigit(d - '0');
        out.push_back(transition(key, true));
        out.push_back(transition(key, false));
    }
    out.push_back(transition(kLeftAltKey, false));
    return out;
}

// The first key, alone or with one modifier, whose word passes the test.
template <typename Test>
std::optional<std::vector<KeyTransition>> searchKeys(uint8_t locks, bool greyToo, Test matches) {
    for (const HeldForWord& held : SEARCH_ORDER) {
        uint8_t flags = uint8_t(locks | held.flag);
        for (int grey = 0; grey <= (greyToo ? 1 : 0); ++grey)
            for (uint8_t code = 1; code <= LAST_KEY_CODE; ++code)
                if (uint16_t w = keyWordOfScanCode(code, grey, flags); w && matches(w))
                    return strokesOf({code, bool(grey)}, held.key);
    }
    return std::nullopt;
}

}  // namespace

PhysicalKey mainBlockKeyFor(char ch, bool* shifted) {
    for (const CharRow& row : CHAR_TABLE) {
        if (row.plain != ch && row.shifted != ch) continue;
        *shifted = ch == row.shifted && ch != row.plain;
        return {row.scan, false};
    }
    *shifted = false;
    return {};
}

std::optional<KeyChord> keyChordForName(std::string_view keyText, std::string* why) {
    KeyChord chord;
    uint8_t flags = 0;
    std::string_view rest = keyText;
    for (;;) {
        std::size_t plus = rest.find('+');
        if (plus == std::string_view::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string_view prefix = rest.substr(0, plus);
        const ModifierName* modifier = nullptr;
        for (const ModifierName& m : MODIFIERS)
            if (prefix == m.prefix) modifier = &m;
        if (!modifier) {
            *why = "unknown modifier \"" + std::string(prefix) + "\" (Shift, Ctrl or Alt)";
            return std::nullopt;
        }
        if (!(flags & modifier->flag)) chord.held.push_back(modifier->key);
        flags |= modifier->flag;
        rest = rest.substr(plus + 1);
    }
    for (const NamedKey& named : NAMED_KEYS)
        if (equalsIgnoreCase(rest, named.name)) chord.key = named.key;
    if (!chord.key.code && rest.size() == 1) {
        bool shifted = false;
        chord.key = mainBlockKeyFor(rest[0], &shifted);
        if (shifted && !(flags & shiftFlag::leftShift)) {
            chord.held.push_back(kLeftShiftKey);
            flags |= shiftFlag::leftShift;
        }
    }
    if (!chord.key.code) {
        *why = "unknown key name \"" + std::string(rest) + "\"";
        return std::nullopt;
    }
    bool lock = chord.key.code == kCapsLockKey.code || chord.key.code == kNumLockKey.code ||
                (chord.key.code == kScrollLockKey.code && !chord.key.extended);
    bool ctrlBreak = chord.key.code == kBreakKey.code && chord.key.extended && (flags & shiftFlag::ctrl);
    if (!lock && !ctrlBreak && !keyWordOfScanCode(chord.key.code, chord.key.extended, flags)) {
        *why = "the keyboard gives no key word for \"" + std::string(keyText) + "\"";
        return std::nullopt;
    }
    return chord;
}

std::vector<KeyTransition> chordTransitions(const KeyChord& chord, bool down) {
    std::vector<KeyTransition> out;
    if (down) {
        for (PhysicalKey held : chord.held) out.push_back(transition(held, true));
        out.push_back(transition(chord.key, true));
    } else {
        out.push_back(transition(chord.key, false));
        for (auto held = chord.held.rbegin(); held != chord.held.rend(); ++held)
            out.push_back(transition(*held, false));
    }
    return out;
}

std::optional<std::vector<KeyTransition>> keysForWord(uint16_t word, uint8_t shiftFlags) {
    uint8_t locks = shiftFlags & shiftFlag::locks;
    if (word >> 8 == 0) return uint8_t(word) ? std::optional(altKeypadStrokes(uint8_t(word))) : std::nullopt;
    if (auto exact = searchKeys(locks, true, [&](uint16_t w) { return w == word; })) return exact;
    return searchKeys(locks, true, [&](uint16_t w) { return standardKeyWord(w) == word; });
}

std::optional<std::vector<KeyTransition>> keysForCharacter(uint8_t code, uint8_t shiftFlags) {
    if (code == 0) return std::nullopt;
    if (code == uint8_t(LINE_FEED)) code = uint8_t(CARRIAGE_RETURN);
    if (code < FIRST_BEYOND_ASCII) {
        // Only the keys that type, alone or with Shift: a control code
        // that only Ctrl gives (Ctrl+A, 1E01h) is not the character 01h.
        uint8_t locks = shiftFlags & shiftFlag::locks;
        for (int s = 0; s < 2; ++s) {
            const HeldForWord& held = SEARCH_ORDER[s];
            for (uint8_t key = 1; key <= LAST_KEY_CODE; ++key) {
                if (onKeypad(key)) continue;   // a typist's characters are the main block's
                uint16_t w = keyWordOfScanCode(key, false, uint8_t(locks | held.flag));
                if (w && uint8_t(w) == code) return strokesOf({key, false}, held.key);
            }
        }
    }
    return altKeypadStrokes(code);
}
