// The printer on the host's print queue: a CUPS scheduler of the test's
// own, started in a temporary configuration on a private socket with a
// queue whose device is a file, receives one job per listing, each the
// listing's PDF; a queue that rejects jobs, a queue that is not there and
// a scheduler that is not running give the printer-error box before
// anything is sent. The scheduler is stopped when each test ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/data_editor/editor_run.h"
#include "tests/pdf_reading.h"
#include "tests/test_support.h"

extern char** environ;

using namespace editor_test;
using namespace pdf_test;

namespace {

constexpr const char* QUEUE = "ZBTEST";
constexpr const char* ERROR_LINE_1 = "!     Error Writing to Printer!";
constexpr std::chrono::seconds SCHEDULER_START_LIMIT{15};
constexpr const char* SCHEDULER_LIFETIME = "300";   // seconds: a scheduler outliving its test stops by itself

std::string toolPath(const char* name) {
    std::string found = commandOutput(std::string("command -v ") + name + " 2>/dev/null");
    while (!found.empty() && found.back() == '\n') found.pop_back();
    if (found.empty() && access((std::string("/usr/sbin/") + name).c_str(), X_OK) == 0)
        found = std::string("/usr/sbin/") + name;
    return found;
}

// The environment variable for the time a test runs.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// A scheduler in a folder of its own: its configuration, spool, logs and
// socket. It runs under timeout(1), so that even a test that dies cannot
// leave it running for long.
class Scheduler {
public:
    Scheduler() {
        chmod(dir_.path().c_str(), 0755);   // the scheduler's helpers run as the lp user
        for (const char* sub : {"root", "spool", "cache", "state", "tmp"})
            std::filesystem::create_directory(dir_.file(sub));
        socket_ = dir_.file("cups.sock");
        writeHostFile(dir_.file("cupsd.conf"),
                      "Listen " + socket_ + "\n"
                      "LogLevel warn\n"
                      "Browsing No\n"
                      "WebInterface No\n"
                      "DefaultAuthType None\n"
                      "PreserveJobFiles Yes\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        writeHostFile(dir_.file("cups-files.conf"),
                      "FileDevice Yes\n"
                      "ServerRoot " + dir_.file("root") + "\n"
                      "RequestRoot " + dir_.file("spool") + "\n"
                      "CacheDir " + dir_.file("cache") + "\n"
                      "StateDir " + dir_.file("state") + "\n"
                      "TempDir " + dir_.file("tmp") + "\n"
                      "Printcap " + dir_.file("printcap") + "\n"
                      "ErrorLog " + dir_.file("error_log") + "\n"
                      "AccessLog " + dir_.file("access_log") + "\n"
                      "PageLog " + dir_.file("page_log") + "\n");
    }
    ~Scheduler() { stop(); }

    // Empty when it runs; else why not.
    std::string start() {
        std::string cupsd = toolPath("cupsd"), timeout = toolPath("timeout");
        if (cupsd.empty()) return "cupsd is not installed";
        if (timeout.empty()) return "timeout is not installed";
        std::vector<std::string> args = {timeout, SCHEDULER_LIFETIME, cupsd, "-f", "-c", dir_.file("cupsd.conf"),
                                         "-s", dir_.file("cups-files.conf")};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return "cupsd could not be started";
        }
        auto deadline = std::chrono::steady_clock::now() + SCHEDULER_START_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "cupsd ended at once: " + log();
            }
            if (access(socket_.c_str(), F_OK) == 0 &&
                commandOutput("CUPS_SERVER=" + shellQuoted(socket_) + " lpstat -r 2>&1").find("scheduler is running") == 0)
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return "cupsd did not answer: " + log();
    }

    void stop() {
        if (pid_ < 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    const std::string& socket() const { return socket_; }
    std::string log() const {
        std::vector<uint8_t> bytes = readHostFile(dir_.file("error_log"));
        return {bytes.begin(), bytes.end()};
    }
    // The documents of the jobs the scheduler took, in the order it took them.
    std::vector<std::string> jobFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("spool")))
            if (e.path().filename().string().rfind("d", 0) == 0) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

MachineSettings queueMachine(const TempDir& dir, const std::string& queue) {
    MachineSettings s = headlessSettings(dir);
    s.printer = PrinterBackend::lp;
    s.printerPath = queue;
    return s;
}

void printListing(EditorRun& run) {
    run.user.key("F10");
    run.user.key("Enter");
    run.user.waitSeconds(3);   // the form feed, then silence: the job goes to the queue
}

bool errorShown(EditorRun& run) { return run.user.cells(10, 21, int(std::strlen(ERROR_LINE_1))) == ERROR_LINE_1; }

class printQueue : public ::testing::Test {
protected:
    void SetUp() override {
        if (toolPath("lp").empty() || toolPath("lpadmin").empty()) GTEST_SKIP() << "the CUPS commands are not installed";
        if (!havePopplerTools()) GTEST_SKIP() << "poppler-utils are not installed";
        std::string why = scheduler.start();
        if (!why.empty()) GTEST_SKIP() << "no CUPS scheduler could be started for the test: " << why;
        server = std::make_unique<ScopedEnv>("CUPS_SERVER", scheduler.socket());
        temporary = std::make_unique<ScopedEnv>("TMPDIR", spoolTemp.path());
        std::string added = commandOutput(std::string("lpadmin -p ") + QUEUE + " -E -v file://" + printed.file("LPT1") +
                                          " 2>&1; echo $?");
        ASSERT_EQ(added.substr(added.size() - 2), "0\n") << added;
    }
    void TearDown() override {
        temporary.reset();
        server.reset();
        scheduler.stop();
    }

    Scheduler scheduler;
    TempDir printed;      // the queue's device
    TempDir spoolTemp;    // where the printer keeps a job's PDF until lp has taken it
    std::unique_ptr<ScopedEnv> server, temporary;
};

}  // namespace

TEST_F(printQueue, eachListingIsOneJobOfTheQueue) {
    TempDir dir;
    MenuData data = namedMenu();
    writeMenu(dir, data);
    EditorRun run(queueMachine(dir, QUEUE));
    printListing(run);
    ASSERT_FALSE(errorShown(run)) << scheduler.log();
    EXPECT_EQ(scheduler.jobFiles().size(), 1u);
    printListing(run);
    ASSERT_FALSE(errorShown(run)) << scheduler.log();

    std::vector<std::string> jobs = scheduler.jobFiles();
    ASSERT_EQ(jobs.size(), 2u) << scheduler.log();
    for (const std::string& job : jobs) {
        EXPECT_EQ(pageCount(job), 2) << job;
        std::string text = layoutText(job);
        for (const char* field : {"Z.B. MENU V1.4", "P1E01", "NAMEP2E13", "P3E25", "NAMEP4E25"})
            EXPECT_NE(text.find(field), std::string::npos) << field << " in " << job;
    }
    std::string listed = commandOutput(std::string("lpstat -W all -o ") + QUEUE);
    EXPECT_EQ(lines(listed).size(), 2u) << listed;
    // The PDF handed to lp does not stay behind.
    for (const auto& e : std::filesystem::directory_iterator(spoolTemp.path()))
        EXPECT_NE(e.path().filename().string().rfind("zbmenu-print-", 0), 0u) << e.path();
}

// While the queue rejects jobs the printer is not selected; once it
// accepts them again, the next F10 prints.
TEST_F(printQueue, aQueueThatRejectsJobsIsNotSelected) {
    TempDir dir;
    writeMenu(dir, namedMenu());
    EditorRun run(queueMachine(dir, QUEUE));
    commandOutput(std::string("cupsreject ") + QUEUE + " 2>&1");
    run.user.key("F10");
    run.user.key("Enter");
    ASSERT_TRUE(errorShown(run));
    EXPECT_TRUE(run.m().printer.sent.empty());
    run.user.key("Enter");
    run.user.waitSeconds(3);
    EXPECT_TRUE(scheduler.jobFiles().empty());

    commandOutput(std::string("cupsaccept ") + QUEUE + " 2>&1");
    printListing(run);
    EXPECT_FALSE(errorShown(run));
    EXPECT_EQ(scheduler.jobFiles().size(), 1u);
}

TEST_F(printQueue, aQueueThatIsNotThereIsNotSelected) {
    TempDir dir;
    writeMenu(dir, namedMenu());
    EditorRun run(queueMachine(dir, "NO_SUCH_QUEUE"));
    run.user.key("F10");
    run.user.key("Enter");
    EXPECT_TRUE(errorShown(run));
    EXPECT_TRUE(run.m().printer.sent.empty());
    EXPECT_TRUE(scheduler.jobFiles().empty());
}

// No scheduler answers on the socket (or lp itself is missing): the
// printer is not selected and nothing is sent.
TEST(printQueueAbsent, noSchedulerIsNotSelected) {
    TempDir dir, nowhere;
    ScopedEnv server("CUPS_SERVER", nowhere.file("no-scheduler.sock"));
    writeMenu(dir, namedMenu());
    for (const char* queue : {QUEUE, ""}) {
        EditorRun run(queueMachine(dir, queue));
        run.user.key("F10");
        run.user.key("Enter");
        EXPECT_TRUE(errorShown(run)) << "queue '" << queue << "'";
        EXPECT_TRUE(run.m().printer.sent.empty()) << "queue '" << queue << "'";
        run.user.key("Enter");
        EXPECT_TRUE(run.inEditor());
    }
}
