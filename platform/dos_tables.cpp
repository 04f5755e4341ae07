// The kernel's tables that programs read in kDosDataSegment: the list of
// lists with the NUL device at the head of the device chain, the drive
// parameter blocks, the InDOS and critical-error flags, and the country's
// information (38h, 65h) with its case maps, file-name characters,
// collating order and double-byte table; the INT 21h functions that hand
// them out. Depends on the drives of the file half; allocates nothing:
// the tables live in machine memory.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/dos_kernel.h"
#include "platform/dos_services.h"
#include "platform/little_endian.h"
#include "platform/machine.h"

namespace {

namespace dosData {
constexpr uint16_t criticalErrorFlag = 0x01;   // byte, just before InDOS as DOS keeps it
constexpr uint16_t inDosFlag = 0x02;        // byte: 0, as every guest instruction runs outside DOS
constexpr uint16_t mediaByte = 0x03;        // byte: F8h, a fixed disk (1Bh, 1Ch)
constexpr uint16_t dbcsTable = 0x04;        // word 0: no double-byte lead bytes (63h)
constexpr uint16_t firstMcb = 0x1E;         // word: the list of lists' field before its start
constexpr uint16_t listOfLists = 0x20;      // what 52h hands out in ES:BX
// The country's tables, each a length word and its bytes (65h AL 02h..06h).
constexpr uint16_t caseMapRoutine = 0x60;   // far routine: AL 80h..FFh upper-cased through upperTable (38h)
constexpr uint16_t upperTable = 0x70;       // 128: characters 80h..FFh upper-cased
constexpr uint16_t fileUpperTable = 0x100;  // 128: the same for file names
constexpr uint16_t fileCharTable = 0x190;   // what a file name may hold and what ends it
constexpr uint16_t collatingTable = 0x1B0;  // 256: each character's place in sorting
constexpr uint16_t driveParameterBlocks = 0x300;   // one of dpb::size for each drive letter (1Fh, 32h)
constexpr uint16_t end = 0x300 + 26 * 0x21;
}  // namespace dosData
static_assert(dosData::end <= uint32_t(kFirstMcbSegment - kDosDataSegment) * 16 - 0x1000,
              "the kernel's tables stay below the scratch stack under the arena");

// The fields of the list of lists that programs read, from its start.
namespace lol {
constexpr uint16_t driveParameterBlocks = 0x00;   // far pointer; FFFF:FFFF, none kept
constexpr uint16_t systemFileTables = 0x04;       // far pointer; FFFF:FFFF, none kept
constexpr uint16_t clockDevice = 0x08;
constexpr uint16_t consoleDevice = 0x0C;
constexpr uint16_t largestSector = 0x10;          // word
constexpr uint16_t diskBuffers = 0x12;
constexpr uint16_t currentDirectories = 0x16;
constexpr uint16_t fcbTables = 0x1A;
constexpr uint16_t blockDevices = 0x20;           // byte: drives there are
constexpr uint16_t lastDrive = 0x21;              // byte: letters there are
constexpr uint16_t nulDevice = 0x22;              // the NUL device's header, the head of the device chain
}  // namespace lol

namespace deviceHeader {
constexpr uint16_t next = 0x00;                   // far pointer; FFFF:FFFF ends the chain
constexpr uint16_t attributes = 0x04;             // word
constexpr uint16_t name = 0x0A;                   // 8 bytes
constexpr uint16_t NUL_ATTRIBUTES = 0x8004;       // a character device, the NUL one
}  // namespace deviceHeader

constexpr FarPtr NO_TABLE = {0xFFFF, 0xFFFF};
constexpr uint8_t FIXED_DISK_MEDIA = 0xF8;

void writeFarAt(Machine& m, uint16_t offset, FarPtr p) {
    m.write16(linearAddress(kDosDataSegment, offset), p.offset);
    m.write16(linearAddress(kDosDataSegment, uint16_t(offset + 2)), p.segment);
}

// 38h's country information: the United States, as DOS has it without COUNTRY=.
namespace country {
constexpr uint16_t code = 1;
constexpr std::size_t size = 0x22;
constexpr uint16_t dateFormat = 0x00;      // word: 0 month-day-year
constexpr uint16_t currency = 0x02;        // 5 bytes
constexpr uint16_t thousands = 0x07;       // 2 bytes each: a character and 0
constexpr uint16_t decimal = 0x09;
constexpr uint16_t dateSeparator = 0x0B;
constexpr uint16_t timeSeparator = 0x0D;
constexpr uint16_t currencyFormat = 0x0F;  // byte: 0 the symbol before the sum
constexpr uint16_t currencyDigits = 0x10;  // byte
constexpr uint16_t timeFormat = 0x11;      // byte: 0 twelve hours
constexpr uint16_t caseMap = 0x12;         // far pointer to the upper-casing routine
constexpr uint16_t listSeparator = 0x16;
}  // namespace country

std::array<uint8_t, country::size> countryInfo() {
    std::array<uint8_t, country::size> c{};
    c[country::currency] = '$';
    c[country::thousands] = ',';
    c[country::decimal] = '.';
    c[country::dateSeparator] = '-';
    c[country::timeSeparator] = ':';
    c[country::currencyDigits] = 2;
    put16(&c[country::caseMap], dosData::caseMapRoutine);
    put16(&c[country::caseMap + 2], kDosDataSegment);
    c[country::listSeparator] = ',';
    return c;
}

void writeCountryInfo(Machine& m, uint16_t segment, uint16_t offset) {
    std::array<uint8_t, country::size> c = countryInfo();
    for (std::size_t i = 0; i < c.size(); ++i) m.write8(linearAddress(segment, uint16_t(offset + i)), c[i]);
}

// 65h: the extended country information. AL 01h: ES:DI gets at most CX
// bytes of the general information (its ID, its length, the country, the
// code page, then what 38h gives); AL 07h: ES:DI the ID and a far pointer
// to the double-byte lead table (empty); AL 20h..22h upper-case DL, the
// CX bytes at DS:DX, the string at DS:DX; AL 23h: DL a yes (AX 1), a no
// (AX 0) or neither (2). AL 02h, 04h, 05h, 06h: ES:DI the ID and a far
// pointer to the upper-case, file-name upper-case, file-name character or
// collating table.
namespace extendedCountry {
constexpr uint8_t generalId = 0x01;
constexpr uint16_t codePage = 437;
constexpr std::size_t headerBytes = 7;    // ID, length word, country word, code page word
constexpr uint16_t leastBuffer = 5;
}  // namespace extendedCountry

// Code page 437's characters 80h..FFh upper-cased, as DOS's United States
// table has them: an accented small letter whose capital the page lacks
// becomes the plain capital.
constexpr uint8_t UPPER_HIGH[128] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,   // 80h
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,   // 90h
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,   // A0h
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,   // B0h
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,   // C0h
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,   // D0h
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,   // E0h
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,   // F0h
};

// Upper case as the country's table has it: the letters, then UPPER_HIGH.
uint8_t countryUpper(uint8_t c) {
    if (c >= 0x80) return UPPER_HIGH[c - 0x80];
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

// Sorting order: small letters with their capitals, accented letters with
// their plain ones, the currency signs with "$", "ß" with "S".
constexpr uint8_t COLLATING[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,   // 00h
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,   // 10h
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,   // 20h
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,   // 30h
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,   // 40h
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,   // 50h
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,   // 60h
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,   // 70h
    0x43, 0x55, 0x45, 0x41, 0x41, 0x41, 0x41, 0x43, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x41, 0x41,   // 80h
    0x45, 0x41, 0x41, 0x4F, 0x4F, 0x4F, 0x55, 0x55, 0x59, 0x4F, 0x55, 0x24, 0x24, 0x24, 0x24, 0x24,   // 90h
    0x41, 0x49, 0x4F, 0x55, 0x4E, 0x4E, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,   // A0h
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,   // B0h
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,   // C0h
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,   // D0h
    0xE0, 0x53, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,   // E0h
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,   // F0h
};

// What a file name may hold (its bytes after the length word): a byte
// DOS always sets to 1, the range of characters allowed (00h..FFh), a
// 0, the range excluded (00h..20h), a byte DOS always sets to 2, then the
// characters that end a name, counted.
constexpr uint8_t FILE_CHARACTERS[] = {
    0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, 14,
    '.', '"', '/', '\\', '[', ']', ':', '|', '<', '>', '+', '=', ';', ',',
};
static_assert(sizeof FILE_CHARACTERS == 0x16);

// 38h's case-map routine, called far with the character in AL:
//   cmp al, 80h / jb done / push ds / push bx / push cs / pop ds /
//   mov bx, upperTable + 2 - 80h / xlat / pop bx / pop ds / done: retf
constexpr uint16_t CASE_MAP_BASE = uint16_t(dosData::upperTable + 2 - 0x80);
constexpr uint8_t CASE_MAP_ROUTINE[] = {
    0x3C, 0x80, 0x72, 0x0A, 0x1E, 0x53, 0x0E, 0x1F,
    0xBB, uint8_t(CASE_MAP_BASE), uint8_t(CASE_MAP_BASE >> 8), 0xD7, 0x5B, 0x1F, 0xCB,
};
static_assert(sizeof CASE_MAP_ROUTINE <= dosData::upperTable - dosData::caseMapRoutine);

// 65h AL 02h, 04h, 05h, 06h, 07h: the info ID, then the table's far pointer.
struct CountryTable {
    uint8_t id;
    uint16_t offset;
};
constexpr CountryTable COUNTRY_TABLES[] = {
    {0x02, dosData::upperTable},
    {0x04, dosData::fileUpperTable},
    {0x05, dosData::fileCharTable},
    {0x06, dosData::collatingTable},
    {0x07, dosData::dbcsTable},
};

void writeCountryTables(Machine& m) {
    auto table = [&](uint16_t offset, std::span<const uint8_t> bytes) {
        m.write16(linearAddress(kDosDataSegment, offset), uint16_t(bytes.size()));
        std::memcpy(m.at(kDosDataSegment, uint16_t(offset + 2)), bytes.data(), bytes.size());
    };
    std::memcpy(m.at(kDosDataSegment, dosData::caseMapRoutine), CASE_MAP_ROUTINE, sizeof CASE_MAP_ROUTINE);
    table(dosData::upperTable, UPPER_HIGH);
    table(dosData::fileUpperTable, UPPER_HIGH);
    table(dosData::fileCharTable, FILE_CHARACTERS);
    table(dosData::collatingTable, COLLATING);
}

// ---- drive parameter blocks

// A drive's parameter block as DOS 4 and later lay it out. The host's
// folder has no sectors: the figures are those 36h gives (512-byte
// sectors, its clusters), laid out as a FAT16 disk of that size would be.
namespace dpb {
constexpr uint16_t drive = 0x00;               // byte: 0 = A
constexpr uint16_t unit = 0x01;                // byte: the unit within its driver (the drive here)
constexpr uint16_t bytesPerSector = 0x02;      // word
constexpr uint16_t highestSector = 0x04;       // byte: sectors a cluster less 1
constexpr uint16_t clusterShift = 0x05;        // byte: clusters to sectors as a shift
constexpr uint16_t reservedSectors = 0x06;     // word
constexpr uint16_t fatCount = 0x08;            // byte
constexpr uint16_t rootEntries = 0x09;         // word
constexpr uint16_t firstDataSector = 0x0B;     // word
constexpr uint16_t highestCluster = 0x0D;      // word: the clusters plus 1
constexpr uint16_t sectorsPerFat = 0x0F;       // word
constexpr uint16_t firstRootSector = 0x11;     // word
constexpr uint16_t driver = 0x13;              // far pointer to the device header
constexpr uint16_t media = 0x17;               // byte: F8h a fixed disk
constexpr uint16_t notAccessed = 0x18;         // byte: 0 accessed, FFh not yet
constexpr uint16_t next = 0x19;                // far pointer; FFFF:FFFF ends the chain
constexpr uint16_t freeSearch = 0x1D;          // word: where a search for a free cluster starts
constexpr uint16_t freeClusters = 0x1F;        // word: FFFFh not known
constexpr uint16_t size = 0x21;
constexpr uint16_t RESERVED = 1, FATS = 2, ROOT_ENTRIES = 512, DIRECTORY_ENTRY_BYTES = 32;
}  // namespace dpb
static_assert(dosData::end == dosData::driveParameterBlocks + 26 * dpb::size);

uint16_t dpbOffset(int drive) { return uint16_t(dosData::driveParameterBlocks + drive * dpb::size); }

// Fills drive's block (0 = A) from what 36h would answer; false for a drive not mapped.
bool fillDriveParameterBlock(Machine& m, int drive, FarPtr next) {
    DiskSpace d = diskSpaceOf(m, drive);
    if (!d.valid) return false;
    uint32_t a = linearAddress(kDosDataSegment, dpbOffset(drive));
    uint16_t sectorBytes = d.bytesPerSector;
    uint16_t fatBytes = uint16_t(std::min<uint32_t>((d.totalClusters + 2u) * 2u, 0xFFFF));
    uint16_t fatSectors = uint16_t((fatBytes + sectorBytes - 1) / sectorBytes);
    uint16_t rootSectors = uint16_t(dpb::ROOT_ENTRIES * dpb::DIRECTORY_ENTRY_BYTES / sectorBytes);
    uint16_t firstRoot = uint16_t(dpb::RESERVED + dpb::FATS * fatSectors);
    uint8_t shift = 0;
    while ((1u << shift) < d.sectorsPerCluster) ++shift;
    std::memset(m.at(a), 0, dpb::size);
    m.write8(a + dpb::drive, uint8_t(drive));
    m.write8(a + dpb::unit, uint8_t(drive));
    m.write16(a + dpb::bytesPerSector, sectorBytes);
    m.write8(a + dpb::highestSector, uint8_t(d.sectorsPerCluster - 1));
    m.write8(a + dpb::clusterShift, shift);
    m.write16(a + dpb::reservedSectors, dpb::RESERVED);
    m.write8(a + dpb::fatCount, dpb::FATS);
    m.write16(a + dpb::rootEntries, dpb::ROOT_ENTRIES);
    m.write16(a + dpb::firstDataSector, uint16_t(firstRoot + rootSectors));
    m.write16(a + dpb::highestCluster, uint16_t(d.totalClusters + 1));
    m.write16(a + dpb::sectorsPerFat, fatSectors);
    m.write16(a + dpb::firstRootSector, firstRoot);
    writeFar(m, a + dpb::driver, {kDosDataSegment, uint16_t(dosData::listOfLists + lol::nulDevice)});
    m.write8(a + dpb::media, FIXED_DISK_MEDIA);
    writeFar(m, a + dpb::next, next);
    m.write16(a + dpb::freeSearch, 0xFFFF);
    m.write16(a + dpb::freeClusters, d.freeClusters);
    return true;
}

// The blocks of the mapped drives, chained in drive order, the list of
// lists pointing at the first, as DOS has them after its start.
void buildDriveParameterBlocks(Machine& m) {
    FarPtr next = NO_TABLE;
    for (int drive = int(m.dos.drives.size()) - 1; drive >= 0; --drive)
        if (fillDriveParameterBlock(m, drive, next)) next = {kDosDataSegment, dpbOffset(drive)};
    writeFarAt(m, uint16_t(dosData::listOfLists + lol::driveParameterBlocks), next);
}

// 1Fh (the current drive) and 32h (DL the drive, 0 the current): AL 0 and
// DS:BX the drive's block, its figures taken afresh; AL FFh for a drive
// that is not mapped.
void driveParameterBlock(Machine& m, CpuRegisters& r, uint8_t dl) {
    int drive = dl == 0 ? m.dos.currentDrive : dl - 1;
    uint32_t a = linearAddress(kDosDataSegment, dpbOffset(std::clamp(drive, 0, 25)));
    FarPtr next = readFar(m, a + dpb::next);
    if (drive < 0 || drive >= int(m.dos.drives.size()) || !fillDriveParameterBlock(m, drive, next.isNull() ? NO_TABLE : next)) {
        r.setAl(0xFF);
        return;
    }
    r.setAl(0);
    r.ds = kDosDataSegment;
    r.bx = dpbOffset(drive);
}

}  // namespace

void initDosTables(Machine& m) {
    auto at = [&](uint16_t offset) { return linearAddress(kDosDataSegment, offset); };
    writeCountryTables(m);
    m.write8(at(dosData::mediaByte), FIXED_DISK_MEDIA);
    m.write16(at(dosData::firstMcb), kFirstMcbSegment);
    uint16_t list = dosData::listOfLists;
    for (uint16_t field : {lol::driveParameterBlocks, lol::systemFileTables, lol::clockDevice, lol::consoleDevice,
                           lol::diskBuffers, lol::currentDirectories, lol::fcbTables})
        writeFarAt(m, uint16_t(list + field), NO_TABLE);
    m.write16(at(uint16_t(list + lol::largestSector)), 512);
    uint8_t drives = 0;
    for (const DriveState& d : m.dos.drives) drives = uint8_t(drives + (d.hostRoot.empty() ? 0 : 1));
    m.write8(at(uint16_t(list + lol::blockDevices)), drives);
    m.write8(at(uint16_t(list + lol::lastDrive)), 26);
    buildDriveParameterBlocks(m);
    uint16_t nul = uint16_t(list + lol::nulDevice);
    writeFarAt(m, uint16_t(nul + deviceHeader::next), NO_TABLE);
    m.write16(at(uint16_t(nul + deviceHeader::attributes)), deviceHeader::NUL_ATTRIBUTES);
    std::memcpy(m.at(at(uint16_t(nul + deviceHeader::name))), "NUL     ", 8);
}

// ---------------------------------------------------------------- INT 21h

// 1Bh (the current drive) and 1Ch (DL the drive, 0 the current): -> AL
// sectors a cluster (FFh no drive), CX bytes a sector, DX clusters, DS:BX
// the media byte.
void int21AllocationInfo(Machine&, CpuRegisters& r) {
    DiskSpace d = dosGetFreeSpace(r.ah() == 0x1B ? 0 : uint8_t(r.dx));
    if (!d.valid) {
        r.setAl(0xFF);
        return;
    }
    r.setAl(uint8_t(d.sectorsPerCluster));
    r.cx = d.bytesPerSector;
    r.dx = d.totalClusters;
    r.ds = kDosDataSegment;
    r.bx = dosData::mediaByte;
}

void int21CurrentDriveParameters(Machine& m, CpuRegisters& r) { driveParameterBlock(m, r, 0); }

void int21DriveParameters(Machine& m, CpuRegisters& r) { driveParameterBlock(m, r, uint8_t(r.dx)); }

// 34h: -> ES:BX the InDOS flag.
void int21InDosFlag(Machine&, CpuRegisters& r) {
    r.es = kDosDataSegment;
    r.bx = dosData::inDosFlag;
}

// 38h: DS:DX the 34-byte buffer, AL 0 (or the country, or FFh with BX the
// country) -> BX the country code; DX FFFFh sets the country (AL, or BX).
void int21Country(Machine& m, CpuRegisters& r) {
    if (r.dx == 0xFFFF) {
        uint16_t wanted = r.al() == 0xFF ? r.bx : r.al();
        if (wanted == country::code || wanted == 0) r.carry = false;
        else failWith(r, dosError::fileNotFound);
        return;
    }
    if (r.al() != 0 && r.al() != country::code && !(r.al() == 0xFF && r.bx == country::code)) {
        failWith(r, dosError::fileNotFound);
        return;
    }
    writeCountryInfo(m, r.ds, r.dx);
    r.carry = false;
    r.bx = country::code;
}

// 52h: -> ES:BX the list of lists, the first MCB's segment at ES:BX-2.
void int21ListOfLists(Machine&, CpuRegisters& r) {
    r.es = kDosDataSegment;
    r.bx = dosData::listOfLists;
}

// 6300h: -> DS:SI the double-byte lead table: empty.
void int21LeadByteTable(Machine&, CpuRegisters& r) {
    r.ds = kDosDataSegment;
    r.si = dosData::dbcsTable;
    r.setAl(0);
}

// 6501h: ES:DI gets at most CX bytes of the general information (its ID,
// its length, the country, the code page, then what 38h gives) -> CX the
// bytes given.
void int21GeneralCountryInfo(Machine& m, CpuRegisters& r) {
    if (r.cx < extendedCountry::leastBuffer) {
        failWith(r, dosError::invalidFunction);
        return;
    }
    std::array<uint8_t, extendedCountry::headerBytes + country::size> info{};
    info[0] = extendedCountry::generalId;
    put16(&info[1], uint16_t(info.size() - 3));
    put16(&info[3], country::code);
    put16(&info[5], extendedCountry::codePage);
    std::array<uint8_t, country::size> c = countryInfo();
    std::copy(c.begin(), c.end(), info.begin() + extendedCountry::headerBytes);
    uint16_t n = uint16_t(std::min<std::size_t>(r.cx, info.size()));
    for (uint16_t i = 0; i < n; ++i) m.write8(linearAddress(r.es, uint16_t(r.di + i)), info[i]);
    r.carry = false;
    r.cx = n;
}

// 6502h, 6504h..6507h: ES:DI the info ID and a far pointer to the
// upper-case, file-name upper-case, file-name character, collating or
// double-byte table -> CX 5, the bytes given.
void int21CountryTable(Machine& m, CpuRegisters& r) {
    for (const CountryTable& t : COUNTRY_TABLES) {
        if (t.id != r.al()) continue;
        m.write8(linearAddress(r.es, r.di), t.id);
        m.write16(linearAddress(r.es, uint16_t(r.di + 1)), t.offset);
        m.write16(linearAddress(r.es, uint16_t(r.di + 3)), kDosDataSegment);
    }
    r.carry = false;
    r.cx = 5;
}

// 6520h: DL upper-cased.
void int21UpperCaseCharacter(Machine&, CpuRegisters& r) {
    r.dx = uint16_t((r.dx & 0xFF00) | countryUpper(uint8_t(r.dx)));
    r.carry = false;
}

// 6521h: the CX bytes at DS:DX upper-cased.
void int21UpperCaseCounted(Machine& m, CpuRegisters& r) {
    for (uint16_t i = 0; i < r.cx; ++i) {
        uint32_t a = linearAddress(r.ds, uint16_t(r.dx + i));
        m.write8(a, countryUpper(m.read8(a)));
    }
    r.carry = false;
}

// 6522h: the zero-ended string at DS:DX upper-cased.
void int21UpperCaseString(Machine& m, CpuRegisters& r) {
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint32_t a = linearAddress(r.ds, uint16_t(r.dx + i));
        if (m.read8(a) == 0) break;
        m.write8(a, countryUpper(m.read8(a)));
    }
    r.carry = false;
}

// 6523h: DL a yes (AX 1), a no (AX 0) or neither (2).
void int21YesOrNo(Machine&, CpuRegisters& r) {
    uint8_t c = countryUpper(uint8_t(r.dx));
    r.ax = c == 'Y' ? 1 : c == 'N' ? 0 : 2;
    r.carry = false;
}

// 6601h: -> BX the active and DX the system code page.
void int21GetCodePage(Machine&, CpuRegisters& r) {
    r.carry = false;
    r.bx = r.dx = extendedCountry::codePage;
}

// 6602h: BX the code page to make active: 437 only.
void int21SetCodePage(Machine&, CpuRegisters& r) {
    if (r.bx == extendedCountry::codePage) r.carry = false;
    else failWith(r, dosError::fileNotFound);
}
