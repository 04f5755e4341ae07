// A drive on a read-only mount, as a write-protected disk: files open for
// reading and writing as for reading, and the disk fails only when it is
// written, with the critical error of a write-protected disk; the menu
// shows its pages from such a drive. The mount is a small tmpfs the test
// makes itself, which needs root; without it the tests are skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data/icon_image.h"
#include "data/menu_data.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "shell/menu.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kFailCall = 3;
constexpr uint16_t kWriteProtected = 0x00;   // the device error of a write-protected disk

int criticalCalls = 0;
uint16_t lastDeviceError = 0xFFFF;
bool lastWasWrite = false;

void failingCriticalHandler(CpuRegisters& regs) {
    ++criticalCalls;
    lastDeviceError = regs.di;
    lastWasWrite = (regs.ah() & 0x01) != 0;
    regs.setAl(kFailCall);
}

struct RegisterMenu {
    RegisterMenu() { registerMenuProgram(); }
} registerMenu;

// A tmpfs mounted on a folder of its own, filled while writable and then
// made read-only; unmounted when the object goes. ready() is false, with
// the reason, where the host does not let the test mount.
class ReadOnlyMount {
public:
    ReadOnlyMount() : folder_(base_.file("medium")) {
        mkdir(folder_.c_str(), 0755);
        if (geteuid() != 0) {
            why_ = "mounting needs root";
            return;
        }
        if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            why_ = std::string("the host refused the mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~ReadOnlyMount() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool ready() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    bool makeReadOnly() {
        if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
        why_ = std::string("the host refused to remount read-only: ") + std::strerror(errno);
        return false;
    }

private:
    TempDir base_;
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

const std::string TEXT = "written before the disk was protected";
constexpr uint8_t ICON_COLOUR = 42;

MenuData menuWithOneIcon() {
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 1, 1).Icon, "PICTURE");
    return d;
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The files go on while the medium is writable; true once it is read-only.
bool protectWithFiles(ReadOnlyMount& medium) {
    if (!medium.ready()) return false;
    writeHostFile(medium.file("FILE.TXT"), TEXT);
    menu_test::writeMenuFile(medium.file("ZBMENU.DAT"), menuWithOneIcon());
    writeHostFile(medium.file("PICTURE.ICN"), std::vector<uint8_t>(kIconBytes, ICON_COLOUR));
    return medium.makeReadOnly();
}

}  // namespace

TEST(read_only_medium, opensForReadingAndFailsOnlyWhenWritten) {
    ReadOnlyMount medium;
    if (!protectWithFiles(medium)) GTEST_SKIP() << medium.why();
    MachineSettings s;
    s.drives = {{'C', medium.path()}};
    Machine m(s);
    setActiveMachine(&m);
    m.setVector(0x24, nativeVector(failingCriticalHandler));
    criticalCalls = 0;

    DosResult h = dosOpen("FILE.TXT", 2);
    ASSERT_FALSE(h.carry) << h.ax;
    EXPECT_EQ(criticalCalls, 0);
    char buffer[64] = {};
    DosResult r = dosRead(h.ax, buffer, sizeof buffer);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(std::string(buffer, r.ax), TEXT);
    EXPECT_FALSE(dosSeek(h.ax, 0, 0).carry);

    // A write, or a cut, is where the protected disk fails.
    for (uint16_t count : {uint16_t(3), uint16_t(0)}) {
        criticalCalls = 0;
        DosResult w = dosWrite(h.ax, "abc", count);
        EXPECT_TRUE(w.carry) << count;
        EXPECT_EQ(w.ax, dosError::failOnCritical) << count;
        EXPECT_EQ(criticalCalls, 1) << count;
        EXPECT_EQ(lastDeviceError, kWriteProtected) << count;
        EXPECT_TRUE(lastWasWrite) << count;
    }
    EXPECT_FALSE(dosClose(h.ax).carry);
    EXPECT_EQ(asText(readHostFile(medium.file("FILE.TXT"))), TEXT);

    // What only writes fails as it always has.
    criticalCalls = 0;
    EXPECT_EQ(dosCreate("NEW.TXT", 0).ax, dosError::failOnCritical);
    EXPECT_EQ(dosOpen("FILE.TXT", 1).ax, dosError::failOnCritical);
    EXPECT_EQ(dosDelete("FILE.TXT").ax, dosError::failOnCritical);
    EXPECT_EQ(dosReplaceFile("FILE.TXT", "x", 1).ax, dosError::failOnCritical);
    EXPECT_EQ(criticalCalls, 4);
    EXPECT_EQ(asText(readHostFile(medium.file("FILE.TXT"))), TEXT);
    setActiveMachine(nullptr);
}

TEST(read_only_medium, theMenuShowsItsPagesFromIt) {
    ReadOnlyMount medium;
    if (!protectWithFiles(medium)) GTEST_SKIP() << medium.why();
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.drives = {{'C', medium.path()}};
    Session session(s);
    session.start("ZBMENU.EXE");
    ASSERT_TRUE(session.runUntilIdle());
    ASSERT_FALSE(session.ended()) << session.consoleOutput();
    Machine& m = session.machine();
    EXPECT_EQ(m.video.mode, 0x13);
    // Cell 1 shows the icon read from the protected disk.
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x)
            ASSERT_EQ(m.read8(linearAddress(kVgaSegment, uint16_t(y * 320 + x))), ICON_COLOUR) << x << "," << y;
    EXPECT_EQ(session.bellCount(), 0u);
}
