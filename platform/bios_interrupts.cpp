// The BIOS's timer interrupt (08h), which counts the ticks of the day at
// 40:6Ch and calls 1Ch, and the AT's system services (15h) as far as
// programs ask them; the keyboard's interrupt (09h) is keyboard_bios.cpp.
// Vector 08h's stub goes on into a few bytes of ROM code, so a program's
// 1Ch handler runs as a PC's would: on the CPU, on the interrupted
// program's stack, before the end of interrupt. The AT's handlers of the
// slave controller's lines (70h..77h) and of IRQ 2 (0Ah) are ROM code too,
// so a program that chains to them ends its interrupt as on an AT.
// Allocates nothing.
#include "platform/pc_firmware.h"

#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/pc_hardware.h"

namespace {

constexpr uint8_t KEYBOARD_INTERCEPT = 0x4F;   // 15h's function the keyboard handler calls
constexpr uint8_t JOYSTICK_SUPPORT = 0x84;

constexpr uint16_t JOYSTICK_BUTTONS = 0;       // 84h's DX: what to read
constexpr uint16_t JOYSTICK_AXES = 1;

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
// A line of the slave's with nothing behind it: the end of interrupt to
// both controllers, as the AT BIOS's dummy handler sends them.
constexpr uint8_t SLAVE_LINE_HANDLER[] = {
    0x50,         // push ax
    0xB0, 0x20,   // mov al, 20h
    0xE6, 0xA0,   // out 0A0h, al    ; the slave
    0xE6, 0x20,   // out 20h, al     ; the master
    0x58,         // pop ax
    0xCF,         // iret
};
// IRQ 9 is the bus's IRQ 2 pin on an AT: its handler ends the slave's
// interrupt and hands the rest to 0Ah, so a program written for the PC's
// IRQ 2 takes it there and ends it on the master as it always did.
constexpr uint8_t REDIRECT_HANDLER[] = {
    0x50,         // push ax
    0xB0, 0x20,   // mov al, 20h
    0xE6, 0xA0,   // out 0A0h, al
    0x58,         // pop ax
    0xCD, 0x0A,   // int 0Ah
    0xCF,         // iret
};
// 0Ah with no program's handler: the master's end of interrupt.
constexpr uint8_t CASCADE_LINE_HANDLER[] = {
    0x50,         // push ax
    0xB0, 0x20,   // mov al, 20h
    0xE6, 0x20,   // out 20h, al
    0x58,         // pop ax
    0xCF,         // iret
};
constexpr uint16_t HANDLER_BYTES = 9;
static_assert(sizeof SLAVE_LINE_HANDLER == HANDLER_BYTES && sizeof REDIRECT_HANDLER == HANDLER_BYTES);
constexpr uint8_t SLAVE_FIRST_VECTOR = 0x70;
constexpr uint8_t CASCADE_VECTOR = 0x0A;
constexpr int SLAVE_LINES = 8;
static_assert((SLAVE_LINES + 1) * HANDLER_BYTES <= 96, "the slave's handlers overrun their ROM area");
static_assert(kSlaveHandlersOffset + 96 <= kEmsDeviceOffset, "the slave's handlers reach the EMS device header");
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
    for (int line = 0; line < SLAVE_LINES; ++line) {
        uint16_t at = uint16_t(kSlaveHandlersOffset + line * HANDLER_BYTES);
        const uint8_t* code = line + 8 == kRedirectedIrq ? REDIRECT_HANDLER : SLAVE_LINE_HANDLER;
        std::copy(code, code + HANDLER_BYTES, m.at(kRomSegment, at));
        m.setVector(uint8_t(SLAVE_FIRST_VECTOR + line), {kRomSegment, at});
    }
    uint16_t cascade = uint16_t(kSlaveHandlersOffset + SLAVE_LINES * HANDLER_BYTES);
    std::copy(std::begin(CASCADE_LINE_HANDLER), std::end(CASCADE_LINE_HANDLER), m.at(kRomSegment, cascade));
    m.setVector(CASCADE_VECTOR, {kRomSegment, cascade});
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

namespace {

// 84h, joystick support, from the stick the game port shows:
//   DX=0  AL bits 7-4 the buttons as port 201h has them (0 held), bits 3-0 clear
//   DX=1  AX, BX, CX, DX: stick A's X and Y, stick B's X and Y, each the
//         time its one-shot runs in timer clocks; 0 for an axis not there
// The carry is set when no stick is plugged in, as a BIOS without a game
// card answers.
void joystickSupport(CpuRegisters& r) {
    const JoystickState& j = machine().joystick;
    if (!j.plugged || r.dx > JOYSTICK_AXES) {
        r.carry = true;
        return;
    }
    r.carry = false;
    if (r.dx == JOYSTICK_BUTTONS) {
        r.setAl(uint8_t(~(j.buttons << 4) & 0xF0));
        return;
    }
    auto axis = [&](int a) { return a < j.axisCount ? uint16_t(joystickAxisClocks(j.axes[std::size_t(a)])) : uint16_t(0); };
    r.ax = axis(0);
    r.bx = axis(1);
    r.cx = axis(2);
    r.dx = axis(3);
}

}  // namespace

void systemServicesInterrupt(CpuRegisters& r) {
    // What this machine has none of answers as an AT's BIOS without it
    // does: the carry set and AH 86h, "function not supported".
    constexpr uint8_t NOT_SUPPORTED = 0x86;
    switch (r.ah()) {
    case KEYBOARD_INTERCEPT: break;   // the byte goes on to the BIOS, carry as given
    case JOYSTICK_SUPPORT: joystickSupport(r); break;
    case 0xC0:                        // ES:BX the configuration table (machine_identity.cpp)
        r.es = kRomSegment;
        r.bx = rom::configurationTable;
        r.setAh(0);
        r.carry = false;
        break;
    case 0x90:                        // device busy, interrupt complete: no other task to run
    case 0x91:
        r.setAh(0);
        r.carry = false;
        break;
    default:
        if (extendedMemoryService(r)) break;   // the gate and the memory above 1 MiB
        r.setAh(NOT_SUPPORTED);
        r.carry = true;
        break;
    }
}
