// The x86 core: runs guest DOS programs (.COM and .EXE images) in 16-bit real mode
// over the machine's own memory. Their INT instructions go through the
// vector table as on a real CPU; a vector that points at a service stub
// reaches the same C++ services the native programs call, a vector that a
// guest has set to its own code runs that code. The program thread keeps
// one CPU engine for all its runs, nested or not, and starts every
// program on it afresh: registers, flags and translated code of the runs
// before are gone, and a parent's registers come back when its child ends. The hardware interrupts the devices raise are taken as
// a PC's CPU takes them, through the guest's vector table, when its
// interrupt flag lets them in.
//
// Unicorn is the largest library the system uses, and loading it took most
// of a session's start: the core is a module (platform/module_loader.h),
// loaded when the first guest program runs. These two calls load it.
#pragma once

#include <cstdint>
#include <string_view>

struct CpuRegisters;
struct FarPtr;
struct ResolvedPath;

// Largest .COM image: a 64 KiB segment less the prefix (65,280 bytes).
constexpr uint32_t kMaxComImageBytes = 0x10000 - 0x100;

// Runs the program at program.hostPath in a fresh prefix with the command
// tail, as exec does, and returns when it has ended with its exit code: an
// image with an MZ header as an .EXE (relocated, its own CS:IP and SS:SP,
// the block its header asks for), any other as a .COM image. False with a
// DOS error when it cannot be loaded: 5 when the file cannot be read, 8
// when it does not fit in memory, 11 when its MZ header is damaged. A
// program that executes an invalid instruction, faults or runs
// past MachineSettings::guestInstructionLimit is ended with a line on the
// console and exit code 255; so is one that switches to protected mode,
// which is also named on standard error. Has the signature of an ExternalProgramRunner;
// exec's loader calls it for guest programs.
bool runGuestProgram(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode,
                     uint16_t* error);

// Native code calls a vector that points at guest code (a Ctrl-C or
// critical-error handler a guest installed): runs it until its IRET. Has
// the signature of a GuestInterruptRunner; the machine calls it.
bool runGuestInterrupt(FarPtr target, CpuRegisters& regs);

// ---- the module's side

constexpr const char* kX86CoreEntry = "zbX86CoreModule";

struct X86CoreModule {
    bool (*runProgram)(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode,
                       uint16_t* error);
    bool (*runInterrupt)(FarPtr target, CpuRegisters& regs);
};

extern "C" const void* zbX86CoreModule();
