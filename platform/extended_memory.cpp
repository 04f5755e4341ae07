// The firmware's side of the memory above 1 MiB: the A20 gate (port 92h,
// the keyboard controller's output port, INT 15h 24h), INT 15h's extended
// memory calls (87h, 88h, E801h, E820h), the moves the memory drivers make
// between physical addresses, and the set-up of the pool and the drivers'
// entries when the machine is built.
//
// Depends on the machine (its physical memory, ports, ROM); allocates the
// pool's record of its units.
#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "platform/memory_drivers.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PORT_SYSTEM_CONTROL_A = 0x92;
constexpr uint8_t FAST_A20 = 0x02;

// Where the drivers' entries live in the ROM segment, past the stubs and
// below the mouse driver's routine. The device header starts a paragraph:
// its segment:000Ah names it.
constexpr uint16_t EMS_DEVICE_OFFSET = kEmsDeviceOffset;
constexpr uint16_t XMS_ENTRY_OFFSET = kXmsEntryOffset;
constexpr uint16_t EMS_DEVICE_BYTES = 18 + 5;
constexpr uint16_t XMS_ENTRY_BYTES = 12;
static_assert(kAllSlots * kStubBytes <= EMS_DEVICE_OFFSET && EMS_DEVICE_OFFSET % 16 == 0);
static_assert(EMS_DEVICE_OFFSET + EMS_DEVICE_BYTES <= XMS_ENTRY_OFFSET);
static_assert(XMS_ENTRY_OFFSET + XMS_ENTRY_BYTES <= kMouseEventOffset);

// INT 15h status codes.
constexpr uint8_t NOT_SUPPORTED = 0x86;
constexpr uint8_t MOVE_EXCEPTION = 0x02;

// INT 15h 87h: the caller's GDT, 48 bytes; the source and destination
// descriptors are its third and fourth.
constexpr uint16_t GDT_SOURCE = 0x10;
constexpr uint16_t GDT_DESTINATION = 0x18;
constexpr uint16_t MOST_MOVE_WORDS = 0x8000;

// INT 15h E820h.
constexpr uint32_t SMAP = 0x534D4150;   // 'SMAP'
constexpr uint32_t E820_USABLE = 1, E820_RESERVED = 2;
constexpr uint16_t E820_ENTRY_BYTES = 20;
constexpr uint32_t CONVENTIONAL_TOP = 0x9FC00;   // below it RAM; above, the firmware's extended data area
constexpr uint32_t UPPER_ROM_START = 0xE0000;    // the page frame and the system ROM: not for an OS

constexpr uint32_t MEGABYTE = 0x100000;
constexpr uint32_t SIXTEEN_MB = 16 * MEGABYTE;

// Port 92h, system control port A:
//   bit 0  fast reset (writing 1 resets the CPU: not done here)
//   bit 1  A20 gate
uint8_t readSystemControl(uint16_t) { return a20On(machine()) ? FAST_A20 : 0; }
void writeSystemControl(uint16_t, uint8_t value) { setA20(machine(), value & FAST_A20); }

void writeRom(Machine& m, uint16_t offset, std::initializer_list<uint8_t> bytes) {
    uint8_t* p = m.at(kRomSegment, offset);
    for (uint8_t b : bytes) *p++ = b;
}

// The XMS entry that 4310h hands out: the short jump and three NOPs that
// XMS drivers begin with, so that a program can hook the entry, then a
// call of the driver's stub as an interrupt (PUSHF, CALL FAR) and RETF.
void writeXmsEntry(Machine& m) {
    FarPtr stub = serviceStub(kXmsSlot);
    writeRom(m, XMS_ENTRY_OFFSET,
             {0xEB, 0x03, 0x90, 0x90, 0x90, 0x9C, 0x9A, uint8_t(stub.offset), uint8_t(stub.offset >> 8),
              uint8_t(stub.segment), uint8_t(stub.segment >> 8), 0xCB});
}

// A character device's header named EMMXXXX0, with INT 67h pointing into
// its segment: the manager's presence check that reads the vector's
// segment:000Ah finds the name, and the call goes on to the stub.
void writeEmsDevice(Machine& m) {
    static constexpr char NAME[] = "EMMXXXX0";
    constexpr uint16_t HEADER_BYTES = 18;
    constexpr uint16_t CHARACTER_DEVICE = 0x8000;
    uint8_t* h = m.at(kRomSegment, EMS_DEVICE_OFFSET);
    std::memset(h, 0, HEADER_BYTES);
    std::memset(h, 0xFF, 4);   // the last device of its chain
    h[4] = uint8_t(CHARACTER_DEVICE), h[5] = uint8_t(CHARACTER_DEVICE >> 8);
    std::memcpy(h + 10, NAME, 8);
    FarPtr stub = serviceStub(0x67);
    writeRom(m, uint16_t(EMS_DEVICE_OFFSET + HEADER_BYTES),
             {0xEA, uint8_t(stub.offset), uint8_t(stub.offset >> 8), uint8_t(stub.segment),
              uint8_t(stub.segment >> 8)});
    uint16_t segment = uint16_t(kRomSegment + EMS_DEVICE_OFFSET / 16);
    m.handlers[0x67] = emsInterrupt;
    m.setVector(0x67, {segment, HEADER_BYTES});
}

// The upper memory blocks the XMS driver hands out with --umb: what lies
// between the video ROM's area and the page frame (or the system ROM).
void initUpperMemory(Machine& m) {
    constexpr uint16_t FIRST = 0xC800;
    uint16_t end = m.settings.emsOn ? kEmsFrameSegment : 0xF000;
    m.xms.upper.clear();
    if (m.settings.umbOn) m.xms.upper.push_back({FIRST, uint16_t(end - FIRST), false});
}

uint32_t descriptorBase(const Machine& m, uint32_t at) {
    return m.read16(at + 2) | uint32_t(m.read8(at + 4)) << 16 | uint32_t(m.read8(at + 7)) << 24;
}

// 87h: CX words from the GDT's source to its destination, as the BIOS
// moves them in protected mode, with the A20 gate on for the move.
void blockMove(Machine& m, CpuRegisters& r) {
    if (r.cx > MOST_MOVE_WORDS) {
        r.setAh(MOVE_EXCEPTION);
        r.carry = true;
        return;
    }
    uint32_t gdt = linearAddress(r.es, r.si);
    uint32_t from = descriptorBase(m, gdt + GDT_SOURCE);
    uint32_t to = descriptorBase(m, gdt + GDT_DESTINATION);
    uint32_t bytes = uint32_t(r.cx) * 2;
    // A descriptor's limit bounds the move, and so does the memory fitted.
    uint32_t sourceLimit = m.read16(gdt + GDT_SOURCE), destinationLimit = m.read16(gdt + GDT_DESTINATION);
    bool fits = bytes == 0 || (bytes - 1 <= sourceLimit && bytes - 1 <= destinationLimit &&
                               uint64_t(from) + bytes <= m.memoryBytes() && uint64_t(to) + bytes <= m.memoryBytes());
    if (!fits) {
        r.setAh(MOVE_EXCEPTION);
        r.carry = true;
        return;
    }
    movePhysical(m, to, from, bytes);
    r.setAh(0);
    r.carry = false;
    r.zero = true;
}

void a20Gate(Machine& m, CpuRegisters& r) {
    constexpr uint16_t SUPPORTED_BY_CONTROLLER_AND_PORT_92 = 0x0003;
    switch (r.al()) {
    case 0x00: setA20(m, false); break;
    case 0x01: setA20(m, true); break;
    case 0x02: r.setAl(a20On(m) ? 1 : 0); break;
    case 0x03: r.bx = SUPPORTED_BY_CONTROLLER_AND_PORT_92; break;
    default:
        r.setAh(NOT_SUPPORTED);
        r.carry = true;
        return;
    }
    r.setAh(0);
    r.carry = false;
}

struct E820Entry {
    uint32_t base, length, type;
};

void memoryMap(Machine& m, CpuRegisters& r) {
    if (r.edx() != SMAP || r.ecx() < E820_ENTRY_BYTES) {
        r.setAh(NOT_SUPPORTED);
        r.carry = true;
        return;
    }
    const E820Entry ENTRIES[] = {
        {0, CONVENTIONAL_TOP, E820_USABLE},
        {CONVENTIONAL_TOP, 0xA0000 - CONVENTIONAL_TOP, E820_RESERVED},
        {UPPER_ROM_START, MEGABYTE - UPPER_ROM_START, E820_RESERVED},
        {MEGABYTE, m.memoryBytes() - MEGABYTE, E820_USABLE},
    };
    constexpr uint32_t COUNT = std::size(ENTRIES);
    uint32_t i = r.ebx();
    if (i >= COUNT) {
        r.setAh(NOT_SUPPORTED);
        r.carry = true;
        return;
    }
    uint32_t at = linearAddress(r.es, r.di);
    m.write32(at, ENTRIES[i].base);
    m.write32(at + 4, 0);
    m.write32(at + 8, ENTRIES[i].length);
    m.write32(at + 12, 0);
    m.write32(at + 16, ENTRIES[i].type);
    r.setEax(SMAP);
    r.setEcx(E820_ENTRY_BYTES);
    r.setEbx(i + 1 < COUNT ? i + 1 : 0);
    r.carry = false;
}

}  // namespace

void setA20(Machine& m, bool on) { setA20Gate(m.physical, on); }
bool a20On(const Machine& m) { return m.physical.a20; }

void movePhysical(Machine& m, uint32_t to, uint32_t from, uint32_t bytes) {
    if (!bytes) return;
    bool gate = a20On(m);
    // Only a move that touches the HMA's window sees the gate.
    auto inWindow = [&](uint32_t a) { return a < kPoolStart && uint64_t(a) + bytes > kExtendedStart; };
    bool window = inWindow(from) || inWindow(to);
    if (window) setA20(m, true);
    std::memmove(m.memory + to, m.memory + from, bytes);
    if (window) setA20(m, gate);
}

bool extendedMemoryService(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x24: a20Gate(m, r); return true;
    case 0x87: blockMove(m, r); return true;
    case 0x88:
        // The XMS driver owns all of extended memory, as HIMEM does: it
        // answers 0, so a program that would take memory through the
        // BIOS (87h at addresses it picks) finds none to clobber blocks
        // with, and asks XMS instead.
        r.ax = 0;
        r.carry = false;
        return true;
    case 0xE8:
        if (r.al() == 0x01) {
            // The firmware's own count, which the XMS driver leaves alone:
            // what an OS loader reads for the RAM fitted.
            uint32_t above = m.memoryBytes() - MEGABYTE;
            uint32_t low = std::min(above, SIXTEEN_MB - MEGABYTE);
            r.ax = r.cx = uint16_t(low / 1024);
            r.bx = r.dx = uint16_t((above - low) / 0x10000);
            r.carry = false;
            return true;
        }
        if (r.al() == 0x20) {
            memoryMap(m, r);
            return true;
        }
        return false;
    default: return false;
    }
}

void multiplexInterrupt(CpuRegisters& r) {
    constexpr uint16_t XMS_CHECK = 0x4300, XMS_ENTRY = 0x4310;
    constexpr uint8_t INSTALLED = 0x80;
    if (r.ax == XMS_CHECK) {
        r.setAl(INSTALLED);
    } else if (r.ax == XMS_ENTRY) {
        r.es = kRomSegment;
        r.bx = XMS_ENTRY_OFFSET;
    }
}

void initMemoryDrivers(Machine& m) {
    m.pool.owner.assign((m.memoryBytes() - kPoolStart) / kPoolUnitBytes, 0);
    m.xms = XmsState{};
    m.ems = EmsState{};
    registerPort(m, PORT_SYSTEM_CONTROL_A, readSystemControl, writeSystemControl);
    m.handlers[kXmsSlot] = xmsEntry;
    writeXmsEntry(m);
    initUpperMemory(m);
    if (m.settings.emsOn) {
        writeEmsDevice(m);
        initEmsHandles(m);
    }
}

uint32_t takeUnits(MemoryPool& pool, uint32_t units, uint16_t owner) {
    uint32_t n = uint32_t(pool.owner.size());
    if (units == 0) return 0;
    for (uint32_t first = 0, run = 0; first + run < n;) {
        if (pool.owner[first + run]) {
            first += run + 1;
            run = 0;
        } else if (++run == units) {
            std::fill_n(pool.owner.begin() + first, units, owner);
            return first;
        }
    }
    return kNoUnits;
}

void releaseUnits(MemoryPool& pool, uint32_t first, uint32_t units) {
    std::fill_n(pool.owner.begin() + first, units, uint16_t(0));
}

uint32_t freeUnits(const MemoryPool& pool) {
    return uint32_t(std::count(pool.owner.begin(), pool.owner.end(), uint16_t(0)));
}

uint32_t longestFreeRun(const MemoryPool& pool) {
    uint32_t best = 0, run = 0;
    for (uint16_t o : pool.owner) {
        run = o ? 0 : run + 1;
        best = std::max(best, run);
    }
    return best;
}
