// The built-in programs of drive Z: (the menu, the command interpreter,
// the check program): C++ entry functions run by exec with a command tail,
// returning the exit code. Allocates nothing; the table is fixed.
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
