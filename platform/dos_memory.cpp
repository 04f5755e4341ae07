// The DOS memory arena: the chain of memory control blocks in conventional
// memory, with allocation by 58h's strategies, freeing, resizing and the
// checks that find a chain a program broke; the INT 21h functions 48h,
// 49h, 4Ah and 58h. Depends on the machine's memory; allocates nothing:
// the arena lives in machine memory.
#include <algorithm>
#include <cstring>

#include "platform/dos_kernel.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

constexpr char ARENA_DESTROYED_MESSAGE[] = "\r\nMemory allocation error: memory control blocks destroyed\r\nSystem halted\r\n";

uint16_t arenaTop(const Machine& m) { return uint16_t(m.settings.memoryKb * 64u); }

// Walks the chain; false when it is broken (a block that is neither 'M'
// nor 'Z', or one that runs past the top of memory). Each block lies past
// the one before and below the top, so no chain a program writes, however
// crafted, makes the walk go round.
template <typename Visit>
bool walkArena(Machine& m, Visit visit) {
    uint16_t seg = kFirstMcbSegment;
    uint16_t top = arenaTop(m);
    for (;;) {
        McbView b = readMcb(m, seg);
        if (b.kind != 'M' && b.kind != 'Z') return false;
        if (uint32_t(seg) + 1 + b.paragraphs > top) return false;
        if (!visit(b)) return true;
        if (b.kind == 'Z') return true;
        seg = uint16_t(seg + 1 + b.paragraphs);
    }
}

// Joins each free block with the free blocks that follow it; false when
// the chain is broken. Each block joined is checked as the walk checks
// it, so the joined block, too, ends below the top.
bool mergeFreeBlocks(Machine& m) {
    uint32_t top = arenaTop(m);
    bool intact = true;
    bool walked = walkArena(m, [&](McbView b) {
        if (b.owner != kOwnerFree) return true;
        McbView cur = b;
        while (cur.kind == 'M') {
            uint32_t nextSegment = uint32_t(cur.segment) + 1 + cur.paragraphs;
            McbView next = readMcb(m, uint16_t(nextSegment));
            if ((next.kind != 'M' && next.kind != 'Z') || nextSegment + 1 + next.paragraphs > top) {
                intact = false;
                return false;
            }
            if (next.owner != kOwnerFree) break;
            cur.paragraphs = uint16_t(cur.paragraphs + 1 + next.paragraphs);
            cur.kind = next.kind;
            writeMcb(m, cur.segment, cur.kind, kOwnerFree, cur.paragraphs);
        }
        return true;
    });
    return walked && intact;
}

// Finds the block whose memory starts at segment: 0, or 9 when there is
// none, 7 when the chain breaks before it.
uint16_t findBlock(Machine& m, uint16_t segment, McbView& found) {
    bool hit = false;
    bool intact = walkArena(m, [&](McbView b) {
        if (uint16_t(b.segment + 1) == segment) {
            found = b;
            hit = true;
            return false;
        }
        return true;
    });
    if (hit) return 0;
    return intact ? dosError::invalidBlock : dosError::arenaDestroyed;
}

}  // namespace

// ---------------------------------------------------------------- the chain

McbView readMcb(Machine& m, uint16_t segment) {
    uint32_t a = linearAddress(segment, 0);
    return {segment, m.read8(a + mcb::kind), m.read16(a + mcb::owner), m.read16(a + mcb::paragraphs)};
}

void writeMcb(Machine& m, uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs) {
    uint32_t a = linearAddress(segment, 0);
    m.write8(a + mcb::kind, kind);
    m.write16(a + mcb::owner, owner);
    m.write16(a + mcb::paragraphs, paragraphs);
}

void setMcbName(Machine& m, uint16_t segment, std::string_view name) {
    uint8_t* p = m.at(segment, mcb::name);
    std::memset(p, 0, 8);
    std::memcpy(p, name.data(), std::min<std::size_t>(8, name.size()));
}

void initArena(Machine& m) {
    writeMcb(m, kFirstMcbSegment, 'Z', kOwnerFree, uint16_t(arenaTop(m) - kFirstMcbSegment - 1));
}

uint16_t largestFree(Machine& m) {
    uint16_t best = 0;
    walkArena(m, [&](McbView b) {
        if (b.owner == kOwnerFree) best = std::max(best, b.paragraphs);
        return true;
    });
    return best;
}

DosResult allocateFor(Machine& m, uint16_t paragraphs, uint16_t owner, uint8_t fit) {
    if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
    McbView chosen{};
    bool found = false;
    bool intact = walkArena(m, [&](McbView b) {
        if (b.owner != kOwnerFree || b.paragraphs < paragraphs) return true;
        if (!found || fit == strategy::lastFit || (fit == strategy::bestFit && b.paragraphs < chosen.paragraphs))
            chosen = b;
        found = true;
        return fit != strategy::firstFit;
    });
    if (!intact) return {true, dosError::arenaDestroyed};
    if (!found) return {true, dosError::insufficientMemory, largestFree(m)};
    if (fit == strategy::lastFit && chosen.paragraphs > paragraphs) {
        // The free part stays below, under the block's own header.
        uint16_t low = uint16_t(chosen.paragraphs - paragraphs - 1);
        uint16_t high = uint16_t(chosen.segment + 1 + low);
        writeMcb(m, high, chosen.kind, owner, paragraphs);
        writeMcb(m, chosen.segment, 'M', kOwnerFree, low);
        setMcbName(m, high, "");
        return {false, uint16_t(high + 1)};
    }
    if (chosen.paragraphs > paragraphs) {
        uint16_t rest = uint16_t(chosen.segment + 1 + paragraphs);
        writeMcb(m, rest, chosen.kind, kOwnerFree, uint16_t(chosen.paragraphs - paragraphs - 1));
        writeMcb(m, chosen.segment, 'M', owner, paragraphs);
    } else {
        writeMcb(m, chosen.segment, chosen.kind, owner, chosen.paragraphs);
    }
    setMcbName(m, chosen.segment, "");
    return {false, uint16_t(chosen.segment + 1)};
}

bool freeBlocksOwnedBy(Machine& m, uint16_t owner) {
    bool intact = walkArena(m, [&](McbView b) {
        if (b.owner == owner) writeMcb(m, b.segment, b.kind, kOwnerFree, b.paragraphs);
        return true;
    });
    return mergeFreeBlocks(m) && intact;
}

[[noreturn]] void haltOnDestroyedArena() {
    for (const char* c = ARENA_DESTROYED_MESSAGE; *c; ++c) consoleWrite(uint8_t(*c));
    throw MachineHalted("the memory control blocks are destroyed; the machine has halted");
}

// ---------------------------------------------------------------- the programs' calls

// Only the program's own requests follow its strategy; exec places
// programs and their environments first fit, whatever the strategy.
DosResult dosAllocate(uint16_t paragraphs) {
    Machine& m = machine();
    return allocateFor(m, paragraphs, m.dos.currentPsp, uint8_t(m.dos.allocationStrategy & strategy::fitBits));
}

DosResult dosFree(uint16_t segment) {
    Machine& m = machine();
    McbView b{};
    if (uint16_t error = findBlock(m, segment, b)) return {true, error};
    if (b.owner == kOwnerFree) return {true, dosError::invalidBlock};
    writeMcb(m, b.segment, b.kind, kOwnerFree, b.paragraphs);
    return {};
}

DosResult dosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    Machine& m = machine();
    McbView b{};
    if (uint16_t error = findBlock(m, segment, b)) return {true, error};
    if (b.owner == kOwnerFree) return {true, dosError::invalidBlock};
    if (paragraphs <= b.paragraphs) {
        if (paragraphs < b.paragraphs) {
            uint16_t rest = uint16_t(b.segment + 1 + paragraphs);
            writeMcb(m, rest, b.kind, kOwnerFree, uint16_t(b.paragraphs - paragraphs - 1));
            writeMcb(m, b.segment, 'M', b.owner, paragraphs);
            if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
        }
        return {};
    }
    // Growing: only into the free blocks right after this one.
    if (!mergeFreeBlocks(m)) return {true, dosError::arenaDestroyed};
    uint32_t available = b.paragraphs;
    uint8_t lastKind = b.kind;
    if (b.kind == 'M') {
        McbView next = readMcb(m, uint16_t(b.segment + 1 + b.paragraphs));
        if (next.owner == kOwnerFree) {
            available += 1u + next.paragraphs;
            lastKind = next.kind;
        }
    }
    if (available < paragraphs) return {true, dosError::insufficientMemory, uint16_t(available)};
    if (available > paragraphs + 0u) {
        uint16_t rest = uint16_t(b.segment + 1 + paragraphs);
        writeMcb(m, rest, lastKind, kOwnerFree, uint16_t(available - paragraphs - 1));
        writeMcb(m, b.segment, 'M', b.owner, paragraphs);
    } else {
        writeMcb(m, b.segment, lastKind, b.owner, paragraphs);
    }
    return {};
}

// ---------------------------------------------------------------- INT 21h

// 48h: BX paragraphs -> AX the block; carry with 8 and BX the largest there is.
void int21Allocate(Machine&, CpuRegisters& r) {
    DosResult d = dosAllocate(r.bx);
    setResult(r, d);
    if (d.carry) r.bx = d.bx;
}

// 49h: ES the block.
void int21Free(Machine&, CpuRegisters& r) {
    DosResult d = dosFree(r.es);
    if (d.carry) setResult(r, d);
    else r.carry = false;
}

// 4Ah: ES the block, BX its new size; carry with 8 and BX the most it can have.
void int21Resize(Machine&, CpuRegisters& r) {
    DosResult d = dosResizeBlock(r.es, r.bx);
    if (d.carry) {
        setResult(r, d);
        r.bx = d.bx;
    } else {
        // AX the block's segment, as a DOS run for the purpose returned it
        // (DOSBox 0.74 gives AX = ES); programs that test AX for 0 see success.
        r.ax = r.es;
        r.carry = false;
    }
}

// 5800h: AX the strategy.
void int21GetStrategy(Machine& m, CpuRegisters& r) { setResult(r, {false, m.dos.allocationStrategy}); }

// 5801h: BL the strategy (0 first, 1 best, 2 last fit; 40h..42h, 80h..82h
// as the same, there being no upper memory).
void int21SetStrategy(Machine& m, CpuRegisters& r) {
    uint8_t fit = uint8_t(r.bx) & strategy::fitBits;
    bool known = fit <= strategy::lastFit && (uint8_t(r.bx) & ~(strategy::fitBits | strategy::highMemoryBits)) == 0 &&
                 (r.bx >> 8) == 0;
    if (!known) {
        failWith(r, dosError::invalidFunction);
        return;
    }
    m.dos.allocationStrategy = uint8_t(r.bx);
    r.carry = false;
}

// 5802h: AL the upper memory link: 0, there being no upper memory.
void int21GetUpperMemoryLink(Machine&, CpuRegisters& r) {
    r.carry = false;
    r.setAl(0);
}

// 5803h: BX the link wanted: 0 only.
void int21SetUpperMemoryLink(Machine&, CpuRegisters& r) {
    if (r.bx == 0) r.carry = false;
    else failWith(r, dosError::invalidFunction);
}
