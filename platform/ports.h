// The I/O port bus: byte reads and writes reach the device registered at
// the port (the machine's own chips register theirs when it is built: the
// interrupt controller, the timer, the keyboard controller, the VGA).
// Every access can be logged for tests. Allocates the handler table.
#pragma once

#include <cstdint>
#include <vector>

struct Machine;

struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool isWrite;
    uint64_t clock;                   // PIT clocks since the session started
};

// A device's registers: a read gives the byte the device puts on the bus.
using PortReadHandler = uint8_t (*)(uint16_t port);
using PortWriteHandler = void (*)(uint16_t port, uint8_t value);

struct PortHandlers {
    PortReadHandler read = nullptr;
    PortWriteHandler write = nullptr;
};

uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);

// Called by a device's init, with the machine it is fitted to. An
// unregistered port reads FFh and ignores writes.
void registerPort(Machine& m, uint16_t port, PortReadHandler read, PortWriteHandler write);

void setPortLogging(bool on);
const std::vector<PortAccess>& portLog();
void clearPortLog();

// The CPU's interrupt flag (CLI / STI).
void disableInterrupts();
void enableInterrupts();
bool interruptsEnabled();

// Makes the empty bus; called when the machine is built, before the chips register.
void initPorts(Machine& m);
