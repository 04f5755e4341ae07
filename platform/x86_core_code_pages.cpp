// Guest stores at full speed on Unicorn 2.0.1 (Debian 12's), by taking
// the place of five of its internal functions; the module that defines
// them comes before the library in the order its calls are bound in.
//
// The library keeps no record of which memory is clean: its test for a
// page without translated code (cpu_physical_memory_is_clean) is a stub
// that answers "clean" for every page, so every TLB entry of RAM is
// filled with TLB_NOTDIRTY (tlb_set_page_with_attrs), which nothing ever
// clears (notdirty_write clears it only for a page that is not clean).
// Every guest store therefore leaves the translated code's inline path for
// the library's store helper, its memory-hook and mapping lookups and its
// code-invalidation path: eight to ten times the cost of a load.
//
// The library does report, as QEMU does, when a page gets its first
// translated block (tlb_protect_code) and when it loses its last
// (tlb_unprotect_code); in 2.0.1 both do nothing. Taking their place, the
// core keeps the record itself (CodePages), and:
//   - a TLB fill of a page holding no code clears TLB_NOTDIRTY on the new
//     entry (tlb_set_dirty), so stores there take the inline path;
//   - a page's first translated block sets TLB_NOTDIRTY again on every
//     entry that maps it (tlb_reset_dirty), so stores there still find and
//     drop code they overwrite, as before;
//   - a page's last block gone clears it again;
//   - a flush of the whole cache (tb_flush: the library's when its buffer
//     is full, see x86_core_code_cache.cpp) leaves no page holding code
//     and reports none of them, so the record is cleared with it and
//     every TLB entry is filled afresh.
// The library's own flag operations are used for both, which change only
// the flag bit of an entry and are safe even inside a store. Upstream
// mended the same fault in 2.1 (commit d0103576, "notdirty_write: fix
// store-related performance problems").
//
// The code-invalidation path that remains for stores to code pages
// began by building a set of page locks: a heap block and a balanced
// tree, made and thrown away again for each byte stored. Page locks do
// nothing in this library (one CPU, one thread), so the set is never
// looked into but by its own unlock; the two entry points hand out and
// take back an empty set.
//
// These rest on how 2.0.1 works inside. A module built against it that
// meets another version of the library at run time (the system's library
// upgraded under an installed zbmenu) hands every call on to the library
// unchanged, and is only slower for it.
//
// No C++ exception may leave these functions: they run inside the
// library's frames.
#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/x86_core_code_pages.h"

thread_local CodePages* threadCodePages = nullptr;

extern "C" {

// The library's own types, as far as these calls need them: its TLB
// entries' memory attributes are a word of bit fields.
struct uc_struct;
struct page_collection;
struct MemTxAttrs {
    unsigned int bits;
};

// The library's functions these call, exported and unchanged.
void tlb_set_dirty_x86_64(void* cpu, uint64_t vaddr);
void tlb_flush_x86_64(void* cpu);
void tlb_reset_dirty_x86_64(void* cpu, uintptr_t hostStart, uintptr_t length);

}  // extern "C"

namespace {

// The library's own definition of a function this file takes the place of.
template <typename Function>
Function libraryFunction(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "zbmenu: the x86 core's library lacks %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(f);
}

// The record of the engine the library calls about, or null for another
// (the probe engine of x86_core.cpp keeps none).
CodePages* pagesOf(const uc_struct* uc) {
    CodePages* pages = threadCodePages;
    return pages && pages->engine == uc ? pages : nullptr;
}

uint64_t pageOf(uint64_t address) { return address / CODE_PAGE_BYTES; }

// The library in the process is the version whose insides these follow.
bool knownLibrary() {
    static const bool known = [] {
        unsigned int major = 0, minor = 0;
        uc_version(&major, &minor);
        return major == 2 && minor == 0;
    }();
    return known;
}

}  // namespace

extern "C" {

void tlb_set_page_with_attrs_x86_64(void* cpu, uint64_t vaddr, uint64_t paddr, MemTxAttrs attrs, int prot,
                                    int mmuIndex, uint64_t size) {
    using Fill = void (*)(void*, uint64_t, uint64_t, MemTxAttrs, int, int, uint64_t);
    static const Fill fill = libraryFunction<Fill>("tlb_set_page_with_attrs_x86_64");
    fill(cpu, vaddr, paddr, attrs, prot, mmuIndex, size);
    CodePages* pages = threadCodePages;
    if (!pages || !knownLibrary()) return;
    // The engine's CPU is the one that fills while the engine runs.
    if (!pages->libraryCpu && pages->running) pages->libraryCpu = cpu;
    if (cpu != pages->libraryCpu) return;
    if (pageOf(vaddr) != pageOf(paddr)) pages->pagingSeen = true;
    uint64_t page = pageOf(paddr);
    // An entry that is not plain writable RAM keeps its flags: the call
    // changes only an entry that is exactly the page and TLB_NOTDIRTY.
    if (page < pages->holding.size() && !pages->holding.test(page)) tlb_set_dirty_x86_64(cpu, vaddr);
}

// ramAddress is the guest's physical address: the machine's memory is
// the engine's one block of RAM, mapped at 0.
void tlb_protect_code_x86_64(uc_struct* uc, uint64_t ramAddress) {
    using Protect = void (*)(uc_struct*, uint64_t);
    static const Protect protect = libraryFunction<Protect>("tlb_protect_code_x86_64");
    protect(uc, ramAddress);
    if (!knownLibrary()) return;
    CodePages* pages = pagesOf(uc);
    uint64_t page = pageOf(ramAddress);
    if (!pages || page >= pages->holding.size()) return;
    pages->holding.set(page);
    if (pages->libraryCpu)
        tlb_reset_dirty_x86_64(pages->libraryCpu, uintptr_t(pages->memory + page * CODE_PAGE_BYTES), CODE_PAGE_BYTES);
}

void tlb_unprotect_code_x86_64(uc_struct* uc, uint64_t ramAddress) {
    using Unprotect = void (*)(uc_struct*, uint64_t);
    static const Unprotect unprotect = libraryFunction<Unprotect>("tlb_unprotect_code_x86_64");
    unprotect(uc, ramAddress);
    if (!knownLibrary()) return;
    CodePages* pages = pagesOf(uc);
    uint64_t page = pageOf(ramAddress);
    // The library reports a page free of code also when it had none: after
    // every uc_emu_start, for the page where the CPU stops.
    if (!pages || page >= pages->holding.size() || !pages->holding.test(page)) return;
    pages->holding.reset(page);
    // Without paging the entry of a physical page is the one of the same
    // linear page; with it, entries of the page keep the flag until
    // they are filled again.
    if (pages->libraryCpu && !pages->pagingSeen) tlb_set_dirty_x86_64(pages->libraryCpu, page * CODE_PAGE_BYTES);
}

// Runs between two translations, or between two uc_emu_start calls, never
// inside a store: the TLB may be flushed here.
void tb_flush_x86_64(void* cpu) {
    using Flush = void (*)(void*);
    static const Flush flush = libraryFunction<Flush>("tb_flush_x86_64");
    flush(cpu);
    if (!knownLibrary()) return;
    CodePages* pages = threadCodePages;
    if (!pages || cpu != pages->libraryCpu) return;
    pages->holding.reset();
    // The entries of pages that held code keep TLB_NOTDIRTY; filled again,
    // those of pages that hold none now take stores at full speed.
    tlb_flush_x86_64(cpu);
}

page_collection* page_collection_lock_x86_64(void* uc, uint64_t start, uint64_t end) {
    static char noLocks;
    if (knownLibrary()) return reinterpret_cast<page_collection*>(&noLocks);
    using Lock = page_collection* (*)(void*, uint64_t, uint64_t);
    static const Lock lock = libraryFunction<Lock>("page_collection_lock_x86_64");
    return lock(uc, start, end);
}

void page_collection_unlock_x86_64(page_collection* set) {
    if (knownLibrary()) return;
    using Unlock = void (*)(page_collection*);
    static const Unlock unlock = libraryFunction<Unlock>("page_collection_unlock_x86_64");
    unlock(set);
}

}  // extern "C"
