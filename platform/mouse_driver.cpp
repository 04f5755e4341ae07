// The mouse driver's functions over MouseState, and the host's side that
// moves the pointer (to a place, or by a mouse's mickeys) and presses the
// buttons, and tells the frontend whether the program wants motion rather
// than a pointer. The events for the program's handler wait in MouseState
// until the CPU enters the driver's interrupt routine, a few bytes of ROM
// code written here. Allocates nothing.
#include "platform/mouse_driver.h"

#include <algorithm>

#include "platform/interrupt_controller.h"
#include "platform/machine.h"

namespace {

// The driver's interrupt routine goes through the service slot of IRQ 12's
// vector on an AT (74h), which stays pointed at nothing: the routine is
// the mouse's interrupt, not a call a program makes.
constexpr uint16_t EVENT_SLOT = 0x74;
// What the routine asks of the slot, in AX.
constexpr uint8_t TAKE_EVENT = 1;
constexpr uint8_t HANDLER_RETURNED = 0;
// The routine's data, after its code: the far pointer it calls through
// (the handler's, or NO_HANDLER's), and a lone RETF.
constexpr uint16_t CALL_POINTER = kMouseEventOffset + 0x40;
constexpr uint16_t NO_HANDLER = kMouseEventOffset + 0x44;
constexpr uint8_t OPCODE_RETF = 0xCB;

// The routine, entered as an interrupt (IF off): the stub's far call
// (9A, offset, segment) is filled in when it is written.
constexpr uint8_t EVENT_ROUTINE[] = {
    0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x55, 0x1E, 0x06,   // push ax bx cx dx si di bp ds es
    0xB8, TAKE_EVENT, 0x00,                                 // mov ax, TAKE_EVENT
    0x9C,                                                   // pushf
    0x9A, 0, 0, 0, 0,                                       // call far the slot's stub: the event's registers
    0xFF, 0x1E, uint8_t(CALL_POINTER), uint8_t(CALL_POINTER >> 8),   // call far [CALL_POINTER], DS the driver's
    0xB8, HANDLER_RETURNED, 0x00,                           // mov ax, HANDLER_RETURNED
    0x9C,                                                   // pushf
    0x9A, 0, 0, 0, 0,                                       // call far the slot's stub
    0x07, 0x1F, 0x5D, 0x5F, 0x5E, 0x5A, 0x59, 0x5B, 0x58,   // pop es ds bp di si dx cx bx ax
    0xCF,                                                   // iret
};
constexpr std::size_t FIRST_STUB_CALL = 13, SECOND_STUB_CALL = 26;
static_assert(sizeof EVENT_ROUTINE <= CALL_POINTER - kMouseEventOffset);

// 0Ch's call mask: bit 0 motion, then a press and a release bit per button.
uint16_t buttonCondition(int button, bool down) { return uint16_t(1u << (1 + 2 * button + (down ? 0 : 1))); }

// The text pointer a reset gives: the cell's colours inverted, its character kept.
constexpr uint16_t DEFAULT_TEXT_SCREEN_MASK = 0x77FF;
constexpr uint16_t DEFAULT_TEXT_CURSOR_MASK = 0x7700;
// 0Ah's BX: the software pointer, whose masks it takes. The hardware
// cursor (1) is the adapter's own, which the window does not move.
constexpr uint16_t SOFTWARE_TEXT_POINTER = 0;

// The last line of the driver's range down in each mode: the screen's
// lines where they are more than 200, else 199 (text rows count eight).
struct ModeRange {
    uint8_t mode;
    int maxY;
};
constexpr ModeRange TALL_MODES[] = {
    {0x0F, 349}, {0x10, 349},   // 640 x 350
    {0x11, 479}, {0x12, 479},   // 640 x 480
};
constexpr int DEFAULT_MAX_X = 639, DEFAULT_MAX_Y = 199;

// The mouse's interrupt: the CPU stops at it when IRQ 2 (where the second
// controller, and IRQ 12 behind it, comes in) is masked or a line before
// it is in service.
constexpr uint8_t CASCADE_LINE = 1u << 2;
constexpr uint8_t CASCADE_AND_BEFORE = 0x07;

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

// Keeps an event of these conditions for the handler, if its mask wants
// any. Motion after motion is one move further, and a full queue folds
// what comes into its last event, so no condition is lost.
void queueEvent(MouseState& s, uint16_t condition) {
    condition &= s.handlerMask;
    if (!condition) return;
    MouseEvent e{condition, s.buttons, uint16_t(s.x), uint16_t(s.y), uint16_t(s.totalMickeysX),
                 uint16_t(s.totalMickeysY)};
    if (s.eventCount) {
        MouseEvent& last = s.events[s.eventCount - 1];
        bool furtherMotion = condition == kMouseEventMotion && last.condition == kMouseEventMotion;
        if (furtherMotion || s.eventCount == kMouseEventsHeld) {
            e.condition |= last.condition;
            last = e;
            return;
        }
    }
    s.events[s.eventCount++] = e;
}

void dropEvents(MouseState& s) {
    s.eventCount = 0;
    s.handlerRunning = false;
}

// The slot behind the interrupt routine: with TAKE_EVENT the oldest event
// in the handler's registers and the handler as the routine's call; with
// HANDLER_RETURNED the handler may be called again.
void eventService(CpuRegisters& r) {
    Machine& m = machine();
    MouseState& s = m.mouse;
    if (r.al() == HANDLER_RETURNED) {
        s.handlerRunning = false;
        return;
    }
    FarPtr call{kRomSegment, NO_HANDLER};
    if (s.eventCount && s.handlerMask) {
        const MouseEvent e = s.events[0];
        std::copy(s.events.begin() + 1, s.events.begin() + s.eventCount, s.events.begin());
        --s.eventCount;
        r.ax = e.condition;
        r.bx = e.buttons;
        r.cx = e.x;
        r.dx = e.y;
        r.si = e.mickeysX;
        r.di = e.mickeysY;
        call = {s.handlerSegment, s.handlerOffset};
    } else {
        r.ax = 0;
    }
    r.ds = kRomSegment;
    m.write16(linearAddress(kRomSegment, CALL_POINTER), call.offset);
    m.write16(linearAddress(kRomSegment, CALL_POINTER + 2), call.segment);
    s.handlerRunning = true;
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
    s.textScreenMask = DEFAULT_TEXT_SCREEN_MASK;
    s.textCursorMask = DEFAULT_TEXT_CURSOR_MASK;
    ++m.video.changeCount;
    s.polledX = -1;
    s.polledButtons = 0xFF;
    s.mickeysX = s.mickeysY = 0;
    s.mickeysPer8X = 8;
    s.mickeysPer8Y = 16;
    s.leftoverX = s.leftoverY = 0;
    s.handlerMask = s.handlerSegment = s.handlerOffset = 0;
    s.totalMickeysX = s.totalMickeysY = 0;
    dropEvents(s);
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
    // What waited was for the handler that goes.
    s.eventCount = 0;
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

void mouseSetTextPointer(uint16_t screenMask, uint16_t cursorMask) {
    Machine& m = machine();
    m.mouse.textScreenMask = screenMask;
    m.mouse.textCursorMask = cursorMask;
    ++m.video.changeCount;
}

void mouseHostMove(Machine& m, int x, int y) {
    // The pointer moved by so many units is a mouse moved by so many
    // mickeys: programs that read the counters see the motion too.
    MouseState& s = m.mouse;
    int mickeysX = (x - s.x) * s.mickeysPer8X / 8;
    int mickeysY = (y - s.y) * s.mickeysPer8Y / 8;
    int wasX = s.x, wasY = s.y;
    s.mickeysX += mickeysX;
    s.mickeysY += mickeysY;
    s.totalMickeysX += mickeysX;
    s.totalMickeysY += mickeysY;
    s.x = x;
    s.y = y;
    clampToRanges(s);
    if (mickeysX || mickeysY || s.x != wasX || s.y != wasY) queueEvent(s, kMouseEventMotion);
    ++m.video.changeCount;
}

void mouseHostMotion(Machine& m, int mickeysX, int mickeysY) {
    MouseState& s = m.mouse;
    s.mickeysX += mickeysX;
    s.mickeysY += mickeysY;
    s.totalMickeysX += mickeysX;
    s.totalMickeysY += mickeysY;
    // Whole units move the pointer; the rest waits for more motion, so a
    // slow mouse still moves it.
    s.leftoverX += mickeysX * 8;
    s.leftoverY += mickeysY * 8;
    s.x += s.leftoverX / s.mickeysPer8X;
    s.y += s.leftoverY / s.mickeysPer8Y;
    s.leftoverX %= s.mickeysPer8X;
    s.leftoverY %= s.mickeysPer8Y;
    clampToRanges(s);
    if (mickeysX || mickeysY) queueEvent(s, kMouseEventMotion);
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

void mouseVideoModeSet(Machine& m, uint8_t mode) {
    MouseState& s = m.mouse;
    s.showCounter = -1;
    s.minX = s.minY = 0;
    s.maxX = DEFAULT_MAX_X;
    s.maxY = DEFAULT_MAX_Y;
    for (const ModeRange& r : TALL_MODES)
        if (r.mode == mode) s.maxY = r.maxY;
    clampToRanges(s);
    ++m.video.changeCount;
    mouseEndMotionWish(m);
}

void mouseProgramEnded(Machine& m) {
    m.mouse.handlerMask = 0;
    dropEvents(m.mouse);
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
    queueEvent(s, buttonCondition(button, down));
}

void initMouseDriver(Machine& m) {
    m.handlers[EVENT_SLOT] = eventService;
    uint8_t* routine = m.at(kRomSegment, kMouseEventOffset);
    std::copy(std::begin(EVENT_ROUTINE), std::end(EVENT_ROUTINE), routine);
    FarPtr stub = serviceStub(EVENT_SLOT);
    for (std::size_t call : {FIRST_STUB_CALL, SECOND_STUB_CALL}) {
        routine[call + 1] = uint8_t(stub.offset);
        routine[call + 2] = uint8_t(stub.offset >> 8);
        routine[call + 3] = uint8_t(stub.segment);
        routine[call + 4] = uint8_t(stub.segment >> 8);
    }
    *m.at(kRomSegment, NO_HANDLER) = OPCODE_RETF;
}

bool mouseInterruptDue(const Machine& m) {
    const MouseState& s = m.mouse;
    return s.driverPresent && s.eventCount && s.handlerMask && !s.handlerRunning &&
           !(m.ports.picMask & CASCADE_LINE) && !(m.pic.inService & CASCADE_AND_BEFORE);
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
    case 0x0A:
        if (r.bx == SOFTWARE_TEXT_POINTER) mouseSetTextPointer(r.cx, r.dx);
        break;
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
