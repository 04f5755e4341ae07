// DOS services (interrupt 21h) as the system's programs call them: console
// output, version, memory blocks, vectors, the find buffer, files, drives
// and directories, date and time, program execution and termination.
//
// Each call has DOS's own semantics: failure sets carry and puts the DOS
// error code in ax. Native programs call these functions directly; the x86
// core reaches the same code through the kernel's INT 21h entry
// (dos_internal.h). All names are DOS names (8.3, case-insensitive,
// backslashes); no name reaches a host path outside its drive's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
constexpr uint16_t currentDirectory = 0x10;   // the folder to remove is the drive's current one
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

// ---- console (01h, 02h, 06h..0Ch)
// Writes the text up to its "$" to standard output: the console (the text
// screen, and the host's standard output when the session mirrors it)
// unless a program pointed handle 1 elsewhere. Code 7 sounds the bell, a
// tab moves on to the next column of a multiple of 8. Both look for Ctrl-C.
void dosPrintString(const char* dollarTerminated);
void dosWriteChar(uint8_t code);
// Input is standard input's: the keyboard, or the file handle 0 was
// pointed at. A key without a character gives 0, and its scan code at the
// next call. 01h echoes the character and looks for Ctrl-C, 08h only looks
// for it, 07h does neither.
uint8_t dosReadCharEcho();
uint8_t dosReadCharSilent(bool checkBreak);
// 06h: a character when one waits (false when none does), without echo or
// Ctrl-C; output of any byte, FFh aside, without Ctrl-C.
bool dosDirectInput(uint8_t* c);
void dosDirectOutput(uint8_t c);
// 0Ah: a line into the buffer (byte 0 its room, the CR included; byte 1
// the template's length on entry, the line's on return; then the text and
// its CR). Backspace, Escape, F1..F5, Ins, Del and the arrows edit it
// against the template, the line before; Enter ends it, echoed as CR.
void dosBufferedInput(uint8_t* buffer);
// 0Bh: true when a character waits.
bool dosInputStatus();
// 0Ch: the keys typed ahead are dropped.
void dosFlushInput();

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

// CON, NUL, PRN, LPT1, AUX and COM1 are devices in every folder: open and
// create give the device, find finds it, delete and rename refuse it.
// Handles 0..4 start as the console (0, 1, 2), AUX and PRN; a console read
// is a line typed with the editing keys of 0Ah, handed out with CR LF.

// 45h: a new handle on the open file or device, sharing its position.
DosResult dosDuplicateHandle(uint16_t handle);
// 46h: target made a second handle of handle, whatever target was. The
// standard handles a program points elsewhere are its own: its parent's
// come back when it ends.
DosResult dosForceDuplicate(uint16_t handle, uint16_t target);
// 44h/00h, 01h: the device information word in ax; set takes a device's
// raw bit only, and refuses a file.
DosResult dosGetDeviceInfo(uint16_t handle);
DosResult dosSetDeviceInfo(uint16_t handle, uint16_t information);
// 44h/06h, 07h: FFh in ax when the handle is ready for input (a key
// waiting, a file not at its end) or output, else 0.
DosResult dosHandleReady(uint16_t handle, bool input);

// 57h: a file's time and date in DOS's packed form (time in ax, date in
// dx). Setting them is a change to the file, refused where DOS may not
// write it (a read-only file, a host program).
DosResult dosGetFileTime(uint16_t handle);
DosResult dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);

// 5Ah: a new file of a name of its own in the folder; the folder (ending
// in a backslash, or empty for the current one) comes back with the name.
DosResult dosCreateTempFile(std::string& path, uint8_t attributes);

// 39h, 3Ah: making and removing folders. A folder removed must be empty to
// the host too, and no drive's current folder.
DosResult dosMakeDir(std::string_view path);
DosResult dosRemoveDir(std::string_view path);

// 36h: the drive's space (0 the current drive, 1 = A), in 512-byte
// sectors of 32 KiB clusters, at most 65,534 of them as DOS can count.
struct DiskSpace {
    bool valid = false;            // false: no such drive (36h answers AX = FFFFh)
    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, totalClusters = 0;
};
DiskSpace dosGetFreeSpace(uint8_t drive);

// 29h: a file name parsed into the 12 bytes of an FCB (drive, 8 name and 3
// extension bytes, blank-padded, "*" as "?"s).
namespace fcbParse {
constexpr uint8_t skipSeparator = 0x01;   // flags: one leading separator is passed over
constexpr uint8_t keepDrive = 0x02;       // the FCB's drive stays when the text names none
constexpr uint8_t keepName = 0x04;        // ... its name, when the text has none
constexpr uint8_t keepExtension = 0x08;   // ... its extension
constexpr uint8_t plain = 0x00;           // results: no wildcards
constexpr uint8_t wildcards = 0x01;
constexpr uint8_t badDrive = 0xFF;
}  // namespace fcbParse
struct FcbParse {
    uint8_t result = fcbParse::plain;
    std::size_t consumed = 0;      // the characters of text taken
};
FcbParse dosParseFcbName(const uint8_t* text, std::size_t length, uint8_t* fcb, uint8_t flags);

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

// ---- date and time (2Ah..2Dh)
struct DosDate {
    uint16_t year;
    uint8_t month, day, weekday;   // weekday 0 = Sunday
};
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
DosDate dosGetDate();
DosTime dosGetTime();
// 2Bh, 2Dh: the session's DOS clock set, as long as the session lasts; the
// host's clock and the BIOS tick count stay as they were. False for a date
// outside 1980..2099 or one the calendar lacks, or a time out of range.
bool dosSetDate(uint16_t year, uint8_t month, uint8_t day);
bool dosSetTime(const DosTime& time);

// ---- flags and names (33h, 2Eh/54h, 60h)
// BREAK ON: Ctrl-C looked for at every call, not only at console ones.
bool dosGetBreakFlag();
void dosSetBreakFlag(bool on);
// VERIFY: kept and reported; host writes need no verifying.
bool dosGetVerifyFlag();
void dosSetVerifyFlag(bool on);
// 60h: the name made whole (drive, root, folders, "." and ".." taken out,
// upper case) into out; its folder must exist, the name need not.
DosResult dosTrueName(std::string_view name, std::string& out);

// ---- programs (4B00h, 4Ch, 4Dh)
// Programs running at once, one inside the other, the first included. Each
// guest level holds a CPU engine of some megabytes on the host, so an exec
// beyond answers 8, as DOS does when memory runs out.
constexpr int kMaxExecLevels = 16;
// Runs the program and returns when it has ended; carry with 2 when there
// is no such program or it is no regular file (a pipe, a device). The tail is what follows the program name, without
// its length byte or carriage return (at most 126 bytes).
DosResult dosExec(std::string_view program, std::string_view commandTail);
// Error 11 from exec is two things to a user: an .EXE whose header does
// not fit its file (DOS's "Error in EXE file"), or a file that is no
// program at all. True when the last exec refused the first.
bool dosExecRefusedDamagedExe();
// Called by the menu's launch once its batch file is written: the program
// (a DOS path) that the line of the batch file runs, the batch file and
// the line, without its line ending. Where the session runs host programs
// from the menu only, this is the one host program exec may run, once,
// from that line. Replaces what an earlier launch handed off.
void dosHandOffProgram(std::string_view program, std::string_view batchFile, std::string_view line);
// Called by the command interpreter before each line it runs: the batch
// file it comes from (empty for a line typed or given with /C) and the
// line as it stands there. The line the menu handed off is the only one
// whose program may be the handed-off host program; the line after it
// ends the hand-off.
void dosCommandLineBegins(std::string_view batchFile, std::string_view line);
// Called by the command interpreter about the batch files it runs, so that
// the session can say where a launch from the menu went wrong: a batch file
// (its DOS path) begins at the interpreter's prompt, not from within
// another; a command of a batch file could not run because the program,
// folder or drive it names is not there (DOS's message, and that name as
// the line gave it, "D:", "C:\GAMES\DOOM", "DOOM.EXE"). Nothing changes
// for the programs: the interpreter has said so on the console already.
void dosBatchBegins(std::string_view batchFile);
void dosBatchCommandFailed(std::string_view batchFile, std::string_view message, std::string_view missing);
// Ends the running program with the code; unwinds to the exec that started it.
[[noreturn]] void dosTerminate(uint8_t code);
// 31h: ends the program, which keeps the first paragraphs of its block
// (its prefix included, at least 6) and its open files; 4Dh then reports
// it as resident (AH 3).
[[noreturn]] void dosStayResident(uint8_t code, uint16_t paragraphs);
// The user's key that ends the running program: a program of a DOS image
// ends as DOS ends one whose critical error was answered Abort (4Dh then
// gives it as 0200h: return code 0, ended by a critical error), its files
// closed, its memory freed, its vectors 22h..24h back from its prefix; the
// exec that ran it returns. Unwinds from wherever the program was, in its
// own code or waiting in a service. Does nothing while the innermost
// program is a built-in one (the menu, its editors, the interpreter), which
// has a way out of its own.
void dosEndProgramByUser();
// 4B03h: loads a program file's image at the segment without running it:
// an .EXE's load module relocated by the factor, any other file whole.
// Nothing is allocated: the caller's memory takes it. A ROM takes no
// bytes, so an image reaching F000:0000 or beyond is cut there.
DosResult dosLoadOverlay(std::string_view program, uint16_t loadSegment, uint16_t relocationFactor);
// 4B01h: loads a .COM or .EXE image as exec does (environment, prefix,
// block, image, relocations) and runs nothing: the child's prefix becomes
// the current one, its DTA at PSP:80h, and the word at its SS:SP is what
// AX would hold at its start (AL, AH FFh for a bad drive in its first and
// second FCB), as DOS leaves a child for a debugger. The errors are
// exec's; a built-in or a host program has no image to load (11). No exec
// waits for the child: when it ends, DOS ends it and the caller's code
// goes on at the child's terminate address (PSP:0Ah, which 21h 4B01h
// sets to the return of the load call) on the stack of the caller's last
// INT 21h.
struct LoadedProgram {
    uint16_t psp = 0;
    FarPtr entry;    // CS:IP
    FarPtr stack;    // SS:SP
};
DosResult dosLoadProgram(std::string_view program, std::string_view commandTail, LoadedProgram& out);
// AL the last child's exit code, AH how it ended (0 normal, 1 Ctrl-C,
// 2 critical error, 3 resident).
uint16_t dosGetReturnCode();

