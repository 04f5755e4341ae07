// The built-in programs of drive Z: (the menu, the command interpreter,
// the check program): C++ entry functions run by exec with a command tail,
// returning the exit code; and the running machine's slots in which such a
// program leaves its run's record for its interrupt handlers. Allocates
// nothing; the table is fixed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// A program's entry function: returns the exit code, as terminating with
// it would. The tail is what DOS puts after the length byte at PSP:81h.
using NativeEntry = int (*)(std::string_view commandTail);

struct NativeProgram {
    const char* name = nullptr;   // 8.3 name in upper case: "ZBMENU.EXE"
    NativeEntry entry = nullptr;
    uint16_t imageParagraphs = 0; // how much memory the program's image takes
};

constexpr int kMaxNativePrograms = 32;

// Called once by the host before sessions start. A second program of the
// same name replaces the first.
void registerNativeProgram(const char* name, NativeEntry entry, uint16_t imageParagraphs = 64);
const NativeProgram* findNativeProgram(std::string_view name83);
std::span<const NativeProgram> nativePrograms();

// A native interrupt handler gets the registers and nothing else, so a
// program whose handler needs its run (the interpreter's Ctrl-C handler)
// leaves the run in its slot of the running machine: two machines never
// share one. The program fills the slot as its run starts and puts back
// what it found there as the run ends, so a run nested in another of the
// same program leaves the outer one's record as it was.
enum class NativeRecord : uint8_t {
    interpreter,   // command::InterpreterRun, the innermost interpreter running
    count
};
void* nativeRecord(NativeRecord slot);
void setNativeRecord(NativeRecord slot, void* record);
