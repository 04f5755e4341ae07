// The XMS 3.0 driver: the HMA, the A20 gate's global and local counts,
// extended memory blocks from the pool (allocate, free, move, lock,
// resize, information) and, with --umb, upper memory blocks. Programs
// reach it through the far-call entry INT 2Fh 4310h hands out; every call
// answers AX 1 for success or 0 with the error in BL.
//
// Depends on the machine (its pool, XMS state, physical memory);
// allocates nothing.
#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "platform/memory_drivers.h"

namespace {

constexpr uint16_t XMS_VERSION = 0x0300;      // BCD
constexpr uint16_t DRIVER_REVISION = 0x0301;

namespace xmsError {
constexpr uint8_t notImplemented = 0x80;
constexpr uint8_t hmaInUse = 0x91;
constexpr uint8_t hmaNotAllocated = 0x93;
constexpr uint8_t a20StillEnabled = 0x94;
constexpr uint8_t noMemory = 0xA0;
constexpr uint8_t noHandles = 0xA1;
constexpr uint8_t invalidHandle = 0xA2;
constexpr uint8_t invalidSourceHandle = 0xA3;
constexpr uint8_t invalidSourceOffset = 0xA4;
constexpr uint8_t invalidDestinationHandle = 0xA5;
constexpr uint8_t invalidDestinationOffset = 0xA6;
constexpr uint8_t invalidLength = 0xA7;
constexpr uint8_t notLocked = 0xAA;
constexpr uint8_t locked = 0xAB;
constexpr uint8_t lockOverflow = 0xAC;
constexpr uint8_t smallerUmb = 0xB0;
constexpr uint8_t noUmbs = 0xB1;
constexpr uint8_t invalidUmb = 0xB2;
}  // namespace xmsError

// The move's parameter block at DS:SI (0Bh), 16 bytes.
namespace moveBlock {
constexpr uint16_t length = 0;            // dword, even
constexpr uint16_t sourceHandle = 4;      // word; 0: the offset is segment:offset in the first megabyte
constexpr uint16_t sourceOffset = 6;      // dword
constexpr uint16_t destinationHandle = 10;
constexpr uint16_t destinationOffset = 12;
}  // namespace moveBlock

constexpr uint8_t MOST_LOCKS = 0xFF;

void ok(CpuRegisters& r) {
    r.ax = 1;
    r.setBl(0);
}

void fail(CpuRegisters& r, uint8_t error) {
    r.ax = 0;
    r.setBl(error);
}

XmsBlock* blockOf(Machine& m, uint16_t handle) {
    if (handle < kXmsFirstHandle || handle >= kXmsFirstHandle + kXmsHandles) return nullptr;
    XmsBlock& b = m.xms.blocks[handle - kXmsFirstHandle];
    return b.used ? &b : nullptr;
}

uint16_t freeHandles(const Machine& m) {
    return uint16_t(std::count_if(m.xms.blocks.begin(), m.xms.blocks.end(), [](const XmsBlock& b) { return !b.used; }));
}

uint32_t blockUnits(const XmsBlock& b) { return unitsForKb(b.sizeKb); }

// The free memory in KiB: largest block and total, less nothing for the
// HMA, which is not in the pool.
void queryFree(Machine& m, CpuRegisters& r, bool wide) {
    uint32_t largest = longestFreeRun(m.pool) * (kPoolUnitBytes / 1024);
    uint32_t total = freeUnits(m.pool) * (kPoolUnitBytes / 1024);
    uint8_t error = total ? 0 : xmsError::noMemory;
    if (wide) {
        r.setEax(largest);
        r.setEdx(total);
        r.setEcx(m.memoryBytes() - 1);
    } else {
        r.ax = uint16_t(std::min<uint32_t>(largest, 0xFFFF));
        r.dx = uint16_t(std::min<uint32_t>(total, 0xFFFF));
    }
    r.setBl(error);
}

void allocate(Machine& m, CpuRegisters& r, uint32_t kb) {
    auto free = std::find_if(m.xms.blocks.begin(), m.xms.blocks.end(), [](const XmsBlock& b) { return !b.used; });
    if (free == m.xms.blocks.end()) return fail(r, xmsError::noHandles);
    uint16_t handle = uint16_t(kXmsFirstHandle + (free - m.xms.blocks.begin()));
    uint32_t units = unitsForKb(kb);
    if (units > m.pool.owner.size()) return fail(r, xmsError::noMemory);
    uint32_t first = takeUnits(m.pool, units, handle);
    if (first == kNoUnits) return fail(r, xmsError::noMemory);
    *free = XmsBlock{true, first, kb, 0};
    ok(r);
    r.dx = handle;
}

void release(Machine& m, CpuRegisters& r) {
    XmsBlock* b = blockOf(m, r.dx);
    if (!b) return fail(r, xmsError::invalidHandle);
    if (b->locks) return fail(r, xmsError::locked);
    releaseUnits(m.pool, b->firstUnit, blockUnits(*b));
    *b = XmsBlock{};
    ok(r);
}

// One end of a move: a physical address and the error that names it.
struct MoveEnd {
    uint32_t address = 0;
    uint8_t error = 0;
};

MoveEnd moveEnd(Machine& m, uint16_t handle, uint32_t offset, uint32_t length, bool source) {
    if (handle == 0) {
        // Real-mode segment:offset; the run may reach into the HMA.
        uint32_t linear = linearAddress(uint16_t(offset >> 16), uint16_t(offset));
        if (uint64_t(linear) + length > kPoolStart) return {0, xmsError::invalidLength};
        return {linear, 0};
    }
    XmsBlock* b = blockOf(m, handle);
    if (!b) return {0, source ? xmsError::invalidSourceHandle : xmsError::invalidDestinationHandle};
    uint32_t size = b->sizeKb * 1024;
    if (offset > size) return {0, source ? xmsError::invalidSourceOffset : xmsError::invalidDestinationOffset};
    if (uint64_t(offset) + length > size) return {0, xmsError::invalidLength};
    return {unitAddress(b->firstUnit) + offset, 0};
}

// 0Bh. Overlapping moves are made as if through a buffer, so both
// directions come out right (XMS drivers promise only forward ones).
void move(Machine& m, CpuRegisters& r) {
    uint32_t at = linearAddress(r.ds, r.si);
    uint32_t length = m.read32(at + moveBlock::length);
    if (length & 1) return fail(r, xmsError::invalidLength);
    MoveEnd from = moveEnd(m, m.read16(at + moveBlock::sourceHandle), m.read32(at + moveBlock::sourceOffset), length, true);
    if (from.error) return fail(r, from.error);
    MoveEnd to = moveEnd(m, m.read16(at + moveBlock::destinationHandle), m.read32(at + moveBlock::destinationOffset),
                         length, false);
    if (to.error) return fail(r, to.error);
    movePhysical(m, to.address, from.address, length);
    ok(r);
}

void lock(Machine& m, CpuRegisters& r) {
    XmsBlock* b = blockOf(m, r.dx);
    if (!b) return fail(r, xmsError::invalidHandle);
    if (b->locks == MOST_LOCKS) return fail(r, xmsError::lockOverflow);
    ++b->locks;
    uint32_t address = unitAddress(b->firstUnit);
    ok(r);
    r.dx = uint16_t(address >> 16);
    r.bx = uint16_t(address);
}

void unlock(Machine& m, CpuRegisters& r) {
    XmsBlock* b = blockOf(m, r.dx);
    if (!b) return fail(r, xmsError::invalidHandle);
    if (!b->locks) return fail(r, xmsError::notLocked);
    --b->locks;
    ok(r);
}

void information(Machine& m, CpuRegisters& r, bool wide) {
    XmsBlock* b = blockOf(m, r.dx);
    if (!b) return fail(r, xmsError::invalidHandle);
    uint16_t handles = freeHandles(m);
    ok(r);
    r.setBh(b->locks);
    if (wide) {
        r.cx = handles;
        r.setEdx(b->sizeKb);
    } else {
        r.setBl(uint8_t(std::min<uint16_t>(handles, 0xFF)));
        r.dx = uint16_t(std::min<uint32_t>(b->sizeKb, 0xFFFF));
    }
}

// A block grows in place when the units after it are free, else moves to
// a run long enough, its bytes with it; it shrinks in place.
void resize(Machine& m, CpuRegisters& r, uint32_t kb) {
    XmsBlock* b = blockOf(m, r.dx);
    if (!b) return fail(r, xmsError::invalidHandle);
    if (b->locks) return fail(r, xmsError::locked);
    uint32_t had = blockUnits(*b), wants = unitsForKb(kb);
    uint16_t handle = r.dx;
    if (wants <= had) {
        releaseUnits(m.pool, b->firstUnit + wants, had - wants);
    } else {
        uint32_t end = b->firstUnit + had;
        bool room = had && end + (wants - had) <= m.pool.owner.size() &&
                    std::all_of(m.pool.owner.begin() + end, m.pool.owner.begin() + end + (wants - had),
                                [](uint16_t o) { return o == 0; });
        if (room) {
            std::fill_n(m.pool.owner.begin() + end, wants - had, handle);
        } else {
            releaseUnits(m.pool, b->firstUnit, had);
            uint32_t first = wants <= m.pool.owner.size() ? takeUnits(m.pool, wants, handle) : kNoUnits;
            if (first == kNoUnits) {
                std::fill_n(m.pool.owner.begin() + b->firstUnit, had, handle);
                return fail(r, xmsError::noMemory);
            }
            movePhysical(m, unitAddress(first), unitAddress(b->firstUnit), had * kPoolUnitBytes);
            b->firstUnit = first;
        }
    }
    if (!wants) b->firstUnit = 0;
    b->sizeKb = kb;
    ok(r);
}

// ---- the A20 gate: global (03h/04h) for the program that owns the HMA,
// local (05h/06h) counted for those that nest.
void followGate(Machine& m) { setA20(m, m.xms.globalA20 || m.xms.localA20 > 0); }

void globalDisable(Machine& m, CpuRegisters& r) {
    m.xms.globalA20 = false;
    followGate(m);
    if (a20On(m)) return fail(r, xmsError::a20StillEnabled);
    ok(r);
}

void localDisable(Machine& m, CpuRegisters& r) {
    if (m.xms.localA20) --m.xms.localA20;
    followGate(m);
    if (a20On(m)) return fail(r, xmsError::a20StillEnabled);
    ok(r);
}

// ---- upper memory blocks (10h/11h)
void requestUpper(Machine& m, CpuRegisters& r) {
    if (!m.settings.umbOn) return fail(r, xmsError::noUmbs);
    std::vector<UpperBlock>& blocks = m.xms.upper;
    uint16_t largest = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        UpperBlock& b = blocks[i];
        if (b.used) continue;
        largest = std::max(largest, b.paragraphs);
        if (b.paragraphs < r.dx || r.dx == 0) continue;
        if (b.paragraphs > r.dx)
            blocks.insert(blocks.begin() + std::ptrdiff_t(i) + 1,
                          {uint16_t(b.segment + r.dx), uint16_t(b.paragraphs - r.dx), false});
        UpperBlock& given = blocks[i];
        given.paragraphs = r.dx;
        given.used = true;
        ok(r);
        r.bx = given.segment;
        return;
    }
    fail(r, largest ? xmsError::smallerUmb : xmsError::noUmbs);
    r.dx = largest;
}

void releaseUpper(Machine& m, CpuRegisters& r) {
    if (!m.settings.umbOn) return fail(r, xmsError::noUmbs);
    std::vector<UpperBlock>& blocks = m.xms.upper;
    auto b = std::find_if(blocks.begin(), blocks.end(),
                          [&](const UpperBlock& u) { return u.used && u.segment == r.dx; });
    if (b == blocks.end()) return fail(r, xmsError::invalidUmb);
    b->used = false;
    // Free neighbours become one block again.
    for (std::size_t i = 0; i + 1 < blocks.size();) {
        if (!blocks[i].used && !blocks[i + 1].used) {
            blocks[i].paragraphs = uint16_t(blocks[i].paragraphs + blocks[i + 1].paragraphs);
            blocks.erase(blocks.begin() + std::ptrdiff_t(i) + 1);
        } else {
            ++i;
        }
    }
    ok(r);
}

}  // namespace

void xmsEntry(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x00:
        r.ax = XMS_VERSION;
        r.bx = DRIVER_REVISION;
        r.dx = 1;   // the HMA exists
        break;
    case 0x01:
        if (m.xms.hmaUsed) return fail(r, xmsError::hmaInUse);
        m.xms.hmaUsed = true;
        ok(r);
        break;
    case 0x02:
        if (!m.xms.hmaUsed) return fail(r, xmsError::hmaNotAllocated);
        m.xms.hmaUsed = false;
        ok(r);
        break;
    case 0x03:
        m.xms.globalA20 = true;
        followGate(m);
        ok(r);
        break;
    case 0x04: globalDisable(m, r); break;
    case 0x05:
        ++m.xms.localA20;
        followGate(m);
        ok(r);
        break;
    case 0x06: localDisable(m, r); break;
    case 0x07:
        r.ax = a20On(m) ? 1 : 0;
        r.setBl(0);
        break;
    case 0x08: queryFree(m, r, false); break;
    case 0x88: queryFree(m, r, true); break;
    case 0x09: allocate(m, r, r.dx); break;
    case 0x89: allocate(m, r, r.edx()); break;
    case 0x0A: release(m, r); break;
    case 0x0B: move(m, r); break;
    case 0x0C: lock(m, r); break;
    case 0x0D: unlock(m, r); break;
    case 0x0E: information(m, r, false); break;
    case 0x8E: information(m, r, true); break;
    case 0x0F: resize(m, r, r.bx); break;
    case 0x8F: resize(m, r, r.ebx()); break;
    case 0x10: requestUpper(m, r); break;
    case 0x11: releaseUpper(m, r); break;
    default: fail(r, xmsError::notImplemented); break;
    }
}
