// DOS services (interrupt 21h) as the system's programs call them: console
// output, version, memory blocks, vectors, the find buffer, files, drives
// and directories, date and time, program execution and termination.
//
// Each call has DOS's own semantics: failure sets carry and puts the DOS
// error code in ax. Native programs call these functions directly; the x86
// core reaches the same code through dosInterrupt(). All names are DOS
// names (8.3, case-insensitive, backslashes); no name reaches a host path
// outside its drive's folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cpu_registers.h"
#include "platform/memory_map.h"

namespace dosError {
constexpr uint16_t invalidFunction = 0x01;
constexpr uint16_t fileNotFound = 0x02;
constexpr uint16_t pathNotFound = 0x03;
constexpr uint16_t tooManyOpenFiles = 0x04;
constexpr uint16_t accessDenied = 0x05;
constexpr uint16_t invalidHandle = 0x06;
constexpr uint16_t arenaDestroyed = 0x07;
constexpr uint16_t insufficientMemory = 0x08;
constexpr uint16_t invalidBlock = 0x09;
constexpr uint16_t invalidFormat = 0x0B;
constexpr uint16_t invalidAccess = 0x0C;
constexpr uint16_t invalidDrive = 0x0F;
constexpr uint16_t notSameDevice = 0x11;
constexpr uint16_t noMoreFiles = 0x12;
constexpr uint16_t writeProtected = 0x13;
constexpr uint16_t diskFull = 0x27;        // the extended code of DOS 4 and later
constexpr uint16_t fileExists = 0x50;
constexpr uint16_t failOnCritical = 0x53;
}  // namespace dosError

struct DosResult {
    bool carry = false;
    uint16_t ax = 0;   // the result, or with carry the error code
    uint16_t bx = 0;   // 48h/4Ah: the largest block there is, on failure
    uint16_t dx = 0;   // 42h: high word of the new position
    bool ok() const { return !carry; }
};

// File attributes, as find and create take them.
namespace dosAttr {
constexpr uint8_t readOnly = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t volumeLabel = 0x08;
constexpr uint8_t directory = 0x10;
constexpr uint8_t archive = 0x20;
}  // namespace dosAttr

// The find buffer that 4Eh/4Fh fill: 21 bytes of search state, then the
// entry found.
namespace findBuffer {
constexpr int size = 43;
constexpr int attribute = 21;
constexpr int time = 22;
constexpr int date = 24;
constexpr int fileSize = 26;
constexpr int name = 30;          // 13 bytes, the name with its dot, ended by 0
}  // namespace findBuffer

// ---- console (02h, 09h)
// Writes the text up to its "$" to the console: the text screen, and the
// host's standard output when the session mirrors it. Code 7 sounds the bell.
void dosPrintString(const char* dollarTerminated);
void dosWriteChar(uint8_t code);

// ---- version (30h)
struct DosVersion {
    uint8_t major;
    uint8_t minor;
};
DosVersion dosGetVersion();

// ---- memory (48h, 49h, 4Ah); sizes in 16-byte paragraphs
DosResult dosAllocate(uint16_t paragraphs);
DosResult dosFree(uint16_t segment);
DosResult dosResizeBlock(uint16_t segment, uint16_t paragraphs);
uint16_t dosGetPsp();   // 62h: the running program's prefix segment

// ---- vectors (25h, 35h)
FarPtr dosGetVector(uint8_t n);
void dosSetVector(uint8_t n, FarPtr handler);
// The far address of a native handler, for dosSetVector: a stub that calls
// it. The same handler always gets the same address in a machine.
FarPtr nativeVector(NativeHandler handler);

// ---- find buffer (1Ah, 2Fh). The pointer is kept as given: a program's
// own 43-byte buffer, or a place in machine memory.
void dosSetDta(uint8_t* buffer);
uint8_t* dosGetDta();

// ---- files. Modes of 3Dh: 0 read, 1 write, 2 read and write.
DosResult dosCreate(std::string_view name, uint8_t attributes);
DosResult dosCreateNew(std::string_view name, uint8_t attributes);
DosResult dosOpen(std::string_view name, uint8_t mode);
DosResult dosClose(uint16_t handle);
DosResult dosRead(uint16_t handle, void* buffer, uint16_t count);
// A short count with carry clear means the disk is full. A count of 0
// cuts or extends the file at the current position.
DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count);
// Origin 0 start, 1 current, 2 end; the new position is dx:ax.
DosResult dosSeek(uint16_t handle, uint8_t origin, int32_t offset);
DosResult dosDelete(std::string_view name);
// 56h: gives a file a new name, in the same or another folder of the same
// drive; refused when the new name is taken or the drive is read-only.
DosResult dosRename(std::string_view from, std::string_view to);
// 43h: a file's attributes. Only read-only has a host form (the write
// bits), and a host program (a file with a run bit) is always read-only;
// archive is taken and not kept. Setting hidden, system, volume or
// directory is refused, as is any change to a host program; no attribute
// ever gives a file a run bit. Get answers the attributes in ax.
DosResult dosGetAttributes(std::string_view name);
DosResult dosSetAttributes(std::string_view name, uint8_t attributes);
DosResult dosFindFirst(std::string_view pattern, uint8_t attributes);
DosResult dosFindNext();

// ---- replacing a whole file
// Puts size bytes in place of the file, all or nothing: they go to a new
// file beside it that DOS cannot see, which is flushed to the disk and
// renamed over the old one in one step, and the folder is flushed after.
// Whenever the machine stops, the name holds the old bytes or the new,
// whole. On any failure the new file is removed and the old one is as it
// was. Refused as create refuses: a read-only drive or file, a host
// program, a folder; a full disk answers 27h. The new file keeps the old
// one's host name and permissions. What the editors save goes through here.
DosResult dosReplaceFile(std::string_view name, const void* bytes, uint32_t size);

// The steps of dosReplaceFile in their order, as DosState's test seam names them.
enum class ReplaceStep : uint8_t {
    none,
    create,       // the new file beside the old
    write,        // its bytes
    syncFile,     // on the disk
    close,
    rename,       // over the old file
    syncFolder,   // the new name on the disk
};

// ---- drives and directories (0Eh, 19h, 3Bh, 47h); drive 0 = A
uint8_t dosSelectDisk(uint8_t drive);   // returns the number of drive letters
uint8_t dosGetCurrentDrive();
DosResult dosChangeDir(std::string_view path);
// Drive 0 is the current one, 1 = A. Writes the path without drive and
// leading backslash, ended by 0, into out (64 bytes).
DosResult dosGetCurrentDir(uint8_t drive, char* out);

// ---- date and time (2Ah, 2Ch)
struct DosDate {
    uint16_t year;
    uint8_t month, day, weekday;   // weekday 0 = Sunday
};
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
DosDate dosGetDate();
DosTime dosGetTime();

// ---- programs (4B00h, 4Ch, 4Dh)
// Programs running at once, one inside the other, the first included. Each
// guest level holds a CPU engine of some megabytes on the host, so an exec
// beyond answers 8, as DOS does when memory runs out.
constexpr int kMaxExecLevels = 16;
// Runs the program and returns when it has ended; carry with 2 when there
// is no such program or it is no regular file (a pipe, a device). The tail is what follows the program name, without
// its length byte or carriage return (at most 126 bytes).
DosResult dosExec(std::string_view program, std::string_view commandTail);
// Ends the running program with the code; unwinds to the exec that started it.
[[noreturn]] void dosTerminate(uint8_t code);
// AL the last child's exit code, AH how it ended (0 normal, 1 Ctrl-C,
// 2 critical error).
uint16_t dosGetReturnCode();

// The INT 21h entry for the x86 core: the function in AH, arguments and
// results in the registers, as DOS takes and gives them.
void dosInterrupt(CpuRegisters& regs);
