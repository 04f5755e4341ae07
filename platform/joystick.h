// The joystick on the game port as the machine holds it: what the host's
// stick reports (its axes and buttons), and the time each axis's one-shot
// takes on a PC's game card. The game port (devices/game_port.cpp) and the
// BIOS's joystick service (15h, 84h) read the same state; the session sets
// it from the window's controller, or from a test. Depends on nothing;
// allocates nothing.
#pragma once

#include <array>
#include <cstdint>

constexpr int kJoystickAxes = 4;      // stick A X, Y, stick B X, Y: port 201h bits 0-3
constexpr int kJoystickButtons = 4;   // A1, A2, B1, B2: bits 4-7

struct JoystickState {
    bool allowed = true;              // false: --joystick none, nothing is ever plugged in
    bool plugged = false;
    int axisCount = 0;                // the first axisCount axes have a potentiometer
    std::array<int, kJoystickAxes> axes{};   // -32768 .. 32767 as the host reports it, 0 centred
    uint8_t buttons = 0;              // bit n: button n held
};

// The one-shot of an axis runs about 24.2 us plus 0.011 us per ohm of its
// potentiometer, whose 0..100 kOhm span the host's axis range: 1.12 ms at
// the far end. Measured in timer clocks (1,193,182 Hz), the machine's.
constexpr uint64_t kJoystickTimerHz = 1193182;
constexpr double kOneShotBaseUs = 24.2;
constexpr double kOneShotUsPerOhm = 0.011;
constexpr double kAxisOhms = 100000.0;

constexpr double joystickAxisOhms(int position) { return (position + 32768) * kAxisOhms / 65535.0; }

inline uint64_t joystickAxisClocks(int position) {
    double us = kOneShotBaseUs + kOneShotUsPerOhm * joystickAxisOhms(position);
    return uint64_t(us * double(kJoystickTimerHz) / 1e6 + 0.5);
}

inline int clampAxis(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// The stick plugged in (axisCount axes, 0..4, centred, buttons up);
// refused when the settings have no joystick.
inline void joystickPlug(JoystickState& j, int axisCount) {
    if (!j.allowed) return;
    j.plugged = true;
    j.axisCount = axisCount < 0 ? 0 : axisCount > kJoystickAxes ? kJoystickAxes : axisCount;
    j.axes = {};
    j.buttons = 0;
}
inline void joystickUnplug(JoystickState& j) {
    j.plugged = false;
    j.axisCount = 0;
    j.buttons = 0;
}
inline void joystickAxis(JoystickState& j, int axis, int position) {
    if (j.plugged && axis >= 0 && axis < kJoystickAxes) j.axes[std::size_t(axis)] = clampAxis(position);
}
inline void joystickButton(JoystickState& j, int button, bool down) {
    if (!j.plugged || button < 0 || button >= kJoystickButtons) return;
    uint8_t bit = uint8_t(1u << button);
    j.buttons = down ? uint8_t(j.buttons | bit) : uint8_t(j.buttons & ~bit);
}
