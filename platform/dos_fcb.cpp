// The file control block calls of INT 21h, as DOS 5 answers them: open,
// create, close (0Fh, 16h, 10h), find (11h, 12h), delete and rename with
// wildcards (13h, 17h), sequential, random and block records (14h, 15h,
// 21h, 22h, 27h, 28h), the file's size in records and the random record
// (23h, 24h); extended FCBs (FFh, five reserved bytes, an attribute, then
// the FCB) for each. Every name goes through the handle calls (dosOpen,
// dosCreate, dosDelete, dosRename, dosFindFirst), so the FCB calls keep
// the same rules: a drive's files stay inside its folder, a file with a
// run bit is read-only to DOS. Records travel between the file and the
// disk transfer area. Open files are kept in DosState::fcbFiles, not
// among the program's handles. Allocates nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos_files_internal.h"
#include "platform/dos_internal.h"
#include "platform/little_endian.h"

namespace {

// The FCB's fields, from its drive byte.
namespace fcb {
constexpr uint16_t drive = 0x00;          // byte: 0 the current drive, 1 A, 2 B ...; an open sets it
constexpr uint16_t name = 0x01;           // 8 + 3 bytes, blank padded, "?" matching any
constexpr uint16_t currentBlock = 0x0C;   // word: 128 records a block
constexpr uint16_t recordSize = 0x0E;     // word: 128 after an open; 0 taken as 128
constexpr uint16_t fileSize = 0x10;       // dword
constexpr uint16_t date = 0x14;           // word, as the find buffer's
constexpr uint16_t time = 0x16;           // word
constexpr uint16_t reserved = 0x18;       // 8 bytes of DOS's own: see fcbState
constexpr uint16_t currentRecord = 0x20;  // byte: the record within the block
constexpr uint16_t randomRecord = 0x21;   // dword; three bytes of it when records are 64 bytes or more
constexpr uint16_t newName = 0x11;        // 17h: the new name, 8 + 3 bytes, "?" keeping the old one's
constexpr uint16_t extendedFlag = 0xFF;   // an extended FCB's first byte
constexpr uint16_t extendedAttribute = 0x06;
constexpr uint16_t extendedHeader = 0x07; // the FCB follows
}  // namespace fcb

// What DOS keeps in the reserved bytes: for an open FCB, its row in the
// table and the open's serial; for a search, the find's state.
namespace fcbState {
constexpr uint16_t mark = fcb::reserved + 0;     // byte: OPEN_MARK when the rest names a row
constexpr uint16_t row = fcb::reserved + 1;      // byte
constexpr uint16_t serial = fcb::reserved + 2;   // dword
constexpr uint16_t search = fcb::reserved;       // a search's 6 bytes, from the find buffer's start
constexpr std::size_t searchBytes = 6;
constexpr uint8_t OPEN_MARK = 0xA5;
}  // namespace fcbState
static_assert(fcbState::search + fcbState::searchBytes <= fcb::currentRecord, "a search's state fits the reserved bytes");

constexpr uint16_t RECORDS_A_BLOCK = 128;
constexpr uint16_t DEFAULT_RECORD_SIZE = 128;
constexpr uint16_t WIDE_RECORD = 64;   // records this long or longer count three bytes of the random record

// The answers in AL.
namespace fcbResult {
constexpr uint8_t ok = 0x00;
constexpr uint8_t endOfFile = 0x01;     // reads: no record there; writes: the disk is full
constexpr uint8_t segmentWrap = 0x02;   // the records would run past the DTA's segment
constexpr uint8_t partial = 0x03;       // a read's last record is cut short, padded with zeros
constexpr uint8_t failed = 0xFF;
}  // namespace fcbResult

// The directory entry that a find leaves in the DTA after the drive byte.
namespace dirEntry {
constexpr std::size_t name = 0x00;
constexpr std::size_t attribute = 0x0B;
constexpr std::size_t time = 0x16;
constexpr std::size_t date = 0x18;
constexpr std::size_t size = 0x1C;
constexpr std::size_t bytes = 0x20;
}  // namespace dirEntry

// An FCB in guest memory, its offsets wrapping within the segment as DOS's do.
struct FcbView {
    Machine& m;
    uint16_t segment, offset;   // of the drive byte, past an extended header
    bool extended = false;
    uint8_t attribute = 0;      // an extended FCB's; 0 otherwise

    uint32_t at(uint16_t field) const { return linearAddress(segment, uint16_t(offset + field)); }
    uint8_t get8(uint16_t f) const { return m.read8(at(f)); }
    uint16_t get16(uint16_t f) const { return uint16_t(get8(f) | get8(uint16_t(f + 1)) << 8); }
    uint32_t get32(uint16_t f) const { return uint32_t(get16(f) | uint32_t(get16(uint16_t(f + 2))) << 16); }
    void set8(uint16_t f, uint8_t v) const { m.write8(at(f), v); }
    void set16(uint16_t f, uint16_t v) const {
        set8(f, uint8_t(v));
        set8(uint16_t(f + 1), uint8_t(v >> 8));
    }
    void set32(uint16_t f, uint32_t v) const {
        set16(f, uint16_t(v));
        set16(uint16_t(f + 2), uint16_t(v >> 16));
    }
    FcbName name(uint16_t field = fcb::name) const {
        FcbName n;
        for (std::size_t i = 0; i < kFcbChars; ++i) n[i] = char(get8(uint16_t(field + i)));
        return n;
    }
};

FcbView viewFcb(Machine& m, uint16_t segment, uint16_t offset) {
    FcbView v{m, segment, offset};
    if (m.read8(linearAddress(segment, offset)) == fcb::extendedFlag) {
        v.extended = true;
        v.attribute = m.read8(linearAddress(segment, uint16_t(offset + fcb::extendedAttribute)));
        v.offset = uint16_t(offset + fcb::extendedHeader);
    }
    return v;
}

// The drive the FCB names (0 = A), or -1 when there is no such drive.
int driveOf(const FcbView& v) {
    uint8_t d = v.get8(fcb::drive);
    int drive = d == 0 ? v.m.dos.currentDrive : d - 1;
    if (drive < 0 || drive >= int(v.m.dos.drives.size()) || v.m.dos.drives[drive].hostRoot.empty()) return -1;
    return drive;
}

// An FCB name is a name and nothing more: no folder, no drive, no dot
// and no control character may come through it into a path.
bool plainName(const FcbName& n) {
    for (char c : n)
        if (uint8_t(c) < 0x20 || c == '\\' || c == '/' || c == ':' || c == '.' || c == '*') return false;
    return n[0] != ' ';
}

bool hasWildcards(const FcbName& n) { return std::find(n.begin(), n.end(), '?') != n.end(); }

// "X:NAME.EXT" of a drive and an FCB name, its padding left out.
std::string dosPathOf(int drive, const FcbName& n) {
    auto part = [&](std::size_t from, std::size_t count) {
        std::string s(n.data() + from, count);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    std::string path{letterOfDrive(drive), ':'};
    path += part(0, kNameChars);
    std::string extension = part(kNameChars, kExtensionChars);
    if (!extension.empty()) path += "." + extension;
    return path;
}

// The attributes a search through the FCB may find: an extended FCB's,
// else plain files alone.
uint8_t searchAttributes(const FcbView& v) { return v.extended ? v.attribute : 0; }

// A find with a buffer of its own, the program's DTA left alone; the
// search's state comes from and goes back to `state`.
struct QuietFind {
    Machine& m;
    uint8_t buffer[findBuffer::size] = {};
    uint8_t* programDta;
    explicit QuietFind(Machine& machine) : m(machine), programDta(machine.dos.dta) { m.dos.dta = buffer; }
    ~QuietFind() { m.dos.dta = programDta; }
    QuietFind(const QuietFind&) = delete;
    QuietFind& operator=(const QuietFind&) = delete;
    bool first(const std::string& pattern, uint8_t attributes) { return !dosFindFirst(pattern, attributes).carry; }
    bool next() { return !dosFindNext().carry; }
    std::string foundName() const { return reinterpret_cast<const char*>(buffer + findBuffer::name); }
};

// The FCB's name as a path, its wildcards taken as the first file they
// match, as DOS's open takes them. Nothing when no file answers.
std::optional<std::string> resolveName(const FcbView& v) {
    int drive = driveOf(v);
    FcbName n = v.name();
    if (drive < 0 || !plainName(n)) return std::nullopt;
    std::string path = dosPathOf(drive, n);
    if (!hasWildcards(n)) return path;
    QuietFind find(v.m);
    if (!find.first(path, searchAttributes(v) & ~dosAttr::directory)) return std::nullopt;
    return std::string{letterOfDrive(drive), ':'} + find.foundName();
}

// ---------------------------------------------------------------- the table of open files

FcbFile& freeRow(Machine& m) {
    FcbFile* row = &m.dos.fcbFiles[0];
    for (FcbFile& f : m.dos.fcbFiles) {
        if (!f.file.open) return f;
        if (f.lastUse < row->lastUse) row = &f;
    }
    closeOpenFile(row->file);
    return *row;
}

// Opens the file for the FCB (reading and writing, or reading alone when
// DOS may not write it) into a row of the table, the FCB naming the row.
bool openInto(const FcbView& v, const std::string& path, bool create) {
    Machine& m = v.m;
    DosResult d = create ? dosCreate(path, v.attribute & ~(dosAttr::directory | dosAttr::volumeLabel))
                         : dosOpen(path, openMode::readWrite);
    if (!create && d.carry && d.ax == dosError::accessDenied) d = dosOpen(path, openMode::read);
    if (d.carry) return false;
    FcbFile& row = freeRow(m);
    row.file = std::exchange(m.dos.files[d.ax], OpenFile{});
    row.serial = ++m.dos.fcbSerial;
    row.lastUse = ++m.dos.fcbClock;
    v.set8(fcbState::mark, fcbState::OPEN_MARK);
    v.set8(fcbState::row, uint8_t(&row - m.dos.fcbFiles.data()));
    v.set32(fcbState::serial, row.serial);
    return true;
}

// The open file the FCB names; a row since given to another file, or a
// closed FCB, is opened again by its name.
OpenFile* fileOf(const FcbView& v) {
    Machine& m = v.m;
    uint8_t row = v.get8(fcbState::row);
    if (v.get8(fcbState::mark) == fcbState::OPEN_MARK && row < kFcbFiles) {
        FcbFile& f = m.dos.fcbFiles[row];
        if (f.file.open && f.serial == v.get32(fcbState::serial)) {
            f.lastUse = ++m.dos.fcbClock;
            return &f.file;
        }
    }
    int drive = driveOf(v);
    FcbName n = v.name();
    if (drive < 0 || !plainName(n) || hasWildcards(n) || !openInto(v, dosPathOf(drive, n), false)) return nullptr;
    return &m.dos.fcbFiles[v.get8(fcbState::row)].file;
}

uint32_t hostSize(const OpenFile& f) {
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint32_t(std::min<off_t>(st.st_size, off_t(UINT32_MAX)));
}

// After an open or a create: the block and record size start afresh, the
// size and the time are the file's, and a default drive becomes its own.
void fillOpened(const FcbView& v) {
    OpenFile& f = v.m.dos.fcbFiles[v.get8(fcbState::row)].file;
    if (v.get8(fcb::drive) == 0) v.set8(fcb::drive, uint8_t(v.m.dos.currentDrive + 1));
    v.set16(fcb::currentBlock, 0);
    v.set16(fcb::recordSize, DEFAULT_RECORD_SIZE);
    v.set32(fcb::fileSize, hostSize(f));
    FoundEntry when;
    struct stat st;
    if (f.fd >= 0 && fstat(f.fd, &st) == 0) packDosTime(st.st_mtime, when);
    v.set16(fcb::date, when.date);
    v.set16(fcb::time, when.time);
}

// ---------------------------------------------------------------- records

uint16_t recordSizeOf(const FcbView& v) {
    uint16_t size = v.get16(fcb::recordSize);
    if (size == 0) {
        size = DEFAULT_RECORD_SIZE;
        v.set16(fcb::recordSize, size);
    }
    return size;
}

uint32_t sequentialRecord(const FcbView& v) {
    return uint32_t(v.get16(fcb::currentBlock)) * RECORDS_A_BLOCK + v.get8(fcb::currentRecord);
}

void setSequentialRecord(const FcbView& v, uint32_t record) {
    v.set16(fcb::currentBlock, uint16_t(record / RECORDS_A_BLOCK));
    v.set8(fcb::currentRecord, uint8_t(record % RECORDS_A_BLOCK));
}

uint32_t randomRecordOf(const FcbView& v) {
    uint32_t r = v.get32(fcb::randomRecord);
    return recordSizeOf(v) >= WIDE_RECORD ? r & 0xFFFFFF : r;
}

void setRandomRecord(const FcbView& v, uint32_t record) {
    v.set16(fcb::randomRecord, uint16_t(record));
    v.set8(uint16_t(fcb::randomRecord + 2), uint8_t(record >> 16));
    if (recordSizeOf(v) < WIDE_RECORD) v.set8(uint16_t(fcb::randomRecord + 3), uint8_t(record >> 24));
}

struct Transfer {
    uint8_t result = fcbResult::ok;
    uint16_t records = 0;   // whole or partial records moved
};

// Moves `count` records from `record` on between the file and the DTA.
// A read's last record cut short by the end of the file is padded with
// zeros; a write that the disk cuts short is the "disk full" answer.
Transfer moveRecords(const FcbView& v, OpenFile& f, uint32_t record, uint16_t count, bool writing) {
    Machine& m = v.m;
    uint16_t size = recordSizeOf(v);
    uint64_t bytes = uint64_t(count) * size;
    uint8_t* dta = m.dos.dta;
    bool inMemory = dta >= m.memory && dta < m.memory + kMemorySize;
    // The DTA's offset as 2Fh gives it; a transfer never runs past its segment.
    uint32_t offset = inMemory ? uint32_t(dta - m.memory) & 0xF : 0;
    if (!inMemory || offset + bytes > 0x10000) return {fcbResult::segmentWrap, 0};
    if (bytes == 0) return {};
    uint64_t position = uint64_t(record) * size;
    if (f.device == DosDevice::none && f.fd >= 0 && lseek(f.fd, off_t(position), SEEK_SET) < 0)
        return {fcbResult::endOfFile, 0};
    // The most a handle call moves is a byte short of 64 KiB: two of them.
    uint64_t done = 0;
    bool cut = false;
    while (done < bytes && !cut) {
        uint16_t part = uint16_t(std::min<uint64_t>(bytes - done, 0xFFF0));
        DosResult d = writing ? writeOpenFile(f, dta + done, part) : readOpenFile(f, dta + done, part);
        uint16_t moved = d.carry ? 0 : d.ax;
        done += moved;
        cut = moved < part;
    }
    if (writing) {
        uint32_t end = uint32_t(std::min<uint64_t>(position + done, UINT32_MAX));
        if (end > v.get32(fcb::fileSize)) v.set32(fcb::fileSize, end);
        return {done < bytes ? fcbResult::endOfFile : fcbResult::ok, uint16_t(done / size)};
    }
    if (done == 0) return {fcbResult::endOfFile, 0};
    uint16_t records = uint16_t((done + size - 1) / size);
    if (done % size) {
        std::memset(dta + done, 0, size - done % size);
        return {fcbResult::partial, records};
    }
    return {records < count ? fcbResult::endOfFile : fcbResult::ok, records};
}

// 28h with no records: the file is cut or lengthened to the random record.
uint8_t resizeTo(const FcbView& v, OpenFile& f, uint32_t record) {
    uint64_t position = uint64_t(record) * recordSizeOf(v);
    if (f.device != DosDevice::none) return fcbResult::ok;
    if (f.fd < 0 || lseek(f.fd, off_t(position), SEEK_SET) < 0) return fcbResult::endOfFile;
    if (writeOpenFile(f, nullptr, 0).carry) return fcbResult::endOfFile;
    v.set32(fcb::fileSize, uint32_t(std::min<uint64_t>(position, UINT32_MAX)));
    return fcbResult::ok;
}

// ---------------------------------------------------------------- find

// The entry found, as the DTA gets it: the drive (after an extended
// header, when the FCB had one) and the directory entry.
void writeFound(const FcbView& v, int drive, const QuietFind& find) {
    uint8_t* dta = find.programDta;
    if (!dta) return;
    std::size_t at = 0;
    if (v.extended) {
        std::memset(dta, 0, fcb::extendedHeader);
        dta[0] = uint8_t(fcb::extendedFlag);
        dta[fcb::extendedAttribute] = v.attribute;
        at = fcb::extendedHeader;
    }
    dta[at++] = uint8_t(drive + 1);
    uint8_t* entry = dta + at;
    std::memset(entry, 0, dirEntry::bytes);
    FcbName name = fcbOfEntry(find.foundName());
    std::memcpy(entry + dirEntry::name, name.data(), kFcbChars);
    entry[dirEntry::attribute] = find.buffer[findBuffer::attribute];
    put16(entry + dirEntry::time, get16(find.buffer + findBuffer::time));
    put16(entry + dirEntry::date, get16(find.buffer + findBuffer::date));
    put32(entry + dirEntry::size, uint32_t(get16(find.buffer + findBuffer::fileSize)) |
                                      uint32_t(get16(find.buffer + findBuffer::fileSize + 2)) << 16);
}

uint8_t findFirst(const FcbView& v) {
    int drive = driveOf(v);
    FcbName n = v.name();
    if (drive < 0 || !plainName(n)) return fcbResult::failed;
    QuietFind find(v.m);
    bool found = find.first(dosPathOf(drive, n), searchAttributes(v));
    for (std::size_t i = 0; i < fcbState::searchBytes; ++i) v.set8(uint16_t(fcbState::search + i), find.buffer[i]);
    if (!found) return fcbResult::failed;
    writeFound(v, drive, find);
    return fcbResult::ok;
}

uint8_t findNext(const FcbView& v) {
    QuietFind find(v.m);
    for (std::size_t i = 0; i < fcbState::searchBytes; ++i) find.buffer[i] = v.get8(uint16_t(fcbState::search + i));
    int drive = find.buffer[0] - 1;
    bool found = find.next();
    for (std::size_t i = 0; i < fcbState::searchBytes; ++i) v.set8(uint16_t(fcbState::search + i), find.buffer[i]);
    if (!found || drive < 0) return fcbResult::failed;
    writeFound(v, drive, find);
    return fcbResult::ok;
}

// ---------------------------------------------------------------- delete and rename

// Every plain file the FCB's name matches, in the folder's order; each
// name is handed over as "X:NAME.EXT". Stops when `each` says so.
template <typename Each>
bool forEachMatch(const FcbView& v, Each each) {
    int drive = driveOf(v);
    FcbName n = v.name();
    if (drive < 0 || !plainName(n)) return false;
    QuietFind find(v.m);
    uint8_t attributes = searchAttributes(v) & ~(dosAttr::directory | dosAttr::volumeLabel);
    bool any = false;
    for (bool found = find.first(dosPathOf(drive, n), attributes); found; found = find.next()) {
        if (find.buffer[findBuffer::attribute] & (dosAttr::directory | dosAttr::volumeLabel)) continue;
        any = true;
        if (!each(drive, find.foundName())) break;
    }
    return any;
}

uint8_t deleteMatching(const FcbView& v) {
    int deleted = 0;
    forEachMatch(v, [&](int drive, const std::string& name) {
        if (!dosDelete(std::string{letterOfDrive(drive), ':'} + name).carry) ++deleted;
        return true;
    });
    return deleted > 0 ? fcbResult::ok : fcbResult::failed;
}

// The new name's "?" keep the old name's character at their place.
uint8_t renameMatching(const FcbView& v) {
    FcbName wanted = v.name(fcb::newName);
    if (!plainName(wanted)) return fcbResult::failed;
    bool allRenamed = true;
    bool any = forEachMatch(v, [&](int drive, const std::string& name) {
        FcbName old = fcbOfEntry(name), renamed = wanted;
        for (std::size_t i = 0; i < kFcbChars; ++i)
            if (renamed[i] == '?') renamed[i] = old[i];
        std::string from = std::string{letterOfDrive(drive), ':'} + name;
        allRenamed = plainName(renamed) && !dosRename(from, dosPathOf(drive, renamed)).carry;
        return allRenamed;
    });
    return any && allRenamed ? fcbResult::ok : fcbResult::failed;
}

uint8_t fileSizeInRecords(const FcbView& v) {
    std::optional<std::string> path = resolveName(v);
    if (!path) return fcbResult::failed;
    ResolvedPath p = resolveDosPath(*path, PathUse::existingFile);
    struct stat st;
    if (p.error || !p.exists || p.isDirectory) return fcbResult::failed;
    uint64_t bytes = 0;
    if (!p.hostPath.empty() && stat(p.hostPath.c_str(), &st) == 0) bytes = uint64_t(st.st_size);
    uint16_t size = v.get16(fcb::recordSize);
    if (size == 0) size = DEFAULT_RECORD_SIZE;
    setRandomRecord(v, uint32_t(std::min<uint64_t>((bytes + size - 1) / size, UINT32_MAX)));
    return fcbResult::ok;
}

}  // namespace

void dosFcbInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    FcbView v = viewFcb(m, r.ds, r.dx);
    switch (r.ah()) {
    case 0x0F:     // open
    case 0x16: {   // create, or empty a file there is
        std::optional<std::string> path;
        if (r.ah() == 0x0F) {
            path = resolveName(v);
        } else if (int drive = driveOf(v); drive >= 0 && plainName(v.name()) && !hasWildcards(v.name())) {
            path = dosPathOf(drive, v.name());
        }
        bool opened = path && openInto(v, *path, r.ah() == 0x16);
        if (opened) fillOpened(v);
        r.setAl(opened ? fcbResult::ok : fcbResult::failed);
        break;
    }
    case 0x10: {   // close
        uint8_t row = v.get8(fcbState::row);
        bool mine = v.get8(fcbState::mark) == fcbState::OPEN_MARK && row < kFcbFiles &&
                    m.dos.fcbFiles[row].file.open && m.dos.fcbFiles[row].serial == v.get32(fcbState::serial);
        if (mine) {
            closeOpenFile(m.dos.fcbFiles[row].file);
            v.set8(fcbState::mark, 0);
        }
        // An FCB whose row went to another file closes as well, its file being there.
        r.setAl(mine || resolveName(v) ? fcbResult::ok : fcbResult::failed);
        break;
    }
    case 0x11: r.setAl(findFirst(v)); break;
    case 0x12: r.setAl(findNext(v)); break;
    case 0x13: r.setAl(deleteMatching(v)); break;
    case 0x17: r.setAl(renameMatching(v)); break;
    case 0x23: r.setAl(fileSizeInRecords(v)); break;
    case 0x24: setRandomRecord(v, sequentialRecord(v)); break;
    case 0x14:     // sequential read: the current record, then on to the next
    case 0x15: {   // sequential write
        OpenFile* f = fileOf(v);
        if (!f) {
            r.setAl(fcbResult::endOfFile);
            break;
        }
        uint32_t record = sequentialRecord(v);
        Transfer t = moveRecords(v, *f, record, 1, r.ah() == 0x15);
        if (t.records) setSequentialRecord(v, record + 1);
        r.setAl(t.result);
        break;
    }
    case 0x21:     // random read: the random record, which stays
    case 0x22: {   // random write
        OpenFile* f = fileOf(v);
        if (!f) {
            r.setAl(fcbResult::endOfFile);
            break;
        }
        uint32_t record = randomRecordOf(v);
        setSequentialRecord(v, record);
        r.setAl(moveRecords(v, *f, record, 1, r.ah() == 0x22).result);
        break;
    }
    case 0x27:     // random block read: CX records from the random record, which moves past them
    case 0x28: {   // random block write; no records cut or lengthen the file there
        OpenFile* f = fileOf(v);
        if (!f) {
            r.setAl(fcbResult::endOfFile);
            r.cx = 0;
            break;
        }
        uint32_t record = randomRecordOf(v);
        if (r.ah() == 0x28 && r.cx == 0) {
            r.setAl(resizeTo(v, *f, record));
            break;
        }
        Transfer t = moveRecords(v, *f, record, r.cx, r.ah() == 0x28);
        setRandomRecord(v, record + t.records);
        setSequentialRecord(v, record + t.records);
        r.cx = t.records;
        r.setAl(t.result);
        break;
    }
    default: break;
    }
}
