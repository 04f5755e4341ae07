// The command interpreter through headless sessions: the prompt and its
// line input, drives and directories, batch files, the program search
// along PATH, /C, host programs started without a shell, the built-in
// interpreter standing in for a missing one, and the session's road from
// the menu through ZBTMP.BAT and ZB.BAT back to the menu.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "tests/test_support.h"

namespace {


// What the menu queues at a launch: head, tail and "ZBTMP.BAT", Enter.
constexpr uint8_t LAUNCH_KEYS[24] = {0x1E, 0x00, 0x32, 0x00, 0x5A, 0x1E, 0x42, 0x30, 0x54, 0x34, 0x4D, 0x34,
                                     0x50, 0x34, 0x2E, 0x34, 0x42, 0x30, 0x41, 0x1E, 0x54, 0x14, 0x0D, 0x1C};

// ---- the programs the tests run from Z:

// Ends with the number its tail holds.
int exitWithCode(std::string_view tail) {
    int code = 0;
    for (char c : tail)
        if (c >= '0' && c <= '9') code = code * 10 + (c - '0');
    return code & 0xFF;
}

// Keeps the tail it was given.
std::string lastTail;
int keepTail(std::string_view tail) {
    lastTail = std::string(tail);
    return 0;
}

// Runs the program its tail names (up to the first blank) with the rest as
// its tail, and ends with the code 4Dh reports, or 200 + the error.
int execAndReport(std::string_view tail) {
    dosResizeBlock(dosGetPsp(), 64);   // the rest is the child's
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    std::size_t space = tail.find(' ');
    std::string program(tail.substr(0, space));
    std::string rest(space == std::string_view::npos ? std::string_view{} : tail.substr(space));
    DosResult r = dosExec(program, rest);
    if (r.carry) return 200 + r.ax;
    return dosGetReturnCode() & 0xFF;
}

// The menu's stand-in: its first run launches (the 24 bytes of a launch at
// 40:1Ah), its second ends with nothing queued and the code set here.
int menuRuns = 0;
int menuFinalCode = 0;
int standInMenu(std::string_view) {
    ++menuRuns;
    if (menuRuns > 1) return menuFinalCode;
    Machine& m = machine();
    for (int i = 0; i < 24; ++i) m.setBios8(uint16_t(bda::kbdBufferHead + i), LAUNCH_KEYS[i]);
    return 0;
}

struct RegisterPrograms {
    RegisterPrograms() {
        registerCommandInterpreter();
        registerNativeProgram("CODE.EXE", exitWithCode);
        registerNativeProgram("TAIL.EXE", keepTail);
        registerNativeProgram("EXECREP.EXE", execAndReport);
    }
} registerPrograms;

// The stand-in takes the menu's name for one test and gives it back after.
class StandInMenu {
public:
    explicit StandInMenu(int finalCode) {
        if (const NativeProgram* p = findNativeProgram("ZBMENU.EXE")) saved_ = *p;
        menuRuns = 0;
        menuFinalCode = finalCode;
        registerNativeProgram("ZBMENU.EXE", standInMenu);
    }
    ~StandInMenu() {
        if (saved_.entry) registerNativeProgram("ZBMENU.EXE", saved_.entry, saved_.imageParagraphs);
    }
    StandInMenu(const StandInMenu&) = delete;
    StandInMenu& operator=(const StandInMenu&) = delete;

private:
    NativeProgram saved_{};
};

// ---- host files

void writeExecutable(const std::string& path, const std::string& text, mode_t mode = 0755) {
    writeHostFile(path, text);
    chmod(path.c_str(), mode);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A script that writes its folder and its arguments, one a line, into out.
std::string reportingScript(const std::string& out, int exitCode) {
    return "#!/bin/sh\npwd -P > '" + out + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out +
           "'; done\nexit " + std::to_string(exitCode) + "\n";
}

// ---- an interactive interpreter

struct Shell {
    Session session;
    HeadlessDriver user{session};
    explicit Shell(const MachineSettings& s, std::string_view tail = "") : session(s) {
        session.start("COMMAND.COM", tail);
        user.idle();
    }
    void line(std::string_view text) {
        user.type(text);
        user.key("Enter");
    }
    // A row's text without the blanks after it.
    std::string row(int r) {
        std::string text = user.cells(r, 0, kTextColumns);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        return text;
    }
    const std::string& console() { return session.consoleOutput(); }
    // The console's text from the mark on.
    std::string since(std::size_t mark) { return console().substr(mark); }
};

// A one-command run, /C, to its end.
struct OneCommand {
    Session session;
    OneCommand(const MachineSettings& s, std::string_view program, std::string_view tail) : session(s) {
        session.start(program, tail);
        HeadlessDriver(session).idle();
    }
};

}  // namespace

// ---------------------------------------------------------------- the prompt and its input

TEST(commandInterpreter, promptShowsTheDriveAndEchoesWhatIsTyped) {
    TempDir dir;
    Shell sh(headlessSettings(dir));
    EXPECT_FALSE(sh.session.ended());
    // The banner, a blank line, then the prompt.
    EXPECT_FALSE(sh.row(0).empty());
    EXPECT_EQ(sh.row(1), "");
    EXPECT_EQ(sh.row(2), "C:\\>");
    sh.user.type("ech");
    EXPECT_EQ(sh.row(2), "C:\\>ech");
    sh.user.key("Backspace");
    EXPECT_EQ(sh.row(2), "C:\\>ec");
    sh.user.type("ho hi");
    sh.user.key("Enter");
    EXPECT_EQ(sh.row(2), "C:\\>echo hi");
    EXPECT_EQ(sh.row(3), "hi");
    // After a command, a blank line and the prompt again.
    EXPECT_EQ(sh.row(4), "");
    EXPECT_EQ(sh.row(5), "C:\\>");
}

TEST(commandInterpreter, lineHoldsAtMost127Characters) {
    TempDir dir;
    Shell sh(headlessSettings(dir));
    sh.user.type("ECHO ");
    std::size_t bellsBefore = sh.session.bellCount();
    sh.user.type(std::string(130, 'x'));
    // 122 more fit after "ECHO "; the rest ring the bell.
    EXPECT_EQ(sh.session.bellCount() - bellsBefore, 8u);
    std::size_t mark = sh.console().size();
    sh.user.key("Enter");
    EXPECT_EQ(sh.since(mark).substr(0, 2 + 122 + 2), "\r\n" + std::string(122, 'x') + "\r\n");
}

TEST(commandInterpreter, drivesDirectoriesAndTheirErrors) {
    TempDir dir, other;
    std::filesystem::create_directories(dir.file("sub/deeper"));
    MachineSettings settings = headlessSettings(dir);
    settings.drives.push_back({'D', other.path()});
    struct Step {
        const char* typed;
        const char* shown;   // the last line on screen afterwards: the new prompt, or the message above it
        bool message;
    } steps[] = {
        {"CD SUB", "C:\\SUB>", false},
        {"cd deeper", "C:\\SUB\\DEEPER>", false},
        {"CD ..", "C:\\SUB>", false},
        {"CD\\", "C:\\>", false},
        {"CD SUB\\DEEPER", "C:\\SUB\\DEEPER>", false},
        {"CD", "C:\\SUB\\DEEPER", true},
        {"CD..", "C:\\SUB>", false},
        {"CD NOPE", "Invalid directory", true},
        {"D:", "D:\\>", false},
        {"C:", "C:\\SUB>", false},
        {"Q:", "Invalid drive specification", true},
        {"CD Q:\\", "Invalid drive specification", true},
        {"NOSUCH", "Bad command or file name", true},
        {"NOSUCH.EXE /X", "Bad command or file name", true},
    };
    Shell sh(settings);
    for (const Step& step : steps) {
        sh.line(step.typed);
        int row = sh.user.cursorRow();
        // The prompt stands after a blank line that follows the message.
        EXPECT_EQ(sh.row(step.message ? row - 2 : row), step.shown) << step.typed;
    }
}

TEST(commandInterpreter, tailOfAProgramStartsWithTheCharacterAfterItsName) {
    TempDir dir;
    Shell sh(headlessSettings(dir));
    struct Case {
        const char* typed;
        const char* tail;
    } cases[] = {
        {"TAIL a  b", " a  b"},
        {"tail", ""},
        {"Z:\\TAIL.EXE/X 1", "/X 1"},
        {"TAIL;x", ";x"},
    };
    for (const Case& c : cases) {
        lastTail = "unset";
        sh.line(c.typed);
        EXPECT_EQ(lastTail, c.tail) << c.typed;
    }
}

// ---------------------------------------------------------------- built-in commands

TEST(commandInterpreter, typeDirSetAndPath) {
    TempDir dir;
    writeHostFile(dir.file("NOTE.TXT"), std::string("line one\r\nline two\r\n\x1Ahidden"));
    writeHostFile(dir.file("GO.BAT"), std::string("@ECHO %GREETING% from a batch file\r\n"));
    std::filesystem::create_directory(dir.file("GAMES"));
    Shell sh(headlessSettings(dir));

    std::size_t mark = sh.console().size();
    sh.line("TYPE NOTE.TXT");
    EXPECT_NE(sh.since(mark).find("line one\r\nline two\r\n"), std::string::npos);
    EXPECT_EQ(sh.since(mark).find("hidden"), std::string::npos);   // Ctrl-Z ends a text file

    mark = sh.console().size();
    sh.line("DIR");
    std::string listing = sh.since(mark);
    EXPECT_NE(listing.find("Directory of C:\\"), std::string::npos);
    EXPECT_NE(listing.find("NOTE     TXT         27"), std::string::npos) << listing;
    EXPECT_NE(listing.find("GAMES        <DIR>"), std::string::npos) << listing;
    EXPECT_NE(listing.find("        3 file(s)           63 bytes\r\n"), std::string::npos) << listing;

    mark = sh.console().size();
    sh.line("DIR *.XYZ");
    EXPECT_NE(sh.since(mark).find("File not found"), std::string::npos);

    mark = sh.console().size();
    sh.line("PATH");
    EXPECT_NE(sh.since(mark).find("PATH=Z:\\\r\n"), std::string::npos);
    sh.line("SET GREETING=hello");
    mark = sh.console().size();
    sh.line("SET");
    EXPECT_NE(sh.since(mark).find("GREETING=hello\r\n"), std::string::npos);
    mark = sh.console().size();
    sh.line("GO");
    EXPECT_NE(sh.since(mark).find("hello from a batch file"), std::string::npos);

    sh.line("PATH c:\\bin;Z:\\");
    mark = sh.console().size();
    sh.line("PATH");
    EXPECT_NE(sh.since(mark).find("PATH=C:\\BIN;Z:\\\r\n"), std::string::npos);
    // Without Z: on the path the programs there are not found by name.
    sh.line("PATH ;");
    mark = sh.console().size();
    sh.line("CODE 1");
    EXPECT_NE(sh.since(mark).find("Bad command or file name"), std::string::npos);
}

TEST(commandInterpreter, exitEndsTheInterpreterAndTheSession) {
    TempDir dir;
    Shell sh(headlessSettings(dir));
    sh.line("CODE 9");
    sh.line("EXIT");
    ASSERT_TRUE(sh.session.ended());
    EXPECT_EQ(sh.session.exitCode(), 0);
}

// ---------------------------------------------------------------- batch files

TEST(commandInterpreter, batchFileWithParametersCallAndPause) {
    TempDir dir;
    writeHostFile(dir.file("MAIN.BAT"), std::string("@ECHO OFF\r\n"
                                                    "ECHO first %1\r\n"
                                                    "CALL SUB.BAT %2\r\n"
                                                    "ECHO back in %0\r\n"
                                                    "PAUSE\r\n"
                                                    "ECHO after the pause\r\n"));
    writeHostFile(dir.file("SUB.BAT"), std::string("ECHO in sub with %1\r\n"));
    Shell sh(headlessSettings(dir));
    std::size_t mark = sh.console().size();
    sh.line("MAIN alpha beta");
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("first alpha\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("in sub with beta\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("back in MAIN\r\n"), std::string::npos) << out;
    // ECHO OFF: the lines themselves are not shown.
    EXPECT_EQ(out.find("ECHO first"), std::string::npos) << out;
    EXPECT_LT(out.find("in sub"), out.find("back in"));
    // PAUSE waits for a key.
    EXPECT_NE(out.find("Press any key to continue . . ."), std::string::npos);
    EXPECT_EQ(out.find("after the pause"), std::string::npos);
    EXPECT_FALSE(sh.session.ended());
    sh.user.key("Space");
    out = sh.since(mark);
    EXPECT_NE(out.find("after the pause"), std::string::npos);
    // The echo is on again at the prompt.
    EXPECT_EQ(sh.row(sh.user.cursorRow()), "C:\\>");
}

TEST(commandInterpreter, batchLinesEchoWithThePromptUnlessHidden) {
    TempDir dir;
    writeHostFile(dir.file("SHOW.BAT"), std::string("ECHO shown\r\n@ECHO hidden\r\n"));
    Shell sh(headlessSettings(dir));
    std::size_t mark = sh.console().size();
    sh.line("SHOW");
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("C:\\>ECHO shown\r\nshown\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ECHO hidden"), std::string::npos) << out;
    EXPECT_NE(out.find("hidden\r\n"), std::string::npos) << out;
}

TEST(commandInterpreter, batchNamingAnotherWithoutCallEndsTheFirst) {
    TempDir dir;
    writeHostFile(dir.file("FIRST.BAT"), std::string("@SECOND\r\n@ECHO not reached\r\n"));
    writeHostFile(dir.file("SECOND.BAT"), std::string("@ECHO in second\r\n@CODE 4\r\n"));
    OneCommand run(headlessSettings(dir), "COMMAND.COM", " /C FIRST.BAT");
    ASSERT_TRUE(run.session.ended());
    const std::string& out = run.session.consoleOutput();
    EXPECT_NE(out.find("in second"), std::string::npos);
    EXPECT_EQ(out.find("not reached"), std::string::npos);
    EXPECT_EQ(run.session.exitCode(), 4);
}

TEST(commandInterpreter, errorlevelIsTheLastProgramsCode) {
    TempDir dir;
    writeHostFile(dir.file("LEVEL.BAT"), std::string("@ECHO OFF\r\n"
                                                     "CODE 5\r\n"
                                                     "IF ERRORLEVEL 5 ECHO at least five\r\n"
                                                     "IF ERRORLEVEL 6 ECHO at least six\r\n"
                                                     "IF NOT ERRORLEVEL 6 ECHO below six\r\n"));
    OneCommand run(headlessSettings(dir), "COMMAND.COM", " /C LEVEL");
    ASSERT_TRUE(run.session.ended());
    const std::string& out = run.session.consoleOutput();
    EXPECT_NE(out.find("at least five"), std::string::npos);
    EXPECT_EQ(out.find("at least six"), std::string::npos);
    EXPECT_NE(out.find("below six"), std::string::npos);
}

// ---------------------------------------------------------------- the search along PATH

TEST(commandInterpreter, searchTakesComThenExeThenBatAndTheCurrentFolderFirst) {
    // Host scripts stand for the programs: they run whatever their name's
    // extension, so each kind can answer with its own code.
    struct Case {
        const char* what;
        std::vector<const char*> files;   // "BIN/" ones lie in C:\BIN, which is on PATH
        const char* command;
        int code;                         // -1: nothing found
    } cases[] = {
        {"all three", {"HELLO.COM", "HELLO.EXE", "HELLO.BAT"}, "HELLO", 1},
        {"exe and bat", {"HELLO.EXE", "HELLO.BAT"}, "HELLO", 2},
        {"bat alone", {"HELLO.BAT"}, "HELLO", 3},
        {"given extension", {"HELLO.COM", "HELLO.EXE", "HELLO.BAT"}, "HELLO.EXE", 2},
        {"given batch extension", {"HELLO.COM", "HELLO.BAT"}, "hello.bat", 3},
        {"current before PATH", {"HELLO.BAT", "BIN/HELLO.COM"}, "HELLO", 3},
        {"PATH when not here", {"BIN/HELLO.EXE"}, "HELLO", 2},
        {"a path of its own", {"HELLO.COM", "BIN/HELLO.EXE"}, "C:\\BIN\\HELLO", 2},
        {"given extension, other kinds only", {"HELLO.COM"}, "HELLO.EXE", -1},
        {"nothing", {}, "HELLO", -1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("BIN"));
        for (std::string file : c.files) {
            std::string ext = file.substr(file.size() - 3);
            if (ext == "BAT") writeHostFile(dir.file(file), std::string("@CODE 3\r\n"));
            else writeExecutable(dir.file(file), std::string("#!/bin/sh\nexit ") + (ext == "COM" ? "1" : "2") + "\n");
        }
        writeHostFile(dir.file("RUN.BAT"), "@PATH C:\\BIN;Z:\\\r\n@CODE 99\r\n@" + std::string(c.command) + "\r\n");
        OneCommand run(runningHostPrograms(headlessSettings(dir)), "COMMAND.COM", " /C RUN");
        ASSERT_TRUE(run.session.ended()) << c.what;
        bool notFound = run.session.consoleOutput().find("Bad command or file name") != std::string::npos;
        EXPECT_EQ(notFound, c.code < 0) << c.what;
        // Nothing run: the code stays that of the program before.
        EXPECT_EQ(run.session.exitCode(), c.code < 0 ? 99 : c.code) << c.what;
    }
}

// ---------------------------------------------------------------- /C and the stand-in interpreter

TEST(commandInterpreter, slashCRunsOneCommandAndReturnsItsCode) {
    TempDir dir;
    struct Case {
        const char* tail;
        int code;
    } cases[] = {
        {" /C CODE 42", 42},
        {" /c code 7", 7},
        {"/C ECHO just this", 0},
    };
    for (const Case& c : cases) {
        OneCommand run(headlessSettings(dir), "COMMAND.COM", c.tail);
        ASSERT_TRUE(run.session.ended()) << c.tail;
        EXPECT_EQ(run.session.exitCode(), c.code) << c.tail;
    }
    OneCommand echo(headlessSettings(dir), "COMMAND.COM", " /C ECHO just this");
    EXPECT_EQ(echo.session.consoleOutput(), "just this\r\n");
}

TEST(commandInterpreter, missingCommandComOnAnyDriveRunsTheBuiltInOne) {
    TempDir dir;
    writeHostFile(dir.file("X.BAT"), std::string("@CODE 12\r\n"));
    for (const char* program : {"C:\\COMMAND.COM", "command.com", "C:\\DOS\\COMMAND.COM", "Q:\\COMMAND.COM"}) {
        OneCommand run(headlessSettings(dir), "EXECREP.EXE", std::string(" ") + program + " /C X.BAT");
        ASSERT_TRUE(run.session.ended()) << program;
        EXPECT_EQ(run.session.exitCode(), 12) << program;
    }
    // Other missing programs stay missing.
    OneCommand other(headlessSettings(dir), "EXECREP.EXE", " C:\\OTHER.COM /C X.BAT");
    EXPECT_EQ(other.session.exitCode(), 200 + dosError::fileNotFound);
}

// ---------------------------------------------------------------- host programs

TEST(commandInterpreter, hostProgramGetsItsArgumentsWithoutAShellInTheCurrentFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::string out = dir.file("args.txt");
    writeExecutable(dir.file("REPORT.SH"), reportingScript(out, 7));
    Shell sh(runningHostPrograms(headlessSettings(dir)));
    sh.line("CD SUB");
    sh.line("C:\\REPORT.SH one $(touch PWNED) ;rm `touch PWNED2` \"two\" *");
    std::vector<std::string> lines = linesOf(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::filesystem::canonical(dir.file("sub")).string());
    std::vector<std::string> args(lines.begin() + 1, lines.end());
    EXPECT_EQ(args, (std::vector<std::string>{"one", "$(touch", "PWNED)", ";rm", "`touch", "PWNED2`", "\"two\"", "*"}));
    for (const char* name : {"PWNED", "PWNED2", "sub/PWNED", "sub/PWNED2"})
        EXPECT_FALSE(exists(dir.file(name))) << name;
    // Its exit status is the DOS return code.
    std::size_t mark = sh.console().size();
    sh.line("IF ERRORLEVEL 7 ECHO seven");
    sh.line("IF ERRORLEVEL 8 ECHO eight");
    // Output lines, not the echo of the typed ones.
    EXPECT_NE(sh.since(mark).find("\nseven\r\n"), std::string::npos);
    EXPECT_EQ(sh.since(mark).find("\neight\r\n"), std::string::npos);
}

TEST(commandInterpreter, hostExitStatusIsTheReturnCode) {
    TempDir dir;
    writeHostFile(dir.file("ELF.EXE"), readHostFile("/bin/false"));
    chmod(dir.file("ELF.EXE").c_str(), 0755);
    struct Case {
        const char* script;   // nullptr: the ELF file
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"exit 300", 300 & 0xFF},
        {"kill -KILL $$", 255},   // a signal has no status: the highest code
        {nullptr, 1},             // /bin/false, found by its ELF header
    };
    for (const Case& c : cases) {
        if (c.script) writeExecutable(dir.file("STATUS.SH"), std::string("#!/bin/sh\n") + c.script + "\n");
        OneCommand run(runningHostPrograms(headlessSettings(dir)), "EXECREP.EXE", c.script ? " C:\\STATUS.SH" : " C:\\ELF.EXE");
        ASSERT_TRUE(run.session.ended()) << (c.script ? c.script : "elf");
        EXPECT_EQ(run.session.exitCode(), c.code) << (c.script ? c.script : "elf");
    }
}

TEST(commandInterpreter, fileWithoutItsRunBitIsNoHostProgram) {
    TempDir dir;
    std::string out = dir.file("args.txt");
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
    } cases[] = {
        {"NOEXEC.SH", reportingScript(out, 0), 0644},
        {"NOEXEC.SH", reportingScript(out, 0), 0655},   // others may run it, its owner may not
        {"PLAIN.SH", "echo no magic > '" + out + "'\n", 0755},
    };
    for (const Case& c : cases) {
        writeExecutable(dir.file(c.name), c.text, c.mode);
        OneCommand run(runningHostPrograms(headlessSettings(dir)), "EXECREP.EXE", std::string(" C:\\") + c.name);
        EXPECT_EQ(run.session.exitCode(), 200 + dosError::invalidFormat) << c.name << " " << c.mode;
        EXPECT_FALSE(exists(out)) << c.name;
        std::filesystem::remove(dir.file(c.name));
    }
}

// ---------------------------------------------------------------- the session's road

TEST(commandInterpreter, sessionRunsTheLaunchAndComesBackToTheMenu) {
    struct Case {
        const char* what;
        const char* launch;   // ZBTMP.BAT
        int finalCode;        // the menu's second run ends with it
    } cases[] = {
        {"host program", "@ECHO OFF\r\nC:\r\nCD\\APPS\r\nHOST.SH\r\nCD\\\r\nZB\r\n", 0},
        {"its code", "@ECHO OFF\r\nC:\r\nCD\\APPS\r\nHOST.SH\r\nCD\\\r\nZB\r\n", 3},
        // The program's drive stays current: ZB.BAT is found along PATH.
        {"program on Z:", "@ECHO OFF\r\nZ:\r\nCD\\\r\nCODE 1\r\nC:\\APPS\\HOST.SH\r\nCD\\\r\nZB\r\n", 0},
    };
    for (const Case& c : cases) {
        StandInMenu menu(c.finalCode);
        TempDir dir;
        std::filesystem::create_directory(dir.file("APPS"));
        writeExecutable(dir.file("APPS/HOST.SH"), "#!/bin/sh\ntouch \"" + dir.file("APPS/ran") + "\"\n");
        writeHostFile(dir.file("ZBTMP.BAT"), std::string(c.launch));
        writeHostFile(dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nZBMENU\r\n"));
        Session s(runningHostPrograms(headlessSettings(dir)));
        s.start("ZBMENU.EXE");
        s.runUntilIdle();
        ASSERT_TRUE(s.ended()) << c.what << ": " << s.consoleOutput();
        EXPECT_TRUE(exists(dir.file("APPS/ran"))) << c.what;
        EXPECT_EQ(menuRuns, 2) << c.what;
        EXPECT_EQ(s.exitCode(), c.finalCode) << c.what;
        // The keys the menu queued were read as typed at the prompt.
        EXPECT_NE(s.consoleOutput().find("C:\\>ZBTMP.BAT\r\n"), std::string::npos) << c.what;
    }
}

TEST(commandInterpreter, menuEndingWithNothingQueuedEndsTheSessionAtOnce) {
    StandInMenu menu(0);
    menuRuns = 1;   // the stand-in's later runs queue nothing
    TempDir dir;
    Session s(headlessSettings(dir));
    s.start("ZBMENU.EXE");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(menuRuns, 2);
    EXPECT_EQ(s.consoleOutput(), "");   // the interpreter said nothing of its own
}

// The session's first program goes through the interpreter, so it is
// found as a command is: a name without its extension, a batch file, a
// built-in program of Z:; it gets its arguments as typed.
TEST(commandInterpreter, sessionsFirstProgramIsFoundAsACommandIs) {
    TempDir dir;
    writeHostFile(dir.file("GO.BAT"), std::string("@ECHO OFF\r\nECHO batch ran %1\r\nCODE 6\r\n"));
    {
        Session s(headlessSettings(dir));
        s.start("GO", " now");
        s.runUntilIdle();
        ASSERT_TRUE(s.ended()) << s.consoleOutput();
        EXPECT_EQ(s.consoleOutput(), "batch ran now\r\n");
        EXPECT_EQ(s.exitCode(), 6);
    }
    Session s(headlessSettings(dir));
    s.start("TAIL", " a b");
    s.runUntilIdle();
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(lastTail, " a b");
    EXPECT_EQ(s.consoleOutput(), "");
}

TEST(commandInterpreter, failedLaunchLeavesTheSessionAtThePrompt) {
    StandInMenu menu(0);
    TempDir dir;
    // No ZBTMP.BAT: the queued command is not found, and the user has the prompt.
    Session s(headlessSettings(dir));
    s.start("ZBMENU.EXE");
    s.runUntilIdle();
    EXPECT_FALSE(s.ended());
    EXPECT_NE(s.consoleOutput().find("Bad command or file name"), std::string::npos);
    // Typing ZBMENU at the prompt and leaving the menu ends the session.
    HeadlessDriver user(s);
    user.type("ZBMENU");
    user.key("Enter");
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(menuRuns, 2);
}
