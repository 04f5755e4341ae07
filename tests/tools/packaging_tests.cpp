// What a Debian user gets: the .deb that cpack builds from the install
// rules (its dependencies found by dpkg-shlibdeps from the programs and
// the modules, the programs and modules inside, lintian without errors),
// and `cmake --install` undone by the uninstall target, leaving the prefix
// as it was. Both use the build folder's install records, so ctest runs
// them one at a time with the other installation tests (RESOURCE_LOCK).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string BINARY_DIR = ZB_BINARY_DIR;
const std::string CMAKE = ZB_CMAKE_COMMAND;
const std::string CPACK = (fs::path(ZB_CMAKE_COMMAND).parent_path() / "cpack").string();

struct RunResult {
    int exitCode;
    std::string output;   // standard output and error together
};

RunResult shell(const std::string& command) {
    RunResult r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string shellWord(const std::string& s) { return "'" + s + "'"; }

// Every entry under root with what it is: a folder, or a file's bytes.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            entries[name] = "folder";
        } else {
            std::vector<uint8_t> bytes = readHostFile(e.path().string());
            entries[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

}  // namespace

TEST(debianPackage, dependsOnWhatTheProgramsAndModulesLinkAndHoldsThem) {
    TempDir dir;
    RunResult pack = shell("cd " + shellWord(BINARY_DIR) + " && " + shellWord(CPACK) + " -G DEB -B " + shellWord(dir.path()));
    ASSERT_EQ(pack.exitCode, 0) << pack.output;
    std::string deb;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << pack.output;
    EXPECT_EQ(fs::path(deb).filename().string().rfind("zbmenu_" ZB_VERSION "_", 0), 0u) << deb;

    RunResult depends = shell("dpkg-deb -f " + shellWord(deb) + " Depends");
    ASSERT_EQ(depends.exitCode, 0) << depends.output;
    // SDL only the window module links, Unicorn only the x86 core, and
    // FluidSynth only the synthesizer: found there or not at all.
    for (const char* library : {"libsdl2-", "libunicorn", "libfluidsynth", "libcairo2", "libpng16", "libc6"})
        EXPECT_NE(depends.output.find(library), std::string::npos) << library << " in " << depends.output;

    RunResult contents = shell("dpkg-deb -c " + shellWord(deb));
    ASSERT_EQ(contents.exitCode, 0) << contents.output;
    for (const char* file : {"./usr/bin/zbmenu", "./usr/bin/zbicon", "./usr/lib/zbmenu/libzb_x86_core.so",
                             "./usr/lib/zbmenu/libzb_sdl_window.so", "./usr/lib/zbmenu/libzb_midi_synth.so",
                             "./usr/share/zbmenu/demo/ZBMENU.DAT", "./usr/share/man/man1/zbmenu.1.gz",
                             "./usr/share/doc/zbmenu/copyright", "./usr/share/doc/zbmenu/changelog.gz",
                             "./usr/share/applications/zbmenu.desktop"})
        EXPECT_NE(contents.output.find(std::string(file) + "\n"), std::string::npos) << file;

    // Errors are what stop a package; the warnings it has are known.
    RunResult lint = shell("lintian --no-tag-display-limit " + shellWord(deb));
    EXPECT_EQ(lint.output.find("\nE: "), std::string::npos) << lint.output;
    EXPECT_NE(lint.output.rfind("E: ", 0), 0u) << lint.output;
}

TEST(uninstall, removesWhatTheInstallationPutThereAndTheFoldersItMade) {
    TempDir dir;
    std::string prefix = dir.file("prefix");
    // What was there before: a file of the user's, a folder the
    // installation also writes into (empty), and one it does not.
    fs::create_directories(prefix + "/share/applications");
    fs::create_directories(prefix + "/share/fonts");
    writeHostFile(prefix + "/bin-notes.txt", std::string("mine"));
    std::map<std::string, std::string> before = tree(prefix);

    RunResult install = shell(shellWord(CMAKE) + " --install " + shellWord(BINARY_DIR) + " --prefix " + shellWord(prefix));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    ASSERT_TRUE(fs::is_regular_file(prefix + "/bin/zbmenu"));
    ASSERT_TRUE(fs::is_regular_file(prefix + "/lib/zbmenu/libzb_x86_core.so"));
    ASSERT_TRUE(fs::is_regular_file(prefix + "/share/applications/zbmenu.desktop"));

    RunResult uninstall = shell(shellWord(CMAKE) + " --build " + shellWord(BINARY_DIR) + " --target uninstall");
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
    EXPECT_EQ(tree(prefix), before);

    // A file the user added in a folder the installation made keeps that
    // folder (and the ones above it); everything installed still goes.
    ASSERT_EQ(shell(shellWord(CMAKE) + " --install " + shellWord(BINARY_DIR) + " --prefix " + shellWord(prefix)).exitCode, 0);
    writeHostFile(prefix + "/share/zbmenu/demo/MINE.ICN", std::string(2560, '\x19'));
    ASSERT_EQ(shell(shellWord(CMAKE) + " --build " + shellWord(BINARY_DIR) + " --target uninstall").exitCode, 0);
    std::map<std::string, std::string> after = before;
    after["share/zbmenu"] = "folder";
    after["share/zbmenu/demo"] = "folder";
    after["share/zbmenu/demo/MINE.ICN"] = std::string(2560, '\x19');
    EXPECT_EQ(tree(prefix), after);
}
