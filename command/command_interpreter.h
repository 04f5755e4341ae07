// COMMAND.COM, the command interpreter of drive Z:: reads command lines
// from the BIOS keyboard buffer as DOS does, runs its own commands, batch
// files and programs found along PATH. Registered by the host before
// sessions start; all of its state belongs to one run.
#pragma once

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
void registerCommandInterpreter();
