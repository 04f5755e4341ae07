// The BIOS's timer interrupt (08h), which counts the ticks of the day at
// 40:6Ch and calls 1Ch, and the AT's system services (15h) as far as
// programs ask them; the keyboard's interrupt (09h) is keyboard_bios.cpp.
// Vector 08h's stub goes on into a few bytes of ROM code, so a program's
// 1Ch handler runs as a PC's would: on the CPU, on the interrupted
// program's stack, before the end of interrupt. Allocates nothing.
#include "platform/pc_firmware.h"

#include "platform/firmware_wiring.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t KEYBOARD_INTERCEPT = 0x4F;   // 15h's function the keyboard handler calls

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
    m.setBios8(bda::keyboardStatus3, keyboardFlag3::enhancedKeyboard);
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

void systemServicesInterrupt(CpuRegisters& r) {
    // What this machine has none of answers as an AT's BIOS without it
    // does: the carry set and AH 86h, "function not supported".
    constexpr uint8_t NOT_SUPPORTED = 0x86;
    switch (r.ah()) {
    case KEYBOARD_INTERCEPT: break;   // the byte goes on to the BIOS, carry as given
    case 0xC0:                        // ES:BX the configuration table (machine_identity.cpp)
        r.es = kRomSegment;
        r.bx = rom::configurationTable;
        r.setAh(0);
        r.carry = false;
        break;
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
