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
