// zbmenu's settings file: what a session gets from the file, the command
// line and both (zbmenu run as built, the check program and a batch file
// showing the machine and drive C:), the file's bad lines named with their
// line, and --write-config's file read back to the same settings, keeping
// what it does not know.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string ZBMENU = std::string(ZB_BINARY_DIR) + "/zbmenu";

struct Outcome {
    int status;            // -1: no exit of its own (a signal)
    std::string output;    // standard output and error together
};

Outcome shell(const std::string& command) {
    Outcome o{-1, ""};
    FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return o;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) o.output.append(buffer, n);
    int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A user's folders: a home, a settings folder, two drive folders whose
// WHO.BAT says which it is, and a folder to start zbmenu in that is
// neither, so relative paths cannot pass by luck.
struct UserFolders {
    TempDir dir;
    UserFolders() {
        for (const char* f : {"home", "home/dos", "conf", "file-c", "line-c", "elsewhere"})
            fs::create_directory(dir.file(f));
        writeHostFile(dir.file("file-c/WHO.BAT"), std::string("@echo drive of the file\r\n"));
        writeHostFile(dir.file("line-c/WHO.BAT"), std::string("@echo drive of the line\r\n"));
        writeHostFile(dir.file("home/dos/WHO.BAT"), std::string("@echo drive of the home\r\n"));
        writeHostFile(dir.file("idle.txt"), std::string("idle\n"));
    }
    std::string conf() const { return dir.file("conf/zbmenu.conf"); }
    // zbmenu with HOME and XDG_CONFIG_HOME of these folders (the settings
    // file is conf/zbmenu/zbmenu.conf), from elsewhere/.
    std::string zbmenu(const std::string& args) const {
        return "cd " + quoted(dir.file("elsewhere")) + " && env HOME=" + quoted(dir.file("home")) +
               " XDG_CONFIG_HOME=" + quoted(dir.file("xdg")) + " XDG_DATA_HOME=" + quoted(dir.file("data")) + " " +
               quoted(ZBMENU) + " " + args;
    }
    // A headless session of program on the virtual clock.
    Outcome session(const std::string& args, const std::string& program) const {
        return shell(zbmenu("--headless --mpu401 none --script " + quoted(dir.file("idle.txt")) + " --run " + program +
                            " " + args));
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every field a setting reaches, for comparing two settings whole.
void expectSameSettings(const Settings& a, const Settings& b, const std::string& label) {
    const MachineSettings &m = a.machine, &n = b.machine;
    EXPECT_EQ(m.dosMajor, n.dosMajor) << label;
    EXPECT_EQ(m.dosMinor, n.dosMinor) << label;
    EXPECT_EQ(m.memoryKb, n.memoryKb) << label;
    EXPECT_EQ(m.residentKb, n.residentKb) << label;
    EXPECT_EQ(m.video, n.video) << label;
    EXPECT_EQ(m.mouse, n.mouse) << label;
    EXPECT_EQ(m.mouseButtons, n.mouseButtons) << label;
    EXPECT_EQ(m.serial, n.serial) << label;
    ASSERT_EQ(m.labels.size(), n.labels.size()) << label;
    for (std::size_t i = 0; i < m.labels.size(); ++i) {
        EXPECT_EQ(m.labels[i].letter, n.labels[i].letter) << label;
        EXPECT_EQ(m.labels[i].name, n.labels[i].name) << label;
    }
    ASSERT_EQ(m.drives.size(), n.drives.size()) << label;
    for (std::size_t i = 0; i < m.drives.size(); ++i) {
        EXPECT_EQ(m.drives[i].letter, n.drives[i].letter) << label;
        EXPECT_EQ(fs::path(m.drives[i].hostDir).lexically_normal(), fs::path(n.drives[i].hostDir).lexically_normal())
            << label;
    }
    EXPECT_EQ(m.hostPrograms, n.hostPrograms) << label;
    EXPECT_EQ(a.hostProgramsChosen, b.hostProgramsChosen) << label;
    EXPECT_EQ(m.printer, n.printer) << label;
    EXPECT_EQ(m.printerPath, n.printerPath) << label;
    EXPECT_EQ(a.printerChosen, b.printerChosen) << label;
    EXPECT_EQ(m.paper, n.paper) << label;
    EXPECT_EQ(m.clockStartSet, n.clockStartSet) << label;
    EXPECT_EQ(m.clockStart.year, n.clockStart.year) << label;
    EXPECT_EQ(m.clockStart.second, n.clockStart.second) << label;
    EXPECT_EQ(m.adlibFitted, n.adlibFitted) << label;
    EXPECT_EQ(m.mpu401, n.mpu401) << label;
    EXPECT_EQ(m.soundfontPath, n.soundfontPath) << label;
    EXPECT_EQ(a.window.scale, b.window.scale) << label;
    EXPECT_EQ(a.window.scaling, b.window.scaling) << label;
    EXPECT_EQ(a.window.aspect, b.window.aspect) << label;
    EXPECT_EQ(a.window.audio, b.window.audio) << label;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

// The file under the command line: the file alone, the line alone, both
// (the line's value and its drive win, the file's other lines stay), and
// paths of the file taken from its own folder or the home folder.
TEST(settingsFile, theCommandLineGoesOverTheFile) {
    struct Case {
        const char* name;
        const char* file;          // null: no --config at all, and no default file either
        const char* args;
        const char* machine;       // what the check program says
        const char* drive;         // what C:\WHO.BAT says
    } cases[] = {
        {"file only", "dos = 5.0\nmemory = 512\n[drives]\nC = ../file-c\n", "", "DOS 5.00, 512 KB", "drive of the file"},
        {"command line only", nullptr, "--memory 300 --drive C=../line-c", "DOS 6.22, 300 KB", "drive of the line"},
        {"both", "dos = 5.0\nmemory = 512\nmouse = absent\n[drives]\nC = ../file-c\n",
         "--memory 300 --drive C=../line-c", "DOS 5.00, 300 KB, display code 8, mouse not found", "drive of the line"},
        {"a value over the file's", "mouse = absent\n[drives]\nc = ../file-c\n", "--mouse present",
         "mouse found", "drive of the file"},
        {"the home folder", "[drives]\nC = ~/dos\n", "", "DOS 6.22, 640 KB", "drive of the home"},
        {"crlf lines and blanks", "  memory   =   320  \r\n\r\n[drives]\r\n  C=../file-c\r\n", "", "320 KB",
         "drive of the file"},
        // The desktop entry's --demo gives way to the user's own drive C:.
        {"the file's C: before --demo", "[drives]\nC = ../file-c\n", "--demo", "640 KB", "drive of the file"},
    };
    for (const Case& c : cases) {
        UserFolders u;
        std::string config = "--no-config";
        if (c.file) {
            writeHostFile(u.conf(), std::string(c.file));
            config = "--config " + quoted(u.conf());
        }
        Outcome check = u.session(config + " " + c.args, "PCCHECK.EXE");
        EXPECT_EQ(check.status, 0) << c.name << "\n" << check.output;
        EXPECT_TRUE(has(check.output, c.machine)) << c.name << "\n" << check.output;
        Outcome who = u.session(config + " " + c.args, "WHO.BAT");
        EXPECT_TRUE(has(who.output, c.drive)) << c.name << "\n" << who.output;
        // The demo was never copied for a session that did not use it.
        EXPECT_FALSE(fs::exists(u.dir.file("data/zbmenu/demo"))) << c.name;
    }
}

// Without --config the file is $XDG_CONFIG_HOME/zbmenu/zbmenu.conf, else
// ~/.config/zbmenu/zbmenu.conf; --no-config reads neither.
TEST(settingsFile, theDefaultFileIsTheBaseDirectoriesOne) {
    UserFolders u;
    fs::create_directories(u.dir.file("xdg/zbmenu"));
    fs::create_directories(u.dir.file("home/.config/zbmenu"));
    writeHostFile(u.dir.file("xdg/zbmenu/zbmenu.conf"), std::string("memory = 400\n"));
    writeHostFile(u.dir.file("home/.config/zbmenu/zbmenu.conf"), std::string("memory = 200\n"));
    EXPECT_TRUE(has(u.session("", "PCCHECK.EXE").output, "400 KB"));
    EXPECT_TRUE(has(u.session("--no-config", "PCCHECK.EXE").output, "640 KB"));
    fs::remove(u.dir.file("xdg/zbmenu/zbmenu.conf"));
    EXPECT_TRUE(has(u.session("", "PCCHECK.EXE").output, "640 KB")) << "an XDG folder without the file";
    // A relative XDG_CONFIG_HOME is passed over, as the base directories say.
    Outcome home = shell("cd " + quoted(u.dir.file("elsewhere")) + " && env HOME=" + quoted(u.dir.file("home")) +
                         " XDG_CONFIG_HOME=conf " + quoted(ZBMENU) + " --headless --mpu401 none --script " +
                         quoted(u.dir.file("idle.txt")) + " --run PCCHECK.EXE");
    EXPECT_TRUE(has(home.output, "200 KB")) << home.output;
    Outcome both = u.session("--no-config --config " + quoted(u.conf()), "PCCHECK.EXE");
    EXPECT_EQ(both.status, 2) << both.output;
}

TEST(settingsFile, badLinesAreNamedWithTheirLineAndStopTheSession) {
    struct Case {
        const char* name;
        std::string file;
        int status;                      // 2: refused before the session; 0: the session ran
        std::vector<std::string> said;   // parts of what zbmenu says, ":N:" after the file's name
    } cases[] = {
        {"a bad number", "# mine\n\nmemory = 64O\n", 2, {":3: memory takes kilobytes, 64 to 640"}},
        {"a word it lacks", "video = hercules\n", 2, {":1: video is vga, vga-mono, ega or cga"}},
        {"no equals sign", "memory 512\n", 2, {":1: not a setting: a line is KEY = VALUE"}},
        {"an empty value", "dos =\n", 2, {":1: dos takes a version such as 6.22"}},
        {"twice the same key", "memory = 512\nmemory = 600\n", 2, {":2: memory is set already on an earlier line"}},
        {"twice the same drive", "[drives]\nC = .\nc = .\n", 2, {":3: drive C: is set already on an earlier line"}},
        {"a drive letter past Y", "[drives]\nZ = .\n", 2, {":2: a drive is L = DIR, with L from A to Y"}},
        {"a drive that is no folder", "[drives]\nD = missing\n", 2, {":2: cannot use ", "/missing as drive D:"}},
        {"a drive outside [drives]", "drive = C=.\n", 2, {":1: drives are lines L = DIR under [drives]"}},
        {"a header left open", "[drives\n", 2, {":1: a section header is [NAME]"}},
        {"a control byte", std::string("memory = 512\x01\n"), 2, {":1: a control character in the line"}},
        {"a queue that could be an option", "printer = lp:-o\n", 2,
         {":1: printer lp:QUEUE needs the name of a print queue"}},
        {"a flag's value", "aspect = yes\n", 2, {":1: aspect is on or off"}},
        {"every bad line, in order", "memory = 1\nvideo = x\nclock = 2024-02-30T00:00:00\n", 2,
         {":1: memory takes", ":2: video is", ":3: clock takes YYYY-MM-DDTHH:MM:SS"}},
        // A later version's settings are named and passed over.
        {"an unknown key", "colour = blue\nmemory = 512\n", 0, {":1: unknown setting 'colour', passed over", "512 KB"}},
        {"an unknown section", "[sound]\nvolume = 11\n[drives]\nC = .\n", 0,
         {":1: unknown section [sound], its lines passed over", "PC check"}},
        {"bytes of no text", std::string("\0\xff\x01=\x02\n\xfe[", 9), 2, {":1: a control character in the line"}},
        {"a file past the bound", std::string(kSettingsFileBytes + 1, '#'), 2, {"larger than a settings file"}},
    };
    for (const Case& c : cases) {
        UserFolders u;
        writeHostFile(u.conf(), c.file);
        Outcome o = u.session("--config " + quoted(u.conf()), "PCCHECK.EXE");
        EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.output;
        for (const std::string& part : c.said) {
            std::string expected = part[0] == ':' ? u.conf() + part : part;
            EXPECT_TRUE(has(o.output, expected)) << c.name << ": " << expected << "\n" << o.output;
        }
        if (c.status != 0) {
            EXPECT_FALSE(has(o.output, "PC check")) << c.name;
        }
    }
    UserFolders u;
    Outcome missing = u.session("--config " + quoted(u.dir.file("none.conf")), "PCCHECK.EXE");
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(has(missing.output, "cannot read the settings file " + u.dir.file("none.conf"))) << missing.output;
    Outcome folder = u.session("--config " + quoted(u.dir.file("conf")), "PCCHECK.EXE");
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(has(folder.output, "not a regular file")) << folder.output;
}

// The written text read back gives the settings it was written from, with
// every setting away from its default and with all at their defaults
// (which stay unset: the printer still follows the window or headless).
TEST(settingsFile, writtenSettingsReadBackTheSame) {
    TempDir dir;
    fs::create_directory(dir.file("c"));
    fs::create_directory(dir.file("d d"));
    writeHostFile(dir.file("font.sf2"), std::string("RIFF"));
    const std::pair<const char*, std::string> CHANGED[] = {
        {"dos", "3.3"},           {"memory", "512"},      {"resident", "40"},
        {"video", "ega"},         {"mouse", "iret"},      {"drive", "C=" + dir.file("c")},
        {"drive", "D=" + dir.file("d d")},                {"host-programs", "menu"},
        {"printer", "raw:" + dir.file("out.prn")},        {"paper", "letter"},
        {"clock", "2001-09-30T23:59:58"},                 {"adlib", "off"},
        {"mpu401", "none"},       {"soundfont", dir.file("font.sf2")},
        {"scale", "3"},           {"scaling", "integer"}, {"aspect", "on"},
        {"audio", "none"},        {"serial", "none"},     {"label", "C=games,d=my disk"},
        {"label", "E=WORK"},
    };
    Settings changed;
    std::string error;
    for (const auto& [key, value] : CHANGED) {
        const Setting* s = findSetting(key);
        ASSERT_NE(s, nullptr) << key;
        ASSERT_TRUE(applySetting(*s, value, changed, error, key)) << key << ": " << error;
    }
    for (const Settings& written : {changed, Settings{}}) {
        std::string path = dir.file("zbmenu.conf");
        ASSERT_TRUE(writeSettingsFile(path, settingsFileText(written, {}), error)) << error;
        Settings back;
        SettingsFileRead r = readSettingsFile(path, true, back);
        EXPECT_TRUE(r.problems.empty()) << r.problems.front().text;
        expectSameSettings(written, back, written.window.scale ? "changed" : "defaults");
        // Each setting has its comment line just above it.
        std::vector<uint8_t> bytes = readHostFile(path);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < bytes.size(); at = end + 1) {
            end = std::string(bytes.begin(), bytes.end()).find('\n', at);
            lines.emplace_back(bytes.begin() + long(at), bytes.begin() + long(end));
        }
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (!lines[i].empty() && lines[i][0] != '#' && lines[i][0] != '[') {
                EXPECT_EQ(lines[i - 1][0], '#') << "no comment above " << lines[i];
            }
    }
    // Relative paths of the command line are written whole: the file would
    // take them from its own folder.
    Settings relative;
    ASSERT_TRUE(applySetting(*findSetting("printer"), "pdf:prints", relative, error, "printer"));
    EXPECT_TRUE(has(settingsFileText(relative, {}), "printer = pdf:" + (fs::current_path() / "prints").string()));
}

// A three-button mouse is a present one with a button more, written back as it was given.
TEST(settingsFile, aThreeButtonMouseReadsBackTheSame) {
    TempDir dir;
    Settings three;
    std::string error;
    ASSERT_TRUE(applySetting(*findSetting("mouse"), "three-button", three, error, "mouse")) << error;
    EXPECT_EQ(three.machine.mouse, MouseFitting::present);
    EXPECT_EQ(three.machine.mouseButtons, 3);
    std::string path = dir.file("zbmenu.conf");
    ASSERT_TRUE(writeSettingsFile(path, settingsFileText(three, {}), error)) << error;
    EXPECT_TRUE(has(settingsFileText(three, {}), "mouse = three-button"));
    Settings back;
    SettingsFileRead r = readSettingsFile(path, true, back);
    EXPECT_TRUE(r.problems.empty());
    expectSameSettings(three, back, "three buttons");
    // Given again as present, the mouse has two.
    ASSERT_TRUE(applySetting(*findSetting("mouse"), "present", back, error, "mouse"));
    EXPECT_EQ(back.machine.mouseButtons, 2);
}

// zbmenu --write-config: the file made with its folder, what a session
// then gets from it, the same text when written again, and an older file's
// lines it does not know kept as they were and said so.
TEST(settingsFile, writeConfigMakesTheFileTheSessionsRead) {
    UserFolders u;
    std::string written = u.dir.file("xdg/zbmenu/zbmenu.conf");
    Outcome w = shell(u.zbmenu("--memory 300 --dos 5.0 --drive C=../line-c --write-config"));
    ASSERT_EQ(w.status, 0) << w.output;
    EXPECT_TRUE(has(w.output, "the settings are in " + written)) << w.output;
    EXPECT_TRUE(has(u.session("", "PCCHECK.EXE").output, "DOS 5.00, 300 KB"));
    EXPECT_TRUE(has(u.session("", "WHO.BAT").output, "drive of the line"));

    std::vector<uint8_t> first = readHostFile(written);
    ASSERT_EQ(shell(u.zbmenu("--write-config")).status, 0);
    EXPECT_EQ(readHostFile(written), first) << "written again from itself";

    std::string old(first.begin(), first.end());
    writeHostFile(written, "colour = blue\n# my own note\n" + old + "[sound]\nvolume = 11\n");
    Outcome again = shell(u.zbmenu("--paper letter --write-config"));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(has(again.output, "kept 3 line(s) of " + written)) << again.output;
    EXPECT_TRUE(has(again.output, "dropped 1 comment line(s)")) << again.output;
    std::vector<uint8_t> bytes = readHostFile(written);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(has(text, "\ncolour = blue\n"));
    EXPECT_TRUE(has(text, "\n[sound]\nvolume = 11\n"));
    EXPECT_TRUE(has(text, "\npaper = letter\n"));
    // The kept top line stays out of [drives], where it would be a drive.
    EXPECT_LT(text.find("colour = blue"), text.find("[drives]"));
    Outcome session = u.session("", "PCCHECK.EXE");
    EXPECT_EQ(session.status, 0) << session.output;
    EXPECT_TRUE(has(session.output, "unknown setting 'colour'")) << session.output;
    // Nothing but the file in its folder: the new text was renamed into place.
    EXPECT_EQ(filesIn(u.dir.file("xdg/zbmenu")), std::vector<std::string>{"zbmenu.conf"});
}

// A file zbmenu cannot read is not replaced; a link stays a link to the
// file it named, which gets the text.
TEST(settingsFile, writeConfigLeavesWhatItCannotReadAndFollowsALink) {
    UserFolders u;
    writeHostFile(u.conf(), std::string("memory = 9999\n"));
    Outcome bad = shell(u.zbmenu("--config " + quoted(u.conf()) + " --write-config"));
    EXPECT_EQ(bad.status, 2) << bad.output;
    std::vector<uint8_t> expected{'m', 'e', 'm', 'o', 'r', 'y', ' ', '=', ' ', '9', '9', '9', '9', '\n'};
    EXPECT_EQ(readHostFile(u.conf()), expected);

    writeHostFile(u.conf(), std::string("memory = 512\n"));
    fs::create_directories(u.dir.file("xdg/zbmenu"));
    fs::create_symlink(u.conf(), u.dir.file("xdg/zbmenu/zbmenu.conf"));
    ASSERT_EQ(shell(u.zbmenu("--video cga --write-config")).status, 0);
    EXPECT_TRUE(fs::is_symlink(u.dir.file("xdg/zbmenu/zbmenu.conf")));
    std::vector<uint8_t> bytes = readHostFile(u.conf());
    std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(has(text, "\nmemory = 512\n")) << text;
    EXPECT_TRUE(has(text, "\nvideo = cga\n")) << text;
    EXPECT_EQ(filesIn(u.dir.file("conf")), std::vector<std::string>{"zbmenu.conf"});
}

// The tests themselves never read the settings of whoever runs them.
TEST(settingsFile, theTestsReadNoUsersFile) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(std::string(xdg).rfind(ZB_BINARY_DIR, 0), 0u) << xdg;
    EXPECT_FALSE(fs::exists(defaultSettingsPath())) << defaultSettingsPath();
}
