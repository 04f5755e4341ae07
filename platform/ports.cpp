// The port bus: a handler table with one entry per port, and the access
// log. Allocates the 65,536-entry table when the machine is built.
#include "platform/ports.h"

#include "platform/machine.h"

namespace {

void logAccess(Machine& m, uint16_t port, uint8_t value, bool isWrite) {
    if (m.ports.logEnabled) m.ports.log.push_back({port, value, isWrite, m.elapsedClocks()});
}

}  // namespace

void initPorts(Machine& m) {
    // A 16-bit port number can't exceed FFFFh, so lookups need no bounds check. Every entry starts
    // with null handlers, and a second call would drop all registrations.
    m.ports.handlers = std::make_unique<PortHandlers[]>(0x10000);
}

uint8_t portIn(uint16_t port) {
    Machine& m = machine();
    const PortHandlers& h = m.ports.handlers[port];
    uint8_t value = h.read ? h.read(port) : 0xFF;
    // Logged after the handler, which supplies the value; accesses the handler itself makes come
    // earlier in the log.
    logAccess(m, port, value, false);
    return value;
}

void portOut(uint16_t port, uint8_t value) {
    Machine& m = machine();
    logAccess(m, port, value, true);
    const PortHandlers& h = m.ports.handlers[port];
    if (h.write) h.write(port, value);
}

void registerPort(Machine& m, uint16_t port, PortReadHandler read, PortWriteHandler write) {
    // Replaces both handlers at once: a null one, like the read side of 43h, leaves that direction
    // unregistered.
    m.ports.handlers[port] = {read, write};
}

void setPortLogging(bool on) { machine().ports.logEnabled = on; }

// A reference to the live log: later logged accesses or clearPortLog change it.
const std::vector<PortAccess>& portLog() { return machine().ports.log; }

void clearPortLog() { machine().ports.log.clear(); }

void disableInterrupts() { machine().ports.interruptsEnabled = false; }
void enableInterrupts() { machine().ports.interruptsEnabled = true; }
bool interruptsEnabled() { return machine().ports.interruptsEnabled; }
