// The mouse driver over a machine driven directly: reset and the fittings,
// the nesting show counter, press and release counts with their positions,
// ranges that clamp, the graphics pointer, motion in mickeys, handlers,
// whether the program wants motion rather than a pointer, and the INT 33h
// entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

// Drives the mouse from both of its sides: the mouseHost functions move the pointer and work the
// buttons as the host would, while the remaining calls and mouseInterrupt ask as a DOS program
// does. Both sides meet in a.m.mouse, which holds position, ranges, show counter and shape, and
// the tests read it directly where no driver call returns the value. Most tests call mouseReset
// first, to start from a hidden pointer at 320, 100 with full ranges and no counted clicks. The
// interrupt tests repeat the direct calls with the values in registers, where coordinates are
// signed 16-bit numbers.
constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

MachineSettings withMouse(MouseFitting fitting) {
    MachineSettings s;
    s.mouse = fitting;
    return s;
}

// Moves first, so that the press and the release are both recorded at x, y, and leaves the button
// up. The move is clamped like any other: x and y must lie inside the current ranges to be
// recorded as given.
void click(int button, int x, int y) {
    mouseHostMove(x, y);
    mouseHostButton(button, true);
    mouseHostButton(button, false);
}

// ---------------------------------------------------------------- reset

TEST(mouse_driver, resetReportsTheMouseAndRestoresDefaults) {
    ActiveMachine a;
    // Brings ranges, counter, counts and shape away from their defaults, so that the reset has
    // something to undo. The clicks lie inside the narrowed ranges.
    mouseSetHorizontalRange(100, 200);
    mouseSetVerticalRange(10, 20);
    mouseShow();
    click(kLeft, 150, 15);
    click(kRight, 160, 12);
    const uint16_t shape[32] = {0x1234};
    mouseSetGraphicsPointer(5, 6, shape);

    MouseReset r = mouseReset();
    EXPECT_EQ(r.status, 0xFFFF);
    // Two buttons are reported, although the driver also keeps counts for the middle one.
    EXPECT_EQ(r.buttons, 2);
    // -1 is one hide below visible; the pointer shows at 0.
    EXPECT_EQ(a.m.mouse.showCounter, -1);
    EXPECT_FALSE(mousePointerVisible());
    EXPECT_EQ(a.m.mouse.hotX, 0);
    EXPECT_EQ(a.m.mouse.hotY, 0);
    EXPECT_NE(a.m.mouse.shape[0], 0x1234);
    EXPECT_EQ(mousePressCount(kLeft).count, 0);
    EXPECT_EQ(mouseReleaseCount(kRight).count, 0);

    // Ranges back to the whole screen, the pointer in its middle.
    MouseStatus st = mouseGetStatus();
    // The middle of the 640 x 200 range that the corner moves below confirm.
    EXPECT_EQ(st.x, 320);
    EXPECT_EQ(st.y, 100);
    mouseHostMove(0, 0);
    EXPECT_EQ(a.m.mouse.x, 0);
    EXPECT_EQ(a.m.mouse.y, 0);
    mouseHostMove(639, 199);
    EXPECT_EQ(a.m.mouse.x, 639);
    EXPECT_EQ(a.m.mouse.y, 199);
}

struct FittingCase {
    MouseFitting fitting;
    // Compared with what invokeVector returns.
    bool answers;          // the vector leads somewhere that runs
    uint16_t ax, bx;       // after AX = 0
};

TEST(mouse_driver, resetThroughTheVectorPerFitting) {
    // Without a mouse the driver answers 0; an IRET vector leaves AX as it
    // was, 0, which programs read the same way; without a driver the vector is 0:0.
    constexpr FittingCase CASES[] = {
        {MouseFitting::present, true, 0xFFFF, 2},
        {MouseFitting::absent, true, 0, 0},
        {MouseFitting::iret, true, 0, 0x5555},
        {MouseFitting::noDriver, false, 0, 0x5555},
    };
    for (const auto& c : CASES) {
        ActiveMachine a(withMouse(c.fitting));
        CpuRegisters r;
        r.ax = 0;
        // A marker that tells who wrote BX: a driver without a mouse sets it to 0, while a bare
        // IRET or an empty vector leaves 5555h.
        r.bx = 0x5555;
        EXPECT_EQ(invokeVector(0x33, r), c.answers) << int(c.fitting);
        EXPECT_EQ(r.ax, c.ax) << int(c.fitting);
        EXPECT_EQ(r.bx, c.bx) << int(c.fitting);
    }
}

TEST(mouse_driver, absentMouseResetReportsNone) {
    ActiveMachine a(withMouse(MouseFitting::absent));
    MouseReset r = mouseReset();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.buttons, 0);
}

TEST(mouse_driver, resetThroughTheInterruptEntry) {
    // The default settings include a mouse, so function 0 reports FFFFh and two buttons.
    ActiveMachine a;
    mouseShow();
    CpuRegisters r;
    r.ax = 0x0000;
    mouseInterrupt(r);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    EXPECT_FALSE(mousePointerVisible());
}

// ---------------------------------------------------------------- show and hide

TEST(mouse_driver, hidesNestAndExtraShowsStopAtVisible) {
    ActiveMachine a;
    mouseReset();
    EXPECT_FALSE(mousePointerVisible());
    mouseShow();
    EXPECT_TRUE(mousePointerVisible());

    mouseHide();
    mouseHide();
    // Two hides after the pointer was visible at 0. The next show brings the counter to -1, still
    // hidden, and the one after that to 0.
    EXPECT_EQ(a.m.mouse.showCounter, -2);
    mouseShow();
    EXPECT_FALSE(mousePointerVisible());
    mouseShow();
    EXPECT_TRUE(mousePointerVisible());

    // Shows beyond visible are not counted: one hide hides again.
    mouseShow();
    mouseShow();
    EXPECT_EQ(a.m.mouse.showCounter, 0);
    mouseHide();
    EXPECT_FALSE(mousePointerVisible());
}

TEST(mouse_driver, showAndHideThroughTheInterruptEntry) {
    ActiveMachine a;
    mouseReset();
    CpuRegisters r;
    r.ax = 0x0001;
    mouseInterrupt(r);
    EXPECT_TRUE(mousePointerVisible());
    r.ax = 0x0002;
    mouseInterrupt(r);
    EXPECT_FALSE(mousePointerVisible());
}

// ---------------------------------------------------------------- buttons

TEST(mouse_driver, pressCountsSinceTheLastCallWithTheLastPress) {
    ActiveMachine a;
    mouseReset();
    click(kLeft, 100, 50);
    mouseHostMove(200, 80);
    mouseHostButton(kLeft, true);
    mouseHostMove(300, 90);   // moving while held does not move the press

    MouseButtonCount first = mousePressCount(kLeft);
    // The complete click and the press still held make two; the position is that of the later
    // press.
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(first.x, 200);
    EXPECT_EQ(first.y, 80);
    // Bit 0 stands for the left button, which is still down.
    EXPECT_EQ(first.buttons, 1);

    MouseButtonCount second = mousePressCount(kLeft);
    // Asking has cleared the count, but not the state of the button, which is reported again.
    EXPECT_EQ(second.count, 0);
    EXPECT_EQ(second.buttons, 1);
}

TEST(mouse_driver, countsAreKeptPerButton) {
    ActiveMachine a;
    mouseReset();
    click(kLeft, 10, 20);
    click(kRight, 30, 40);
    click(kRight, 50, 60);
    click(kMiddle, 70, 80);

    struct Expect {
        int button;
        uint16_t count, x, y;
    };
    // The right button's entry holds its second press, at 50, 60. Reading one button's count must
    // leave those of the others for the following rounds.
    constexpr Expect PRESSES[] = {{kLeft, 1, 10, 20}, {kRight, 2, 50, 60}, {kMiddle, 1, 70, 80}};
    for (const auto& e : PRESSES) {
        MouseButtonCount c = mousePressCount(uint16_t(e.button));
        EXPECT_EQ(c.count, e.count) << "button " << e.button;
        EXPECT_EQ(c.x, e.x) << "button " << e.button;
        EXPECT_EQ(c.y, e.y) << "button " << e.button;
        EXPECT_EQ(c.buttons, 0);
    }
}

TEST(mouse_driver, releaseCountsWithTheLastRelease) {
    ActiveMachine a;
    mouseReset();
    mouseHostMove(100, 50);
    mouseHostButton(kRight, true);
    mouseHostMove(110, 55);
    mouseHostButton(kRight, false);
    mouseHostButton(kRight, true);
    mouseHostMove(120, 60);
    mouseHostButton(kRight, false);

    // The two releases fall at 110, 55 and 120, 60, each after a move with the button held, so the
    // result cannot be a press position.
    MouseButtonCount r = mouseReleaseCount(kRight);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.x, 120);
    EXPECT_EQ(r.y, 60);
    EXPECT_EQ(mouseReleaseCount(kRight).count, 0);
    // Reading the releases has not used up the presses, which are counted separately.
    EXPECT_EQ(mousePressCount(kRight).count, 2);
}

// The host reports a button that is already down again when its events
// repeat: only a change of state is a press.
TEST(mouse_driver, buttonAlreadyDownIsNotPressedAgain) {
    ActiveMachine a;
    mouseReset();
    mouseHostButton(kLeft, true);
    mouseHostButton(kLeft, true);
    mouseHostButton(kLeft, false);
    mouseHostButton(kLeft, false);
    EXPECT_EQ(mousePressCount(kLeft).count, 1);
    EXPECT_EQ(mouseReleaseCount(kLeft).count, 1);
}

TEST(mouse_driver, statusReportsButtonsDownAndPosition) {
    ActiveMachine a;
    mouseReset();
    mouseHostMove(123, 45);
    mouseHostButton(kLeft, true);
    mouseHostButton(kMiddle, true);
    MouseStatus st = mouseGetStatus();
    // Left is bit 0 and middle bit 2, 1 + 4 = 5; the right button would add 2.
    EXPECT_EQ(st.buttons, 0x05);
    EXPECT_EQ(st.x, 123);
    EXPECT_EQ(st.y, 45);
}

// ---------------------------------------------------------------- ranges and position

struct RangeCase {
    int minX, maxX, minY, maxY;         // as given to the driver
    // Smaller bound first, whatever the order in which they were given.
    int lowX, highX, lowY, highY;       // the range it keeps
};

TEST(mouse_driver, rangesClampThePosition) {
    constexpr RangeCase CASES[] = {
        {100, 200, 50, 150, 100, 200, 50, 150},
        {200, 100, 150, 50, 100, 200, 50, 150},   // minimum above maximum: the two swap
        {0, 639, 0, 199, 0, 639, 0, 199},
        {300, 300, 20, 20, 300, 300, 20, 20},
        {400, 639, 0, 50, 400, 639, 0, 50},
    };
    for (const auto& c : CASES) {
        ActiveMachine a;
        mouseReset();   // at 320, 100
        mouseSetHorizontalRange(c.minX, c.maxX);
        mouseSetVerticalRange(c.minY, c.maxY);
        // Setting a range moves a pointer outside it at once.
        EXPECT_EQ(a.m.mouse.x, std::clamp(320, c.lowX, c.highX));
        EXPECT_EQ(a.m.mouse.y, std::clamp(100, c.lowY, c.highY));

        mouseHostMove(-50, -50);
        EXPECT_EQ(a.m.mouse.x, c.lowX);
        EXPECT_EQ(a.m.mouse.y, c.lowY);
        mouseHostMove(1000, 1000);
        EXPECT_EQ(a.m.mouse.x, c.highX);
        EXPECT_EQ(a.m.mouse.y, c.highY);
        // A position set by the program is clamped like a host move, and each axis by itself: x
        // goes to its lower bound, y to its upper one.
        mouseSetPosition(-1, 5000);
        EXPECT_EQ(a.m.mouse.x, c.lowX);
        EXPECT_EQ(a.m.mouse.y, c.highY);
    }
}

TEST(mouse_driver, setPositionInsideTheRangeIsTaken) {
    ActiveMachine a;
    mouseReset();
    mouseSetPosition(17, 199);
    MouseStatus st = mouseGetStatus();
    EXPECT_EQ(st.x, 17);
    EXPECT_EQ(st.y, 199);
    // One past the last column and row, so both are pulled back to 639 and 199.
    mouseSetPosition(640, 200);
    EXPECT_EQ(a.m.mouse.x, 639);
    EXPECT_EQ(a.m.mouse.y, 199);
}

TEST(mouse_driver, rangesAndStatusThroughTheInterruptEntry) {
    ActiveMachine a;
    mouseReset();
    CpuRegisters r;
    // Function 7 takes the horizontal range with the minimum in CX and the maximum in DX. They are
    // given in reverse here and must be swapped to 400 and 500.
    r.ax = 0x0007;
    r.cx = 500;
    r.dx = 400;
    mouseInterrupt(r);
    r = {};
    r.ax = 0x0008;
    r.cx = 0xFFF6;   // -10: the registers are signed
    r.dx = 30;
    mouseInterrupt(r);
    EXPECT_EQ(a.m.mouse.minX, 400);
    EXPECT_EQ(a.m.mouse.maxX, 500);
    EXPECT_EQ(a.m.mouse.minY, -10);
    EXPECT_EQ(a.m.mouse.maxY, 30);

    r = {};
    r.ax = 0x0004;
    // -1 as a signed number, so x ends at the lower bound 400. Read as 65,535 it would end at 500
    // instead.
    r.cx = 0xFFFF;
    r.dx = 25;
    mouseInterrupt(r);
    mouseHostButton(kRight, true);
    r = {};
    r.ax = 0x0003;
    mouseInterrupt(r);
    EXPECT_EQ(r.bx, 0x02);
    EXPECT_EQ(r.cx, 400);
    EXPECT_EQ(r.dx, 25);
}

TEST(mouse_driver, pressCountThroughTheInterruptEntry) {
    ActiveMachine a;
    mouseReset();
    click(kLeft, 12, 34);
    click(kLeft, 56, 78);
    // The third press comes without a move, so it lies at 56, 78 where the second click left the
    // pointer; the move to 90, 91 follows it and must not show in CX and DX.
    mouseHostButton(kLeft, true);
    mouseHostMove(90, 91);

    CpuRegisters r;
    r.ax = 0x0005;
    r.bx = 0;
    mouseInterrupt(r);
    EXPECT_EQ(r.ax, 0x01);   // the buttons down now
    // BX carries the button number in and the count out.
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 56);
    EXPECT_EQ(r.dx, 78);

    // Released after the move, so the last release is at 90, 91 although the last press was at 56,
    // 78.
    mouseHostButton(kLeft, false);
    r = {};
    r.ax = 0x0006;
    r.bx = 0;
    mouseInterrupt(r);
    EXPECT_EQ(r.ax, 0x00);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 90);
    EXPECT_EQ(r.dx, 91);
}

// ---------------------------------------------------------------- pointer shape

TEST(mouse_driver, graphicsPointerShapeAndHotSpotAreStored) {
    ActiveMachine a;
    mouseReset();
    uint16_t shape[32];
    // Gives a different value to every word, so a shifted or repeated copy is noticed. The
    // largest, 1F1Fh + 8000h, still fits 16 bits.
    for (int i = 0; i < 32; ++i) shape[i] = uint16_t(0x0101 * i + 0x8000);
    mouseSetGraphicsPointer(7, 3, shape);
    EXPECT_EQ(a.m.mouse.hotX, 7);
    EXPECT_EQ(a.m.mouse.hotY, 3);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.m.mouse.shape[i], shape[i]) << "word " << i;
}

TEST(mouse_driver, graphicsPointerThroughTheInterruptEntry) {
    ActiveMachine a;
    mouseReset();
    constexpr uint16_t kSegment = 0x3000, kOffset = 0x0100;
    // Puts the shape into machine memory, two bytes to a word, because the interrupt receives it
    // as the far address ES:DX and not as a host pointer.
    for (int i = 0; i < 32; ++i) a.m.write16(linearAddress(kSegment, uint16_t(kOffset + i * 2)), uint16_t(0xF00F ^ i));
    CpuRegisters r;
    r.ax = 0x0009;
    r.bx = 0xFFFE;   // hot spot -2, 15: left of and below the shape's corner
    r.cx = 15;
    r.es = kSegment;
    r.dx = kOffset;
    mouseInterrupt(r);
    // FFFEh must be extended with its sign; taken as unsigned the hot spot would be 65,534.
    EXPECT_EQ(a.m.mouse.hotX, -2);
    EXPECT_EQ(a.m.mouse.hotY, 15);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.m.mouse.shape[i], 0xF00F ^ i) << "word " << i;
}

// ---------------------------------------------------------------- motion

CpuRegisters mouseCall(uint16_t function, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    CpuRegisters r;
    r.ax = function;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    mouseInterrupt(r);
    return r;
}

// The pointer placed by the host is a mouse moved: 8 mickeys per 8 units
// across and 16 down at the default ratio; a read gives the count since
// the last one, signed, through CX and DX.
TEST(mouse_driver, motionCountersCountTheHostsMovesInMickeys) {
    ActiveMachine a;
    mouseReset();
    mouseHostMove(330, 110);          // from 320, 100
    mouseHostMove(325, 90);
    CpuRegisters r = mouseCall(0x0B);
    EXPECT_EQ(int16_t(r.cx), 5);
    EXPECT_EQ(int16_t(r.dx), -20);
    r = mouseCall(0x0B);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
}

// Motion in mickeys, as a captured host pointer gives it: the counters
// take it as it is, the position at the ratio, with what is left of a
// unit kept for the next motion, and clamped to the ranges while the
// counters still count.
TEST(mouse_driver, mickeysMoveThePositionAtTheRatioKeepingTheRest) {
    ActiveMachine a;
    mouseReset();
    mouseHostMotion(a.m, 5, 5);       // down: 5 mickeys are 2.5 units
    EXPECT_EQ(a.m.mouse.x, 325);
    EXPECT_EQ(a.m.mouse.y, 102);
    mouseHostMotion(a.m, 0, 1);       // the half unit left and half another
    EXPECT_EQ(a.m.mouse.y, 103);
    CpuRegisters r = mouseCall(0x0B);
    EXPECT_EQ(int16_t(r.cx), 5);
    EXPECT_EQ(int16_t(r.dx), 6);

    mouseCall(0x0F, 16, 32);          // a slower mouse: twice the mickeys a unit
    mouseHostMotion(a.m, -16, -32);
    EXPECT_EQ(a.m.mouse.x, 317);
    EXPECT_EQ(a.m.mouse.y, 95);

    mouseSetHorizontalRange(300, 320);
    mouseHostMotion(a.m, 400, 0);
    EXPECT_EQ(a.m.mouse.x, 320);
    r = mouseCall(0x0B);
    EXPECT_EQ(int16_t(r.cx), -16 + 400);
}

// 0Ch installs the handler for the events of its mask; 14h installs one
// and gives back the one it replaced.
TEST(mouse_driver, handlersAreInstalledAndSwapped) {
    ActiveMachine a;
    mouseReset();
    mouseCall(0x0C, 0x0001, 0x0120, 0x2000);
    CpuRegisters r = mouseCall(0x14, 0x0006, 0x0340, 0x3000);
    EXPECT_EQ(r.cx, 0x0001);
    EXPECT_EQ(r.es, 0x2000);
    EXPECT_EQ(r.dx, 0x0120);
    EXPECT_EQ(a.m.mouse.handlerMask, 0x0006);
    EXPECT_EQ(a.m.mouse.handlerSegment, 0x3000);
    EXPECT_EQ(a.m.mouse.handlerOffset, 0x0340);
}

// Whether the program wants the mouse's motion rather than a pointer, as
// the window asks before it captures the host pointer.
TEST(mouse_driver, aProgramWantsMotionWhenItHidesThePointerAndReadsMotion) {
    struct WishCase {
        const char* what;
        MouseFitting fitting;
        bool shown;
        bool readsCounters;
        uint16_t handlerMask;
        bool wanted;
    };
    const WishCase cases[] = {
        {"hidden, reads the counters", MouseFitting::present, false, true, 0, true},
        {"hidden, a handler for motion", MouseFitting::present, false, false, 0x0003, true},
        {"hidden, a handler for presses only", MouseFitting::present, false, false, 0x0002, false},
        {"hidden, reads only the position", MouseFitting::present, false, false, 0, false},
        {"shown, reads the counters: a pointer program", MouseFitting::present, true, true, 0, false},
        {"shown, a handler for motion", MouseFitting::present, true, false, 0x0001, false},
        {"no mouse on the driver", MouseFitting::absent, false, true, 0x0001, false},
    };
    for (const WishCase& c : cases) {
        ActiveMachine a(withMouse(c.fitting));
        mouseReset();
        if (c.shown) mouseShow();
        mouseGetStatus();
        if (c.readsCounters) mouseCall(0x0B);
        if (c.handlerMask) mouseCall(0x0C, c.handlerMask, 0x0100, 0x2000);
        EXPECT_EQ(mouseMotionWish(a.m).wanted, c.wanted) << c.what;
    }
}

// A reset, a mode set or the program's end each end the wish, and count,
// so that a capture that began before them ends even when the program
// reads the counters again at once.
TEST(mouse_driver, resetsModeSetsAndProgramEndsEndTheWish) {
    struct EndCase {
        const char* what;
        void (*end)(Machine&);
        bool handlerKept;
    };
    const EndCase cases[] = {
        {"a reset", [](Machine&) { mouseReset(); mouseHide(); }, false},
        {"a mode set", [](Machine&) { videoSetMode(0x13); }, true},
        {"the program's end", [](Machine& m) { mouseProgramEnded(m); }, false},
    };
    for (const EndCase& c : cases) {
        ActiveMachine a;
        mouseReset();
        mouseCall(0x0B);
        uint32_t before = mouseMotionWish(a.m).ends;
        ASSERT_TRUE(mouseMotionWish(a.m).wanted) << c.what;
        c.end(a.m);
        EXPECT_FALSE(mouseMotionWish(a.m).wanted) << c.what;
        EXPECT_NE(mouseMotionWish(a.m).ends, before) << c.what;
        mouseCall(0x0C, 0x0001, 0x0100, 0x2000);
        c.end(a.m);
        EXPECT_EQ(mouseMotionWish(a.m).wanted, c.handlerKept) << c.what << ", with a handler for motion";
    }
}

}  // namespace
