// What the parts of the DOS kernel share among themselves: the memory
// arena (dos_memory.cpp), programs and their prefixes (dos_program.cpp),
// the clock (dos_clock.cpp), the tables programs read (dos_tables.cpp) and
// the INT 21h dispatcher (dos_dispatch.cpp), with the function routines
// each part hands the dispatcher's table. Not for programs, nor for the
// file half of the kernel, which has dos_internal.h.
// Depends on dos_internal.h; allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_internal.h"

// ---------------------------------------------------------------- the arena (dos_memory.cpp)

constexpr uint16_t kOwnerFree = 0;
constexpr uint16_t kOwnerDos = 8;

// One memory control block as the chain holds it.
struct McbView {
    uint16_t segment;   // the block's own paragraph
    uint8_t kind;       // 'M', or 'Z' for the last
    uint16_t owner;     // kOwnerFree, kOwnerDos or a prefix
    uint16_t paragraphs;
};

McbView readMcb(Machine& m, uint16_t segment);
void writeMcb(Machine& m, uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs);
void setMcbName(Machine& m, uint16_t segment, std::string_view name);

// 58h's strategies: which free block a request takes. First and best fit
// take the low end of the block, last fit its high end.
namespace strategy {
constexpr uint8_t firstFit = 0;
constexpr uint8_t bestFit = 1;
constexpr uint8_t lastFit = 2;
constexpr uint8_t fitBits = 0x03;
constexpr uint8_t highMemoryBits = 0xC0;   // upper memory first or only: there is none, so low memory serves
}  // namespace strategy

// The whole of conventional memory as one free block: the arena of a new machine.
void initArena(Machine& m);
// The largest free block, in paragraphs.
uint16_t largestFree(Machine& m);
// Takes a free block that fits, by the strategy, and splits off the rest:
// AX the block's segment, or carry with 8 (BX the largest there is) or 7.
DosResult allocateFor(Machine& m, uint16_t paragraphs, uint16_t owner, uint8_t fit = strategy::firstFit);
// Frees the owner's blocks and joins the free ones; false when the chain is broken.
bool freeBlocksOwnedBy(Machine& m, uint16_t owner);
// DOS cannot go on without its memory chain: it says so on the console,
// and the machine halts, as DOS does.
[[noreturn]] void haltOnDestroyedArena();

// ---------------------------------------------------------------- far pointers in memory

void writeFar(Machine& m, uint32_t linear, FarPtr p);
FarPtr readFar(Machine& m, uint32_t linear);

// ---------------------------------------------------------------- the dispatcher's helpers (dos_dispatch.cpp)

// Carry and AX from a call's result; a failure is also what 59h reports next.
void setResult(CpuRegisters& r, const DosResult& d);
void failWith(CpuRegisters& r, uint16_t error);
// A zero-ended string at segment:offset, at most 128 bytes.
std::string readAsciiz(Machine& m, uint16_t segment, uint16_t offset);
// Writes a string and its 0 at segment:offset, the offset wrapping in the segment.
void writeAsciiz(Machine& m, uint16_t segment, uint16_t offset, std::string_view text);

// ---------------------------------------------------------------- the functions' routines

// One INT 21h function (or subfunction) as the dispatcher's table calls
// it: the caller's registers in, the results written into them. The
// dispatcher puts back every register the function's row does not return.
using DosFunction = void (*)(Machine& m, CpuRegisters& r);

// dos_memory.cpp
void int21Allocate(Machine& m, CpuRegisters& r);           // 48h
void int21Free(Machine& m, CpuRegisters& r);               // 49h
void int21Resize(Machine& m, CpuRegisters& r);             // 4Ah
void int21GetStrategy(Machine& m, CpuRegisters& r);        // 5800h
void int21SetStrategy(Machine& m, CpuRegisters& r);        // 5801h
void int21GetUpperMemoryLink(Machine& m, CpuRegisters& r); // 5802h
void int21SetUpperMemoryLink(Machine& m, CpuRegisters& r); // 5803h

// dos_program.cpp
void int21Terminate(Machine& m, CpuRegisters& r);          // 00h
void int21SetDta(Machine& m, CpuRegisters& r);             // 1Ah
void int21GetDta(Machine& m, CpuRegisters& r);             // 2Fh
void int21StayResident(Machine& m, CpuRegisters& r);       // 31h
void int21Exec(Machine& m, CpuRegisters& r);               // 4B00h
void int21Load(Machine& m, CpuRegisters& r);               // 4B01h
void int21LoadOverlay(Machine& m, CpuRegisters& r);        // 4B03h
void int21Exit(Machine& m, CpuRegisters& r);               // 4Ch
void int21GetReturnCode(Machine& m, CpuRegisters& r);      // 4Dh
void int21SetPsp(Machine& m, CpuRegisters& r);             // 50h
void int21GetPsp(Machine& m, CpuRegisters& r);             // 51h, 62h

// dos_clock.cpp
void int21GetDate(Machine& m, CpuRegisters& r);            // 2Ah
void int21SetDate(Machine& m, CpuRegisters& r);            // 2Bh
void int21GetTime(Machine& m, CpuRegisters& r);            // 2Ch
void int21SetTime(Machine& m, CpuRegisters& r);            // 2Dh

// dos_tables.cpp
void int21AllocationInfo(Machine& m, CpuRegisters& r);     // 1Bh, 1Ch
void int21CurrentDriveParameters(Machine& m, CpuRegisters& r); // 1Fh
void int21DriveParameters(Machine& m, CpuRegisters& r);    // 32h
void int21InDosFlag(Machine& m, CpuRegisters& r);          // 34h
void int21Country(Machine& m, CpuRegisters& r);            // 38h
void int21ListOfLists(Machine& m, CpuRegisters& r);        // 52h
void int21LeadByteTable(Machine& m, CpuRegisters& r);      // 6300h
void int21GeneralCountryInfo(Machine& m, CpuRegisters& r); // 6501h
void int21CountryTable(Machine& m, CpuRegisters& r);       // 6502h, 6504h..6507h
void int21UpperCaseCharacter(Machine& m, CpuRegisters& r); // 6520h
void int21UpperCaseCounted(Machine& m, CpuRegisters& r);   // 6521h
void int21UpperCaseString(Machine& m, CpuRegisters& r);    // 6522h
void int21YesOrNo(Machine& m, CpuRegisters& r);            // 6523h
void int21GetCodePage(Machine& m, CpuRegisters& r);        // 6601h
void int21SetCodePage(Machine& m, CpuRegisters& r);        // 6602h
