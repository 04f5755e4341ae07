// Folder listings are kept between calls; a change on the host side or
// through DOS must show at the next call all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/dos_services.h"
#include "platform/machine.h"
#include "tests/test_support.h"

namespace {

void settle(const std::string& dir) {
    std::filesystem::last_write_time(dir, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
}

}  // namespace

TEST(dosFolderListing, hostChangesToASettledFolderShowAtOnce) {
    TempDir dir;
    writeHostFile(dir.file("ONE.TXT"), std::string("1"));
    settle(dir.path());
    MachineSettings s;
    s.drives.push_back({'C', dir.path()});
    ActiveMachine active(s);

    DosResult one = dosOpen("ONE.TXT", 0);
    ASSERT_TRUE(one.ok());
    dosClose(one.ax);
    EXPECT_EQ(dosOpen("TWO.TXT", 0).ax, dosError::fileNotFound);

    // A host program adds a file and removes another.
    writeHostFile(dir.file("two.txt"), std::string("2"));
    std::filesystem::remove(dir.file("ONE.TXT"));
    DosResult two = dosOpen("TWO.TXT", 0);
    EXPECT_TRUE(two.ok());
    if (two.ok()) dosClose(two.ax);
    EXPECT_EQ(dosOpen("ONE.TXT", 0).ax, dosError::fileNotFound);

    // Through DOS, in a folder settled again.
    settle(dir.path());
    EXPECT_TRUE(dosOpen("TWO.TXT", 0).ok());
    DosResult made = dosCreate("NEW.DAT", 0);
    ASSERT_TRUE(made.ok());
    dosClose(made.ax);
    settle(dir.path());
    DosResult again = dosOpen("NEW.DAT", 0);
    EXPECT_TRUE(again.ok());
    if (again.ok()) dosClose(again.ax);
    EXPECT_TRUE(dosDelete("NEW.DAT").ok());
    settle(dir.path());
    EXPECT_EQ(dosOpen("NEW.DAT", 0).ax, dosError::fileNotFound);
}
