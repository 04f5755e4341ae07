// Guest programs of the tests' own, assembled with NASM into a drive folder
// and run through a headless session: .COM images from their source, and
// .EXE files from a module's source wrapped in an MZ header written out in
// NASM (its relocation table, stack segment and allocation given by the
// test). Header only; each use allocates one session.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/headless_driver.h"
#include "host/session.h"
#include "tests/test_support.h"

// Assembles source as it stands (no "org" added) into a host file.
inline void assembleNasmAt(const std::string& hostPath, const std::string& source) {
    TempDir work;
    writeHostFile(work.file("prog.asm"), source);
    std::string command = "nasm -f bin -o '" + hostPath + "' '" + work.file("prog.asm") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << source;
}

// The same into the drive folder.
inline void assembleNasm(const TempDir& drive, const std::string& name, const std::string& source) {
    assembleNasmAt(drive.file(name), source);
}

inline void assembleCom(const TempDir& drive, const std::string& name, const std::string& source) {
    assembleNasm(drive, name, "org 100h\n" + source);
}

// What an .EXE's header holds besides its sizes. The module's source may
// use these names: "module" (its first byte: offsets and paragraphs are
// counted from it) and "module_end"; its code runs with CS the module's
// first paragraph. Relocation sites are listed as lines "reloc label", for
// the word at label.
struct ExeLayout {
    std::string relocations;          // lines "reloc label": the word at label is a segment to relocate
    std::string entry = "start";      // IP, with CS the module's own segment
    std::string stackSegment = "(module_end - module + 15) >> 4";   // SS, in paragraphs from the module
    std::string stackPointer = "100h";
    std::string minExtra = "20h";     // paragraphs past the module: the stack lives there by default
    std::string maxExtra = "0FFFFh";
};

// The whole file: header, table, then the module at a paragraph.
inline std::string exeSource(const std::string& module, const ExeLayout& layout = {}) {
    return R"(bits 16
%macro reloc 1
        dw (%1 - module) & 15, (%1 - module) >> 4
%endmacro
section header start=0
        db 'MZ'
        dw file_bytes % 512
        dw (file_bytes + 511) / 512
        dw (table_end - table) / 4
        dw header_bytes / 16
        dw )" + layout.minExtra + R"(
        dw )" + layout.maxExtra + R"(
        dw )" + layout.stackSegment + R"(
        dw )" + layout.stackPointer + R"(
        dw 0
        dw )" + layout.entry + R"( - module
        dw 0
        dw table
        dw 0
table:
)" + layout.relocations + R"(
table_end:
        align 16, db 0
header_done:
header_bytes equ header_done - $$
section module follows=header vstart=0
module:
)" + module + R"(
module_end:
file_bytes equ header_bytes + (module_end - module)
)";
}

// A session over a drive C: holding the program PROG.COM (or whatever the
// test puts there), started with start().
struct GuestRun {
    GuestRun() {
        session = std::make_unique<Session>(headlessSettings(drive));
        user = std::make_unique<HeadlessDriver>(*session);
    }
    Session& start(std::string_view program, std::string_view tail = "") {
        session->start(program, tail);
        user->idle();
        return *session;
    }
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};
