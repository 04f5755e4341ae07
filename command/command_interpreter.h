// COMMAND.COM, the command interpreter of drive Z:: reads command lines
// from the BIOS keyboard buffer as DOS does, runs its own commands, batch
// files and programs found along PATH. Registered by the host before
// sessions start; all of its state belongs to one run.
#pragma once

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
void registerCommandInterpreter();
