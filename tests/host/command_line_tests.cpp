// The zbmenu program's command line, run as built: the forms it refuses
// with a clear message and exit status 2 (a folder as the script, sound
// that cannot be written, dates the calendar lacks, numbers with blanks),
// the neighbouring forms it takes, and a script's waits beyond a day.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.h"
#include "tests/test_support.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;

struct Outcome {
    int status;
    std::string output;   // standard output and error together
};

// zbmenu on the check program, which ends at the script's key.
Outcome runZbmenu(const TempDir& dir, const std::string& args) {
    writeHostFile(dir.file("script.txt"), "key a\n");
    std::string command = "cd '" + dir.path() + "' && '" + std::string(ZB_BINARY_DIR) +
                          "/zbmenu' --headless --run PCCHECK.EXE --mpu401 none " + args + " 2>&1 </dev/null";
    Outcome o{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return o;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) o.output.append(buffer, n);
    int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

}  // namespace

TEST(commandLine, refusedFormsSayWhyAndExitWithTwo) {
    struct Case {
        const char* args;
        const char* message;   // part of what zbmenu says
    } cases[] = {
        {"--script sub", "the script sub is a folder"},
        {"--script script.txt --audio-out sub", "cannot write the sound to sub"},
        {"--script script.txt --audio-out nowhere/sound.wav", "cannot write the sound to nowhere/sound.wav"},
        {"--script script.txt --audio-out sub/", "cannot write the sound to sub/"},
        {"--script script.txt --clock 2024-02-31T00:00:00", "--clock takes"},
        {"--script script.txt --clock 2023-02-29T00:00:00", "--clock takes"},
        {"--script script.txt --clock 2024-04-31T12:00:00", "--clock takes"},
        {"--script script.txt --clock 2024-00-10T12:00:00", "--clock takes"},
        {"--script script.txt --clock 2024-1-10T12:00:00", "--clock takes"},
        {"--script script.txt --clock ' 2024-01-10T12:00:00'", "--clock takes"},
        {"--script script.txt --clock '2024-01-10T12:00: 0'", "--clock takes"},
        {"--script script.txt --clock 2024-01-10T12:00:00Z", "--clock takes"},
        {"--script script.txt --clock +024-01-10T12:00:00", "--clock takes"},
        {"--script script.txt --memory ' 640'", "--memory takes"},
        {"--script script.txt --memory '640 '", "--memory takes"},
        {"--script script.txt --memory '6 40'", "--memory takes"},
        {"--script script.txt --memory +640", "--memory takes"},
        {"--script script.txt --resident ' 0'", "--resident takes"},
        {"--script script.txt --scale ' 2'", "--scale takes"},
        {"--script script.txt --dos ' 6.22'", "--dos takes"},
        {"--script script.txt --dos '6. 22'", "--dos takes"},
        {"--script script.txt --label C=", "--label takes"},
        {"--script script.txt --label C=TWELVE_CHARS", "--label takes"},
        {"--script script.txt --label 1=GAMES", "--label takes"},
        {"--script script.txt --label C=A*B", "a volume label cannot hold '*'"},
        {"--script script.txt --label C=A.B", "a volume label cannot hold '.'"},
        {"--script script.txt --serial modem", "--serial is null-modem or none"},
        {"--script script.txt --mouse four-button", "--mouse is present, three-button"},
    };
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    for (const Case& c : cases) {
        Outcome o = runZbmenu(dir, c.args);
        EXPECT_EQ(o.status, EXIT_BAD_USAGE) << c.args << "\n" << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.args << "\n" << o.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
}

TEST(commandLine, theFormsBesideThemAreTaken) {
    const char* ACCEPTED[] = {
        "--script script.txt --clock 2024-02-29T00:00:00",
        "--script script.txt --clock 2023-12-31T23:59:59",
        "--script script.txt --clock 1980-01-01T00:00:00",
        "--script script.txt --memory 640",
        "--script script.txt --memory 064",
        "--script script.txt --dos 6.22",
        "--script script.txt --audio-out sub/sound.wav",
        "--script script.txt --audio-out sound.wav",
        "--script script.txt --label C=GAMES --label 'd=my disk'",
        "--script script.txt --label C=ELEVENCHARS",
        "--script script.txt --serial none",
        "--script script.txt --mouse three-button",
    };
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    for (const char* args : ACCEPTED) {
        Outcome o = runZbmenu(dir, args);
        EXPECT_EQ(o.status, 0) << args << "\n" << o.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("sub/sound.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("sound.wav")));
}

// The label reaches DOS, and the first program's line its redirection:
// VOL's line lands in the file, the label in upper case.
TEST(commandLine, aLabelGivenIsTheOneVolShowsAndTheRunLineRedirects) {
    TempDir dir;
    writeHostFile(dir.file("script.txt"), "idle\n");
    std::string command = "cd '" + dir.path() + "' && '" + std::string(ZB_BINARY_DIR) +
                          "/zbmenu' --headless --script script.txt --mpu401 none --label c=games --label C=Games2"
                          " --run 'COMMAND.COM /C VOL > VOL.TXT' 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes = readHostFile(dir.file("VOL.TXT"));
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Volume in drive C is GAMES2"), std::string::npos) << text;
}

TEST(commandLine, scriptWaitsBeyondADayAreRefusedWithTheirLine) {
    struct Case {
        const char* wait;
        bool taken;
    } cases[] = {
        {"86400s", true},
        {"86401s", false},
        {"86400000ms", true},
        {"86400001ms", false},
        {"1573040t", true},
        {"1573041t", false},
        {"4294967295t", false},
        {"15460000000000s", false},        // times the clock rate, past 64 bits
        {"99999999999999999999999s", false},
        {"18446744073709551615ms", false},
    };
    for (const Case& c : cases) {
        std::istringstream in(std::string("idle\n# a comment\nwait ") + c.wait + "\n");
        ParsedScript s = parseScript(in);
        EXPECT_EQ(s.ok(), c.taken) << c.wait << ": " << s.error;
        if (!c.taken) {
            EXPECT_EQ(s.error, "line 3: a wait is at most a day: 86400s, 86400000ms or 1573040t") << c.wait;
        }
    }
    std::istringstream day("wait 86400s\n");
    ParsedScript s = parseScript(day);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.commands[0].clocks, uint64_t(86400) * 1193182);
}
