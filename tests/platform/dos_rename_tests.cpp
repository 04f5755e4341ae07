// DOS's rename (56h) on temporary host folders: a new name in the same or
// another folder, and the refusals: a name already taken, another drive, a
// read-only drive or folder, names DOS would not take, and a link that
// leads out of the drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos_services.h"
#include "platform/machine.h"
#include "tests/test_support.h"

namespace {

// Missing parent folders are made too and an existing folder is no error; the path comes back so
// that a member can be initialised with it.
std::string makeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
}

// C: and D: are folders inside one temporary folder, so a test can put a
// file just outside a drive.
struct Drives {
    // The members are built in this order and depend on it: base must exist before c and d are
    // made inside it, settings() reads both when active is built, and m refers into active.
    TempDir base;
    std::string c = makeFolder(base.file("c"));
    std::string d = makeFolder(base.file("d"));
    ActiveMachine active{settings()};
    Machine& m = active.m;
    MachineSettings settings() const {
        MachineSettings s;
        s.drives = {{'C', c}, {'D', d}};
        return s;
    }
    // A host path, compared by its exact case, whereas the names given to dosRename are DOS names
    // in which case does not matter.
    std::string onC(const std::string& name) const { return c + "/" + name; }
};

// lstat looks at the entry itself, so a link counts as existing even when its target does not.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path) {
    std::vector<uint8_t> b = readHostFile(path);
    return {b.begin(), b.end()};
}

}  // namespace

TEST(dos_rename, movesTheFileToItsNewName) {
    Drives t;
    writeHostFile(t.onC("OLD.TXT"), std::string("data"));
    makeFolder(t.onC("SUB"));
    ASSERT_TRUE(dosRename("old.txt", "new.txt").ok());
    EXPECT_FALSE(exists(t.onC("OLD.TXT")));
    EXPECT_EQ(contents(t.onC("NEW.TXT")), "data");
    // The old name is a full path and the new one is relative to the current folder, the root of
    // C:.
    ASSERT_TRUE(dosRename("C:\\NEW.TXT", "SUB\\MOVED.TXT").ok());
    EXPECT_EQ(contents(t.onC("SUB/MOVED.TXT")), "data");
    // The new name is cut to 8.3 and upper case, as a create would make it.
    ASSERT_TRUE(dosRename("SUB\\MOVED.TXT", "averylongname.text").ok());
    // The new name has no folder, so the file leaves SUB for the root: averylongname keeps its
    // first 8 letters and text its first 3.
    EXPECT_EQ(contents(t.onC("AVERYLON.TEX")), "data");
    EXPECT_TRUE(dosOpen("AVERYLON.TEX", 0).ok());
}

TEST(dos_rename, readOnlyFilesMayBeRenamed) {
    Drives t;
    writeHostFile(t.onC("LOCKED.DAT"), std::string("x"));
    // A host rename changes the folder's entry and not the file, so the file's missing write bit
    // does not stop it.
    chmod(t.onC("LOCKED.DAT").c_str(), 0444);
    EXPECT_TRUE(dosRename("LOCKED.DAT", "FREE.DAT").ok());
    EXPECT_TRUE(exists(t.onC("FREE.DAT")));
}

TEST(dos_rename, refusalsLeaveBothNamesAsTheyWere) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        uint16_t error;
    } cases[] = {
        {"new name taken", "A.TXT", "B.TXT", dosError::accessDenied},
        {"new name taken in another case", "A.TXT", "b.txt", dosError::accessDenied},
        {"no such file", "NONE.TXT", "C.TXT", dosError::fileNotFound},
        {"no such folder for the new name", "A.TXT", "NOWHERE\\C.TXT", dosError::pathNotFound},
        {"another drive", "A.TXT", "D:C.TXT", dosError::notSameDevice},
        {"a folder", "SUB", "OTHER", dosError::accessDenied},
        {"a name DOS refuses", "A.TXT", "BAD|NAME", dosError::pathNotFound},
        {"a link out of the drive as the new name", "A.TXT", "LINK.TXT", dosError::accessDenied},
        {"the built-in drive", "A.TXT", "Z:\\X.COM", dosError::notSameDevice},
    };
    // Each case gets fresh drives, so one that went wrong cannot spoil the next.
    for (const Case& c : cases) {
        Drives t;
        writeHostFile(t.onC("A.TXT"), std::string("a"));
        writeHostFile(t.onC("B.TXT"), std::string("b"));
        makeFolder(t.onC("SUB"));
        // The target is never created, so the link dangles: a check that followed it would take
        // the name as free.
        ASSERT_EQ(symlink(t.base.file("OUT.TXT").c_str(), t.onC("LINK.TXT").c_str()), 0);
        DosResult r = dosRename(c.from, c.to);
        EXPECT_TRUE(r.carry) << c.what;
        EXPECT_EQ(r.ax, c.error) << c.what;
        EXPECT_EQ(contents(t.onC("A.TXT")), "a") << c.what;
        EXPECT_EQ(contents(t.onC("B.TXT")), "b") << c.what;
        EXPECT_FALSE(exists(t.base.file("OUT.TXT"))) << c.what;
        EXPECT_FALSE(exists(t.onC("C.TXT"))) << c.what;
    }
}

TEST(dos_rename, readOnlyFolderOrDriveRefuses) {
    {
        Drives t;
        writeHostFile(t.onC("A.TXT"), std::string("a"));
        // Without the folder's write bit the host lets no entry be added, renamed or removed,
        // though its files can still be looked up.
        chmod(t.c.c_str(), 0555);
        DosResult r = dosRename("A.TXT", "B.TXT");
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dosError::accessDenied);
        // Write permission comes back before the block ends, as the file could not be deleted from
        // the folder without it.
        chmod(t.c.c_str(), 0755);
        EXPECT_TRUE(exists(t.onC("A.TXT")));
    }
    {
        Drives t;
        writeHostFile(t.onC("A.TXT"), std::string("a"));
        // Drives count from A: as 0, so 2 is C:. The host folder stays writable here, so the
        // refusal comes from this flag alone.
        t.m.dos.drives[2].readOnly = true;
        DosResult r = dosRename("A.TXT", "B.TXT");
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dosError::accessDenied);
        EXPECT_TRUE(exists(t.onC("A.TXT")));
    }
}
