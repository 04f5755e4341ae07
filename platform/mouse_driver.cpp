// The mouse driver's functions over MouseState, and the host's side that
// moves the pointer (to a place, or by a mouse's mickeys) and presses the
// buttons, and tells the frontend whether the program wants motion rather
// than a pointer. Allocates nothing.
#include "platform/mouse_driver.h"

#include <algorithm>

#include "platform/machine.h"

namespace {

// The driver's default pointer: an arrow, hot spot at its tip.
constexpr uint16_t DEFAULT_POINTER[32] = {
    // screen mask
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F,
    // pointer mask
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

void clampToRanges(MouseState& s) {
    s.x = std::clamp(s.x, s.minX, s.maxX);
    s.y = std::clamp(s.y, s.minY, s.maxY);
}

// A poll of the driver: the host's events come in first, and a poll that
// finds nothing new counts towards the program being idle.
MouseState& polled(PollKind kind, bool (*changed)(MouseState&)) {
    Machine& m = machine();
    m.pumpHost();
    if (changed(m.mouse)) m.pollFound();
    else m.pollEmpty(kind);
    return m.mouse;
}

PollKind pressKind(uint16_t button) {
    static constexpr PollKind KINDS[kMouseButtons] = {PollKind::mousePress0, PollKind::mousePress1, PollKind::mousePress2};
    return KINDS[button];
}

PollKind releaseKind(uint16_t button) {
    static constexpr PollKind KINDS[kMouseButtons] = {PollKind::mouseRelease0, PollKind::mouseRelease1,
                                                      PollKind::mouseRelease2};
    return KINDS[button];
}

// 24h's kind and interrupt: a mouse on the PS/2 port, which the interrupt
// list numbers 0 rather than by its IRQ 12.
constexpr uint8_t MOUSE_TYPE_PS2 = 4;
constexpr uint8_t MOUSE_IRQ_PS2 = 0;

}  // namespace

MouseReset mouseReset() {
    Machine& m = machine();
    MouseState& s = m.mouse;
    if (!s.driverPresent || !s.mousePresent) return {0, 0};
    s.showCounter = -1;
    s.minX = 0;
    s.maxX = 639;
    s.minY = 0;
    s.maxY = 199;
    s.x = 320;
    s.y = 100;
    s.pressCount.fill(0);
    s.releaseCount.fill(0);
    s.hotX = 0;
    s.hotY = 0;
    std::copy(std::begin(DEFAULT_POINTER), std::end(DEFAULT_POINTER), s.shape.begin());
    ++m.video.changeCount;
    s.polledX = -1;
    s.polledButtons = 0xFF;
    s.mickeysX = s.mickeysY = 0;
    s.mickeysPer8X = 8;
    s.mickeysPer8Y = 16;
    s.leftoverX = s.leftoverY = 0;
    s.handlerMask = s.handlerSegment = s.handlerOffset = 0;
    mouseEndMotionWish(m);
    return {0xFFFF, uint16_t(m.settings.mouseButtons == 3 ? 3 : 2)};
}

void mouseShow() {
    Machine& m = machine();
    // The counter never rises above 0: extra shows do not have to be hidden again.
    if (m.mouse.showCounter < 0) ++m.mouse.showCounter;
    ++m.video.changeCount;
}

void mouseHide() {
    Machine& m = machine();
    --m.mouse.showCounter;
    ++m.video.changeCount;
}

MouseStatus mouseGetStatus() {
    // An answer the same as the last one counts as nothing new.
    MouseState& s = polled(PollKind::mousePosition, [](MouseState& st) {
        bool changed = st.x != st.polledX || st.y != st.polledY || st.buttons != st.polledButtons;
        st.polledX = st.x;
        st.polledY = st.y;
        st.polledButtons = st.buttons;
        return changed;
    });
    return {s.buttons, uint16_t(s.x), uint16_t(s.y)};
}

void mouseSetPosition(int x, int y) {
    Machine& m = machine();
    m.mouse.x = x;
    m.mouse.y = y;
    clampToRanges(m.mouse);
    ++m.video.changeCount;
}

MouseButtonCount mousePressCount(uint16_t button) {
    Machine& m = machine();
    if (button >= kMouseButtons) return {m.mouse.buttons, 0, uint16_t(m.mouse.x), uint16_t(m.mouse.y)};
    m.pumpHost();
    MouseState& s = m.mouse;
    MouseButtonCount r{s.buttons, s.pressCount[button], uint16_t(s.pressX[button]), uint16_t(s.pressY[button])};
    s.pressCount[button] = 0;
    if (r.count) m.pollFound();
    else m.pollEmpty(pressKind(button));
    return r;
}

MouseButtonCount mouseReleaseCount(uint16_t button) {
    Machine& m = machine();
    if (button >= kMouseButtons) return {m.mouse.buttons, 0, uint16_t(m.mouse.x), uint16_t(m.mouse.y)};
    m.pumpHost();
    MouseState& s = m.mouse;
    MouseButtonCount r{s.buttons, s.releaseCount[button], uint16_t(s.releaseX[button]), uint16_t(s.releaseY[button])};
    s.releaseCount[button] = 0;
    if (r.count) m.pollFound();
    else m.pollEmpty(releaseKind(button));
    return r;
}

void mouseSetHorizontalRange(int min, int max) {
    Machine& m = machine();
    m.mouse.minX = std::min(min, max);
    m.mouse.maxX = std::max(min, max);
    clampToRanges(m.mouse);
}

void mouseSetVerticalRange(int min, int max) {
    Machine& m = machine();
    m.mouse.minY = std::min(min, max);
    m.mouse.maxY = std::max(min, max);
    clampToRanges(m.mouse);
}

void mouseSetGraphicsPointer(int hotX, int hotY, const uint16_t shape[32]) {
    Machine& m = machine();
    m.mouse.hotX = hotX;
    m.mouse.hotY = hotY;
    std::copy(shape, shape + 32, m.mouse.shape.begin());
    ++m.video.changeCount;
}

MouseMotion mouseMotionCounters() {
    MouseState& s = polled(PollKind::mousePosition, [](MouseState& st) { return st.mickeysX || st.mickeysY; });
    s.motionRead = true;
    MouseMotion r{int16_t(s.mickeysX), int16_t(s.mickeysY)};
    s.mickeysX = s.mickeysY = 0;
    return r;
}

void mouseSetHandler(const MouseHandler& h) {
    MouseState& s = machine().mouse;
    s.handlerMask = h.mask;
    s.handlerSegment = h.segment;
    s.handlerOffset = h.offset;
}

MouseHandler mouseSwapHandler(const MouseHandler& h) {
    MouseState& s = machine().mouse;
    MouseHandler was{s.handlerMask, s.handlerSegment, s.handlerOffset};
    mouseSetHandler(h);
    return was;
}

void mouseSetMickeyRatio(int perEightAcross, int perEightDown) {
    MouseState& s = machine().mouse;
    // A ratio of 0 would divide by nothing; drivers take 1 as the least.
    s.mickeysPer8X = std::max(perEightAcross, 1);
    s.mickeysPer8Y = std::max(perEightDown, 1);
    s.leftoverX = s.leftoverY = 0;
}

void mouseHostMove(Machine& m, int x, int y) {
    // The pointer moved by so many units is a mouse moved by so many
    // mickeys: programs that read the counters see the motion too.
    MouseState& s = m.mouse;
    s.mickeysX += (x - s.x) * s.mickeysPer8X / 8;
    s.mickeysY += (y - s.y) * s.mickeysPer8Y / 8;
    s.x = x;
    s.y = y;
    clampToRanges(s);
    ++m.video.changeCount;
}

void mouseHostMotion(Machine& m, int mickeysX, int mickeysY) {
    MouseState& s = m.mouse;
    s.mickeysX += mickeysX;
    s.mickeysY += mickeysY;
    // Whole units move the pointer; the rest waits for more motion, so a
    // slow mouse still moves it.
    s.leftoverX += mickeysX * 8;
    s.leftoverY += mickeysY * 8;
    s.x += s.leftoverX / s.mickeysPer8X;
    s.y += s.leftoverY / s.mickeysPer8Y;
    s.leftoverX %= s.mickeysPer8X;
    s.leftoverY %= s.mickeysPer8Y;
    clampToRanges(s);
    ++m.video.changeCount;
}

MouseMotionWish mouseMotionWish(const Machine& m) {
    const MouseState& s = m.mouse;
    bool motion = s.motionRead || (s.handlerMask & kMouseEventMotion);
    return {s.driverPresent && s.mousePresent && s.showCounter < 0 && motion, s.motionEnds};
}

void mouseEndMotionWish(Machine& m) {
    m.mouse.motionRead = false;
    ++m.mouse.motionEnds;
}

void mouseProgramEnded(Machine& m) {
    m.mouse.handlerMask = 0;
    mouseEndMotionWish(m);
}

void mouseHostButton(Machine& m, int button, bool down) {
    if (button < 0 || button >= kMouseButtons) return;
    MouseState& s = m.mouse;
    uint8_t bit = uint8_t(1 << button);
    bool wasDown = s.buttons & bit;
    if (down == wasDown) return;
    if (down) {
        s.buttons |= bit;
        ++s.pressCount[button];
        s.pressX[button] = s.x;
        s.pressY[button] = s.y;
    } else {
        s.buttons &= uint8_t(~bit);
        ++s.releaseCount[button];
        s.releaseX[button] = s.x;
        s.releaseY[button] = s.y;
    }
}

void mouseHostMove(int x, int y) { mouseHostMove(machine(), x, y); }

void mouseHostButton(int button, bool down) { mouseHostButton(machine(), button, down); }

bool mousePointerVisible() {
    Machine& m = machine();
    return m.mouse.driverPresent && m.mouse.showCounter >= 0;
}

void mouseInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ax) {
    case 0x00: {
        MouseReset reset = mouseReset();
        r.ax = reset.status;
        r.bx = reset.buttons;
        break;
    }
    case 0x01: mouseShow(); break;
    case 0x02: mouseHide(); break;
    case 0x03: {
        MouseStatus st = mouseGetStatus();
        r.bx = st.buttons;
        r.cx = st.x;
        r.dx = st.y;
        break;
    }
    case 0x04: mouseSetPosition(int16_t(r.cx), int16_t(r.dx)); break;
    case 0x05:
    case 0x06: {
        MouseButtonCount c = r.ax == 0x05 ? mousePressCount(r.bx) : mouseReleaseCount(r.bx);
        r.ax = c.buttons;
        r.bx = c.count;
        r.cx = c.x;
        r.dx = c.y;
        break;
    }
    case 0x07: mouseSetHorizontalRange(int16_t(r.cx), int16_t(r.dx)); break;
    case 0x08: mouseSetVerticalRange(int16_t(r.cx), int16_t(r.dx)); break;
    case 0x09: {
        uint16_t shape[32];
        for (int i = 0; i < 32; ++i) shape[i] = m.read16(linearAddress(r.es, uint16_t(r.dx + i * 2)));
        mouseSetGraphicsPointer(int16_t(r.bx), int16_t(r.cx), shape);
        break;
    }
    case 0x0B: {
        MouseMotion motion = mouseMotionCounters();
        r.cx = uint16_t(motion.x);
        r.dx = uint16_t(motion.y);
        break;
    }
    case 0x0C: mouseSetHandler({r.cx, r.es, r.dx}); break;
    case 0x0F: mouseSetMickeyRatio(int16_t(r.cx), int16_t(r.dx)); break;
    case 0x14: {
        MouseHandler was = mouseSwapHandler({r.cx, r.es, r.dx});
        r.cx = was.mask;
        r.es = was.segment;
        r.dx = was.offset;
        break;
    }
    case 0x24:   // -> BH, BL the version; CH the mouse's kind, CL its IRQ (0: the PS/2 port's own)
        r.bx = uint16_t(kMouseDriverVersion.major << 8 | kMouseDriverVersion.minor);
        r.cx = uint16_t(MOUSE_TYPE_PS2 << 8 | MOUSE_IRQ_PS2);
        break;
    case 0x6D:   // -> ES:DI the version's two bytes
        r.es = kRomSegment;
        r.di = rom::mouseDriverVersion;
        break;
    default: break;
    }
}
