// COMMAND.COM, the command interpreter of drive Z:: reads command lines
// from the BIOS keyboard buffer as DOS does, runs its own commands, batch
// files and programs found along PATH. Registered by the host before
// sessions start; all of its state belongs to one run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The session's switch, no switch of DOS's: a session starts the
// interpreter, and only the interpreter, with the tail
//
//     /ZB PROGRAM [ARGUMENTS]
//
// and the interpreter then:
//   - runs PROGRAM with ARGUMENTS as its first program, found as a command
//     typed at the prompt is (C:'s current folder, then PATH, which holds
//     Z:, where the built-in programs are), without a banner or a prompt;
//     when it cannot be run, says why as at the prompt and ends with 1;
//   - ends with the program's exit code when it ends, unless the program is
//     the menu, ZBMENU.EXE, and left keys queued in the BIOS buffer: that is
//     a launch. The interpreter then puts the folder it started in (the
//     menu's, where the installation keeps ZB.BAT) on PATH, so ZB is found
//     from any drive, and reads the keys as at its prompt; it ends as soon as
//     a menu it runs ends with nothing queued, with that menu run's code.
// PROGRAM and its arguments share the 126 characters of a command tail.
constexpr std::string_view SESSION_SWITCH = "/ZB";
constexpr std::string_view INTERPRETER_PATH = "Z:\\COMMAND.COM";

// The tail that starts a session with its first program.
inline std::string sessionTail(std::string_view program, std::string_view arguments) {
    return " " + std::string(SESSION_SWITCH) + " " + std::string(program) + std::string(arguments);
}

int commandMain(std::string_view commandTail);

// What the interpreter would do with one command line, worked out without
// doing any of it, so that a host tool can check the lines of a batch file.
// The steps are those of a line typed at the prompt, in the same order: a
// drive change ("D:"), a built-in command, then a program looked for in the
// folder it names, or in the current directory and each folder of path (a
// PATH value), a name without extension as .COM, .EXE, then .BAT. Uses the
// DOS services of the machine that runs.
struct CommandLookup {
    enum Kind : uint8_t { nothing, driveChange, builtin, program, batchFile, notFound } kind = nothing;
    std::string name;        // driveChange "D:"; builtin "CD"; program, batchFile the DOS path
                             // found, "C:\DEMO\GO.BAT"; notFound the command word
    std::string arguments;   // what the command is given: a built-in's as it takes them, else the tail
};
CommandLookup lookUpCommand(std::string_view line, std::string_view path);
void registerCommandInterpreter();
