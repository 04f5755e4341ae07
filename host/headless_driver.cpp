// The headless driver: input as the window gives it, screen units turned
// into the mouse driver's, and the readers of the screen.
#include "host/headless_driver.h"

#include <cctype>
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
constexpr uint8_t kCapsLockFlag = 0x40;   // 40:17h bit 6

}  // namespace

HeadlessDriver::HeadlessDriver(Session& session) : session_(session) {}

Machine& HeadlessDriver::machine() { return session_.machine(); }

bool HeadlessDriver::idle() { return session_.runUntilIdle(); }

bool HeadlessDriver::key(std::string_view name, int times) {
    if (std::optional<uint8_t> lock = lockKeyCode(name)) {
        for (int i = 0; i < times; ++i)
            if (!strike({*lock, false}, false, 0)) return false;
        return true;
    }
    if (isCtrlBreak(name)) {
        for (int i = 0; i < times; ++i) {
            session_.pushKeyTransition({kLeftCtrlKey.code, false, true, false, 0});
            bool ok = strike(kBreakKey, false, 0);
            session_.pushKeyTransition({kLeftCtrlKey.code, false, false, false, 0});
            if (!ok || !idle()) return false;
        }
        return true;
    }
    std::string why;
    std::optional<uint16_t> word = keyWordForName(name, &why);
    if (!word) throw std::invalid_argument(why);
    // Caps Lock is the firmware's: with it on, a letter comes shifted, as
    // the window's keyboard gives it.
    uint8_t character = uint8_t(*word);
    if ((machine().bios8(bda::shiftFlags) & kCapsLockFlag) && std::isalpha(character))
        *word = uint16_t(*word ^ 0x20);
    return keyWord(*word, times);
}

// The key goes down with its word, the program runs with it held, then it
// comes up again: a program watching the keyboard's bytes itself sees both.
bool HeadlessDriver::strike(PhysicalKey key, bool hasWord, uint16_t word) {
    session_.pushKeyTransition({key.code, key.extended, true, hasWord, word});
    if (!idle()) return false;
    if (key.code == scanCode::none) return true;
    session_.pushKeyTransition({key.code, key.extended, false, false, 0});
    return idle();
}

bool HeadlessDriver::keys(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (!key(name)) return false;
    return true;
}

bool HeadlessDriver::keyWord(uint16_t word, int times) {
    for (int i = 0; i < times; ++i)
        if (!strike(physicalKeyFor(word), true, word)) return false;
    return true;
}

bool HeadlessDriver::type(std::string_view cp437) {
    for (char c : cp437)
        if (!keyWord(biosWordForCharacter(uint8_t(c)))) return false;
    return true;
}

bool HeadlessDriver::shiftFlags(uint8_t flags) {
    session_.setShiftFlags(flags);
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

bool HeadlessDriver::waitTicks(uint32_t ticks) {
    session_.advanceTicks(ticks);
    return idle();
}

bool HeadlessDriver::waitClocks(uint64_t clocks) {
    session_.advanceClocks(clocks);
    return idle();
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
    FrameShape shape = frameShape(frameKind(machine()));
    const uint8_t* p = machine().at(shape.segment, 0);
    return {p, p + shape.bytes};
}

Frame HeadlessDriver::shot() {
    Frame frame;
    renderFrame(machine(), frame, true);
    return frame;
}

int HeadlessDriver::cursorRow() { return machine().bios16(bda::cursorPositions) >> 8; }
int HeadlessDriver::cursorColumn() { return machine().bios16(bda::cursorPositions) & 0xFF; }
uint16_t HeadlessDriver::cursorShape() { return machine().bios16(bda::cursorShape); }
