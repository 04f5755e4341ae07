// The runner of programs that are not built in. A host executable runs as
// a child process of the session: started with an argument vector and
// never through a shell, so nothing of a menu entry or its parameters is
// ever interpreted by one. DOS images are handed to the x86 core, loaded
// with the first of them. Which host executables may run at all is the
// session's choice (host_program_rule.h). Depends on the DOS kernel's path
// resolution and the session's host link (to notice a session closing
// while the child runs). Allocates the child's argument vector for the length of its run.
#include "platform/program_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/host_program_rule.h"
#include "platform/machine.h"

#include "platform/x86_core.h"

extern char** environ;

namespace {

constexpr uint8_t ELF_MAGIC[] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t SCRIPT_MAGIC[] = {'#', '!'};
constexpr std::size_t kMagicBytes = sizeof ELF_MAGIC;

// A child ended by a signal has no exit status of its own; DOS gets the
// highest code, which no batch file mistakes for success.
constexpr uint8_t kSignalledExitCode = 255;
// How often the waiting program thread looks whether its session is closing.
constexpr int kStopCheckMilliseconds = 50;
// How long a child asked to end may take before it is killed.
constexpr int kTerminateGraceMilliseconds = 1000;

bool startsWith(const uint8_t* bytes, std::size_t have, const uint8_t* magic, std::size_t size) {
    return have >= size && std::memcmp(bytes, magic, size) == 0;
}

bool hasExtension(const std::string& dosName, std::string_view extension) {
    std::size_t dot = dosName.rfind('.');
    return dot != std::string::npos && std::string_view(dosName).substr(dot + 1) == extension;
}

ProgramKind kindOf(const ResolvedPath& program) {
    struct stat st;
    if (stat(program.hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) {
        uint8_t head[kMagicBytes] = {};
        ssize_t have = 0;
        int fd = open(program.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            do {
                have = read(fd, head, sizeof head);
            } while (have < 0 && errno == EINTR);
            close(fd);
        }
        std::size_t n = have > 0 ? std::size_t(have) : 0;
        if (startsWith(head, n, ELF_MAGIC, sizeof ELF_MAGIC) || startsWith(head, n, SCRIPT_MAGIC, sizeof SCRIPT_MAGIC))
            return ProgramKind::hostExecutable;
    }
    if (hasExtension(program.dosName, "COM") || hasExtension(program.dosName, "EXE")) return ProgramKind::dosImage;
    return ProgramKind::unknown;
}

// The command tail cut at blanks into arguments, and nothing more: quotes,
// dollars, semicolons and the rest arrive in the child as they were typed.
std::vector<std::string> splitTail(std::string_view tail) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
        // DOS text is CP437; the host takes its arguments in UTF-8.
        if (i > start) words.push_back(cp437ToUtf8(tail.substr(start, i - start), true));
    }
    return words;
}

// The host folder of the current drive's current directory; the program's
// own folder when the current drive has none (the built-in drive).
std::string workingFolderFor(const ResolvedPath& program) {
    ResolvedPath current = resolveDosPath(".", PathUse::directory);
    if (!current.error && !current.hostPath.empty()) return current.hostPath;
    std::size_t slash = program.hostPath.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : program.hostPath.substr(0, slash);
}

uint16_t dosErrorOfSpawn(int err) {
    return err == ENOENT || err == ENOTDIR ? dosError::fileNotFound : dosError::accessDenied;
}

int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Sleeps until the child may have ended or the time is up. Without a
// process handle (an old kernel) the sleep is the whole time.
void awaitChild(int pidfd, int milliseconds) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, milliseconds);
    } else {
        poll(nullptr, 0, std::min(milliseconds, 10));
    }
}

bool reap(pid_t pid, int* status, bool block) {
    for (;;) {
        pid_t r = waitpid(pid, status, block ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// The session is closing under a running child: the child goes first.
void endChild(pid_t pid, int pidfd) {
    int status = 0;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < kTerminateGraceMilliseconds; waited += kStopCheckMilliseconds) {
        if (reap(pid, &status, false)) return;
        awaitChild(pidfd, kStopCheckMilliseconds);
    }
    kill(pid, SIGKILL);
    reap(pid, &status, true);
}

bool runHostProgram(const ResolvedPath& program, std::string_view tail, uint8_t* exitCode, uint16_t* error) {
    std::vector<std::string> words = splitTail(tail);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.hostPath.c_str()));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string folder = workingFolderFor(program);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Standard input, output and error are the session's, unless DOS's
    // handles 0..2 point at files ("PROG > OUT.TXT"): then the child's are
    // those files, and it reads and writes at their DOS positions. Nothing
    // else of the session's (its window, its audio, its files) reaches it.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        int fd = hostFileOfHandle(uint16_t(standard));
        if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, standard);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int err = posix_spawn(&pid, program.hostPath.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        *error = dosErrorOfSpawn(err);
        return false;
    }

    Machine& m = machine();
    int pidfd = openProcessHandle(pid);
    int status = 0;
    try {
        while (!reap(pid, &status, false)) {
            awaitChild(pidfd, kStopCheckMilliseconds);
            // Keys typed meanwhile are taken into the BIOS buffer, as the
            // keyboard interrupt would; a closing session stops here.
            m.pumpHost();
        }
    } catch (...) {
        endChild(pid, pidfd);
        if (pidfd >= 0) close(pidfd);
        throw;
    }
    if (pidfd >= 0) close(pidfd);
    *exitCode = WIFEXITED(status) ? uint8_t(WEXITSTATUS(status)) : kSignalledExitCode;
    return true;
}

bool runDosImage(const ResolvedPath& program, std::string_view tail, uint8_t* exitCode, uint16_t* error) {
    return runGuestProgram(program, tail, exitCode, error);
}

}  // namespace

ProgramKind programKindOf(const ResolvedPath& program) { return kindOf(program); }

bool loadAndRunProgram(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode,
                       uint16_t* error) {
    // A device's name is the device in every folder, so a host file of that
    // name is none of DOS's to run.
    if (namesDevice(program.dosPath)) {
        *error = dosError::fileNotFound;
        return false;
    }
    ProgramKind kind = kindOf(program);
    if (!externalProgramMayRun(program, kind == ProgramKind::hostExecutable)) {
        *error = dosError::accessDenied;
        return false;
    }
    switch (kind) {
    case ProgramKind::hostExecutable: return runHostProgram(program, commandTail, exitCode, error);
    case ProgramKind::dosImage: return runDosImage(program, commandTail, exitCode, error);
    case ProgramKind::unknown: break;
    }
    *error = dosError::invalidFormat;
    return false;
}

ProgramRunners hostProgramRunners() { return {loadAndRunProgram, runGuestInterrupt}; }
