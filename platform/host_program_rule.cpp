// The rule for host programs on the drives. A host executable runs with
// the session's rights, so under HostPrograms::menu the one that may run
// is the one the user clicked: the menu records it when it hands off, and
// only the command interpreter's run of the batch line the menu wrote may
// exec it, and only as the first program after the hand-off. A guest can
// write the batch file, but not the line the launch recorded; it can run
// programs, but the first of them spends the hand-off. Depends on the DOS
// kernel's path resolution and the running machine; allocates the
// hand-off's names until it is spent.
#include "platform/host_program_rule.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

// The host file a DOS path names; empty when it names none.
std::string hostFileOf(std::string_view dosPath) {
    ResolvedPath p = resolveDosPath(dosPath, PathUse::existingFile);
    if (p.error || !p.exists || p.isDirectory) return {};
    return p.hostPath;
}

}  // namespace

void dosHandOffProgram(std::string_view program, std::string_view batchFile, std::string_view line) {
    HostProgramHandOff& h = machine().dos.handOff;
    h = HostProgramHandOff{};
    std::string programFile = hostFileOf(program);
    std::string batch = hostFileOf(batchFile);
    if (programFile.empty() || batch.empty()) return;
    h.program = std::move(programFile);
    h.batchFile = std::move(batch);
    h.line = line;
}

void dosCommandLineBegins(std::string_view batchFile, std::string_view line) {
    HostProgramHandOff& h = machine().dos.handOff;
    if (h.program.empty()) return;
    // The line ran without starting the program (a name not found, a
    // built-in): what comes after it gets nothing.
    if (h.lineRunning) {
        h = HostProgramHandOff{};
        return;
    }
    // Lines before it (the drive, CD, the typed ZBTMP.BAT) leave it waiting.
    if (batchFile.empty() || line != h.line) return;
    h.lineRunning = hostFileOf(batchFile) == h.batchFile;
}

bool externalProgramMayRun(const ResolvedPath& program, bool hostExecutable) {
    Machine& m = machine();
    HostProgramHandOff handOff = std::exchange(m.dos.handOff, HostProgramHandOff{});
    if (!hostExecutable) return true;
    switch (m.settings.hostPrograms) {
    case HostPrograms::off: return false;
    case HostPrograms::menu: return handOff.lineRunning && program.hostPath == handOff.program;
    case HostPrograms::all: return true;
    }
    return false;
}
