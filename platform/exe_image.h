// MZ executables (.EXE) as DOS loads them: the header read and checked,
// the load module found in the file, the memory the program asks for, and
// the relocation table applied to the module for the segment it is loaded
// at. Pure: works on bytes the caller read, touches no machine and no
// file. Depends on nothing; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The header's fields, at their offsets in the file.
namespace mzHeader {
constexpr std::size_t signature = 0x00;          // "MZ" (or "ZM", which DOS takes too)
constexpr std::size_t lastPageBytes = 0x02;      // word: bytes used in the last 512-byte page, 0 = all
constexpr std::size_t pages = 0x04;              // word: 512-byte pages of the file, the header included
constexpr std::size_t relocationCount = 0x06;    // word
constexpr std::size_t headerParagraphs = 0x08;   // word: the header's size, the relocation table included
constexpr std::size_t minExtra = 0x0A;           // word: paragraphs the program needs past its module
constexpr std::size_t maxExtra = 0x0C;           // word: paragraphs it would like; 0 with minExtra 0 = load high
constexpr std::size_t stackSegment = 0x0E;       // word: SS, relative to the load segment
constexpr std::size_t stackPointer = 0x10;       // word: SP
constexpr std::size_t instructionPointer = 0x14; // word: IP
constexpr std::size_t codeSegment = 0x16;        // word: CS, relative to the load segment
constexpr std::size_t relocationTable = 0x18;    // word: file offset of the first (offset, segment) pair
constexpr std::size_t size = 0x1C;               // the fixed part
}  // namespace mzHeader

constexpr uint32_t kMzPageBytes = 512;
constexpr std::size_t kRelocationEntryBytes = 4;

struct ExeHeader {
    uint32_t moduleOffset = 0;        // where the load module starts in the file
    uint32_t moduleBytes = 0;         // its length: the pages less the header and the unused tail
    uint16_t relocationCount = 0;
    uint32_t relocationOffset = 0;
    uint16_t minExtra = 0, maxExtra = 0;
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;   // CS and SS relative to the load segment
    bool loadHigh = false;            // min and max both 0: the module goes to the top of its block

    uint32_t moduleParagraphs() const { return (moduleBytes + 15) / 16; }
};

enum class ExeParse : uint8_t {
    ok,
    notExe,    // no MZ signature: DOS loads the file as a .COM image
    damaged,   // an MZ file whose header, table or module lies outside it: DOS's "invalid format"
};

// True when the file starts with an MZ signature, whatever its name.
bool hasMzSignature(std::span<const uint8_t> file);

// Reads the header of a whole file, or of its first bytes up to the end of
// the module and the table at least (fileSize is the whole file's). A
// module the header says is longer than the file holds is cut to what the
// file has, as DOS reads what is there.
ExeParse parseExeHeader(std::span<const uint8_t> file, uint64_t fileSize, ExeHeader& out);

// The bytes of the file the loader must read to load it: the header, the
// table and the module.
uint64_t exeBytesNeeded(const ExeHeader& header);

// Adds the load segment to each word the relocation table names in the
// module (a copy of header.moduleBytes bytes, laid out as loaded). An entry
// is a segment and an offset from the module's start, so it reaches any
// place in a module of more than 64 KiB; one whose word does not lie
// wholly inside the module is passed over. Returns the entries applied.
std::size_t relocateModule(std::span<uint8_t> module, std::span<const uint8_t> file, const ExeHeader& header,
                           uint16_t loadSegment);
