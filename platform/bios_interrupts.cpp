// The BIOS's hardware interrupt handlers: the timer's (08h), which counts
// the ticks of the day at 40:6Ch and calls 1Ch, and the keyboard's (09h),
// which reads the byte at 60h, offers it to the keyboard intercept (15h,
// 4Fh), keeps the shift flags at 40:17h and 40:18h (the lock keys and
// Insert toggle here, as on a PC) and queues the key's word in the buffer;
// and the AT's system services (15h) as far as programs ask them. Vector 08h's stub goes on into a few bytes of ROM
// code, so a program's 1Ch handler runs as a PC's would: on the CPU, on
// the interrupted program's stack, before the end of interrupt.
#include "platform/pc_firmware.h"

#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t SYSTEM_SERVICES_VECTOR = 0x15;
constexpr uint8_t KEYBOARD_INTERCEPT = 0x4F;   // 15h's function the keyboard handler calls

// The shift-flag bytes' bits.
namespace shift {
constexpr uint8_t rightShift = 0x01;
constexpr uint8_t leftShift = 0x02;
constexpr uint8_t ctrl = 0x04;
constexpr uint8_t alt = 0x08;
constexpr uint8_t scrollLock = 0x10;
constexpr uint8_t numLock = 0x20;
constexpr uint8_t capsLock = 0x40;
constexpr uint8_t insert = 0x80;
}  // namespace shift
namespace held {                       // 40:18h
constexpr uint8_t leftCtrl = 0x01;
constexpr uint8_t leftAlt = 0x02;
constexpr uint8_t scrollLock = 0x10;
constexpr uint8_t numLock = 0x20;
constexpr uint8_t capsLock = 0x40;
constexpr uint8_t insert = 0x80;
}  // namespace held
namespace status3 {                    // 40:96h
constexpr uint8_t lastWasE0 = 0x02;
constexpr uint8_t rightCtrl = 0x04;
constexpr uint8_t rightAlt = 0x08;
constexpr uint8_t enhancedKeyboard = 0x10;
}  // namespace status3
constexpr uint8_t LED_BITS = 0x07;     // 40:97h bits 0-2: Scroll, Num, Caps lamps
constexpr uint8_t BREAK_PRESSED = 0x80;   // 40:71h bit 7
constexpr uint8_t BREAK_VECTOR = 0x1B;

// After the stub's native part: INT 1Ch, then the end of interrupt, then
// IRET, as the PC BIOS's handler ends.
constexpr uint8_t TIMER_TAIL[] = {
    0xCD, 0x1C,   // int 1Ch
    0x50,         // push ax
    0xB0, 0x20,   // mov al, 20h
    0xE6, 0x20,   // out 20h, al      ; end of interrupt
    0x58,         // pop ax
    0xCF,         // iret
};
constexpr uint8_t OPCODE_JMP_NEAR = 0xE9;
constexpr uint16_t TIMER_SLOT = 0x08;

// The lock keys: the key's code, its bit in each flag byte.
struct LockKey {
    uint8_t code;
    uint8_t flag;
    uint8_t heldBit;
};
constexpr LockKey LOCK_KEYS[] = {
    {scanCode::capsLock, shift::capsLock, held::capsLock},
    {scanCode::numLock, shift::numLock, held::numLock},
    {scanCode::scrollLock, shift::scrollLock, held::scrollLock},
};

void setBits(uint8_t& byte, uint8_t bits, bool on) { byte = on ? uint8_t(byte | bits) : uint8_t(byte & ~bits); }

// The Insert key toggles the Insert state, where it is not the keypad's 0
// (Num Lock on, or Shift held, but not both) and neither Ctrl nor Alt turns
// it into another key. Holding it toggles once.
void insertKey(uint8_t& flags, uint8_t& heldKeys, bool extended, bool down) {
    if (!down) {
        heldKeys &= uint8_t(~held::insert);
        return;
    }
    bool shifted = flags & (shift::leftShift | shift::rightShift);
    bool keypadDigit = !extended && (bool(flags & shift::numLock) != shifted);
    if (keypadDigit || (flags & (shift::ctrl | shift::alt)) || (heldKeys & held::insert)) return;
    flags ^= shift::insert;
    heldKeys |= held::insert;
}

// What a byte from the keyboard does to the shift flags.
void followShiftKeys(Machine& m, uint8_t code, bool extended) {
    uint8_t flags = m.bios8(bda::shiftFlags);
    uint8_t heldKeys = m.bios8(bda::shiftFlags2);
    uint8_t third = m.bios8(bda::keyboardStatus3);
    bool down = !(code & scanCode::breakBit);
    uint8_t key = code & uint8_t(~scanCode::breakBit);
    switch (key) {
    case scanCode::leftShift:
        // The enhanced keyboard sends E0 2A around its grey keys: no Shift of the user's.
        if (!extended) setBits(flags, shift::leftShift, down);
        break;
    case scanCode::rightShift:
        if (!extended) setBits(flags, shift::rightShift, down);
        break;
    case scanCode::ctrl:
        if (extended) setBits(third, status3::rightCtrl, down);
        else setBits(heldKeys, held::leftCtrl, down);
        setBits(flags, shift::ctrl, (third & status3::rightCtrl) || (heldKeys & held::leftCtrl));
        break;
    case scanCode::alt:
        if (extended) setBits(third, status3::rightAlt, down);
        else setBits(heldKeys, held::leftAlt, down);
        setBits(flags, shift::alt, (third & status3::rightAlt) || (heldKeys & held::leftAlt));
        break;
    case scanCode::insert: insertKey(flags, heldKeys, extended, down); break;
    default:
        for (const LockKey& lock : LOCK_KEYS) {
            // E0 46 is Ctrl+Break, not Scroll Lock.
            if (key != lock.code || extended) continue;
            if (down && !(heldKeys & lock.heldBit)) flags ^= lock.flag;
            setBits(heldKeys, lock.heldBit, down);
        }
        break;
    }
    m.setBios8(bda::shiftFlags, flags);
    m.setBios8(bda::shiftFlags2, heldKeys);
    m.setBios8(bda::keyboardStatus3, third);
    m.setBios8(bda::keyboardLeds, uint8_t((m.bios8(bda::keyboardLeds) & ~LED_BITS) | ((flags >> 4) & LED_BITS)));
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

}  // namespace

void initBiosInterrupts(Machine& m) {
    // Stub 08h: FE 38 08 00, then a near jump to the tail instead of IRET.
    uint8_t* stub = m.at(serviceStub(TIMER_SLOT));
    uint16_t after = uint16_t(serviceStub(TIMER_SLOT).offset + 4 + 3);
    uint16_t displacement = uint16_t(kBiosTimerTailOffset - after);
    stub[4] = OPCODE_JMP_NEAR;
    stub[5] = uint8_t(displacement);
    stub[6] = uint8_t(displacement >> 8);
    std::copy(std::begin(TIMER_TAIL), std::end(TIMER_TAIL), m.at(kRomSegment, kBiosTimerTailOffset));
    m.setBios8(bda::keyboardStatus3, status3::enhancedKeyboard);
}

void countTimerTicks(Machine& m, uint64_t ticks) {
    if (ticks == 0) return;
    uint64_t count = m.read32(linearAddress(kBiosDataSegment, bda::tickCount)) + ticks;
    if (count >= kTicksPerDay) {
        m.setBios8(bda::midnightFlag, 1);
        count %= kTicksPerDay;
    }
    m.write32(linearAddress(kBiosDataSegment, bda::tickCount), uint32_t(count));
}

void timerInterrupt(CpuRegisters&) { countTimerTicks(machine(), 1); }

void keyboardHardwareInterrupt(CpuRegisters&) {
    Machine& m = machine();
    KeyByte b = keyboardReadOutput(m);
    // An AT's BIOS offers every byte to the keyboard intercept first, with
    // the carry set: a program's handler there that clears the carry has
    // taken the byte, and the BIOS does nothing more with it. (A handler
    // that changes AL to another key is not followed: the key's word comes
    // from the host's tables, not from the byte.)
    CpuRegisters intercept;
    intercept.ax = uint16_t(KEYBOARD_INTERCEPT << 8 | b.code);
    intercept.carry = true;
    invokeVector(SYSTEM_SERVICES_VECTOR, intercept);
    if (!intercept.carry) {
        endIrq(m, kKeyboardIrq);
        return;
    }
    uint8_t third = m.bios8(bda::keyboardStatus3);
    bool extended = third & status3::lastWasE0;
    m.setBios8(bda::keyboardStatus3, uint8_t(third & ~status3::lastWasE0));
    switch (b.code) {
    case scanCode::extendedPrefix:
        m.setBios8(bda::keyboardStatus3, uint8_t(third | status3::lastWasE0));
        break;
    // The keyboard's answers to commands, and a key word with no key of
    // its own; AAh is the left Shift's release here, not the self-test's.
    case scanCode::acknowledge:
    case scanCode::none:
        break;
    default:
        followShiftKeys(m, b.code, extended);
        break;
    }
    // A full buffer loses the key, as the BIOS's does (it beeps).
    if (b.hasWord) keyboardPush(b.word);
    // The interrupt ends before 1Bh runs, so its handler may wait for keys.
    endIrq(m, kKeyboardIrq);
    if (extended && b.code == scanCode::scrollLock && (m.bios8(bda::shiftFlags) & shift::ctrl)) ctrlBreak(m);
}

void systemServicesInterrupt(CpuRegisters& r) {
    // What this machine has none of answers as an AT's BIOS without it
    // does: the carry set and AH 86h, "function not supported".
    constexpr uint8_t NOT_SUPPORTED = 0x86;
    switch (r.ah()) {
    case KEYBOARD_INTERCEPT: break;   // the byte goes on to the BIOS, carry as given
    case 0x88:                        // extended memory in KiB: none above 1 MiB
        r.ax = 0;
        r.carry = false;
        break;
    case 0x90:                        // device busy, interrupt complete: no other task to run
    case 0x91:
        r.setAh(0);
        r.carry = false;
        break;
    default:
        r.setAh(NOT_SUPPORTED);
        r.carry = true;
        break;
    }
}
