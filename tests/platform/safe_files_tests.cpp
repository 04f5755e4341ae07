// Replacement files left by killed processes: which names the sweep takes
// (a regular file of exactly the pattern whose process is gone) and which
// it leaves (a live process's, anything else of a like name); the sweep a
// DOS replace makes of the folder it writes, and a session's of its
// drives' roots; and the room held for a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/safe_files.h"
#include "tests/test_support.h"

namespace {

// A process number no process can have: above the kernel's largest.
std::string deadPid() {
    long max = 4194304;   // the kernel's ceiling, where pid_max cannot be read
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    return std::to_string(max + 1);
}

std::string livePid() { return std::to_string(getpid()); }

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

struct NameCase {
    const char* what;
    std::string name;
    bool goes;
};

// The folder's entries of each case, all regular files.
std::vector<NameCase> nameCases() {
    const std::string dead = deadPid(), live = livePid();
    return {
        {"a save of a process gone", ".ZBMENU.DAT." + dead + ".0.new", true},
        {"its last attempt", ".PICT.PCX." + dead + ".63.new", true},
        {"a name without an extension", ".NAME." + dead + ".7.new", true},
        {"the printer's", ".zbmenu-print." + dead + ".0.new", true},
        {"a save of this process, which lives", ".ZBMENU.DAT." + live + ".0.new", false},
        {"a save of the first process, which lives", ".ZBMENU.DAT.1.0.new", false},
        {"the file itself", "ZBMENU.DAT", false},
        {"no dot in front", "ZBMENU.DAT." + dead + ".0.new", false},
        {"no attempt", ".ZBMENU.DAT." + dead + ".new", false},
        {"an attempt never made", ".ZBMENU.DAT." + dead + ".64.new", false},
        {"a number written with a leading zero", ".ZBMENU.DAT.0" + dead + ".0.new", false},
        {"a signed number", ".ZBMENU.DAT.-" + dead + ".0.new", false},
        {"process 0", ".ZBMENU.DAT.0.0.new", false},
        {"no name before the numbers", "." + dead + ".0.new", false},
        {"something after .new", ".ZBMENU.DAT." + dead + ".0.new~", false},
        {"another ending", ".ZBMENU.DAT." + dead + ".0.tmp", false},
        {"letters for the process", ".ZBMENU.DAT.x" + dead + ".0.new", false},
    };
}

void fill(const TempDir& dir, const std::vector<NameCase>& cases) {
    for (const NameCase& c : cases) writeHostFile(dir.file(c.name), std::string("bytes"));
}

void expectSwept(const TempDir& dir, const std::vector<NameCase>& cases, const char* how) {
    std::set<std::string> left = namesIn(dir.path());
    for (const NameCase& c : cases) EXPECT_EQ(left.count(c.name), c.goes ? 0u : 1u) << how << ": " << c.what;
}

}  // namespace

TEST(safeFiles, theSweepTakesOnlyWhatAProcessGoneLeft) {
    TempDir dir;
    std::vector<NameCase> cases = nameCases();
    fill(dir, cases);
    int expected = 0;
    for (const NameCase& c : cases) expected += c.goes;
    EXPECT_EQ(removeStaleReplacements(dir.path()), expected);
    expectSwept(dir, cases, "the sweep");
}

// A folder or a link of a stale name was not made by a replace: it stays,
// and so does what the link leads to.
TEST(safeFiles, theSweepLeavesFoldersAndLinks) {
    TempDir dir, elsewhere;
    const std::string dead = deadPid();
    const std::string folder = dir.file(".DATA." + dead + ".0.new");
    const std::string link = dir.file(".DATA." + dead + ".1.new");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    writeHostFile(elsewhere.file("kept"), std::string("kept"));
    ASSERT_EQ(symlink(elsewhere.file("kept").c_str(), link.c_str()), 0);
    EXPECT_EQ(removeStaleReplacements(dir.path()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readHostFile(elsewhere.file("kept")), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
}

// The printer sweeps folders that are not its own: only its own names go.
TEST(safeFiles, aSweepForOneNameLeavesTheOthers) {
    TempDir dir;
    const std::string dead = deadPid();
    const std::string printers = ".zbmenu-print." + dead + ".0.new", saves = ".REPORT.PDF." + dead + ".0.new";
    writeHostFile(dir.file(printers), std::string("p"));
    writeHostFile(dir.file(saves), std::string("s"));
    EXPECT_EQ(removeStaleReplacements(dir.path(), "zbmenu-print"), 1);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>({saves}));
}

// A DOS replace sweeps the folder it writes into, wherever on the drive.
TEST(safeFiles, aReplaceSweepsItsFolder) {
    TempDir root;
    const std::string icons = root.file("ICONS");
    ASSERT_EQ(mkdir(icons.c_str(), 0755), 0);
    std::vector<NameCase> cases = nameCases();
    for (const NameCase& c : cases) writeHostFile(icons + "/" + c.name, std::string("bytes"));
    MachineSettings s;
    s.drives = {{'C', root.path()}};
    ActiveMachine a(s);
    ASSERT_FALSE(dosReplaceFile("C:\\ICONS\\NEW.ICN", "icon", 4).carry);
    std::set<std::string> left = namesIn(icons);
    EXPECT_EQ(left.count("NEW.ICN"), 1u);
    for (const NameCase& c : cases) EXPECT_EQ(left.count(c.name), c.goes ? 0u : 1u) << c.what;
}

// A session sweeps its drives' roots when it starts, before any program
// has written there.
TEST(safeFiles, aSessionSweepsItsDrivesRootsAsItStarts) {
    TempDir c, d;
    std::vector<NameCase> cases = nameCases();
    fill(c, cases);
    fill(d, cases);
    MachineSettings s = headlessSettings(c);
    s.drives.push_back({'D', d.path()});
    Session session(s);
    expectSwept(c, cases, "drive C:");
    expectSwept(d, cases, "drive D:");
}

// Room held is on the disk, past the file's end, and the file keeps its
// size until written; released, the file takes no more than its bytes.
TEST(safeFiles, roomIsHeldPastTheEndAndGivenBack) {
    TempDir dir;
    const std::string path = dir.file("held");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    constexpr off_t ROOM = 1 << 20;
    RoomHeld r = holdRoom(fd, 3, ROOM);
    if (r == RoomHeld::cannotTell) {
        close(fd);
        GTEST_SKIP() << "the temporary folder's file system holds no room";
    }
    ASSERT_EQ(r, RoomHeld::held);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_GE(st.st_blocks * 512, ROOM);
    releaseRoom(fd);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_LT(st.st_blocks * 512, ROOM / 4);
    close(fd);
}

// The file-size limit refuses room beyond it, as the write would fail.
TEST(safeFiles, roomPastTheFileSizeLimitIsRefused) {
    TempDir dir;
    int fd = open(dir.file("limited").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    errno = 0;
    RoomHeld past = holdRoom(fd, 4096, 8192);
    int error = errno;
    RoomHeld within = holdRoom(fd, 0, 8192);
    setrlimit(RLIMIT_FSIZE, &saved);
    close(fd);
    EXPECT_EQ(past, RoomHeld::refused);
    EXPECT_EQ(error, EFBIG);
    EXPECT_NE(within, RoomHeld::refused);
}
