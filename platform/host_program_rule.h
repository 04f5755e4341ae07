// The rule for host programs on the drives: which of them exec may run,
// by the session's HostPrograms setting and the hand-off of the menu's
// last launch (dosHandOffProgram, dosCommandLineBegins). Depends on the
// DOS kernel's path resolution; allocates nothing.
#pragma once

struct ResolvedPath;

// Called by the program loader for every program exec runs that is not
// built in, before it starts it: the first one after a hand-off spends
// it, whatever it is. True when the program may run: a DOS image always
// may, a host executable as the setting allows.
bool externalProgramMayRun(const ResolvedPath& program, bool hostExecutable);
