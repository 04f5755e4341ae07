// The runner RES.COM, the file the build assembles, run on the x86 core in
// headless sessions: every row of its failure table (message bytes, key
// wait, exit code, the queued "ZB.BAT" keys), the drive and directory it
// leaves, the tail a directly run program and a batch file get, and the
// bytes the menu carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/native_programs.h"
#include "runner/runner_image.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

const std::string RES_COM = std::string(ZB_BINARY_DIR) + "/RES.COM";

constexpr uint16_t SMALL_MEMORY_KB = 64;   // too little for BIG.COM once the runner holds its part
constexpr std::size_t BIG_COM_BYTES = 40000;

const std::string IMPROPER_USE =
    "\r\nZ.B.Menu RES.COM V1.0  Program runner of Z.B.Menu\r\n"
    "Improper RES.COM use, RES.COM Aborting Immediately!\r\n";
const std::string INVALID_DRIVE = "\r\nInvalid Drive!";
const std::string INVALID_PATH = "\r\nInvalid Path!";
const std::string RETURN_PROMPT = "\r\nPress any key to return to Z.B.Menu ...\r\n";
const std::string NOT_FOUND = "\r\n  Couldn't Find Specified File!  Press a key.\r\n\r\n";
const std::string CANNOT_SHELL = "\r\n  Couldn't Shell!  Press a key.\r\n\r\n";

// 40:1Ah onwards after a run that brings the menu back: head, tail, then
// "Z", "B", ".", "B", "A", "T" and Enter with their scan bytes.
const std::vector<uint8_t> KEY_QUEUE = {0x1E, 0x00, 0x2C, 0x00, 0x5A, 0x1E, 0x42, 0x30, 0x2E,
                                        0x34, 0x42, 0x30, 0x41, 0x1E, 0x54, 0x14, 0x0D, 0x1C};

// The program the runner starts: prints "run[", its command tail, "]".
constexpr const char* RUN_COM = R"(
        org 100h
        mov bl, [80h]
        xor bh, bh
        mov byte [bx+81h], '$'
        mov dx, open
        mov ah, 09h
        int 21h
        mov dx, 81h
        int 21h
        mov dx, close
        int 21h
        mov ax, 4C03h
        int 21h
open:   db 'run[$'
close:  db ']$'
)";

void assemble(const std::string& hostPath, const std::string& source) { assembleNasmAt(hostPath, source); }

// Drive C: with the runner in its root, GAMES\RUN.COM, RUN.COM in the root
// and a GAMES\BIG.COM too large for a small machine; drive D: with
// TOOLS\RUN.COM.
struct Installation {
    Installation() {
        std::filesystem::copy_file(RES_COM, c.file("RES.COM"));
        std::filesystem::create_directory(c.file("GAMES"));
        std::filesystem::create_directory(d.file("TOOLS"));
        assemble(c.file("GAMES/RUN.COM"), RUN_COM);
        std::filesystem::copy_file(c.file("GAMES/RUN.COM"), c.file("RUN.COM"));
        std::filesystem::copy_file(c.file("GAMES/RUN.COM"), d.file("TOOLS/RUN.COM"));
        std::vector<uint8_t> big(BIG_COM_BYTES, 0x90);
        big[0] = 0xCD;   // INT 20h
        big[1] = 0x20;
        writeHostFile(c.file("GAMES/BIG.COM"), big);
    }
    MachineSettings settings(uint16_t memoryKb = 640) const {
        MachineSettings s = headlessSettings(c);
        s.memoryKb = memoryKb;
        s.guestInstructionLimit = 50000000;
        s.drives.push_back({'D', d.path()});
        return s;
    }
    TempDir c, d;
};

struct Outcome {
    bool waitedForKey = false;
    std::string consoleAtWait;        // what was on the console when it waited
    std::string console;
    int exitCode = -1;
    std::vector<uint8_t> keyArea;     // 40:1Ah, 18 bytes
    bool bufferEmpty = false;
    uint8_t drive = 0;
    std::string directory;            // of the current drive
    bool interruptsOn = false;
    std::string failure;
};

// Runs "RES" with the tail; a key wait gets a space.
Outcome runRunner(const Installation& install, std::string_view tail, uint16_t memoryKb = 640,
                  bool keyBeforeStart = false) {
    Session s(install.settings(memoryKb));
    // A key typed ahead, before the runner started.
    if (keyBeforeStart) s.pushKey(0x2D78);   // x
    s.start("RES.COM", tail);
    HeadlessDriver user(s);
    user.idle();
    Outcome o;
    if (!s.ended()) {
        o.waitedForKey = true;
        o.consoleAtWait = s.consoleOutput();
        user.key("Space");
    }
    EXPECT_TRUE(s.ended()) << tail << ": " << s.failure();
    Machine& m = s.machine();
    o.console = s.consoleOutput();
    o.exitCode = s.exitCode();
    const uint8_t* area = m.at(kBiosDataSegment, bda::kbdBufferHead);
    o.keyArea.assign(area, area + KEY_QUEUE.size());
    o.bufferEmpty = m.bios16(bda::kbdBufferHead) == m.bios16(bda::kbdBufferTail);
    o.drive = m.dos.currentDrive;
    o.directory = m.dos.drives[m.dos.currentDrive].currentDir;
    o.interruptsOn = m.ports.interruptsEnabled;
    o.failure = s.failure();
    return o;
}

// A stand-in for the built-in command interpreter that records what it was
// given; the real one is put back when the test ends.
std::string interpreterTail;
std::string interpreterDirectory;
// The session's own start, with its switch, goes on to the real
// interpreter, which runs the runner; the runner's exec is recorded.
int recordingInterpreter(std::string_view tail) {
    std::size_t start = tail.find_first_not_of(' ');
    if (start != std::string_view::npos && tail.substr(start).starts_with(SESSION_SWITCH)) return commandMain(tail);
    interpreterTail = tail;
    char dir[64] = {};
    dosGetCurrentDir(0, dir);
    interpreterDirectory = dir;
    return 0;
}

struct InterpreterStandIn {
    InterpreterStandIn() {
        if (const NativeProgram* p = findNativeProgram("COMMAND.COM")) original = *p;
        registerNativeProgram("COMMAND.COM", recordingInterpreter, 16);
        interpreterTail = "(not run)";
        interpreterDirectory.clear();
    }
    ~InterpreterStandIn() {
        if (original.entry) registerNativeProgram("COMMAND.COM", original.entry, original.imageParagraphs);
    }
    NativeProgram original;
};

}  // namespace

TEST(res_com, everyOutcomeHasItsMessageKeyWaitExitCodeAndRestart) {
    struct Case {
        const char* name;
        const char* tail;
        uint16_t memoryKb;
        std::string console;
        bool waits;
        int exitCode;
        bool restartsMenu;
    };
    const Case cases[] = {
        {"no command text", "", 640, IMPROPER_USE, false, 1, false},
        // An upper-case P is no switch: the text starts with "-", no drive.
        {"upper-case switch", " -P C:\\GAMES\\RUN.COM", 640, INVALID_DRIVE + RETURN_PROMPT, true, 0, true},
        {"no such drive", " Q:\\X.COM", 640, INVALID_DRIVE + RETURN_PROMPT, true, 0, true},
        {"no letter", " 1:\\X.COM", 640, INVALID_DRIVE + RETURN_PROMPT, true, 0, true},
        {"no such directory", " C:\\NOWHERE\\RUN.COM", 640, INVALID_PATH + RETURN_PROMPT, true, 0, true},
        // A backslash in the parameters moves the directory part onto them.
        {"backslash in parameters", " C:\\GAMES\\RUN.COM X\\Y", 640, INVALID_PATH + RETURN_PROMPT, true, 0,
         true},
        {"no dot", " C:\\GAMES\\RUN", 640, CANNOT_SHELL, true, 1, false},
        {"no such program", " C:\\GAMES\\MISSING.COM", 640, NOT_FOUND, true, 1, false},
        {"program does not fit", " C:\\GAMES\\BIG.COM", SMALL_MEMORY_KB, CANNOT_SHELL, true, 1, false},
        {"program ran with pause", " -p C:\\GAMES\\RUN.COM", 640, "run[]" + RETURN_PROMPT, true, 0, true},
        {"program ran", " C:\\GAMES\\RUN.COM", 640, "run[]", false, 0, true},
        // A program run directly gets none of the parameters.
        {"program ran, parameters dropped", " C:\\GAMES\\RUN.COM A B", 640, "run[]", false, 0, true},
    };
    Installation install;
    for (const Case& c : cases) {
        Outcome o = runRunner(install, c.tail, c.memoryKb);
        EXPECT_EQ(o.console, c.console) << c.name;
        EXPECT_EQ(o.waitedForKey, c.waits) << c.name;
        if (c.waits) {
            EXPECT_EQ(o.consoleAtWait, c.console) << c.name << ": the message comes before the wait";
        }
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name;
        if (c.restartsMenu) {
            EXPECT_EQ(o.keyArea, KEY_QUEUE) << c.name;
        } else {
            EXPECT_TRUE(o.bufferEmpty) << c.name;
        }
        EXPECT_TRUE(o.interruptsOn) << c.name;
        EXPECT_EQ(o.failure, "") << c.name;
    }
}

TEST(res_com, leavesTheProgramsDriveAndDirectoryCurrent) {
    struct Case {
        const char* tail;
        uint8_t drive;         // 0 = A
        const char* directory;
    };
    const Case cases[] = {
        {" C:\\GAMES\\RUN.COM", 2, "GAMES"},
        {" c:\\games\\run.com", 2, "GAMES"},   // the drive letter in either case
        {" D:\\TOOLS\\RUN.COM", 3, "TOOLS"},
        // In the root the directory part is "C:" alone, which keeps C:'s
        // current directory, the root the runner was started in.
        {" C:\\RUN.COM", 2, ""},
    };
    Installation install;
    for (const Case& c : cases) {
        Outcome o = runRunner(install, c.tail);
        EXPECT_EQ(o.console, "run[]") << c.tail;
        EXPECT_EQ(o.exitCode, 0) << c.tail;
        EXPECT_EQ(o.drive, c.drive) << c.tail;
        EXPECT_EQ(o.directory, c.directory) << c.tail;
        EXPECT_EQ(o.keyArea, KEY_QUEUE) << c.tail;
    }
}

TEST(res_com, keysWaitingBeforeTheRunAreDiscarded) {
    Installation install;
    Outcome o = runRunner(install, " C:\\GAMES\\RUN.COM", 640, true);
    EXPECT_FALSE(o.waitedForKey);
    EXPECT_EQ(o.keyArea, KEY_QUEUE);
}

TEST(res_com, batchFileGoesToTheInterpreterWithItsParameters) {
    Installation install;
    InterpreterStandIn standIn;
    // No C:\COMMAND.COM: the built-in interpreter stands in for it.
    Outcome o = runRunner(install, " C:\\GAMES\\GO.BAT PARAMS");
    EXPECT_EQ(interpreterTail, " /C GO.BAT PARAMS");
    EXPECT_EQ(interpreterDirectory, "GAMES");
    EXPECT_EQ(o.console, "");
    EXPECT_FALSE(o.waitedForKey);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.keyArea, KEY_QUEUE);
}

TEST(res_com, interpreterOnDriveCIsTheOneThatRuns) {
    Installation install;
    InterpreterStandIn standIn;
    std::filesystem::copy_file(install.c.file("RUN.COM"), install.c.file("COMMAND.COM"));
    Outcome o = runRunner(install, " -p c:\\games\\go.bat");
    EXPECT_EQ(interpreterTail, "(not run)");
    EXPECT_EQ(o.console, "run[ /C go.bat]" + RETURN_PROMPT);
    EXPECT_TRUE(o.waitedForKey);
    EXPECT_EQ(o.exitCode, 0);
}

TEST(res_com, firstDotOfTheWholeTextDecidesABatchFile) {
    // A directory with an extension beginning with B makes any program in
    // it count as a batch file.
    Installation install;
    std::filesystem::create_directory(install.c.file("OLD.BIN"));
    std::filesystem::copy_file(install.c.file("RUN.COM"), install.c.file("OLD.BIN/RUN.COM"));
    InterpreterStandIn standIn;
    Outcome o = runRunner(install, " C:\\OLD.BIN\\RUN.COM");
    EXPECT_EQ(interpreterTail, " /C RUN.COM");
    EXPECT_EQ(interpreterDirectory, "OLD.BIN");
    EXPECT_EQ(o.console, "");
}

TEST(res_com, longestCommandLineIsTakenWhole) {
    // 126 characters of tail, the most DOS passes: every parameter reaches
    // the batch file.
    Installation install;
    std::string tail = " C:\\GAMES\\GO.BAT ";
    tail.append(126 - tail.size(), 'p');
    InterpreterStandIn standIn;
    Outcome o = runRunner(install, tail);
    EXPECT_EQ(interpreterTail, " /C " + tail.substr(std::string(" C:\\GAMES\\").size()));
    EXPECT_EQ(o.exitCode, 0);
}

TEST(res_com, imageCarriedByTheMenuIsTheBuiltFile) {
    EXPECT_EQ(readHostFile(RES_COM), std::vector<uint8_t>(RUNNER_IMAGE, RUNNER_IMAGE + RUNNER_IMAGE_SIZE));
}
