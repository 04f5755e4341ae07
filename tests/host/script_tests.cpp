// Scripts: parsing with line-numbered errors, the key names and the BIOS
// words the firmware makes of their keys, and whole headless runs of the zbmenu program on the check program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "host/screenshot.h"
#include "host/script.h"
#include "host/session.h"
#include "platform/machine.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

struct KeyCase {
    const char* name;
    uint16_t word;
};

// The words of the IBM BIOS for a US keyboard.
constexpr KeyCase KEY_CASES[] = {
    {"Esc", 0x011B},        {"Enter", 0x1C0D},       {"Tab", 0x0F09},        {"Shift+Tab", 0x0F00},
    {"Backspace", 0x0E08},  {"Up", 0x4800},          {"Down", 0x5000},       {"Left", 0x4B00},
    {"Right", 0x4D00},      {"Home", 0x4700},        {"End", 0x4F00},        {"PgUp", 0x4900},
    {"PgDn", 0x5100},       {"Ins", 0x5200},         {"Del", 0x5300},        {"F1", 0x3B00},
    {"F10", 0x4400},        {"F11", 0x8500},         {"F12", 0x8600},        {"Shift+F1", 0x5400},
    {"Ctrl+F1", 0x5E00},    {"Alt+F1", 0x6800},      {"Shift+F2", 0x5500},   {"Alt+F10", 0x7100},
    {"a", 0x1E61},          {"A", 0x1E41},           {"Shift+a", 0x1E41},    {"Ctrl+a", 0x1E01},
    {"Alt+U", 0x1600},      {"Alt+u", 0x1600},       {"7", 0x0837},          {"Shift+7", 0x0826},
    {"Alt+1", 0x7800},      {"Ctrl+Left", 0x7300},   {"Ctrl+Enter", 0x1C0A}, {"z", 0x2C7A},
};

// Every key word the program reads (the standard read), for ever.
std::vector<uint16_t> wordsRead;
int keyLogger(std::string_view) {
    for (;;) wordsRead.push_back(keyboardRead());
}

// What a script's line gives the program: its keys, made into words by
// the firmware.
std::vector<uint16_t> wordsOfScript(const std::string& text) {
    registerNativeProgram("KEYLOG.EXE", keyLogger, 16);
    std::istringstream in(text);
    ParsedScript script = parseScript(in);
    EXPECT_TRUE(script.ok()) << script.error;
    TempDir dir;
    Session session(headlessSettings(dir));
    session.start("KEYLOG.EXE");
    wordsRead.clear();
    std::string error;
    EXPECT_TRUE(runScript(session, script, &error)) << error;
    return wordsRead;
}

std::string zbmenu() { return std::string(ZB_BINARY_DIR) + "/zbmenu"; }

// Runs zbmenu with a script in the folder; returns its exit status and
// what it wrote to standard output and error.
int runZbmenu(const TempDir& dir, const std::string& script, const std::string& args, std::string* output) {
    writeHostFile(dir.file("script.txt"), script);
    std::string command = "cd '" + dir.path() + "' && '" + zbmenu() + "' --headless --script script.txt " + args +
                          " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = pclose(p);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(script, keyNamesGiveTheBiosWords) {
    std::string text;
    std::vector<uint16_t> expected;
    for (const KeyCase& c : KEY_CASES) {
        text += "key " + std::string(c.name) + "\n";
        expected.push_back(c.word);
    }
    std::vector<uint16_t> words = wordsOfScript(text);
    ASSERT_EQ(words.size(), expected.size());
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], expected[i]) << KEY_CASES[i].name;
}

// A key word goes in as the key that gives it, with the locks as they
// stand; the program reads the word itself.
TEST(script, keyWordsArriveAsThemselves) {
    EXPECT_EQ(wordsOfScript("keyword 0x5400\nkeyword 0x1E41\nkey CapsLock\nkeyword 0x1E41\nkeyword 0x1E61\n"
                            "key NumLock\nkeyword 0x4800\nkeyword 0x4838\nkeyword 0x0082\n"),
              (std::vector<uint16_t>{0x5400, 0x1E41, 0x1E41, 0x1E61, 0x4800, 0x4838, 0x0082}));
}

TEST(script, badLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"idle\n# fine\nfrobnicate\n", "line 3: unknown command"},
        {"key Hyper+F1\n", "line 1: unknown modifier"},
        {"key F13\n", "line 1: unknown key name"},
        {"move 10\n", "line 1: expected: move X Y"},
        {"click middle 1 2\n", "line 1: the button is left or right"},
        {"\n\nwait 5 minutes\n", "line 3: expected: wait"},
        {"wait 5m\n", "line 1: a wait is"},
        {"keyword 1E61\n", "line 1: a key word is written 0xSSCC"},
        {"keyword 0x0000\n", "line 1: no key of the keyboard gives the key word 0x0000"},
        {"keyword 0x1E62\n", "line 1: no key of the keyboard gives the key word 0x1E62"},
        {"key Ctrl+1\n", "line 1: the keyboard gives no key word for \"Ctrl+1\""},
        {"shot\n", "line 1: expected: shot FILE"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        ParsedScript s = parseScript(in);
        EXPECT_EQ(s.error.rfind(c.expected, 0), 0u) << c.text << " gave: " << s.error;
        EXPECT_TRUE(s.commands.empty());
    }
}

TEST(script, waitsAndTypedTextParse) {
    std::istringstream in("wait 60s\nwait 500ms\nwait 4t\ntype a\xC3\xBC b\n");
    ParsedScript s = parseScript(in);
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(s.commands.size(), 4u);
    EXPECT_EQ(s.commands[0].clocks, uint64_t(60) * kPitHz);
    EXPECT_EQ(s.commands[1].clocks, uint64_t(kPitHz) / 2);
    EXPECT_EQ(s.commands[2].ticks, 4u);
    // Typed text is kept in the PC's character set: u-umlaut is 81h.
    EXPECT_EQ(s.commands[3].argument, std::string("a\x81 b"));
}

TEST(script, zbmenuRunsTheCheckProgramAndTakesShotsInBothModes) {
    TempDir dir;
    std::string output;
    int status = runZbmenu(dir,
                           "key a\n"
                           "text screen.txt\n"
                           "shot text.png\n"
                           "key g\n"
                           "click left 100 50\n"
                           "move 300 190\n"
                           "shot colours.png\n"
                           "vram colours.raw\n"
                           "key Esc\n",
                           "--run PCCHECK.EXE", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("PC check: DOS 6.22, 640 KB, display code 8, mouse found"), std::string::npos) << output;

    std::vector<uint8_t> text = readHostFile(dir.file("screen.txt"));
    std::string screen(text.begin(), text.end());
    EXPECT_EQ(screen.find("key 1E61"), 2 * 81u) << screen;   // third line, 80 characters and a newline a line

    Frame shot;
    std::string why;
    ASSERT_TRUE(readPng(dir.file("text.png"), shot, &why)) << why;
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 400);

    ASSERT_TRUE(readPng(dir.file("colours.png"), shot, &why)) << why;
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    std::vector<uint8_t> vram = readHostFile(dir.file("colours.raw"));
    ASSERT_EQ(vram.size(), 64000u);
    // The click left a white mark around (100, 50) on the colour swatches
    // (20 x 12 pixels each, 16 to a row); beside it the swatch of colour
    // 4 x 16 + 5 shows.
    EXPECT_EQ(vram[50 * 320 + 100], 15);
    EXPECT_EQ(vram[50 * 320 + 103], 4 * 16 + 5);
    // Colour 4 (red, 42 of 63) at the swatch of (90, 5) in the picture.
    const uint8_t* px = &shot.rgb[(5 * 320 + 90) * 3];
    EXPECT_EQ(px[0], (42 << 2) | (42 >> 4));
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
}

TEST(script, zbmenuExitStatusIsTheProgramsCode) {
    TempDir dir;
    EXPECT_EQ(runZbmenu(dir, "idle\n", "--run 'PCCHECK.EXE /X 7'", nullptr), 7);
    // A program still running when the script ends: status 0.
    EXPECT_EQ(runZbmenu(dir, "key a\n", "--run PCCHECK.EXE", nullptr), 0);
}

// The session ends with its first program, in the middle of a wait: the
// lines after it are not run (the screen is not written) and the status is
// the program's.
TEST(script, zbmenuEndsWithTheProgramInTheMiddleOfAWait) {
    TempDir dir;
    assembleCom(dir, "QUICK.COM", "mov ax, 4C07h\nint 21h\n");
    std::string output;
    EXPECT_EQ(runZbmenu(dir, "wait 600s\ntext after.txt\n", "--run QUICK.COM", &output), 7) << output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("after.txt")));
}

TEST(script, zbmenuStopsAtABadLineWithStatus2) {
    TempDir dir;
    std::string output;
    EXPECT_EQ(runZbmenu(dir, "idle\nkey Nope\n", "--run PCCHECK.EXE", &output), 2);
    EXPECT_NE(output.find("line 2: unknown key name \"Nope\""), std::string::npos) << output;
}

// The menu on a folder without its data file rings once as it starts;
// --audio-out writes the session's sound with that bell in it.
TEST(script, zbmenuAudioOutCarriesTheBell) {
    TempDir dir;
    std::string output;
    ASSERT_EQ(runZbmenu(dir, "wait 1s\n", "--adlib off --mpu401 none --audio-out bell.wav", &output), 0) << output;
    std::vector<uint8_t> wav = readHostFile(dir.file("bell.wav"));
    ASSERT_GT(wav.size(), 44u + 2 * 44100 / 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    int loudest = 0;
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        loudest = std::max(loudest, std::abs(int(int16_t(wav[i] | wav[i + 1] << 8))));
    EXPECT_GT(loudest, 1000);
}
