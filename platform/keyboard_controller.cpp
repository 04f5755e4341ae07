// The 8042 keyboard controller and the keyboard behind it, as far as
// programs talk to them: the output buffer at 60h with IRQ 1, the status
// and command port at 64h, and the keyboard's answers to its commands.
#include "platform/keyboard_controller.h"

#include "platform/interrupt_controller.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_DATA = 0x60;
constexpr uint16_t PORT_STATUS = 0x64;

// 64h status bits.
constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;
constexpr uint8_t STATUS_SYSTEM = 0x04;      // the self-test passed at power on
constexpr uint8_t STATUS_COMMAND = 0x08;     // the last byte written went to 64h
constexpr uint8_t STATUS_NOT_INHIBITED = 0x10;

// The command byte's bit 0: the output buffer raises IRQ 1.
constexpr uint8_t COMMAND_BYTE_IRQ = 0x01;

// Controller commands at 64h.
constexpr uint8_t CMD_READ_COMMAND_BYTE = 0x20;
constexpr uint8_t CMD_WRITE_COMMAND_BYTE = 0x60;
constexpr uint8_t CMD_SELF_TEST = 0xAA;
constexpr uint8_t CMD_INTERFACE_TEST = 0xAB;
constexpr uint8_t CMD_DISABLE_KEYBOARD = 0xAD;
constexpr uint8_t CMD_ENABLE_KEYBOARD = 0xAE;
constexpr uint8_t CMD_READ_OUTPUT_PORT = 0xD0;
constexpr uint8_t CMD_WRITE_OUTPUT_PORT = 0xD1;
constexpr uint8_t SELF_TEST_OK = 0x55;
constexpr uint8_t INTERFACE_OK = 0x00;
constexpr uint8_t CMD_A20_OFF = 0xDD;        // the gate without the output port's write, as some controllers take it
constexpr uint8_t CMD_A20_ON = 0xDF;
// The output port: bit 0 the CPU's reset line (high: running), bit 1 the
// A20 gate, bits 4..7 the keyboard's interrupt, clock and data lines.
constexpr uint8_t OUTPUT_PORT_A20_OFF = 0xDD;
constexpr uint8_t OUTPUT_PORT_A20 = 0x02;

// Keyboard commands at 60h.
constexpr uint8_t KBD_SET_LEDS = 0xED;
constexpr uint8_t KBD_ECHO = 0xEE;
constexpr uint8_t KBD_IDENTIFY = 0xF2;
constexpr uint8_t KBD_TYPEMATIC = 0xF3;
constexpr uint8_t KBD_ENABLE = 0xF4;
constexpr uint8_t KBD_RESET = 0xFF;
constexpr uint8_t KBD_ID_FIRST = 0xAB;
constexpr uint8_t KBD_ID_SECOND = 0x41;

// The keyboard's answers go before the keys it holds, as it sends them at once.
void answer(Machine& m, std::initializer_list<uint8_t> bytes) {
    auto at = m.keyboard.waiting.begin();
    for (uint8_t b : bytes) at = std::next(m.keyboard.waiting.insert(at, b));
    updateKeyboard(m);
}

// 60h (read): the byte the keyboard (or the controller) sent last; reading
// empties the output buffer, and the byte stays readable until the next.
// A program reading it over and over polls the keyboard: a read that
// gives it nothing it has not seen is a poll that found nothing new.
uint8_t readData(uint16_t) {
    Machine& m = machine();
    m.pumpHost();
    bool fresh = m.keyboard.outputFull;
    uint8_t code = keyboardReadOutput(m);
    if (fresh || code != m.keyboard.lastPolled) m.pollFound();
    else m.pollEmpty(PollKind::keyboardPort);
    m.keyboard.lastPolled = code;
    return code;
}

// 60h (write): a command for the keyboard, which answers FAh (EEh to an
// echo, with its reset result or its identity after), or the data byte of
// the command before it (the LEDs of EDh, the rate of F3h, the
// controller's command byte after 64h's 60h, its output port after D1h).
void writeData(uint16_t, uint8_t value) {
    Machine& m = machine();
    KeyboardController& k = m.keyboard;
    if (k.pendingCommand) {
        uint8_t command = k.pendingCommand;
        bool toKeyboard = k.pendingAtKeyboard;
        k.pendingCommand = 0;
        if (toKeyboard) {
            answer(m, {scanCode::acknowledge});
        } else if (command == CMD_WRITE_COMMAND_BYTE) {
            k.commandByte = value;
        } else if (command == CMD_WRITE_OUTPUT_PORT) {
            // Bit 0 low would reset the CPU; the gate is what programs write it for.
            setA20(m, value & OUTPUT_PORT_A20);
        }
        return;
    }
    switch (value) {
    case KBD_SET_LEDS:
    case KBD_TYPEMATIC:
        k.pendingCommand = value;
        k.pendingAtKeyboard = true;
        answer(m, {scanCode::acknowledge});
        break;
    case KBD_ECHO: answer(m, {scanCode::echo}); break;
    case KBD_IDENTIFY: answer(m, {scanCode::acknowledge, KBD_ID_FIRST, KBD_ID_SECOND}); break;
    case KBD_RESET: answer(m, {scanCode::acknowledge, scanCode::selfTestPassed}); break;
    case KBD_ENABLE:
    default: answer(m, {scanCode::acknowledge}); break;
    }
}

// 64h (read), the controller's status:
//   bit 0  output buffer full: a byte waits at 60h
//   bit 1  input buffer full (never: commands are taken at once)
//   bit 2  system flag, set by the power-on self-test
//   bit 3  the last byte written went to 64h (a command) rather than 60h
//   bit 4  keyboard not inhibited by the key lock
//   bits 5-7  auxiliary output, time-out, parity error (never)
// A read that finds the output buffer empty is a poll that found nothing.
uint8_t readStatus(uint16_t) {
    Machine& m = machine();
    m.pumpHost();
    uint8_t status = STATUS_SYSTEM | STATUS_NOT_INHIBITED;
    if (m.keyboard.outputFull) status |= STATUS_OUTPUT_FULL;
    if (m.keyboard.outputFull) m.pollFound();
    else m.pollEmpty(PollKind::keyboardPort);
    if (m.keyboard.pendingCommand && !m.keyboard.pendingAtKeyboard) status |= STATUS_COMMAND;
    return status;
}

// The controller's own answers take the output buffer at once.
void controllerAnswers(Machine& m, uint8_t value) {
    KeyboardController& k = m.keyboard;
    k.output = value;
    k.outputFull = true;
    if (k.commandByte & COMMAND_BYTE_IRQ) raiseIrq(m, kKeyboardIrq);
}

// 64h (write), a command for the controller: 20h read and 60h write its
// command byte, AAh and ABh its self-tests, ADh and AEh disable and enable
// the keyboard, D0h and D1h read and write its output port (the A20 gate),
// DDh and DFh switch the gate alone. Others, the reset pulse among them,
// are ignored.
void writeCommand(uint16_t, uint8_t value) {
    Machine& m = machine();
    KeyboardController& k = m.keyboard;
    switch (value) {
    case CMD_READ_COMMAND_BYTE: controllerAnswers(m, k.commandByte); break;
    case CMD_WRITE_COMMAND_BYTE:
    case CMD_WRITE_OUTPUT_PORT:
        k.pendingCommand = value;
        k.pendingAtKeyboard = false;
        break;
    case CMD_SELF_TEST: controllerAnswers(m, SELF_TEST_OK); break;
    case CMD_INTERFACE_TEST: controllerAnswers(m, INTERFACE_OK); break;
    case CMD_DISABLE_KEYBOARD: k.disabled = true; break;
    case CMD_ENABLE_KEYBOARD:
        k.disabled = false;
        updateKeyboard(m);
        break;
    case CMD_READ_OUTPUT_PORT:
        controllerAnswers(m, uint8_t(OUTPUT_PORT_A20_OFF | (a20On(m) ? OUTPUT_PORT_A20 : 0)));
        break;
    case CMD_A20_OFF: setA20(m, false); break;
    case CMD_A20_ON: setA20(m, true); break;
    default: break;
    }
}

}  // namespace

void initKeyboardController(Machine& m) {
    registerPort(m, PORT_DATA, readData, writeData);
    registerPort(m, PORT_STATUS, readStatus, writeCommand);
}

bool keyboardTransition(Machine& m, const KeyTransition& key) {
    KeyboardController& k = m.keyboard;
    std::size_t bytes = key.extended ? 2 : 1;
    if (k.waiting.size() + bytes > kKeyboardHeldBytes) return false;
    if (key.extended) k.waiting.push_back(scanCode::extendedPrefix);
    uint8_t code = key.down ? uint8_t(key.code & ~scanCode::breakBit) : uint8_t(key.code | scanCode::breakBit);
    k.waiting.push_back(code);
    return true;
}

void updateKeyboard(Machine& m) {
    KeyboardController& k = m.keyboard;
    if (k.outputFull || k.disabled || k.waiting.empty()) return;
    if (m.pic.inService & (1u << kKeyboardIrq)) return;
    k.output = k.waiting.front();
    k.waiting.pop_front();
    k.outputFull = true;
    if (k.commandByte & COMMAND_BYTE_IRQ) raiseIrq(m, kKeyboardIrq);
}

uint8_t keyboardReadOutput(Machine& m) {
    m.keyboard.outputFull = false;
    return m.keyboard.output;
}

bool keyboardIdle(const Machine& m) { return m.keyboard.waiting.empty() && !m.keyboard.outputFull; }
