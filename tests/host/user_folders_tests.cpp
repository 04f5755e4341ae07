// Where F12's screenshots go: the pictures folder the environment or
// user-dirs.dirs names, else ~/Pictures, else the current folder, and
// never a drive's folder or a folder inside one. The environment is the
// test's own for each case and put back after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/user_folders.h"
#include "tests/test_support.h"

namespace {

// One variable set (or unset with nullopt) while it lives.
class Variable {
public:
    Variable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~Variable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The current folder for the while it lives.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path old_;
};

std::string canonical(const std::string& p) { return std::filesystem::weakly_canonical(p).string(); }

}  // namespace

TEST(screenshotFolder, followsThePicturesFolderAndKeepsOutOfTheDrives) {
    TempDir home, pictures, drive, here;
    std::filesystem::create_directories(drive.file("GAMES"));
    std::filesystem::create_directories(home.file(".config"));
    std::filesystem::create_directories(home.file("Shots"));
    Variable h("HOME", home.path()), config("XDG_CONFIG_HOME", std::nullopt);
    InFolder in(here.path());
    std::string error;

    {
        Variable xdg("XDG_PICTURES_DIR", pictures.path());
        std::string folder = screenshotFolder({drive.path()}, &error);
        EXPECT_EQ(folder, pictures.file("zbmenu")) << error;
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        // A pictures folder inside a drive is passed over: the current one, outside it, takes the shot.
        Variable inside("XDG_PICTURES_DIR", drive.file("GAMES"));
        EXPECT_EQ(canonical(screenshotFolder({drive.path()}, &error)), canonical(here.path()));
        EXPECT_FALSE(std::filesystem::exists(drive.file("GAMES/zbmenu")));
    }
    Variable noXdg("XDG_PICTURES_DIR", std::nullopt);
    writeHostFile(home.file(".config/user-dirs.dirs"),
                  std::string("# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Shots\"\n"));
    EXPECT_EQ(screenshotFolder({drive.path()}, &error), home.file("Shots/zbmenu"));
    writeHostFile(home.file(".config/user-dirs.dirs"), std::string("XDG_PICTURES_DIR=\"$HOME/\"\n"));
    std::filesystem::create_directories(home.file("Pictures"));
    EXPECT_EQ(screenshotFolder({drive.path()}, &error), home.file("Pictures/zbmenu"));
    std::filesystem::remove_all(home.file("Pictures"));
    EXPECT_EQ(canonical(screenshotFolder({drive.path()}, &error)), canonical(here.path()));
    // The current folder is the drive (zbmenu run in its menu folder): the home folder instead.
    InFolder onDrive(drive.path());
    EXPECT_EQ(canonical(screenshotFolder({drive.path()}, &error)), canonical(home.path()));
    InFolder below(drive.file("GAMES"));
    EXPECT_EQ(canonical(screenshotFolder({drive.path()}, &error)), canonical(home.path()));
}
