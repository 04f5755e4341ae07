// The EMS 4.0 manager behind INT 67h: handles of 16 KiB logical pages taken
// from the pool a 4 KiB unit at a time, mapped into the four physical
// pages of the frame at E000h by remapping the machine's view there
// (physical_memory.h), so the guest, the services and the devices see a
// mapped page's bytes at once and nothing is copied. Calls answer AH 0 or
// the manager's status code.
//
// Depends on the machine (its pool, EMS state, physical memory);
// allocates the buffer of a move between regions (57h), for its length.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/memory_drivers.h"

namespace {

constexpr uint8_t EMS_VERSION = 0x40;   // BCD 4.0
constexpr uint32_t UNITS_PER_PAGE = kEmsPageBytes / kPoolUnitBytes;
constexpr uint16_t EMS_OWNER = 0x8000;  // a pool unit's owner: this bit and the handle
constexpr uint16_t SYSTEM_HANDLE = 0;   // the operating system's, always open, without pages at first
constexpr uint32_t MOST_MOVE_BYTES = 0x100000;

namespace emsError {
constexpr uint8_t invalidHandle = 0x83;
constexpr uint8_t undefinedFunction = 0x84;
constexpr uint8_t noHandles = 0x85;
constexpr uint8_t mapSaved = 0x86;            // 45h: the handle's saved map is still held
constexpr uint8_t moreThanTotal = 0x87;
constexpr uint8_t moreThanFree = 0x88;
constexpr uint8_t zeroPages = 0x89;
constexpr uint8_t logicalPageRange = 0x8A;
constexpr uint8_t physicalPageRange = 0x8B;
constexpr uint8_t alreadySaved = 0x8D;
constexpr uint8_t nothingSaved = 0x8E;
constexpr uint8_t subfunction = 0x8F;
constexpr uint8_t featureUnsupported = 0x91;
constexpr uint8_t pastHandlePages = 0x93;
constexpr uint8_t offsetOutsidePage = 0x95;
constexpr uint8_t regionTooLong = 0x96;
constexpr uint8_t overlapExchange = 0x97;
constexpr uint8_t memoryType = 0x98;
constexpr uint8_t nameNotFound = 0xA0;
constexpr uint8_t nameExists = 0xA1;
constexpr uint8_t wrapsAtMegabyte = 0xA2;
constexpr uint8_t denied = 0xA4;
}  // namespace emsError

// 57h's parameter block at DS:SI, 18 bytes.
namespace region {
constexpr uint16_t length = 0;           // dword
constexpr uint16_t source = 4;           // the source's 7 bytes, then the destination's
constexpr uint16_t destination = 11;
constexpr uint16_t type = 0;             // byte: 0 conventional, 1 expanded
constexpr uint16_t handle = 1;           // word
constexpr uint16_t offset = 3;           // word
constexpr uint16_t segmentOrPage = 5;    // word
}  // namespace region

void status(CpuRegisters& r, uint8_t code) { r.setAh(code); }

uint32_t framePageAddress(int physical) { return linearAddress(kEmsFrameSegment, 0) + uint32_t(physical) * kEmsPageBytes; }

EmsHandle* handleOf(Machine& m, uint16_t h) {
    if (h >= kEmsHandles || !m.ems.handles[h].used) return nullptr;
    return &m.ems.handles[h];
}

uint16_t pagesOf(const EmsHandle& h) { return uint16_t(h.units.size() / UNITS_PER_PAGE); }

uint32_t totalPages(const Machine& m) { return uint32_t(m.pool.owner.size() / UNITS_PER_PAGE); }
uint32_t freePages(const Machine& m) { return freeUnits(m.pool) / UNITS_PER_PAGE; }

// Shows a logical page (or the frame's own memory, for kEmsUnmapped) in a
// physical page of the frame.
void showInFrame(Machine& m, int physical, EmsMapping mapping) {
    m.ems.map[physical] = mapping;
    uint32_t at = framePageAddress(physical);
    const EmsHandle* h = mapping.handle == kEmsUnmapped ? nullptr : &m.ems.handles[mapping.handle];
    for (uint32_t k = 0; k < UNITS_PER_PAGE; ++k) {
        uint32_t source = h ? unitAddress(h->units[mapping.page * UNITS_PER_PAGE + k]) : at + k * kPoolUnitBytes;
        showPhysical(m.physical, at + k * kPoolUnitBytes, source, kPoolUnitBytes);
    }
}

void setMap(Machine& m, const EmsMap& map) {
    for (int p = 0; p < kEmsFramePages; ++p) {
        EmsMapping wanted = map[p];
        // A saved map may name pages given back since: those show nothing.
        if (wanted.handle != kEmsUnmapped) {
            const EmsHandle* h = handleOf(m, wanted.handle);
            if (!h || wanted.page >= pagesOf(*h)) wanted = {};
        }
        if (!(m.ems.map[p] == wanted)) showInFrame(m, p, wanted);
    }
}

// Frame pages that show pages of the handle from this one on go back to
// showing nothing: those pages are being given back.
void unmapFrom(Machine& m, uint16_t handle, uint16_t firstPage) {
    for (int p = 0; p < kEmsFramePages; ++p)
        if (m.ems.map[p].handle == handle && m.ems.map[p].page >= firstPage) showInFrame(m, p, {});
}

// Grows or shrinks a handle to that many pages; false when the pool has
// too few units free (the handle is then as it was).
bool resizeHandle(Machine& m, uint16_t handle, uint32_t pages) {
    EmsHandle& h = m.ems.handles[handle];
    uint32_t had = pagesOf(h);
    if (pages < had) {
        unmapFrom(m, handle, uint16_t(pages));
        for (std::size_t i = pages * UNITS_PER_PAGE; i < h.units.size(); ++i) releaseUnits(m.pool, h.units[i], 1);
        h.units.resize(pages * UNITS_PER_PAGE);
        return true;
    }
    if ((pages - had) > freePages(m)) return false;
    // A page's units need not lie together: the frame maps each on its own.
    while (h.units.size() < pages * UNITS_PER_PAGE) h.units.push_back(takeUnits(m.pool, 1, uint16_t(EMS_OWNER | handle)));
    return true;
}

void allocate(Machine& m, CpuRegisters& r, bool zeroAllowed) {
    uint32_t pages = r.bx;
    if (!pages && !zeroAllowed) return status(r, emsError::zeroPages);
    if (pages > totalPages(m)) return status(r, emsError::moreThanTotal);
    if (pages > freePages(m)) return status(r, emsError::moreThanFree);
    auto free = std::find_if(m.ems.handles.begin(), m.ems.handles.end(), [](const EmsHandle& h) { return !h.used; });
    if (free == m.ems.handles.end()) return status(r, emsError::noHandles);
    uint16_t handle = uint16_t(free - m.ems.handles.begin());
    *free = EmsHandle{};
    free->used = true;
    resizeHandle(m, handle, pages);
    r.dx = handle;
    status(r, 0);
}

void deallocate(Machine& m, CpuRegisters& r) {
    EmsHandle* h = handleOf(m, r.dx);
    if (!h) return status(r, emsError::invalidHandle);
    if (m.ems.hasSaved[r.dx]) return status(r, emsError::mapSaved);
    resizeHandle(m, r.dx, 0);
    // The system's handle stays open with no pages.
    if (r.dx != SYSTEM_HANDLE) *h = EmsHandle{};
    status(r, 0);
}

// 44h and each pair of 50h. Logical page FFFFh unmaps.
uint8_t mapOne(Machine& m, uint16_t handle, int physical, uint16_t logical) {
    EmsHandle* h = handleOf(m, handle);
    if (!h) return emsError::invalidHandle;
    if (physical < 0 || physical >= kEmsFramePages) return emsError::physicalPageRange;
    if (logical == kEmsUnmapped) {
        showInFrame(m, physical, {});
        return 0;
    }
    if (logical >= pagesOf(*h)) return emsError::logicalPageRange;
    EmsMapping wanted{handle, logical};
    if (!(m.ems.map[physical] == wanted)) showInFrame(m, physical, wanted);
    return 0;
}

void mapMultiple(Machine& m, CpuRegisters& r) {
    if (r.al() > 1) return status(r, emsError::subfunction);
    uint32_t at = linearAddress(r.ds, r.si);
    for (uint16_t i = 0; i < r.cx; ++i, at += 4) {
        uint16_t logical = m.read16(at), where = m.read16(at + 2);
        int physical = where;
        if (r.al() == 1) {
            uint16_t delta = uint16_t(where - kEmsFrameSegment);
            physical = delta % (kEmsPageBytes / 16) || where < kEmsFrameSegment ? -1 : delta / (kEmsPageBytes / 16);
        }
        if (uint8_t e = mapOne(m, r.dx, physical, logical)) return status(r, e);
    }
    status(r, 0);
}

// A map as 4Eh hands it out: for each physical page its handle and logical page.
constexpr uint8_t MAP_BYTES = kEmsFramePages * 4;

void writeMap(Machine& m, uint32_t at) {
    for (int p = 0; p < kEmsFramePages; ++p) {
        m.write16(at + 4 * p, m.ems.map[p].handle);
        m.write16(at + 4 * p + 2, m.ems.map[p].page);
    }
}

EmsMap readMap(Machine& m, uint32_t at) {
    EmsMap map;
    for (int p = 0; p < kEmsFramePages; ++p) map[p] = {m.read16(at + 4 * p), m.read16(at + 4 * p + 2)};
    return map;
}

void pageMap(Machine& m, CpuRegisters& r) {
    switch (r.al()) {
    case 0: writeMap(m, linearAddress(r.es, r.di)); break;
    case 1: setMap(m, readMap(m, linearAddress(r.ds, r.si))); break;
    case 2: {
        EmsMap wanted = readMap(m, linearAddress(r.ds, r.si));
        writeMap(m, linearAddress(r.es, r.di));
        setMap(m, wanted);
        break;
    }
    case 3: r.setAl(MAP_BYTES); break;
    default: return status(r, emsError::subfunction);
    }
    status(r, 0);
}

// ---- 57h: a region is a run of conventional memory or of a handle's pages.
struct Region {
    bool expanded = false;
    uint16_t handle = 0;
    uint32_t start = 0;   // conventional: the linear address; expanded: the byte within the handle's pages
};

uint8_t readRegion(Machine& m, uint32_t at, uint32_t length, Region& out) {
    uint8_t type = m.read8(at + region::type);
    uint16_t offset = m.read16(at + region::offset), where = m.read16(at + region::segmentOrPage);
    out.handle = m.read16(at + region::handle);
    if (type > 1) return emsError::memoryType;
    out.expanded = type == 1;
    if (!out.expanded) {
        out.start = linearAddress(where, offset);
        return out.start + length > kExtendedStart ? emsError::wrapsAtMegabyte : 0;
    }
    EmsHandle* h = handleOf(m, out.handle);
    if (!h) return emsError::invalidHandle;
    if (offset >= kEmsPageBytes) return emsError::offsetOutsidePage;
    if (where >= pagesOf(*h)) return emsError::logicalPageRange;
    out.start = uint32_t(where) * kEmsPageBytes + offset;
    if (out.start + length > uint32_t(pagesOf(*h)) * kEmsPageBytes) return emsError::pastHandlePages;
    return 0;
}

// The physical address of byte i of a region, and how many bytes from
// there lie together.
uint32_t regionAddress(const Machine& m, const Region& g, uint32_t i, uint32_t* run) {
    if (!g.expanded) {
        *run = ~0u;
        return g.start + i;
    }
    uint32_t byte = g.start + i;
    *run = kPoolUnitBytes - byte % kPoolUnitBytes;
    return unitAddress(m.ems.handles[g.handle].units[byte / kPoolUnitBytes]) + byte % kPoolUnitBytes;
}

void copyRegion(Machine& m, const Region& g, uint32_t length, uint8_t* to, bool out) {
    for (uint32_t i = 0; i < length;) {
        uint32_t run = 0;
        uint32_t a = regionAddress(m, g, i, &run);
        run = std::min(run, length - i);
        if (out) std::memcpy(to + i, m.memory + a, run);
        else std::memcpy(m.memory + a, to + i, run);
        i += run;
    }
}

bool overlaps(const Region& a, const Region& b, uint32_t length) {
    if (a.expanded != b.expanded || (a.expanded && a.handle != b.handle)) return false;
    return a.start < b.start + length && b.start < a.start + length;
}

void moveRegion(Machine& m, CpuRegisters& r) {
    if (r.al() > 1) return status(r, emsError::subfunction);
    bool exchange = r.al() == 1;
    uint32_t at = linearAddress(r.ds, r.si);
    uint32_t length = m.read32(at + region::length);
    if (length > MOST_MOVE_BYTES) return status(r, emsError::regionTooLong);
    Region from, to;
    if (uint8_t e = readRegion(m, at + region::source, length, from)) return status(r, e);
    if (uint8_t e = readRegion(m, at + region::destination, length, to)) return status(r, e);
    bool overlap = overlaps(from, to, length);
    if (exchange && overlap) return status(r, emsError::overlapExchange);
    // Through a buffer: an overlapping move comes out as if the source had
    // been read whole first, and the status says the source was overwritten.
    std::vector<uint8_t> source(length), destination;
    copyRegion(m, from, length, source.data(), true);
    if (exchange) {
        destination.resize(length);
        copyRegion(m, to, length, destination.data(), true);
        copyRegion(m, from, length, destination.data(), false);
    }
    copyRegion(m, to, length, source.data(), false);
    constexpr uint8_t SOURCE_OVERWRITTEN = 0x92;
    status(r, overlap ? SOURCE_OVERWRITTEN : 0);
}

void handleName(Machine& m, CpuRegisters& r) {
    EmsHandle* h = handleOf(m, r.dx);
    if (r.al() > 1) return status(r, emsError::subfunction);
    if (!h) return status(r, emsError::invalidHandle);
    if (r.al() == 0) {
        std::memcpy(m.at(r.es, r.di), h->name.data(), h->name.size());
        return status(r, 0);
    }
    std::array<char, 8> name;
    std::memcpy(name.data(), m.at(r.ds, r.si), name.size());
    bool blank = std::all_of(name.begin(), name.end(), [](char c) { return c == 0; });
    for (uint16_t i = 0; i < kEmsHandles; ++i)
        if (!blank && i != r.dx && m.ems.handles[i].used && m.ems.handles[i].name == name)
            return status(r, emsError::nameExists);
    h->name = name;
    status(r, 0);
}

void handleDirectory(Machine& m, CpuRegisters& r) {
    switch (r.al()) {
    case 0: {
        uint32_t at = linearAddress(r.es, r.di);
        uint8_t n = 0;
        for (uint16_t i = 0; i < kEmsHandles; ++i) {
            if (!m.ems.handles[i].used) continue;
            m.write16(at, i);
            std::memcpy(m.at(at + 2), m.ems.handles[i].name.data(), 8);
            at += 10;
            ++n;
        }
        r.setAl(n);
        return status(r, 0);
    }
    case 1: {
        std::array<char, 8> name;
        std::memcpy(name.data(), m.at(r.ds, r.si), name.size());
        if (std::all_of(name.begin(), name.end(), [](char c) { return c == 0; })) return status(r, emsError::nameExists);
        for (uint16_t i = 0; i < kEmsHandles; ++i) {
            if (m.ems.handles[i].used && m.ems.handles[i].name == name) {
                r.dx = i;
                return status(r, 0);
            }
        }
        return status(r, emsError::nameNotFound);
    }
    case 2:
        r.bx = kEmsHandles;
        return status(r, 0);
    default: return status(r, emsError::subfunction);
    }
}

}  // namespace

void emsInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x40: return status(r, 0);
    case 0x41:
        r.bx = kEmsFrameSegment;
        return status(r, 0);
    case 0x42:
        r.bx = uint16_t(std::min<uint32_t>(freePages(m), 0xFFFF));
        r.dx = uint16_t(std::min<uint32_t>(totalPages(m), 0xFFFF));
        return status(r, 0);
    case 0x43: return allocate(m, r, false);
    case 0x44: return status(r, mapOne(m, r.dx, r.al(), r.bx));
    case 0x45: return deallocate(m, r);
    case 0x46:
        r.setAl(EMS_VERSION);
        return status(r, 0);
    case 0x47:
        if (!handleOf(m, r.dx)) return status(r, emsError::invalidHandle);
        if (m.ems.hasSaved[r.dx]) return status(r, emsError::alreadySaved);
        m.ems.saved[r.dx] = m.ems.map;
        m.ems.hasSaved[r.dx] = true;
        return status(r, 0);
    case 0x48:
        if (!handleOf(m, r.dx)) return status(r, emsError::invalidHandle);
        if (!m.ems.hasSaved[r.dx]) return status(r, emsError::nothingSaved);
        setMap(m, m.ems.saved[r.dx]);
        m.ems.hasSaved[r.dx] = false;
        return status(r, 0);
    case 0x4B:
        r.bx = uint16_t(std::count_if(m.ems.handles.begin(), m.ems.handles.end(), [](const EmsHandle& h) { return h.used; }));
        return status(r, 0);
    case 0x4C: {
        EmsHandle* h = handleOf(m, r.dx);
        if (!h) return status(r, emsError::invalidHandle);
        r.bx = pagesOf(*h);
        return status(r, 0);
    }
    case 0x4D: {
        uint32_t at = linearAddress(r.es, r.di);
        uint16_t n = 0;
        for (uint16_t i = 0; i < kEmsHandles; ++i) {
            if (!m.ems.handles[i].used) continue;
            m.write16(at, i);
            m.write16(at + 2, pagesOf(m.ems.handles[i]));
            at += 4;
            ++n;
        }
        r.bx = n;
        return status(r, 0);
    }
    case 0x4E: return pageMap(m, r);
    case 0x50: return mapMultiple(m, r);
    case 0x51: {
        EmsHandle* h = handleOf(m, r.dx);
        if (!h) return status(r, emsError::invalidHandle);
        if (r.bx > totalPages(m)) return status(r, emsError::moreThanTotal);
        if (!resizeHandle(m, r.dx, r.bx)) return status(r, emsError::moreThanFree);
        r.bx = pagesOf(*h);
        return status(r, 0);
    }
    case 0x52:
        // Only volatile handles: nothing here outlives a warm boot.
        if (r.al() == 0 || r.al() == 2) {
            r.setAl(0);
            return status(r, 0);
        }
        if (r.al() == 1) return status(r, r.bl() == 0 ? 0 : emsError::featureUnsupported);
        return status(r, emsError::subfunction);
    case 0x53: return handleName(m, r);
    case 0x54: return handleDirectory(m, r);
    case 0x57: return moveRegion(m, r);
    case 0x58:
        if (r.al() == 0) {
            uint32_t at = linearAddress(r.es, r.di);
            for (int p = 0; p < kEmsFramePages; ++p) {
                m.write16(at + 4 * p, uint16_t(kEmsFrameSegment + p * (kEmsPageBytes / 16)));
                m.write16(at + 4 * p + 2, uint16_t(p));
            }
        } else if (r.al() != 1) {
            return status(r, emsError::subfunction);
        }
        r.cx = kEmsFramePages;
        return status(r, 0);
    case 0x59:
        // The hardware's configuration is the memory manager's own
        // business, as EMM386 says to programs that ask.
        if (r.al() == 0) return status(r, emsError::denied);
        if (r.al() != 1) return status(r, emsError::subfunction);
        r.bx = uint16_t(std::min<uint32_t>(freePages(m), 0xFFFF));
        r.dx = uint16_t(std::min<uint32_t>(totalPages(m), 0xFFFF));
        return status(r, 0);
    case 0x5A:
        if (r.al() > 1) return status(r, emsError::subfunction);
        return allocate(m, r, true);
    default: return status(r, emsError::undefinedFunction);
    }
}

void initEmsHandles(Machine& m) { m.ems.handles[SYSTEM_HANDLE].used = true; }
