// Which pages of guest memory hold code the x86 core's library has
// translated, kept for each engine from what the library itself reports
// (platform/x86_core_code_pages.cpp), so that a guest store to any other
// page runs at the speed of a load. Shared by the two files of the x86
// core module; allocates nothing.
#pragma once

#include <bitset>
#include <cstdint>

#include "platform/memory_map.h"

// The library's page: the unit in which it tracks translated code.
constexpr uint32_t CODE_PAGE_BYTES = 4096;

struct CodePages {
    const void* engine = nullptr;      // the library's engine (uc_engine) these are the pages of
    const uint8_t* memory = nullptr;   // the host address of guest physical address 0
    void* libraryCpu = nullptr;        // the engine's CPU inside the library, known from its first TLB fill
    bool running = false;              // the engine runs guest code on this thread now
    bool pagingSeen = false;           // a TLB fill mapped a linear page to another physical one
    // Pages holding translated code; a page may stay marked after its code
    // is gone (which only slows stores there), never the other way round.
    std::bitset<kMemorySize / CODE_PAGE_BYTES> holding;
};

// The pages of the engine this thread runs guests on, or null; the x86
// core sets it when it makes the engine.
extern thread_local CodePages* threadCodePages;
