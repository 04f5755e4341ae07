// The byte access of one counter of the 8253/8254 timer, as its control
// word sets it: the low byte, the high byte, or both in turn, and a count
// a latch command froze. Shared by the system timer (channel 0) and the
// speaker's channel 2, whose records both carry the fields used here
// (access, count, latch, latched, readHighNext, writeHighNext).
// Allocates nothing.
#pragma once

#include <cstdint>

namespace pitAccess {
constexpr uint8_t latch = 0;   // control word: freeze the count for reading
constexpr uint8_t low = 1;
constexpr uint8_t high = 2;
constexpr uint8_t both = 3;    // low byte, then high byte
}  // namespace pitAccess

// Takes one byte of a new count; true when the count is complete and the
// counter (re)starts, false while it waits for the high byte.
template <typename Counter>
bool takeCountByte(Counter& t, uint8_t value) {
    if (t.access == pitAccess::low) {
        t.count = value;
    } else if (t.access == pitAccess::high) {
        t.count = uint16_t(value << 8);
    } else if (!t.writeHighNext) {
        t.count = uint16_t((t.count & 0xFF00) | value);
        t.writeHighNext = true;
        return false;
    } else {
        t.count = uint16_t((t.count & 0x00FF) | (value << 8));
        t.writeHighNext = false;
    }
    return true;
}

// The byte a read gives of the running count, or of the latched one; a
// latch holds until its last byte has been read.
template <typename Counter>
uint8_t giveCountByte(Counter& t, uint16_t running) {
    uint16_t count = t.latched ? t.latch : running;
    bool high = t.access == pitAccess::high || (t.access == pitAccess::both && t.readHighNext);
    if (t.access == pitAccess::both) t.readHighNext = !t.readHighNext;
    if (t.access != pitAccess::both || !t.readHighNext) t.latched = false;
    return high ? uint8_t(count >> 8) : uint8_t(count);
}
