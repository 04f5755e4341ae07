// The mouse driver (INT 33h) functions the system uses, behaving as a real
// driver does: coordinates 0..639 x 0..199 in both screen modes, a show
// counter that nests, press and release counts per button, ranges that
// clamp the position, a graphics pointer shape with hot spot, motion
// counters in mickeys at a ratio, and the program's event handler, called
// from the mouse's interrupt for the events of its mask.
//
// The pointer is never drawn into video memory: the frontend composites it
// from the masks below when it presents a frame, so a pixel read under the
// pointer is the real one.
#pragma once

#include <cstdint>

struct CpuRegisters;
struct Machine;

// The driver counts 640 x 200 in both screen modes: two units a pixel
// across the 320-pixel screen, and eight a text cell both ways.
constexpr int kMouseUnitsPerPixelAcross = 2;
constexpr int kMouseUnitsPerCell = 8;

// The version the driver reports (24h, 6Dh), the minor in BCD: 6.26, the
// version that documents 24h, whose functions (up to 24h, and 4Dh, 6Dh)
// are the ones this driver has; a later number would promise functions of
// 7.x and 8.x that it lacks. Its two bytes lie in ROM where 6Dh points.
struct MouseDriverVersion {
    uint8_t major, minor;
};
constexpr MouseDriverVersion kMouseDriverVersion = {0x06, 0x26};

struct MouseReset {
    uint16_t status;    // FFFFh a mouse is there, 0 none
    uint16_t buttons;
};
MouseReset mouseReset();                              // 0
void mouseShow();                                     // 1
void mouseHide();                                     // 2
struct MouseStatus {
    uint16_t buttons;   // bit 0 left, 1 right, 2 middle
    uint16_t x, y;
};
MouseStatus mouseGetStatus();                         // 3
void mouseSetPosition(int x, int y);                  // 4
struct MouseButtonCount {
    uint16_t buttons;   // the buttons down now
    uint16_t count;     // presses (or releases) since the last call
    uint16_t x, y;      // where the last of them happened
};
MouseButtonCount mousePressCount(uint16_t button);    // 5, button 0 left, 1 right, 2 middle
MouseButtonCount mouseReleaseCount(uint16_t button);  // 6
void mouseSetHorizontalRange(int min, int max);       // 7
void mouseSetVerticalRange(int min, int max);         // 8
// 16 screen-mask words, then 16 pointer-mask words; the hot spot is the
// pixel of the shape that sits at the pointer's position.
void mouseSetGraphicsPointer(int hotX, int hotY, const uint16_t shape[32]);   // 9
struct MouseMotion {
    int16_t x, y;       // mickeys since the last call, right and down positive
};
MouseMotion mouseMotionCounters();                    // 0Bh
// The program's event handler, called for the events of mask (bit 0
// motion, 1 left press, 2 left release, ...). 14h gives back the one it
// replaces.
constexpr uint16_t kMouseEventMotion = 0x0001;
struct MouseHandler {
    uint16_t mask, segment, offset;
};
void mouseSetHandler(const MouseHandler& h);          // 0Ch
MouseHandler mouseSwapHandler(const MouseHandler& h); // 14h
void mouseSetMickeyRatio(int perEightAcross, int perEightDown);   // 0Fh, mickeys per 8 units
// The text pointer (0Ah with BX 0): the cell under it is shown as its word
// AND screenMask, XOR cursorMask (the reset gives 77FFh and 7700h).
void mouseSetTextPointer(uint16_t screenMask, uint16_t cursorMask);   // 0Ah

// ---- the host side
// Moves the pointer to driver coordinates, clamped to the ranges. A
// session names its machine: its input comes from a thread that may hold
// another as its current one. Without it, the running machine's.
void mouseHostMove(Machine& m, int x, int y);
void mouseHostButton(Machine& m, int button, bool down);
void mouseHostMove(int x, int y);
void mouseHostButton(int button, bool down);
bool mousePointerVisible();
// Moves the mouse by mickeys, as the mouse itself reports motion: the
// counters take them as they are, the position at the driver's ratio,
// clamped to the ranges. For a host pointer captured by the window.
void mouseHostMotion(Machine& m, int mickeysX, int mickeysY);

// Whether the running program wants the mouse's motion rather than a
// pointer: it hides the pointer and reads the motion counters or has a
// handler for motion. A frontend asks it to decide whether to capture the
// host pointer; ends counts the resets, mode sets and program ends so far,
// any of which ends a capture that began before it. Read from the
// frontend's thread, as the screen is.
struct MouseMotionWish {
    bool wanted;
    uint32_t ends;
};
MouseMotionWish mouseMotionWish(const Machine& m);
// Ends the wish for motion: a capture for the old screen ends with it.
void mouseEndMotionWish(Machine& m);
// Called by the video BIOS at every mode set, as a driver watching INT 10h
// takes it: the pointer is hidden (it was drawn for the old screen; the
// program shows it again on the new one), the ranges become the new
// mode's (0..639 across, 0..199 down, 349 or 479 on the taller screens),
// and the wish for motion ends.
void mouseVideoModeSet(Machine& m, uint8_t mode);
// Called by DOS as each program ends: its event handler goes with the
// memory it was in, and so does a capture for it.
void mouseProgramEnded(Machine& m);

void mouseInterrupt(CpuRegisters& regs);              // 33h for the x86 core

// ---- the mouse's interrupt
// The handler is called as a driver calls it from IRQ 12: by a routine in
// the ROM (at kRomSegment:kMouseEventOffset) that the CPU enters as an
// interrupt, which saves the program's registers, takes the next event
// (AX condition, BX buttons, CX x, DX y, SI and DI the mickeys, DS the
// driver's data segment), far-calls the handler with interrupts off and
// returns with IRET. Writes that routine; called when the machine is built.
void initMouseDriver(Machine& m);
// Asked by the CPU at each point where it may take a hardware interrupt,
// in a program's own code (never inside a service the program called)
// with interrupts on: true when an event waits for the handler and the
// routine may be entered now. The handler is not entered again while it
// runs; the interrupt controller's cascade line (IRQ 2) masked, or a line
// before it in service, holds the mouse back as on an AT.
bool mouseInterruptDue(const Machine& m);
