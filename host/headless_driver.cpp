// The headless driver: input as the window gives it, screen units turned
// into the mouse driver's, and the readers of the screen.
#include "host/headless_driver.h"

#include <cstdio>
#include <stdexcept>

#include "host/bios_keys.h"
#include "host/session.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint8_t kGraphicsMode = 0x13;
// The driver counts 640 across in every mode: two for a pixel of the
// 320-wide screen, eight for a text column; a text row is eight lines.
constexpr int kDriverPerPixelAcross = 2;
constexpr int kDriverPerCell = 8;

// The keys that hold a shift flag while down, and those that toggle one.
struct HeldKey {
    uint8_t flag;
    PhysicalKey key;
};
constexpr HeldKey HELD_KEYS[] = {
    {shiftFlag::rightShift, kRightShiftKey},
    {shiftFlag::leftShift, kLeftShiftKey},
    {shiftFlag::ctrl, kLeftCtrlKey},
    {shiftFlag::alt, kLeftAltKey},
};
struct ToggleKey {
    uint8_t flag;
    PhysicalKey key;
};
constexpr ToggleKey TOGGLE_KEYS[] = {
    {shiftFlag::scrollLock, kScrollLockKey},
    {shiftFlag::numLock, kNumLockKey},
    {shiftFlag::capsLock, kCapsLockKey},
    {shiftFlag::insert, kInsertKey},
};

bool isModifier(const KeyTransition& k) {
    for (const HeldKey& h : HELD_KEYS)
        if (k.code == h.key.code) return true;
    return false;
}

std::string noKeyGives(uint16_t word) {
    char text[64];
    std::snprintf(text, sizeof text, "no key of the keyboard gives the key word 0x%04X", word);
    return text;
}
}  // namespace

HeadlessDriver::HeadlessDriver(Session& session) : session_(session) {}

Machine& HeadlessDriver::machine() { return session_.machine(); }

bool HeadlessDriver::idle() { return session_.runUntilIdle(); }

bool HeadlessDriver::key(std::string_view name, int times) {
    std::string why;
    std::optional<KeyChord> chord = keyChordForName(name, &why);
    if (!chord) throw std::invalid_argument(why);
    for (int i = 0; i < times; ++i) {
        session_.pushKeys(chordTransitions(*chord, true));
        if (!idle()) return false;
        session_.pushKeys(chordTransitions(*chord, false));
        if (!idle()) return false;
    }
    return true;
}

// A program watching the keyboard's bytes itself sees each key go down
// and come up with the program run in between, as a typist's keys do.
bool HeadlessDriver::strike(const std::vector<KeyTransition>& keys) {
    for (const KeyTransition& k : keys) {
        session_.pushKeyTransition(k);
        if (!isModifier(k) && !idle()) return false;
    }
    return idle();
}

bool HeadlessDriver::keys(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (!key(name)) return false;
    return true;
}

bool HeadlessDriver::keyWord(uint16_t word, int times) {
    std::optional<std::vector<KeyTransition>> keys = keysForWord(word, machine().bios8(bda::shiftFlags));
    if (!keys) throw std::invalid_argument(noKeyGives(word));
    for (int i = 0; i < times; ++i)
        if (!strike(*keys)) return false;
    return true;
}

bool HeadlessDriver::type(std::string_view cp437) {
    for (char c : cp437) {
        std::optional<std::vector<KeyTransition>> keys = keysForCharacter(uint8_t(c), machine().bios8(bda::shiftFlags));
        if (keys && !strike(*keys)) return false;
    }
    return true;
}

bool HeadlessDriver::shiftFlags(uint8_t flags) {
    // Ctrl and Alt would make Insert another key: everything held is let
    // go before the toggles.
    uint8_t now = machine().bios8(bda::shiftFlags);
    uint8_t third = machine().bios8(bda::keyboardStatus3);
    std::vector<KeyTransition> keys;
    auto put = [&](PhysicalKey k, bool down) { keys.push_back({k.code, k.extended, down}); };
    for (const HeldKey& h : HELD_KEYS)
        if (now & h.flag) put(h.key, false);
    if (third & keyboardFlag3::rightCtrl) put(kRightCtrlKey, false);
    if (third & keyboardFlag3::rightAlt) put(kRightAltKey, false);
    for (const ToggleKey& t : TOGGLE_KEYS) {
        if ((now ^ flags) & t.flag) {
            put(t.key, true);
            put(t.key, false);
        }
    }
    for (const HeldKey& h : HELD_KEYS)
        if (flags & h.flag) put(h.key, true);
    session_.pushKeys(keys);
    return idle();
}

bool HeadlessDriver::move(int x, int y) {
    if (screenMode() == videoMode::graphics) session_.moveMouse(x * kMouseUnitsPerPixelAcross, y);
    else session_.moveMouse(x * kMouseUnitsPerCell, y * kMouseUnitsPerCell);
    return idle();
}

bool HeadlessDriver::click(int button, int x, int y) {
    return move(x, y) && press(button) && release(button);
}

bool HeadlessDriver::press(int button) {
    session_.pressButton(button);
    return idle();
}

bool HeadlessDriver::release(int button) {
    session_.releaseButton(button);
    return idle();
}

// A program the wait's end parked is not run on: it may never wait for input.
bool HeadlessDriver::waitTicks(uint32_t ticks) {
    session_.advanceTicks(ticks);
    return session_.outOfTime() || idle();
}

bool HeadlessDriver::waitClocks(uint64_t clocks) {
    session_.advanceClocks(clocks);
    return session_.outOfTime() || idle();
}

bool HeadlessDriver::waitSeconds(uint32_t seconds) { return waitClocks(uint64_t(seconds) * kPitHz); }

uint8_t HeadlessDriver::screenMode() { return machine().video.mode; }

uint8_t HeadlessDriver::pixel(int x, int y) {
    return machine().read8(linearAddress(kVgaSegment, uint16_t(y * kGraphicsWidth + x)));
}

uint8_t HeadlessDriver::cellChar(int row, int column) {
    uint32_t at = textLayout(machine()).cellOffset(row, column);
    return machine().read8(linearAddress(kTextSegment, uint16_t(at)));
}

uint8_t HeadlessDriver::cellAttr(int row, int column) {
    uint32_t at = textLayout(machine()).cellOffset(row, column);
    return machine().read8(linearAddress(kTextSegment, uint16_t(at + 1)));
}

std::string HeadlessDriver::cells(int row, int column, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(char(cellChar(row, column + i)));
    return s;
}

std::string HeadlessDriver::screenText() { return textScreenUtf8(machine()); }

std::vector<uint8_t> HeadlessDriver::screenMemory() {
    FrameShape shape = frameShape(machine());
    return {shape.memory, shape.memory + shape.bytes};
}

Frame HeadlessDriver::shot() {
    Frame frame;
    renderFrame(machine(), frame, true);
    return frame;
}

int HeadlessDriver::cursorRow() { return machine().bios16(bda::cursorPositions) >> 8; }
int HeadlessDriver::cursorColumn() { return machine().bios16(bda::cursorPositions) & 0xFF; }
uint16_t HeadlessDriver::cursorShape() { return machine().bios16(bda::cursorShape); }
