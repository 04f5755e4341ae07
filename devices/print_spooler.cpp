// lpstat and lp as child processes: posix_spawnp with the arguments as
// they are, standard input from /dev/null, standard output and error
// gathered through a pipe.
#include "devices/print_spooler.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::chrono::seconds COMMAND_TIME_LIMIT{10};
constexpr std::size_t MAX_OUTPUT = 4096;   // more than a status line needs
constexpr char DEFAULT_DESTINATION[] = "system default destination: ";

struct CommandResult {
    bool ran = false;          // it started and ended by itself
    int exitStatus = -1;
    std::string output;        // standard output and error
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Reads the child's output until it closes it or the time is up; the
// child is then waited for, and stopped first when it ran out of time.
CommandResult runCommand(const std::vector<std::string>& args) {
    CommandResult r;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        r.output = std::strerror(errno);
        return r;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        r.output = args[0] + ": " + std::strerror(spawned);
        return r;
    }

    auto deadline = std::chrono::steady_clock::now() + COMMAND_TIME_LIMIT;
    bool timedOut = false;
    char buffer[512];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (r.output.size() < MAX_OUTPUT) r.output.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.output = trimmed(r.output);
    if (timedOut) {
        r.output = args[0] + " did not answer";
        return r;
    }
    r.ran = true;
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string defaultDestination(SpoolAnswer& answer) {
    CommandResult r = runCommand({"lpstat", "-d"});
    std::size_t at = r.output.find(DEFAULT_DESTINATION);
    if (!r.ran || r.exitStatus != 0 || at == std::string::npos) {
        answer.message = r.output.empty() ? "no default print queue" : r.output;
        return "";
    }
    std::string name = r.output.substr(at + sizeof DEFAULT_DESTINATION - 1);
    return name.substr(0, name.find_first_of(" \n"));
}

}  // namespace

SpoolAnswer spoolerReady(const std::string& queue) {
    SpoolAnswer answer;
    std::string name = queue.empty() ? defaultDestination(answer) : queue;
    if (name.empty()) return answer;
    // "Q accepting requests since ..." or "Q not accepting requests ...".
    CommandResult r = runCommand({"lpstat", "-a", name});
    answer.message = r.output;
    answer.ok = r.ran && r.exitStatus == 0 && r.output.rfind(name + " accepting requests", 0) == 0;
    return answer;
}

SpoolAnswer spoolFile(const std::string& queue, const std::string& path, const std::string& title) {
    std::vector<std::string> args = {"lp"};
    if (!queue.empty()) args.insert(args.end(), {"-d", queue});
    args.insert(args.end(), {"-t", title, path});
    CommandResult r = runCommand(args);
    return {r.ran && r.exitStatus == 0, r.output};
}
