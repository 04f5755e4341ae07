// The keyboard BIOS: what INT 09h makes of the keyboard's set-1 scan codes.
// Its one table gives each key's words plain, with Shift, with Ctrl and
// with Alt, as the IBM tables do; the shift flags at 40:17h, 40:18h and
// 40:96h (pc_firmware.h names their bits) decide which. The host's key
// names are looked up through the same table, so a script's keys and the
// window's give the same words. Depends on the machine; allocates nothing.
#pragma once

#include <cstdint>

struct Machine;

// The word a key gives with the shift flags of 40:17h (Shift, Ctrl, Alt,
// Caps Lock, Num Lock), as INT 09h queues it: code is the key's make code,
// extended true when it comes after E0h. 0 when the key gives no word
// (a modifier, a lock key, Ctrl with a key that has no control code).
// Alt with a keypad digit composes a code instead (keypadDigitOf).
uint16_t keyWordOfScanCode(uint8_t code, bool extended, uint8_t shiftFlags);

// The digit 0..9 of a keypad key that Alt composes a code with, or -1.
int keypadDigitOf(uint8_t code, bool extended);

// The host's lock keys as they stand (the shiftFlag:: lock bits): set
// into the firmware's shift flags and lamps, so that a window that gains
// the keyboard starts in agreement with the host's own lamps. The one way
// the host changes the firmware's keyboard state other than by keys.
void keyboardSetLocks(Machine& m, uint8_t lockFlags);
