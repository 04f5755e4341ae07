// The game port. A program times each axis by firing the one-shots with a
// write and counting how long its bit stays up; the bits run out on the
// machine's clock, so the count is the axis's position on any host.
#include "devices/game_port.h"

#include <algorithm>

#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_GAME = 0x201;
constexpr int BUTTON_SHIFT = 4;

// A headless session's clock stands still while a program polls a port:
// so the card's clock moves on by one ISA I/O cycle (about a microsecond,
// here one timer clock) at each access, and never lags the machine's. A
// polling loop then counts time whether or not its clock runs.
constexpr uint64_t IO_CYCLE_CLOCKS = 1;

GamePort& port() { return *machine().soundDevices.gamePort; }

uint64_t portNow(GamePort& g) {
    g.portClock = std::max(g.portClock + IO_CYCLE_CLOCKS, machine().elapsedClocks());
    return g.portClock;
}

// 201h read:
//   bits 7-4  buttons B2, B1, A2, A1: 0 while held
//   bits 3-0  axes B Y, B X, A Y, A X: 1 while the axis's one-shot runs
// An axis without a potentiometer never runs out, so with no stick the
// port reads FFh, as a card with nothing plugged in does.
uint8_t readGamePort(uint16_t) {
    GamePort& g = port();
    const JoystickState& j = machine().joystick;
    uint64_t at = portNow(g);
    uint8_t value = uint8_t(~(j.buttons << BUTTON_SHIFT) & 0xF0);
    for (int a = 0; a < kJoystickAxes; ++a) {
        bool running = a >= j.axisCount || (g.fired && at - g.firedAt < joystickAxisClocks(j.axes[std::size_t(a)]));
        if (running) value |= uint8_t(1u << a);
    }
    return value;
}

// 201h write: any value fires the four one-shots.
void writeGamePort(uint16_t, uint8_t) {
    GamePort& g = port();
    g.firedAt = portNow(g);
    g.fired = true;
}

}  // namespace

void initGamePort(Machine& m, GamePort& g, JoystickFitting fitting) {
    m.soundDevices.gamePort = &g;
    m.joystick.allowed = fitting != JoystickFitting::none;
    if (!m.joystick.allowed) joystickUnplug(m.joystick);
    registerPort(m, PORT_GAME, readGamePort, writeGamePort);
}
