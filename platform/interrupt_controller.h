// The interrupt controllers (the master at 20h/21h, the slave at A0h/A1h
// on its IRQ 2) and the delivery of hardware interrupts: the devices raise requests, the controller orders them by
// priority against its mask and what is in service, and whoever runs takes
// them. The x86 core takes them at its stops while guest code runs (see
// x86_core.cpp); native code takes them at its polls through
// takeInterruptsNatively, where the BIOS's own handlers run as C++ and a
// handler a program installed runs on the core. Its state is Machine::pic;
// it allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"

// Registers 20h, 21h, A0h and A1h; called when the machine is built.
void initInterruptController(Machine& m);

// A device raises IRQ n, 0-15 (edge-triggered: a request already raised
// stays one). IRQ 2 is the bus's pin, which an AT wires to IRQ 9.
void raiseIrq(Machine& m, int irq);
// The IRQ the controller puts to the CPU now: the first request, by
// priority, that is not masked and comes before everything in service;
// -1 when there is none.
int pendingIrq(const Machine& m);
// The CPU takes IRQ n: its request goes down and it is in service until
// its end of interrupt (a slave's line on both controllers). Returns the
// vector to call.
uint8_t acknowledgeIrq(Machine& m, int irq);
// End of interrupt for IRQ n, as the BIOS's handlers send it: a slave's
// line ends on both.
void endIrq(Machine& m, int irq);

// Brings the devices that raise interrupts up to the clock: the timer's
// requests, and the keyboard's next byte once the last one was taken.
void updateInterruptSources(Machine& m);

// The BIOS's timer handler behind vector 08h counts a tick and calls 1Ch.
// With nothing of a program's in that chain the handler's whole effect is
// the count, so the requests owed are counted at once, without a call per
// tick. True when that was done (the requests are then taken).
bool countTicksWithoutHandlers(Machine& m);

// Native code's delivery: while interrupts are enabled, each request the
// controller puts runs its vector's handler. Does nothing while the core
// delivers, or on a thread that is not the program's.
void takeInterruptsNatively(Machine& m);

// What a program may leave behind in the interrupt hardware when it ends:
// the vectors (those of the hardware interrupts, 1Bh and 1Ch, and every
// other a program hooks: 15h, 16h, 21h, 33h ...), the timer's rate, the
// mask, what is in service, the keyboard's enable.
constexpr std::size_t kVectorCount = 256;
struct InterruptHardwareState {
    std::array<FarPtr, kVectorCount> vectors{};   // 1 KiB
    uint16_t timerCount = 0;
    uint8_t timerMode = 3;
    uint8_t mask = 0;
    uint8_t slaveMask = 0;
    uint8_t inService = 0;
    uint8_t slaveInService = 0;
    bool keyboardDisabled = false;
};

// DosState::terminationType of a program that stayed resident.
constexpr uint8_t kTerminatedResident = 3;

// Taken by the exec that starts a guest program.
InterruptHardwareState interruptHardwareAtStart(const Machine& m);
// A program that ended without staying resident takes nothing with it:
// each vector left pointing into memory that is free now comes back as it
// was at its start (the next interrupt or call would run whatever comes
// to lie there; a program ended by the user's stop key had no chance to
// put its vectors back), and so do the timer's rate, the mask, the
// keyboard and the interrupts it left in service; the menu that runs next
// keeps its clock and its keyboard. A resident program keeps what it set.
void tidyInterruptHardware(Machine& m, const InterruptHardwareState& atStart, bool resident);
