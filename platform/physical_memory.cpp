// The machine's physical memory and the host view of it (physical_memory.h):
// shared anonymous memory, mapped twice: once as it is (the physical
// memory, which nothing reads directly), once as the view, whose windows
// are mapped again onto other pages of it. Anonymous memory rather than a
// memory file: a file's size counts against the process's file size
// limit, which a session may have set low for its own files.
//
// Depends on Linux's mmap and mremap; allocates the two mappings.
#include "platform/physical_memory.h"

#include <sys/mman.h>

#include <new>
#include <stdexcept>

namespace {

constexpr uint32_t HMA_START = 0x100000;
constexpr uint32_t HMA_BYTES = 0x10000;

}  // namespace

void openPhysicalMemory(PhysicalMemory& pm, std::size_t bytes) {
    pm.bytes = bytes;
    pm.viewBytes = bytes + kMemoryGuard;
    // The pages come from the host only when touched, so 64 MiB of
    // extended memory costs what the programs use of it.
    void* physical = mmap(nullptr, pm.viewBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (physical == MAP_FAILED) throw std::bad_alloc();
    pm.physical = static_cast<uint8_t*>(physical);
    // mremap of a shared mapping with an old size of 0 maps the same
    // pages again, at a new address.
    void* view = mremap(physical, 0, pm.viewBytes, MREMAP_MAYMOVE);
    if (view == MAP_FAILED) {
        closePhysicalMemory(pm);
        throw std::bad_alloc();
    }
    pm.view = static_cast<uint8_t*>(view);
    pm.a20 = true;
    setA20Gate(pm, false);
    pm.remapped.reset();
}

void closePhysicalMemory(PhysicalMemory& pm) {
    if (pm.view) munmap(pm.view, pm.viewBytes);
    if (pm.physical) munmap(pm.physical, pm.viewBytes);
    pm.view = pm.physical = nullptr;
}

void showPhysical(PhysicalMemory& pm, uint32_t linear, uint32_t source, uint32_t length) {
    // MREMAP_FIXED replaces the view's pages in place: the view's address
    // stays, which is what lets the core's engine and the devices keep
    // their pointers into it.
    void* at = mremap(pm.physical + source, 0, length, MREMAP_MAYMOVE | MREMAP_FIXED, pm.view + linear);
    if (at == MAP_FAILED) throw std::runtime_error("the machine's memory cannot be remapped");
    for (uint32_t page = linear / kPhysicalPageBytes; page < (linear + length) / kPhysicalPageBytes; ++page)
        if (page < pm.remapped.size()) pm.remapped.set(page);
}

void setA20Gate(PhysicalMemory& pm, bool on) {
    if (pm.a20 == on) return;
    pm.a20 = on;
    showPhysical(pm, HMA_START, on ? HMA_START : 0, HMA_BYTES);
}
