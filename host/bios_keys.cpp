// The BIOS key tables: one row per key, its scan code and the words it
// gives plain, with Shift, with Ctrl and with Alt (0 where the BIOS gives none).
#include "host/bios_keys.h"

#include <array>
#include <cctype>
#include <string>

namespace {

// biosKeyWord finds a row by key and picks one of the four words; pcKeyFromName finds it by name,
// ignoring case. In both the first matching row wins, so keys and names must stay unique.
struct KeyRow {
    PcKey key;
    const char* name;
    uint16_t plain, shift, ctrl, alt;
};

// A word whose high byte is not the key's own scan code needs a matching row in WORD_KEYS, or
// physicalKeyFor cannot lead it back to the key. F11's 8500h, for example, goes back to key 57h
// through the row for 85h.
constexpr KeyRow KEY_TABLE[] = {
    {PcKey::escape,    "Esc",       0x011B, 0x011B, 0x011B, 0x0100},
    {PcKey::enter,     "Enter",     0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {PcKey::tab,       "Tab",       0x0F09, 0x0F00, 0x9400, 0xA500},
    {PcKey::backspace, "Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {PcKey::up,        "Up",        0x4800, 0x4800, 0x8D00, 0x9800},
    {PcKey::down,      "Down",      0x5000, 0x5000, 0x9100, 0xA000},
    {PcKey::left,      "Left",      0x4B00, 0x4B00, 0x7300, 0x9B00},
    {PcKey::right,     "Right",     0x4D00, 0x4D00, 0x7400, 0x9D00},
    {PcKey::home,      "Home",      0x4700, 0x4700, 0x7700, 0x9700},
    {PcKey::end,       "End",       0x4F00, 0x4F00, 0x7500, 0x9F00},
    {PcKey::pageUp,    "PgUp",      0x4900, 0x4900, 0x8400, 0x9900},
    {PcKey::pageDown,  "PgDn",      0x5100, 0x5100, 0x7600, 0xA100},
    {PcKey::insert,    "Ins",       0x5200, 0x5200, 0x9200, 0xA200},
    {PcKey::del,       "Del",       0x5300, 0x5300, 0x9300, 0xA300},
    {PcKey::f1,        "F1",        0x3B00, 0x5400, 0x5E00, 0x6800},
    {PcKey::f2,        "F2",        0x3C00, 0x5500, 0x5F00, 0x6900},
    {PcKey::f3,        "F3",        0x3D00, 0x5600, 0x6000, 0x6A00},
    {PcKey::f4,        "F4",        0x3E00, 0x5700, 0x6100, 0x6B00},
    {PcKey::f5,        "F5",        0x3F00, 0x5800, 0x6200, 0x6C00},
    {PcKey::f6,        "F6",        0x4000, 0x5900, 0x6300, 0x6D00},
    {PcKey::f7,        "F7",        0x4100, 0x5A00, 0x6400, 0x6E00},
    {PcKey::f8,        "F8",        0x4200, 0x5B00, 0x6500, 0x6F00},
    {PcKey::f9,        "F9",        0x4300, 0x5C00, 0x6600, 0x7000},
    {PcKey::f10,       "F10",       0x4400, 0x5D00, 0x6700, 0x7100},
    {PcKey::f11,       "F11",       0x8500, 0x8700, 0x8900, 0x8B00},
    {PcKey::f12,       "F12",       0x8600, 0x8800, 0x8A00, 0x8C00},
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

// Alt with the digit row gives 78h..83h as the scan code and no character.
constexpr uint8_t ALT_DIGIT_ROW_FIRST = 0x78;

// The codes of words the BIOS makes for keys held with Shift, Ctrl or Alt,
// and the key each comes from: runs of codes from a first key on (the
// function keys, the digit row), then single codes.
struct WordKeyRow {
    // Both ends are inclusive. A code maps to firstKey plus its distance from firstWordCode, so a
    // run may only cover keys whose own codes follow one another in the same order.
    uint8_t firstWordCode, lastWordCode;
    uint8_t firstKey;
    // Copied to PhysicalKey::extended, for the whole run.
    bool extended;
};
// The ranges do not overlap, so the order of the rows does not matter. Codes that fall between
// them, such as 72h or 9Ah, belong to no key here.
constexpr WordKeyRow WORD_KEYS[] = {
    {0x54, 0x5D, 0x3B, false},   // Shift+F1..F10
    {0x5E, 0x67, 0x3B, false},   // Ctrl+F1..F10
    {0x68, 0x71, 0x3B, false},   // Alt+F1..F10
    {0x78, 0x83, 0x02, false},   // Alt+1..=
    {0x85, 0x85, 0x57, false},   // F11, F12 and their Shift, Ctrl, Alt words
    {0x86, 0x86, 0x58, false},
    {0x87, 0x87, 0x57, false},
    {0x88, 0x88, 0x58, false},
    {0x89, 0x89, 0x57, false},
    {0x8A, 0x8A, 0x58, false},
    {0x8B, 0x8B, 0x57, false},
    {0x8C, 0x8C, 0x58, false},
    {0x73, 0x73, 0x4B, true},    // Ctrl+Left, Right, End, PgDn, Home
    {0x74, 0x74, 0x4D, true},
    {0x75, 0x75, 0x4F, true},
    {0x76, 0x76, 0x51, true},
    {0x77, 0x77, 0x47, true},
    {0x84, 0x84, 0x49, true},    // Ctrl+PgUp
    {0x8D, 0x8D, 0x48, true},    // Ctrl+Up, and the keypad's Ctrl words
    {0x8E, 0x8E, 0x4A, false},
    {0x8F, 0x8F, 0x4C, false},
    {0x90, 0x90, 0x4E, false},
    {0x91, 0x91, 0x50, true},
    {0x92, 0x92, 0x52, true},
    {0x93, 0x93, 0x53, true},
    {0x94, 0x94, 0x0F, false},   // Ctrl+Tab
    {0x95, 0x95, 0x35, true},    // Ctrl+keypad /
    {0x96, 0x96, 0x37, false},   // Ctrl+keypad *
    {0x97, 0x99, 0x47, true},    // Alt+Home, Up, PgUp
    {0x9B, 0x9B, 0x4B, true},    // Alt+Left, Right, End, Down, PgDn, Ins, Del
    {0x9D, 0x9D, 0x4D, true},
    {0x9F, 0xA3, 0x4F, true},
    {0xA4, 0xA4, 0x35, true},    // Alt+keypad /
    {0xA5, 0xA5, 0x0F, false},   // Alt+Tab
    {0xA6, 0xA6, 0x1C, true},    // Alt+keypad Enter
};

// The last make code of the keyboard's keys (F12).
constexpr uint8_t LAST_KEY_CODE = 0x58;
// Home..Del: the keys the keypad shares with the separate cursor block.
constexpr uint8_t CURSOR_BLOCK_FIRST = 0x47;
constexpr uint8_t CURSOR_BLOCK_LAST = 0x53;
// This code and the next two lie between CURSOR_BLOCK_FIRST and CURSOR_BLOCK_LAST but belong to
// the keypad alone, so physicalKeyFor has to take them out of the range.
constexpr uint8_t KEYPAD_MINUS = 0x4A;
constexpr uint8_t KEYPAD_FIVE = 0x4C;
constexpr uint8_t KEYPAD_PLUS = 0x4E;
constexpr uint8_t ENHANCED_CHARACTER = 0xE0;   // the character of the enhanced keys' words

struct LockKeyName {
    const char* name;
    uint8_t code;
};
constexpr LockKeyName LOCK_KEY_NAMES[] = {{"CapsLock", 0x3A}, {"NumLock", 0x45}, {"ScrollLock", 0x46}};

// Matches either character of a key, so 'a' and 'A' give the same row and the caller must compare
// ch with the row to learn which was meant. The pointer is into the constant table and stays
// valid; null means that no key of the main block carries the character.
const CharRow* findChar(char ch) {
    for (const CharRow& row : CHAR_TABLE)
        if (row.plain == ch || row.shifted == ch) return &row;
    return nullptr;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts to uint8_t matter: std::tolower is undefined for a negative char other than EOF.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

}  // namespace

// With several modifiers held, Alt outranks Ctrl and Ctrl outranks Shift, for character keys and
// named keys alike: Shift+Ctrl+F1 gives the Ctrl word 5E00h.
std::optional<uint16_t> biosKeyWord(PcKey key, KeyModifiers mods, char ch) {
    if (key == PcKey::character) {
        const CharRow* row = findChar(ch);
        if (!row) return std::nullopt;
        uint16_t scan = uint16_t(row->scan << 8);
        bool letter = row->plain >= 'a' && row->plain <= 'z';
        if (mods.alt) {
            // The digit row's scan codes run from 02h to 0Dh without a gap, so one offset serves
            // all: '1' gives 78h + 02h - 02h, word 7800h, and '=' gives 78h + 0Dh - 02h, word
            // 8300h.
            if (row->scan >= 0x02 && row->scan <= 0x0D) return uint16_t((ALT_DIGIT_ROW_FIRST + row->scan - 0x02) << 8);
            if (row->plain == ' ') return uint16_t(0x3920);
            return scan;
        }
        if (mods.ctrl) {
            // Counts from the unshifted letter, so "Ctrl+c" and "Ctrl+C" agree: scan code 2Eh with
            // character 3 makes 2E03h.
            if (letter) return uint16_t(scan | (row->plain - 'a' + 1));
            switch (row->plain) {
            case '2': return uint16_t(0x0300);
            case '6': return uint16_t(0x071E);
            case '-': return uint16_t(0x0C1F);
            case '[': return uint16_t(0x1A1B);
            case ']': return uint16_t(0x1B1D);
            case '\\': return uint16_t(0x2B1C);
            case ' ': return uint16_t(0x3920);
            default: return std::nullopt;
            }
        }
        // A shifted character named on its own ("A", "!") brings its Shift with it.
        bool shifted = mods.shift || (ch == row->shifted && ch != row->plain);
        // '!' finds the row of '1', counts as shifted and gives 0221h; '1' with Shift held gives
        // the same word.
        char out = shifted ? row->shifted : row->plain;
        return uint16_t(scan | uint8_t(out));
    }
    for (const KeyRow& row : KEY_TABLE) {
        if (row.key != key) continue;
        uint16_t word = mods.alt ? row.alt : mods.ctrl ? row.ctrl : mods.shift ? row.shift : row.plain;
        if (!word) return std::nullopt;
        return word;
    }
    // Reached for PcKey::none, which has no row.
    return std::nullopt;
}

// Control characters are settled first because CHAR_TABLE has no rows for them; carriage return
// and line feed both become Enter. 'A' gives 1E41h. A code without a row, such as 01h or E1h, is
// returned as it is, with scan code 0.
uint16_t biosWordForCharacter(uint8_t code) {
    if (code == '\r' || code == '\n') return 0x1C0D;
    if (code == '\t') return 0x0F09;
    if (code == 0x1B) return 0x011B;
    if (code == 0x08) return 0x0E08;
    if (code < 0x80) {
        if (const CharRow* row = findChar(char(code))) return uint16_t(row->scan << 8 | code);
    }
    return code;
}

// Strips modifiers from the front until a key name is left, then joins pcKeyFromName and
// biosKeyWord. Modifiers may come in any order or twice, but unlike key names their case counts.
// *why is written only on failure.
std::optional<uint16_t> keyWordForName(std::string_view keyText, std::string* why) {
    KeyModifiers mods;
    std::string_view rest = keyText;
    for (;;) {
        std::size_t plus = rest.find('+');
        // A plus sign at the start or end of the rest is not a separator. So "Shift++" leaves "+",
        // the key itself, and gives 0D2Bh, while "Ctrl+" stays whole and fails as an unknown key
        // name.
        if (plus == std::string_view::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string_view prefix = rest.substr(0, plus);
        if (prefix == "Shift") mods.shift = true;
        else if (prefix == "Ctrl") mods.ctrl = true;
        else if (prefix == "Alt") mods.alt = true;
        else {
            *why = "unknown modifier \"" + std::string(prefix) + "\" (Shift, Ctrl or Alt)";
            return std::nullopt;
        }
        rest = rest.substr(plus + 1);
    }
    char ch = 0;
    PcKey key = pcKeyFromName(rest, &ch);
    if (key == PcKey::none) {
        *why = "unknown key name \"" + std::string(rest) + "\"";
        return std::nullopt;
    }
    std::optional<uint16_t> word = biosKeyWord(key, mods, ch);
    if (!word) *why = "the keyboard gives no key word for \"" + std::string(keyText) + "\"";
    return word;
}

PhysicalKey physicalKeyFor(uint16_t word) {
    uint8_t code = uint8_t(word >> 8);
    uint8_t character = uint8_t(word);
    // This search must come before the plain reading below, since 54h to 58h are also within the
    // range of key codes: 5700h is Shift+F4, and 3Bh + (57h - 54h) gives 3Eh, the F4 key, not F11.
    for (const WordKeyRow& row : WORD_KEYS)
        if (code >= row.firstWordCode && code <= row.lastWordCode)
            return {uint8_t(row.firstKey + (code - row.firstWordCode)), row.extended};
    if (code == 0 || code > LAST_KEY_CODE) return {};
    bool cursorBlock = code >= CURSOR_BLOCK_FIRST && code <= CURSOR_BLOCK_LAST && code != KEYPAD_MINUS &&
                       code != KEYPAD_FIVE && code != KEYPAD_PLUS;
    // 4B00h and 4BE0h are the separate Left key, but 4B34h carries the character '4' and so comes
    // from the keypad.
    return {code, cursorBlock && (character == 0 || character == ENHANCED_CHARACTER)};
}

// keyWordForName does not know these names, so a caller that accepts them has to ask here first,
// as HeadlessDriver::key does.
std::optional<uint8_t> lockKeyCode(std::string_view name) {
    for (const LockKeyName& k : LOCK_KEY_NAMES)
        if (equalsIgnoreCase(name, k.name)) return k.code;
    return std::nullopt;
}

// Must be asked before keyWordForName, which would take off "Ctrl+" and reject "Break" as an
// unknown key.
bool isCtrlBreak(std::string_view name) { return equalsIgnoreCase(name, "Ctrl+Break"); }

// Writes *ch only when it returns PcKey::character; otherwise the caller's value stays.
PcKey pcKeyFromName(std::string_view name, char* ch) {
    for (const KeyRow& row : KEY_TABLE)
        if (equalsIgnoreCase(name, row.name)) return row.key;
    if (equalsIgnoreCase(name, "Escape")) return PcKey::escape;
    if (equalsIgnoreCase(name, "Delete")) return PcKey::del;
    if (equalsIgnoreCase(name, "Insert")) return PcKey::insert;
    if (equalsIgnoreCase(name, "Space")) {
        *ch = ' ';
        return PcKey::character;
    }
    // A single character keeps its case, so that biosKeyWord can tell "A", which brings its own
    // Shift, from "a".
    if (name.size() == 1 && findChar(name[0])) {
        *ch = name[0];
        return PcKey::character;
    }
    return PcKey::none;
}
