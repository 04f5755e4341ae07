// The replace of a whole file on temporary host folders: the new bytes in
// place under the old host name and permissions, the refusals of create,
// each step failing with what DOS answers and nothing left behind, and each
// step stopped as a crash stops it, after which the name holds the old
// bytes or the new, whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/machine.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kDriveC = 2;
constexpr uint8_t kFailCall = 3;   // what a critical error handler answers to fail the call
// Run bits for owner, group and others, which mark a file as a host program in the refusal cases.
constexpr mode_t kRunnable = 0755;
// One byte more than this must still fit the 16-bit count of a DOS read, see dosBytes.
constexpr std::size_t kFileBytes = 12816;

// The handler is a plain function with no object to keep state in, so it reports through these
// globals. ReplaceDrive resets only the count, so lastDeviceError means something only when the
// count is not 0.
int criticalCalls = 0;
uint16_t lastDeviceError = 0xFFFF;

// Stands in for a program's INT 24h handler: DI brings the device error code, and the answer goes
// back in AL.
void failingCriticalHandler(CpuRegisters& regs) {
    ++criticalCalls;
    lastDeviceError = regs.di;
    regs.setAl(kFailCall);
}

// Same length but different fill, so a file that mixes old and new bytes equals neither.
const std::vector<uint8_t> OLD_BYTES(kFileBytes, 'o');
const std::vector<uint8_t> NEW_BYTES(kFileBytes, 'n');

// Drive C: on a temporary folder holding DATA.DAT with the old bytes.
struct ReplaceDrive {
    // dir comes before m because m's settings take its path; being destroyed in reverse, the
    // machine goes before its folder.
    TempDir dir;
    Machine m{settingsFor(dir)};
    std::array<uint8_t, findBuffer::size> findArea{};

    // Static, since it runs while the members are still being initialised.
    static MachineSettings settingsFor(const TempDir& dir) {
        MachineSettings s;
        s.drives = {{'C', dir.path()}};
        return s;
    }
    ReplaceDrive() {
        setActiveMachine(&m);
        // dosFindFirst and dosFindNext put their results at the DTA, and dosNames reads each name
        // back from there.
        m.dos.dta = findArea.data();
        // Vector 24h is DOS's critical error handler, so each device error raised by a replace is
        // counted and failed.
        m.setVector(0x24, nativeVector(failingCriticalHandler));
        criticalCalls = 0;
        writeHostFile(dir.file("DATA.DAT"), OLD_BYTES);
    }
    // The body runs before the members are destroyed, so the active pointer is cleared while m
    // still exists.
    ~ReplaceDrive() { setActiveMachine(nullptr); }

    DosResult replace(std::string_view name = "DATA.DAT", const std::vector<uint8_t>& bytes = NEW_BYTES) {
        return dosReplaceFile(name, bytes.data(), uint32_t(bytes.size()));
    }
    // The folder as the host sees it, leftovers of a replace included. A directory iterator
    // promises no order, hence the sort.
    std::vector<std::string> hostNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Everything a DOS program finds in the root.
    std::string dosNames() {
        std::string names;
        // Attribute 0 asks for ordinary files only, without hidden or system ones or folders; the
        // carry of the last search ends the loop.
        for (DosResult r = dosFindFirst("*.*", 0); !r.carry; r = dosFindNext()) {
            if (!names.empty()) names += ' ';
            names += reinterpret_cast<const char*>(m.dos.dta + findBuffer::name);
        }
        return names;
    }
    // The file as DOS reads it.
    std::vector<uint8_t> dosBytes(std::string_view name = "DATA.DAT") {
        // One byte of room beyond the expected size: a file that grew reads as 12817 bytes and so
        // fails the comparison instead of being cut to fit.
        std::vector<uint8_t> bytes(kFileBytes + 1);
        DosResult h = dosOpen(name, 0);
        if (h.carry) return {};
        DosResult r = dosRead(h.ax, bytes.data(), uint16_t(bytes.size()));
        dosClose(h.ax);
        // A failed open or read gives an empty vector, which equals none of the contents the tests
        // expect.
        bytes.resize(r.carry ? 0 : r.ax);
        return bytes;
    }
};

// Permission bits without the file type; 0 when the file cannot be examined.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(dos_replace, theNewBytesTakeTheOldNameAndPermissions) {
    ReplaceDrive t;
    // The host name becomes lower case while replace() still asks for DATA.DAT, so the file must
    // be found whatever its case and keep its own spelling.
    std::filesystem::rename(t.dir.file("DATA.DAT"), t.dir.file("data.dat"));
    chmod(t.dir.file("data.dat").c_str(), 0640);
    DosResult r = t.replace();
    ASSERT_FALSE(r.carry) << r.ax;
    // A single entry shows both that no upper-case twin was made and that no working file stayed
    // behind.
    EXPECT_EQ(t.hostNames(), std::vector<std::string>{"data.dat"});
    EXPECT_EQ(readHostFile(t.dir.file("data.dat")), NEW_BYTES);
    EXPECT_EQ(modeOf(t.dir.file("data.dat")), 0640u);
    EXPECT_EQ(t.dosBytes(), NEW_BYTES);
}

TEST(dos_replace, aNewFileGetsAnUpperCaseNameAndNoRunBit) {
    ReplaceDrive t;
    mode_t before = umask(0);   // even with nothing masked, no run bit
    DosResult r = t.replace("fresh.dat", {'x'});
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(before);
    ASSERT_FALSE(r.carry) << r.ax;
    EXPECT_EQ(readHostFile(t.dir.file("FRESH.DAT")), std::vector<uint8_t>{'x'});
    EXPECT_EQ(modeOf(t.dir.file("FRESH.DAT")), 0666u);
    EXPECT_EQ(t.dosNames(), "DATA.DAT FRESH.DAT");
}

TEST(dos_replace, refusedWhereCreateIsRefusedAndTheOldFileStays) {
    struct Case {
        const char* what;
        const char* name;
        // Run on a drive that is already set up, to bring about the condition that must cause the
        // refusal.
        void (*spoil)(ReplaceDrive&);
        uint16_t error;
    } cases[] = {
        {"read-only file", "DATA.DAT", [](ReplaceDrive& t) { chmod(t.dir.file("DATA.DAT").c_str(), 0444); },
         dosError::accessDenied},
        {"host program", "DATA.DAT", [](ReplaceDrive& t) { chmod(t.dir.file("DATA.DAT").c_str(), kRunnable); },
         dosError::accessDenied},
        {"run bit for others only", "DATA.DAT", [](ReplaceDrive& t) { chmod(t.dir.file("DATA.DAT").c_str(), 0641); },
         dosError::accessDenied},
        {"folder", "SUB", [](ReplaceDrive& t) { std::filesystem::create_directory(t.dir.file("SUB")); },
         dosError::accessDenied},
        {"read-only folder", "DATA.DAT", [](ReplaceDrive& t) { chmod(t.dir.path().c_str(), 0555); },
         dosError::accessDenied},
        {"read-only drive", "DATA.DAT", [](ReplaceDrive& t) { t.m.dos.drives[kDriveC].readOnly = true; },
         dosError::accessDenied},
        {"built-in drive", "Z:\\DATA.DAT", [](ReplaceDrive&) {}, dosError::accessDenied},
        {"no such folder", "NODIR\\DATA.DAT", [](ReplaceDrive&) {}, dosError::pathNotFound},
        {"disk too full for both files", "DATA.DAT",
         [](ReplaceDrive& t) { t.m.dos.drives[kDriveC].freeBytesLimit = kFileBytes - 1; }, dosError::diskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceDrive t;
        c.spoil(t);
        // Taken after spoil, so that what it made, such as SUB, belongs to the expected names.
        std::vector<std::string> before = t.hostNames();
        DosResult r = t.replace(c.name);
        // Undoes the read-only folder case before anything is asserted, so that the temporary
        // folder can be emptied; for the other cases it does no harm.
        chmod(t.dir.path().c_str(), 0755);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, c.error);
        EXPECT_EQ(readHostFile(t.dir.file("DATA.DAT")), OLD_BYTES);
        EXPECT_EQ(t.hostNames(), before);
        // A refusal is an ordinary DOS error and must not reach the critical error handler.
        EXPECT_EQ(criticalCalls, 0);
    }
}

TEST(dos_replace, aFullDiskCountsTheNewBytesAndFreesTheOld) {
    ReplaceDrive t;
    // Exactly enough room for a full new file, one byte more than the case refused as disk full
    // above.
    t.m.dos.drives[kDriveC].freeBytesLimit = kFileBytes;
    ASSERT_FALSE(t.replace("DATA.DAT", {'a', 'b'}).carry);
    // The 2 new bytes are taken and the 12816 old ones given back: 12816 - 2 + 12816 = 25630.
    EXPECT_EQ(t.m.dos.drives[kDriveC].freeBytesLimit, int64_t(2 * kFileBytes - 2));
}

TEST(dos_replace, aFailedStepAnswersAsDosDoesAndLeavesNoNewFile) {
    struct Case {
        ReplaceStep step;
        // The errno the step is made to fail with; error is what DOS must answer for it in AX.
        int hostError;
        uint16_t error;
        int criticalCalls;
        bool newInPlace;   // the step failed after the rename: the new bytes are there
    } cases[] = {
        {ReplaceStep::create, EACCES, dosError::accessDenied, 0, false},
        {ReplaceStep::create, ENOSPC, dosError::accessDenied, 0, false},   // no room for the entry
        {ReplaceStep::create, EROFS, dosError::failOnCritical, 1, false},
        {ReplaceStep::write, ENOSPC, dosError::diskFull, 0, false},
        {ReplaceStep::write, EDQUOT, dosError::diskFull, 0, false},
        {ReplaceStep::write, EIO, dosError::failOnCritical, 1, false},
        {ReplaceStep::syncFile, EIO, dosError::failOnCritical, 1, false},
        {ReplaceStep::close, ENOSPC, dosError::diskFull, 0, false},
        {ReplaceStep::close, EIO, dosError::failOnCritical, 1, false},
        {ReplaceStep::rename, EACCES, dosError::accessDenied, 0, false},
        {ReplaceStep::rename, EIO, dosError::failOnCritical, 1, false},
        {ReplaceStep::syncFolder, EIO, dosError::failOnCritical, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << int(c.step) << " errno " << c.hostError);
        ReplaceDrive t;
        // The step to fail and the errno to fail it with are set on the machine; the next replace
        // uses them up.
        t.m.dos.failReplaceAt = uint8_t(c.step);
        t.m.dos.failReplaceWith = c.hostError;
        DosResult r = t.replace();
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, c.error);
        EXPECT_EQ(criticalCalls, c.criticalCalls);
        if (c.criticalCalls) {
            // The device error in DI is 00h, write-protected, for a read-only file system and 0Ah,
            // write fault, for the other errors that reach the handler.
            EXPECT_EQ(lastDeviceError, c.hostError == EROFS ? 0x00 : 0x0A);
        }
        // Only syncFolder comes after the rename, so there the call reports failure although the
        // new bytes already hold the name.
        EXPECT_EQ(readHostFile(t.dir.file("DATA.DAT")), c.newInPlace ? NEW_BYTES : OLD_BYTES);
        EXPECT_EQ(t.hostNames(), std::vector<std::string>{"DATA.DAT"});
        EXPECT_EQ(t.m.dos.failReplaceAt, 0);
        // The seam fails one replace only.
        EXPECT_FALSE(t.replace().carry);
        EXPECT_EQ(readHostFile(t.dir.file("DATA.DAT")), NEW_BYTES);
    }
}

TEST(dos_replace, aCrashAtAnyStepLeavesTheOldBytesOrTheNewWhole) {
    const ReplaceStep STEPS[] = {ReplaceStep::create, ReplaceStep::write,  ReplaceStep::syncFile,
                                 ReplaceStep::close,  ReplaceStep::rename, ReplaceStep::syncFolder};
    for (ReplaceStep step : STEPS) {
        SCOPED_TRACE(int(step));
        ReplaceDrive t;
        t.m.dos.failReplaceAt = uint8_t(step);
        // With 0 in place of an errno the replace stops at the step as a crash would, without the
        // tidying up that a failed step does.
        t.m.dos.failReplaceWith = 0;
        EXPECT_TRUE(t.replace().carry);
        bool renamed = step == ReplaceStep::syncFolder;
        EXPECT_EQ(readHostFile(t.dir.file("DATA.DAT")), renamed ? NEW_BYTES : OLD_BYTES);
        // Read through DOS as well as from the host, so that the name must also open and give
        // whole contents to a program.
        EXPECT_EQ(t.dosBytes(), renamed ? NEW_BYTES : OLD_BYTES);
        // What the crash left beside it is no file to DOS, and takes no
        // name the next replace needs.
        EXPECT_EQ(t.dosNames(), "DATA.DAT");
        // A third fill, so that success cannot be confused with the old bytes or those of the
        // stopped replace.
        std::vector<uint8_t> again(kFileBytes, 'a');
        ASSERT_FALSE(t.replace("DATA.DAT", again).carry);
        EXPECT_EQ(t.dosBytes(), again);
    }
}
