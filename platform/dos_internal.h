// What the two halves of the DOS kernel share: dos_services.cpp (console,
// memory, vectors, programs) and dos_files.cpp (drives, names, files,
// find). Not for programs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/machine.h"

// Thrown by dosTerminate and caught by the exec that started the program,
// so a program can end from any depth of its own calls or of a handler.
struct ProgramExit {
    uint8_t code;
    uint8_t type;   // 0 normal, 1 Ctrl-C, 2 critical error
};

// Thrown when DOS cannot go on (its memory chain is destroyed): the machine
// halts, and the session ends with the message.
struct MachineHalted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arena, the master environment and the drives of a new machine.
void initDosKernel(Machine& m);
void initDrives(Machine& m);
void closeAllHostFiles(Machine& m);
// Closes the files the program opened, as DOS does when it ends.
void closeFilesOwnedBy(Machine& m, uint16_t psp);

// A DOS path taken apart and mapped to the host.
struct ResolvedPath {
    uint16_t error = 0;         // 0, or the DOS error for this path
    int drive = -1;             // 0 = A
    std::string dosPath;        // canonical: "C:\\GAMES\\DOOM.EXE"
    std::string dosName;        // the last component, upper case: "DOOM.EXE"
    std::string hostPath;       // the entry's host path, or where it would be created
    bool exists = false;
    bool isDirectory = false;
};

enum class PathUse : uint8_t {
    existingFile,   // open, delete, exec: the entry must exist
    newFile,        // create: the folder must exist, the entry may
    directory,      // change directory
};

ResolvedPath resolveDosPath(std::string_view path, PathUse use);

// Raises the critical error of vector 24h for a failed disk operation on
// the drive (0 = A). The handler may end the program (it unwinds from
// here); when it returns, the call fails with error 53h.
void raiseCriticalError(uint8_t drive, bool writing, uint16_t deviceError);

// Writes bytes to the console device: the text screen (teletype) and the
// session's captured output, mirrored to the host when it asks for it.
void consoleWrite(uint8_t code);

// A program's run as exec starts and ends it, the same for the built-in
// programs and the x86 core's guest programs.
struct ProgramRun {
    uint16_t psp = 0;              // the program's prefix segment
    uint16_t paragraphs = 0;       // its memory block, the prefix included
    uint16_t parentPsp = 0;        // what runs again when it ends
    uint8_t* parentDta = nullptr;
};

// Gives a new program what DOS gives a .COM file: a copy of the parent's
// environment with the program's full name after it, and the largest free
// block with the prefix at its start (memory top, saved vectors 22h..24h,
// handles, the tail), both blocks owned by the program. Returns 0, or 8
// when the block would be smaller than minParagraphs, the prefix included.
uint16_t createProgramPrefix(std::string_view dosPath, std::string_view name83, std::string_view tail,
                             uint16_t minParagraphs, ProgramRun& run);
// Makes the program the running one: its prefix, its find buffer at PSP:80h.
void beginProgram(ProgramRun& run);
// The program has ended: its vectors 22h..24h come back, its files are
// closed, its memory freed, and the parent runs again with the exit for 4Dh.
void endProgram(const ProgramRun& run, ProgramExit exit);
// The session is torn down under the program: the machine is left as it stands.
void abandonProgram(const ProgramRun& run);

// The built-in services of vectors 20h (terminate), 23h (Ctrl-C: the
// program ends) and 24h (critical error: the call fails).
void dosTerminateInterrupt(CpuRegisters& regs);
void dosDefaultBreakHandler(CpuRegisters& regs);
void dosDefaultCriticalHandler(CpuRegisters& regs);
