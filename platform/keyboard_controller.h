// The keyboard and its controller: the host's key transitions become the
// bytes of scan code set 1 that the keyboard sends one by one to port 60h,
// each raising IRQ 1; 64h is the controller's status and command port.
// Its state is Machine::keyboard; it allocates the queue of bytes the
// keyboard holds.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// Bytes of scan code set 1 the firmware and the host name.
namespace scanCode {
constexpr uint8_t extendedPrefix = 0xE0;   // the next byte is a key of the enhanced keyboard
constexpr uint8_t breakBit = 0x80;         // set in the byte of a key going up
constexpr uint8_t acknowledge = 0xFA;      // the keyboard's answer to a command
constexpr uint8_t selfTestPassed = 0xAA;
constexpr uint8_t echo = 0xEE;
constexpr uint8_t ctrl = 0x1D;
constexpr uint8_t leftShift = 0x2A;
constexpr uint8_t rightShift = 0x36;
constexpr uint8_t alt = 0x38;
constexpr uint8_t capsLock = 0x3A;
constexpr uint8_t numLock = 0x45;
constexpr uint8_t scrollLock = 0x46;
constexpr uint8_t insert = 0x52;
}  // namespace scanCode

// A key going down or up, as the keyboard reports it: its set-1 code,
// sent after the E0 prefix for the keys the enhanced keyboard added. What
// the key means is the firmware's business (INT 09h), as on a PC.
struct KeyTransition {
    uint8_t code = 0;        // the make code, without the break bit
    bool extended = false;
    bool down = true;
};

// The most bytes the keyboard holds while nobody reads them: far more
// than a real one, so a script can type a whole line ahead of a program.
constexpr std::size_t kKeyboardHeldBytes = 256;

// Registers 60h and 64h; called when the machine is built.
void initKeyboardController(Machine& m);
// The keyboard sends the transition's bytes after those it holds. False
// when it holds too many already: the key is lost, as a full keyboard
// buffer loses it.
bool keyboardTransition(Machine& m, const KeyTransition& key);
// When the byte in the output buffer has been read and its interrupt is
// over, the keyboard sends its next one and raises IRQ 1.
void updateKeyboard(Machine& m);
// What a read of 60h does: the byte, and the output buffer empty again.
uint8_t keyboardReadOutput(Machine& m);
// True when the keyboard holds nothing and the last byte has been taken.
bool keyboardIdle(const Machine& m);
