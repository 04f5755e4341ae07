// The loader of the programs exec finds on a host drive: host executables
// (an ELF file, or a "#!" script, with its owner's run bit) run as host
// child processes; .COM and .EXE images go to the x86 core. Built-in
// programs of Z: never come here. Allocates nothing that outlives a run.
#pragma once

#include <cstdint>
#include <string_view>

struct ProgramRunners;
struct ResolvedPath;

// The runners a session builds its machine with: this loader for exec, the
// x86 core for guest interrupt handlers.
ProgramRunners hostProgramRunners();

// What a file found on a host drive is to exec, so that a check tells a
// program that will run from one that will not.
enum class ProgramKind : uint8_t {
    hostExecutable,   // ELF or "#!" with the owner's run bit
    dosImage,         // .COM or .EXE for the x86 core
    unknown,          // anything else: DOS's "invalid format"
};
ProgramKind programKindOf(const ResolvedPath& program);

// The loader itself, as exec calls it: runs the program and waits for its
// end. False with a DOS error when the file cannot run: 2 or 5 when the
// host refused to start it, 11 when it is no program this machine knows.
bool loadAndRunProgram(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode,
                       uint16_t* error);
