// The demo programs in the built drive folder: every program the demo menu
// names on C: is there, the host scripts can run, and the guest programs
// behave when run headless: their text, their keys, their exit codes, the
// pixels of the colour chart and the speaker's ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/ports.h"
#include "tests/menu_run.h"
#include "tests/test_support.h"

namespace {

const std::string DEMO_DIR = std::string(ZB_BINARY_DIR) + "/demo";
const std::string PROGRAM_DIR = DEMO_DIR + "/DEMO";

constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_COMMAND = 0x43;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint8_t SPEAKER_BITS = 0x03;   // timer 2 gate and speaker data
constexpr uint32_t VIDEO_MEMORY = 0xA0000;
constexpr int TUNE_TICK_LIMIT = 2000;    // far more than the tune lasts

// The host file of a menu entry on C:: its path below the drive folder,
// with the "?" and "*" marks taken off its name.
struct NamedProgram {
    std::string hostPath;
    std::string name;
};

std::vector<NamedProgram> programsOnC() {
    std::ifstream in(std::string(ZB_SOURCE_DIR) + "/demo/menu.json");
    nlohmann::json menu = nlohmann::json::parse(in);
    std::vector<NamedProgram> out;
    for (const auto& page : menu.at("pages")) {
        for (const auto& entry : page) {
            if (entry.at("drive").get<std::string>() != "C:") continue;
            std::string path = entry.at("path").get<std::string>();
            std::string name = entry.at("name").get<std::string>();
            name.erase(0, name.find_first_not_of("?*"));
            std::string host = DEMO_DIR;
            for (char c : path) host.push_back(c == '\\' ? '/' : c);
            if (host.back() != '/') host.push_back('/');
            out.push_back({host + name, name});
        }
    }
    return out;
}

// A session whose C: is a fresh copy of the built demo programs, so a
// program that writes cannot change the build.
struct DemoRun : menu_test::OwnDrive, menu_test::HeadlessRun {
    DemoRun() : HeadlessRun(demoDrive(dir)) {}

    static MachineSettings demoDrive(const TempDir& dir) {
        for (const auto& f : std::filesystem::directory_iterator(PROGRAM_DIR))
            std::filesystem::copy(f.path(), dir.file(f.path().filename().string()));
        MachineSettings s = headlessSettings(dir);
        s.guestInstructionLimit = 50000000;
        s.adlibFitted = false;
        s.mpu401 = Mpu401Fitting::none;
        return s;
    }
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(demoPrograms, everyProgramTheMenuNamesOnCIsBuilt) {
    std::vector<NamedProgram> programs = programsOnC();
    ASSERT_FALSE(programs.empty());
    for (const NamedProgram& p : programs) {
        struct stat st{};
        ASSERT_EQ(stat(p.hostPath.c_str(), &st), 0) << p.hostPath;
        EXPECT_GT(st.st_size, 0) << p.hostPath;
        std::string ext = p.name.substr(p.name.rfind('.') + 1);
        // The host runs a script only with its run bit; a checkout may lose it.
        if (ext == "SH") {
            EXPECT_NE(st.st_mode & S_IXUSR, 0u) << p.hostPath;
        }
        if (ext == "BAT") {
            std::vector<uint8_t> bytes = readHostFile(p.hostPath);
            std::string text(bytes.begin(), bytes.end());
            EXPECT_EQ(countOf(text, "\n"), countOf(text, "\r\n")) << p.hostPath << ": DOS line ends";
        }
    }
}

TEST(demoPrograms, helloGreetsWaitsForAKeyAndEndsWithCodeZero) {
    DemoRun run;
    Session& s = run.start("HELLO.COM");
    EXPECT_NE(run.out().find("Hello, world!"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("Press a key"), std::string::npos) << run.out();
    EXPECT_FALSE(s.ended()) << "the greeting stays until a key";
    run.user.key("Enter");
    EXPECT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(demoPrograms, tunePlaysThroughTheTimerAndLeavesTheSpeakerOff) {
    DemoRun run;
    setPortLogging(true);
    Session& s = run.start("TUNE.COM");
    for (int i = 0; i < TUNE_TICK_LIMIT && !s.ended(); ++i) run.user.waitTicks(1);
    ASSERT_TRUE(s.ended()) << s.failure() << run.out();
    EXPECT_EQ(s.exitCode(), 0);

    int divisorBytes = 0, speakerOnWrites = 0;
    bool modeSet = false;
    const PortAccess* lastSpeakerWrite = nullptr;
    for (const PortAccess& a : portLog()) {
        if (!a.isWrite) continue;
        if (a.port == PIT_COMMAND && a.value == 0xB6) modeSet = true;   // channel 2, square wave
        if (a.port == PIT_CHANNEL2) ++divisorBytes;
        if (a.port == SPEAKER_PORT) {
            if ((a.value & SPEAKER_BITS) == SPEAKER_BITS) ++speakerOnWrites;
            lastSpeakerWrite = &a;
        }
    }
    EXPECT_TRUE(modeSet);
    EXPECT_GT(divisorBytes, 2) << "more than one note";
    EXPECT_EQ(divisorBytes % 2, 0) << "each divisor is a low and a high byte";
    EXPECT_EQ(speakerOnWrites, divisorBytes / 2) << "the speaker is turned on once per note";
    ASSERT_NE(lastSpeakerWrite, nullptr);
    EXPECT_EQ(lastSpeakerWrite->value & SPEAKER_BITS, 0) << "speaker left on";
}

TEST(demoPrograms, coloursDrawsEveryColourAndGoesBackToTextMode) {
    DemoRun run;
    Session& s = run.start("COLOURS.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    EXPECT_EQ(s.machine().video.mode, 0x13);
    // The middle of each cell of the 16 x 16 chart, 20 by 12 pixels each.
    for (int colour = 0; colour < 256; ++colour) {
        int x = (colour % 16) * 20 + 10, y = (colour / 16) * 12 + 6;
        EXPECT_EQ(s.machine().read8(VIDEO_MEMORY + uint32_t(y * 320 + x)), colour) << x << "," << y;
    }
    run.user.key("Enter");
    EXPECT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.machine().video.mode, 0x03);
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(demoPrograms, guessAnswersEachDigitUntilItIsRight) {
    DemoRun run;
    Session& s = run.start("GUESS.COM");
    int tried = 0;
    for (char digit = '1'; digit <= '9' && run.out().find("right") == std::string::npos; ++digit) {
        run.user.key("x");   // not a digit: ignored
        run.user.key(std::string(1, digit));
        ++tried;
    }
    ASSERT_NE(run.out().find("right"), std::string::npos) << run.out();
    // Tried from 1 up, every wrong guess was below the number.
    EXPECT_EQ(countOf(run.out(), "too low"), std::size_t(tried - 1)) << run.out();
    EXPECT_EQ(countOf(run.out(), "too high"), 0u) << run.out();
    EXPECT_NE(run.out().find("Guesses: " + std::to_string(tried)), std::string::npos) << run.out();
    EXPECT_FALSE(s.ended());
    run.user.key("Enter");
    EXPECT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(demoPrograms, diceShowsTwoFacesAndTheirSumUntilEscape) {
    DemoRun run;
    Session& s = run.start("DICE.COM");
    constexpr int ROLLS = 8;
    for (int i = 1; i < ROLLS; ++i) {
        run.user.waitTicks(1);
        run.user.key("Enter");
    }
    run.user.key("Esc");
    EXPECT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0);

    int rolls = 0;
    const std::string& out = run.out();
    for (std::size_t at = out.find("You rolled ["); at != std::string::npos; at = out.find("You rolled [", at + 1)) {
        int a = 0, b = 0, sum = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "You rolled [%d] and [%d], %d in all.", &a, &b, &sum), 3) << out;
        EXPECT_GE(a, 1);
        EXPECT_LE(a, 6);
        EXPECT_GE(b, 1);
        EXPECT_LE(b, 6);
        EXPECT_EQ(sum, a + b);
        ++rolls;
    }
    EXPECT_EQ(rolls, ROLLS);
}

TEST(demoPrograms, readShowsTheNamedFileOrHowItIsUsed) {
    struct Case {
        const char* tail;
        const char* seen;
        int exitCode;
        int keys;   // the end prompt's key, when there is one
    } cases[] = {
        {" NOTE.TXT", "first line\r\nsecond line", 0, 1},
        {"", "Usage: READ", 1, 0},
        {" MISSING.TXT", "cannot be opened", 1, 0},
    };
    for (const Case& c : cases) {
        DemoRun run;
        writeHostFile(run.dir.file("NOTE.TXT"), std::string("first line\r\nsecond line\r\n"));
        Session& s = run.start("READ.COM", c.tail);
        for (int i = 0; i < c.keys; ++i) {
            EXPECT_FALSE(s.ended()) << c.tail;
            run.user.key("Enter");
        }
        EXPECT_NE(run.out().find(c.seen), std::string::npos) << c.tail << ": " << run.out();
        EXPECT_TRUE(s.ended()) << c.tail << s.failure();
        EXPECT_EQ(s.exitCode(), c.exitCode) << c.tail;
    }
}

TEST(demoPrograms, readWaitsAfterEachScreenPage) {
    DemoRun run;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    writeHostFile(run.dir.file("LONG.TXT"), text);
    Session& s = run.start("READ.COM", " LONG.TXT");
    EXPECT_NE(run.out().find("line 23\r\n"), std::string::npos) << run.out();
    EXPECT_EQ(run.out().find("line 24"), std::string::npos) << "the second page waits for a key";
    run.user.key("Enter");
    EXPECT_NE(run.out().find("line 30\r\n"), std::string::npos) << run.out();
    run.user.key("Enter");
    EXPECT_TRUE(s.ended()) << s.failure();
}

TEST(demoPrograms, diskfreeListsTheFilesWithTheirSizesAndTheirTotal) {
    DemoRun run;
    // Only these files in the folder, so the total is known.
    for (const auto& f : std::filesystem::directory_iterator(run.dir.path())) std::filesystem::remove(f.path());
    std::filesystem::copy(PROGRAM_DIR + "/DISKFREE.COM", run.dir.file("DISKFREE.COM"));
    writeHostFile(run.dir.file("A.TXT"), std::string(5, 'a'));
    writeHostFile(run.dir.file("BIG.DAT"), std::vector<uint8_t>(70000, 0));
    auto programSize = std::filesystem::file_size(run.dir.file("DISKFREE.COM"));
    Session& s = run.start("DISKFREE.COM");
    const std::string& out = run.out();
    EXPECT_NE(out.find("cannot tell the free space"), std::string::npos) << out;
    EXPECT_NE(out.find("A.TXT         5 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("BIG.DAT       70000 bytes"), std::string::npos) << out;
    std::string total = "3 files, " + std::to_string(70005 + programSize) + " bytes in all.";
    EXPECT_NE(out.find(total), std::string::npos) << out;
    run.user.key("Enter");
    EXPECT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(demoPrograms, hostScriptsNumberLinesAndTellTimeZones) {
    std::string edit = PROGRAM_DIR + "/EDIT.SH", world = PROGRAM_DIR + "/WORLD.SH";
    TempDir dir;
    writeHostFile(dir.file("T.TXT"), std::string("alpha\r\nbeta\r\n"));
    auto run = [&](const std::string& command) {
        std::string out;
        FILE* p = popen(("cd " + dir.path() + " && env -u DISPLAY " + command + " </dev/null").c_str(), "r");
        char buf[256];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    };
    EXPECT_EQ(run(edit + " T.TXT"), "    1  alpha\n    2  beta\n");
    EXPECT_NE(run(edit).find("usage"), std::string::npos);
    std::string zones = run(world + " UTC Asia/Tokyo");
    EXPECT_NE(zones.find("UTC "), std::string::npos) << zones;
    EXPECT_NE(zones.find("JST"), std::string::npos) << zones;
    EXPECT_EQ(countOf(zones, "\n"), 2u) << zones;
}
