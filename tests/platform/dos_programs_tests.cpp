// Real DOS programs by others, run as their manifest says and compared with
// what they did on another DOS: the text screen when they ended (or waited
// for a key they never got), their exit code, the files they wrote and,
// for a graphics program, its picture. One test for each program of the
// manifest, read at test time from the shared sample folder (never copied
// into the project): ZB_DOS_PROGRAMS in the environment, else the folder
// the build found. The programs run on a copy of their files in a
// temporary drive C:, so those that write write there.
//
// The table below holds, for the programs that need it, where the other
// DOS rightly differs from this one (its manifest notes say so) and which
// programs wait on the hardware half of the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "host/headless_driver.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "platform/pc_firmware.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// How a program's expected screen is compared, beyond plain equality.
enum class ScreenRule : uint8_t {
    exact,
    // The other DOS had an ANSI driver, which swallowed ESC and the byte
    // after it; without one both show as their glyphs. They are taken out
    // of this screen's text, which is then wrapped at 80 again.
    withoutAnsiEscape,
    // The first lines (the environment's variables) may come in any order.
    variablesInAnyOrder,
    // Memory addresses depend on where each DOS puts its arena: hex words
    // after a colon match any hex word.
    addressesVary,
};

struct ProgramRule {
    const char* name;
    ScreenRule screen;
    const char* needsHardware;   // set: the program waits on what the machine's other half builds
};

constexpr ProgramRule PROGRAM_RULES[] = {
    {"asciichr", ScreenRule::withoutAnsiEscape, nullptr},
    {"printenv", ScreenRule::variablesInAnyOrder, nullptr},
    {"mallocs", ScreenRule::addressesVary, nullptr},
    {"flpybird", ScreenRule::exact, nullptr},
};

const ProgramRule* ruleFor(const std::string& name) {
    for (const ProgramRule& r : PROGRAM_RULES)
        if (name == r.name) return &r;
    return nullptr;
}

// The ANSI sequence the other DOS swallowed in asciichr: ESC and 1Ch, as
// this screen shows them (U+2190, U+221F).
constexpr const char* ANSI_ESCAPE_GLYPHS = "\u2190\u221F";

// A picture taken while the program runs matches the other DOS's within
// this much: a colour component may differ by a little (the two VGAs'
// default colours are rounded differently), a few pixels by more.
constexpr int kPictureChannelTolerance = 12;
constexpr double kPictureMismatchShare = 0.02;

std::string sampleFolder() {
    if (const char* env = std::getenv("ZB_DOS_PROGRAMS")) return env;
    return ZB_DOS_PROGRAMS_DIR;
}

nlohmann::json readManifest() {
    std::ifstream in(sampleFolder() + "/manifest.json");
    if (!in) return nlohmann::json::array();
    return nlohmann::json::parse(in, nullptr, false);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        // Blanks are the space and character FFh, which shows as one (U+00A0).
        static constexpr std::string_view NO_BREAK_SPACE = "\u00A0";
        for (;;) {
            if (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            else if (line.ends_with(NO_BREAK_SPACE)) line.resize(line.size() - NO_BREAK_SPACE.size());
            else break;
        }
        lines.push_back(line);
        begin = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The characters of a UTF-8 line, one string each.
std::vector<std::string> characters(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = (uint8_t(line[i]) & 0x80) == 0 ? 1 : (uint8_t(line[i]) & 0xE0) == 0xC0 ? 2
                        : (uint8_t(line[i]) & 0xF0) == 0xE0 ? 3 : 4;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

// The screen from the row holding text on, as the stream of characters it
// was written as (each full row 80 characters), without text, wrapped again.
std::vector<std::string> removeAndRewrap(std::vector<std::string> screenRows, const std::string& text) {
    for (std::size_t row = 0; row < screenRows.size(); ++row) {
        if (screenRows[row].find(text) == std::string::npos) continue;
        std::vector<std::string> stream;
        for (std::size_t r = row; r < screenRows.size(); ++r) {
            std::vector<std::string> cs = characters(screenRows[r]);
            cs.resize(kTextColumns, " ");
            stream.insert(stream.end(), cs.begin(), cs.end());
        }
        std::string joined;
        for (const std::string& c : stream) joined += c;
        joined.erase(joined.find(text), text.size());
        std::vector<std::string> cs = characters(joined);
        screenRows.resize(row);
        for (std::size_t i = 0; i < cs.size(); i += kTextColumns) {
            std::string line;
            for (std::size_t k = i; k < std::min(cs.size(), i + kTextColumns); ++k) line += cs[k];
            screenRows.push_back(line);
        }
        return splitLines([&] {
            std::string all;
            for (const std::string& l : screenRows) all += l + "\n";
            return all;
        }());
    }
    return screenRows;
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void expectScreen(ScreenRule rule, std::vector<std::string> ours, std::vector<std::string> theirs) {
    switch (rule) {
    case ScreenRule::exact: break;
    case ScreenRule::withoutAnsiEscape: ours = removeAndRewrap(ours, ANSI_ESCAPE_GLYPHS); break;
    case ScreenRule::variablesInAnyOrder: {
        // The variables come before the empty line... or before the
        // program's own name: the lines with "=" at the start are sorted.
        auto variables = [](std::vector<std::string>& lines) {
            auto end = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find('=') == std::string::npos; });
            std::sort(lines.begin(), end);
        };
        variables(ours);
        variables(theirs);
        break;
    }
    case ScreenRule::addressesVary: {
        static const std::regex ADDRESS(":[0-9a-f]{4}");
        for (std::string& l : ours) l = std::regex_replace(l, ADDRESS, ":xxxx");
        for (std::string& l : theirs) l = std::regex_replace(l, ADDRESS, ":xxxx");
        break;
    }
    }
    EXPECT_EQ(join(ours), join(theirs));
}

// A text screen the other DOS showed in 8-dot cells (640 pixels across)
// is compared with ours in 8-dot cells too, as the window shows it when
// narrow: the same glyphs without their ninth column.
void expectPicture(Machine& m, const Frame& shown, const std::string& pngPath) {
    Frame theirs;
    std::string error;
    ASSERT_TRUE(readPng(pngPath, theirs, &error)) << error;
    Frame narrowed;
    bool eightDot = shown.width == kTextFrameWidth && theirs.width == kNarrowTextWidth;
    if (eightDot) narrowTextFrame(shown, textLayout(m).cellPixels, {0, 0, shown.width, shown.height}, narrowed);
    const Frame& ours = eightDot ? narrowed : shown;
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    std::size_t off = 0, worst = 0;
    for (std::size_t i = 0; i < ours.rgb.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(ours.rgb[i + c]) - int(theirs.rgb[i + c])));
        worst = std::max<std::size_t>(worst, std::size_t(d));
        if (d > kPictureChannelTolerance) ++off;
    }
    std::size_t pixels = ours.rgb.size() / 3;
    EXPECT_LE(double(off), kPictureMismatchShare * double(pixels))
        << off << " of " << pixels << " pixels differ by more than " << kPictureChannelTolerance << " (worst " << worst
        << ")";
}

// The command line as a DOS command interpreter takes it: the program's
// name first, the rest its tail, and blanks at the line's end no part of it.
struct CommandLine {
    std::string program, tail;
};
CommandLine splitCommand(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::size_t space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space)};
}

struct SampleProgram {
    std::string name;
    nlohmann::json entry;
};

std::vector<SampleProgram> samplePrograms() {
    std::vector<SampleProgram> out;
    nlohmann::json manifest = readManifest();
    if (manifest.is_array())
        for (const nlohmann::json& e : manifest) out.push_back({e.value("name", std::string("unnamed")), e});
    // Without the sample there is still one test, to say so.
    if (out.empty()) out.push_back({"sampleMissing", nlohmann::json()});
    return out;
}

void PrintTo(const SampleProgram& p, std::ostream* os) { *os << p.name; }

class DosPrograms : public testing::TestWithParam<SampleProgram> {};

}  // namespace

TEST_P(DosPrograms, behaveAsOnTheOtherDos) {
    const SampleProgram& p = GetParam();
    if (p.entry.is_null()) GTEST_SKIP() << "the sample of DOS programs is not at " << sampleFolder();
    const ProgramRule* rule = ruleFor(p.name);
    if (rule && rule->needsHardware) GTEST_SKIP() << p.name << " needs the hardware half: " << rule->needsHardware;
    std::string folder = sampleFolder() + "/" + p.name;

    // The program's files, writable as on the other DOS's drive.
    TempDir drive;
    for (const auto& f : p.entry["files"]) {
        std::string name = f.get<std::string>();
        fs::copy_file(folder + "/" + name, drive.file(name));
        fs::permissions(drive.file(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
    }
    // The other DOS had no Sound Blaster configured: its environment names none.
    MachineSettings settings = headlessSettings(drive);
    settings.soundBlaster = SoundBlasterModel::none;
    Session session(settings);
    HeadlessDriver user(session);
    const nlohmann::json& expected = p.entry["expected"];
    std::vector<uint16_t> keys;
    for (const auto& k : p.entry["keys"]) keys.push_back(uint16_t(std::stoul(k.get<std::string>(), nullptr, 16)));
    // The keys were typed ahead, into the BIOS buffer, before the program
    // started; a picture was taken while the program ran, its keys after it.
    bool picture = expected.contains("picture");
    if (!picture)
        for (uint16_t k : keys) session.pushKey(k);
    CommandLine command = splitCommand(p.entry["command"].get<std::string>());
    session.start(command.program, command.tail);
    ASSERT_TRUE(user.idle()) << p.name << " neither ended nor waited";
    ASSERT_EQ(session.failure(), "");

    if (picture) {
        ASSERT_FALSE(session.ended()) << p.name << " ended before its picture";
        Frame frame;
        renderFrame(session.machine(), frame, false);
        expectPicture(session.machine(), frame, folder + "/" + expected["picture"].get<std::string>());
        for (uint16_t k : keys) user.keyWord(k);
    }
    if (expected.contains("exit_code")) {
        ASSERT_TRUE(session.ended()) << p.name << " did not end";
        EXPECT_EQ(session.exitCode(), expected["exit_code"].get<int>());
    }
    if (expected.contains("screen")) {
        expectScreen(rule ? rule->screen : ScreenRule::exact, splitLines(user.screenText()),
                     splitLines(readText(folder + "/" + expected["screen"].get<std::string>())));
    }
    if (expected.contains("files")) {
        std::string wanted = folder + "/" + expected["files"].get<std::string>();
        for (const auto& e : fs::directory_iterator(wanted)) {
            std::string name = e.path().filename();
            ASSERT_TRUE(fs::exists(drive.file(name))) << name << " was not written";
            EXPECT_EQ(readHostFile(drive.file(name)), readHostFile(e.path())) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(sample, DosPrograms, testing::ValuesIn(samplePrograms()),
                         [](const testing::TestParamInfo<SampleProgram>& info) { return info.param.name; });

// ---------------------------------------------------------------- a game's play

namespace {

// The 40-column screen of the falling-block game: its well inside the
// border, the block character its pieces are drawn with, where it writes
// its score (right-aligned, ending at the column) and its end.
namespace tetris {
constexpr int wellTop = 1, wellBottom = 23, wellLeft = 15, wellRight = 24;
constexpr uint8_t block = 0xFE;
constexpr int scoreRow = 3, scoreLastColumn = 12;
constexpr int gameOverRow = 11, gameOverColumn = 27;
constexpr uint32_t ticksPerStep = 17;   // level 1: a piece falls a row every 18 - 1 ticks
constexpr int mostPieces = 60;          // far more than the well holds
}  // namespace tetris

struct Cell {
    int row, column;
    auto operator<=>(const Cell&) const = default;
};

std::vector<Cell> blocksInWell(HeadlessDriver& user) {
    std::vector<Cell> found;
    for (int row = tetris::wellTop; row <= tetris::wellBottom; ++row)
        for (int column = tetris::wellLeft; column <= tetris::wellRight; ++column)
            if (user.cellChar(row, column) == tetris::block) found.push_back({row, column});
    return found;
}

std::vector<Cell> shifted(std::vector<Cell> cells, int rows, int columns) {
    for (Cell& c : cells) c = {c.row + rows, c.column + columns};
    return cells;
}

std::string scoreShown(HeadlessDriver& user) {
    std::string digits;
    for (int column = tetris::scoreLastColumn; column >= 0 && std::isdigit(user.cellChar(tetris::scoreRow, column));
         --column)
        digits.insert(digits.begin(), char(user.cellChar(tetris::scoreRow, column)));
    return digits;
}

// The game on its own drive C:, read from the sample; nothing when the sample is not there.
struct TetrisGame {
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    FarPtr firmwareTick;   // vector 1Ch before the game hooked it
    bool start() {
        std::string program = sampleFolder() + "/tetris2k/TETRIS2K.COM";
        if (!fs::exists(program)) return false;
        fs::copy_file(program, drive.file("TETRIS2K.COM"));
        fs::permissions(drive.file("TETRIS2K.COM"), fs::perms::owner_read | fs::perms::owner_write);
        session = std::make_unique<Session>(headlessSettings(drive));
        user = std::make_unique<HeadlessDriver>(*session);
        firmwareTick = session->machine().vector(0x1C);
        session->start("TETRIS2K.COM", "");
        return user->idle();
    }
};

}  // namespace

// The game's pieces are random and fall on its own 1Ch handler, so its
// play is judged by what its keys do: the arrows move the piece, Down
// drops it to the floor and scores the drop, the clock moves it a row each
// 17 ticks, Escape is no key of its own, and a full well ends the game,
// whose "n" returns to DOS with exit code 0 and the 80-column screen.
TEST(tetris2k, playsAsItsKeysSay) {
    TetrisGame game;
    if (!game.start()) GTEST_SKIP() << "the sample of DOS programs is not at " << sampleFolder();
    HeadlessDriver& user = *game.user;
    ASSERT_EQ(game.session->failure(), "");
    ASSERT_EQ(user.cells(0, 0, 8), "HISCORE:");
    std::vector<Cell> piece = blocksInWell(user);
    ASSERT_EQ(piece.size(), 4u) << user.screenText();

    ASSERT_TRUE(user.key("Left"));
    EXPECT_EQ(blocksInWell(user), shifted(piece, 0, -1));
    ASSERT_TRUE(user.key("Right", 2));
    EXPECT_EQ(blocksInWell(user), shifted(piece, 0, 1));
    piece = blocksInWell(user);

    ASSERT_TRUE(user.waitTicks(tetris::ticksPerStep + 3));
    EXPECT_EQ(blocksInWell(user), shifted(piece, 1, 0)) << "one row in 20 ticks";
    piece = blocksInWell(user);

    ASSERT_TRUE(user.key("Esc"));
    EXPECT_FALSE(game.session->ended());
    EXPECT_EQ(blocksInWell(user), piece);

    // Dropped, it lies on the floor and the next piece starts at the top;
    // the drop scores a point for each two rows it fell, and two.
    EXPECT_EQ(scoreShown(user), "");
    int lowest = std::max_element(piece.begin(), piece.end())->row;
    int fell = tetris::wellBottom - lowest;
    ASSERT_TRUE(user.key("Down"));
    std::vector<Cell> landed = shifted(piece, fell, 0);
    std::vector<Cell> now = blocksInWell(user);
    for (const Cell& c : landed) EXPECT_TRUE(std::find(now.begin(), now.end(), c) != now.end()) << c.row << "," << c.column;
    EXPECT_EQ(now.size(), 8u) << user.screenText();
    EXPECT_EQ(scoreShown(user), std::to_string((fell + 1) / 2 + 2));

    // Piece after piece dropped: the well fills and the game asks again.
    int pieces = 0;
    while (user.cells(tetris::gameOverRow, tetris::gameOverColumn, 9) != "GAME OVER" && pieces++ < tetris::mostPieces)
        ASSERT_TRUE(user.key("Down"));
    ASSERT_EQ(user.cells(tetris::gameOverRow, tetris::gameOverColumn, 9), "GAME OVER") << user.screenText();
    EXPECT_GT(std::stoi(scoreShown(user)), 0);
    ASSERT_TRUE(user.type("n"));
    ASSERT_TRUE(game.session->ended());
    EXPECT_EQ(game.session->exitCode(), 0);
    EXPECT_EQ(user.screenMode(), videoMode::text);
    EXPECT_EQ(user.machine().bios16(bda::videoColumns), kTextColumns);
    EXPECT_EQ(user.machine().vector(0x1C), game.firmwareTick);
}

// Ctrl-C, which DOS's key check (0Bh) answers, ends the game through its
// own break handler, which puts the vectors and the screen back.
TEST(tetris2k, ctrlCEndsItThroughItsBreakHandler) {
    TetrisGame game;
    if (!game.start()) GTEST_SKIP() << "the sample of DOS programs is not at " << sampleFolder();
    ASSERT_NE(game.session->machine().vector(0x1C), game.firmwareTick) << "the game hooks the tick";
    ASSERT_TRUE(game.user->key("Ctrl+C"));
    ASSERT_TRUE(game.session->ended());
    EXPECT_EQ(game.session->exitCode(), 0);
    EXPECT_EQ(game.user->machine().bios16(bda::videoColumns), kTextColumns);
    EXPECT_EQ(game.session->machine().vector(0x1C), game.firmwareTick);
}
