// The virtual PC's address space: where each fixed area lives and the named
// offsets of the BIOS data area. Depends on nothing; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 MiB of real-mode address space plus the 64 KiB above it that a segment
// of FFFFh still reaches.
constexpr std::size_t kMemorySize = 0x110000;
constexpr std::size_t kMemoryGuard = 0x10000;

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    constexpr uint32_t linear() const { return (uint32_t(segment) << 4) + offset; }
    constexpr bool isNull() const { return segment == 0 && offset == 0; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

constexpr uint32_t linearAddress(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

// What a far pointer reaches: the byte at segment:offset of the running
// machine's memory, as a program on the PC dereferences it. Defined with
// the machine; the memory is kMemorySize bytes and one more segment, so a
// run of up to 64 KiB from any far pointer stays inside it.
uint8_t* memoryAt(uint16_t segment, uint16_t offset);
inline uint8_t* memoryAt(FarPtr p) { return memoryAt(p.segment, p.offset); }

// Fixed segments.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kVgaSegment = 0xA000;       // mode 13h: 320 x 200, one byte a pixel
constexpr uint16_t kTextSegment = 0xB800;      // colour text, page 0 at offset 0
constexpr uint16_t kRomSegment = 0xF000;       // service stubs that the vectors point at
constexpr uint32_t kVgaSize = 0x10000;
constexpr uint32_t kTextBufferSize = 0x8000;   // eight 4 KiB text pages
constexpr uint16_t kTextPageBytes = 4096;      // page 1 (the pop-up save area) starts here
constexpr uint16_t kTextScreenBytes = 4000;    // 80 x 25 cells of character + attribute
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

// The DOS kernel's own tables that programs may read: the list of lists,
// the InDOS flag, the country information's routine.
constexpr uint16_t kDosDataSegment = 0x0060;

// The first memory control block of the DOS arena. Below it lie the vector
// table, the BIOS and DOS data areas and the space the DOS kernel would use.
constexpr uint16_t kFirstMcbSegment = 0x0700;

// The system ROM's fixed places (segment F000h), where programs look for
// what machine they run on.
namespace rom {
constexpr uint16_t mouseDriverVersion = 0xE6E0;  // 2 bytes: the mouse driver's version, major and BCD minor
constexpr uint16_t configurationTable = 0xE6F5;  // INT 15h C0h's table, where the AT BIOS keeps it
constexpr uint16_t biosDate = 0xFFF5;        // 8 characters MM/DD/YY
constexpr uint16_t modelByte = 0xFFFE;       // FCh: an AT-class PC
}  // namespace rom

// BIOS data area, offsets from segment 40h.
namespace bda {
constexpr uint16_t com1Port = 0x00;          // 4 words: I/O bases of the serial ports, 0 none
constexpr uint16_t lpt1Port = 0x08;          // 3 words: I/O bases of the parallel ports, 0 none
constexpr uint16_t equipment = 0x10;         // word: equipment list
constexpr uint16_t memorySizeKb = 0x13;      // word: conventional memory in KB
constexpr uint16_t shiftFlags = 0x17;        // byte: bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt,
                                             //       4 Scroll, 5 Num, 6 Caps lock, 7 Insert
constexpr uint16_t shiftFlags2 = 0x18;       // byte: keys held down
constexpr uint16_t altKeypad = 0x19;         // byte: the code Alt and the keypad digits compose; 0 none
constexpr uint16_t kbdBufferHead = 0x1A;     // word: offset of the next key to read
constexpr uint16_t kbdBufferTail = 0x1C;     // word: offset where the next key goes
constexpr uint16_t kbdBuffer = 0x1E;         // 16 key words, 1Eh..3Dh
constexpr uint16_t kbdBufferEnd = 0x3E;
constexpr uint16_t videoMode = 0x49;         // byte
constexpr uint16_t videoColumns = 0x4A;      // word
constexpr uint16_t videoPageSize = 0x4C;     // word
constexpr uint16_t videoPageOffset = 0x4E;   // word
constexpr uint16_t cursorPositions = 0x50;   // 8 words: column (low), row (high) per page
constexpr uint16_t cursorShape = 0x60;       // word: end scan line (low), start scan line (high)
constexpr uint16_t activePage = 0x62;        // byte
constexpr uint16_t crtcPort = 0x63;          // word: 3D4h colour, 3B4h mono
constexpr uint16_t modeControl = 0x65;       // byte: bit 5 set = blinking attributes
constexpr uint16_t cgaPalette = 0x66;        // byte: the CGA colour select (3D9h) the BIOS last set
constexpr uint16_t tickCount = 0x6C;         // dword: timer ticks since midnight
constexpr uint16_t midnightFlag = 0x70;      // byte: set when the tick count wrapped
constexpr uint16_t breakFlag = 0x71;         // byte: bit 7 set by Ctrl-Break
constexpr uint16_t printerTimeout = 0x78;    // byte: first printer's time-out
constexpr uint16_t serialTimeout = 0x7C;     // 4 bytes: each serial port's time-out
constexpr uint16_t kbdBufferStart = 0x80;    // word: offset of the buffer's first word (1Eh)
constexpr uint16_t kbdBufferLimit = 0x82;    // word: offset just past its last word (3Eh)
constexpr uint16_t videoRows = 0x84;         // byte: rows on screen minus one
constexpr uint16_t videoCharHeight = 0x85;   // word: scan lines per character
constexpr uint16_t videoSwitches = 0x89;     // byte: VGA mode-set options
constexpr uint16_t keyboardStatus3 = 0x96;   // byte: bit 1 last byte was E0, 2 right Ctrl, 3 right Alt,
                                             //       4 an enhanced keyboard is fitted
constexpr uint16_t keyboardLeds = 0x97;      // byte: bits 0-2 the Scroll, Num and Caps lamps
}  // namespace bda

// Program segment prefix fields.
namespace psp {
constexpr uint16_t int20 = 0x00;             // CD 20
constexpr uint16_t memoryTop = 0x02;         // word: first segment past the program's block
constexpr uint16_t terminateVector = 0x0A;   // far pointer: saved vector 22h
constexpr uint16_t breakVector = 0x0E;       // far pointer: saved vector 23h
constexpr uint16_t criticalVector = 0x12;    // far pointer: saved vector 24h
constexpr uint16_t parentPsp = 0x16;         // word
constexpr uint16_t handleTable = 0x18;       // 20 bytes
constexpr uint16_t environment = 0x2C;       // word: environment segment
constexpr uint16_t callerStack = 0x2E;       // far pointer: SS:SP at the program's last INT 21h, at its frame
constexpr uint16_t handleCount = 0x32;       // word
constexpr uint16_t handlePointer = 0x34;     // far pointer
constexpr uint16_t dosCall = 0x50;           // CD 21 CB
constexpr uint16_t fcb1 = 0x5C;
constexpr uint16_t fcb2 = 0x6C;
constexpr uint16_t tailLength = 0x80;        // byte, then the tail and a carriage return
constexpr uint16_t tail = 0x81;
constexpr uint16_t size = 0x100;
}  // namespace psp

// Memory control block fields (the block's paragraph lies just before the
// memory it describes).
namespace mcb {
constexpr uint16_t kind = 0x00;              // 'M' more follow, 'Z' last
constexpr uint16_t owner = 0x01;             // word: owner PSP, 0 = free, 8 = DOS
constexpr uint16_t paragraphs = 0x03;        // word: size of the block
constexpr uint16_t name = 0x08;              // 8 bytes: program name (DOS 4 and later)
}  // namespace mcb
