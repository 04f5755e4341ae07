// The BIOS's keyboard interrupt (09h): it reads the byte at 60h, offers it
// to the keyboard intercept (15h, 4Fh), keeps the shift flags at 40:17h,
// 40:18h and 40:96h from the make and break codes (the locks and Insert
// toggle here, as on a PC), composes Alt and keypad digits at 40:19h, and
// queues the key's word from the scan-code table in the buffer at 40:1Eh.
// Depends on the machine, the keyboard controller and the interrupt
// controller; allocates nothing.
#include "platform/keyboard_bios.h"

#include <iterator>

#include "platform/cpu_registers.h"
#include "platform/firmware_wiring.h"
#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint8_t SYSTEM_SERVICES_VECTOR = 0x15;
constexpr uint8_t KEYBOARD_INTERCEPT = 0x4F;   // 15h's function the keyboard handler calls
constexpr uint8_t BREAK_VECTOR = 0x1B;
constexpr uint8_t BREAK_PRESSED = 0x80;        // 40:71h bit 7
constexpr uint8_t LED_BITS = 0x07;             // 40:97h bits 0-2: Scroll, Num, Caps lamps
constexpr int LOCK_TO_LED_SHIFT = 4;           // 40:17h bits 4-6 are the lamps' bits 0-2

// What turns a key's plain word into its shifted one besides Shift.
enum class Follows : uint8_t {
    shift,     // Shift alone
    capsLock,  // the letters: Caps Lock inverts Shift
    numLock,   // the keypad's digits and point: Num Lock inverts Shift
};

// One key: its make code, whether it is one of the enhanced keyboard's
// own (sent after E0h), and its words. Alt is taken before Ctrl, Ctrl
// before Shift, as the BIOS does; 0000h is no word.
struct ScanRow {
    uint8_t code;
    bool grey;
    Follows follows;
    uint16_t normal, shift, ctrl, alt;
};

constexpr Follows S = Follows::shift;
constexpr Follows C = Follows::capsLock;
constexpr Follows N = Follows::numLock;

// The US keyboard, rows 00h..58h in code order, then the grey keys.
constexpr ScanRow SCAN_TABLE[] = {
    // code grey      normal  shift   ctrl    alt
    {0x00, false, S, 0x0000, 0x0000, 0x0000, 0x0000},
    {0x01, false, S, 0x011B, 0x011B, 0x011B, 0x0100},   // Esc
    {0x02, false, S, 0x0231, 0x0221, 0x0000, 0x7800},   // 1 !
    {0x03, false, S, 0x0332, 0x0340, 0x0300, 0x7900},   // 2 @
    {0x04, false, S, 0x0433, 0x0423, 0x0000, 0x7A00},   // 3 #
    {0x05, false, S, 0x0534, 0x0524, 0x0000, 0x7B00},   // 4 $
    {0x06, false, S, 0x0635, 0x0625, 0x0000, 0x7C00},   // 5 %
    {0x07, false, S, 0x0736, 0x075E, 0x071E, 0x7D00},   // 6 ^
    {0x08, false, S, 0x0837, 0x0826, 0x0000, 0x7E00},   // 7 &
    {0x09, false, S, 0x0938, 0x092A, 0x0000, 0x7F00},   // 8 *
    {0x0A, false, S, 0x0A39, 0x0A28, 0x0000, 0x8000},   // 9 (
    {0x0B, false, S, 0x0B30, 0x0B29, 0x0000, 0x8100},   // 0 )
    {0x0C, false, S, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},   // - _
    {0x0D, false, S, 0x0D3D, 0x0D2B, 0x0000, 0x8300},   // = +
    {0x0E, false, S, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},   // Backspace
    {0x0F, false, S, 0x0F09, 0x0F00, 0x9400, 0xA500},   // Tab
    {0x10, false, C, 0x1071, 0x1051, 0x1011, 0x1000},   // q
    {0x11, false, C, 0x1177, 0x1157, 0x1117, 0x1100},   // w
    {0x12, false, C, 0x1265, 0x1245, 0x1205, 0x1200},   // e
    {0x13, false, C, 0x1372, 0x1352, 0x1312, 0x1300},   // r
    {0x14, false, C, 0x1474, 0x1454, 0x1414, 0x1400},   // t
    {0x15, false, C, 0x1579, 0x1559, 0x1519, 0x1500},   // y
    {0x16, false, C, 0x1675, 0x1655, 0x1615, 0x1600},   // u
    {0x17, false, C, 0x1769, 0x1749, 0x1709, 0x1700},   // i
    {0x18, false, C, 0x186F, 0x184F, 0x180F, 0x1800},   // o
    {0x19, false, C, 0x1970, 0x1950, 0x1910, 0x1900},   // p
    {0x1A, false, S, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},   // [ {
    {0x1B, false, S, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},   // ] }
    {0x1C, false, S, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},   // Enter
    {0x1D, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // Ctrl
    {0x1E, false, C, 0x1E61, 0x1E41, 0x1E01, 0x1E00},   // a
    {0x1F, false, C, 0x1F73, 0x1F53, 0x1F13, 0x1F00},   // s
    {0x20, false, C, 0x2064, 0x2044, 0x2004, 0x2000},   // d
    {0x21, false, C, 0x2166, 0x2146, 0x2106, 0x2100},   // f
    {0x22, false, C, 0x2267, 0x2247, 0x2207, 0x2200},   // g
    {0x23, false, C, 0x2368, 0x2348, 0x2308, 0x2300},   // h
    {0x24, false, C, 0x246A, 0x244A, 0x240A, 0x2400},   // j
    {0x25, false, C, 0x256B, 0x254B, 0x250B, 0x2500},   // k
    {0x26, false, C, 0x266C, 0x264C, 0x260C, 0x2600},   // l
    {0x27, false, S, 0x273B, 0x273A, 0x0000, 0x2700},   // ; :
    {0x28, false, S, 0x2827, 0x2822, 0x0000, 0x2800},   // ' "
    {0x29, false, S, 0x2960, 0x297E, 0x0000, 0x2900},   // ` ~
    {0x2A, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // left Shift
    {0x2B, false, S, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},   // \ |
    {0x2C, false, C, 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},   // z
    {0x2D, false, C, 0x2D78, 0x2D58, 0x2D18, 0x2D00},   // x
    {0x2E, false, C, 0x2E63, 0x2E43, 0x2E03, 0x2E00},   // c
    {0x2F, false, C, 0x2F76, 0x2F56, 0x2F16, 0x2F00},   // v
    {0x30, false, C, 0x3062, 0x3042, 0x3002, 0x3000},   // b
    {0x31, false, C, 0x316E, 0x314E, 0x310E, 0x3100},   // n
    {0x32, false, C, 0x326D, 0x324D, 0x320D, 0x3200},   // m
    {0x33, false, S, 0x332C, 0x333C, 0x0000, 0x3300},   // , <
    {0x34, false, S, 0x342E, 0x343E, 0x0000, 0x3400},   // . >
    {0x35, false, S, 0x352F, 0x353F, 0x0000, 0x3500},   // / ?
    {0x36, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // right Shift
    {0x37, false, S, 0x372A, 0x372A, 0x9600, 0x3700},   // keypad *
    {0x38, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // Alt
    {0x39, false, S, 0x3920, 0x3920, 0x3920, 0x3920},   // Space
    {0x3A, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // Caps Lock
    {0x3B, false, S, 0x3B00, 0x5400, 0x5E00, 0x6800},   // F1
    {0x3C, false, S, 0x3C00, 0x5500, 0x5F00, 0x6900},   // F2
    {0x3D, false, S, 0x3D00, 0x5600, 0x6000, 0x6A00},   // F3
    {0x3E, false, S, 0x3E00, 0x5700, 0x6100, 0x6B00},   // F4
    {0x3F, false, S, 0x3F00, 0x5800, 0x6200, 0x6C00},   // F5
    {0x40, false, S, 0x4000, 0x5900, 0x6300, 0x6D00},   // F6
    {0x41, false, S, 0x4100, 0x5A00, 0x6400, 0x6E00},   // F7
    {0x42, false, S, 0x4200, 0x5B00, 0x6500, 0x6F00},   // F8
    {0x43, false, S, 0x4300, 0x5C00, 0x6600, 0x7000},   // F9
    {0x44, false, S, 0x4400, 0x5D00, 0x6700, 0x7100},   // F10
    {0x45, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // Num Lock
    {0x46, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // Scroll Lock
    // The keypad: "shift" is the digit it types; Alt with a digit composes a code.
    {0x47, false, N, 0x4700, 0x4737, 0x7700, 0x0000},   // 7 Home
    {0x48, false, N, 0x4800, 0x4838, 0x8D00, 0x0000},   // 8 Up
    {0x49, false, N, 0x4900, 0x4939, 0x8400, 0x0000},   // 9 PgUp
    {0x4A, false, S, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},   // -
    {0x4B, false, N, 0x4B00, 0x4B34, 0x7300, 0x0000},   // 4 Left
    {0x4C, false, N, 0x0000, 0x4C35, 0x8F00, 0x0000},   // 5
    {0x4D, false, N, 0x4D00, 0x4D36, 0x7400, 0x0000},   // 6 Right
    {0x4E, false, S, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},   // +
    {0x4F, false, N, 0x4F00, 0x4F31, 0x7500, 0x0000},   // 1 End
    {0x50, false, N, 0x5000, 0x5032, 0x9100, 0x0000},   // 2 Down
    {0x51, false, N, 0x5100, 0x5133, 0x7600, 0x0000},   // 3 PgDn
    {0x52, false, N, 0x5200, 0x5230, 0x9200, 0x0000},   // 0 Ins
    {0x53, false, N, 0x5300, 0x532E, 0x9300, 0x0000},   // . Del
    {0x54, false, S, 0x0000, 0x0000, 0x0000, 0x0000},   // SysReq
    {0x55, false, S, 0x0000, 0x0000, 0x0000, 0x0000},
    {0x56, false, S, 0x0000, 0x0000, 0x0000, 0x0000},
    {0x57, false, S, 0x8500, 0x8700, 0x8900, 0x8B00},   // F11
    {0x58, false, S, 0x8600, 0x8800, 0x8A00, 0x8C00},   // F12
    // The enhanced keyboard's own keys, after E0h: their words carry E0h
    // where the older keyboard's twins carry their own code or character,
    // which the standard read takes back out (standardKeyWord).
    {0x1C, true, S, 0xE00D, 0xE00D, 0xE00A, 0xA600},    // keypad Enter
    {0x35, true, S, 0xE02F, 0xE02F, 0x9500, 0xA400},    // keypad /
    {0x47, true, S, 0x47E0, 0x47E0, 0x77E0, 0x9700},    // Home
    {0x48, true, S, 0x48E0, 0x48E0, 0x8DE0, 0x9800},    // Up
    {0x49, true, S, 0x49E0, 0x49E0, 0x84E0, 0x9900},    // PgUp
    {0x4B, true, S, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},    // Left
    {0x4D, true, S, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},    // Right
    {0x4F, true, S, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},    // End
    {0x50, true, S, 0x50E0, 0x50E0, 0x91E0, 0xA000},    // Down
    {0x51, true, S, 0x51E0, 0x51E0, 0x76E0, 0xA100},    // PgDn
    {0x52, true, S, 0x52E0, 0x52E0, 0x92E0, 0xA200},    // Ins
    {0x53, true, S, 0x53E0, 0x53E0, 0x93E0, 0xA300},    // Del
};
constexpr std::size_t kMainKeys = 0x59;   // 00h..58h, indexed by their code
constexpr std::size_t kGreyKeys = 12;
static_assert(std::size(SCAN_TABLE) == kMainKeys + kGreyKeys);

constexpr bool mainKeysInCodeOrder() {
    for (std::size_t i = 0; i < kMainKeys; ++i)
        if (SCAN_TABLE[i].code != i || SCAN_TABLE[i].grey) return false;
    return true;
}
static_assert(mainKeysInCodeOrder(), "a main key's row is found by its code");

const ScanRow* rowOf(uint8_t code, bool extended) {
    if (!extended) return code < kMainKeys ? &SCAN_TABLE[code] : nullptr;
    for (std::size_t i = kMainKeys; i < std::size(SCAN_TABLE); ++i)
        if (SCAN_TABLE[i].code == code) return &SCAN_TABLE[i];
    return nullptr;
}

void setBits(uint8_t& byte, uint8_t bits, bool on) { byte = on ? uint8_t(byte | bits) : uint8_t(byte & ~bits); }

void showLamps(Machine& m, uint8_t flags) {
    uint8_t lamps = uint8_t((flags >> LOCK_TO_LED_SHIFT) & LED_BITS);
    m.setBios8(bda::keyboardLeds, uint8_t((m.bios8(bda::keyboardLeds) & ~LED_BITS) | lamps));
}

// The lock keys: the key's code, its bit in each flag byte.
struct LockKey {
    uint8_t code;
    uint8_t flag;
    uint8_t heldBit;
};
constexpr LockKey LOCK_KEYS[] = {
    {scanCode::capsLock, shiftFlag::capsLock, heldFlag::capsLock},
    {scanCode::numLock, shiftFlag::numLock, heldFlag::numLock},
    {scanCode::scrollLock, shiftFlag::scrollLock, heldFlag::scrollLock},
};

// The Insert key toggles the Insert state, where it is not the keypad's 0
// (Num Lock on, or Shift held, but not both) and neither Ctrl nor Alt turns
// it into another key. Holding it toggles once.
void insertKey(uint8_t& flags, uint8_t& heldKeys, bool extended, bool down) {
    if (!down) {
        heldKeys &= uint8_t(~heldFlag::insert);
        return;
    }
    bool shifted = flags & shiftFlag::shifts;
    bool keypadDigit = !extended && (bool(flags & shiftFlag::numLock) != shifted);
    if (keypadDigit || (flags & (shiftFlag::ctrl | shiftFlag::alt)) || (heldKeys & heldFlag::insert)) return;
    flags ^= shiftFlag::insert;
    heldKeys |= heldFlag::insert;
}

// What a key going down or up does to the shift flags. True when it is a
// modifier or a lock key, which gives no word of its own.
bool followShiftKeys(Machine& m, uint8_t key, bool extended, bool down) {
    uint8_t flags = m.bios8(bda::shiftFlags);
    uint8_t heldKeys = m.bios8(bda::shiftFlags2);
    uint8_t third = m.bios8(bda::keyboardStatus3);
    bool modifier = true;
    switch (key) {
    case scanCode::leftShift:
        // The enhanced keyboard sends E0 2A around its grey keys: no Shift of the user's.
        if (!extended) setBits(flags, shiftFlag::leftShift, down);
        break;
    case scanCode::rightShift:
        if (!extended) setBits(flags, shiftFlag::rightShift, down);
        break;
    case scanCode::ctrl:
        if (extended) setBits(third, keyboardFlag3::rightCtrl, down);
        else setBits(heldKeys, heldFlag::leftCtrl, down);
        setBits(flags, shiftFlag::ctrl, (third & keyboardFlag3::rightCtrl) || (heldKeys & heldFlag::leftCtrl));
        break;
    case scanCode::alt: {
        bool wasHeld = flags & shiftFlag::alt;
        if (extended) setBits(third, keyboardFlag3::rightAlt, down);
        else setBits(heldKeys, heldFlag::leftAlt, down);
        setBits(flags, shiftFlag::alt, (third & keyboardFlag3::rightAlt) || (heldKeys & heldFlag::leftAlt));
        // A fresh press of Alt starts a new keypad code; the keyboard's
        // repeats of a held Alt do not.
        if (down && !wasHeld) m.setBios8(bda::altKeypad, 0);
        break;
    }
    case scanCode::insert:
        insertKey(flags, heldKeys, extended, down);
        modifier = false;
        break;
    default:
        modifier = false;
        for (const LockKey& lock : LOCK_KEYS) {
            // E0 46 is Ctrl+Break, not Scroll Lock.
            if (key != lock.code || extended) continue;
            if (down && !(heldKeys & lock.heldBit)) flags ^= lock.flag;
            setBits(heldKeys, lock.heldBit, down);
            modifier = true;
        }
        break;
    }
    m.setBios8(bda::shiftFlags, flags);
    m.setBios8(bda::shiftFlags2, heldKeys);
    m.setBios8(bda::keyboardStatus3, third);
    showLamps(m, flags);
    return modifier;
}

// Ctrl with the Break key (E0 46): the BIOS empties the buffer, leaves
// the word 0000h in it, notes the break at 40:71h and calls 1Bh, where
// DOS hears of it.
void ctrlBreak(Machine& m) {
    m.setBios8(bda::breakFlag, uint8_t(m.bios8(bda::breakFlag) | BREAK_PRESSED));
    m.setBios16(bda::kbdBufferHead, m.bios16(bda::kbdBufferTail));
    keyboardPush(0x0000);
    CpuRegisters r;
    invokeVector(BREAK_VECTOR, r);
}

// A key's make or break code after the intercept. True when it was Ctrl
// with Break, which the caller hands to 1Bh once the interrupt is over.
bool takeKey(Machine& m, uint8_t code, bool extended) {
    bool down = !(code & scanCode::breakBit);
    uint8_t key = uint8_t(code & ~scanCode::breakBit);
    if (followShiftKeys(m, key, extended, down)) {
        // Releasing Alt ends a keypad code: the code goes in with scan
        // code 0. A code of 0 gives no key, as on the PC: the word 0000h
        // would read as an extended key without a scan code.
        if (key == scanCode::alt && !down && !(m.bios8(bda::shiftFlags) & shiftFlag::alt)) {
            uint8_t composed = m.bios8(bda::altKeypad);
            m.setBios8(bda::altKeypad, 0);
            if (composed) keyboardPush(composed);
        }
        return false;
    }
    if (!down) return false;
    uint8_t flags = m.bios8(bda::shiftFlags);
    if (extended && key == scanCode::scrollLock) return flags & shiftFlag::ctrl;
    if ((flags & shiftFlag::alt) && !(flags & shiftFlag::ctrl)) {
        int digit = keypadDigitOf(key, extended);
        // The code is kept in a byte, so a long entry wraps as the BIOS's does.
        if (digit >= 0) {
            m.setBios8(bda::altKeypad, uint8_t(m.bios8(bda::altKeypad) * 10 + digit));
            return false;
        }
        // Any other key with Alt drops the code begun.
        m.setBios8(bda::altKeypad, 0);
    }
    // A full buffer loses the key, as the BIOS's does (it beeps).
    if (uint16_t word = keyWordOfScanCode(key, extended, flags)) keyboardPush(word);
    return false;
}

}  // namespace

uint16_t keyWordOfScanCode(uint8_t code, bool extended, uint8_t flags) {
    const ScanRow* row = rowOf(code, extended);
    if (!row) return 0;
    if (flags & shiftFlag::alt) return row->alt;
    if (flags & shiftFlag::ctrl) return row->ctrl;
    bool shifted = flags & shiftFlag::shifts;
    if (row->follows == Follows::capsLock && (flags & shiftFlag::capsLock)) shifted = !shifted;
    if (row->follows == Follows::numLock && (flags & shiftFlag::numLock)) shifted = !shifted;
    return shifted ? row->shift : row->normal;
}

int keypadDigitOf(uint8_t code, bool extended) {
    const ScanRow* row = rowOf(code, extended);
    if (!row || row->follows != Follows::numLock) return -1;
    char typed = char(row->shift & 0xFF);
    return typed >= '0' && typed <= '9' ? typed - '0' : -1;
}

void keyboardSetLocks(Machine& m, uint8_t lockFlags) {
    uint8_t flags = uint8_t((m.bios8(bda::shiftFlags) & ~shiftFlag::locks) | (lockFlags & shiftFlag::locks));
    m.setBios8(bda::shiftFlags, flags);
    showLamps(m, flags);
}

void keyboardHardwareInterrupt(CpuRegisters&) {
    Machine& m = machine();
    uint8_t byte = keyboardReadOutput(m);
    // An AT's BIOS offers every byte to the keyboard intercept first, with
    // the carry set: a program's handler there that clears the carry has
    // taken the byte, and one that changes AL has made it another key.
    CpuRegisters intercept;
    intercept.ax = uint16_t(KEYBOARD_INTERCEPT << 8 | byte);
    intercept.carry = true;
    invokeVector(SYSTEM_SERVICES_VECTOR, intercept);
    if (!intercept.carry) {
        endIrq(m, kKeyboardIrq);
        return;
    }
    uint8_t code = intercept.al();
    uint8_t third = m.bios8(bda::keyboardStatus3);
    bool extended = third & keyboardFlag3::lastWasE0;
    m.setBios8(bda::keyboardStatus3, uint8_t(third & ~keyboardFlag3::lastWasE0));
    bool breakPressed = false;
    switch (code) {
    case scanCode::extendedPrefix:
        m.setBios8(bda::keyboardStatus3, uint8_t(third | keyboardFlag3::lastWasE0));
        break;
    // The keyboard's answers to commands; AAh is the left Shift's release
    // here, not the self-test's.
    case scanCode::acknowledge:
    case 0x00:
        break;
    default:
        breakPressed = takeKey(m, code, extended);
        break;
    }
    // The interrupt ends before 1Bh runs, so its handler may wait for keys.
    endIrq(m, kKeyboardIrq);
    if (breakPressed) ctrlBreak(m);
}
