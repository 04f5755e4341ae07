// What the two halves of the DOS kernel share: the kernel proper (the
// dispatcher, memory, programs, clock, tables and console: dos_dispatch,
// dos_memory, dos_program, dos_clock, dos_tables, dos_console) and the
// file half, dos_names.cpp (drives, names), dos_find.cpp (find),
// dos_files.cpp (files) and dos_fcb.cpp. Not for programs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <array>
#include <vector>

#include "platform/dos_services.h"
#include "platform/exe_image.h"
#include "platform/machine.h"

// Thrown by dosTerminate and caught by the exec that started the program,
// so a program can end from any depth of its own calls or of a handler.
struct ProgramExit {
    uint8_t code;
    uint8_t type;   // 0 normal, 1 Ctrl-C, 2 critical error, 3 stays resident
    uint16_t residentParagraphs = 0;   // type 3: what the program keeps of its block, the prefix included
};
constexpr uint8_t kResidentExit = 3;
constexpr uint8_t kCriticalErrorExit = 2;
// A resident program keeps at least this much, as DOS rounds a smaller request up.
constexpr uint16_t kLeastResidentParagraphs = 6;

// Thrown when DOS cannot go on (its memory chain is destroyed): the machine
// halts, and the session ends with the message.
struct MachineHalted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arena, the master environment and the drives of a new machine.
void initDosKernel(Machine& m);
// The kernel's tables that programs read (the list of lists, the flags).
void initDosTables(Machine& m);
void initDrives(Machine& m);
void closeAllHostFiles(Machine& m);
// The host file behind a DOS handle, so a host program started while the
// handle is redirected gets that file as its own; -1 for a device, a
// built-in program's file or a handle not open.
int hostFileOfHandle(uint16_t handle);
// Closes the files the program opened, as DOS does when it ends.
void closeFilesOwnedBy(Machine& m, uint16_t psp);
// Handles 0..4 as a machine starts: the console three times, AUX and PRN.
void initStandardHandles(Machine& m);
// A program's run keeps its parent's handles 0..4 (saved as it starts,
// put back as it ends); dropping them closes what was saved.
void saveStandardHandles(Machine& m, std::array<OpenFile, kFirstFileHandle>& saved);
void restoreStandardHandles(Machine& m, std::array<OpenFile, kFirstFileHandle>& saved);
void dropStandardHandles(std::array<OpenFile, kFirstFileHandle>& saved);

// A DOS path taken apart and mapped to the host.
struct ResolvedPath {
    uint16_t error = 0;         // 0, or the DOS error for this path
    int drive = -1;             // 0 = A
    std::string dosPath;        // canonical: "C:\\GAMES\\DOOM.EXE"
    std::string dosName;        // the last component, upper case: "DOOM.EXE"
    std::string hostPath;       // the entry's host path, or where it would be created
    bool exists = false;
    bool isDirectory = false;
    bool hidden = false;        // the host name starts with a dot (dos_aliases.h)
};

enum class PathUse : uint8_t {
    existingFile,   // open, delete, exec: the entry must exist
    newFile,        // create: the folder must exist, the entry may
    directory,      // change directory
};

ResolvedPath resolveDosPath(std::string_view path, PathUse use);
// True when the path's last part, whatever its extension, is the name of
// one of DOS's character devices (CON, NUL, CLOCK$, ...), which DOS finds
// in every folder in place of any file.
bool namesDevice(std::string_view path);
// A drive's serial number and volume label (69h, and find with the label's
// attribute). The label is kept without its trailing blanks; setting them
// lasts for the session and is refused on a drive DOS may not write.
constexpr std::size_t kVolumeLabelBytes = 11;
struct VolumeInfo {
    uint32_t serialNumber = 0;
    std::string label;                // empty: the drive has none
};
DosResult dosGetVolumeInfo(int drive, VolumeInfo& out);
DosResult dosSetVolumeInfo(int drive, uint32_t serialNumber, std::string_view label);
// 36h's figures for drive d (0 = A) of machine m, which need not be the running one.
DiskSpace diskSpaceOf(const Machine& m, int d);

// Raises the critical error of vector 24h for a failed disk operation on
// the drive (0 = A). The handler may end the program (it unwinds from
// here); when it returns, the call fails with error 53h.
void raiseCriticalError(uint8_t drive, bool writing, uint16_t deviceError);

// Writes bytes to the console device: the text screen (teletype) and the
// session's captured output, mirrored to the host when it asks for it.
// A tab moves the cursor on to the next column of a multiple of 8.
void consoleWrite(uint8_t code);

// DOS's look for Ctrl-C (or a Ctrl-Break) at its character calls: the key
// is taken out of the buffer, "^C" echoed and vector 23h called, which by
// default ends the program.
void checkCtrlC(Machine& m);
// The console device read as a file (handle 0, or CON opened): a line
// typed with DOS's editing keys, handed out with its CR LF over as many
// reads as it takes. Raw: the keys as they come, one read each.
uint16_t consoleReadDevice(uint8_t* buffer, uint16_t count, bool raw);
// Whether the console has a key for its next read.
bool consoleInputReady();

// A program's run as exec starts and ends it, the same for the built-in
// programs and the x86 core's guest programs.
struct ProgramRun {
    uint16_t psp = 0;              // the program's prefix segment
    uint16_t paragraphs = 0;       // its memory block, the prefix included
    uint16_t parentPsp = 0;        // what runs again when it ends
    uint8_t* parentDta = nullptr;
    // The parent's handles 0..4: a child that points one elsewhere (46h)
    // changes its own, and the parent's come back when it ends. A file
    // among them holds a host descriptor of its own here.
    std::array<OpenFile, kFirstFileHandle> parentStandard{};
    bool builtIn = false;          // a built-in program: the user's stop key leaves it alone
    bool parentBuiltIn = false;    // DosState::builtInRunning as the program started
};

// Gives a new program what DOS gives a .COM file: a copy of the parent's
// environment (or of the one exec was handed) with the program's full name
// after it, and the largest free block with the prefix at its start
// (memory top, saved vectors 22h..24h, handles, the tail and the two FCBs
// made from it), both blocks owned by the program. The block is cut to
// maxParagraphs when it is larger. Returns 0, or 8 when the block would be
// smaller than minParagraphs, the prefix included.
uint16_t createProgramPrefix(std::string_view dosPath, std::string_view name83, std::string_view tail,
                             uint16_t minParagraphs, ProgramRun& run, uint16_t maxParagraphs = 0xFFFF);

// A program file as exec reads it: a .COM image whole, or an .EXE's header,
// relocation table and load module (the file's bytes up to their end).
struct ProgramImage {
    std::vector<uint8_t> bytes;
    bool exe = false;
    ExeHeader header;              // exe only
};
// Reads the file at the host path, an image without an MZ header being at
// most mostPlainBytes. 0, or the DOS error: 5 when it cannot be read, 11
// for a damaged .EXE, 8 for an image no memory could hold.
uint16_t readProgramImage(const std::string& hostPath, ProgramImage& out, uint64_t mostPlainBytes);
// The paragraphs a program needs at least and would like at most, its
// prefix included: a .COM image with some stack, or an .EXE's module with
// the header's minimum and maximum past it (all there is, loaded high).
struct BlockWanted {
    uint32_t least, most;
};
BlockWanted blockWanted(const ProgramImage& image);
// Puts the image into the program's block: a .COM image at PSP:0100h, its
// stack at the top of the segment (or of the block) with a zero word on
// it, so a RET reaches the INT 20h at PSP:0000; an .EXE's module after the
// prefix (or at the block's top when it asks to be loaded high),
// relocated, with its header's CS:IP and SS:SP.
LoadedProgram placeImage(Machine& m, const ProgramImage& image, const ProgramRun& run);
// What AX holds as a program starts: AL FFh when its first FCB names a
// drive there is not, AH the same for its second.
uint16_t startingAx(Machine& m, uint16_t prefix);
// True when the host file starts with an MZ header that does not fit it:
// sizes past its end, a relocation table outside it.
bool isDamagedExe(const std::string& hostPath);
// Makes the program the running one: its prefix, its find buffer at PSP:80h.
void beginProgram(ProgramRun& run);
// The program has ended: its vectors 22h..24h and its parent's standard
// handles come back, its files are closed, its memory freed (a resident
// program keeps what it asked for and its files), and the parent runs
// again with the exit for 4Dh.
void endProgram(ProgramRun& run, ProgramExit exit);
// The session is torn down under the program: the machine is left as it stands.
void abandonProgram(ProgramRun& run);
// Called by the x86 core when a service of a program's own run ends the
// program. When the current program is one 4B01h loaded, DOS ends it here
// as endProgram would, makes its parent current, and points regs' SS:SP at
// the parent's frame of its last INT 21h (its prefix's callerStack) with
// the child's terminate address (PSP:0Ah) as the frame's CS:IP, and
// returns true: the core returns through that frame. False for a program
// an exec runs, which unwinds to that exec as before.
bool endLoadedProgram(const ProgramExit& exit, CpuRegisters& regs);

// The INT 21h entry for the x86 core: the function in AH, arguments and
// results in the registers, as DOS takes and gives them. Every register
// the function does not return comes back as the caller gave it.
void dosInterrupt(CpuRegisters& regs);

// The file control block calls, AH = 0Fh..17h, 21h..24h, 27h and 28h,
// DS:DX the FCB (dos_fcb.cpp).
void dosFcbInterrupt(CpuRegisters& regs);

// The built-in services of vectors 20h (terminate), 23h (Ctrl-C: the
// program ends) and 24h (critical error: the call fails), 27h (terminate
// and stay resident with DX bytes), 1Bh (the firmware's Ctrl-Break: DOS
// answers it as Ctrl-C at its next look) and 29h (fast console output of AL).
void dosTerminateInterrupt(CpuRegisters& regs);
void dosDefaultBreakHandler(CpuRegisters& regs);
void dosDefaultCriticalHandler(CpuRegisters& regs);
void dosResidentInterrupt(CpuRegisters& regs);
void dosBreakInterrupt(CpuRegisters& regs);
void dosFastOutputInterrupt(CpuRegisters& regs);
