// COMMAND.COM, the command interpreter of drive Z:: reads command lines
// from the BIOS keyboard buffer as DOS does, runs its own commands, batch
// files and programs found along PATH. Registered by the host before
// sessions start; all of its state belongs to one run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The session's own switch, no switch of DOS's: the session starts the
// interpreter with this tail when its first program, the menu, has ended
// with keys queued (a launch). The interpreter then behaves as at a prompt,
// but ends as soon as the menu it ran has ended with nothing queued after
// it, so that leaving the menu leaves the session, and its exit code is
// that last run's. It also puts the folder it starts in, the menu's, on
// PATH, so the installation's ZB.BAT is found from any drive.
constexpr std::string_view SESSION_SHELL_TAIL = " /K ZB-SESSION";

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
