// Memory beyond the first megabyte, as a DOS PC of the nineties offers it:
// the firmware's INT 15h memory calls and A20 gate, an XMS 3.0 driver
// (INT 2Fh 43h and its far-call entry) and an EMS 4.0 manager (INT 67h,
// the EMMXXXX0 device). XMS blocks and EMS pages come from one pool: the
// extended memory above the HMA, in 4 KiB units. The state lives in the
// machine (Machine::xms, Machine::ems); the code is extended_memory.cpp
// (INT 15h, the gate's ports), xms_driver.cpp and ems_driver.cpp.
// Depends on physical_memory.h; allocates the pool's record of its units.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu_registers.h"

struct Machine;

constexpr uint32_t kExtendedStart = 0x100000;   // the first byte above 1 MiB: the HMA's
constexpr uint32_t kHmaBytes = 0x10000;         // FFFF:0010..FFFF:FFFF, less the 16 bytes below 1 MiB
constexpr uint32_t kPoolStart = kExtendedStart + kHmaBytes;
constexpr uint32_t kPoolUnitBytes = 4096;       // what XMS blocks round up to, and a quarter EMS page
constexpr uint16_t kMostExtendedMb = 64;

// ---------------------------------------------------------------- the pool

// Every unit of extended memory above the HMA: 0 free, else its owner
// (an XMS handle, or an EMS page's tag).
struct MemoryPool {
    std::vector<uint16_t> owner;    // one per unit, from kPoolStart
};

// ---------------------------------------------------------------- XMS

constexpr uint16_t kXmsHandles = 64;     // HIMEM's default number of handles
constexpr uint16_t kXmsFirstHandle = 1;   // handle 0 names conventional memory in a move

struct XmsBlock {
    bool used = false;
    uint32_t firstUnit = 0;     // pool unit index
    uint32_t sizeKb = 0;        // as asked; the block holds whole units
    uint8_t locks = 0;
};

struct UpperBlock {
    uint16_t segment = 0;
    uint16_t paragraphs = 0;
    bool used = false;
};

struct XmsState {
    std::array<XmsBlock, kXmsHandles> blocks{};
    bool hmaUsed = false;
    bool globalA20 = false;     // 03h given and not taken back by 04h
    uint32_t localA20 = 0;      // 05h less 06h
    std::vector<UpperBlock> upper;   // --umb: the upper memory blocks, in address order
};

// ---------------------------------------------------------------- EMS

constexpr uint16_t kEmsFrameSegment = 0xE000;
constexpr int kEmsFramePages = 4;
constexpr uint32_t kEmsPageBytes = 0x4000;
constexpr uint16_t kEmsHandles = 64;
constexpr uint16_t kEmsUnmapped = 0xFFFF;
constexpr int kEmsSavedMaps = kEmsHandles;   // 47h: one saved map per handle

struct EmsHandle {
    bool used = false;
    std::vector<uint32_t> units;   // four pool units per logical page
    std::array<char, 8> name{};    // 53h: zero bytes when it has none
};

struct EmsMapping {
    uint16_t handle = kEmsUnmapped;
    uint16_t page = 0;
    friend bool operator==(const EmsMapping&, const EmsMapping&) = default;
};
using EmsMap = std::array<EmsMapping, kEmsFramePages>;

struct EmsState {
    std::array<EmsHandle, kEmsHandles> handles{};
    EmsMap map{};
    std::array<EmsMap, kEmsHandles> saved{};   // 47h, by handle
    std::array<bool, kEmsHandles> hasSaved{};
};

// ---------------------------------------------------------------- entry points

// Called when the machine is built: the pool, the gate's ports, the ROM
// entry of the XMS driver, the EMS device and vector.
void initMemoryDrivers(Machine& m);
// The A20 gate as the firmware, the controller and port 92h set it.
void setA20(Machine& m, bool on);
bool a20On(const Machine& m);
// INT 15h's memory functions (24h, 87h, 88h, E801h, E820h); false when AH
// is none of them.
bool extendedMemoryService(CpuRegisters& r);
// INT 2Fh: the XMS driver's installation check and entry; the rest of the
// multiplex is answered by nobody.
void multiplexInterrupt(CpuRegisters& r);
// The XMS driver's far-call entry.
void xmsEntry(CpuRegisters& r);
// INT 67h.
void emsInterrupt(CpuRegisters& r);
// The system's handle, open from the start (ems_driver.cpp).
void initEmsHandles(Machine& m);
// The machine's own moves between physical addresses (XMS 0Bh, INT 15h
// 87h, EMS 57h): with A20 on for the move, put back after.
void movePhysical(Machine& m, uint32_t to, uint32_t from, uint32_t bytes);

// ---------------------------------------------------------------- the pool's units

constexpr uint32_t kNoUnits = 0xFFFFFFFF;
// The first of that many free consecutive units, given to owner; kNoUnits
// when no run is that long. The first fit: blocks stay low and together.
uint32_t takeUnits(MemoryPool& pool, uint32_t units, uint16_t owner);
void releaseUnits(MemoryPool& pool, uint32_t first, uint32_t units);
uint32_t freeUnits(const MemoryPool& pool);
uint32_t longestFreeRun(const MemoryPool& pool);
constexpr uint32_t unitAddress(uint32_t unit) { return kPoolStart + unit * kPoolUnitBytes; }
constexpr uint32_t unitsForKb(uint32_t kb) { return (kb + kPoolUnitBytes / 1024 - 1) / (kPoolUnitBytes / 1024); }
