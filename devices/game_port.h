// The game port at 201h: a stick's four axes as one-shots that a write
// fires and that run out one by one on the machine's clock, and its four
// buttons. What the stick reports is the machine's (platform/joystick.h);
// this is the card's side. Depends on the port bus. Allocates nothing.
#pragma once

#include <cstdint>

#include "platform/machine.h"

struct GamePort {
    uint64_t firedAt = 0;        // port clock of the last write: the one-shots started
    bool fired = false;          // a write has started them since the session began
    uint64_t portClock = 0;      // the card's own time, in timer clocks (see game_port.cpp)
};

// Registers 201h; called when the session fits the cards. With the
// joystick setting none, the machine's stick can never be plugged in.
void initGamePort(Machine& m, GamePort& port, JoystickFitting fitting);
