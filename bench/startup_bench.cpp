// What a headless session costs to start: zbmenu run as a process with a
// one-line script, from the spawn to its exit, so the dynamic loader's
// share is in it (target: a few milliseconds), on the check program and on
// the menu on an empty drive; and, for the floor under both, a process
// that does nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";

struct Folder {
    std::string dir = (std::filesystem::temp_directory_path() / "zbstartbench").string();
    Folder() {
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/idle.txt") << "idle\n";
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

// Runs the program once, its output thrown away; false when it did not end
// with status 0.
bool runOnce(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int err = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void measure(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        bool ok = runOnce(args);
        auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the program did not end with status 0");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}

std::vector<std::string> headless(const Folder& f, std::vector<std::string> extra) {
    std::vector<std::string> args = {ZBMENU, "--headless", "--script", f.dir + "/idle.txt", "--drive", "C=" + f.dir};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

void headlessCheckProgram(benchmark::State& state) {
    Folder folder;
    measure(state, headless(folder, {"--run", "PCCHECK.EXE"}));
}
BENCHMARK(headlessCheckProgram)->UseManualTime()->Unit(benchmark::kMillisecond);

void headlessMenuOnAnEmptyDrive(benchmark::State& state) {
    Folder folder;
    measure(state, headless(folder, {}));
}
BENCHMARK(headlessMenuOnAnEmptyDrive)->UseManualTime()->Unit(benchmark::kMillisecond);

void processThatDoesNothing(benchmark::State& state) { measure(state, {"/bin/true"}); }
BENCHMARK(processThatDoesNothing)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
