// The host converters zbdata and zbicon, run as built, on files in a
// temporary folder; the program palette they convert through; and the demo
// installation the build makes from its sources.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "assets/program_palette.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "host/screenshot.h"
#include "tests/test_support.h"

namespace {

const std::string ZBDATA = std::string(ZB_BINARY_DIR) + "/zbdata";
const std::string ZBICON = std::string(ZB_BINARY_DIR) + "/zbicon";
const std::string ZBCHECK = std::string(ZB_BINARY_DIR) + "/zbcheck";
const std::string DEMO_DIR = std::string(ZB_BINARY_DIR) + "/demo";

struct RunResult {
    int exitCode;
    std::string output;   // standard output and standard error together
};

RunResult run(const std::string& tool, const std::vector<std::string>& args) {
    std::string command = "'" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::vector<uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

std::string bytesAt(const std::vector<uint8_t>& v, std::size_t offset, std::size_t n) {
    return std::string(v.begin() + long(offset), v.begin() + long(offset + n));
}

std::size_t entryOffset(int page, int entry) { return std::size_t((page - 1) * kPageBytes + (entry - 1) * kEntryBytes); }

constexpr std::size_t kTitle = 0, kIcon = 20, kDrive = 40, kPath = 60, kName = 80, kReserved = 100;

std::string padded(const std::string& text, std::size_t n) { return text + std::string(n - text.size(), ' '); }

// ---------------------------------------------------------------- palette

struct Rgb {
    int r, g, b;
    friend bool operator==(Rgb, Rgb) = default;
};

void PrintTo(Rgb c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Rgb colour(int index) {
    return {PROGRAM_PALETTE[3 * index], PROGRAM_PALETTE[3 * index + 1], PROGRAM_PALETTE[3 * index + 2]};
}

uint8_t widen(int v) { return uint8_t((v << 2) | (v >> 4)); }

struct PaletteRow {
    int index;
    Rgb value;
};

// Every value that the palette's description states outright.
constexpr PaletteRow STATED_COLOURS[] = {
    // the 16 standard colours
    {0, {0, 0, 0}}, {1, {0, 0, 42}}, {2, {0, 42, 0}}, {3, {0, 42, 42}},
    {4, {42, 0, 0}}, {5, {42, 0, 42}}, {6, {42, 21, 0}}, {7, {42, 42, 42}},
    {8, {21, 21, 21}}, {9, {21, 21, 63}}, {10, {21, 63, 21}}, {11, {21, 63, 63}},
    {12, {63, 21, 21}}, {13, {63, 21, 63}}, {14, {63, 63, 21}}, {15, {63, 63, 63}},
    // the ends of the grey ramp and the interface greys
    {16, {3, 3, 3}}, {18, {11, 11, 11}}, {21, {23, 23, 23}}, {24, {35, 35, 35}},
    {25, {39, 39, 39}}, {28, {51, 51, 51}}, {31, {63, 63, 63}},
    // first, full hue and last of each hue ramp
    {32, {16, 0, 0}}, {40, {63, 0, 0}}, {47, {63, 54, 54}},
    {48, {16, 8, 0}}, {56, {63, 30, 0}}, {63, {63, 58, 54}},
    {64, {16, 16, 0}}, {72, {63, 61, 0}}, {79, {63, 63, 54}},
    {80, {10, 16, 0}}, {88, {40, 63, 0}}, {95, {62, 63, 54}},
    {96, {1, 16, 0}}, {104, {0, 63, 0}}, {111, {54, 63, 54}},
    {112, {0, 16, 16}}, {120, {0, 63, 63}}, {127, {54, 63, 63}},
    {128, {0, 9, 16}}, {136, {0, 39, 63}}, {143, {54, 59, 63}},
    {144, {0, 0, 16}}, {152, {0, 1, 63}}, {159, {54, 54, 63}},
    {160, {10, 0, 16}}, {168, {42, 0, 63}}, {175, {60, 54, 63}},
    {176, {16, 0, 16}}, {184, {63, 0, 63}}, {191, {63, 54, 63}},
    // the message boxes' light red
    {44, {63, 31, 31}},
    // the brown ramp's anchors
    {192, {14, 11, 5}}, {202, {63, 39, 24}}, {207, {63, 58, 55}},
};

TEST(programPalette, holdsEveryStatedColour) {
    for (const PaletteRow& row : STATED_COLOURS) EXPECT_EQ(colour(row.index), row.value) << "index " << row.index;
}

TEST(programPalette, formulaRampsFollowTheirRules) {
    for (int k = 0; k < 16; ++k) {
        int rising = 3 + 4 * k, slow = std::max(0, k - 3), late = std::max(0, 4 * k - 7);
        EXPECT_EQ(colour(16 + k), (Rgb{rising, rising, rising})) << "grey k " << k;
        EXPECT_EQ(colour(208 + k), (Rgb{slow, rising, late})) << "green to aquamarine k " << k;
        EXPECT_EQ(colour(224 + k), (Rgb{rising, slow, late})) << "red to pink k " << k;
        EXPECT_EQ(colour(240 + k), (Rgb{rising, late, slow})) << "red to yellow k " << k;
    }
}

TEST(programPalette, hueRampsRiseToTheFullHueAndBlendTowardsWhite) {
    for (int base = 32; base < 192; base += 16) {
        auto strongest = [](Rgb c) { return std::max({c.r, c.g, c.b}); };
        EXPECT_EQ(strongest(colour(base)), 16) << "ramp " << base;
        EXPECT_EQ(strongest(colour(base + 8)), 63) << "ramp " << base;
        for (int i = 1; i <= 8; ++i)
            EXPECT_GT(strongest(colour(base + i)), strongest(colour(base + i - 1))) << "index " << base + i;
        for (int i = 9; i <= 15; ++i) {
            Rgb a = colour(base + i - 1), b = colour(base + i);
            EXPECT_TRUE(b.r >= a.r && b.g >= a.g && b.b >= a.b) << "index " << base + i;
        }
        Rgb pale = colour(base + 15);
        EXPECT_GE(std::min({pale.r, pale.g, pale.b}), 54) << "ramp " << base;
    }
    for (int v : PROGRAM_PALETTE) EXPECT_LE(v, 63);
}

// ---------------------------------------------------------------- zbdata

TEST(zbdata, jsonRoundTripKeepsEveryByte) {
    TempDir dir;
    // Random bytes reach every CP437 character, control bytes and NULs in
    // the fields, non-space reserved tails and settings out of their ranges.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<uint8_t> original = randomBytes(kMenuDataBytes, seed);
        writeHostFile(dir.file("IN.DAT"), original);
        ASSERT_EQ(run(ZBDATA, {"to-json", dir.file("IN.DAT"), dir.file("out.json")}).exitCode, 0);
        RunResult back = run(ZBDATA, {"from-json", dir.file("out.json"), dir.file("BACK.DAT")});
        ASSERT_EQ(back.exitCode, 0) << back.output;
        EXPECT_EQ(readHostFile(dir.file("BACK.DAT")), original) << "seed " << seed;
    }
    // Without an output file the JSON goes to standard output, the same text.
    RunResult printed = run(ZBDATA, {"to-json", dir.file("IN.DAT")});
    EXPECT_EQ(printed.exitCode, 0);
    std::vector<uint8_t> written = readHostFile(dir.file("out.json"));
    EXPECT_EQ(printed.output, std::string(written.begin(), written.end()));
}

TEST(zbdata, jsonRoundTripKeepsTheDemoData) {
    TempDir dir;
    std::vector<uint8_t> demo = readHostFile(DEMO_DIR + "/ZBMENU.DAT");
    ASSERT_EQ(demo.size(), std::size_t(kMenuDataBytes));
    ASSERT_EQ(run(ZBDATA, {"to-json", DEMO_DIR + "/ZBMENU.DAT", dir.file("demo.json")}).exitCode, 0);
    ASSERT_EQ(run(ZBDATA, {"from-json", dir.file("demo.json"), dir.file("ZBMENU.DAT")}).exitCode, 0);
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), demo);
}

TEST(zbdata, jsonTextFillsSpacePaddedFields) {
    TempDir dir;
    writeHostFile(dir.file("in.json"), std::string(R"({
        "settings": {"pauseOnReturn": 1, "dimMinutes": 30, "volume": 127, "reserved": [7, 0, 255]},
        "pages": [
            [{}, {"title": "  Grüße \u0001", "icon": "PAINT.PCX", "drive": "C:", "path": "\\", "name": "*?X.COM"}],
            [],
            [{"reserved": "kept"}]
        ]
    })"));
    RunResult r = run(ZBDATA, {"from-json", dir.file("in.json"), dir.file("ZBMENU.DAT")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<uint8_t> d = readHostFile(dir.file("ZBMENU.DAT"));
    ASSERT_EQ(d.size(), std::size_t(kMenuDataBytes));
    std::size_t e = entryOffset(1, 2);
    // Leading spaces stay; ü is 81h and ß E1h in the PC character set.
    EXPECT_EQ(bytesAt(d, e + kTitle, 20), padded("  Gr\x81\xE1" "e \x01", 20));
    EXPECT_EQ(bytesAt(d, e + kIcon, 20), padded("PAINT.PCX", 20));
    EXPECT_EQ(bytesAt(d, e + kDrive, 20), padded("C:", 20));
    EXPECT_EQ(bytesAt(d, e + kPath, 20), padded("\\", 20));
    EXPECT_EQ(bytesAt(d, e + kName, 20), padded("*?X.COM", 20));
    EXPECT_EQ(bytesAt(d, e + kReserved, 28), std::string(28, ' '));
    EXPECT_EQ(bytesAt(d, entryOffset(3, 1), 128), std::string(100, ' ') + padded("kept", 28));
    // Entries and pages left out are empty.
    EXPECT_EQ(bytesAt(d, entryOffset(1, 1), 128), std::string(128, ' '));
    EXPECT_EQ(bytesAt(d, entryOffset(2, 1), kPageBytes), std::string(kPageBytes, ' '));
    EXPECT_EQ(bytesAt(d, entryOffset(4, 25), 128), std::string(128, ' '));
    // Settings left out are 0.
    const std::vector<uint8_t> settings = {1, 30, 7, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127};
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + kSettingsOffset, d.end()), settings);
}

struct BadJson {
    const char* json;
    const char* message;   // a part of what the error says
};

constexpr BadJson BAD_JSON[] = {
    {R"({"pages": [[{}, {"title": "123456789012345678901"}]]})", "page 1, entry 2, field \"title\": 21 characters"},
    {R"({"pages": [[], [], [{"name": "Aé€.COM"}]]})", "page 3, entry 1, field \"name\": character € at position 3"},
    {R"({"pages": [[{"reserved": "12345678901234567890123456789"}]]})", "page 1, entry 1, field \"reserved\": 29"},
    {R"({"pages": [[{"titel": "typo"}]]})", "page 1, entry 1, field \"titel\": unknown"},
    {R"({"pages": [[{"icon": 5}]]})", "page 1, entry 1, field \"icon\""},
    {R"({"pages": [[], [], [], [], []]})", "at most 4 pages"},
    {R"({"settings": {"volume": 256}})", "\"volume\""},
    {R"({"settings": {"dimMinutes": -1}})", "\"dimMinutes\""},
    {R"({"settings": {"timbre": 1.5}})", "\"timbre\""},
    {R"({"settings": {"reserved": [0,0,0,0,0,0,0,0,0,0,0,0]}})", "\"reserved\""},
    {R"({"pages": [[{"title": "unended})", "not valid JSON"},
    {"\xFF", "not valid JSON"},
};

TEST(zbdata, refusesBadJsonAndKeepsTheOldFile) {
    for (const BadJson& c : BAD_JSON) {
        TempDir dir;
        writeHostFile(dir.file("in.json"), std::string(c.json));
        writeHostFile(dir.file("ZBMENU.DAT"), std::string("old"));
        RunResult r = run(ZBDATA, {"from-json", dir.file("in.json"), dir.file("ZBMENU.DAT")});
        EXPECT_EQ(r.exitCode, 1) << c.json;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.json << "\ngave: " << r.output;
        EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), std::vector<uint8_t>({'o', 'l', 'd'})) << c.json;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.json", "ZBMENU.DAT"})) << c.json;
    }
}

TEST(zbdata, refusesDataFileOfWrongSize) {
    for (std::size_t size : {0, 12800, 12815, 12817, 25632}) {
        TempDir dir;
        writeHostFile(dir.file("ZBMENU.DAT"), std::vector<uint8_t>(size, ' '));
        RunResult r = run(ZBDATA, {"to-json", dir.file("ZBMENU.DAT"), dir.file("out.json")});
        EXPECT_EQ(r.exitCode, 1) << size;
        EXPECT_NE(r.output.find("holds " + std::to_string(size) + " bytes"), std::string::npos) << r.output;
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"ZBMENU.DAT"}) << size;
    }
}

// ---------------------------------------------------------------- zbicon

// A picture text: the key lines, then 40 rows of the given fill with
// optional replacements of single characters.
std::string iconText(const std::string& keys, char fill, int rows = kIconHeight) {
    std::string text = keys;
    for (int y = 0; y < rows; ++y) text += std::string(kIconWidth, fill) + "\n";
    return text;
}

void putChar(std::string& text, std::size_t firstRowOffset, int x, int y, char c) {
    text[firstRowOffset + std::size_t(y) * (kIconWidth + 1) + std::size_t(x)] = c;
}

TEST(zbicon, textPictureBecomesIcon) {
    TempDir dir;
    std::string keys = "# a comment\nkey . 25\nkey R 40\nkey b 1\n\n";
    std::string text = iconText(keys, '.');
    putChar(text, keys.size(), 0, 0, 'R');
    putChar(text, keys.size(), 63, 0, 'b');
    putChar(text, keys.size(), 17, 5, 'R');
    putChar(text, keys.size(), 63, 39, 'b');
    writeHostFile(dir.file("pic.txt"), text + "\n\n");
    RunResult r = run(ZBICON, {"from-text", dir.file("pic.txt"), dir.file("PIC.ICN")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<uint8_t> expected(kIconBytes, 25);
    expected[0] = 40;
    expected[63] = 1;
    expected[5 * 64 + 17] = 40;
    expected[39 * 64 + 63] = 1;
    EXPECT_EQ(readHostFile(dir.file("PIC.ICN")), expected);
}

struct BadText {
    std::string text;
    const char* message;
};

TEST(zbicon, refusesBadPictureText) {
    const std::string keys = "key . 25\nkey R 40\n";
    std::string unkeyed = iconText(keys, '.');
    putChar(unkeyed, keys.size(), 17, 5, 'Q');
    std::string shortRow = iconText(keys, '.');
    shortRow.erase(keys.size() + 3 * (kIconWidth + 1), 1);
    const BadText cases[] = {
        {unkeyed, "character 'Q' at row 5, column 17 has no colour key"},
        {shortRow, "row 3 has 63 characters"},
        {iconText(keys, '.', 39), "the picture has 39 rows"},
        {iconText(keys, '.', 41), "more than 40 rows"},
        {iconText("key . 256\n", '.'), "palette index 0..255"},
        {iconText("key . 25\nkey . 26\n", '.'), "has a key already"},
        {iconText("key .. 25\n", '.'), "one printable character"},
    };
    for (const BadText& c : cases) {
        TempDir dir;
        writeHostFile(dir.file("pic.txt"), c.text);
        RunResult r = run(ZBICON, {"from-text", dir.file("pic.txt"), dir.file("PIC.ICN")});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected: " << c.message << "\ngave: " << r.output;
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"pic.txt"}) << c.message;
    }
}

// The lowest index of every colour the palette holds; the later copies of a
// colour (31 is white like 15) cannot come back from a PNG.
std::vector<uint8_t> distinctColourIndices() {
    std::vector<uint8_t> indices;
    for (int i = 0; i < kPaletteColours; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || colour(j) == colour(i);
        if (!seen) indices.push_back(uint8_t(i));
    }
    return indices;
}

TEST(zbicon, pngRoundTripGivesTheSameIcon) {
    TempDir dir;
    std::vector<uint8_t> indices = distinctColourIndices();
    ASSERT_GT(indices.size(), 240u);
    std::vector<uint8_t> icon(kIconBytes);
    std::mt19937 rng(7);
    for (uint8_t& p : icon) p = indices[rng() % indices.size()];
    writeHostFile(dir.file("A.ICN"), icon);
    ASSERT_EQ(run(ZBICON, {"to-png", dir.file("A.ICN"), dir.file("a.png")}).exitCode, 0);
    Frame f;
    ASSERT_TRUE(readPng(dir.file("a.png"), f, nullptr));
    ASSERT_EQ(f.width, kIconWidth);
    ASSERT_EQ(f.height, kIconHeight);
    for (int i : {0, 63, 64 * 20 + 31, kIconBytes - 1}) {
        Rgb c = colour(icon[std::size_t(i)]);
        const uint8_t* p = f.pixel(i % 64, i / 64);
        EXPECT_EQ((Rgb{p[0], p[1], p[2]}), (Rgb{widen(c.r), widen(c.g), widen(c.b)})) << "pixel " << i;
    }
    RunResult r = run(ZBICON, {"from-png", dir.file("a.png"), dir.file("B.ICN")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readHostFile(dir.file("B.ICN")), icon);
}

TEST(zbicon, pngColoursTakeTheNearestPaletteEntry) {
    TempDir dir;
    struct Case {
        uint8_t r, g, b;
        uint8_t index;
    };
    const Case cases[] = {
        {250, 3, 2, 40},      // next to the full red
        {255, 255, 255, 15},  // white is both 15 and 31: the lower index wins
        {1, 1, 1, 0},         // black
        {158, 158, 158, 25},  // the panel face, 39 widened to 158, give or take
        {12, 0, 0, 224},      // the darkest red is both 224 and 240
    };
    Frame f;
    f.width = kIconWidth;
    f.height = kIconHeight;
    f.rgb.assign(std::size_t(kIconBytes) * 3, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        f.rgb[3 * i] = cases[i].r;
        f.rgb[3 * i + 1] = cases[i].g;
        f.rgb[3 * i + 2] = cases[i].b;
    }
    ASSERT_TRUE(writePng(dir.file("in.png"), f, nullptr));
    ASSERT_EQ(run(ZBICON, {"from-png", dir.file("in.png"), dir.file("IN.ICN")}).exitCode, 0);
    std::vector<uint8_t> icon = readHostFile(dir.file("IN.ICN"));
    ASSERT_EQ(icon.size(), std::size_t(kIconBytes));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(icon[i], cases[i].index) << "case " << i;

    f.width = 64;
    f.height = 41;
    f.rgb.assign(64 * 41 * 3, 0);
    ASSERT_TRUE(writePng(dir.file("big.png"), f, nullptr));
    RunResult r = run(ZBICON, {"from-png", dir.file("big.png"), dir.file("BIG.ICN")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("64 x 41"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("BIG.ICN")));
}

TEST(zbicon, refusesIconFileOfWrongSize) {
    TempDir dir;
    writeHostFile(dir.file("A.ICN"), std::vector<uint8_t>(kIconBytes - 1, 25));
    RunResult r = run(ZBICON, {"to-png", dir.file("A.ICN"), dir.file("a.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("holds 2559 bytes"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
}

// ---------------------------------------------------------------- inputs too large to read

namespace {

// A tool run with its memory held to a gigabyte, so one that reads a
// device whole fails here instead of taking the machine's memory. The
// address sanitizer reserves far more than that, and runs unbounded.
RunResult runBounded(const std::string& tool, const std::vector<std::string>& args) {
#if defined(__SANITIZE_ADDRESS__)
    return run(tool, args);
#else
    std::string command = "ulimit -v 1048576; exec '" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    return run("/bin/sh", {"-c", command});
#endif
}

void putBigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
    putBigEndian32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    putBigEndian32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG whose header states the size and whose one row of data is empty.
std::string pngClaiming(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);   // 8-bit RGB, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(png, "IEND", "");
    return png;
}

}  // namespace

TEST(converters, devicesAndHugeFilesAreRefusedBeforeReading) {
    TempDir dir;
    // A file of a gigabyte that takes no room on the disk.
    std::filesystem::resize_file((writeHostFile(dir.file("huge.bin"), ""), dir.file("huge.bin")), 1ull << 30);
    struct Case {
        const std::string& tool;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {ZBDATA, {"to-json", "/dev/zero", dir.file("out.json")}, "not a regular file"},
        {ZBDATA, {"from-json", "/dev/zero", dir.file("OUT.DAT")}, "not a regular file"},
        {ZBDATA, {"to-json", dir.file("huge.bin"), dir.file("out.json")}, "holds 1073741824 bytes"},
        {ZBDATA, {"from-json", dir.file("huge.bin"), dir.file("OUT.DAT")}, "holds 1073741824 bytes"},
        {ZBICON, {"to-png", "/dev/zero", dir.file("out.png")}, "not a regular file"},
        {ZBICON, {"from-text", "/dev/zero", dir.file("OUT.ICN")}, "not a regular file"},
        {ZBICON, {"from-text", dir.file("huge.bin"), dir.file("OUT.ICN")}, "holds 1073741824 bytes"},
        {ZBICON, {"to-png", dir.file("huge.bin"), dir.file("out.png")}, "holds 1073741824 bytes"},
    };
    for (const Case& c : cases) {
        RunResult r = runBounded(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1] << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args[0] << " " << c.args[1] << "\n" << r.output;
    }
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"huge.bin"});
}

TEST(zbicon, aPngOfTheWrongSizeIsRefusedFromItsHeader) {
    struct Case {
        uint32_t width, height;
    } cases[] = {{16000, 16000}, {100000, 100000}, {0x7FFFFFFF, 1}, {65, 40}, {64, 41}};
    for (const Case& c : cases) {
        TempDir dir;
        writeHostFile(dir.file("claim.png"), pngClaiming(c.width, c.height));
        RunResult r = runBounded(ZBICON, {"from-png", dir.file("claim.png"), dir.file("OUT.ICN")});
        std::string size = std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels";
        EXPECT_EQ(r.exitCode, 1) << size << "\n" << r.output;
        EXPECT_NE(r.output.find(size + "; an icon is 64 x 40"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.ICN")));
    }
}

// A picture filled with palette colour ground, with a block of colour
// block over [left, right) x [top, bottom); 0 x 0 for none.
Frame drawnPicture(int width, int height, uint8_t ground, uint8_t block, int left, int top, int right, int bottom) {
    Frame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t index = x >= left && x < right && y >= top && y < bottom ? block : ground;
            for (int c = 0; c < 3; ++c)
                f.rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)] =
                    uint8_t((PROGRAM_PALETTE[3 * index + c] << 2) | (PROGRAM_PALETTE[3 * index + c] >> 4));
        }
    return f;
}

// Pictures of other sizes scaled into the icon: the drawn block lands at
// its scaled place in its own colour, and a picture that is not 16:10 is
// centred on the blank button's face (colour 25) at the largest size that
// keeps its shape. from-shot is the same for a screenshot.
TEST(zbicon, aPictureOfAnySizeIsFittedIntoTheIcon) {
    constexpr uint8_t RED = 40, BLUE = 32, FACE = 25;
    for (uint8_t index : {RED, BLUE, FACE})
        for (int lower = 0; lower < index; ++lower)
            ASSERT_NE(std::memcmp(&PROGRAM_PALETTE[3 * lower], &PROGRAM_PALETTE[3 * index], 3), 0)
                << int(index) << " is not the first entry of its colour";
    struct Case {
        const char* name;
        Frame picture;
        int left, top, right, bottom;      // where the picture lands in the icon; the rest is FACE
        int blockLeft, blockTop, blockRight, blockBottom;   // where its red block lands
    } cases[] = {
        {"640 x 400, ten times the icon", drawnPicture(640, 400, BLUE, RED, 100, 100, 300, 200), 0, 0, 64, 40, 10, 10,
         30, 20},
        {"320 x 200, a screenshot's size", drawnPicture(320, 200, BLUE, RED, 0, 0, 160, 20), 0, 0, 64, 40, 0, 0, 32, 4},
        {"400 x 400, square: a border left and right", drawnPicture(400, 400, BLUE, RED, 0, 0, 200, 200), 12, 0, 52,
         40, 12, 0, 32, 20},
        {"100 x 400, tall", drawnPicture(100, 400, BLUE, RED, 0, 200, 100, 400), 27, 0, 37, 40, 27, 20, 37, 40},
        {"1280 x 200, wide: a border above and below", drawnPicture(1280, 200, BLUE, RED, 640, 0, 1280, 200), 0, 15,
         64, 25, 32, 15, 64, 25},
        {"64 x 40 as it is", drawnPicture(64, 40, BLUE, RED, 5, 6, 7, 8), 0, 0, 64, 40, 5, 6, 7, 8},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(writePng(dir.file("in.png"), c.picture, nullptr));
        RunResult r = run(ZBICON, {"from-png", "--fit", dir.file("in.png"), dir.file("FIT.ICN")});
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        std::vector<uint8_t> icon = readHostFile(dir.file("FIT.ICN"));
        ASSERT_EQ(icon.size(), std::size_t(kIconBytes)) << c.name;
        int wrong = 0;
        for (int y = 0; y < kIconHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x) {
                bool inPicture = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                bool inBlock = x >= c.blockLeft && x < c.blockRight && y >= c.blockTop && y < c.blockBottom;
                uint8_t expected = !inPicture ? FACE : inBlock ? RED : BLUE;
                uint8_t got = icon[std::size_t(y * kIconWidth + x)];
                if (got != expected && wrong++ < 4) ADD_FAILURE() << c.name << ": (" << x << ", " << y << ") is "
                                                                 << int(got) << ", not " << int(expected);
            }
        EXPECT_EQ(wrong, 0) << c.name;
        ASSERT_EQ(run(ZBICON, {"from-shot", dir.file("in.png"), dir.file("SHOT.ICN")}).exitCode, 0) << c.name;
        EXPECT_EQ(readHostFile(dir.file("SHOT.ICN")), icon) << c.name;
    }
}

TEST(zbicon, aPictureTooLargeToFitIsRefusedFromItsHeader) {
    for (const char* command : {"from-png --fit", "from-shot"}) {
        TempDir dir;
        writeHostFile(dir.file("claim.png"), pngClaiming(100000, 100000));
        std::vector<std::string> args = command[5] == 'p' ? std::vector<std::string>{"from-png", "--fit"}
                                                            : std::vector<std::string>{"from-shot"};
        args.push_back(dir.file("claim.png"));
        args.push_back(dir.file("OUT.ICN"));
        RunResult r = runBounded(ZBICON, args);
        EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.output;
        EXPECT_NE(r.output.find("cannot read " + dir.file("claim.png")), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.ICN"))) << command;
    }
}

// ---------------------------------------------------------------- demo

TEST(demoInstallation, everyNamedIconIsThereAsARaisedButton) {
    RunResult r = run(ZBCHECK, {"--drive", "C=" + DEMO_DIR});
    EXPECT_EQ(r.output.find("icon file"), std::string::npos) << r.output;
    std::vector<uint8_t> data = readHostFile(DEMO_DIR + "/ZBMENU.DAT");
    ASSERT_EQ(data.size(), std::size_t(kMenuDataBytes));
    int icons = 0;
    for (const auto& e : std::filesystem::directory_iterator(DEMO_DIR)) {
        if (e.path().extension() != ".ICN") continue;
        ++icons;
        std::vector<uint8_t> icon = readHostFile(e.path().string());
        ASSERT_EQ(icon.size(), std::size_t(kIconBytes)) << e.path();
        // The frame is that of the default icon, so the press effect that
        // draws it over the cell leaves the picture as it was.
        for (int x = 0; x < kIconWidth; ++x) {
            for (int y = 0; y < kIconHeight; ++y) {
                bool frame = x == 0 || y == 0 || x == kIconWidth - 1 || y == kIconHeight - 1;
                std::size_t at = std::size_t(y * kIconWidth + x);
                if (!frame) continue;
                EXPECT_EQ(icon[at], DEFAULT_ICON[at]) << e.path() << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GE(icons, 12);
}

TEST(demoInstallation, menuDataAndBatchFile) {
    std::vector<uint8_t> d = readHostFile(DEMO_DIR + "/ZBMENU.DAT");
    ASSERT_EQ(d.size(), std::size_t(kMenuDataBytes));
    EXPECT_EQ(bytesAt(d, entryOffset(1, 1) + kDrive, 20), padded("Z:", 20));
    EXPECT_EQ(bytesAt(d, entryOffset(1, 1) + kPath, 20), padded("\\", 20));
    EXPECT_EQ(bytesAt(d, entryOffset(1, 1) + kName, 20), padded("PCCHECK.EXE", 20));
    EXPECT_EQ(d[kSettingsOffset + 1], 5);     // dimmer after five minutes
    EXPECT_EQ(d[kSettingsOffset + 13], 1);    // click on the PC speaker
    EXPECT_EQ(d[kSettingsOffset + 14], 128);
    EXPECT_EQ(d[kSettingsOffset + 15], 100);
    // Every page has something to launch.
    for (int page = 1; page <= kPages; ++page)
        EXPECT_NE(bytesAt(d, entryOffset(page, 1) + kName, 20), std::string(20, ' ')) << "page " << page;
    std::vector<uint8_t> bat = readHostFile(DEMO_DIR + "/ZB.BAT");
    // The menu starts in the folder of its data file, whatever the launch left current.
    EXPECT_EQ(std::string(bat.begin(), bat.end()), "@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n");
}

}  // namespace
