// Channel 0 of the programmable interval timer: 40h (count) and 43h
// (control word), raising IRQ 0 at the programmed rate, 18.2 Hz from power
// on. Its state is Machine::timer; it allocates nothing.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// Registers 40h and 43h; called when the machine is built.
void initSystemTimer(Machine& m);
// The speaker owns channel 2: control words for it (and read-back commands
// that name it) go to this handler. Called when the speaker is fitted.
void setTimerChannel2Control(Machine& m, PortWriteHandler handler);

// Brings the timer up to the machine's clock: each count that ran out since
// the last look raises one more IRQ 0 request (SystemTimer::owed).
void updateSystemTimer(Machine& m);
// PIT clocks between two requests: the count, 0 counting 65,536.
uint32_t timerPeriodClocks(const SystemTimer& t);
// The clock of the next request, ~0 when none is to come.
uint64_t timerNextRequest(const SystemTimer& t);

// A read of a register that follows the timer's input clock (channel 0's
// count at 40h, the refresh and channel 2 bits at 61h), as a poll of the
// clock: the same value at the same clock is nothing new, and a program
// reading it in a loop waits on the clock alone, which then moves by a few
// microseconds at a time.
void timerRegisterPolled(Machine& m, uint64_t clock, uint16_t value);
