// The machine's memory as the CPU's address lines see it: one block of
// physical memory (conventional memory, the upper area, the HMA and the
// extended memory above it) in shared memory of the host's, and the view of
// it that the machine, the x86 core and the devices' DMA all read and
// write through Machine::memory. Two windows of that view can show other
// physical memory than their own: the 64 KiB at 1 MiB while the A20 gate
// is off (they show the first 64 KiB, the wrap of an 8086), and the
// expanded-memory page frame (the pages mapped there). Changing a window
// remaps the host pages behind it, so every reader sees the new bytes at
// once and nothing is copied. Linux only (mmap, mremap).
//
// Depends on memory_map.h; allocates the memory and its two mappings.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "platform/memory_map.h"

// The unit in which windows are remapped: the host's page, and the x86
// core's library's.
constexpr uint32_t kPhysicalPageBytes = 4096;
// Real-mode pages whose bytes were changed from under the CPU by a remap.
using RemappedPages = std::bitset<kMemorySize / kPhysicalPageBytes>;

struct PhysicalMemory {
    uint8_t* physical = nullptr;    // the memory as it is: physical address n is its byte n
    uint8_t* view = nullptr;        // the host view, page aligned
    std::size_t bytes = 0;          // the address space: 1 MiB plus the extended memory
    std::size_t viewBytes = 0;      // bytes plus one segment of guard (a 64 KiB run from near the top)
    bool a20 = false;               // the gate: off, 100000h..10FFFFh shows 0..FFFFh
    // Pages of the real-mode space remapped since the x86 core last
    // dropped the code it had translated from them.
    RemappedPages remapped;
};

// Makes the memory of that many bytes (a multiple of 64 KiB), all zero,
// with the A20 gate off. Throws std::bad_alloc when the host refuses.
void openPhysicalMemory(PhysicalMemory& pm, std::size_t bytes);
void closePhysicalMemory(PhysicalMemory& pm);
// Shows, at the view's linear address, the physical memory at source, for
// length bytes (all three multiples of kPhysicalPageBytes); source ==
// linear puts the window's own memory back.
void showPhysical(PhysicalMemory& pm, uint32_t linear, uint32_t source, uint32_t length);
// The A20 gate. Cheap when it does not change.
void setA20Gate(PhysicalMemory& pm, bool on);
