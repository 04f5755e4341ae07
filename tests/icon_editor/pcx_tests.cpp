// PCX import and export: the coder's rules on byte buffers (the header
// check, the one-stream decode, where the icon is cut), then the whole
// commands through a headless session, with ImageMagick's convert as the
// independent paint program that writes a PCX from a palette PNG and reads
// ours back.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/program_palette.h"
#include "icon_editor/pcx.h"
#include "tests/icon_editor/file_panel_run.h"

using namespace icon_editor_test;

namespace {

// The real ImageMagick, which tools/setup.sh installs.
constexpr char CONVERT[] = "/usr/bin/convert";

using Picture = std::vector<uint8_t>;   // 320 x 200 palette indices

Picture blackPicture() { return Picture(kPcxPixels, 0); }

void place(Picture& picture, const IconImage& icon, int x0, int y0) {
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) picture[(y0 + y) * kPcxWidth + x0 + x] = icon[y * kIconWidth + x];
}

// The 64 x 40 block of a picture from (x0, y0), rows 320 apart.
IconImage block(const Picture& picture, int x0, int y0) {
    IconImage icon;
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) icon[y * kIconWidth + x] = picture[(y0 + y) * kPcxWidth + x0 + x];
    return icon;
}

// A valid file of the picture, as our export writes one.
std::vector<uint8_t> pcxOf(const Picture& picture) {
    std::vector<uint8_t> file(kPcxHeaderBytes + 2 * kPcxPixels + kPcxTrailerBytes);
    file.resize(encodePcx(picture.data(), PROGRAM_PALETTE.data(), file.data(), file.size()));
    return file;
}

// A header that passes the check, then the pixels as literal bytes (all
// below C0h), no trailer.
std::vector<uint8_t> literalPcx(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> file = pcxOf(blackPicture());
    file.resize(kPcxHeaderBytes);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// A PNG of 8-bit palette indices with 256 distinct colours, none of them
// the program's, so that the palette can make no difference.
void writePalettePng(const std::string& path, const Picture& picture) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kPcxWidth, kPcxHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t((i * 37 + 11) % 256)};
    colours[0] = {0, 0, 0};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < kPcxHeight; ++y) png_write_row(png, picture.data() + y * kPcxWidth);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void requireConvert() {
    ASSERT_TRUE(std::filesystem::exists(CONVERT)) << "ImageMagick's convert is missing: run tools/setup.sh";
}

int runConvert(const std::string& from, const std::string& to) {
    std::string command = std::string(CONVERT) + " '" + from + "' '" + to + "'";
    return std::system(command.c_str());
}

IconImage filled(uint8_t v) {
    IconImage icon;
    icon.fill(v);
    return icon;
}

}  // namespace

// ---------------------------------------------------------------- the coder on buffers

TEST(pcxCoder, theHeaderCheckLooksAtTheRequiredFieldsOnly) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    const Case cases[] = {
        {"as written", 0, {0x0A}, true},
        {"manufacturer", 0, {0x0B}, false},
        {"version 4", 1, {0x04}, false},
        {"no run-length encoding", 2, {0x00}, false},
        {"one bit a pixel", 3, {0x01}, false},
        {"x max 639", 8, {0x7F, 0x02}, false},
        {"y max 479", 10, {0xDF, 0x01}, false},
        {"three planes", 65, {0x03}, false},
        {"322 bytes a line", 66, {0x42, 0x01}, false},
        {"x min is not looked at", 4, {0x05, 0x00}, true},
        {"nor the resolution", 12, {0x48, 0x00, 0x48, 0x00}, true},
        {"nor the 16-colour palette", 20, {0xFF, 0xFF}, true},
        {"nor the palette type", 68, {0x01, 0x00}, true},
    };
    const std::vector<uint8_t> good = pcxOf(blackPicture());
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + long(c.offset));
        EXPECT_EQ(pcxHeaderValid(file.data(), file.size()), c.valid) << c.name;
        Picture picture(kPcxPixels, 0xEE);
        EXPECT_EQ(decodePcx(file.data(), file.size(), picture.data()), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(picture, Picture(kPcxPixels, 0xEE)) << c.name << ": the picture is untouched";
        }
    }
    // Shorter than the header: no field is read past the end.
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(67), kPcxHeaderBytes - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(length));
        EXPECT_FALSE(pcxHeaderValid(cut.data(), cut.size())) << length << " bytes";
    }
    EXPECT_TRUE(pcxHeaderValid(good.data(), kPcxHeaderBytes)) << "a header alone";
}

TEST(pcxCoder, decodingIsOneStreamCutAtTheLastPixelAndBlackWhereTheBytesEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;   // after the header
        std::vector<std::pair<std::size_t, uint8_t>> pixels;   // (index, value) that must hold
        std::size_t firstBlack;      // from here on the picture is 0
    };
    std::vector<uint8_t> pastTheEnd;
    for (int i = 0; i < 1016; ++i) pastTheEnd.insert(pastTheEnd.end(), {0xFF, 0x07});   // 64,008 pixels of 7
    pastTheEnd.insert(pastTheEnd.end(), {0xC5, 0x09});
    const Case cases[] = {
        {"a run crosses the end of a row", {0xC5, 0x09}, {{0, 9}, {4, 9}}, 5},
        {"literals and a run", {0x01, 0xBF, 0xC3, 0xF0}, {{0, 1}, {1, 0xBF}, {2, 0xF0}, {4, 0xF0}}, 5},
        {"a run of none takes its value", {0xC0, 0x33, 0x05}, {{0, 5}}, 1},
        {"a run byte without its value", {0x02, 0xC7}, {{0, 2}}, 1},
        {"nothing after the header", {}, {}, 0},
        {"runs past the last pixel end there", pastTheEnd, {{0, 7}, {63999, 7}}, kPcxPixels},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = literalPcx({});
        file.insert(file.end(), c.data.begin(), c.data.end());
        // Exactly the file's bytes: a read past them is a sanitizer error.
        std::vector<uint8_t> exact(file);
        Picture picture(kPcxPixels, 0xEE);
        ASSERT_TRUE(decodePcx(exact.data(), exact.size(), picture.data())) << c.name;
        for (auto [index, value] : c.pixels) EXPECT_EQ(picture[index], value) << c.name << " at " << index;
        EXPECT_TRUE(std::all_of(picture.begin() + long(c.firstBlack), picture.end(), [](uint8_t v) { return v == 0; }))
            << c.name;
    }
}

TEST(pcxCoder, theIconIsCutAtTheFirstPixelThatIsNotBlackAndNeverOutsideThePicture) {
    struct Case {
        const char* name;
        int x, y;             // the one pixel set, -1 for none
        int cutX, cutY;       // where the icon is expected to come from
    };
    const Case cases[] = {
        {"a corner in the middle", 100, 50, 100, 50},
        {"the top-left pixel", 0, 0, 0, 0},
        {"row 160 is the lowest corner", 5, 160, 5, 160},
        {"a corner below row 160 moves up to it", 20, 180, 20, 160},
        {"the last pixel", 319, 199, 319, 160},
        {"no pixel at all: the top-left block", -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        Picture picture = blackPicture();
        // A pattern from the corner on, so the cut can be told by its pixels.
        if (c.x >= 0)
            for (std::size_t i = std::size_t(c.y * kPcxWidth + c.x); i < kPcxPixels; ++i)
                picture[i] = uint8_t(1 + i % 251);
        IconImage icon;
        icon.fill(0xEE);
        cutIcon(picture.data(), icon);
        for (int row = 0; row < kIconHeight; ++row)
            for (int column = 0; column < kIconWidth; ++column) {
                std::size_t from = std::size_t((c.cutY + row) * kPcxWidth + c.cutX + column);
                uint8_t expected = from < kPcxPixels ? picture[from] : 0;
                ASSERT_EQ(icon[row * kIconWidth + column], expected) << c.name << " row " << row << " column " << column;
            }
    }
}

TEST(pcxCoder, anEncodingThatWouldNotFitIsRefused) {
    // Every pixel differs from its neighbour and lies above C0h: 640 bytes a row.
    Picture picture(kPcxPixels);
    for (std::size_t i = 0; i < kPcxPixels; ++i) picture[i] = uint8_t(0xC0 + i % 2);
    std::vector<uint8_t> out(kPcxHeaderBytes + 200 * 640 + kPcxTrailerBytes);
    EXPECT_EQ(encodePcx(picture.data(), PROGRAM_PALETTE.data(), out.data(), out.size()), out.size());
    std::vector<uint8_t> small(64000);
    EXPECT_EQ(encodePcx(picture.data(), PROGRAM_PALETTE.data(), small.data(), small.size()), 0u);
}

// ---------------------------------------------------------------- export

TEST(pcxExport, anAllBlackIconIs3297BytesOfRowRunsAndThePalette) {
    FilePanelRun r;
    r.loadOnly(filled(0));
    uint32_t bells = r.bells();
    r.key("X");
    EXPECT_EQ(r.textAt(12, 104, 10, 1), "EXPORT PCX") << "the title";
    EXPECT_EQ(r.pixel(4, 94), 21) << "the message box sunk in";
    EXPECT_EQ(r.pixel(79, 118), 28);
    EXPECT_EQ(r.field(), "SEED") << "the name of the last file offered";
    r.type("BLACK");
    r.key("Enter");
    EXPECT_EQ(r.bells(), bells);
    EXPECT_TRUE(r.allOf(MESSAGE_BOX, BLANK) && r.allOf(LIST_BOX, BLANK));
    EXPECT_EQ(r.m().mouse.showCounter, 0);

    std::vector<uint8_t> file = r.bytes("BLACK.PCX");
    ASSERT_EQ(file.size(), 3297u);
    std::vector<uint8_t> header(kPcxHeaderBytes, 0);
    const std::vector<std::pair<std::size_t, uint8_t>> set = {
        {0, 0x0A}, {1, 0x05}, {2, 0x01}, {3, 0x08}, {8, 0x3F}, {9, 0x01},  {10, 0xC7},
        {12, 0x40}, {13, 0x01}, {14, 0xC8}, {65, 0x01}, {66, 0x40}, {67, 0x01},
    };
    for (auto [offset, value] : set) header[offset] = value;
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 128), header);
    const std::vector<uint8_t> row = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC5, 0};
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(std::vector<uint8_t>(file.begin() + 128 + 12 * y, file.begin() + 140 + 12 * y), row) << "row " << y;
    EXPECT_EQ(file[2528], 0x0C);
    for (int i = 0; i < kPaletteBytes; ++i) ASSERT_EQ(file[2529 + i], PROGRAM_PALETTE[i] * 4) << "palette byte " << i;
}

TEST(pcxExport, lonePixelsOfC0hAndMoreTakeACountAndRunsStopAt63) {
    struct Row {
        std::vector<uint8_t> pixels;    // the start of the icon row; the last value fills the rest
        std::vector<uint8_t> encoded;   // the picture's row: 128 black, the icon, 128 black
    };
    const Row rows[] = {
        // C0h alone, a pair of 5, FFh alone, BFh alone, three 1s, then 56 of C8h.
        {{0xC0, 0x05, 0x05, 0xFF, 0xBF, 0x01, 0x01, 0x01, 0xC8},
         {0xFF, 0, 0xFF, 0, 0xC2, 0, 0xC1, 0xC0, 0xC2, 0x05, 0xC1, 0xFF, 0xBF, 0xC3, 0x01, 0xF8, 0xC8,
          0xFF, 0, 0xFF, 0, 0xC2, 0}},
        // 64 of 7: a run of 63 and a lone 7.
        {{0x07}, {0xFF, 0, 0xFF, 0, 0xC2, 0, 0xFF, 0x07, 0x07, 0xFF, 0, 0xFF, 0, 0xC2, 0}},
        // 64 of FFh: a run of 63 and a lone FFh, which needs its count.
        {{0xFF}, {0xFF, 0, 0xFF, 0, 0xC2, 0, 0xFF, 0xFF, 0xC1, 0xFF, 0xFF, 0, 0xFF, 0, 0xC2, 0}},
        // Black at the icon's left joins the picture's black: 138 of 0.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09}, {0xFF, 0, 0xFF, 0, 0xCC, 0, 0xF6, 0x09, 0xFF, 0, 0xFF, 0, 0xC2, 0}},
        // Two equal neighbours of any value are a pair; then 188 of 0.
        {{0x30, 0x30, 0xE0, 0xE0, 0x00}, {0xFF, 0, 0xFF, 0, 0xC2, 0, 0xC2, 0x30, 0xC2, 0xE0, 0xFF, 0, 0xFF, 0, 0xFE, 0}},
    };
    IconImage icon = filled(0);
    for (std::size_t j = 0; j < std::size(rows); ++j)
        for (std::size_t x = 0; x < kIconWidth; ++x)
            icon[j * kIconWidth + x] = rows[j].pixels[std::min(x, rows[j].pixels.size() - 1)];

    FilePanelRun r;
    r.loadOnly(icon);
    r.key("X");
    r.type("RUNS");
    r.key("Enter");
    std::vector<uint8_t> file = r.bytes("RUNS.PCX");
    ASSERT_GT(file.size(), kPcxSmallestExport);
    ASSERT_LE(file.size(), kPcxLargestExport);
    // The rows above the icon are 12 bytes each.
    std::size_t at = kPcxHeaderBytes + 79 * 12;
    for (std::size_t j = 0; j < std::size(rows); ++j) {
        const std::vector<uint8_t>& expected = rows[j].encoded;
        ASSERT_EQ(std::vector<uint8_t>(file.begin() + long(at), file.begin() + long(at + expected.size())), expected)
            << "icon row " << j;
        at += expected.size();
    }
}

TEST(pcxExport, imageMagickReadsTheIconAt128And79) {
    requireConvert();
    FilePanelRun r;
    IconImage icon = patternIcon(200);   // values right up to FFh
    r.loadOnly(icon);
    r.key("X");
    r.type("MAGICK");
    r.key("Enter");
    std::string rgb = r.path("magick.rgb");
    ASSERT_EQ(runConvert(r.path("MAGICK.PCX"), "rgb:" + rgb), 0);
    std::vector<uint8_t> pixels = readHostFile(rgb);
    ASSERT_EQ(pixels.size(), kPcxPixels * 3);
    for (int y = 0; y < kPcxHeight; ++y)
        for (int x = 0; x < kPcxWidth; ++x) {
            bool inIcon = x >= 128 && x < 192 && y >= 79 && y < 119;
            uint8_t index = inIcon ? icon[(y - 79) * kIconWidth + (x - 128)] : 0;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pixels[(y * kPcxWidth + x) * 3 + c], PROGRAM_PALETTE[index * 3 + c] * 4)
                    << "(" << x << ", " << y << ") component " << c;
        }
}

// ---------------------------------------------------------------- import

TEST(pcxImport, aPictureWrittenByImageMagickGivesItsPixelsWithTheProgramsColours) {
    requireConvert();
    struct Case {
        const char* name;
        int x, y;           // where the block stands
        int cutX, cutY;     // where the icon comes from
    };
    const Case cases[] = {
        {"in the middle", 100, 50, 100, 50},
        {"below row 160", 30, 170, 30, 160},
    };
    for (const Case& c : cases) {
        FilePanelRun r;
        Picture picture = blackPicture();
        // 64 x 30 fits below row 170; the block is cut to what fits.
        IconImage pattern = patternIcon(40);
        for (int y = 0; y < kIconHeight && c.y + y < kPcxHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x) picture[(c.y + y) * kPcxWidth + c.x + x] = pattern[y * kIconWidth + x];
        writePalettePng(r.path("in.png"), picture);
        ASSERT_EQ(runConvert(r.path("in.png"), r.path("PAINTED.PCX")), 0) << c.name;
        std::filesystem::remove(r.path("in.png"));
        uint32_t bells = r.bells();
        r.key("I");
        EXPECT_EQ(r.textAt(12, 104, 10, 1), "IMPORT PCX") << c.name;
        EXPECT_EQ(r.listRow(0), "PAINTED") << c.name;
        r.press(rowAt(0));
        EXPECT_EQ(r.bells(), bells) << c.name;
        EXPECT_EQ(r.preview(), block(picture, c.cutX, c.cutY)) << c.name;
        EXPECT_TRUE(r.canvasShowsEditArea()) << c.name;
        EXPECT_TRUE(r.dialogClosed()) << c.name;
        std::vector<uint8_t> dac(kPaletteBytes);
        for (int i = 0; i < kPaletteBytes; ++i) dac[i] = r.m().video.dac[i];
        EXPECT_EQ(dac, std::vector<uint8_t>(PROGRAM_PALETTE.begin(), PROGRAM_PALETTE.end()))
            << c.name << ": the file's palette is not used";
    }
}

TEST(pcxImport, anExportComesBackWholeOrShiftedToItsFirstPixelThatIsNotBlack) {
    for (bool blackCorner : {false, true}) {
        FilePanelRun r;
        IconImage icon = patternIcon(9);
        if (blackCorner) icon[0] = 0;
        r.loadOnly(icon);
        r.key("X");
        r.type("BACK");
        r.key("Enter");
        r.press({150, 80});   // a dot on the canvas, which the import must replace
        r.key("I");
        r.press(rowAt(0));
        IconImage expected = icon;
        if (blackCorner) {
            // Cut from (129, 79): each row one pixel on, black at its end.
            for (int y = 0; y < kIconHeight; ++y)
                for (int x = 0; x < kIconWidth; ++x)
                    expected[y * kIconWidth + x] = x + 1 < kIconWidth ? icon[y * kIconWidth + x + 1] : 0;
        }
        EXPECT_EQ(r.preview(), expected) << (blackCorner ? "black corner" : "coloured corner");
        r.key("S");
        EXPECT_EQ(r.field(), "BACK") << "the name chosen is offered next";
        r.key("Esc");
    }
}

TEST(pcxImport, aFileThatIsNoSuchPictureSaysInvalidPcxAndLeavesTheIcon) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::vector<uint8_t> bytes;
        std::size_t length;     // the file cut to this; 0 for whole
    };
    const Case cases[] = {
        {"version 4", 1, {0x04}, 0},
        {"x max 639", 8, {0x7F, 0x02}, 0},
        {"322 bytes a line", 66, {0x42, 0x01}, 0},
        {"four planes", 65, {0x04}, 0},
        {"cut inside the header", 0, {}, 100},
        {"empty", 0, {}, 0},
    };
    Picture picture = blackPicture();
    place(picture, patternIcon(1), 128, 79);
    for (const Case& c : cases) {
        for (const char* answer : {"press", "key"}) {
            FilePanelRun r;
            IconImage icon = patternIcon(77);
            r.loadOnly(icon);
            std::vector<uint8_t> file = pcxOf(picture);
            std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + long(c.offset));
            if (c.length) file.resize(c.length);
            if (std::string(c.name) == "empty") file.clear();
            r.put("BAD.PCX", file);
            r.key("I");
            r.press(rowAt(0));
            EXPECT_EQ(r.textAt(9, 104, 11, 1), "INVALID PCX") << c.name;
            EXPECT_FALSE(r.diskErrorShown()) << c.name;
            if (std::string(answer) == "press") r.press({150, 150});
            else r.key("Enter");
            EXPECT_TRUE(r.dialogClosed()) << c.name << ", " << answer;
            EXPECT_EQ(r.preview(), icon) << c.name;
            EXPECT_EQ(r.framedColour(), 1) << c.name << ": the answer was the box's";
        }
    }
}

TEST(pcxImport, theFilesSizeDecidesWhatIsRead) {
    Picture picture = blackPicture();
    place(picture, patternIcon(4), 10, 10);
    std::vector<uint8_t> whole = pcxOf(picture);
    {
        // Longer than 65,000 bytes: the disk-error box, the icon unchanged.
        FilePanelRun r;
        IconImage icon = patternIcon(77);
        r.loadOnly(icon);
        std::vector<uint8_t> tooLong = whole;
        tooLong.resize(65001, 0);
        r.put("LONG.PCX", tooLong);
        r.key("I");
        r.press(rowAt(0));
        EXPECT_TRUE(r.diskErrorShown());
        r.key("Enter");
        EXPECT_TRUE(r.dialogClosed());
        EXPECT_EQ(r.preview(), icon);
    }
    {
        // 65,000 bytes are read as far as the first 64,000.
        FilePanelRun r;
        std::vector<uint8_t> padded = whole;
        padded.resize(65000, 0);
        r.put("PADDED.PCX", padded);
        r.key("I");
        r.press(rowAt(0));
        EXPECT_FALSE(r.diskErrorShown());
        EXPECT_EQ(r.preview(), patternIcon(4));
    }
    {
        // Cut short in the pixels: what is there is the picture, the rest
        // black. The file ends after the block's first row.
        FilePanelRun r;
        IconImage icon = patternIcon(77);
        r.loadOnly(icon);
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(kPcxHeaderBytes + 10 * 12));
        // Row 10: 10 of black, then the block's 64 pixels, no two alike.
        cut.insert(cut.end(), {0xCA, 0});
        for (int x = 0; x < kIconWidth; ++x) {
            uint8_t v = patternIcon(4)[x];
            if (v >= 0xC0) cut.push_back(0xC1);
            cut.push_back(v);
        }
        r.put("CUT.PCX", cut);
        r.key("I");
        r.press(rowAt(0));
        IconImage expected = filled(0);
        for (int x = 0; x < kIconWidth; ++x) expected[x] = patternIcon(4)[x];
        EXPECT_EQ(r.preview(), expected);
    }
}

TEST(pcxImport, noPictureInTheFolderRingsAndSaysNoFiles) {
    FilePanelRun r;
    r.put("ICON.ICN", std::vector<uint8_t>(kIconBytes, 9));
    uint32_t bells = r.bells();
    r.key("I");
    EXPECT_EQ(r.bells(), bells + 1);
    EXPECT_EQ(r.textAt(12, 127, 8, 14), "NO FILES");
    r.key("Enter");
    EXPECT_TRUE(r.dialogClosed());
    EXPECT_TRUE(r.changedInPreview().empty());
}

TEST(pcxImport, rightPressesOnLoadAndSaveImportAndExport) {
    FilePanelRun r;
    IconImage icon = patternIcon(30);
    r.loadOnly(icon);
    ASSERT_TRUE(r.user.click(kRightButton, SAVE_AT.x, SAVE_AT.y));
    EXPECT_EQ(r.textAt(12, 104, 10, 1), "EXPORT PCX");
    r.type("RIGHT");
    r.key("Enter");
    ASSERT_TRUE(r.exists("RIGHT.PCX"));
    r.press(CLR_BUTTON);
    ASSERT_TRUE(r.user.click(kRightButton, LOAD_AT.x, LOAD_AT.y));
    EXPECT_EQ(r.textAt(12, 104, 10, 1), "IMPORT PCX");
    r.press(rowAt(0));
    EXPECT_EQ(r.preview(), icon);
}

TEST(pcxImport, leavingTheEditorAfterImportAndExportShowsTheMenuPagesWhole) {
    FilePanelRun r;
    // An icon in every cell of pages 1 and 2, each its own.
    MenuData d = menu_test::blankMenu();
    for (int page = 1; page <= 2; ++page)
        for (int entry = 1; entry <= 25; ++entry) {
            std::string name = "P" + std::to_string(page) + "E" + std::to_string(entry);
            setField(entryOf(d, page, entry).Icon, name);
            r.put(name + ".ICN", bytesOf(patternIcon(page * 25 + entry)));
        }
    menu_test::writeMenu(r.dir, d);
    r.key("Esc");
    r.key("y");
    ASSERT_TRUE(r.inMenu());
    std::vector<uint8_t> page1 = r.screen();
    ASSERT_TRUE(r.user.click(kRightButton, 150, 100));
    std::vector<uint8_t> page2 = r.screen();
    ASSERT_NE(page1, page2);

    ASSERT_TRUE(r.user.key("F2"));
    ASSERT_TRUE(r.inEditor());
    r.key("X");
    r.type("PAGES");
    r.key("Enter");
    r.key("I");
    r.press(rowAt(0));
    r.key("Esc");
    r.key("y");
    ASSERT_TRUE(r.inMenu());
    EXPECT_EQ(r.screen(), page1);
    ASSERT_TRUE(r.user.click(kRightButton, 150, 100));
    EXPECT_EQ(r.screen(), page2);
}
