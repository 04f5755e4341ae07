// The file half of the DOS kernel on temporary host folders mapped as
// drives: names, confinement, read-only files, handles, disk failures,
// find, directories and the built-in drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kProgramPsp = 0x1234;
constexpr uint8_t kDriveC = 2;
constexpr uint8_t kDriveD = 3;
constexpr uint8_t kDriveZ = 25;
constexpr uint8_t kFailCall = 3;   // what a critical error handler answers to fail the call

std::string makeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
}

MachineSettings settingsFor(const std::string& cRoot, const std::string& dRoot) {
    MachineSettings s;
    s.drives = {{'C', cRoot}, {'d', dRoot}};
    return s;
}

// A machine whose C: and D: are folders inside one temporary folder, so a
// test can also put things just outside a drive. Active while it lives.
struct DosDrives {
    TempDir base;
    std::string c = makeFolder(base.file("c"));
    std::string d = makeFolder(base.file("d"));
    ActiveMachine active{settingsFor(c, d)};
    Machine& m = active.m;
    std::array<uint8_t, findBuffer::size> findArea{};

    DosDrives() {
        m.dos.dta = findArea.data();
        m.dos.currentPsp = kProgramPsp;
    }
    std::string onC(const std::string& name) const { return c + "/" + name; }
};

std::vector<std::string> hostNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool hostExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string readAll(uint16_t handle) {
    std::string out;
    char chunk[64];
    for (;;) {
        DosResult r = dosRead(handle, chunk, sizeof chunk);
        if (r.carry || r.ax == 0) return out;
        out.append(chunk, r.ax);
    }
}

std::string contentsOf(std::string_view dosName) {
    DosResult open = dosOpen(dosName, 0);
    if (open.carry) return "<error " + std::to_string(open.ax) + ">";
    std::string text = readAll(open.ax);
    dosClose(open.ax);
    return text;
}

DosResult writeText(uint16_t handle, std::string_view text) {
    return dosWrite(handle, text.data(), uint16_t(text.size()));
}

std::string foundName(const uint8_t* buffer) { return reinterpret_cast<const char*>(buffer + findBuffer::name); }

uint16_t word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The names a whole search finds, space-separated, or the error of
// find-first when it finds nothing.
struct FindOutcome {
    std::string names;
    uint16_t firstError = 0;
};

FindOutcome findAll(std::string_view pattern, uint8_t attributes) {
    FindOutcome out;
    DosResult r = dosFindFirst(pattern, attributes);
    if (r.carry) {
        out.firstError = r.ax;
        return out;
    }
    for (; !r.carry; r = dosFindNext()) {
        if (!out.names.empty()) out.names += ' ';
        out.names += foundName(machine().dos.dta);
    }
    EXPECT_EQ(r.ax, dosError::noMoreFiles);
    return out;
}


// The folder the find tests search: files, folders, and host entries that
// are no 8.3 names.
void makeFindFixture(const DosDrives& t) {
    writeHostFile(t.onC("ALPHA.TXT"), "abc");
    writeHostFile(t.onC("beta.txt"), "");
    writeHostFile(t.onC("GAMMA"), "");
    writeHostFile(t.onC("Delta.Doc"), "");
    writeHostFile(t.onC("readme"), "");
    makeFolder(t.onC("SUB"));
    writeHostFile(t.onC("SUB/inner.txt"), "");
    makeFolder(t.onC("archive.old"));
    writeHostFile(t.onC("toolongname.txt"), "");
    writeHostFile(t.onC("two.dots.txt"), "");
    writeHostFile(t.onC("bad name.txt"), "");
    writeHostFile(t.onC(".hidden"), "");
    writeHostFile(t.onC("\xE6\x97\xA5.TXT"), "");   // a character CP437 lacks
}

int criticalCalls = 0;

void failingCriticalHandler(CpuRegisters& regs) {
    ++criticalCalls;
    regs.setAl(kFailCall);
}

int programEntry(std::string_view) { return 0; }

}  // namespace

// ---------------------------------------------------------------- names

TEST(dos_files, namesMatchHostEntriesWhateverTheirCase) {
    DosDrives t;
    writeHostFile(t.onC("readme.txt"), "lower");
    makeFolder(t.onC("Games"));
    writeHostFile(t.onC("Games/Doom.Exe"), "doom");
    for (const char* name : {"README.TXT", "ReadMe.Txt", "c:\\readme.TXT", "\\README.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contentsOf(name), "lower");
    }
    EXPECT_EQ(contentsOf("GAMES\\DOOM.EXE"), "doom");
    EXPECT_EQ(contentsOf("games\\doom.exe"), "doom");
}

TEST(dos_files, ofNamesDifferingOnlyInCaseTheFirstInByteOrderWins) {
    DosDrives t;
    writeHostFile(t.onC("data.txt"), "lower");
    writeHostFile(t.onC("Data.txt"), "mixed");
    EXPECT_EQ(contentsOf("DATA.TXT"), "mixed");
    EXPECT_EQ(findAll("*.*", 0).names, "DATA.TXT");
}

TEST(dos_files, createdFilesGetUpperCaseNames) {
    DosDrives t;
    makeFolder(t.onC("Work"));
    for (const char* name : {"new.dat", "work\\Report.txt", "MiXeD"}) {
        DosResult r = dosCreate(name, 0);
        ASSERT_FALSE(r.carry) << name;
        dosClose(r.ax);
    }
    EXPECT_EQ(hostNames(t.c), (std::vector<std::string>{"MIXED", "NEW.DAT", "Work"}));
    EXPECT_EQ(hostNames(t.onC("Work")), std::vector<std::string>{"REPORT.TXT"});
}

TEST(dos_files, longNamesAreCutTo8Dot3) {
    DosDrives t;
    writeHostFile(t.onC("LONGFILE.ICN"), "icon");
    EXPECT_EQ(contentsOf("LONGFILENAME.ICN"), "icon");
    EXPECT_EQ(contentsOf("longfiles.icns"), "icon");
    DosResult r = dosCreate("VERYLONGNAME.TEXT", 0);
    ASSERT_FALSE(r.carry);
    dosClose(r.ax);
    EXPECT_TRUE(hostExists(t.onC("VERYLONG.TEX")));
    makeFolder(t.onC("SUBDIREC"));
    EXPECT_FALSE(dosChangeDir("SUBDIRECTORY").carry);
    char cwd[64];
    dosGetCurrentDir(0, cwd);
    EXPECT_STREQ(cwd, "SUBDIREC");
}

// A long host name is reached by its alias (dos_aliases_tests.cpp), never
// by a program's long name, which DOS cuts to 8.3 as it cuts every name.
TEST(dos_files, longHostNamesAnswerToTheirAliasNotToTheirOwnName) {
    DosDrives t;
    makeFindFixture(t);
    EXPECT_EQ(dosOpen("TOOLONGNAME.TXT", 0).ax, dosError::fileNotFound);
    EXPECT_EQ(dosOpen("TWO.DOTS.TXT", 0).ax, dosError::fileNotFound);
    for (const char* alias : {"TOOLON~1.TXT", "twodot~1.txt", "BADNAM~1.TXT", "HIDDEN~1", "_~1.TXT"}) {
        DosResult h = dosOpen(alias, 0);
        EXPECT_FALSE(h.carry) << alias;
        if (!h.carry) dosClose(h.ax);
    }
}

TEST(dos_files, cp437NamesAreUtf8OnTheHost) {
    DosDrives t;
    DosResult r = dosCreate("CAF\x82.TXT", 0);   // 82h: e acute
    ASSERT_FALSE(r.carry);
    dosClose(r.ax);
    EXPECT_TRUE(hostExists(t.onC("CAF\xC3\xA9.TXT")));
    writeHostFile(t.onC("\xC3\xA9T\xC3\xA9"), "summer");
    EXPECT_EQ(contentsOf("\x82T\x82"), "summer");
    EXPECT_EQ(findAll("*.*", 0).names, "CAF\x82.TXT \x82T\x82");
}

TEST(dos_files, resolvedPathsAreCanonical) {
    DosDrives t;
    makeFolder(t.onC("games"));
    ResolvedPath p = resolveDosPath("c:games\\.\\..\\Games\\doom.exe", PathUse::newFile);
    EXPECT_EQ(p.error, 0);
    EXPECT_EQ(p.drive, kDriveC);
    EXPECT_EQ(p.dosPath, "C:\\GAMES\\DOOM.EXE");
    EXPECT_EQ(p.dosName, "DOOM.EXE");
    EXPECT_EQ(p.hostPath, t.onC("games/DOOM.EXE"));
    EXPECT_FALSE(p.exists);
    ResolvedPath root = resolveDosPath("D:\\", PathUse::directory);
    EXPECT_EQ(root.dosPath, "D:\\");
    EXPECT_TRUE(root.isDirectory);
}

// ---------------------------------------------------------------- confinement

TEST(dos_files, badNamesAreRefusedAndNothingReachesTheHost) {
    struct Case {
        const char* name;
        uint16_t openError;     // also what delete gives
        uint16_t createError;
    };
    const Case CASES[] = {
        {"A/B.TXT", dosError::fileNotFound, dosError::pathNotFound},   // the host's separator
        {"A\x01.TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"\x1F", dosError::fileNotFound, dosError::pathNotFound},
        {"\x7F.TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"A B.TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"A*.TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"A?.TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"A+B", dosError::fileNotFound, dosError::pathNotFound},
        {"A,B", dosError::fileNotFound, dosError::pathNotFound},
        {"A;B", dosError::fileNotFound, dosError::pathNotFound},
        {"A=B", dosError::fileNotFound, dosError::pathNotFound},
        {"A<B>", dosError::fileNotFound, dosError::pathNotFound},
        {"A[B]", dosError::fileNotFound, dosError::pathNotFound},
        {"A|B", dosError::fileNotFound, dosError::pathNotFound},
        {"A\"B", dosError::fileNotFound, dosError::pathNotFound},
        {"AB:C", dosError::fileNotFound, dosError::pathNotFound},
        {"A:B", dosError::pathNotFound, dosError::pathNotFound},   // B on drive A:, which has no folder
        {"A.B.C", dosError::fileNotFound, dosError::pathNotFound},
        {".TXT", dosError::fileNotFound, dosError::pathNotFound},
        {"BAD/DIR\\FILE.TXT", dosError::pathNotFound, dosError::pathNotFound},
        {"BAD DIR\\FILE.TXT", dosError::pathNotFound, dosError::pathNotFound},
        {"NODIR\\FILE.TXT", dosError::pathNotFound, dosError::pathNotFound},
        {"Q:\\FILE.TXT", dosError::pathNotFound, dosError::pathNotFound},   // no such drive
    };
    DosDrives t;
    // A host folder "A" would take "A/B.TXT" if the slash got through.
    makeFolder(t.onC("A"));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        DosResult open = dosOpen(c.name, 0);
        EXPECT_TRUE(open.carry);
        EXPECT_EQ(open.ax, c.openError);
        DosResult remove = dosDelete(c.name);
        EXPECT_TRUE(remove.carry);
        EXPECT_EQ(remove.ax, c.openError);
        for (DosResult create : {dosCreate(c.name, 0), dosCreateNew(c.name, 0)}) {
            EXPECT_TRUE(create.carry);
            EXPECT_EQ(create.ax, c.createError);
        }
        EXPECT_EQ(hostNames(t.c), std::vector<std::string>{"A"});
        EXPECT_TRUE(hostNames(t.onC("A")).empty());
        EXPECT_EQ(hostNames(t.base.path()), (std::vector<std::string>{"c", "d"}));
    }
}

TEST(dos_files, dotDotStopsAtTheRoot) {
    DosDrives t;
    DosResult r = dosCreate("..\\..\\OUT.TXT", 0);
    ASSERT_FALSE(r.carry);
    writeText(r.ax, "in");
    dosClose(r.ax);
    EXPECT_EQ(asText(readHostFile(t.onC("OUT.TXT"))), "in");
    EXPECT_FALSE(hostExists(t.base.file("OUT.TXT")));
    EXPECT_EQ(contentsOf("\\..\\OUT.TXT"), "in");
    EXPECT_FALSE(dosChangeDir("..\\..").carry);
    char cwd[64] = "x";
    dosGetCurrentDir(0, cwd);
    EXPECT_STREQ(cwd, "");
}

TEST(dos_files, linksLeadingOutOfTheDriveCountAsMissing) {
    DosDrives t;
    writeHostFile(t.base.file("secret.txt"), "secret");
    makeFolder(t.base.file("outside"));
    writeHostFile(t.base.file("outside/inner.txt"), "inner");
    writeHostFile(t.onC("REAL.TXT"), "real");
    ASSERT_EQ(symlink(t.base.file("secret.txt").c_str(), t.onC("LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("../outside", t.onC("OUT").c_str()), 0);
    ASSERT_EQ(symlink(t.base.file("nothing.txt").c_str(), t.onC("DANGLE.TXT").c_str()), 0);
    ASSERT_EQ(symlink("REAL.TXT", t.onC("INLINK.TXT").c_str()), 0);

    EXPECT_EQ(dosOpen("LINK.TXT", 0).ax, dosError::fileNotFound);
    EXPECT_EQ(dosOpen("OUT\\INNER.TXT", 0).ax, dosError::pathNotFound);
    EXPECT_EQ(dosChangeDir("OUT").ax, dosError::pathNotFound);
    EXPECT_EQ(dosDelete("LINK.TXT").ax, dosError::fileNotFound);
    // Creating over the link would write through it.
    EXPECT_EQ(dosCreate("LINK.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreate("DANGLE.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(asText(readHostFile(t.base.file("secret.txt"))), "secret");
    EXPECT_FALSE(hostExists(t.base.file("nothing.txt")));
    EXPECT_TRUE(hostExists(t.onC("LINK.TXT")));
    EXPECT_EQ(findAll("OUT\\*.*", 0).firstError, dosError::pathNotFound);

    // A link that stays inside the drive is an ordinary entry.
    EXPECT_EQ(contentsOf("INLINK.TXT"), "real");
    EXPECT_EQ(findAll("*.*", dosAttr::directory).names, "INLINK.TXT REAL.TXT");
}

// ---------------------------------------------------------------- read-only

TEST(dos_files, readOnlyFileOpensForReadingOnly) {
    DosDrives t;
    writeHostFile(t.onC("RO.TXT"), "keep");
    ASSERT_EQ(chmod(t.onC("RO.TXT").c_str(), 0444), 0);
    // The mode bits decide even when the session runs as root.
    EXPECT_EQ(contentsOf("RO.TXT"), "keep");
    EXPECT_EQ(dosOpen("RO.TXT", 1).ax, dosError::accessDenied);
    EXPECT_EQ(dosOpen("RO.TXT", 2).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreate("RO.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreateNew("RO.TXT", 0).ax, dosError::fileExists);
    EXPECT_EQ(dosDelete("RO.TXT").ax, dosError::accessDenied);
    EXPECT_EQ(asText(readHostFile(t.onC("RO.TXT"))), "keep");
    ASSERT_FALSE(dosFindFirst("RO.TXT", 0).carry);
    EXPECT_EQ(t.findArea[findBuffer::attribute], dosAttr::readOnly);
}

TEST(dos_files, readOnlyFolderRefusesCreateAndDelete) {
    DosDrives t;
    makeFolder(t.onC("LOCKED"));
    writeHostFile(t.onC("LOCKED/OLD.TXT"), "old");
    ASSERT_EQ(chmod(t.onC("LOCKED").c_str(), 0555), 0);
    EXPECT_EQ(dosCreate("LOCKED\\NEW.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreateNew("LOCKED\\NEW.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreate("LOCKED\\OLD.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosDelete("LOCKED\\OLD.TXT").ax, dosError::accessDenied);
    EXPECT_EQ(hostNames(t.onC("LOCKED")), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(asText(readHostFile(t.onC("LOCKED/OLD.TXT"))), "old");
    // The file itself is still writable.
    DosResult r = dosOpen("LOCKED\\OLD.TXT", 2);
    EXPECT_FALSE(r.carry);
    dosClose(r.ax);
}

TEST(dos_files, foldersCannotBeOpenedCreatedOrDeleted) {
    DosDrives t;
    makeFolder(t.onC("SUB"));
    EXPECT_EQ(dosOpen("SUB", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosOpen("\\", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreate("SUB", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosDelete("SUB").ax, dosError::accessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(t.onC("SUB")));
}

TEST(dos_files, fileCreatedReadOnlyStaysWritableThroughItsHandle) {
    DosDrives t;
    DosResult r = dosCreate("R.TXT", dosAttr::readOnly);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(writeText(r.ax, "data").ax, 4);
    dosClose(r.ax);
    EXPECT_EQ(asText(readHostFile(t.onC("R.TXT"))), "data");
    EXPECT_EQ(dosOpen("R.TXT", 1).ax, dosError::accessDenied);
}

// ---------------------------------------------------------------- create, open, handles

TEST(dos_files, createNewRefusesAnExistingFile) {
    DosDrives t;
    writeHostFile(t.onC("HERE.TXT"), "here");
    DosResult again = dosCreateNew("here.txt", 0);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ax, dosError::fileExists);
    EXPECT_EQ(asText(readHostFile(t.onC("HERE.TXT"))), "here");
    DosResult fresh = dosCreateNew("FRESH.TXT", 0);
    EXPECT_FALSE(fresh.carry);
    dosClose(fresh.ax);
    EXPECT_TRUE(hostExists(t.onC("FRESH.TXT")));
}

TEST(dos_files, createEmptiesAnExistingFileUnderItsOwnName) {
    DosDrives t;
    writeHostFile(t.onC("old.txt"), "something");
    DosResult r = dosCreate("OLD.TXT", 0);
    ASSERT_FALSE(r.carry);
    writeText(r.ax, "new");
    dosClose(r.ax);
    EXPECT_EQ(hostNames(t.c), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(asText(readHostFile(t.onC("old.txt"))), "new");
}

TEST(dos_files, fileHandlesRunOutAfterFifteen) {
    DosDrives t;
    writeHostFile(t.onC("F.TXT"), "f");
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        DosResult r = dosOpen("F.TXT", 0);
        ASSERT_FALSE(r.carry);
        EXPECT_EQ(r.ax, h);
        EXPECT_EQ(t.m.dos.files[h].ownerPsp, kProgramPsp);
    }
    EXPECT_EQ(dosOpen("F.TXT", 0).ax, dosError::tooManyOpenFiles);
    EXPECT_EQ(dosCreate("G.TXT", 0).ax, dosError::tooManyOpenFiles);
    EXPECT_FALSE(hostExists(t.onC("G.TXT")));
    ASSERT_FALSE(dosClose(7).carry);
    EXPECT_EQ(dosOpen("F.TXT", 0).ax, 7);
}

TEST(dos_files, handleMisuseIsRefused) {
    DosDrives t;
    writeHostFile(t.onC("F.TXT"), "f");
    uint16_t reading = dosOpen("F.TXT", 0).ax;
    uint16_t writing = dosOpen("F.TXT", 1).ax;
    uint16_t closed = dosOpen("F.TXT", 0).ax;
    ASSERT_FALSE(dosClose(closed).carry);
    char byte = 'x';
    for (uint16_t bad : {closed, uint16_t(kMaxHandles), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(dosClose(bad).ax, dosError::invalidHandle);
        EXPECT_EQ(dosRead(bad, &byte, 1).ax, dosError::invalidHandle);
        EXPECT_EQ(dosWrite(bad, &byte, 1).ax, dosError::invalidHandle);
        EXPECT_EQ(dosSeek(bad, 0, 0).ax, dosError::invalidHandle);
        EXPECT_TRUE(dosSeek(bad, 0, 0).carry);
    }
    DosResult readWriteOnly = dosRead(writing, &byte, 1);
    EXPECT_TRUE(readWriteOnly.carry);
    EXPECT_EQ(readWriteOnly.ax, dosError::accessDenied);
    DosResult writeReadOnly = dosWrite(reading, &byte, 1);
    EXPECT_TRUE(writeReadOnly.carry);
    EXPECT_EQ(writeReadOnly.ax, dosError::accessDenied);
    EXPECT_EQ(dosOpen("F.TXT", 3).ax, dosError::invalidAccess);
    EXPECT_EQ(asText(readHostFile(t.onC("F.TXT"))), "f");
}

// Standard input reads the line typed, with its CR LF, over as many reads as it takes.
TEST(dos_files, standardDevicesNeedNoOpening) {
    DosDrives t;
    EXPECT_EQ(writeText(1, "out").ax, 3);
    EXPECT_EQ(writeText(2, "err").ax, 3);
    EXPECT_EQ(t.m.console.output, "outerr");
    for (uint16_t key : {0x1E61, 0x3062, 0x1C0D}) keyboardPush(key);   // a, b, Enter
    char bytes[8] = {};
    DosResult in = dosRead(0, bytes, 3);
    EXPECT_FALSE(in.carry);
    EXPECT_EQ(std::string(bytes, in.ax), "ab\r");
    in = dosRead(0, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, in.ax), "\n");
    EXPECT_EQ(t.m.console.output, "outerrab\r\n");
    // Closed, a standard handle is its device again, so what runs next still has its console.
    for (uint16_t h = 0; h < kFirstFileHandle; ++h) EXPECT_FALSE(dosClose(h).carry) << h;
    EXPECT_EQ(writeText(1, "!").ax, 1);
    EXPECT_EQ(t.m.console.output, "outerrab\r\n!");
}

TEST(dos_files, closingAProgramsFilesSparesTheOthers) {
    DosDrives t;
    writeHostFile(t.onC("F.TXT"), "f");
    uint16_t mine = dosOpen("F.TXT", 0).ax;
    t.m.dos.currentPsp = kProgramPsp + 1;
    uint16_t theirs = dosOpen("F.TXT", 0).ax;
    closeFilesOwnedBy(t.m, kProgramPsp);
    EXPECT_EQ(dosClose(mine).ax, dosError::invalidHandle);
    EXPECT_FALSE(dosClose(theirs).carry);
}

TEST(dos_files, readsWritesAndSeeks) {
    DosDrives t;
    uint16_t h = dosCreate("RW.BIN", 0).ax;
    ASSERT_EQ(writeText(h, "hello world").ax, 11);
    DosResult end = dosSeek(h, 2, 0);
    EXPECT_FALSE(end.carry);
    EXPECT_EQ(end.ax, 11);
    EXPECT_EQ(end.dx, 0);
    EXPECT_EQ(dosSeek(h, 0, 0).ax, 0);
    char five[5];
    ASSERT_EQ(dosRead(h, five, 5).ax, 5);
    EXPECT_EQ(std::string(five, 5), "hello");
    EXPECT_EQ(dosSeek(h, 1, 1).ax, 6);
    EXPECT_EQ(readAll(h), "world");
    EXPECT_EQ(dosSeek(h, 2, -5).ax, 6);

    // A position past 64 KiB comes back in dx:ax.
    DosResult far = dosSeek(h, 0, 0x12345);
    EXPECT_EQ(far.dx, 0x0001);
    EXPECT_EQ(far.ax, 0x2345);

    // Moving before the start or from an unknown origin fails and moves nothing.
    ASSERT_EQ(dosSeek(h, 0, 6).ax, 6);
    DosResult before = dosSeek(h, 1, -7);
    EXPECT_TRUE(before.carry);
    EXPECT_EQ(before.ax, dosError::invalidFunction);
    DosResult origin = dosSeek(h, 3, 0);
    EXPECT_TRUE(origin.carry);
    EXPECT_EQ(origin.ax, dosError::invalidFunction);
    EXPECT_EQ(readAll(h), "world");
    dosClose(h);
}

TEST(dos_files, writingNoBytesCutsOrExtendsTheFile) {
    DosDrives t;
    uint16_t h = dosCreate("CUT.BIN", 0).ax;
    writeText(h, "0123456789");
    dosSeek(h, 0, 4);
    DosResult cut = dosWrite(h, nullptr, 0);
    EXPECT_FALSE(cut.carry);
    EXPECT_EQ(cut.ax, 0);
    EXPECT_EQ(asText(readHostFile(t.onC("CUT.BIN"))), "0123");
    dosSeek(h, 0, 6);
    dosWrite(h, nullptr, 0);
    EXPECT_EQ(readHostFile(t.onC("CUT.BIN")), (std::vector<uint8_t>{'0', '1', '2', '3', 0, 0}));
    dosClose(h);
}

TEST(dos_files, aFullDiskGivesAShortWriteWithCarryClear) {
    DosDrives t;
    uint16_t h = dosCreate("FULL.BIN", 0).ax;
    t.m.dos.drives[kDriveC].freeBytesLimit = 10;
    DosResult first = writeText(h, "0123456789abcdef");
    EXPECT_FALSE(first.carry);
    EXPECT_EQ(first.ax, 10);
    EXPECT_EQ(t.m.dos.drives[kDriveC].freeBytesLimit, 0);
    DosResult second = writeText(h, "more");
    EXPECT_FALSE(second.carry);
    EXPECT_EQ(second.ax, 0);
    dosClose(h);
    EXPECT_EQ(asText(readHostFile(t.onC("FULL.BIN"))), "0123456789");
}

TEST(dos_files, deleteRemovesTheHostEntry) {
    DosDrives t;
    writeHostFile(t.onC("gone.txt"), "x");
    EXPECT_FALSE(dosDelete("GONE.TXT").carry);
    EXPECT_FALSE(hostExists(t.onC("gone.txt")));
    EXPECT_EQ(dosDelete("GONE.TXT").ax, dosError::fileNotFound);
    EXPECT_EQ(dosDelete("NODIR\\GONE.TXT").ax, dosError::pathNotFound);
    EXPECT_EQ(dosDelete("*.TXT").ax, dosError::fileNotFound);   // delete takes no wildcards
}

// ---------------------------------------------------------------- disk failures

TEST(dos_files, diskFailuresRaiseTheCriticalError) {
    enum class Operation { create, openForWriting, write, truncate, read, close, remove };
    struct Case {
        const char* what;
        Operation operation;
        int hostError;
    };
    const Case CASES[] = {
        {"create on a read-only file system", Operation::create, EROFS},
        {"create on a failing disk", Operation::create, EIO},
        {"open for writing on a read-only file system", Operation::openForWriting, EROFS},
        {"write", Operation::write, EIO},
        {"write on a read-only file system", Operation::write, EROFS},
        {"cut", Operation::truncate, EIO},
        {"read", Operation::read, EIO},
        {"close", Operation::close, EIO},
        {"delete", Operation::remove, EROFS},
        {"unexpected host error", Operation::create, EOVERFLOW},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DosDrives t;
        t.m.setVector(0x24, nativeVector(failingCriticalHandler));
        writeHostFile(t.onC("DISK.TXT"), "disk");
        uint16_t h = 0;
        if (c.operation == Operation::write || c.operation == Operation::truncate ||
            c.operation == Operation::close)
            h = dosOpen("DISK.TXT", 2).ax;
        if (c.operation == Operation::read) h = dosOpen("DISK.TXT", 0).ax;
        criticalCalls = 0;
        t.m.dos.failNextHostCallWith = c.hostError;
        char buffer[4] = {};
        DosResult r;
        switch (c.operation) {
        case Operation::create: r = dosCreate("NEW.TXT", 0); break;
        case Operation::openForWriting: r = dosOpen("DISK.TXT", 1); break;
        case Operation::write: r = dosWrite(h, "abc", 3); break;
        case Operation::truncate: r = dosWrite(h, nullptr, 0); break;
        case Operation::read: r = dosRead(h, buffer, 4); break;
        case Operation::close: r = dosClose(h); break;
        case Operation::remove: r = dosDelete("DISK.TXT"); break;
        }
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dosError::failOnCritical);
        EXPECT_EQ(criticalCalls, 1);
        EXPECT_EQ(t.m.dos.failNextHostCallWith, 0);
        // No handle is held by a failed open, and a failed close still frees it.
        if (c.operation == Operation::close) {
            EXPECT_EQ(dosClose(h).ax, dosError::invalidHandle);
        }
        if (c.operation == Operation::create || c.operation == Operation::openForWriting) {
            EXPECT_EQ(dosOpen("DISK.TXT", 0).ax, kFirstFileHandle);
        }
    }
}

TEST(dos_files, hostFailuresThatDosKnowsNeedNoCriticalError) {
    DosDrives t;
    t.m.setVector(0x24, nativeVector(failingCriticalHandler));
    writeHostFile(t.onC("DISK.TXT"), "disk");
    criticalCalls = 0;
    uint16_t h = dosOpen("DISK.TXT", 2).ax;
    t.m.dos.failNextHostCallWith = ENOSPC;
    DosResult full = dosWrite(h, "abc", 3);
    EXPECT_FALSE(full.carry);
    EXPECT_EQ(full.ax, 0);
    t.m.dos.failNextHostCallWith = EACCES;
    EXPECT_EQ(dosOpen("DISK.TXT", 0).ax, dosError::accessDenied);
    t.m.dos.failNextHostCallWith = EMFILE;
    EXPECT_EQ(dosOpen("DISK.TXT", 0).ax, dosError::tooManyOpenFiles);
    EXPECT_EQ(criticalCalls, 0);
}

// ---------------------------------------------------------------- find

TEST(dos_files, findMatchesDosWildcardsInNameOrder) {
    struct Case {
        const char* pattern;
        uint8_t attributes;
        const char* names;      // as found, in order
        uint16_t firstError;    // when nothing is found
    };
    const Case CASES[] = {
        {"*.*", 0, "ALPHA.TXT BADNAM~1.TXT BETA.TXT DELTA.DOC GAMMA README TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        {"*.*", dosAttr::directory,
         "ALPHA.TXT ARCHIVE.OLD BADNAM~1.TXT BETA.TXT DELTA.DOC GAMMA README SUB TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        {"*.*", dosAttr::readOnly | dosAttr::archive,
         "ALPHA.TXT BADNAM~1.TXT BETA.TXT DELTA.DOC GAMMA README TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        // The host's hidden name, .hidden, only when hidden entries are asked for.
        {"*", dosAttr::hidden, "GAMMA HIDDEN~1 README", 0},
        {"*.TXT", 0, "ALPHA.TXT BADNAM~1.TXT BETA.TXT TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        {"*.txt", 0, "ALPHA.TXT BADNAM~1.TXT BETA.TXT TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        {"c:\\*.TXT", 0, "ALPHA.TXT BADNAM~1.TXT BETA.TXT TOOLON~1.TXT TWODOT~1.TXT _~1.TXT", 0},
        {"??????~1.TXT", 0, "BADNAM~1.TXT TOOLON~1.TXT TWODOT~1.TXT", 0},
        // "?" also matches the blanks that pad a short name, an alias's too.
        {"?????.*", 0, "ALPHA.TXT BETA.TXT DELTA.DOC GAMMA _~1.TXT", 0},
        {"G?MMA", 0, "GAMMA", 0},
        // A pattern without a dot has an empty extension: only names without one.
        {"*", 0, "GAMMA README", 0},
        {"B*", 0, "", dosError::noMoreFiles},
        {"*.", 0, "GAMMA README", 0},
        {"*.?", 0, "GAMMA README", 0},
        {"A*.*", dosAttr::directory, "ALPHA.TXT ARCHIVE.OLD", 0},
        {"AL*X.TXT", 0, "ALPHA.TXT", 0},        // what follows a star is ignored
        {"ALPHA.TXTX", 0, "ALPHA.TXT", 0},      // cut to 8.3 like any name
        {"SUB", 0, "", dosError::noMoreFiles},
        {"SUB", dosAttr::directory, "SUB", 0},
        {"SUB\\*.*", dosAttr::directory, ". .. INNER.TXT", 0},
        {"sub\\*.*", 0, "INNER.TXT", 0},
        {"C:\\SUB\\*", dosAttr::directory, ". ..", 0},
        {"\\SUB\\..\\SUB\\I*.*", 0, "INNER.TXT", 0},
        {"TOOLONGNAME.TXT", 0, "", dosError::noMoreFiles},
        {"NOSUCH\\*.*", 0, "", dosError::pathNotFound},
        {"Q:\\*.*", 0, "", dosError::pathNotFound},
        {"A/B", 0, "", dosError::fileNotFound},
        {"*.*", dosAttr::volumeLabel, "", dosError::noMoreFiles},   // these drives carry no label
    };
    DosDrives t;
    makeFindFixture(t);
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " attributes " + std::to_string(c.attributes));
        FindOutcome found = findAll(c.pattern, c.attributes);
        EXPECT_EQ(found.names, c.names);
        EXPECT_EQ(found.firstError, c.firstError);
    }
}

TEST(dos_files, findFillsTheEntryFound) {
    DosDrives t;
    makeFindFixture(t);
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 3 - 1;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, t.onC("ALPHA.TXT").c_str(), times, 0), 0);

    std::fill(t.findArea.begin(), t.findArea.end(), 0xEE);
    ASSERT_FALSE(dosFindFirst("ALPHA.*", 0).carry);
    const uint8_t* b = t.findArea.data();
    EXPECT_EQ(b[findBuffer::attribute], 0);
    EXPECT_EQ(word(b + findBuffer::time), (5 << 11) | (6 << 5) | (9 / 2));
    EXPECT_EQ(word(b + findBuffer::date), ((2021 - 1980) << 9) | (3 << 5) | 4);
    EXPECT_EQ(word(b + findBuffer::fileSize), 3);
    EXPECT_EQ(word(b + findBuffer::fileSize + 2), 0);
    EXPECT_EQ(foundName(b), "ALPHA.TXT");
    EXPECT_EQ(b[findBuffer::name + 12], 0);

    ASSERT_FALSE(dosFindFirst("SUB", dosAttr::directory).carry);
    EXPECT_EQ(b[findBuffer::attribute], dosAttr::directory);
    EXPECT_EQ(foundName(b), "SUB");
}

TEST(dos_files, twoFindBuffersSearchAtOnce) {
    DosDrives t;
    makeFindFixture(t);
    std::array<uint8_t, findBuffer::size> first{}, second{};
    std::vector<std::string> a, b;
    t.m.dos.dta = first.data();
    ASSERT_FALSE(dosFindFirst("*.TXT", 0).carry);
    a.push_back(foundName(first.data()));
    t.m.dos.dta = second.data();
    ASSERT_FALSE(dosFindFirst("SUB\\*.*", dosAttr::directory).carry);
    b.push_back(foundName(second.data()));
    for (bool more = true; more;) {
        more = false;
        t.m.dos.dta = first.data();
        if (!dosFindNext().carry) a.push_back(foundName(first.data())), more = true;
        t.m.dos.dta = second.data();
        if (!dosFindNext().carry) b.push_back(foundName(second.data())), more = true;
    }
    EXPECT_EQ(a, (std::vector<std::string>{"ALPHA.TXT", "BADNAM~1.TXT", "BETA.TXT", "TOOLON~1.TXT", "TWODOT~1.TXT",
                                           "_~1.TXT"}));
    EXPECT_EQ(b, (std::vector<std::string>{".", "..", "INNER.TXT"}));
}

TEST(dos_files, findNextAfterTheEndKeepsFailing) {
    DosDrives t;
    makeFindFixture(t);
    EXPECT_EQ(dosFindNext().ax, dosError::noMoreFiles);   // nothing searched yet
    ASSERT_FALSE(dosFindFirst("GAMMA", 0).carry);
    for (int i = 0; i < 3; ++i) {
        DosResult r = dosFindNext();
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dosError::noMoreFiles);
    }
}

TEST(dos_files, aSearchGoesOnWhenWhatItFoundIsDeleted) {
    DosDrives t;
    for (const char* name : {"A.TMP", "B.TMP", "C.TMP", "D.TMP"}) writeHostFile(t.onC(name), "");
    std::vector<std::string> deleted;
    for (DosResult r = dosFindFirst("*.TMP", 0); !r.carry; r = dosFindNext()) {
        deleted.push_back(foundName(t.findArea.data()));
        EXPECT_FALSE(dosDelete(deleted.back()).carry);
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"A.TMP", "B.TMP", "C.TMP", "D.TMP"}));
    EXPECT_TRUE(hostNames(t.c).empty());
}

TEST(dos_files, anOuterSearchOutlivesManyInnerOnes) {
    DosDrives t;
    constexpr int kFolders = 40;   // more than a small table of searches holds at once
    for (int i = 0; i < kFolders; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%02d", i);
        makeFolder(t.onC(name));
        writeHostFile(t.onC(std::string(name) + "/FILE.TXT"), "");
    }
    // Each inner search only asks whether a file is there and is never
    // read to its end, so it keeps its place in the table of searches.
    std::array<uint8_t, findBuffer::size> inner{};
    int folders = 0, files = 0;
    for (DosResult r = dosFindFirst("D*", dosAttr::directory); !r.carry; r = dosFindNext()) {
        ++folders;
        t.m.dos.dta = inner.data();
        if (!dosFindFirst(foundName(t.findArea.data()) + "\\*.TXT", 0).carry) ++files;
        t.m.dos.dta = t.findArea.data();
    }
    EXPECT_EQ(folders, kFolders);
    EXPECT_EQ(files, kFolders);
}

// ---------------------------------------------------------------- drives and directories

TEST(dos_files, changeDirAndGetCurrentDirRoundTrip) {
    DosDrives t;
    makeFolder(t.onC("games/doom"));
    writeHostFile(t.onC("games/doom/DOOM.EXE"), "doom");
    writeHostFile(t.onC("FILE.TXT"), "");
    char cwd[64];
    auto currentDir = [&](uint8_t drive) {
        std::fill(std::begin(cwd), std::end(cwd), 'x');
        EXPECT_FALSE(dosGetCurrentDir(drive, cwd).carry);
        return std::string(cwd);
    };
    ASSERT_FALSE(dosChangeDir("games\\doom").carry);
    EXPECT_EQ(currentDir(0), "GAMES\\DOOM");
    EXPECT_EQ(currentDir(kDriveC + 1), "GAMES\\DOOM");
    EXPECT_EQ(contentsOf("DOOM.EXE"), "doom");
    ASSERT_FALSE(dosChangeDir("..").carry);
    EXPECT_EQ(currentDir(0), "GAMES");
    EXPECT_EQ(contentsOf("DOOM\\DOOM.EXE"), "doom");
    ASSERT_FALSE(dosChangeDir("C:\\").carry);
    EXPECT_EQ(currentDir(0), "");
    ASSERT_FALSE(dosChangeDir("\\GAMES\\.\\DOOM\\").carry);
    EXPECT_EQ(currentDir(0), "GAMES\\DOOM");

    EXPECT_EQ(dosChangeDir("NOPE").ax, dosError::pathNotFound);
    EXPECT_EQ(dosChangeDir("\\FILE.TXT").ax, dosError::pathNotFound);
    EXPECT_EQ(dosChangeDir("").ax, dosError::pathNotFound);
    EXPECT_EQ(dosChangeDir("BAD DIR").ax, dosError::pathNotFound);
    EXPECT_EQ(dosChangeDir("Q:\\").ax, dosError::invalidDrive);
    EXPECT_EQ(currentDir(0), "GAMES\\DOOM");
    DosResult noDrive = dosGetCurrentDir('Q' - 'A' + 1, cwd);
    EXPECT_TRUE(noDrive.carry);
    EXPECT_EQ(noDrive.ax, dosError::invalidDrive);
}

TEST(dos_files, changeDirSetsThePathsDriveNotTheCurrentOne) {
    DosDrives t;
    makeFolder(t.d + "/WORK");
    writeHostFile(t.d + "/WORK/NOTES.TXT", "notes");
    ASSERT_FALSE(dosChangeDir("d:\\work").carry);
    EXPECT_EQ(dosGetCurrentDrive(), kDriveC);
    EXPECT_EQ(t.m.dos.drives[kDriveC].currentDir, "");
    EXPECT_EQ(t.m.dos.drives[kDriveD].currentDir, "WORK");
    EXPECT_EQ(contentsOf("D:NOTES.TXT"), "notes");
    EXPECT_EQ(dosOpen("NOTES.TXT", 0).ax, dosError::fileNotFound);
}

TEST(dos_files, selectDiskTakesOnlyDrivesThatExist) {
    DosDrives t;
    EXPECT_EQ(dosGetCurrentDrive(), kDriveC);
    EXPECT_EQ(dosSelectDisk(kDriveD), 26);
    EXPECT_EQ(dosGetCurrentDrive(), kDriveD);
    EXPECT_EQ(dosSelectDisk('Q' - 'A'), 26);
    EXPECT_EQ(dosGetCurrentDrive(), kDriveD);
    dosSelectDisk(kDriveZ);
    EXPECT_EQ(dosGetCurrentDrive(), kDriveZ);
}

TEST(dos_files, unmappedDriveCIsTheHostsCurrentFolder) {
    Machine m{MachineSettings{}};
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(m.dos.drives[kDriveC].hostRoot, cwd);
    EXPECT_TRUE(m.dos.drives[kDriveD].hostRoot.empty());
    EXPECT_TRUE(m.dos.drives[kDriveZ].virtualPrograms);
    EXPECT_EQ(m.dos.currentDrive, kDriveC);
}

// ---------------------------------------------------------------- the built-in drive

TEST(dos_files, builtinDriveHoldsTheNativePrograms) {
    registerNativeProgram("ZZTEST.EXE", programEntry);
    registerNativeProgram("AATEST.COM", programEntry);
    DosDrives t;
    std::string listed = findAll("Z:\\*.*", 0).names;
    std::size_t first = listed.find("AATEST.COM"), second = listed.find("ZZTEST.EXE");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    ASSERT_FALSE(dosFindFirst("z:\\zztest.*", 0).carry);
    EXPECT_EQ(word(t.findArea.data() + findBuffer::fileSize), 0);

    DosResult open = dosOpen("z:\\zztest.exe", 0);
    ASSERT_FALSE(open.carry);
    char byte;
    DosResult read = dosRead(open.ax, &byte, 1);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.ax, 0);
    EXPECT_FALSE(dosClose(open.ax).carry);

    EXPECT_EQ(dosOpen("Z:\\ZZTEST.EXE", 2).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreate("Z:\\NEW.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosCreateNew("Z:\\NEW.TXT", 0).ax, dosError::accessDenied);
    EXPECT_EQ(dosDelete("Z:\\ZZTEST.EXE").ax, dosError::accessDenied);
    EXPECT_EQ(dosOpen("Z:\\NOPE.EXE", 0).ax, dosError::fileNotFound);
    EXPECT_FALSE(dosChangeDir("Z:\\").carry);
    EXPECT_EQ(dosChangeDir("Z:\\SUB").ax, dosError::pathNotFound);
}
