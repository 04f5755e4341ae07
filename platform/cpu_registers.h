// The registers as an interrupt handler sees them, and the handlers written
// in C++ that a vector can point at: the machine's built-in services and
// the handlers programs install (a Ctrl-C or critical-error handler). The
// x86 core loads and stores these from the guest's registers around a call.
// Depends on nothing; allocates nothing.
#pragma once

#include <cstdint>

struct CpuRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    // The upper halves of EAX..EDX: the 32-bit calls of the memory
    // drivers and of INT 15h E820h take and give whole registers.
    uint16_t axHigh = 0, bxHigh = 0, cxHigh = 0, dxHigh = 0;
    uint16_t ds = 0, es = 0;
    // The caller's stack at its return frame (IP, CS, flags), as the x86
    // core enters a service; 0:0 when native code calls. A service that
    // ends a program whose parent waits on another stack (a debugger that
    // started it itself) points them at the parent's frame instead: the
    // core then returns through that frame, as DOS switches stacks on exit.
    uint16_t ss = 0, sp = 0;
    bool carry = false;
    bool zero = false;
    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    uint32_t eax() const { return uint32_t(axHigh) << 16 | ax; }
    uint32_t ebx() const { return uint32_t(bxHigh) << 16 | bx; }
    uint32_t ecx() const { return uint32_t(cxHigh) << 16 | cx; }
    uint32_t edx() const { return uint32_t(dxHigh) << 16 | dx; }
    void setEax(uint32_t v) { ax = uint16_t(v), axHigh = uint16_t(v >> 16); }
    void setEbx(uint32_t v) { bx = uint16_t(v), bxHigh = uint16_t(v >> 16); }
    void setEcx(uint32_t v) { cx = uint16_t(v), cxHigh = uint16_t(v >> 16); }
    void setEdx(uint32_t v) { dx = uint16_t(v), dxHigh = uint16_t(v >> 16); }
};

using NativeHandler = void (*)(CpuRegisters& regs);
