// zbmenu stopped while it writes: a headless session printing the data
// editor's listing, killed at random moments, always leaves the printer's
// file whole (the old one, or the new job), and the next session takes
// away what the killed ones left; a session under a file-size limit
// smaller than the menu data file saves into a full disk and goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/data_editor/editor_run.h"
#include "tests/pdf_reading.h"
#include "tests/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// F1 opens the editor, F10 and Enter print; the form feed and three
// seconds of silence end the job; the script's end ends the session.
constexpr const char* PRINT_SCRIPT = "idle\nkey F1\nkey F10\nkey Enter\nwait 3s\nidle\n";
constexpr int KILLS = 40;
constexpr rlim_t NO_LIMIT = RLIM_INFINITY;

std::string zbmenu() { return std::string(ZB_BINARY_DIR) + "/zbmenu"; }

// Starts zbmenu in a folder with its output dropped, under a file-size
// limit when one is given, with SIGXFSZ as a fresh process has it. Only
// async-signal-safe calls run between fork and exec.
pid_t startZbmenu(const std::string& folder, const std::vector<std::string>& args, rlim_t fileSizeLimit) {
    std::vector<std::string> all = {zbmenu()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    rlimit limit{fileSizeLimit, fileSizeLimit};
    pid_t pid = fork();
    if (pid != 0) return pid;
    signal(SIGXFSZ, SIG_DFL);
    if (fileSizeLimit != NO_LIMIT && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    if (chdir(folder.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
}

// The exit status as the shell shows it: 128 + the signal for a kill.
int waitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool startsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

struct KillCase {
    const char* what;
    const char* printer;   // the --printer kind
    const char* file;
};
constexpr KillCase KILL_CASES[] = {
    {"pdf", "pdf", "LISTING.PDF"},
    {"raw", "raw", "LPT1.PRN"},
};

}  // namespace

// A PDF is whole or not there: the old file byte for byte, or the new job
// as long as an uninterrupted one and readable. Raw bytes are appended:
// the old bytes always stay as they were, followed by the start of the
// listing. Afterwards one session prints as usual and its printer clears
// away what the killed jobs left beside the file.
TEST(interruptedWrites, aSessionKilledWhilePrintingLeavesTheFileWhole) {
    const std::vector<uint8_t> old = {'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'};
    std::mt19937 random(20240501);
    for (const KillCase& c : KILL_CASES) {
        TempDir drive, out, reference;
        editor_test::writeMenu(drive, editor_test::namedMenu());
        writeHostFile(drive.file("script.txt"), std::string(PRINT_SCRIPT));
        auto args = [&](const TempDir& folder) {
            return std::vector<std::string>{"--headless", "--script", "script.txt", "--printer",
                                            std::string(c.printer) + ":" + folder.file(c.file)};
        };

        // An uninterrupted run: what the new job is, and how long a run takes.
        Clock::time_point began = Clock::now();
        ASSERT_EQ(waitStatus(startZbmenu(drive.path(), args(reference), NO_LIMIT)), 0) << c.what;
        auto runTime = Clock::now() - began;
        const std::vector<uint8_t> newJob = readHostFile(reference.file(c.file));
        ASSERT_FALSE(newJob.empty()) << c.what;

        int kept = 0, whole = 0;
        const std::string target = out.file(c.file);
        for (int i = 0; i < KILLS; ++i) {
            writeHostFile(target, old);
            auto wait = std::uniform_int_distribution<int64_t>(
                0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count() * 3 / 2)(random);
            pid_t pid = startZbmenu(drive.path(), args(out), NO_LIMIT);
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            kill(pid, SIGKILL);
            waitStatus(pid);

            std::vector<uint8_t> now = readHostFile(target);
            if (c.printer == std::string("pdf")) {
                bool isOld = now == old;
                bool isNew = now.size() == newJob.size() && startsWith(now, {'%', 'P', 'D', 'F'});
                if (isNew && pdf_test::havePopplerTools()) isNew = pdf_test::pageCount(target) == 2;
                EXPECT_TRUE(isOld || isNew) << c.what << ", kill " << i << " after " << wait << " us: " << now.size()
                                            << " bytes";
                kept += isOld;
                whole += isNew;
            } else {
                ASSERT_TRUE(startsWith(now, old)) << c.what << ", kill " << i << " after " << wait << " us";
                std::vector<uint8_t> appended(now.begin() + old.size(), now.end());
                EXPECT_TRUE(startsWith(newJob, appended)) << c.what << ", kill " << i << ": " << appended.size()
                                                          << " bytes appended";
                kept += appended.empty();
                whole += appended == newJob;
            }
        }
        std::printf("%s: %d kills, %d left the old file, %d the new job whole\n", c.what, KILLS, kept, whole);

        writeHostFile(target, old);
        ASSERT_EQ(waitStatus(startZbmenu(drive.path(), args(out), NO_LIMIT)), 0) << c.what;
        EXPECT_EQ(namesIn(out.path()), std::vector<std::string>({c.file})) << c.what;
        std::vector<uint8_t> last = readHostFile(target);
        if (c.printer == std::string("raw")) {
            std::vector<uint8_t> expected = old;
            expected.insert(expected.end(), newJob.begin(), newJob.end());
            EXPECT_EQ(last, expected) << c.what;
        } else {
            EXPECT_EQ(last.size(), newJob.size()) << c.what;
        }
    }
}

// Without SIGXFSZ ignored the save would end zbmenu (status 153) with its
// new file left behind. Ignored, the write fails, DOS reports a full disk,
// the editor shows its disk error and the session ends as usual.
TEST(interruptedWrites, aFileSizeLimitIsAFullDiskToTheSave) {
    constexpr rlim_t LIMIT = 8192;
    TempDir drive;
    const MenuData menu = editor_test::namedMenu();
    ASSERT_GT(sizeof menu, LIMIT);
    editor_test::writeMenu(drive, menu);
    const std::vector<uint8_t> old = readHostFile(drive.file("ZBMENU.DAT"));
    // An edit, then Esc, Y to quit and Y to save; the screen with the
    // error box is kept, and a key takes the box away.
    writeHostFile(drive.file("script.txt"), std::string("idle\nkey F1\nkey End\ntype Q\nkey Esc\nkey Y\nkey Y\n"
                                                        "idle\ntext screen.txt\nkey Space\nidle\n"));
    int status = waitStatus(startZbmenu(drive.path(), {"--headless", "--script", "script.txt"}, LIMIT));
    EXPECT_EQ(status, 0);
    std::vector<uint8_t> screen = readHostFile(drive.file("screen.txt"));
    EXPECT_NE(std::string(screen.begin(), screen.end()).find("There Has Been a Disk Error!"), std::string::npos);
    EXPECT_EQ(readHostFile(drive.file("ZBMENU.DAT")), old);
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>({"ZBMENU.DAT", "screen.txt", "script.txt"}));
}
