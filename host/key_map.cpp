// The host key table: each host key that is not a plain character, the PC
// key it is and, for the keypad, the word it types with Num lock. Keys that
// type a character are their own codes and need no row. Allocates nothing.
#include "host/key_map.h"

#include "host/bios_keys.h"
#include "platform/pc_firmware.h"

namespace {

struct KeyRow {
    HostKey key;
    PcKey pcKey;        // the key it acts as; none: keypad 5 and the operators, which only type
    uint16_t numWord;   // keypad: the word it types with Num lock (operators: always); 0 for other keys
};

// Keypad Enter and keypad / are keys of the enhanced keyboard; the standard
// read service gives them as Enter (1C0Dh) and as / with the keypad's scan
// code, which is what these words are.
constexpr KeyRow KEY_TABLE[] = {
    {hostKey::escape,         PcKey::escape,    0},
    {hostKey::enter,          PcKey::enter,     0},
    {hostKey::keypadEnter,    PcKey::enter,     0},
    {hostKey::tab,            PcKey::tab,       0},
    {hostKey::backspace,      PcKey::backspace, 0},
    {hostKey::up,             PcKey::up,        0},
    {hostKey::down,           PcKey::down,      0},
    {hostKey::left,           PcKey::left,      0},
    {hostKey::right,          PcKey::right,     0},
    {hostKey::home,           PcKey::home,      0},
    {hostKey::end,            PcKey::end,       0},
    {hostKey::pageUp,         PcKey::pageUp,    0},
    {hostKey::pageDown,       PcKey::pageDown,  0},
    {hostKey::insert,         PcKey::insert,    0},
    {hostKey::del,            PcKey::del,       0},
    {hostKey::f1,             PcKey::f1,        0},
    {hostKey::f2,             PcKey::f2,        0},
    {hostKey::f3,             PcKey::f3,        0},
    {hostKey::f4,             PcKey::f4,        0},
    {hostKey::f5,             PcKey::f5,        0},
    {hostKey::f6,             PcKey::f6,        0},
    {hostKey::f7,             PcKey::f7,        0},
    {hostKey::f8,             PcKey::f8,        0},
    {hostKey::f9,             PcKey::f9,        0},
    {hostKey::f10,            PcKey::f10,       0},
    {hostKey::f11,            PcKey::f11,       0},
    {hostKey::f12,            PcKey::f12,       0},
    {hostKey::keypad7,        PcKey::home,      0x4737},
    {hostKey::keypad8,        PcKey::up,        0x4838},
    {hostKey::keypad9,        PcKey::pageUp,    0x4939},
    {hostKey::keypad4,        PcKey::left,      0x4B34},
    {hostKey::keypad5,        PcKey::none,      0x4C35},
    {hostKey::keypad6,        PcKey::right,     0x4D36},
    {hostKey::keypad1,        PcKey::end,       0x4F31},
    {hostKey::keypad2,        PcKey::down,      0x5032},
    {hostKey::keypad3,        PcKey::pageDown,  0x5133},
    {hostKey::keypad0,        PcKey::insert,    0x5230},
    {hostKey::keypadPeriod,   PcKey::del,       0x532E},
    {hostKey::keypadMinus,    PcKey::none,      0x4A2D},
    {hostKey::keypadPlus,     PcKey::none,      0x4E2B},
    {hostKey::keypadMultiply, PcKey::none,      0x372A},
    {hostKey::keypadDivide,   PcKey::none,      0x352F},
};

const KeyRow* findRow(HostKey key) {
    for (const KeyRow& row : KEY_TABLE)
        if (row.key == key) return &row;
    return nullptr;
}

bool isKeypadDigit(const KeyRow& row) {
    char ch = char(row.numWord & 0xFF);
    return ch >= '0' && ch <= '9';
}

// The digits and the point follow Num Lock; the operators always type.
bool followsNumLock(const KeyRow& row) { return isKeypadDigit(row) || (row.numWord & 0xFF) == '.'; }

// A Num Lock key types when Num Lock is on and Shift is not, or the other
// way round. Ctrl and Alt always take the movement keys.
bool keypadTypes(const KeyRow& row, const HostModifiers& mods) {
    if (!row.numWord || mods.ctrl || mods.alt) return false;
    if (!followsNumLock(row)) return true;
    return mods.numLock != (mods.leftShift || mods.rightShift);
}

KeyModifiers biosModifiers(const HostModifiers& mods, bool capsApplies) {
    bool shift = mods.leftShift || mods.rightShift;
    return {capsApplies && mods.capsLock ? !shift : shift, mods.ctrl, mods.alt};
}

bool isAlt(HostKey key) { return key == hostKey::leftAlt || key == hostKey::rightAlt; }

// The keys that give no word: the modifiers and the locks, and the two
// keypad keys of the enhanced keyboard whose words are the main block's.
struct PhysicalRow {
    HostKey key;
    PhysicalKey physical;
};
constexpr PhysicalRow PHYSICAL_TABLE[] = {
    {hostKey::leftShift, {0x2A, false}},  {hostKey::rightShift, {0x36, false}},
    {hostKey::leftCtrl, {0x1D, false}},   {hostKey::rightCtrl, {0x1D, true}},
    {hostKey::leftAlt, {0x38, false}},    {hostKey::rightAlt, {0x38, true}},
    {hostKey::capsLock, {0x3A, false}},   {hostKey::numLock, {0x45, false}},
    {hostKey::scrollLock, {0x46, false}}, {hostKey::keypadEnter, {0x1C, true}},
    {hostKey::pause, kBreakKey},
    {hostKey::keypadDivide, {0x35, true}},
};

// What the key acts as with these modifiers: the row's PC key, or none when
// the keypad types a character instead.
PcKey actingKey(const KeyRow& row, const HostModifiers& mods) {
    return keypadTypes(row, mods) ? PcKey::none : row.pcKey;
}

}  // namespace

std::optional<uint16_t> keyWordFor(HostKey key, const HostModifiers& mods) {
    if (key >= 0x20 && key < 0x7F) {
        char ch = char(key);
        // Caps Lock shifts the letters only, as the BIOS does.
        bool letter = ch >= 'a' && ch <= 'z';
        return biosKeyWord(PcKey::character, biosModifiers(mods, letter), ch);
    }
    const KeyRow* row = findRow(key);
    if (!row) return std::nullopt;
    if (keypadTypes(*row, mods)) return row->numWord;
    if (row->pcKey == PcKey::none) return std::nullopt;
    return biosKeyWord(row->pcKey, biosModifiers(mods, false));
}

std::optional<uint16_t> hostKeyDown(HostKeyboard& kb, HostKey key, const HostModifiers& mods, bool repeat) {
    if (isAlt(key)) {
        if (!repeat) kb.altCode = -1;
        return std::nullopt;
    }
    const KeyRow* row = findRow(key);
    if (row && mods.alt && !mods.ctrl && isKeypadDigit(*row)) {
        // The code is kept in a byte, so a long entry wraps as the BIOS's does.
        int digit = (row->numWord & 0xFF) - '0';
        kb.altCode = (kb.altCode < 0 ? digit : kb.altCode * 10 + digit) & 0xFF;
        return std::nullopt;
    }
    if (row && !repeat && actingKey(*row, mods) == PcKey::insert) kb.insertOn = !kb.insertOn;
    return keyWordFor(key, mods);
}

std::optional<uint16_t> hostKeyUp(HostKeyboard& kb, HostKey key) {
    if (!isAlt(key) || kb.altCode < 0) return std::nullopt;
    uint8_t code = uint8_t(kb.altCode);
    kb.altCode = -1;
    // A code of 0 gives no key, as on the PC: the word 0000h would read as
    // an extended key without a scan code.
    if (code == 0) return std::nullopt;
    return uint16_t(code);
}

PhysicalKey physicalKeyOf(HostKey key) {
    if (key >= 0x20 && key < 0x7F) return physicalKeyFor(biosWordForCharacter(uint8_t(key)));
    for (const PhysicalRow& row : PHYSICAL_TABLE)
        if (row.key == key) return row.physical;
    const KeyRow* row = findRow(key);
    if (!row) return {};
    // The keypad's keys are the keypad's, whichever key they act as.
    if (row->numWord) return {uint8_t(row->numWord >> 8), false};
    std::optional<uint16_t> word = biosKeyWord(row->pcKey, {});
    return word ? physicalKeyFor(*word) : PhysicalKey{};
}

uint8_t shiftFlagsFor(const HostKeyboard& kb, const HostModifiers& mods) {
    uint8_t flags = 0;
    if (mods.rightShift) flags |= shiftFlag::rightShift;
    if (mods.leftShift) flags |= shiftFlag::leftShift;
    if (mods.ctrl) flags |= shiftFlag::ctrl;
    if (mods.alt) flags |= shiftFlag::alt;
    if (mods.scrollLock) flags |= shiftFlag::scrollLock;
    if (mods.numLock) flags |= shiftFlag::numLock;
    if (mods.capsLock) flags |= shiftFlag::capsLock;
    if (kb.insertOn) flags |= shiftFlag::insert;
    return flags;
}
